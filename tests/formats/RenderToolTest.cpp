// corvex-render as a user runs it: a separate process loading the built bundle.
#include "EngineSupport.h"
#include "RenderHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const juce::File tool { CORVEX_RENDER_EXE };
const juce::File bundle { CORVEX_VST3_BUNDLE };

struct Run
{
    int exitCode = -1;
    juce::String output; // stdout and stderr
};

// The folder of a VST3 bundle holding its library for this machine ("x86_64-linux").
juce::String machineFolder()
{
    struct utsname names {};
    return juce::String (::uname (&names) == 0 ? names.machine : "") + "-linux";
}

// The C math library this process loaded: a library, but no VST3 plug-in.
juce::File mathLibrary()
{
    Dl_info info {};
    double (*cosine) (double) = std::cos;
    return ::dladdr (reinterpret_cast<void*> (cosine), &info) != 0 ? juce::File (info.dli_fname) : juce::File();
}

// A word as the shell reads it back unchanged, empty or not.
juce::String shellQuoted (const juce::String& word)
{
    return "'" + word.replace ("'", "'\\''") + "'";
}

// Whether a tool's output begins as `pattern` does; where `pattern` holds a "*" (any text), the
// output must also end as the rest of it does.
bool matches (const std::string& said, const std::string& pattern)
{
    const auto star = pattern.find ('*');
    const auto head = pattern.substr (0, star), tail = star == std::string::npos ? std::string() : pattern.substr (star + 1);
    return said.size() >= head.size() + tail.size() && said.compare (0, head.size(), head) == 0
           && said.compare (said.size() - tail.size(), tail.size(), tail) == 0;
}

// The line saying what a run rendered at 48000 Hz for an output, its peak left open.
std::string renderedLine (const std::string& frames, const std::string& output)
{
    return "rendered " + frames + " (48000 Hz, peak *) for " + output + "\n";
}

// Runs a command: the tool, or a program that runs it.
Run runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    Run run;

    if (! process.start (command))
        return run;

    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

Run runTool (const juce::StringArray& args)
{
    juce::StringArray command { tool.getFullPathName() };
    command.addArray (args);
    return runCommand (command);
}

// The tool started as a shell starts it, with arguments as bytes (a name need not be UTF-8):
// every signal at its default and unblocked, standard output and standard error to files.
// `inChild` then changes what a case needs (a closed or broken standard output, a limit, an
// ignored signal); it runs between fork and exec, so it may only make system calls.
class ToolProcess
{
public:
    ToolProcess (const std::vector<std::string>& args, const std::string& stdoutPath, const std::string& stderrPath,
                 const std::function<void()>& inChild = {}, const char* executable = CORVEX_RENDER_EXE)
    {
        std::vector<const char*> argv { executable };

        for (const auto& arg : args)
            argv.push_back (arg.c_str());

        argv.push_back (nullptr);
        pid = ::fork();

        if (pid != 0)
            return;

        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);

        for (int s = 1; s <= SIGRTMAX; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                ::signal (s, SIG_DFL);

        const struct rlimit noCore {};
        ::setrlimit (RLIMIT_CORE, &noCore);

        ::dup2 (::open (stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);

        if (stderrPath == stdoutPath)
            ::dup2 (1, 2);
        else
            ::dup2 (::open (stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);

        if (inChild)
            inChild();

        ::execv (argv[0], const_cast<char**> (argv.data()));
        ::_exit (127);
    }

    // The status as waitpid gives it.
    int wait() const
    {
        int status = 0;
        return ::waitpid (pid, &status, 0) == pid ? status : -1;
    }

    pid_t pid = -1;
};

// The signals a running process ignores, as its status in /proc shows them (bit n - 1 for
// signal n).
unsigned long long ignoredSignals (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    return std::strtoull (status.fromFirstOccurrenceOf ("SigIgn:", false, false).trim().toRawUTF8(), nullptr, 16);
}

// A file's bytes, read by its name as bytes (the framework reads a name as UTF-8); none when it
// cannot be read.
std::optional<std::string> contents (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY);

    if (fd < 0)
        return std::nullopt;

    std::string bytes;
    char buffer[4096];

    for (ssize_t n; (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
        bytes.append (buffer, (size_t) n);

    ::close (fd);
    return bytes;
}

bool writeBytes (const std::string& path, const std::string& bytes)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = fd >= 0 && ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size();
    return ::close (fd) == 0 && written;
}

// The hidden files in a folder, by their names as bytes.
int countHiddenFiles (const std::string& folder)
{
    int count = 0;

    if (auto* d = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (d))
            count += entry->d_name[0] == '.' && std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0;

        ::closedir (d);
    }

    return count;
}

// The regular files under a folder with their bytes, by their paths relative to it (a link is
// not followed).
std::map<std::string, std::string> filesUnder (const std::string& folder, const std::string& prefix = {})
{
    std::map<std::string, std::string> files;

    if (auto* d = ::opendir ((folder + "/" + prefix).c_str()))
    {
        while (const auto* entry = ::readdir (d))
        {
            const std::string name (entry->d_name);
            struct stat info {};

            if (name == "." || name == ".." || ::lstat ((folder + "/" + prefix + name).c_str(), &info) != 0)
                continue;

            if (S_ISDIR (info.st_mode))
                files.merge (filesUnder (folder, prefix + name + "/"));
            else if (S_ISREG (info.st_mode))
                files[prefix + name] = contents (folder + "/" + prefix + name).value_or ("(unreadable)");
        }

        ::closedir (d);
    }

    return files;
}

// The user nobody, as whom this process (root, as in CI) starts the tool where a case needs a
// user who may not write everywhere; none where it cannot.
struct Nobody
{
    uid_t uid;
    gid_t gid;

    // Gives a file to nobody with these permissions.
    bool owns (const std::string& path, mode_t mode) const
    {
        return ::chown (path.c_str(), uid, gid) == 0 && ::chmod (path.c_str(), mode) == 0;
    }

    // Becomes nobody, between fork and exec.
    void become() const
    {
        if (::setgroups (0, nullptr) != 0 || ::setresgid (gid, gid, gid) != 0 || ::setresuid (uid, uid, uid) != 0)
            ::_exit (126);
    }
};

std::optional<Nobody> nobodyWhoRunsTheTool()
{
    const auto* user = ::getpwnam ("nobody");
    const auto* group = ::getgrnam ("nogroup");

    if (::geteuid() != 0 || user == nullptr || group == nullptr || ! juce::File ("/usr/bin/setpriv").existsAsFile())
        return std::nullopt;

    // The tool and the bundle must be within nobody's reach.
    const auto reach = runCommand ({ "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "test", "-x", tool.getFullPathName(),
                                     "-a", "-r", bundle.getChildFile ("Contents").getFullPathName() });
    return reach.exitCode == 0 ? std::optional<Nobody> (Nobody { user->pw_uid, group->gr_gid }) : std::nullopt;
}

// A WAV file's bytes: "RIFF", its size (that of what follows unless given), "WAVE", then each
// chunk as its id, size and body, padded to an even length (unless `pad` is false).
juce::MemoryBlock riffWav (std::initializer_list<std::pair<const char*, juce::MemoryBlock>> chunks,
                           std::optional<juce::uint32> riffSize = {}, bool pad = true)
{
    juce::MemoryOutputStream body;

    for (const auto& [id, bytes] : chunks)
    {
        body.write (id, 4);
        body.writeInt ((int) bytes.getSize());
        body << bytes;

        if (pad && bytes.getSize() % 2 != 0)
            body.writeByte (0);
    }

    juce::MemoryOutputStream w;
    w.write ("RIFF", 4);
    w.writeInt ((int) riffSize.value_or ((juce::uint32) body.getDataSize() + 4));
    w.write ("WAVE", 4);
    w << body.getMemoryBlock();
    return w.getMemoryBlock();
}

// A 16-byte "fmt " chunk body.
juce::MemoryBlock fmtChunk (int tag, int channels, int rate, int bits, int bytesPerFrame)
{
    juce::MemoryOutputStream w;
    w.writeShort ((short) tag);
    w.writeShort ((short) channels);
    w.writeInt (rate);
    w.writeInt (rate * bytesPerFrame);
    w.writeShort ((short) bytesPerFrame);
    w.writeShort ((short) bits);
    return w.getMemoryBlock();
}

// Re-prepares the engine after settings were made, as the tool prepares the plug-in after
// making them: its preparation settles every ramp on them.
void prepareAgain (juce::AudioProcessor& engine, int blockSize)
{
    engine.releaseResources();
    engine.prepareToPlay (48000.0, blockSize);
}

// The demo signal through the engine; the tool's process starts with the C library's default
// seed for the Analog noise.
juce::AudioBuffer<float> renderDemoDirectly (juce::AudioProcessor& engine, int blockSize)
{
    auto buffer = renderhost::makeDemoSignal (48000.0, 1.0).buffer;
    formats_test::renderEngine (engine, buffer, blockSize);
    return buffer;
}

void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
            ASSERT_EQ (a.getSample (c, n), b.getSample (c, n)) << c << " " << n;
}

class RenderTool : public testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return dir.getFile().getChildFile (name); }

    juce::File writeFile (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto f = file (name);
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f;
    }

    juce::Array<juce::File> hiddenFiles() const { return dir.getFile().findChildFiles (juce::File::findFiles, false, ".*"); }

    // The test's folder as the system names it, free of links.
    std::string realFolder() const
    {
        char resolved[PATH_MAX];
        return ::realpath (dir.getFile().getFullPathName().toRawUTF8(), resolved) != nullptr ? resolved : "";
    }

    juce::TemporaryFile dir { "corvex-render-test" };

    void SetUp() override
    {
        ASSERT_TRUE (tool.existsAsFile()) << tool.getFullPathName();
        ASSERT_TRUE (dir.getFile().createDirectory());
    }

    void TearDown() override { dir.getFile().deleteRecursively(); }

    juce::AudioBuffer<float> readWav (const juce::File& f) const { return renderhost::readWav (f).buffer; }

    // A 16-bit WAV of a sine on every channel.
    juce::File writeWav (const juce::String& name, int channels, int samples) const
    {
        const auto f = file (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 48000.0,
                                                                              (unsigned int) channels, 16, {}, 0));
        juce::AudioBuffer<float> audio (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < samples; ++n)
                audio.setSample (c, n, 0.25f * std::sin (0.01f * (float) (n * (c + 1))));

        writer->writeFromAudioSampleBuffer (audio, 0, samples);
        return f;
    }
};
} // namespace

TEST_F (RenderTool, RendersTheDemoSignalLikeAnInProcessHost)
{
    const auto out = file ("demo.wav");
    const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--output", out.getFullPathName(),
                                "--seconds", "1", "--bits", "32" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto rendered = renderhost::readWav (out);
    EXPECT_EQ (rendered.sampleRate, 48000.0);
    ASSERT_EQ (rendered.buffer.getNumChannels(), 2);
    ASSERT_EQ (rendered.buffer.getNumSamples(), 48000);

    auto expected = renderhost::makeDemoSignal (48000.0, 1.0).buffer;
    auto plugin = renderhost::loadVst3 (bundle, 48000.0, 512);
    std::srand (1); // the tool's process starts with the C library's default seed
    renderhost::render (*plugin, expected, 512);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < expected.getNumSamples(); ++n)
            ASSERT_EQ (rendered.buffer.getSample (c, n), expected.getSample (c, n)) << c << " " << n;
}

TEST_F (RenderTool, SavesStateAndRendersFromIt)
{
    const auto state = file ("strip.state");
    const auto rendered = file ("restored.wav");

    const auto first = runTool ({ "--plugin", bundle.getFullPathName(), "--program", "VOCALS- Warm",
                                  "--param", "Pre. Link=0", "--param", "Pre. Output level=0.3",
                                  "--param-text", "Order=EQ Comp Pre", "--param-text", "Comp. Ratio=12:1",
                                  "--save-state", state.getFullPathName(), "--list" });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    EXPECT_TRUE (first.output.contains ("61  Order = 1.000000 (EQ Comp Pre)")) << first.output;
    EXPECT_TRUE (first.output.contains ("22  Comp. Ratio = 0.500000 (12:1)")) << first.output;
    EXPECT_TRUE (first.output.contains ("current 10")) << first.output;

    const auto second = runTool ({ "--plugin", bundle.getFullPathName(), "--load-state", state.getFullPathName(),
                                   "--seconds", "1", "--bits", "32", "--output", rendered.getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    // The strip's own blob inside the saved file holds what was set, and the rendering is the
    // strip's (driven directly) after restoring that blob.
    juce::MemoryBlock saved;
    ASSERT_TRUE (state.loadFileAsData (saved));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("IComponent"), nullptr);
    juce::MemoryBlock blob;
    blob.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

    const auto strip = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getStringAttribute ("EQLink"), "0");
    EXPECT_EQ (strip->getStringAttribute ("EQOutput"), "0.30000001192092895508");
    EXPECT_EQ (strip->getStringAttribute ("CompRatio"), "0.5");
    EXPECT_EQ (strip->getStringAttribute ("Order"), "1");

    auto engine = formats_test::createEngine (48000.0, 512);
    engine->setStateInformation (blob.getData(), (int) blob.getSize());
    prepareAgain (*engine, 512);
    expectSameSamples (readWav (rendered), renderDemoDirectly (*engine, 512));
}

// A program and the settings after it are in force from the first sample.
TEST_F (RenderTool, ProgramThenSettingsAreInForceFromTheFirstSample)
{
    // Settings are made before the plug-in is prepared: no ramp runs from the defaults (the
    // engine reference is prepared again after the same settings). "Order" right after a program
    // change: the strip's report of the program's order reset must not overtake the order set
    // after it.
    const auto out = file ("program.wav");
    const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--program", "10", "--param", "Pre. Link=0",
                                "--param", "1=0.3", "--param-text", "Order=eq comp pre", "--seconds", "1",
                                "--bits", "32", "--block-size", "256", "--output", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto engine = formats_test::createEngine (48000.0, 256);
    engine->setCurrentProgram (10);

    for (auto [index, value] : { std::pair { 2, 0.0f }, std::pair { 1, 0.3f }, std::pair { 61, 1.0f } })
        engine->getParameters()[index]->setValueNotifyingHost (value);

    prepareAgain (*engine, 256);
    expectSameSamples (readWav (out), renderDemoDirectly (*engine, 256));
}

