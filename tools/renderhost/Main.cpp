// corvex-render: loads the Tolvar Corvex VST3 bundle like a host does and renders audio with it.
#include "AtomicFile.h"
#include "RenderHost.h"
#include "StandardOutput.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

namespace
{
constexpr auto usage = R"(usage: corvex-render [options]
  --plugin PATH          the .vst3 bundle (default: "Tolvar Corvex.vst3" beside
                         this tool, then the one its build made, then
                         $HOME/.vst3/Tolvar Corvex.vst3)
  --list                 print the parameters and programs (after the settings
                         below)
  --input FILE.wav       audio to process (default: a built-in demo signal);
                         needs --output
  --output FILE.wav      where to write the processed audio (a WAV file, always
                         stereo; not a file the run reads or loads)
  --load-state FILE      restore a state saved with --save-state (at most 1 MiB)
  --program NAME|INDEX   select a factory program
  --param NAME|INDEX=V   set a parameter to the normalised value V (0..1);
                         repeatable
  --param-text NAME|INDEX=TEXT
                         set a parameter from a text it shows ("5 kHz", or
                         "5000" in Hz); repeatable
  --save-state FILE      save the plug-in's state after the settings
  --block-size N         samples per processing block, 1 to 65536 (default 512)
  --sample-rate HZ       sample rate of the demo signal, 8000 to 384000
                         (default 48000)
  --seconds S            length of the demo signal, 0.01 to 3600 (default 8)
  --bits 16|24|32        output sample format (32 = float; default 24)
Settings apply in this order, before the first sample: state, program,
parameters. Names and texts match ignoring case and spaces.
File names are taken as the system takes them, from the working folder, and
nothing in them is expanded (~ is a name like any other).
Files are written whole or not at all: a run that fails changes no existing
file.
Exit status: 0 every file written; 1 the run failed (a missing or unreadable
file, an unknown parameter or program, a failed write); 2 a wrong command line
(such as a value out of range or a text that shows no value), nothing written.
)";

static_assert (renderhost::maxStateFileBytes == 1 << 20, "the usage names the largest state file");

struct Options
{
    // File names as given; empty when not given.
    juce::String plugin, input, output, loadState, saveState;
    bool list = false;
    juce::String program;
    juce::StringArray settings; // "n:key=value" or "t:key=text", in command-line order
    int blockSize = 512;
    double sampleRate = 48000.0;
    double seconds = 8.0;
    int bits = 24;
};

// A wrong command line (exit 2).
using UsageError = renderhost::CommandLineError;

[[noreturn]] void usageError (const juce::String& message)
{
    throw UsageError (message.toStdString());
}

// A failed run (exit 1).
[[noreturn]] void runError (const juce::String& message)
{
    throw renderhost::RenderError (message.toStdString());
}

enum class Fraction { allowed, refused };

double parseNumber (const juce::String& option, const juce::String& text, double min, double max, Fraction fraction = Fraction::allowed)
{
    const auto value = renderhost::readNumber (text, min, max);

    if (! value || (fraction == Fraction::refused && *value != std::floor (*value)))
        usageError (option + " needs a number from " + juce::String (min) + " to " + juce::String (max)
                    + (fraction == Fraction::refused ? " without a fraction" : "") + ", got \"" + text + "\"");

    return *value;
}

// Writes to standard output; a failure (a full disk, a closed pipe) fails the run. The bytes go
// out as they are: a file name need not be UTF-8.
void print (const std::string& bytes)
{
    if (const auto error = standardoutput::write (bytes))
        throw renderhost::RenderError ("cannot write to standard output: " + std::string (std::strerror (error)));
}

// Whether a name holds an overlong UTF-8 sequence (a character written in more bytes than it
// needs, such as C0 80 for NUL): the framework's path handling decodes and writes it again, which
// changes the name or overruns its buffer.
bool hasOverlongSequence (const char* bytes)
{
    for (auto* b = reinterpret_cast<const unsigned char*> (bytes); *b != 0; ++b)
    {
        const auto next = b[1];

        if (*b == 0xc0 || *b == 0xc1
            || (*b == 0xe0 && next >= 0x80 && next < 0xa0)
            || (*b == 0xf0 && next >= 0x80 && next < 0x90))
            return true;
    }

    return false;
}

