// corvex-vst2-host as a user runs it: its arguments and where it finds the plug-in file.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#ifdef CORVEX_VST2_HOST_EXE
namespace
{
// The tool under test and the plug-in it loads, both fixed at build time; most cases run the tool
// from the plug-in's folder, so a bare file name resolves there.
const juce::File host { CORVEX_VST2_HOST_EXE };
const juce::File pluginFile { CORVEX_VST2_PLUGIN };

// exitCode stays -1 when the shell cannot be started, so a case that expects 0, 1 or 2 fails
// instead of passing.
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Runs a shell command line (for its working folder and HOME).
Run runShell (const juce::String& commandLine)
{
    juce::ChildProcess process;
    Run run;

    // Going through sh -c lets one command line carry a cd, a redirection such as > /dev/full or
    // >&-, and a HOME assignment or unset.
    if (! process.start (juce::StringArray { "sh", "-c", commandLine }))
        return run;

    // ChildProcess::start captures standard output and standard error by default, so the text
    // checked below holds the tool's error lines too; all of it is read before the wait, and the
    // wait is bounded at 60 seconds.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// Single quotes keep a path with spaces, such as one ending in "Tolvar Corvex.so", as one shell
// word.
juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName() + "'";
}

// The C math library this process loaded: a library with neither VST2 entry point.
juce::File mathLibrary()
{
    Dl_info info {};
    // Assigning to a double(double) pointer picks that overload of std::cos; dladdr then names the
    // shared object that holds it, and an empty File comes back when dladdr finds none.
    double (*cosine) (double) = std::cos;
    return ::dladdr (reinterpret_cast<void*> (cosine), &info) != 0 ? juce::File (info.dli_fname) : juce::File();
}
} // namespace

TEST (Vst2HostTool, TakesOnePathOrHelp)
{
    const auto folder = pluginFile.getParentDirectory();

    // Exit 0 goes with help and the report, 2 with unexpected arguments, and 1 with a file that is
    // missing or has no VST2 entry point.
    struct Case { juce::String args; int exitCode; const char* shows; };
    const Case cases[] {
        { "--help", 0, "usage: corvex-vst2-host" },
        { "-h", 0, "usage: corvex-vst2-host" },
        { "", 0, "62 parameters:" },
        { "'Tolvar Corvex.so'", 0, "62 parameters:" }, // a bare name is the file in the working folder
        { "'Tolvar Corvex.so' extra", 2, "unexpected argument \"extra\"" },
        { "--frobnicate", 2, "unexpected argument \"--frobnicate\"" },
        { "missing.so", 1, "no plug-in file \"./missing.so\"" },
        { quoted (mathLibrary()), 1, "has neither entry point VSTPluginMain nor main" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.toStdString());
        // The tool prefixes a bare name with the working folder, so "missing.so" comes back as
        // "./missing.so".
        const auto run = runShell ("cd " + quoted (folder) + " && " + quoted (host) + " " + c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.shows)) << run.output;
    }
}

// A write to standard output that fails (a full disk, standard output closed) fails the run with
// one line saying why, whether it is the usage or the report.
TEST (Vst2HostTool, AFailedWriteToStandardOutputFailsTheRun)
{
    const auto folder = pluginFile.getParentDirectory();

    struct Case { juce::String args; const char* reason; };
    const Case cases[] {
        { "--help > /dev/full", "No space left on device" },
        { "--help >&-", "Bad file descriptor" },
        { "'Tolvar Corvex.so' > /dev/full", "No space left on device" },
        { "'Tolvar Corvex.so' >&-", "Bad file descriptor" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.toStdString());
        const auto run = runShell ("cd " + quoted (folder) + " && " + quoted (host) + " " + c.args);
        // /dev/full fails every write with ENOSPC, and >&- closes descriptor 1 so writes fail with
        // EBADF; the whole output must be that single line.
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (run.output, "corvex-vst2-host: cannot write to standard output: " + juce::String (c.reason) + "\n");
    }
}

TEST (Vst2HostTool, FindsThePluginRelativeToItself)
{
    const juce::File buildRoot { CORVEX_BUILD_ROOT };
    // Relative paths let the copied tree under the scratch root mirror the build layout.
    const auto hostPath = host.getRelativePathFrom (buildRoot), pluginPath = pluginFile.getRelativePathFrom (buildRoot);
    // Only the unique path is used, as a folder root that each case clears and rebuilds.
    const juce::TemporaryFile scratch ("corvex-vst2-host-test");
    const auto root = scratch.getFile();

    // Without HOME, the user's folder is the home folder the user database gives.
    const auto* user = ::getpwuid (::getuid());
    ASSERT_NE (user, nullptr);
    const auto databaseHome = juce::String (user->pw_dir) + "/.vst/Tolvar Corvex.so";
    // With HOME unset, the tool looks in the user database's home, so that case expects whatever
    // that real folder holds.
    const bool inDatabaseHome = juce::File (databaseHome).existsAsFile();

    struct Case { const char* what; juce::String pluginAt; bool found; bool withHome = true; };
    // In "beside the tool", upToLastOccurrenceOf keeps the slash, so a hostPath a/b/tool puts the
    // plug-in at tree/a/b/Tolvar Corvex.so.
    const Case cases[] {
        { "build layout", "tree/" + pluginPath, true },
        { "beside the tool", "tree/" + hostPath.upToLastOccurrenceOf ("/", true, false) + "Tolvar Corvex.so", true },
        { "user folder", "home/.vst/Tolvar Corvex.so", true },
        { "nowhere", {}, false },
        { "without HOME", {}, inDatabaseHome, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clearing the root removes the last case's plug-in copy, which would otherwise be found
        // again.
        root.deleteRecursively();
        const auto copiedHost = root.getChildFile ("tree/" + hostPath);
        ASSERT_TRUE (copiedHost.getParentDirectory().createDirectory());
        ASSERT_TRUE (host.copyFileTo (copiedHost));
        ASSERT_TRUE (copiedHost.setExecutePermission (true));
        // The home folder exists in every case, so "nowhere" misses only because no plug-in file
        // is there.
        ASSERT_TRUE (root.getChildFile ("home").createDirectory());

        if (c.pluginAt.isNotEmpty())
        {
            const auto to = root.getChildFile (c.pluginAt);
            ASSERT_TRUE (to.getParentDirectory().createDirectory());
            ASSERT_TRUE (pluginFile.copyFileTo (to));
        }

        // HOME is set or unset for this command alone, and there is no cd, so the working folder
        // does not hold the plug-in.
        const auto home = c.withHome ? "HOME=" + quoted (root.getChildFile ("home")) : juce::String ("unset HOME;");
        const auto run = runShell (home + " " + quoted (copiedHost));
        EXPECT_EQ (run.exitCode == 0, c.found) << run.output;
        EXPECT_EQ (run.output.contains ("62 parameters:"), c.found) << run.output;

        if (! c.found)
        {
            EXPECT_TRUE (run.output.contains ("no Tolvar Corvex VST2 plug-in found")) << run.output;
            const auto userFolder = c.withHome ? root.getChildFile ("home/.vst/Tolvar Corvex.so").getFullPathName() : databaseHome;
            // On a miss, the message names the user-folder path it tried, in double quotes: HOME's
            // .vst when HOME is set, otherwise the database home's.
            EXPECT_TRUE (run.output.contains ("\"" + userFolder + "\"")) << run.output;
        }
    }

    root.deleteRecursively();
}
#endif