TEST_F (RenderTool, FailsWithOneClearLine)
{
    const auto notWav = file ("text.wav");
    notWav.replaceWithText ("this is not audio\n");
    const auto out = file ("out.wav").getFullPathName();
    const auto plugin = bundle.getFullPathName();
    const auto input = writeWav ("in.wav", 2, 480).getFullPathName();

    // A 64-bit float WAV: format tag 3, 64 bits, two frames of silence.
    const auto doubles = writeFile ("double.wav", riffWav ({ { "fmt ", fmtChunk (3, 2, 48000, 64, 16) }, { "data", juce::MemoryBlock (32, true) } }));

    const auto list = [&] (const char* option, const char* value) { return juce::StringArray { "--plugin", plugin, option, value, "--list" }; };

    // Bundles whose library is not a library, or a library without a VST3 factory.
    const auto library = [&] (const char* name) { return file (juce::String (name) + ".vst3/Contents/" + machineFolder() + "/" + name + ".so"); };
    const auto notElf = library ("text"), notVst3 = library ("libm");
    ASSERT_TRUE (notElf.getParentDirectory().createDirectory() && notElf.replaceWithText (juce::String::repeatedString ("not a library\n", 8)));
    ASSERT_TRUE (notVst3.getParentDirectory().createDirectory() && mathLibrary().copyFileTo (notVst3));

    struct Case
    {
        juce::StringArray args;
        juce::String message;
    };

    const Case cases[] {
        { { "--plugin", plugin, "--input", file ("missing.wav").getFullPathName(), "--output", out }, "no input file" },
        { { "--plugin", plugin, "--input", notWav.getFullPathName(), "--output", out }, "is not a readable WAV file" },
        { { "--plugin", plugin, "--param", "No such knob=0.5", "--list" }, "unknown parameter \"No such knob\"" },
        { { "--plugin", plugin, "--param", "64=0.5", "--list" }, "unknown parameter index 64" },
        { { "--plugin", plugin, "--param", "Order=2", "--list" }, "must be a number from 0 to 1" },
        { { "--plugin", plugin, "--param", "Order=1e-9999999999", "--list" }, "must be a number from 0 to 1" },
        { { "--plugin", plugin, "--param", "Order", "--list" }, "expected NAME=VALUE" },
        { { "--plugin", plugin, "--program", "Polka", "--list" }, "unknown program \"Polka\"" },
        { { "--plugin", plugin, "--program", "11", "--list" }, "unknown program index 11" },
        { { "--plugin", plugin, "--program", "vocals warm", "--list" }, "unknown program \"vocals warm\"" }, // "VOCALS- Warm"
        { { "--plugin", plugin, "--load-state", notWav.getFullPathName(), "--list" }, "is not a state file" },
        { { "--plugin", file ("nowhere.vst3").getFullPathName(), "--list" }, "no plug-in at" },
        { { "--plugin", dir.getFile().getFullPathName(), "--list" }, "is not a loadable VST3 plug-in" },
        { { "--plugin", file ("text.vst3").getFullPathName(), "--list" }, "\"" + file ("text.vst3").getFullPathName() + "\" is not a loadable VST3 plug-in: " + notElf.getFullPathName() + ": " },
        { { "--plugin", file ("libm.vst3").getFullPathName(), "--list" }, "\"" + notVst3.getFullPathName() + "\" has no VST3 plug-in factory" },
        { { "--plugin", plugin, "--output" }, "--output needs a value" },
        { { "--plugin", plugin, "--block-size", "0", "--list" }, "--block-size needs a number" },
        { { "--plugin", plugin, "--seconds", "1e99999999999", "--list" }, "--seconds needs a number" },
        { { "--plugin", plugin, "--bits", "20", "--output", out }, "--bits must be 16, 24 or 32" },
        { { "--plugin", plugin }, "nothing to do" },
        { { "--frobnicate" }, "unknown option" },
        // Texts the strip would read as something else.
        { list ("--param-text", "Order=Foo"), "\"Foo\" is not a value of \"Order\"; it takes Pre Comp EQ, Pre EQ Comp, Comp Pre EQ, Comp EQ Pre, EQ Pre Comp, EQ Comp Pre" },
        { list ("--param-text", "Comp. Ratio=8"), "it takes 4:1, 12:1, 100:1" },
        { list ("--param-text", "Pre. Hi frequency=12000"), "it takes 6kHz, 10kHz, 16kHz" },
        // A plain number is in the base unit: 16 Hz and 10 Hz, whatever the default (10kHz).
        { list ("--param-text", "Pre. Hi frequency=16"), "it takes 6kHz, 10kHz, 16kHz" },
        { list ("--param-text", "Pre. Hi frequency=10"), "it takes 6kHz, 10kHz, 16kHz" },
        { list ("--param-text", "Pre. Lowpass frequency=5000 s"), "\"5000 s\" is not a value of \"Pre. Lowpass frequency\"" },
        { list ("--param-text", "Pre. Input gain=abc"), "\"abc\" is not a value of \"Pre. Input gain\"" },
        { list ("--param-text", "Pre. Link=maybe"), "it takes Off, On" },
        { list ("--param-text", "Comp. Attack=fastest"), "it takes Fast, Medium, Slow" },
        { list ("--param-text", "Program=-5"), "unknown program \"-5\"" },
        { list ("--param-text", "Program=11"), "unknown program index 11" },
        { list ("--param-text", "Program=nosuch"), "unknown program \"nosuch\"; the programs are Default, BASS- Overdrive And Fat, "
                                                   "DRUMS- Beefy Drum Room, DRUMS- Snare Overdrive, DRUMS- Use me on every channel, "
                                                   "FILTER-  Automated LPF and HPF, GUITAR- Overdrive, KEYS- Tb 303 Overdrive, MIX- Master Mix, "
                                                   "VOCALS- Overdriven Telephone, VOCALS- Warm" },
        // Options that would be ignored, and formats the tool does not write or read.
        { { "--plugin", plugin, "--input", input, "--sample-rate", "44100", "--output", out }, "--sample-rate applies to the demo signal" },
        { { "--plugin", plugin, "--input", input, "--seconds", "2", "--output", out }, "--seconds applies to the demo signal" },
        { { "--plugin", plugin, "--input", input, "--list" }, "--input applies to the audio written with --output" },
        { { "--plugin", plugin, "--output", file ("out.mp3").getFullPathName() }, "writes WAV files only" },
        { { "--plugin", plugin, "--output", file ("out.flac").getFullPathName() }, "writes WAV files only" },
        { { "--plugin", plugin, "--output", file ("out").getFullPathName() }, "writes WAV files only" },
        { { "--plugin", plugin, "--input", doubles.getFullPathName(), "--output", out }, "its samples are 64-bit float, which this tool does not read" },
        // Files it cannot write, or would write twice.
        { { "--plugin", plugin, "--list", "--save-state", "/proc/version" }, "cannot write \"/proc/version\": " },
        { { "--plugin", plugin, "--output", out, "--save-state", out }, "--output and --save-state name the same file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args);
        EXPECT_NE (run.exitCode, 0);

        const auto text = run.output.trim();
        EXPECT_FALSE (text.containsChar ('\n')) << text;
        EXPECT_TRUE (text.startsWith ("corvex-render: ")) << text;
        EXPECT_TRUE (text.contains (c.message)) << text;
    }

    EXPECT_FALSE (file ("out.wav").exists());
}

// Every refused run: its exit status and its one line; the file it was to replace is left byte
// for byte as it was, with nothing beside it.
TEST_F (RenderTool, RefusedRunsSayWhyOnOneLineAndChangeNoFile)
{
    const auto out = file ("precious.wav");
    juce::MemoryBlock precious (2000);
    juce::Random (26).fillBitsRandomly (precious.getData(), precious.getSize());

    const auto plugin = bundle.getFullPathName();
    const auto fmt = [] (int channels, int rate) { return std::pair { "fmt ", fmtChunk (1, channels, rate, 16, 2 * channels) }; };
    const std::pair<const char*, juce::MemoryBlock> data { "data", juce::MemoryBlock (1920, true) };

    const auto withOutput = [&] (juce::StringArray args) { args.addArray ({ "--plugin", plugin, "--output", out.getFullPathName() }); return args; };
    const auto bigState = writeFile ("big.state", juce::MemoryBlock ((size_t) renderhost::maxStateFileBytes + 1, true));
    const auto pipe = file ("pipe.state");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto missing = file ("missing.wav").getFullPathName(), folder = dir.getFile().getFullPathName();
    const auto emptyBundle = file ("empty.vst3");
    ASSERT_TRUE (emptyBundle.createDirectory());

    // A state whose framework section declares a size beyond its bytes.
    const auto damagedState = juce::File (CORVEX_STATE_FIXTURES).getChildFile ("private-size-too-large.state").getFullPathName();
    struct Case { const char* what; juce::StringArray args; int exitCode; juce::String line; bool stdoutFull = false; };
    std::vector<Case> cases {
        { "no input file", withOutput ({ "--input", missing }), 1, "no input file \"" + missing + "\"" },
        { "input is a folder", withOutput ({ "--input", folder }), 1, "\"" + folder + "\" is a folder, not a file" },
        { "state from a device", withOutput ({ "--load-state", "/dev/zero" }), 1, "\"/dev/zero\" is a device, pipe or socket, not a file" },
        { "damaged state", withOutput ({ "--load-state", damagedState }), 1,
          "the plug-in refuses the state in \"" + damagedState + "\": it is damaged" },
        { "state over 1 MiB", withOutput ({ "--load-state", bigState.getFullPathName() }), 1,
          "\"" + bigState.getFullPathName() + "\" is not a state file saved by this tool: it is larger than 1 MiB, more than any state" },
        { "state saved to a pipe", withOutput ({ "--save-state", pipe.getFullPathName() }), 1,
          "cannot write \"" + pipe.getFullPathName() + "\": it is not a regular file, and the tool replaces files whole" },
        { "listing to a full disk", withOutput ({ "--list" }), 1, "cannot write to standard output: No space left on device", true },
        { "report of the rendering to a full disk", withOutput ({}), 1, "cannot write to standard output: No space left on device", true },
        // Command-line errors.
        { "--param without a value", withOutput ({ "--param", "0" }), 2, "--param \"0\": expected NAME=VALUE" },
        { "--param-text without a name", withOutput ({ "--param-text", "=Off" }), 2, "--param-text \"=Off\": expected NAME=TEXT" },
        { "empty program", withOutput ({ "--program", "" }), 2, "--program needs a program name or index, got \"\"" },
        { "fractional block size", withOutput ({ "--block-size", "12.5" }), 2,
          "--block-size needs a number from 1 to 65536 without a fraction, got \"12.5\"" },
        { "fractional sample rate", withOutput ({ "--sample-rate", "44100.5" }), 2,
          "--sample-rate needs a number from 8000 to 384000 without a fraction, got \"44100.5\"" },
        { "empty output name", { "--plugin", plugin, "--output", "" }, 2, "--output needs a file name, got \"\"" },
        { "empty input name", withOutput ({ "--input", "" }), 2, "--input needs a file name, got \"\"" },
        { "output to /dev/stdout", { "--plugin", plugin, "--output", "/dev/stdout" }, 2,
          "--output \"/dev/stdout\": the tool writes WAV files only; give a name ending in .wav" },
        // A folder named as a bundle, without the library the framework would load from it.
        { "bundle without its library", { "--plugin", emptyBundle.getFullPathName(), "--output", out.getFullPathName() }, 1,
          "\"" + emptyBundle.getFullPathName() + "\" is not a loadable VST3 plug-in: a VST3 plug-in is a folder NAME.vst3 holding Contents/"
              + machineFolder() + "/NAME.so" },
    };

    // WAV inputs, each refused as "<file>" is not a readable WAV file: <reason>.
    struct BadWav { const char* what; juce::MemoryBlock bytes; const char* reason; };
    const BadWav badWavs[] {
        { "no data chunk", riffWav ({ fmt (2, 48000) }), "it has no data chunk" },
        { "no fmt chunk", riffWav ({ data }), "it has no fmt chunk" },
        { "data chunk before fmt chunk", riffWav ({ data, fmt (2, 48000) }), "its data chunk comes before its fmt chunk" },
        { "data chunk of 0 bytes", riffWav ({ fmt (2, 48000), { "data", {} } }), "its data chunk is empty" },
        { "data chunk short of a frame", riffWav ({ fmt (2, 48000), { "data", juce::MemoryBlock (3, true) } }),
          "its data chunk declares 3 bytes but holds no whole sample frame" },
        { "0 channels", riffWav ({ fmt (0, 48000), data }), "its fmt chunk declares 0 channels" },
        { "0 Hz", riffWav ({ fmt (2, 0), data }), "its sample rate is 0 Hz; the tool reads 8000 to 384000 Hz" },
        { "RIFF size 0", riffWav ({ fmt (2, 48000), data }, 0), "its RIFF header declares a size of 0 bytes" },
        { "RIFF size ending before the data", riffWav ({ fmt (2, 48000), data }, 28), "it has no data chunk within the 28 bytes its RIFF header declares" },
        { "two fmt chunks", riffWav ({ fmt (2, 48000), fmt (1, 44100), data }), "it has two fmt chunks" },
        { "two data chunks", riffWav ({ fmt (2, 48000), data, data }), "it has two data chunks" },
        { "two data chunks, a chunk between", riffWav ({ fmt (2, 48000), data, { "LIST", juce::MemoryBlock (5, true) }, data }),
          "it has two data chunks" },
        // From the data chunk on, a chunk of odd size may lack its pad byte.
        { "two data chunks, the first of odd size without its pad byte",
          riffWav ({ fmt (2, 48000), { "data", juce::MemoryBlock (1921, true) }, data }, {}, false), "it has two data chunks" },
        { "two data chunks, a chunk of odd size between without its pad byte",
          riffWav ({ fmt (2, 48000), data, { "LIST", juce::MemoryBlock (5, true) }, data }, {}, false), "it has two data chunks" },
        // A chunk of odd size is followed by a pad byte; without it, the next chunk begins a byte early.
        { "odd chunk before fmt without its pad byte", riffWav ({ { "LIST", juce::MemoryBlock (3, true) }, fmt (2, 48000), data }, {}, false),
          "its 3-byte LIST chunk lacks the pad byte that follows a chunk of odd size" },
        { "odd chunk before data without its pad byte", riffWav ({ fmt (2, 48000), { "junk", juce::MemoryBlock (3, true) }, data }, {}, false),
          "its 3-byte junk chunk lacks the pad byte that follows a chunk of odd size" },
        { "compressed samples", riffWav ({ { "fmt ", fmtChunk (2, 2, 48000, 4, 2048) }, data }),
          "its samples are of format tag 2, which this tool does not read (it reads integer samples of up to 32 bits and 32-bit float)" },
        { "12-bit samples packed", riffWav ({ { "fmt ", fmtChunk (1, 2, 48000, 12, 3) }, data }), "its frames of 3 bytes do not hold 2 channels of 12-bit samples" },
        { "not a WAV file", juce::MemoryBlock ("not audio\n", 10), "it does not begin with a RIFF WAVE header" },
    };

    // A file cut short in its header, refused saying where it ends: a whole file cut to n bytes.
    const auto whole = riffWav ({ fmt (2, 48000), data });
    struct Cut { size_t bytes; const char* where; };
    const Cut cuts[] {
        { 8, "inside its RIFF header" },
        { 14, "inside the header of a chunk" },
        { 20, "0 bytes into its 16-byte fmt chunk" },
        { 24, "4 bytes into its 16-byte fmt chunk" },
        { 30, "10 bytes into its 16-byte fmt chunk" },
        { 36, "before its samples" },
        { 40, "inside the header of its data chunk" },
    };

    for (const auto& cut : cuts)
    {
        const auto path = writeFile ("cut-" + juce::String (cut.bytes) + ".wav", juce::MemoryBlock (whole.getData(), cut.bytes)).getFullPathName();
        cases.push_back ({ "cut short", withOutput ({ "--input", path }), 1,
                           "\"" + path + "\" is not a readable WAV file: it is cut short after " + juce::String (cut.bytes) + " bytes, " + cut.where });
    }

    for (const auto& w : badWavs)
    {
        const auto path = writeFile (juce::String (w.what).replaceCharacter (' ', '-') + ".wav", w.bytes).getFullPathName();
        cases.push_back ({ w.what, withOutput ({ "--input", path }), 1, "\"" + path + "\" is not a readable WAV file: " + w.reason });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (out.replaceWithData (precious.getData(), precious.getSize()));

        // Through the shell, which passes empty arguments on (a child process started by the
        // framework drops them).
        juce::String line = "exec " + shellQuoted (tool.getFullPathName());

        for (const auto& arg : c.args)
            line << " " << shellQuoted (arg);

        const auto run = runCommand ({ "sh", "-c", line + (c.stdoutFull ? " > /dev/full" : "") });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ (run.output.trim(), "corvex-render: " + c.line);

        juce::MemoryBlock after;
        EXPECT_TRUE (out.loadFileAsData (after) && after == precious);
        EXPECT_EQ (hiddenFiles().size(), 0);
    }

    struct stat info {};
    ASSERT_EQ (::stat (pipe.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}

// An output that is the input or the loaded state, however it is named, is refused before
// anything is read or written.
TEST_F (RenderTool, NeverReplacesItsOwnInputOrState)
{
    const auto plugin = bundle.getFullPathName();
    ASSERT_TRUE (file ("d").createDirectory());
    const auto input = writeWav ("d/in.wav", 2, 480), state = file ("state.wav");
    ASSERT_EQ (runTool ({ "--plugin", plugin, "--save-state", state.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (::symlink ("d/in.wav", file ("link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("state.wav", file ("state-link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), file ("hard.wav").getFullPathName().toRawUTF8()), 0);

    juce::MemoryBlock inputBytes, stateBytes;
    ASSERT_TRUE (input.loadFileAsData (inputBytes) && state.loadFileAsData (stateBytes));

    const auto replacesInput = "--output would replace the input \"" + input.getFullPathName() + "\"; give another file";
    const auto replacesState = "--output would replace the state file \"" + state.getFullPathName() + "\"; give another file";
    const auto inDir = dir.getFile().getFullPathName();

    struct Case { const char* what; juce::StringArray args; juce::String line; };
    const Case cases[] {
        { "same path", { "--input", input.getFullPathName(), "--output", input.getFullPathName() }, replacesInput },
        { "through d/..", { "--input", input.getFullPathName(), "--output", inDir + "/./d/../d/in.wav" }, replacesInput },
        { "through a symbolic link", { "--input", input.getFullPathName(), "--output", file ("link.wav").getFullPathName() }, replacesInput },
        { "input through a symbolic link", { "--input", file ("link.wav").getFullPathName(), "--output", input.getFullPathName() },
          "--output would replace the input \"" + file ("link.wav").getFullPathName() + "\"; give another file" },
        { "through a hard link", { "--input", input.getFullPathName(), "--output", file ("hard.wav").getFullPathName() }, replacesInput },
        { "loaded state", { "--load-state", state.getFullPathName(), "--output", state.getFullPathName() }, replacesState },
        { "loaded state through a symbolic link", { "--load-state", state.getFullPathName(), "--output", file ("state-link.wav").getFullPathName() }, replacesState },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.args;
        args.addArray ({ "--plugin", plugin });
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_EQ (run.output.trim(), "corvex-render: " + c.line);

        juce::MemoryBlock inputAfter, stateAfter;
        EXPECT_TRUE (input.loadFileAsData (inputAfter) && inputAfter == inputBytes);
        EXPECT_TRUE (state.loadFileAsData (stateAfter) && stateAfter == stateBytes);
        EXPECT_EQ (hiddenFiles().size(), 0);
    }

    // A state loaded and saved again to the same file is a use, not a mistake.
    EXPECT_EQ (runTool ({ "--plugin", plugin, "--load-state", state.getFullPathName(), "--save-state", state.getFullPathName() }).exitCode, 0);
}

// An output or state that is a file the run loads (the plug-in's bundle or any file in it, new or
// not, and the tool's own executable), however it is named, is refused before anything is read
// or written, for a bundle given with --plugin and for one the tool finds beside itself. The
// tool and the bundle are copies: the tool replaced them once.
TEST_F (RenderTool, NeverReplacesAFileItLoads)
{
    const auto work = realFolder();
    const auto copiedTool = work + "/corvex-render", copiedBundle = work + "/Tolvar Corvex.vst3";
    const auto module = copiedBundle + "/Contents/" + machineFolder().toStdString() + "/Tolvar Corvex.so";
    ASSERT_TRUE (tool.copyFileTo (juce::File (copiedTool)) && juce::File (copiedTool).setExecutePermission (true));
    ASSERT_TRUE (bundle.copyDirectoryTo (juce::File (copiedBundle)));
    ASSERT_EQ (::link (module.c_str(), (work + "/module.wav").c_str()), 0);
    ASSERT_EQ (::link (copiedTool.c_str(), (work + "/tool.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("Tolvar Corvex.vst3/Contents", (work + "/contents").c_str()), 0);

    const auto intoPlugin = [&] (const std::string& option)
    {
        return option + " would write into the plug-in \"" + copiedBundle + "\"; give a file outside it";
    };
    const auto intoTool = [&] (const std::string& option)
    {
        return option + " would replace the tool's own executable \"" + copiedTool + "\"; give another file";
    };

    struct Case { const char* what; std::vector<std::string> args; bool pluginGiven; std::string line; };
    const Case cases[] {
        { "the module", { "--save-state", module }, true, intoPlugin ("--save-state") },
        { "the module of the bundle found", { "--save-state", module }, false, intoPlugin ("--save-state") },
        { "the module through a linked folder", { "--save-state", "contents/" + machineFolder().toStdString() + "/Tolvar Corvex.so" }, true,
          intoPlugin ("--save-state") },
        { "a new file in the bundle", { "--seconds", "0.1", "--output", copiedBundle + "/Contents/new.wav" }, false, intoPlugin ("--output") },
        { "the module through a hard link", { "--seconds", "0.1", "--output", "module.wav" }, true,
          "--output would replace the plug-in's file \"" + module + "\"; give another file" },
        { "the tool", { "--save-state", "corvex-render" }, true, intoTool ("--save-state") },
        { "the tool through a hard link", { "--seconds", "0.1", "--output", "tool.wav", "--save-state", "s.state" }, false, intoTool ("--output") },
    };

    const auto before = filesUnder (work);
    const auto outputPath = work + "/output.txt";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::string> args;

        if (c.pluginGiven)
            args = { "--plugin", copiedBundle };

        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto status = ToolProcess (args, outputPath, outputPath, [&work] { ::chdir (work.c_str()); }, copiedTool.c_str()).wait();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 2) << status;
        EXPECT_EQ (contents (outputPath), "corvex-render: " + c.line + "\n");

        auto after = filesUnder (work);
        after.erase ("output.txt");
        EXPECT_TRUE (after == before);
    }
}

// A name means what the system opens by it from the working folder: ".." after a linked folder
// leaves the link's target, "~" is a name like any other (HOME, elsewhere, stays empty), and a
// relative name in a working folder that has been deleted is refused, with nothing written in
// "/". A run writes the one file named and changes no other.
TEST_F (RenderTool, NamesMeanWhatTheSystemOpensByThem)
{
    const auto work = realFolder();
    const auto at = [&work] (const std::string& relative) { return work + "/" + relative; };

    // l links to real/sub. real/in.wav has 480 frames, in.wav 240; real/s.state is a state,
    // s.state is not. "~" is a folder; "home" is the run's HOME.
    for (const char* folder : { "real", "real/sub", "~", "home", "nobody" })
        ASSERT_EQ (::mkdir (at (folder).c_str(), 0755), 0) << folder;

    ASSERT_EQ (::symlink ("real/sub", at ("l").c_str()), 0);
    writeWav ("real/in.wav", 2, 480);
    writeWav ("in.wav", 2, 240);
    ASSERT_EQ (runTool ({ "--plugin", bundle.getFullPathName(), "--save-state", at ("real/s.state") }).exitCode, 0);
    ASSERT_TRUE (writeBytes (at ("s.state"), "not a state"));

    const std::string gone = "is relative to the working folder, which no longer exists; give a full path";
    const std::vector<std::string> notInRoot { "/written-in-gone.wav", "/written-beside-gone.wav" };

    struct Case { const char* what; juce::StringArray args; bool inDeletedFolder; int exitCode; std::string said, written; };
    const Case cases[] {
        { "input after a linked folder", { "--input", "l/../in.wav", "--output", "o.wav" }, false, 0, renderedLine ("480 frames", at ("o.wav")), "o.wav" },
        { "output after a linked folder", { "--seconds", "0.01", "--output", "l/../o.wav" }, false, 0, renderedLine ("480 frames", at ("real/o.wav")), "real/o.wav" },
        { "state saved after a linked folder", { "--save-state", "l/../new.state" }, false, 0, "", "real/new.state" },
        { "state loaded after a linked folder", { "--load-state", "l/../s.state", "--save-state", "copy.state" }, false, 0, "", "copy.state" },
        { "the input named again after a linked folder", { "--input", "real/in.wav", "--output", "l/../in.wav" }, false, 2,
          "corvex-render: --output would replace the input \"" + at ("real/in.wav") + "\"; give another file", {} },
        { "output starting with ~", { "--seconds", "0.01", "--output", "~x.wav" }, false, 0, renderedLine ("480 frames", at ("~x.wav")), "~x.wav" },
        { "state starting with ~", { "--save-state", "~s.state" }, false, 0, "", "~s.state" },
        { "output in the folder ~", { "--seconds", "0.01", "--output", "~/x.wav" }, false, 0, renderedLine ("480 frames", at ("~/x.wav")), "~/x.wav" },
        { "output through ~/..", { "--seconds", "0.01", "--output", "~/../t.wav" }, false, 0, renderedLine ("480 frames", at ("t.wav")), "t.wav" },
        { "output in a deleted working folder", { "--seconds", "0.01", "--output", "written-in-gone.wav" }, true, 1,
          "corvex-render: --output \"written-in-gone.wav\" " + gone, {} },
        { "output beside a deleted working folder", { "--seconds", "0.01", "--output", "../written-beside-gone.wav" }, true, 1,
          "corvex-render: --output \"../written-beside-gone.wav\" " + gone, {} },
        { "input in a deleted working folder", { "--input", "in.wav", "--output", at ("nobody/o.wav") }, true, 1,
          "corvex-render: --input \"in.wav\" " + gone, {} },
    };

    for (const auto& name : notInRoot)
        ASSERT_FALSE (juce::File (name).exists()) << name;

    // A deleted working folder: nobody's, removed by the shell that then starts the tool as nobody.
    const auto nobody = nobodyWhoRunsTheTool();
    ASSERT_TRUE (! nobody || nobody->owns (at ("nobody"), 0755));
    const auto before = filesUnder (work);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.inDeletedFolder && ! nobody)
            continue;

        juce::StringArray command { "env", "-C", at (c.inDeletedFolder ? "nobody" : "."), "HOME=" + at ("home") };

        if (c.inDeletedFolder)
        {
            ASSERT_EQ (::mkdir (at ("nobody/gone").c_str(), 0755), 0);
            ASSERT_TRUE (nobody->owns (at ("nobody/gone"), 0755));
            command.addArray ({ "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                "sh", "-c", "cd gone && rmdir \"$PWD\" && exec \"$0\" \"$@\"" });
        }

        command.addArray ({ tool.getFullPathName(), "--plugin", bundle.getFullPathName() });
        command.addArray (c.args);
        const auto run = runCommand (command);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        const auto said = run.output.toStdString();
        EXPECT_TRUE (matches (said, c.said)) << said;
        EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), c.said.empty() ? 0 : 1) << said;

        auto after = filesUnder (work);

        if (! c.written.empty())
        {
            EXPECT_GT (after[c.written].size(), 100u) << c.written;
            after.erase (c.written);
            ::unlink (at (c.written).c_str());
        }

        // Each case starts from the same files.
        for (const auto& [name, bytes] : after)
        {
            EXPECT_TRUE (before.count (name) == 1 && before.at (name) == bytes) << name << " was written";

            if (before.count (name) == 0)
                ::unlink (at (name).c_str());
        }

        for (const auto& [name, bytes] : before)
        {
            EXPECT_TRUE (after.count (name) == 1 && after.at (name) == bytes) << name << " was changed";

            if (after.count (name) == 0 || after.at (name) != bytes)
                writeBytes (at (name), bytes);
        }

        for (const auto& name : notInRoot)
            EXPECT_FALSE (juce::File (name).exists()) << name;
    }

    if (! nobody)
        GTEST_SKIP() << "the cases in a deleted working folder need root, setpriv and the user nobody";
}

// A rename that fails at the end (the folder made read-only meanwhile, which root would not
// notice) names the temporary file it cannot remove, and the state file already replaced.
TEST_F (RenderTool, AFailedRenameNamesTheTemporaryFileItLeaves)
{
    const auto nobody = nobodyWhoRunsTheTool();

    if (! nobody)
        GTEST_SKIP() << "running the tool as another user needs root, setpriv and the user nobody";

    const auto home = realFolder() + "/nobody", a = home + "/a", b = home + "/b";

    for (const auto& folder : { home, a, b })
        ASSERT_TRUE (::mkdir (folder.c_str(), 0755) == 0 && nobody->owns (folder, 0755)) << folder;

    // Standard output is a full pipe: the tool waits in its report of what it rendered, with its
    // files complete and none renamed yet, until the pipe is read.
    int ends[2];
    ASSERT_EQ (::pipe (ends), 0);
    ASSERT_EQ (::fcntl (ends[1], F_SETFL, O_NONBLOCK), 0);

    while (::write (ends[1], "x", 1) == 1) {}

    ASSERT_EQ (::fcntl (ends[1], F_SETFL, 0), 0);

    // Without a display: nobody may not use this process's.
    std::vector<char*> environment;

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "DISPLAY=", 8) != 0)
            environment.push_back (*variable);

    environment.push_back (nullptr);

    const auto out = b + "/out.wav", state = a + "/s.state", stderrPath = home + "/stderr.txt";
    const ToolProcess process ({ "--plugin", bundle.getFullPathName().toStdString(), "--seconds", "1", "--output", out, "--save-state", state },
                               home + "/stdout.txt", stderrPath, [&ends, &nobody, &environment]
                               {
                                   ::dup2 (ends[1], STDOUT_FILENO);
                                   ::close (ends[0]);
                                   ::close (ends[1]);
                                   environ = environment.data();
                                   nobody->become();
                               });
    ::close (ends[1]);
    ASSERT_GT (process.pid, 0);

    // Once the audio's temporary file is there, its folder is made read-only (the bound only
    // ends a hang); then the report is read and the tool goes on to the renames.
    for (int i = 0; i < 6000 && countHiddenFiles (b) == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    EXPECT_EQ (::chmod (b.c_str(), 0555), 0);

    char buffer[4096];

    while (::read (ends[0], buffer, sizeof (buffer)) > 0) {}

    ::close (ends[0]);
    const auto status = process.wait();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << status;

    std::string temporary;

    if (auto* d = ::opendir (b.c_str()))
    {
        while (const auto* entry = ::readdir (d))
            if (entry->d_name[0] == '.' && std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                temporary = b + "/" + entry->d_name;

        ::closedir (d);
    }

    EXPECT_EQ (countHiddenFiles (b), 1);
    EXPECT_EQ (contents (stderrPath), "corvex-render: cannot write \"" + out + "\": Permission denied; the temporary file \"" + temporary
                                          + "\" is left: Permission denied; \"" + state + "\" was already replaced\n");
    EXPECT_FALSE (contents (out).has_value());
    EXPECT_GT (contents (state).value_or ("").size(), 100u);
}

namespace
{
// The bytes of a WAV file's data chunk (none when it has none).
juce::MemoryBlock dataChunk (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    const auto* b = static_cast<const char*> (bytes.getData());

    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (b + at + 4);

        if (std::memcmp (b + at, "data", 4) == 0)
            return juce::MemoryBlock (b + at + 8, juce::jmin (size, bytes.getSize() - at - 8));

        at += 8 + size + (size & 1);
    }

    return {};
}

// Little-endian integer samples of `bits` bits.
juce::MemoryBlock integerSamples (const std::vector<int>& codes, int bits)
{
    juce::MemoryOutputStream w;

    for (const auto code : codes)
        for (int byte = 0; byte < bits / 8; ++byte)
            w.writeByte ((char) (code >> (8 * byte)));

    return w.getMemoryBlock();
}

juce::MemoryBlock floatSamples (const std::vector<float>& samples)
{
    juce::MemoryOutputStream w;

    for (const auto sample : samples)
        w.writeFloat (sample);

    return w.getMemoryBlock();
}
} // namespace

// A bypassed render written at the input's bit depth is the input's samples, bit for bit, over
// the whole range; full scale and beyond clip to the largest codes.
TEST_F (RenderTool, BypassedIntegerRendersAreTheInputBitForBit)
{
    juce::Random random (30);

    for (const int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        const int full = 1 << (bits - 1);
        std::vector<int> codes { full - 1, -full, full / 2, full / 2 + 1, -full / 2, -full / 2 - 1, 1, -1, 0 };

        while (codes.size() < 2 * 4800)
            codes.push_back (random.nextInt (juce::Range<int> (-full, full)));

        const auto samples = integerSamples (codes, bits);
        const auto input = writeFile ("in.wav", riffWav ({ { "fmt ", fmtChunk (1, 2, 48000, bits, bits / 4) }, { "data", samples } }));
        const auto out = file ("out.wav");
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--param", "Bypass=1", "--bits", juce::String (bits),
                                    "--input", input.getFullPathName(), "--output", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (dataChunk (out) == samples);

        // Float samples at and beyond full scale, and at half scale.
        struct Clip { float sample; int code; };
        const Clip clips[] { { 1.0f, full - 1 }, { -1.0f, -full }, { 1.5f, full - 1 }, { -1.5f, -full }, { 0.5f, full / 2 }, { -0.5f, -full / 2 } };
        std::vector<float> floats;
        std::vector<int> expected;

        for (const auto& c : clips)
        {
            floats.insert (floats.end(), 2, c.sample);
            expected.insert (expected.end(), 2, c.code);
        }

        const auto loud = writeFile ("loud.wav", riffWav ({ { "fmt ", fmtChunk (3, 2, 48000, 32, 8) }, { "data", floatSamples (floats) } }));
        const auto clipped = runTool ({ "--plugin", bundle.getFullPathName(), "--param", "Bypass=1", "--bits", juce::String (bits),
                                        "--input", loud.getFullPathName(), "--output", out.getFullPathName() });
        ASSERT_EQ (clipped.exitCode, 0) << clipped.output;
        EXPECT_TRUE (dataChunk (out) == integerSamples (expected, bits));
    }
}

// NaN and infinite input samples are read as silence and counted on one line.
TEST_F (RenderTool, NonFiniteInputSamplesAreCountedAndReadAsSilence)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    struct Case { const char* what; std::vector<float> samples; const char* line; };
    const Case cases[] {
        { "a NaN, an infinity of each sign", { 0.25f, nan, -0.5f, inf, -inf, 0.125f }, "corvex-render: 3 samples were not finite; read as 0" },
        { "one NaN", { 0.25f, 0.5f, nan, 0.125f }, "corvex-render: 1 sample was not finite; read as 0" },
        { "only NaN", std::vector<float> (2000, nan), "corvex-render: 2000 samples were not finite; read as 0" },
        { "none", { 0.25f, 0.5f }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = writeFile ("in.wav", riffWav ({ { "fmt ", fmtChunk (3, 2, 48000, 32, 8) }, { "data", floatSamples (c.samples) } }));
        const auto out = file ("out.wav");
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--param", "Bypass=1", "--bits", "32",
                                    "--input", input.getFullPathName(), "--output", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto lines = juce::StringArray::fromLines (run.output.trim());
        EXPECT_EQ (lines.size(), c.line != nullptr ? 2 : 1) << run.output;

        if (c.line != nullptr)
        {
            EXPECT_TRUE (lines.contains (c.line)) << run.output;
        }

        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("rendered ")) << run.output;

        std::vector<float> expected;

        for (const auto sample : c.samples)
            expected.push_back (std::isfinite (sample) ? sample : 0.0f);

        EXPECT_TRUE (dataChunk (out) == floatSamples (expected));
    }
}

// On a terminal, the line saying the run was stopped starts on a line of its own after the
// progress line.
TEST_F (RenderTool, StopLineFollowsTheProgressLineOnATerminal)
{
    int terminal = -1;
    const auto out = file ("long.wav").getFullPathName().toStdString(), plugin = bundle.getFullPathName().toStdString();
    const pid_t pid = ::forkpty (&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        const char* argv[] { CORVEX_RENDER_EXE, "--plugin", plugin.c_str(), "--sample-rate", "8000", "--seconds", "3600",
                             "--output", out.c_str(), nullptr };
        ::execv (argv[0], const_cast<char**> (argv));
        ::_exit (127);
    }

    // Read what the terminal shows until the progress line appears, then stop the tool and
    // read the rest.
    std::string shown;
    const auto readSome = [&]
    {
        char buffer[256];
        const auto n = ::read (terminal, buffer, sizeof (buffer));

        if (n > 0)
            shown.append (buffer, (size_t) n);

        return n > 0;
    };

    while (shown.find ("rendering") == std::string::npos && readSome()) {}

    EXPECT_NE (shown.find ("rendering"), std::string::npos) << shown;
    ::kill (pid, SIGINT);

    while (readSome()) {}

    ::close (terminal);
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGINT) << status;

    const auto stop = shown.find ("corvex-render: stopped by SIGINT; no file was changed");
    ASSERT_NE (stop, std::string::npos) << shown;
    ASSERT_GT (stop, 0u);
    EXPECT_EQ (shown[stop - 1], '\n') << shown;
    EXPECT_FALSE (file ("long.wav").exists());
}