juce::String fileArgument (const juce::String& option, const juce::String& text)
{
    // An empty name would name the working folder.
    if (text.isEmpty())
        usageError (option + " needs a file name, got \"\"");

    if (hasOverlongSequence (text.toRawUTF8()))
        usageError (option + " cannot take \"" + text + "\": it holds an overlong UTF-8 sequence; rename the file");

    return text;
}

// "key=value" with a key and a value, as --param and --param-text take it.
juce::String assignmentArgument (const juce::String& option, const juce::String& text, const char* form)
{
    if (text.indexOfChar ('=') <= 0 || text.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty()
        || text.fromFirstOccurrenceOf ("=", false, false).trim().isEmpty())
        usageError (option + " \"" + text + "\": expected " + form);

    return text;
}

// --param's "key=value": the value is a number from 0 to 1 whatever the parameter.
juce::String normalisedArgument (const juce::String& option, const juce::String& text)
{
    const auto assignment = assignmentArgument (option, text, "NAME=VALUE");
    const auto key = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

    if (! renderhost::readNumber (valueText, 0.0, 1.0))
        usageError (renderhost::notANormalisedValue (key, valueText));

    return assignment;
}

// Whether a name ends in ".wav" (any case), read as the bytes given: a name need not be UTF-8.
bool isWavName (const std::string& name)
{
    const std::string suffix (".wav");
    return name.size() >= suffix.size()
           && std::equal (suffix.begin(), suffix.end(), name.end() - (long) suffix.size(),
                          [] (char a, char b) { return a == (char) std::tolower ((unsigned char) b); });
}

// The user's home folder as $HOME names it (or, without it, the home folder the user database
// gives), taken as a name like any other and resolved by the system where it exists; none where
// it is not named, or is relative to a working folder that has gone. (The framework would
// expand a HOME starting with "~" again and again, without end.)
juce::File homeFolder()
{
    const char* home = std::getenv ("HOME");

    if (home == nullptr)
        if (const auto* user = ::getpwuid (::getuid()))
            home = user->pw_dir;

    if (home == nullptr || *home == 0)
        return {};

    char resolved[PATH_MAX];

    if (::realpath (home, resolved) != nullptr)
        return juce::File (renderhost::fromBytes (resolved));

    // A folder that does not exist is still where the tool looks (and says it looked).
    std::string name (home);

    if (name.front() != '/')
    {
        auto* cwd = ::getcwd (nullptr, 0);

        if (cwd == nullptr)
            return {};

        name = std::string (cwd) + (std::strcmp (cwd, "/") == 0 ? "" : "/") + name;
        std::free (cwd);
    }

    return juce::File (renderhost::fromBytes (name));
}

// Where the plug-in is looked for when --plugin is not given: beside the tool, where its build
// puts it (relative to the tool, so a copied tree works), then the user's VST3 folder.
juce::File defaultPlugin()
{
    const auto here = renderhost::executableFolder();
    juce::Array<juce::File> candidates { here.getChildFile ("Tolvar Corvex.vst3") };
   #ifdef CORVEX_VST3_BUNDLE_FROM_TOOL
    candidates.add (here.getChildFile (CORVEX_VST3_BUNDLE_FROM_TOOL));
   #endif

    if (const auto home = homeFolder(); home != juce::File())
        candidates.add (home.getChildFile (".vst3/Tolvar Corvex.vst3"));

    return renderhost::findPlugin (candidates, "Tolvar Corvex VST3 bundle");
}

