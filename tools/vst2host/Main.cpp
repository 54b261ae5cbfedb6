// corvex-vst2-host: loads a VST2 plug-in file as a host does, runs one second of silence
// through it and prints what it offers and every call it made to the host.
//
// usage: corvex-vst2-host [path/to/plug-in.so]
#include "StandardOutput.h"
#include "Vst2Host.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A write to standard output that failed, with the system's reason.
struct OutputFailed
{
    int error;
};

// printf to standard output, unbuffered, without the spaces an empty last field leaves at the
// end of a line; a failure throws OutputFailed.
[[gnu::format (printf, 1, 2)]] void print (const char* format, ...)
{
    va_list args, copy;
    va_start (args, format);
    va_copy (copy, args);
    std::vector<char> text ((size_t) std::max (0, std::vsnprintf (nullptr, 0, format, copy)) + 1);
    va_end (copy);
    std::vsnprintf (text.data(), text.size(), format, args);
    va_end (args);

    std::string lines;

    for (const char c : std::string (text.data(), text.size() - 1))
    {
        if (c == '\n')
            lines.erase (lines.find_last_not_of (' ') + 1);

        lines += c;
    }

    if (const auto error = standardoutput::write (lines))
        throw OutputFailed { error };
}

const char* hostOpcodeName (int32_t opcode)
{
    switch (opcode)
    {
        case audioMasterAutomate:               return "automate";
        case audioMasterVersion:                return "version";
        case audioMasterIdle:                   return "idle";
        case audioMasterWantMidi:               return "wantMidi";
        case audioMasterGetTime:                return "getTime";
        case audioMasterIOChanged:              return "ioChanged";
        case audioMasterSizeWindow:             return "sizeWindow";
        case audioMasterGetCurrentProcessLevel: return "getCurrentProcessLevel";
        case audioMasterCanDo:                  return "canDo";
        case audioMasterUpdateDisplay:          return "updateDisplay";
        case audioMasterBeginEdit:              return "beginEdit";
        case audioMasterEndEdit:                return "endEdit";
        default:                                return "other";
    }
}

constexpr auto usage = "usage: corvex-vst2-host [path/to/plug-in.so]\n"
                       "  Loads a VST2 plug-in file as a host does, runs one second of silence through\n"
                       "  it and prints its parameters, programs and every call it made to the host.\n"
                       "  Without a path it loads \"Tolvar Corvex.so\" beside this tool, then the one\n"
                       "  its build made, then ~/.vst/Tolvar Corvex.so.\n"
                       "Exit status: 0 done; 1 a plug-in file that is missing or does not load, or a\n"
                       "failed write to standard output; 2 a wrong command line (an option other than\n"
                       "--help, a second path, an empty path).\n";

std::string folderOfExecutable()
{
    char path[PATH_MAX + 1];
    const auto n = readlink ("/proc/self/exe", path, PATH_MAX);

    if (n <= 0)
        return ".";

    std::string exe (path, (size_t) n);
    return exe.substr (0, exe.rfind ('/'));
}

bool exists (const std::string& path)
{
    return access (path.c_str(), F_OK) == 0;
}

// The plug-in file when none is given: beside the tool, where its build puts it (relative to
// the tool, so that a copied tree works), then the user's VST folder. Empty with the list of
// places looked in when none is there.
std::string defaultPlugin (std::string& looked)
{
    const auto here = folderOfExecutable();
    std::vector<std::string> candidates { here + "/Tolvar Corvex.so" };
#ifdef CORVEX_VST2_PLUGIN_FROM_TOOL
    candidates.push_back (here + "/" + CORVEX_VST2_PLUGIN_FROM_TOOL);
#endif
    // Without HOME, the home folder the user database gives.
    const char* home = std::getenv ("HOME");

    if (home == nullptr)
        if (const auto* user = getpwuid (getuid()))
            home = user->pw_dir;

    if (home != nullptr && *home != 0)
        candidates.push_back (std::string (home) + "/.vst/Tolvar Corvex.so");

    for (const auto& candidate : candidates)
    {
        if (exists (candidate))
            return candidate;

        looked += (looked.empty() ? "\"" : ", \"") + candidate + "\"";
    }

    return {};
}
} // namespace

int run (int argc, char** argv)
{
    std::string path;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--help" || arg == "-h")
        {
            print ("%s", usage);
            return 0;
        }

        if (! path.empty() || (arg.size() > 1 && arg[0] == '-'))
        {
            std::fprintf (stderr, "corvex-vst2-host: unexpected argument \"%s\" (--help shows the usage)\n", arg.c_str());
            return 2;
        }

        if (arg.empty())
        {
            std::fprintf (stderr, "corvex-vst2-host: empty plug-in path\n");
            return 2;
        }

        // dlopen searches the library path for a bare name: a name means the file here.
        path = arg.find ('/') == std::string::npos ? "./" + arg : arg;
    }

    if (path.empty())
    {
        std::string looked;
        path = defaultPlugin (looked);

        if (path.empty())
        {
            std::fprintf (stderr, "corvex-vst2-host: no Tolvar Corvex VST2 plug-in found (looked for %s); give its path\n", looked.c_str());
            return 1;
        }
    }
    else if (! exists (path))
    {
        std::fprintf (stderr, "corvex-vst2-host: no plug-in file \"%s\"\n", path.c_str());
        return 1;
    }

    std::string error;
    auto plugin = vst2host::Vst2Plugin::load (path, error);

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "corvex-vst2-host: %s\n", error.c_str());
        return 1;
    }

    constexpr int blockSize = 512;
    plugin->start (48000.0f, blockSize);
    const auto* e = plugin->effect();

    print ("%s by %s, id 0x%08x, version %d, flags 0x%x, %d in / %d out\n",
                 plugin->dispatchText (effGetEffectName).c_str(), plugin->dispatchText (effGetVendorString).c_str(),
                 (unsigned) e->uniqueID, e->version, (unsigned) e->flags, e->numInputs, e->numOutputs);

    print ("%d parameters:\n", e->numParams);
    for (int32_t i = 0; i < e->numParams; ++i)
        print ("  %2d %-24s %s %s\n", i, plugin->dispatchText (effGetParamName, i).c_str(),
                     plugin->dispatchText (effGetParamDisplay, i).c_str(), plugin->dispatchText (effGetParamLabel, i).c_str());

    print ("%d programs:\n", e->numPrograms);
    for (int32_t i = 0; i < e->numPrograms; ++i)
        print ("  %2d %s\n", i, plugin->dispatchText (effGetProgramNameIndexed, i).c_str());

    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] { left.data(), right.data() };
    for (int block = 0; block < 48000 / blockSize; ++block)
        plugin->processReplacing (channels, channels, blockSize);

    plugin->close();

    print ("host calls:\n");
    for (const auto& call : plugin->calls())
        print ("  %2d %-24s index %d value %lld opt %g %s\n", call.opcode, hostOpcodeName (call.opcode),
                     call.index, (long long) call.value, (double) call.opt, call.text.c_str());

    return 0;
}

int main (int argc, char** argv)
{
    // A closed standard stream would be taken by the plug-in's file, and the report written into
    // it. A pipe whose reader has gone fails the write (EPIPE) rather than ending the tool unheard.
    standardoutput::guardStandardStreams();
    std::signal (SIGPIPE, SIG_IGN);

    try
    {
        return run (argc, argv);
    }
    catch (const OutputFailed& e)
    {
        std::fprintf (stderr, "corvex-vst2-host: cannot write to standard output: %s\n", std::strerror (e.error));
        return 1;
    }
}