// As an unprivileged user, what the user may not read or write is refused with the system's
// reason: the rename over a file would bypass its protection. The test runs
// the tool as nobody, and is skipped where it cannot.
TEST_F (RenderTool, RefusesWhatTheUserMayNotReadOrWrite)
{
    const auto* nobody = ::getpwnam ("nobody");
    const auto* nogroup = ::getgrnam ("nogroup");

    if (::geteuid() != 0 || nobody == nullptr || nogroup == nullptr || ! juce::File ("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "running the tool as another user needs root, setpriv and the user nobody";

    const auto owned = [&] (const juce::File& f, mode_t mode)
    {
        return ::chown (f.getFullPathName().toRawUTF8(), nobody->pw_uid, nogroup->gr_gid) == 0
               && ::chmod (f.getFullPathName().toRawUTF8(), mode) == 0;
    };

    const auto home = file ("nobody"), locked = file ("locked");
    ASSERT_TRUE (home.createDirectory() && locked.createDirectory());
    ASSERT_TRUE (owned (home, 0755) && owned (locked, 0555));

    const juce::StringArray asNobody { "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups" };
    const auto runAsNobody = [&] (const juce::StringArray& args)
    {
        auto command = asNobody;
        command.addArray (args);
        return runCommand (command);
    };

    if (runAsNobody ({ "test", "-x", tool.getFullPathName(), "-a", "-r", bundle.getChildFile ("Contents").getFullPathName(),
                       "-a", "-w", home.getFullPathName() }).exitCode != 0)
        GTEST_SKIP() << "nobody cannot reach the tool, the bundle or " << home.getFullPathName();

    const auto input = writeWav ("nobody/in.wav", 2, 480);
    const auto out = home.getChildFile ("out.wav"), state = home.getChildFile ("s.state"), unwritable = locked.getChildFile ("new.wav");
    const juce::String precious ("precious");
    const auto render = [&] (const juce::File& to) { return juce::StringArray { tool.getFullPathName(), "--plugin", bundle.getFullPathName(), "--input", input.getFullPathName(), "--output", to.getFullPathName() }; };
    const auto cannot = [] (const char* what, const juce::File& f) { return juce::String ("corvex-render: cannot ") + what + " \"" + f.getFullPathName() + "\": Permission denied"; };

    struct Case { const char* what; mode_t inputMode, targetMode; juce::File target; juce::StringArray args; int exitCode; juce::String line; };
    const Case cases[] {
        { "unreadable input", 0000, 0644, out, render (out), 1, cannot ("read", input) },
        { "write-protected output", 0644, 0444, out, render (out), 1, cannot ("write", out) },
        { "write-protected state", 0644, 0444, state, { tool.getFullPathName(), "--plugin", bundle.getFullPathName(), "--save-state", state.getFullPathName() }, 1, cannot ("write", state) },
        { "folder the user may not write", 0644, 0644, unwritable, render (unwritable), 1, cannot ("write", unwritable) },
        { "writable output, for comparison", 0644, 0644, out, render (out), 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (owned (input, c.inputMode));

        if (c.target.getParentDirectory() == home)
        {
            ASSERT_TRUE (c.target.replaceWithText (precious) && owned (c.target, c.targetMode));
        }

        const auto run = runAsNobody (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        if (c.exitCode != 0)
        {
            EXPECT_EQ (run.output.trim(), c.line);
            EXPECT_EQ (c.target.existsAsFile() ? c.target.loadFileAsString() : juce::String(), c.target == unwritable ? "" : precious);
        }
        else
        {
            EXPECT_EQ (readWav (c.target).getNumSamples(), 480);
        }

        EXPECT_EQ (home.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
    }
}

TEST_F (RenderTool, OutputsAreReplacedWholeOrNotAtAll)
{
    // A folder given as a file to write is refused and left as it was.
    const auto folder = file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const char* option : { "--output", "--save-state" })
    {
        SCOPED_TRACE (option);
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), option, folder.getFullPathName() });
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains ("is a folder")) << run.output;
        EXPECT_TRUE (folder.isDirectory());
    }

    // A render that fails part-way keeps the existing file and leaves nothing beside it.
    struct FailingSource final : renderhost::AudioSource
    {
        FailingSource() { numChannels = 2; length = 48000; }

        void read (juce::AudioBuffer<float>& dest, int n) override
        {
            if ((position += n) > 10000)
                throw renderhost::RenderError ("read failed");

            dest.clear();
        }

        juce::int64 position = 0;
    } failing;

    const auto out = file ("kept.wav");
    ASSERT_TRUE (out.replaceWithText ("precious"));
    auto plugin = renderhost::loadVst3 (bundle, 48000.0, 512);
    EXPECT_THROW (renderhost::renderToWav (*plugin, failing, out, 24, 512), renderhost::RenderError);
    EXPECT_EQ (out.loadFileAsString(), "precious");
    EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ (hiddenFiles().size(), 0);

    // A complete render replaces it.
    auto demo = renderhost::openDemoSignal (48000.0, 0.1);
    const auto result = renderhost::renderToWav (*plugin, *demo, out, 24, 512);
    EXPECT_EQ (result.samples, 4800);
    EXPECT_EQ (readWav (out).getNumSamples(), 4800);
}