Options parse (const juce::StringArray& args)
{
    Options o;
    juce::StringArray given;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                usageError (arg + " needs a value");

            return args[++i];
        };

        given.addIfNotAlreadyThere (arg);

        if (arg == "--help" || arg == "-h")
        {
            print (usage);
            std::exit (0);
        }
        else if (arg == "--plugin")          { o.plugin = fileArgument (arg, value()); }
        else if (arg == "--list")            { o.list = true; }
        else if (arg == "--input")           { o.input = fileArgument (arg, value()); }
        else if (arg == "--load-state")      { o.loadState = fileArgument (arg, value()); }
        else if (arg == "--save-state")      { o.saveState = fileArgument (arg, value()); }
        else if (arg == "--param")           { o.settings.add ("n:" + normalisedArgument (arg, value())); }
        else if (arg == "--param-text")      { o.settings.add ("t:" + assignmentArgument (arg, value(), "NAME=TEXT")); }
        else if (arg == "--block-size")      { o.blockSize = (int) parseNumber (arg, value(), 1, 65536, Fraction::refused); }
        else if (arg == "--sample-rate")     { o.sampleRate = parseNumber (arg, value(), 8000, 384000, Fraction::refused); }
        else if (arg == "--output")
        {
            const auto text = value();
            o.output = fileArgument (arg, text);

            if (! isWavName (text.toStdString()))
                usageError ("--output \"" + text + "\": the tool writes WAV files only; give a name ending in .wav");
        }
        else if (arg == "--program")
        {
            o.program = value();

            if (o.program.trim().isEmpty())
                usageError ("--program needs a program name or index, got \"" + o.program + "\"");
        }
        else if (arg == "--seconds")         { o.seconds = parseNumber (arg, value(), 0.01, 3600); }
        else if (arg == "--bits")
        {
            const auto text = value();

            if (text != "16" && text != "24" && text != "32")
                usageError ("--bits must be 16, 24 or 32, got \"" + text + "\"");

            o.bits = text.getIntValue();
        }
        else
            usageError ("unknown option \"" + arg + "\" (--help lists the options)");
    }

    if (! o.list && o.output.isEmpty() && o.saveState.isEmpty())
        usageError ("nothing to do: give --output, --list or --save-state (--help lists the options)");

    // Options that would be ignored are refused.
    if (o.output.isEmpty())
        for (const char* option : { "--input", "--bits", "--seconds", "--sample-rate", "--block-size" })
            if (given.contains (option))
                usageError (juce::String (option) + " applies to the audio written with --output; give --output or drop it");

    if (o.input.isNotEmpty())
        for (const char* option : { "--seconds", "--sample-rate" })
            if (given.contains (option))
                usageError (juce::String (option) + " applies to the demo signal; the input's own length and rate are used with --input");

    return o;
}

enum class Use { read, write };

// The file a name given on the command line stands for: the one the system opens by that name
// from the working folder. The system resolves its folder (so ".." after a symbolic link leaves
// the link's target), which is made absolute; its last part is kept as given, so that a link
// there is followed when the file is opened or replaced. Nothing is expanded: "~x.wav" and
// "~/x.wav" are names in the working folder. The framework's path handling, which reads a name
// as text, only sees the resolved one. A relative name in a working folder that has been deleted
// is refused, and so is one whose full path from the working folder would be longer than the
// system takes. `missing` begins the refusal of a file to read whose folder does not exist.
juce::File systemFile (const juce::String& option, const juce::String& text, Use use, const juce::String& missing)
{
    using renderhost::fromBytes;
    const auto name = text.toStdString();
    std::string base; // the working folder and a slash, for a relative name

    if (name.front() != '/')
    {
        auto* cwd = ::getcwd (nullptr, 0);
        const auto error = errno;

        if (cwd == nullptr)
            runError (option + " \"" + text + "\" is relative to the working folder, which "
                      + (error == ENOENT ? juce::String ("no longer exists") : "cannot be found: " + juce::String (std::strerror (error)))
                      + "; give a full path");

        base = cwd;
        base += base == "/" ? "" : "/";
        std::free (cwd);

        // The tool names files by their full paths, which the system takes up to PATH_MAX - 1
        // bytes, although it opens a relative name from a working folder of any depth.
        if (base.size() + name.size() >= PATH_MAX)
            runError (option + " \"" + text + "\" is relative to the working folder, whose full path with it ("
                      + juce::String (base.size() + name.size()) + " bytes) is longer than the system takes ("
                      + juce::String (PATH_MAX - 1) + "); give a file in a folder less deep");
    }

    // A name ending in "/", "." or ".." names a folder: it is resolved whole.
    const auto slash = name.rfind ('/');
    auto folder = slash == std::string::npos ? std::string (".") : name.substr (0, std::max<size_t> (slash, 1));
    auto last = slash == std::string::npos ? name : name.substr (slash + 1);

    if (last.empty() || last == "." || last == "..")
    {
        folder = name;
        last.clear();
    }

    char resolved[PATH_MAX];

    if (::realpath (folder.c_str(), resolved) == nullptr)
    {
        const auto error = errno;
        const auto shown = "\"" + fromBytes (base + name) + "\"";
        const juce::String reason (std::strerror (error));
        const bool noFolder = error == ENOENT || error == ENOTDIR;

        if (use == Use::write)
            runError ("cannot write " + shown + ": " + (noFolder ? "there is no folder \"" + fromBytes (base + folder) + "\"" : reason));

        runError (noFolder ? missing + " " + shown : "cannot read " + shown + ": " + reason);
    }

    std::string path (resolved);

    if (! last.empty())
        path += (path == "/" ? "" : "/") + last;

    return juce::File (fromBytes (path));
}

// The files a run reads and writes; none where no name was given.
struct Files
{
    juce::File plugin, input, output, loadState, saveState;
};

Files systemFiles (const Options& o)
{
    const auto given = [] (const char* option, const juce::String& text, Use use, const char* missing)
    {
        return text.isEmpty() ? juce::File() : systemFile (option, text, use, missing);
    };

    return { given ("--plugin", o.plugin, Use::read, "no plug-in at"),
             given ("--input", o.input, Use::read, "no input file"),
             given ("--output", o.output, Use::write, ""),
             given ("--load-state", o.loadState, Use::read, "no state file"),
             given ("--save-state", o.saveState, Use::write, "") };
}

// Whether two files are the same existing file on disk (through links, "..", hard links).
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat x {}, y {};
    return a != juce::File() && b != juce::File()
           && ::stat (a.getFullPathName().toRawUTF8(), &x) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &y) == 0
           && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Whether a write to `file` lands in `folder` or is `folder` itself, however either is reached
// (links, a bind mount), whether the file exists or not.
bool writesInto (const juce::File& file, const juce::File& folder)
{
    struct stat root {};

    if (::stat (folder.getFullPathName().toRawUTF8(), &root) != 0)
        return false;

    // The target's folders are free of links: its parents are found by name.
    for (auto path = renderhost::writeTarget (file); ! path.empty(); path.resize (path.rfind ('/')))
    {
        struct stat info {};

        if (::stat (path.c_str(), &info) == 0 && info.st_dev == root.st_dev && info.st_ino == root.st_ino)
            return true;
    }

    return false;
}

// Refuses a target that is a file the run loads: the tool's own executable, or the plug-in's
// bundle or any file of it, by its name (new or not) or as the same file on disk (a hard link).
void checkNotLoaded (const juce::String& option, const juce::File& target, const juce::File& bundle)
{
    if (target == juce::File())
        return;

    if (sameFile (target, juce::File ("/proc/self/exe")))
        usageError (option + " would replace the tool's own executable \"" + renderhost::executableFile().getFullPathName() + "\"; give another file");

    // A bundle of another form is refused before anything is written.
    if (! bundle.isDirectory() || ! bundle.hasFileExtension ("vst3"))
        return;

    if (writesInto (target, bundle))
        usageError (option + " would write into the plug-in \"" + bundle.getFullPathName() + "\"; give a file outside it");

    struct stat info {};

    if (::stat (target.getFullPathName().toRawUTF8(), &info) != 0 || info.st_nlink < 2)
        return;

    namespace fs = std::filesystem;
    std::error_code error;

    for (fs::recursive_directory_iterator i (bundle.getFullPathName().toStdString(), fs::directory_options::skip_permission_denied, error), end;
         ! error && i != end; i.increment (error))
        if (const juce::File file (renderhost::fromBytes (i->path())); sameFile (target, file))
            usageError (option + " would replace the plug-in's file \"" + file.getFullPathName() + "\"; give another file");
}