// An input cut short after it was opened fails the run naming the file.
TEST_F (RenderTool, AnInputCutShortWhileReadNamesItsFile)
{
    const auto input = writeWav ("shrinks.wav", 2, 4800);
    const auto source = renderhost::openWav (input);
    ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), 1000), 0);

    juce::AudioBuffer<float> buffer (2, 4800);
    std::string error;

    try
    {
        source->read (buffer, 4800);
    }
    catch (const renderhost::RenderError& e)
    {
        error = e.what();
    }

    EXPECT_EQ (error, "cannot read the samples of \"" + input.getFullPathName().toStdString() + "\": the file is now shorter than when it was opened");
}

TEST_F (RenderTool, InputsAreReadAsLongAsTheyReallyAre)
{
    // 19 KB of samples under a header declaring 512 MiB: rendered at once, the truncation said.
    const auto lying = writeWav ("lying.wav", 2, 4800);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (lying.loadFileAsData (bytes));
        const std::string header (static_cast<const char*> (bytes.getData()), 100);
        const auto data = header.find ("data");
        ASSERT_NE (data, std::string::npos);
        const juce::uint32 declared = 512u << 20;
        std::memcpy (static_cast<char*> (bytes.getData()) + data + 4, &declared, 4);
        ASSERT_TRUE (lying.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // Each note names the input by its full path.
    struct Case { const char* name; juce::File input; juce::String note; int samples; };
    const Case cases[] {
        { "declared size past the end", lying, "is truncated: its header declares 134217728 samples, the file holds 4800; rendering those", 4800 },
        { "four channels", writeWav ("quad.wav", 4, 1000), "has 4 channels; the plug-in renders the first two and channels 3 to 4 are dropped", 1000 },
        { "three channels", writeWav ("three.wav", 3, 1000), "has 3 channels; the plug-in renders the first two and channel 3 is dropped", 1000 },
        { "mono", writeWav ("mono.wav", 1, 1000), {}, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = file ("out.wav");
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--input", c.input.getFullPathName(),
                                    "--output", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (c.note.isEmpty(), ! run.output.contains ("corvex-render: ")) << run.output;

        if (c.note.isNotEmpty())
        {
            EXPECT_TRUE (run.output.contains ("corvex-render: \"" + c.input.getFullPathName() + "\" " + c.note + "\n")) << run.output;
        }

        const auto rendered = readWav (out);
        EXPECT_EQ (rendered.getNumChannels(), 2);
        EXPECT_EQ (rendered.getNumSamples(), c.samples);
    }

    // Long renders stream block by block; the progress line shows on a terminal only (stderr is
    // a pipe here).
    const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--sample-rate", "8000", "--seconds", "61",
                                "--output", file ("long.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("rendering")) << run.output;
    EXPECT_EQ (readWav (file ("long.wav")).getNumSamples(), 488000);
}

// The tool's reader decodes what the framework's writer wrote as the framework's reader does
// (plain and extensible headers, 8 to 32-bit integer and float samples), and reads 12 and
// 20-bit samples in their 16 and 24-bit containers, left-aligned, as the same bytes declared 16
// or 24-bit.
TEST_F (RenderTool, ReadsEverySampleFormatItAccepts)
{
    juce::Random random (20);

    for (const int bits : { 8, 16, 24, 32 })
    {
        for (const int channels : { 1, 2, 4 })
        {
            SCOPED_TRACE (juce::String (bits) + " bits, " + juce::String (channels) + " channels");
            const auto f = file ("written.wav");
            f.deleteFile();
            juce::AudioBuffer<float> noise (channels, 1000);

            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < noise.getNumSamples(); ++n)
                    noise.setSample (c, n, random.nextFloat() * 2.0f - 1.0f);

            juce::WavAudioFormat wav;
            {
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 48000.0,
                                                                                      (unsigned int) channels, bits, {}, 0));
                ASSERT_NE (writer, nullptr);
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()));
            }

            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr);
            juce::AudioBuffer<float> expected (channels, noise.getNumSamples());
            ASSERT_TRUE (reader->read (&expected, 0, noise.getNumSamples(), 0, true, true));
            expectSameSamples (readWav (f), expected);
        }
    }

    for (const auto& [bits, container] : { std::pair { 12, 2 }, std::pair { 20, 3 } })
    {
        SCOPED_TRACE (bits);
        juce::MemoryBlock samples ((size_t) (2 * container * 480));
        random.fillBitsRandomly (samples.getData(), samples.getSize());

        for (size_t i = 0; i < samples.getSize(); i += (size_t) container)
            samples[i] = (char) (samples[i] & 0xf0); // the bits below the sample's are zero

        const auto declared = writeFile ("declared.wav", riffWav ({ { "fmt ", fmtChunk (1, 2, 48000, bits, 2 * container) }, { "data", samples } }));
        const auto full = writeFile ("full.wav", riffWav ({ { "fmt ", fmtChunk (1, 2, 48000, 8 * container, 2 * container) }, { "data", samples } }));
        expectSameSamples (readWav (declared), readWav (full));

        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--input", declared.getFullPathName(), "--output", file ("out.wav").getFullPathName() });
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_TRUE (matches (run.output.toStdString(), renderedLine ("480 frames", file ("out.wav").getFullPathName().toStdString()))) << run.output;
    }

    // An RF64 file (its sizes in a "ds64" chunk) reads as its RIFF twin; a chunk after the
    // samples is not read as samples.
    juce::MemoryBlock samples (4 * 480);
    random.fillBitsRandomly (samples.getData(), samples.getSize());
    const auto fmt16 = std::pair { "fmt ", fmtChunk (1, 2, 48000, 16, 4) };
    const auto list = std::pair { "LIST", juce::MemoryBlock (16, true) };
    juce::MemoryOutputStream ds64;
    ds64.writeInt64 (4 + 36 + 24 + 8 + 4 * 480 + 24);
    ds64.writeInt64 (4 * 480);
    ds64.writeInt64 (480);
    ds64.writeInt (0);
    auto rf64 = riffWav ({ { "ds64", ds64.getMemoryBlock() }, fmt16, { "data", samples }, list });
    rf64.copyFrom ("RF64\xff\xff\xff\xff", 0, 8);
    rf64.copyFrom ("\xff\xff\xff\xff", 12 + 36 + 24 + 4, 4); // the data chunk's size
    expectSameSamples (readWav (writeFile ("rf64.wav", rf64)), readWav (writeFile ("riff.wav", riffWav ({ fmt16, { "data", samples }, list }))));
}