// Refuses a file written twice (two names of one file, whether it exists yet or not), or written
// over a file the same run reads or loads (except a state file loaded and saved again).
void checkDistinctFiles (const Files& f, const juce::File& bundle)
{
    using renderhost::writeTarget;

    if (f.output != juce::File() && f.saveState != juce::File()
        && (renderhost::sameWriteTarget (f.output, f.saveState) || sameFile (f.output, f.saveState)))
        usageError ("--output and --save-state name the same file \"" + renderhost::fromBytes (writeTarget (f.output)) + "\"; give two files");

    if (sameFile (f.input, f.output))
        usageError ("--output would replace the input \"" + f.input.getFullPathName() + "\"; give another file");

    if (sameFile (f.loadState, f.output))
        usageError ("--output would replace the state file \"" + f.loadState.getFullPathName() + "\"; give another file");

    if (sameFile (f.input, f.saveState))
        usageError ("--save-state would replace the input \"" + f.input.getFullPathName() + "\"; give another file");

    checkNotLoaded ("--output", f.output, bundle);
    checkNotLoaded ("--save-state", f.saveState, bundle);
}

void run (const Options& o)
{
    using namespace renderhost;

    const bool wantsAudio = o.output.isNotEmpty();
    const auto files = systemFiles (o);
    const auto bundle = files.plugin == juce::File() ? defaultPlugin() : files.plugin;

    // Refuse what cannot be written before any work is done.
    checkDistinctFiles (files, bundle);

    for (const auto& file : { files.output, files.saveState })
        if (file != juce::File())
            checkOutputFile (file);

    // Open the input first: its sample rate is the rate the plug-in is prepared for.
    std::unique_ptr<AudioSource> source;

    if (files.input != juce::File())
        source = openWav (files.input);
    else if (wantsAudio)
        source = openDemoSignal (o.sampleRate, o.seconds);

    const auto sampleRate = source != nullptr ? source->sampleRate : o.sampleRate;
    auto plugin = createVst3 (bundle, sampleRate, o.blockSize);

    // Every setting is made before the plug-in is prepared: its preparation settles the strip's
    // ramps on them, so they are in force from the first sample.
    if (files.loadState != juce::File())
    {
        restoreState (*plugin, files.loadState);

        // The strip ignores program changes for 500 ms after a state restore.
        if (o.program.isNotEmpty())
            std::this_thread::sleep_for (std::chrono::milliseconds (600));
    }

    if (o.program.isNotEmpty())
        selectProgram (*plugin, o.program);

    for (const auto& setting : o.settings)
    {
        if (setting.startsWith ("n:"))
            setParameterNormalised (*plugin, setting.substring (2));
        else
            setParameterText (*plugin, setting.substring (2));

        // A setting can move another value (Link): the host knows it before the next setting.
        deliverPluginChanges (*plugin);
    }

    deliverPluginChanges (*plugin);
    prepare (*plugin, sampleRate, o.blockSize);

    // Every file is written in full beside its target before any is renamed over its target.
    std::unique_ptr<AtomicFile> stateFile, audioFile;

    if (files.saveState != juce::File())
    {
        const auto state = getState (*plugin);
        stateFile = std::make_unique<AtomicFile> (files.saveState);
        stateFile->write (state.getData(), state.getSize());
        stateFile->finish();
    }

    RenderResult result;

    if (wantsAudio)
    {
        if (source != nullptr)
            for (const auto& note : source->notes)
                std::cerr << "corvex-render: " << oneLine (note.toStdString()) << std::endl;

        // A progress line for inputs longer than a minute, on a terminal only.
        int shownPercent = -1;
        const bool showsProgress = (double) source->length > 60.0 * source->sampleRate && isatty (STDERR_FILENO);
        const auto showProgress = [&] (double done)
        {
            const int percent = (int) (done * 100.0);

            if (! showsProgress || percent == shownPercent)
                return;

            // The line counts as open before its first character goes out: a signal meanwhile
            // still ends it before its own line.
            shownPercent = percent;
            setLineOpen (true);
            std::cerr << "\rcorvex-render: rendering " << percent << "%" << (percent == 100 ? "\n" : "") << std::flush;
            setLineOpen (percent < 100);
        };

        audioFile = std::make_unique<AtomicFile> (files.output);
        result = renderToWav (*plugin, *source, *audioFile, o.bits, o.blockSize, showProgress);
    }

    // Every report goes out before any file is renamed over its target: a run that cannot write
    // them changes no file. Only a failing rename can follow, so the line on the audio says what
    // was rendered, not that it was written; the exit status says that.
    if (o.list)
    {
        // The plug-in tells the host of the values a program or a Link mirror set from its own
        // message thread: give its reports a moment to arrive.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        print (describe (*plugin).toStdString());
    }

    if (wantsAudio)
    {
        if (source->nonFinite > 0)
            std::cerr << "corvex-render: " << source->nonFinite << (source->nonFinite == 1 ? " sample was" : " samples were")
                      << " not finite; read as 0" << std::endl;

        std::ostringstream line;
        line << "rendered " << result.samples << (result.samples == 1 ? " frame (" : " frames (") << source->sampleRate
             << " Hz, peak " << juce::String (juce::Decibels::gainToDecibels (result.peak), 1) << " dBFS"
             << (result.peak > 1.0f && o.bits != 32 ? ", clipped: --bits 32 keeps the peaks" : "") << ") for "
             << oneLine (files.output.getFullPathName().toStdString()) << "\n";
        print (line.str());
    }

    // The renames take microseconds: a signal arriving during them is acted on once they are
    // done (or once a failed one is said, in main), its line naming the files written.
    holdSignals();

    if (stateFile != nullptr)
    {
        try
        {
            stateFile->commit();
        }
        catch (const RenderError& e)
        {
            // The audio file is not written either: its temporary file goes, or is named.
            throw RenderError (e.what() + (audioFile != nullptr ? audioFile->discard() : std::string()));
        }
    }

    if (audioFile != nullptr)
    {
        try
        {
            audioFile->commit();
        }
        catch (const RenderError& e)
        {
            if (stateFile == nullptr)
                throw;

            throw RenderError (std::string (e.what()) + "; \"" + files.saveState.getFullPathName().toStdString() + "\" was already replaced");
        }
    }

    releaseSignals();
    plugin->releaseResources();
}
} // namespace

int main (int argc, char** argv)
{
    // A closed standard stream would be taken by the next file opened (a temporary file, which the
    // listing would then be written into).
    standardoutput::guardStandardStreams();
    juce::StringArray args;

    // Each argument's bytes as they are, UTF-8 or not (a file name need not be): the framework's
    // reading of a C string sizes it by its UTF-8 characters, which other bytes can overflow.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i]), juce::CharPointer_UTF8 (argv[i] + std::strlen (argv[i]))));

    renderhost::stopCleanlyOnSignals();

    try
    {
        const auto options = parse (args);
        juce::ScopedJuceInitialiser_GUI juce;
        run (options);
        return 0;
    }
    catch (const UsageError& e)
    {
        renderhost::endOpenLine();
        std::cerr << "corvex-render: " << renderhost::oneLine (e.what()) << std::endl;
        renderhost::releaseSignals();
        return 2;
    }
    catch (const std::exception& e)
    {
        renderhost::endOpenLine();
        std::cerr << "corvex-render: " << renderhost::oneLine (e.what()) << std::endl;
        renderhost::releaseSignals();
        return 1;
    }
    catch (...)
    {
        renderhost::endOpenLine();
        std::cerr << "corvex-render: unexpected failure" << std::endl;
        renderhost::releaseSignals();
        return 1;
    }
}