TEST_F (RenderTool, RefusesStateFilesItDidNotWrite)
{
    const auto good = file ("good.state");
    ASSERT_EQ (runTool ({ "--plugin", bundle.getFullPathName(), "--save-state", good.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock saved;
    ASSERT_TRUE (good.loadFileAsData (saved));
    const std::string goodBlob (static_cast<const char*> (saved.getData()), saved.getSize());

    const auto blob = [] (const std::string& text)
    {
        const auto n = (juce::uint32) text.size();
        return "VC2!" + std::string (reinterpret_cast<const char*> (&n), 4) + text + std::string (1, '\0');
    };

    const auto withText = [&] (const std::string& from, const std::string& to)
    {
        auto text = goodBlob.substr (8, goodBlob.size() - 9);
        text.replace (text.find (from), from.size(), to);
        return blob (text);
    };

    struct Case { const char* what; std::string bytes; };
    const Case cases[] {
        { "invalid UTF-8", std::string ("VC2!\x30\x02\x00\x00<R V=\"\xff", 15) },
        { "processing instruction", blob ("<A>x<?x?>y</A>") },
        { "instruction inside", withText ("<IComponent>", "<IComponent><?x?>") },
        { "huge stream size", withText ("<IComponent>", "<IComponent>99999999999") },
        { "stream size beyond its text", withText ("<IComponent>", "<IComponent>9") },
        { "attribute", withText ("<VST3PluginState>", "<VST3PluginState a=\"1\">") },
        { "no component", blob ("<VST3PluginState></VST3PluginState>") },
        { "strip state alone", blob ("<CORVEXSETTINGS Version=\"1.2.0\"/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto state = file ("bad.state");
        ASSERT_TRUE (state.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--load-state", state.getFullPathName(), "--list" });
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains ("is not a state file saved by this tool")) << run.output;
    }

    const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--load-state", good.getFullPathName(), "--list" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

TEST_F (RenderTool, NamesMatchIgnoringCaseAndSpacesAndTextsAsShown)
{
    struct Case { juce::StringArray args; const char* shows; };
    const Case cases[] {
        { { "--program", "FILTER- Automated LPF and HPF" }, "current 5" },
        { { "--program", "vocals-   WARM" }, "current 10" },
        { { "--param-text", "Program=3" }, "current 3" },
        { { "--param-text", "Program=vocals- warm" }, "current 10" },
        { { "--param-text", "Program=vocals-warm" }, "current 10" },
        { { "--program", "VOCALS-WARM" }, "current 10" },
        { { "--param", "pre.inputgain=0.7" }, "0  Pre. Input gain = 0.700000" },
        { { "--param-text", "order = eq  comp pre" }, "61  Order = 1.000000 (EQ Comp Pre)" },
        { { "--param-text", "Comp. Ratio=12:1" }, "22  Comp. Ratio = 0.500000 (12:1)" },
        { { "--param-text", "Pre. Input gain=7.25" }, "0  Pre. Input gain = 0.725000 (7.3)" }, // the display's rounding
        { { "--param-text", "Pre. Hi frequency=16 khz" }, "4  Pre. Hi frequency = 1.000000 (16kHz)" },
        // A quantity in the base unit of the one shown, or under another prefix of it.
        { { "--param-text", "Pre. Hi frequency=16000" }, "4  Pre. Hi frequency = 1.000000 (16kHz)" },
        { { "--param-text", "Pre. Lowpass frequency=5000" }, "10  Pre. Lowpass frequency = 0.799313 (5.0kHz)" },
        { { "--param-text", "Pre. Lowpass frequency=5000 Hz" }, "10  Pre. Lowpass frequency = 0.799313 (5.0kHz)" },
        { { "--param-text", "Pre. Lowpass frequency=5 kHz" }, "10  Pre. Lowpass frequency = 0.799313 (5.0kHz)" },
        { { "--param-text", "Pre. Lowpass frequency=0.5kHz" }, "10  Pre. Lowpass frequency = 0.465980 (500Hz)" },
        // Any prefix, in any case but for M and m, on a continuous parameter as on a list.
        { { "--param-text", "Pre. Lowpass frequency=5 KHz" }, "10  Pre. Lowpass frequency = 0.799313 (5.0kHz)" },
        { { "--param-text", "Pre. Lowpass frequency=5khz" }, "10  Pre. Lowpass frequency = 0.799313 (5.0kHz)" },
        { { "--param-text", "Pre. Lowpass frequency=5KHZ" }, "10  Pre. Lowpass frequency = 0.799313 (5.0kHz)" },
        { { "--param-text", "Pre. Lowpass frequency=0.005MHz" }, "10  Pre. Lowpass frequency = 0.799313 (5.0kHz)" },
        { { "--param-text", "Pre. Lowpass frequency=5000000mHz" }, "10  Pre. Lowpass frequency = 0.799313 (5.0kHz)" },
        // A plain number in the base unit of a list that is not the default.
        { { "--param-text", "Comp. Ratio=12" }, "22  Comp. Ratio = 0.500000 (12:1)" },
        { { "--param-text", "Pre. Lowpass slope=18" }, "11  Pre. Lowpass slope = 0.500000 (18dB)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = c.args;
        args.addArray ({ "--plugin", bundle.getFullPathName(), "--list" });
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (c.shows)) << run.output;
    }
}

namespace
{
// Renders to 32-bit float files and tells whether the two are the same bytes.
bool sameFiles (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    return a.loadFileAsData (x) && b.loadFileAsData (y) && x == y;
}
} // namespace

// Settings, a Link mirror among them, render as the state saved with them.
TEST_F (RenderTool, ParameterSettingsRenderAsTheirSavedState)
{
    const auto state = file ("p.state"), direct = file ("direct.wav"), restored = file ("restored.wav");
    const juce::StringArray settings[] {
        { "--param", "Pre. Output level=0", "--param", "Comp. Output=0", "--param-text", "Order=EQ Comp Pre",
          "--param-text", "Comp. Ratio=12:1" },
        { "--param", "Pre. Output level=0", "--param-text", "Pre. Input gain=7.3" },   // Link on: Output follows
    };

    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.joinIntoString (" "));
        juce::StringArray args { "--plugin", bundle.getFullPathName() };
        args.addArray (s);
        args.addArray ({ "--seconds", "1", "--bits", "32", "--output", direct.getFullPathName(), "--save-state", state.getFullPathName() });
        const auto first = runTool (args);
        ASSERT_EQ (first.exitCode, 0) << first.output;
        const auto second = runTool ({ "--plugin", bundle.getFullPathName(), "--load-state", state.getFullPathName(), "--seconds", "1",
                                       "--bits", "32", "--output", restored.getFullPathName() });
        ASSERT_EQ (second.exitCode, 0) << second.output;
        EXPECT_TRUE (sameFiles (direct, restored));
    }
}

// A program renders bit for bit as its saved state, and the listing shows its values.
TEST_F (RenderTool, ProgramsRenderAsTheirSavedStateAndListTheirValues)
{
    const auto listing = runTool ({ "--plugin", bundle.getFullPathName(), "--program", "10", "--list" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    EXPECT_TRUE (listing.output.contains ("Pre. Input gain = 0.704000 (7.0)")) << listing.output;
    EXPECT_TRUE (listing.output.contains ("Pre. Output level = 0.296000 (3.0)")) << listing.output;

    for (int program = 0; program < 11; ++program)
    {
        SCOPED_TRACE (program);
        const auto state = file ("p.state"), direct = file ("direct.wav"), restored = file ("restored.wav");
        const auto first = runTool ({ "--plugin", bundle.getFullPathName(), "--program", juce::String (program), "--seconds", "1",
                                      "--bits", "32", "--output", direct.getFullPathName(), "--save-state", state.getFullPathName() });
        ASSERT_EQ (first.exitCode, 0) << first.output;
        const auto second = runTool ({ "--plugin", bundle.getFullPathName(), "--load-state", state.getFullPathName(), "--seconds", "1",
                                       "--bits", "32", "--output", restored.getFullPathName() });
        ASSERT_EQ (second.exitCode, 0) << second.output;
        EXPECT_TRUE (sameFiles (direct, restored));
    }
}

// A program given with a loaded state replaces its settings, also where they came from that program.
TEST_F (RenderTool, AProgramAfterALoadedStateReplacesItsSettings)
{
    const auto state = file ("edited.state"), direct = file ("direct.wav"), over = file ("over.wav");
    const auto save = runTool ({ "--plugin", bundle.getFullPathName(), "--param", "Comp. Output=0.9", "--list",
                                 "--save-state", state.getFullPathName() });
    ASSERT_EQ (save.exitCode, 0) << save.output;
    EXPECT_TRUE (save.output.contains ("current 0")) << save.output;

    const auto first = runTool ({ "--plugin", bundle.getFullPathName(), "--program", "0", "--seconds", "1", "--bits", "32",
                                  "--output", direct.getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    const auto second = runTool ({ "--plugin", bundle.getFullPathName(), "--load-state", state.getFullPathName(), "--program", "0",
                                   "--seconds", "1", "--bits", "32", "--output", over.getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;
    EXPECT_TRUE (sameFiles (direct, over));
}

TEST_F (RenderTool, EveryProgramRendersTheDemoUnclipped)
{
    for (int program = 0; program < 11; ++program)
    {
        SCOPED_TRACE (program);
        const auto out = file ("demo.wav");
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--program", juce::String (program), "--bits", "32",
                                    "--output", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_LE (readWav (out).getMagnitude (0, 8 * 48000), 1.0f);
    }
}

TEST_F (RenderTool, ReplacesThroughSymlinksKeepingPermissions)
{
    for (const char* option : { "--output", "--save-state" })
    {
        SCOPED_TRACE (option);
        const auto target = file ("target.wav"), link = file ("link.wav");
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);
        ASSERT_EQ (::symlink ("target.wav", link.getFullPathName().toRawUTF8()), 0);

        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), option, link.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        struct stat info {};
        ASSERT_EQ (::lstat (link.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISLNK (info.st_mode));
        ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, 0640u);
        EXPECT_GT (target.getSize(), 3);
        ASSERT_TRUE (link.deleteFile() && target.deleteFile());
    }
}

// Every way a run can end short of success, SIGKILL aside: a closed pipe or a closed standard
// output when there is something to print, the file-size limit, a signal that stops it (every
// signal whose default action ends a process and that a program may catch, SIGPIPE and SIGXFSZ
// too when another process sends them). The files it was to replace are as they were, no
// temporary file is left, and one line says why. A signal ignored when the tool starts (under
// nohup, SIGINT for a background job of a script) stays ignored.
TEST_F (RenderTool, EveryWayARunEndsShortOfSuccessChangesNoFile)
{
    const auto out = file ("kept.wav").getFullPathName().toStdString(), state = file ("kept.state").getFullPathName().toStdString();
    const auto stdoutPath = file ("stdout.txt").getFullPathName().toStdString(), stderrPath = file ("stderr.txt").getFullPathName().toStdString();

    const auto withOutputs = [&] (std::vector<std::string> args)
    {
        args.insert (args.end(), { "--plugin", bundle.getFullPathName().toStdString(), "--output", out, "--save-state", state });
        return args;
    };

    const auto shortRun = withOutputs ({ "--seconds", "2" }), longRun = withOutputs ({ "--seconds", "3600" });
    const auto stopped = [] (const char* signal) { return std::string ("stopped by ") + signal + "; no file was changed"; };
    const std::string brokenPipe = "cannot write to standard output: Broken pipe", closed = "cannot write to standard output: Bad file descriptor";

    enum class Stdout { file, closed, brokenPipe };

    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        Stdout stdoutIs;
        rlim_t fileSizeLimit;
        int ignored;              // a signal ignored when the tool starts
        std::vector<int> signals; // sent in this order once the rendering is under way
        int exitCode, stopSignal;
        std::string line;
    };

    constexpr auto noLimit = RLIM_INFINITY;
    std::vector<Case> cases {
        { "a closed pipe, listing", withOutputs ({ "--list", "--seconds", "2", "--program", "3" }), Stdout::brokenPipe, noLimit, 0, {}, 1, 0, brokenPipe },
        { "a closed pipe, saying what was rendered", shortRun, Stdout::brokenPipe, noLimit, 0, {}, 1, 0, brokenPipe },
        { "a closed standard output, listing", withOutputs ({ "--list", "--seconds", "2" }), Stdout::closed, noLimit, 0, {}, 1, 0, closed },
        { "a closed standard output, saying what was rendered", shortRun, Stdout::closed, noLimit, 0, {}, 1, 0, closed },
        { "the file-size limit", shortRun, Stdout::file, 100000, 0, {}, 1, 0, "cannot write \"" + out + "\": File too large" },
        { "SIGINT", longRun, Stdout::file, noLimit, 0, { SIGINT }, 0, SIGINT, stopped ("SIGINT") },
        { "SIGTERM", longRun, Stdout::file, noLimit, 0, { SIGTERM }, 0, SIGTERM, stopped ("SIGTERM") },
        { "SIGHUP", longRun, Stdout::file, noLimit, 0, { SIGHUP }, 0, SIGHUP, stopped ("SIGHUP") },
        { "SIGQUIT", longRun, Stdout::file, noLimit, 0, { SIGQUIT }, 0, SIGQUIT, stopped ("SIGQUIT") },
        { "SIGHUP ignored from the start", longRun, Stdout::file, noLimit, SIGHUP, { SIGHUP, SIGTERM }, 0, SIGTERM, stopped ("SIGTERM") },
        { "SIGINT ignored from the start", longRun, Stdout::file, noLimit, SIGINT, { SIGINT, SIGTERM }, 0, SIGTERM, stopped ("SIGTERM") },
        { "SIGUSR1 ignored from the start", longRun, Stdout::file, noLimit, SIGUSR1, { SIGUSR1, SIGTERM }, 0, SIGTERM, stopped ("SIGTERM") },
        { "SIGPIPE ignored from the start", longRun, Stdout::file, noLimit, SIGPIPE, { SIGPIPE, SIGTERM }, 0, SIGTERM, stopped ("SIGTERM") },
    };

    // The other signals that would end the run, each sent by this process (SIGPIPE and SIGXFSZ
    // included: only those raised by the tool's own write fail that write instead).
    const std::pair<int, const char*> endingSignals[] {
        { SIGILL, "SIGILL" },     { SIGTRAP, "SIGTRAP" },     { SIGABRT, "SIGABRT" },   { SIGBUS, "SIGBUS" },
        { SIGFPE, "SIGFPE" },     { SIGUSR1, "SIGUSR1" },     { SIGSEGV, "SIGSEGV" },   { SIGUSR2, "SIGUSR2" },
        { SIGPIPE, "SIGPIPE" },   { SIGALRM, "SIGALRM" },     { SIGSTKFLT, "SIGSTKFLT" }, { SIGXCPU, "SIGXCPU" },
        { SIGXFSZ, "SIGXFSZ" },   { SIGVTALRM, "SIGVTALRM" }, { SIGPROF, "SIGPROF" },   { SIGIO, "SIGIO" },
        { SIGPWR, "SIGPWR" },     { SIGSYS, "SIGSYS" },       { SIGRTMIN, "SIGRTMIN" }, { SIGRTMIN + 1, "SIGRTMIN+1" },
        { SIGRTMAX - 1, "SIGRTMAX-1" }, { SIGRTMAX, "SIGRTMAX" },
    };

    for (const auto& [signal, name] : endingSignals)
        cases.push_back ({ name, longRun, Stdout::file, noLimit, 0, { signal }, 0, signal, stopped (name) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeBytes (out, "precious") && writeBytes (state, "precious"));

        for (const auto& f : hiddenFiles())
            f.deleteFile();

        const ToolProcess process (c.args, stdoutPath, stderrPath, [&c]
        {
            if (c.stdoutIs == Stdout::closed)
                ::close (1);

            int ends[2];

            if (c.stdoutIs == Stdout::brokenPipe && ::pipe (ends) == 0)
            {
                ::dup2 (ends[1], 1);
                ::close (ends[0]);
                ::close (ends[1]);
            }

            const struct rlimit limit { c.fileSizeLimit, c.fileSizeLimit };
            ::setrlimit (RLIMIT_FSIZE, &limit);

            if (c.ignored != 0)
                ::signal (c.ignored, SIG_IGN);
        });
        ASSERT_GT (process.pid, 0);

        if (! c.signals.empty())
        {
            // Wait for the temporary file to grow, then stop the tool (the bound only ends a hang).
            bool started = false;

            for (int i = 0; i < 6000 && ! started; ++i)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));

                for (const auto& f : hiddenFiles())
                    started = started || f.getSize() > 100000;
            }

            EXPECT_TRUE (started);

            // Sent right before SIGTERM, a signal the tool handled would not show (the handler of
            // SIGTERM runs first and ends the run): whether it is ignored is read from the process.
            if (c.ignored != 0)
            {
                EXPECT_NE (ignoredSignals (process.pid) & (1ull << (c.ignored - 1)), 0u) << "signal " << c.ignored << " is not ignored";
            }

            for (const auto signal : c.signals)
                ::kill (process.pid, signal);
        }

        const auto status = process.wait();

        if (c.stopSignal != 0)
        {
            EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == c.stopSignal) << status;
        }
        else
        {
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == c.exitCode) << status;
        }

        EXPECT_EQ (contents (stderrPath), "corvex-render: " + c.line + "\n");
        EXPECT_EQ (contents (stdoutPath).value_or ("(none)").substr (0, 100), "");
        EXPECT_TRUE (contents (out) == "precious");
        EXPECT_TRUE (contents (state) == "precious");
        EXPECT_EQ (hiddenFiles().size(), 0);
    }
}

// A signal that arrives once the renames publishing the run's files have begun is acted on when
// they are done: the run ends by it with every file written, and its line names them. The signal
// is sent from inside the tool, just before or after one of its renames (a preloaded rename).
TEST_F (RenderTool, ASignalAmidTheRenamesWaitsForThemAndNamesTheFilesWritten)
{
    const auto out = file ("r.wav").getFullPathName().toStdString(), state = file ("r.state").getFullPathName().toStdString();
    const auto stdoutPath = file ("stdout.txt").getFullPathName().toStdString(), stderrPath = file ("stderr.txt").getFullPathName().toStdString();

    struct Case
    {
        const char* what;
        int signal;
        const char* name;
        const char* at; // "N:before" or "N:after" the N-th rename
        bool savesState;
    };

    const Case cases[] {
        { "SIGTERM after the state's rename", SIGTERM, "SIGTERM", "1:after", true },
        { "SIGHUP before the audio's rename", SIGHUP, "SIGHUP", "2:before", true },
        { "SIGTERM after the audio's rename", SIGTERM, "SIGTERM", "2:after", true },
        { "SIGINT before the first rename", SIGINT, "SIGINT", "1:before", true },
        { "SIGTERM after the only rename", SIGTERM, "SIGTERM", "1:after", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeBytes (out, "precious") && writeBytes (state, "precious"));

        // The sanitizer's runtime would refuse to come after the preloaded library.
        const auto* asanOptions = std::getenv ("ASAN_OPTIONS");
        std::vector<std::string> variables { "LD_PRELOAD=" CORVEX_RENAME_SIGNAL_LIBRARY,
                                             "CORVEX_RENAME_SIGNAL=" + std::to_string (c.signal) + ":" + c.at,
                                             "ASAN_OPTIONS=" + std::string (asanOptions != nullptr ? asanOptions : "") + ":verify_asan_link_order=0" };

        for (auto** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp (*variable, "LD_PRELOAD=", 11) != 0 && std::strncmp (*variable, "ASAN_OPTIONS=", 13) != 0)
                variables.emplace_back (*variable);

        std::vector<char*> environment;

        for (auto& variable : variables)
            environment.push_back (variable.data());

        environment.push_back (nullptr);

        std::vector<std::string> args { "--plugin", bundle.getFullPathName().toStdString(), "--seconds", "0.1", "--output", out };

        if (c.savesState)
            args.insert (args.end(), { "--save-state", state });

        const ToolProcess process (args, stdoutPath, stderrPath, [&environment] { environ = environment.data(); });
        ASSERT_GT (process.pid, 0);
        const auto status = process.wait();
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == c.signal) << status;

        const auto written = c.savesState ? "\"" + state + "\" and \"" + out + "\" were written" : "\"" + out + "\" was written";
        EXPECT_EQ (contents (stderrPath), "corvex-render: stopped by " + std::string (c.name) + "; " + written + "\n");
        EXPECT_TRUE (matches (contents (stdoutPath).value_or (""), renderedLine ("4800 frames", out)));
        EXPECT_EQ (contents (out).value_or ("").substr (0, 4), "RIFF");
        EXPECT_EQ (contents (state).value_or ("").substr (0, 4), c.savesState ? "VC2!" : "prec");
        EXPECT_EQ (hiddenFiles().size(), 0);
    }
}

// Command-line values: the exit status (0 done, 1 the run failed, 2 a wrong command line) and
// the one line said. Any name the file system takes can be written, one that is not UTF-8 and
// one whose temporary name would be too long among them; a refused run writes nothing.
TEST_F (RenderTool, CommandLineValuesEndAsTheReadmeSays)
{
    const auto folder = dir.getFile().getFullPathName().toStdString() + "/";
    const auto oneFrame = writeWav ("one.wav", 2, 1).getFullPathName().toStdString();
    std::string wide;

    while (wide.size() < 250)
        wide += "\xc3\xa9"; // é

    const auto longName = folder + std::string (246, 'n') + ".wav", longState = folder + std::string (255, 's'),
               wideName = folder + wide + ".wav", notUtf8 = folder + "bad\xff" "name.wav", overlong = folder + "nul\xc0\x80" "name.wav",
               oneOut = folder + "one-out.wav";

    // The framework misreads names that are not UTF-8 (the tool refuses an overlong sequence,
    // which overruns its buffer): they are removed before the fixture's cleanup lists the folder.
    struct Remove { std::vector<std::string> names; ~Remove() { for (const auto& n : names) ::unlink (n.c_str()); } } remove { { notUtf8, overlong } };

    const auto valueLine = [] (const char* value)
    {
        return std::string ("value for \"0\" must be a number from 0 to 1, got \"") + value + "\" (use --param-text for texts)";
    };

    struct Case { const char* what; std::vector<std::string> args; int exitCode; std::string line, target; };
    const Case cases[] {
        { "--param above 1", { "--param", "0=1.5", "--list" }, 2, valueLine ("1.5"), {} },
        { "--param not a number", { "--param", "0=nan", "--list" }, 2, valueLine ("nan"), {} },
        { "--param without a value", { "--param", "0=", "--list" }, 2, "--param \"0=\": expected NAME=VALUE", {} },
        { "--param-text without a text", { "--param-text", "Order=", "--list" }, 2, "--param-text \"Order=\": expected NAME=TEXT", {} },
        // A text that shows no value is refused as --param refuses a number out of range; the
        // refusal says what the text is only where that is so.
        { "--param-text above the largest value", { "--param-text", "Pre. Input gain=11", "--list" }, 2,
          "\"11\" is not a value of \"Pre. Input gain\" (it is above the largest value; values run from \"0.0\" to \"10.0\")", {} },
        { "--param-text below the smallest value", { "--param-text", "Pre. Lowpass frequency=-5kHz", "--list" }, 2,
          "\"-5kHz\" is not a value of \"Pre. Lowpass frequency\" (it is below the smallest value; values run from \"20Hz\" to \"20.0kHz\")", {} },
        { "--param-text not a number", { "--param-text", "Pre. Input gain=abc", "--list" }, 2,
          "\"abc\" is not a value of \"Pre. Input gain\" (values run from \"0.0\" to \"10.0\")", {} },
        { "--param-text in no unit of the parameter", { "--param-text", "Pre. Lowpass frequency=5k", "--list" }, 2,
          "\"5k\" is not a value of \"Pre. Lowpass frequency\" (values run from \"20Hz\" to \"20.0kHz\")", {} },
        { "--param-text with an exponent", { "--param-text", "Pre. Lowpass frequency=5e3", "--list" }, 2,
          "\"5e3\" is not a value of \"Pre. Lowpass frequency\" (a number is written without an exponent; values run from \"20Hz\" to \"20.0kHz\")", {} },
        { "--param-text not in a list", { "--param-text", "Comp. Attack=fastest", "--list" }, 2,
          "\"fastest\" is not a value of \"Comp. Attack\"; it takes Fast, Medium, Slow", {} },
        { "--plugin given a file", { "--plugin", oneFrame, "--list" }, 1,
          "\"" + oneFrame + "\" is not a loadable VST3 plug-in: a VST3 plug-in is a folder NAME.vst3 holding Contents/"
              + machineFolder().toStdString() + "/NAME.so", {} },
        { "one frame", { "--input", oneFrame, "--output", oneOut }, 0, renderedLine ("1 frame", oneOut), oneOut },
        { "output name of 250 bytes", { "--seconds", "0.01", "--output", longName }, 0, renderedLine ("480 frames", longName), longName },
        { "state name of 255 bytes", { "--save-state", longState }, 0, "", longState },
        { "output name of 125 two-byte characters", { "--seconds", "0.01", "--output", wideName }, 0, renderedLine ("480 frames", wideName), wideName },
        { "output name that is not UTF-8", { "--seconds", "0.01", "--output", notUtf8 }, 0, renderedLine ("480 frames", notUtf8), notUtf8 },
        { "output name with an overlong UTF-8 sequence", { "--seconds", "0.01", "--output", overlong }, 2,
          "--output cannot take \"" + overlong + "\": it holds an overlong UTF-8 sequence; rename the file", {} },
    };

    const auto outputPath = file ("output.txt").getFullPathName().toStdString();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Each target exists before the run.
        ASSERT_TRUE (c.target.empty() || writeBytes (c.target, "precious"));

        // The bundle first: a case's own --plugin, given later, wins.
        std::vector<std::string> args { "--plugin", bundle.getFullPathName().toStdString() };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto status = ToolProcess (args, outputPath, outputPath).wait();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == c.exitCode) << status;

        const auto said = contents (outputPath).value_or ("");
        const auto expected = c.line.empty() ? std::string() : (c.exitCode != 0 ? "corvex-render: " : "") + c.line;
        EXPECT_TRUE (matches (said, expected)) << said;
        EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), expected.empty() ? 0 : 1) << said;

        if (! c.target.empty())
        {
            const auto written = contents (c.target);
            EXPECT_TRUE (written.has_value() && written->size() > 100) << c.target;
            ::unlink (c.target.c_str());
        }

        EXPECT_EQ (countHiddenFiles (folder), 0);
    }
}

// A full disk: a 1 MB tmpfs filled to the last block. Mounting needs root (CI runs as root);
// elsewhere the test is skipped.
TEST_F (RenderTool, AFullDiskChangesNoFile)
{
    const auto disk = file ("disk");
    ASSERT_TRUE (disk.createDirectory());

    if (::mount ("corvex-full", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror (errno);

    struct Unmount { juce::File d; ~Unmount() { ::umount2 (d.getFullPathName().toRawUTF8(), MNT_DETACH); } } unmount { disk };

    const auto state = disk.getChildFile ("s.state"), kept = file ("keep.state");
    ASSERT_TRUE (state.replaceWithText ("precious"));
    ASSERT_TRUE (kept.replaceWithText ("precious"));

    {
        juce::FileOutputStream filler (disk.getChildFile ("filler"));
        std::vector<char> block (4096, 'x');
        while (filler.write (block.data(), block.size()) && filler.getPosition() < (2 << 20))
            filler.flush();
    }

    struct Case { juce::StringArray args; };
    const Case cases[] {
        { { "--save-state", state.getFullPathName(), "--list" } },
        { { "--save-state", kept.getFullPathName(), "--output", disk.getChildFile ("o.wav").getFullPathName() } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = c.args;
        args.addArray ({ "--plugin", bundle.getFullPathName() });
        const auto run = runTool (args);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_EQ (run.output.trim(), run.output.trim().upToFirstOccurrenceOf ("\n", false, false)) << run.output;
        EXPECT_TRUE (run.output.contains ("No space left on device")) << run.output;
        EXPECT_EQ (state.loadFileAsString(), "precious");
        EXPECT_EQ (kept.loadFileAsString(), "precious");
        EXPECT_FALSE (disk.getChildFile ("o.wav").exists());
        EXPECT_EQ (disk.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
    }
}

TEST_F (RenderTool, FindsThePluginRelativeToItself)
{
    // The tool and the bundle copied into a new tree at the build's relative places, beside
    // each other, or the bundle in the user's $HOME/.vst3; HOME is a fresh folder each time (or
    // a name starting with "~", which is a folder in the working folder like any other, or a
    // folder that does not exist). The tool runs by its name, found on PATH, in another working
    // folder. Where it finds none, it names every place it looked, $HOME/.vst3 among them.
    const juce::File buildRoot { CORVEX_BUILD_ROOT };
    const auto toolPath = tool.getRelativePathFrom (buildRoot), bundlePath = bundle.getRelativePathFrom (buildRoot);

    struct Case { const char* what; juce::String bundleAt; bool found; juce::String home; };
    const Case cases[] {
        { "build layout", "tree/" + bundlePath, true, {} },
        { "beside the tool", "tree/" + juce::File ("/" + toolPath).getParentDirectory().getFullPathName().substring (1) + "/Tolvar Corvex.vst3", true, {} },
        { "user folder", "home/.vst3/Tolvar Corvex.vst3", true, {} },
        { "user folder named by a HOME starting with ~", "~/.vst3/Tolvar Corvex.vst3", true, "~" },
        { "nowhere", {}, false, {} },
        { "nowhere, HOME starting with ~", {}, false, "~/home" },
        { "nowhere, HOME a folder that does not exist", {}, false, "/nonexistent/home" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = file ("copy");
        root.deleteRecursively();
        const auto copiedTool = root.getChildFile ("tree/" + toolPath);
        ASSERT_TRUE (copiedTool.getParentDirectory().createDirectory());
        ASSERT_TRUE (tool.copyFileTo (copiedTool));
        ASSERT_EQ (::chmod (copiedTool.getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_TRUE (root.getChildFile ("home").createDirectory());

        if (c.bundleAt.isNotEmpty())
        {
            // Not through getChildFile, which would take "~" for the home folder.
            const juce::File to (root.getFullPathName() + "/" + c.bundleAt);
            ASSERT_TRUE (to.getParentDirectory().createDirectory());
            ASSERT_TRUE (bundle.copyDirectoryTo (to));
        }

        const auto home = c.home.isNotEmpty() ? c.home : root.getChildFile ("home").getFullPathName();
        const auto run = runCommand ({ "env", "-C", root.getFullPathName(), "HOME=" + home,
                                       "PATH=" + copiedTool.getParentDirectory().getFullPathName() + ":/usr/bin:/bin",
                                       copiedTool.getFileName(), "--list" });
        EXPECT_EQ (run.exitCode == 0, c.found) << run.output;
        EXPECT_EQ (run.output.contains ("Programs (11)"), c.found) << run.output;

        if (! c.found)
        {
            EXPECT_TRUE (run.output.contains ("no Tolvar Corvex VST3 bundle found")) << run.output;

            // A relative HOME is taken from the working folder.
            const auto homeFolder = home.startsWith ("/") ? home : root.getFullPathName() + "/" + home;
            EXPECT_TRUE (run.output.contains ("\"" + copiedTool.getParentDirectory().getFullPathName() + "/Tolvar Corvex.vst3\"")) << run.output;
            EXPECT_TRUE (run.output.contains ("\"" + homeFolder + "/.vst3/Tolvar Corvex.vst3\"")) << run.output;
        }
    }
}

namespace
{
// A pipe filled to the brim, given to the tool as its standard output: the tool then waits in
// its report of what it rendered, with its files complete and none renamed yet, until the pipe is
// drained.
struct FullPipe
{
    int ends[2] { -1, -1 };

    FullPipe()
    {
        if (::pipe (ends) != 0)
            return;

        ::fcntl (ends[1], F_SETFL, O_NONBLOCK);

        while (::write (ends[1], "x", 1) == 1) {}

        ::fcntl (ends[1], F_SETFL, 0);
    }

    ~FullPipe()
    {
        for (int end : ends)
            if (end >= 0)
                ::close (end);
    }

    // Between fork and exec: the pipe becomes standard output.
    void becomeStdout() const
    {
        ::dup2 (ends[1], STDOUT_FILENO);
        ::close (ends[0]);
        ::close (ends[1]);
    }

    // Reads until the tool has gone; returns what the tool wrote after the filling.
    std::string drain()
    {
        ::close (ends[1]);
        ends[1] = -1;
        std::string read;
        char buffer[4096];

        for (ssize_t n; (n = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
            read.append (buffer, (size_t) n);

        return read.substr (std::min (read.find_first_not_of ('x'), read.size()));
    }
};

// Waits until a condition holds; the bound only ends a hang.
bool eventually (const std::function<bool()>& condition)
{
    for (int i = 0; i < 6000; ++i)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return condition();
}

// This process's environment without its display, for a child that becomes nobody (who may not
// use it).
std::vector<char*> environmentWithoutDisplay()
{
    std::vector<char*> environment;

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "DISPLAY=", 8) != 0)
            environment.push_back (*variable);

    environment.push_back (nullptr);
    return environment;
}

// The hidden files in a folder, by their full paths.
std::vector<std::string> hiddenFilesIn (const std::string& folder)
{
    std::vector<std::string> found;

    if (auto* d = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (d))
            if (entry->d_name[0] == '.' && std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                found.push_back (folder + "/" + entry->d_name);

        ::closedir (d);
    }

    return found;
}

// Bind mounts, undone when it goes.
struct BindMounts
{
    std::vector<std::string> points;

    bool bind (const std::string& from, const std::string& onto)
    {
        if (::mount (from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;

        points.push_back (onto);
        return true;
    }

    ~BindMounts()
    {
        for (auto p = points.rbegin(); p != points.rend(); ++p)
            ::umount2 (p->c_str(), MNT_DETACH);
    }
};

// Inode flags (immutable, append-only) set on files and folders, cleared when it goes.
struct InodeFlags
{
    std::vector<std::string> paths;

    static bool apply (const std::string& path, int flags)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const bool done = fd >= 0 && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;

        if (fd >= 0)
            ::close (fd);

        return done;
    }

    bool set (const std::string& path, int flags)
    {
        if (! apply (path, flags))
            return false;

        paths.push_back (path);
        return true;
    }

    ~InodeFlags()
    {
        for (const auto& path : paths)
            apply (path, 0);
    }
};
} // namespace

// Two names that will be one file (the same name in one folder, reached through a bind mount or
// a link to it) are refused as the same file is, before either exists; nothing is written.
TEST_F (RenderTool, TwoNamesOfOneFileAreRefusedBeforeEitherExists)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";

    const auto work = realFolder();
    const auto at = [&work] (const std::string& relative) { return work + "/" + relative; };
    ASSERT_EQ (::mkdir (at ("real").c_str(), 0755), 0);
    ASSERT_EQ (::mkdir (at ("mnt").c_str(), 0755), 0);
    ASSERT_EQ (::symlink ("mnt", at ("link").c_str()), 0);

    BindMounts mounts;
    ASSERT_TRUE (mounts.bind (at ("real"), at ("mnt"))) << std::strerror (errno);

    const auto sameFile = [] (const std::string& named) { return "--output and --save-state name the same file \"" + named + "\"; give two files"; };

    struct Case { const char* what; std::string output, state, line; };
    const Case cases[] {
        { "the state through the bind mount", at ("real/o.wav"), at ("mnt/o.wav"), sameFile (at ("real/o.wav")) },
        { "the output through the bind mount", at ("mnt/o.wav"), at ("real/o.wav"), sameFile (at ("mnt/o.wav")) },
        { "through a link to the bind mount", at ("link/o.wav"), at ("real/o.wav"), sameFile (at ("mnt/o.wav")) },
        { "another name in the same folder, for comparison", at ("real/o.wav"), at ("mnt/o.state"), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--seconds", "0.1", "--output", c.output, "--save-state", c.state });
        auto written = filesUnder (at ("real"));

        if (c.line.empty())
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (written.size(), 2u);

            for (const auto& [name, bytes] : written)
                EXPECT_GT (bytes.size(), 100u) << name;
        }
        else
        {
            EXPECT_EQ (run.exitCode, 2) << run.output;
            EXPECT_EQ (run.output.trim().toStdString(), "corvex-render: " + c.line);
            EXPECT_TRUE (written.empty());
        }

        for (const auto& [name, bytes] : written)
            ::unlink (at ("real/" + name).c_str());

        EXPECT_EQ (countHiddenFiles (at ("real")), 0);
    }
}

// A rename that is sure to fail (over a mount point, an immutable or append-only file, in an
// append-only or immutable folder, over another user's file in a sticky folder) is refused with
// the system's reason before anything is read or written: the missing input is never reached,
// and the state file is left as it was. The cases run as root and as nobody, and are skipped
// where they cannot.
TEST_F (RenderTool, RenameFailuresKnownBeforehandAreRefusedFirst)
{
    const auto nobody = nobodyWhoRunsTheTool();

    if (! nobody)
        GTEST_SKIP() << "bind mounts, inode flags and running the tool as another user need root, setpriv and the user nobody";

    const auto work = realFolder();
    const auto at = [&work] (const std::string& relative) { return work + "/" + relative; };

    // nobody's home holds the input and the state file; the other folders hold the targets.
    for (const char* folder : { "nobody", "mounted", "flagged", "append-only", "immutable", "sticky", "nobodys-sticky" })
        ASSERT_EQ (::mkdir (at (folder).c_str(), 0755), 0) << folder;

    ASSERT_TRUE (nobody->owns (at ("nobody"), 0755));
    ASSERT_TRUE (::chmod (at ("sticky").c_str(), 01777) == 0 && nobody->owns (at ("nobodys-sticky"), 01777));

    const auto input = at ("nobody/in.wav"), state = at ("nobody/s.state"), missing = at ("nobody/missing.wav");
    writeWav ("nobody/in.wav", 2, 480);
    const std::string precious = "precious";

    for (const char* target : { "mounted/busy.wav", "mounted/source.wav", "flagged/append.wav", "flagged/immutable.wav", "sticky/roots.wav",
                                "sticky/nobodys.wav", "nobodys-sticky/roots.wav" })
        ASSERT_TRUE (writeBytes (at (target), precious)) << target;

    for (const char* othersFile : { "sticky/roots.wav", "nobodys-sticky/roots.wav" })
        ASSERT_EQ (::chmod (at (othersFile).c_str(), 0666), 0);

    ASSERT_TRUE (nobody->owns (at ("sticky/nobodys.wav"), 0644));

    BindMounts mounts;
    ASSERT_TRUE (mounts.bind (at ("mounted/source.wav"), at ("mounted/busy.wav"))) << std::strerror (errno);

    InodeFlags flags;

    if (! flags.set (at ("flagged/append.wav"), FS_APPEND_FL) || ! flags.set (at ("flagged/immutable.wav"), FS_IMMUTABLE_FL)
        || ! flags.set (at ("append-only"), FS_APPEND_FL) || ! flags.set (at ("immutable"), FS_IMMUTABLE_FL))
        GTEST_SKIP() << "the file system here keeps no immutable or append-only flag: " << std::strerror (errno);

    const auto refused = [] (const std::string& target, const char* why)
    {
        return "cannot write \"" + target + "\": " + why;
    };

    struct Case { const char* what; std::string target; bool asNobody; std::string line; };
    const Case cases[] {
        { "a file mounted on the target", at ("mounted/busy.wav"), false, refused (at ("mounted/busy.wav"), "Device or resource busy (it is a mount point)") },
        { "an append-only file", at ("flagged/append.wav"), false, refused (at ("flagged/append.wav"), "Operation not permitted (it is append-only)") },
        { "an immutable file", at ("flagged/immutable.wav"), false, refused (at ("flagged/immutable.wav"), "Operation not permitted (it is immutable)") },
        { "a new file in an append-only folder", at ("append-only/new.wav"), false,
          refused (at ("append-only/new.wav"), "Operation not permitted (its folder is append-only)") },
        { "a new file in an immutable folder", at ("immutable/new.wav"), false,
          refused (at ("immutable/new.wav"), "Operation not permitted (its folder is immutable)") },
        { "another user's writable file in a sticky folder", at ("sticky/roots.wav"), true,
          refused (at ("sticky/roots.wav"), "Operation not permitted (its folder is sticky and the file is another user's)") },
        // For comparison: what the rename may do.
        { "the user's own file in a sticky folder", at ("sticky/nobodys.wav"), true, {} },
        { "another user's file in the user's own sticky folder", at ("nobodys-sticky/roots.wav"), true, {} },
        { "another user's file in a sticky folder, as root", at ("sticky/nobodys.wav"), false, {} },
    };

    const auto environment = environmentWithoutDisplay();
    const auto stdoutPath = at ("stdout.txt"), stderrPath = at ("stderr.txt");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeBytes (state, precious) && nobody->owns (state, 0644));

        const auto succeeds = c.line.empty();
        const ToolProcess process ({ "--plugin", bundle.getFullPathName().toStdString(), "--input", succeeds ? input : missing,
                                     "--output", c.target, "--save-state", state },
                                   stdoutPath, stderrPath, [&c, &nobody, &environment]
                                   {
                                       if (c.asNobody)
                                       {
                                           environ = const_cast<char**> (environment.data());
                                           nobody->become();
                                       }
                                   });
        const auto status = process.wait();
        const auto folder = c.target.substr (0, c.target.rfind ('/'));

        if (succeeds)
        {
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << contents (stderrPath).value_or ("");
            EXPECT_EQ (readWav (juce::File (c.target)).getNumSamples(), 480);
            EXPECT_GT (contents (state).value_or ("").size(), 100u);
        }
        else
        {
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << status;
            EXPECT_EQ (contents (stderrPath), "corvex-render: " + c.line + "\n");
            EXPECT_EQ (contents (c.target).value_or ("(none)"), ::access (c.target.c_str(), F_OK) == 0 ? precious : "(none)");
            EXPECT_EQ (contents (state), precious);
        }

        EXPECT_EQ (countHiddenFiles (folder), 0);
        EXPECT_EQ (countHiddenFiles (at ("nobody")), 0);
    }
}

// The folder of the files a run writes is moved while the run holds them complete and unrenamed:
// the renames fail, saying so (and no line says the audio was written), and the temporary files
// are removed from where the folder is now;
// a signal then removes them as well. Where they cannot be removed (nobody, the moved folder made
// read-only), the error names each where it is now. The nobody case needs root.
TEST_F (RenderTool, TemporaryFilesGoWithTheirFolderWhenItIsMoved)
{
    const auto home = realFolder() + "/nobody", d = home + "/d", moved = home + "/moved";
    ASSERT_EQ (::mkdir (home.c_str(), 0755), 0);
    const auto nobody = nobodyWhoRunsTheTool();
    ASSERT_TRUE (! nobody || nobody->owns (home, 0755));

    const auto out = d + "/o.wav", state = d + "/s.state", stderrPath = home + "/stderr.txt";
    const std::string precious = "precious";
    const auto environment = environmentWithoutDisplay();

    struct Case { const char* what; int signal; bool asNobody; };
    const Case cases[] {
        { "moved, then the renames", 0, false },
        { "moved, then SIGTERM", SIGTERM, false },
        { "moved into reach of no one but root, then the renames", 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.asNobody && ! nobody)
            continue;

        ASSERT_EQ (::mkdir (d.c_str(), 0755), 0);
        ASSERT_TRUE (writeBytes (out, precious) && writeBytes (state, precious));

        for (const auto& path : { d, out, state })
            ASSERT_TRUE (! nobody || nobody->owns (path, path == d ? 0755 : 0644));

        FullPipe pipe;
        const ToolProcess process ({ "--plugin", bundle.getFullPathName().toStdString(), "--seconds", "1", "--output", out, "--save-state", state },
                                   home + "/stdout.txt", stderrPath, [&]
                                   {
                                       pipe.becomeStdout();

                                       if (c.asNobody)
                                       {
                                           environ = const_cast<char**> (environment.data());
                                           nobody->become();
                                       }
                                   });
        ASSERT_GT (process.pid, 0);

        // Both temporary files are made before the rendering: the folder moves with them.
        EXPECT_TRUE (eventually ([&] { return countHiddenFiles (d) == 2; }));
        ASSERT_EQ (::rename (d.c_str(), moved.c_str()), 0);

        if (c.asNobody)
        {
            EXPECT_EQ (::chmod (moved.c_str(), 0555), 0);
        }

        if (c.signal != 0)
            ::kill (process.pid, c.signal);

        const auto printed = pipe.drain();
        const auto status = process.wait();
        const auto left = hiddenFilesIn (moved);
        const auto said = contents (stderrPath).value_or ("");

        if (c.signal != 0)
        {
            EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == c.signal) << status;
            EXPECT_EQ (said, "corvex-render: stopped by SIGTERM; no file was changed\n");
        }
        else
        {
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << status;
            auto expected = "corvex-render: cannot write \"" + state + "\": its folder \"" + d + "\" was moved during the run";

            // The state's temporary file, then the audio's.
            for (const char* name : { "/.s.state.", "/.o.wav." })
                for (const auto& file : left)
                    if (file.rfind (moved + name, 0) == 0)
                        expected += "; the temporary file \"" + file + "\" is left: Permission denied";

            EXPECT_EQ (said, expected + "\n");

            // Standard output, written before the renames, does not say the file was written.
            EXPECT_TRUE (matches (printed, renderedLine ("48000 frames", out))) << printed;
        }

        EXPECT_EQ (left.size(), c.asNobody ? 2u : 0u);
        EXPECT_EQ (contents (moved + "/o.wav"), precious);
        EXPECT_EQ (contents (moved + "/s.state"), precious);
        EXPECT_FALSE (juce::File (d).exists());

        ::chmod (moved.c_str(), 0755);
        juce::File (moved).deleteRecursively();
    }

    if (! nobody)
        GTEST_SKIP() << "the case as another user needs root, setpriv and the user nobody";
}

// Control characters in a value or a name are shown escaped, so that every error, and the line
// saying what was rendered, is one line.
TEST_F (RenderTool, ControlCharactersAreShownEscapedOnOneLine)
{
    const auto folder = realFolder() + "/";
    const auto plugin = bundle.getFullPathName().toStdString();
    const auto newName = folder + "new\nline\t.wav";

    // Names that are not UTF-8 would be misread by the framework's cleanup: removed here.
    struct Remove { std::string name; ~Remove() { ::unlink (name.c_str()); } } remove { newName };

    struct Case { const char* what; std::vector<std::string> args; int exitCode; std::string line; };
    const Case cases[] {
        { "a value with a newline", { "--seconds", "1\nx", "--output", folder + "o.wav" }, 2,
          "corvex-render: --seconds needs a number from 0.01 to 3600, got \"1\\nx\"" },
        { "a program with a tab and a carriage return", { "--program", "a\tb\r", "--list" }, 1, "corvex-render: unknown program \"a\\tb\\r\"; the programs are " },
        { "a text with an escape sequence", { "--param-text", "Order=\x1b[2J", "--list" }, 2,
          "corvex-render: \"\\x1b[2J\" is not a value of \"Order\"; it takes " },
        { "an input name with C1 controls and DEL", { "--input", folder + "in\xc2\x9b\x7f.wav", "--output", folder + "o.wav" }, 1,
          "corvex-render: no input file \"" + folder + "in\\xc2\\x9b\\x7f.wav\"" },
        { "an output in a folder with a newline in its name", { "--seconds", "0.1", "--output", folder + "no\nsuch/o.wav" }, 1,
          "corvex-render: cannot write \"" + folder + "no\\nsuch/o.wav\": there is no folder \"" + folder + "no\\nsuch\"" },
        { "an output written with a newline and a tab in its name", { "--seconds", "0.1", "--output", newName }, 0,
          renderedLine ("4800 frames", folder + "new\\nline\\t.wav") },
    };

    const auto outputPath = folder + "output.txt";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::string> args { "--plugin", plugin };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto status = ToolProcess (args, outputPath, outputPath).wait();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == c.exitCode) << status;

        const auto said = contents (outputPath).value_or ("");
        EXPECT_TRUE (matches (said, c.line)) << said;
        EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ (said.back(), '\n');
    }

    EXPECT_GT (contents (newName).value_or ("").size(), 100u);
}

// A link in /proc is written through only to a file it names: a link to /dev/stdout on a pipe
// is refused as not a regular file, one to a deleted file's descriptor as a file without a
// name; one to a named file's descriptor replaces that file. No other file is written.
TEST_F (RenderTool, LinksThroughProcReplaceOnlyANamedFile)
{
    const auto work = realFolder();
    const auto at = [&work] (const std::string& relative) { return work + "/" + relative; };
    ASSERT_EQ (::symlink ("/dev/stdout", at ("stdout.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("/proc/self/fd/3", at ("fd3.wav").c_str()), 0);
    const std::string precious = "precious";

    enum class Fd3 { none, deleted, named };

    struct Case { const char* what; std::string output; Fd3 fd3; int exitCode; std::string line; };
    const Case cases[] {
        { "/dev/stdout on a pipe", at ("stdout.wav"), Fd3::none, 1,
          "cannot write \"" + at ("stdout.wav") + "\": it is not a regular file, and the tool replaces files whole" },
        { "a deleted file's descriptor", at ("fd3.wav"), Fd3::deleted, 1,
          "cannot write \"" + at ("fd3.wav") + "\": it leads to a deleted file, which has no name to replace" },
        { "a named file's descriptor, for comparison", at ("fd3.wav"), Fd3::named, 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeBytes (at ("named.wav"), precious) && writeBytes (at ("deleted.wav"), precious));
        const auto before = filesUnder (work);
        const auto named = at ("named.wav"), deleted = at ("deleted.wav"), stderrPath = at ("stderr.txt");

        const ToolProcess process ({ "--plugin", bundle.getFullPathName().toStdString(), "--seconds", "0.1", "--output", c.output },
                                   at ("stdout.txt"), stderrPath, [&]
                                   {
                                       int ends[2];

                                       if (::pipe (ends) == 0)
                                           ::dup2 (ends[1], STDOUT_FILENO);

                                       if (c.fd3 != Fd3::none)
                                           ::dup2 (::open ((c.fd3 == Fd3::named ? named : deleted).c_str(), O_RDWR), 3);

                                       if (c.fd3 == Fd3::deleted)
                                           ::unlink (deleted.c_str());
                                   });
        const auto status = process.wait();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == c.exitCode) << status;

        auto after = filesUnder (work), expected = before;

        for (auto* files : { &after, &expected })
            for (const char* output : { "stdout.txt", "stderr.txt" })
                files->erase (output);

        if (c.exitCode == 0)
        {
            EXPECT_GT (after["named.wav"].size(), 100u);
            after["named.wav"] = precious;
        }
        else
        {
            EXPECT_EQ (contents (stderrPath), "corvex-render: " + c.line + "\n");
        }

        if (c.fd3 == Fd3::deleted)
            after["deleted.wav"] = precious;

        EXPECT_EQ (after, expected);
        EXPECT_EQ (countHiddenFiles (work), 0);
    }
}

// A relative name whose full path from the working folder would be longer than the system takes
// (the tool names files by their full paths) is refused on one short line, nothing written; the
// tool still runs in such a folder with full names.
TEST_F (RenderTool, ARelativeNameBeyondTheSystemsPathLimitIsRefusedOnOneLine)
{
    const auto work = realFolder();
    const std::string level (200, 'd');
    std::vector<int> folders { ::open (work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    auto deep = work;

    // Folders nested deeper than PATH_MAX, made and removed by handles (no name reaches them).
    while (deep.size() <= PATH_MAX)
    {
        ASSERT_EQ (::mkdirat (folders.back(), level.c_str(), 0755), 0);
        folders.push_back (::openat (folders.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE (folders.back(), 0);
        deep += "/" + level;
    }

    struct RemoveFolders
    {
        std::vector<int>& fds;
        const std::string& level;

        ~RemoveFolders()
        {
            for (size_t i = fds.size() - 1; i > 0; --i)
            {
                ::close (fds[i]);
                ::unlinkat (fds[i - 1], level.c_str(), AT_REMOVEDIR);
            }

            ::close (fds[0]);
        }
    } remove { folders, level };

    const auto tooDeep = [&deep] (const char* option, const std::string& name)
    {
        return "corvex-render: " + std::string (option) + " \"" + name + "\" is relative to the working folder, whose full path with it ("
               + std::to_string (deep.size() + 1 + name.size()) + " bytes) is longer than the system takes (" + std::to_string (PATH_MAX - 1)
               + "); give a file in a folder less deep";
    };

    const auto out = work + "/o.wav";

    struct Case { const char* what; std::vector<std::string> args; int exitCode; std::string line; };
    const Case cases[] {
        { "an output", { "--seconds", "0.1", "--output", "o.wav" }, 1, tooDeep ("--output", "o.wav") },
        { "a state to save", { "--save-state", "s.state" }, 1, tooDeep ("--save-state", "s.state") },
        { "an input", { "--input", "in.wav", "--output", out }, 1, tooDeep ("--input", "in.wav") },
        { "a name leading out of the folder", { "--seconds", "0.1", "--output", "../../x.wav" }, 1, tooDeep ("--output", "../../x.wav") },
        { "a full name, for comparison", { "--seconds", "0.1", "--output", out }, 0, renderedLine ("4800 frames", out) },
    };

    const auto outputPath = work + "/output.txt";
    const auto deepest = folders.back();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::string> args { "--plugin", bundle.getFullPathName().toStdString() };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto status = ToolProcess (args, outputPath, outputPath, [deepest] { ::fchdir (deepest); }).wait();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == c.exitCode) << status;

        const auto said = contents (outputPath).value_or ("");
        EXPECT_TRUE (matches (said, c.line)) << said;
        EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ (juce::File (out).existsAsFile(), c.exitCode == 0);
        ::unlink (out.c_str());

        // Nothing was written in the deep folder.
        const int fd = ::openat (deepest, ".", O_RDONLY | O_DIRECTORY);
        auto* listing = ::fdopendir (fd);
        ASSERT_NE (listing, nullptr);
        int entries = 0;

        while (::readdir (listing) != nullptr)
            ++entries;

        ::closedir (listing);
        EXPECT_EQ (entries, 2);
    }
}
