#include "RenderHost.h"

#include "AtomicFile.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

namespace renderhost
{
namespace
{
[[noreturn]] void fail (const juce::String& message)
{
    throw RenderError (message.toStdString());
}

// A value that a parameter does not take: a wrong command line.
[[noreturn]] void refuseValue (const juce::String& message)
{
    throw CommandLineError (message.toStdString());
}

bool isIndexText (const juce::String& key)
{
    return key.isNotEmpty() && key.containsOnly ("0123456789");
}

// A name or text as compared: lower case, without white space.
juce::String compactText (const juce::String& s)
{
    return s.removeCharacters (" \t\r\n").toLowerCase();
}

// Position of `key` among count named things: an index ("12"), else the first name equal to
// it, else the first equal ignoring case and spaces. An unknown name's refusal lists the names
// where they are few (the programs), else points to the listing.
enum class Refusal { pointsToList, listsNames };

template <typename NameOf>
int findByKey (const juce::String& key, int count, const juce::String& what, Refusal refusal, NameOf&& nameOf)
{
    if (isIndexText (key))
    {
        const auto index = key.getIntValue();

        if (index < count && key.length() < 6)
            return index;

        fail ("unknown " + what + " index " + key + " (the plug-in has " + juce::String (count) + ")");
    }

    for (int i = 0; i < count; ++i)
        if (nameOf (i) == key)
            return i;

    const auto compact = compactText (key);

    for (int i = 0; i < count; ++i)
        if (compactText (nameOf (i)) == compact)
            return i;

    if (refusal == Refusal::pointsToList)
        fail ("unknown " + what + " \"" + key + "\" (--list shows them)");

    juce::StringArray names;

    for (int i = 0; i < count; ++i)
        names.add (nameOf (i));

    fail ("unknown " + what + " \"" + key + "\"; the " + what + "s are " + names.joinIntoString (", "));
}

// Splits "key=value" at the first '='.
std::pair<juce::String, juce::String> splitAssignment (const juce::String& assignment)
{
    const auto eq = assignment.indexOfChar ('=');

    if (eq <= 0)
        fail ("expected NAME=VALUE, got \"" + assignment + "\"");

    return { assignment.substring (0, eq).trim(), assignment.substring (eq + 1).trim() };
}

// The library of a VST3 bundle, where the framework's host loads it from:
// Contents/<machine>-linux/<the bundle's name>.so.
juce::File bundleLibrary (const juce::File& bundle)
{
    struct utsname names {};
    const juce::String machine (::uname (&names) == 0 ? names.machine : "");
    return bundle.getChildFile ("Contents").getChildFile (machine + "-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}
} // namespace

juce::String fromBytes (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

std::string oneLine (const std::string& text)
{
    std::string line;
    const auto escape = [&line] (unsigned char byte)
    {
        char escaped[8];
        std::snprintf (escaped, sizeof (escaped), "\\x%02x", byte);
        line += escaped;
    };

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = (unsigned char) text[i];

        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
        const bool c1 = byte == 0xc2 && i + 1 < text.size() && (unsigned char) text[i + 1] >= 0x80 && (unsigned char) text[i + 1] <= 0x9f;

        if (byte == '\n')
            line += "\\n";
        else if (byte == '\r')
            line += "\\r";
        else if (byte == '\t')
            line += "\\t";
        else if (c1)
        {
            escape (byte);
            escape ((unsigned char) text[++i]);
        }
        else if (byte < 0x20 || byte == 0x7f)
            escape (byte);
        else
            line += (char) byte;
    }

    return line;
}

std::unique_ptr<juce::AudioPluginInstance> createVst3 (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        fail ("no plug-in at \"" + bundle.getFullPathName() + "\"");

    // The framework's host asserts when a bundle's library is missing or does not load: both
    // are refused here first, with the reason.
    const auto library = bundleLibrary (bundle);
    const auto notLoadable = "\"" + bundle.getFullPathName() + "\" is not a loadable VST3 plug-in: ";

    if (! bundle.hasFileExtension ("vst3") || ! bundle.isDirectory() || ! library.existsAsFile())
        fail (notLoadable + "a VST3 plug-in is a folder NAME.vst3 holding Contents/" + library.getParentDirectory().getFileName()
              + "/NAME.so");

    auto* handle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        fail (notLoadable + juce::String (::dlerror()));

    const bool hasFactory = ::dlsym (handle, "GetPluginFactory") != nullptr;
    ::dlclose (handle);

    if (! hasFactory)
        fail (notLoadable + "\"" + library.getFullPathName() + "\" has no VST3 plug-in factory");

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        fail ("\"" + bundle.getFullPathName() + "\" is not a loadable VST3 plug-in");

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);

    if (plugin == nullptr)
        fail ("cannot create \"" + found[0]->name + "\": " + (error.isEmpty() ? juce::String ("unknown error") : error));

    plugin->enableAllBuses();
    return plugin;
}

void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (sampleRate, blockSize);
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize)
{
    auto plugin = createVst3 (bundle, sampleRate, blockSize);
    prepare (*plugin, sampleRate, blockSize);
    return plugin;
}

juce::File executableFile()
{
    // The framework's executable file is the name it was started by, which is relative to the
    // working folder when it was found on PATH.
    char path[PATH_MAX + 1];
    const auto length = ::readlink ("/proc/self/exe", path, PATH_MAX);

    if (length > 0)
        return juce::File (fromBytes (std::string (path, (size_t) length)));

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File executableFolder()
{
    return executableFile().getParentDirectory();
}

juce::File findPlugin (const juce::Array<juce::File>& candidates, const juce::String& what)
{
    juce::StringArray looked;

    for (const auto& file : candidates)
    {
        if (file.exists())
            return file;

        looked.add ("\"" + file.getFullPathName() + "\"");
    }

    fail ("no " + what + " found (looked for " + looked.joinIntoString (", ") + "); give its path with --plugin");
}

bool isWrapperParameter (juce::AudioPluginInstance& plugin, const juce::AudioProcessorParameter& p)
{
    if (&p == plugin.getBypassParameter())
        return true;

    // The program-change parameter follows every other parameter and has one step per program.
    const auto& params = plugin.getParameters();
    return plugin.getNumPrograms() > 1 && ! params.isEmpty() && &p == params.getLast()
           && p.getNumSteps() == plugin.getNumPrograms() && p.getName (64) == "Program";
}

juce::AudioProcessorParameter& findParameter (juce::AudioPluginInstance& plugin, const juce::String& key)
{
    const auto& params = plugin.getParameters();
    return *params[findByKey (key, params.size(), "parameter", Refusal::pointsToList, [&] (int i) { return params[i]->getName (1024); })];
}

int findProgram (juce::AudioPluginInstance& plugin, const juce::String& key)
{
    return findByKey (key, plugin.getNumPrograms(), "program", Refusal::listsNames, [&] (int i) { return plugin.getProgramName (i); });
}

std::optional<double> readNumber (const juce::String& text, double min, double max)
{
    // The framework's reader overflows on long exponents: it sees none.
    const auto exponent = text.indexOfAnyOf ("eE");

    if (exponent >= 0 && text.substring (exponent + 1).trimCharactersAtStart ("+-0").length() > 3)
        return std::nullopt;

    auto end = text.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (end);

    if (text.isEmpty() || ! end.isEmpty() || ! (value >= min && value <= max))
        return std::nullopt;

    return value;
}

void setParameterNormalised (juce::AudioPluginInstance& plugin, const juce::String& assignment)
{
    const auto [key, valueText] = splitAssignment (assignment);
    auto& param = findParameter (plugin, key);

    const auto value = readNumber (valueText, 0.0, 1.0);

    if (! value)
        refuseValue (notANormalisedValue (key, valueText));

    param.setValueNotifyingHost ((float) *value);
}

juce::String notANormalisedValue (const juce::String& key, const juce::String& valueText)
{
    return "value for \"" + key + "\" must be a number from 0 to 1, got \"" + valueText + "\" (use --param-text for texts)";
}

namespace
{
// A text as a leading decimal number and what follows it (spaces dropped, case kept).
struct NumberText
{
    double value = 0.0;
    int decimals = 0;
    juce::String rest;
};

std::optional<NumberText> splitNumber (const juce::String& text)
{
    const auto compact = text.removeCharacters (" \t\r\n");
    int i = 0;

    if (compact[i] == '-' || compact[i] == '+')
        ++i;

    const int digitsStart = i;
    int decimals = -1;

    for (; i < compact.length(); ++i)
    {
        const auto c = compact[i];

        if (c == '.' && decimals < 0)
            decimals = 0;
        else if (juce::CharacterFunctions::isDigit (c))
            decimals += decimals >= 0 ? 1 : 0;
        else
            break;
    }

    if (! compact.substring (digitsStart, i).containsAnyOf ("0123456789"))
        return std::nullopt;

    return NumberText { compact.substring (0, i).getDoubleValue(), juce::jmax (0, decimals), compact.substring (i) };
}

// A unit as its base unit and the scale to it. Frequency and time take a metric prefix ("kHz" is
// 1000 Hz, "ms" 0.001 s); any other text is a unit of its own ("dB", ":1", "%", or none). Case
// does not matter, but for "M" and "m".
struct Unit
{
    juce::String base;
    double scale = 1.0;
};

Unit readUnit (const juce::String& text)
{
    constexpr std::pair<const char*, double> prefixes[] { { "", 1.0 },   { "G", 1e9 },  { "g", 1e9 },  { "M", 1e6 },
                                                          { "k", 1e3 },  { "K", 1e3 },  { "m", 1e-3 }, { "u", 1e-6 },
                                                          { "U", 1e-6 }, { "\xc2\xb5", 1e-6 }, { "n", 1e-9 }, { "N", 1e-9 } };

    for (const char* base : { "Hz", "s" })
    {
        for (const auto& [bytes, scale] : prefixes)
        {
            const auto prefix = juce::String (juce::CharPointer_UTF8 (bytes));

            if (text.startsWith (prefix) && text.substring (prefix.length()).equalsIgnoreCase (base))
                return Unit { base, scale };
        }
    }

    return Unit { text, 1.0 };
}

// The half step of the display's rounding of a number shown with `decimals` decimals.
double halfStep (int decimals)
{
    return 0.5 * std::pow (10.0, -decimals) * (1.0 + 1e-9);
}

// The unit of a typed quantity: the one typed, or for a plain number the base unit of the shown
// one ("5000" for "5.0kHz" is 5000 Hz, "12" for "12:1" is 12:1).
Unit typedUnit (const NumberText& typed, const Unit& shown)
{
    return typed.rest.isEmpty() ? Unit { shown.base, 1.0 } : readUnit (typed.rest);
}

// Whether a typed quantity is the shown one, rounded as shown: in the shown unit, a plain number
// in its base unit ("5000" for "5.0kHz") or its base unit under any prefix ("5000 Hz", "0.5kHz"
// for "500Hz"). `rounding` is how far apart, in the shown unit, they may be.
bool sameQuantity (const NumberText& typed, const NumberText& shown, double rounding)
{
    const auto shownUnit = readUnit (shown.rest);
    const auto unit = typedUnit (typed, shownUnit);

    return unit.base.equalsIgnoreCase (shownUnit.base)
           && std::abs (typed.value * unit.scale - shown.value * shownUnit.scale) <= rounding * shownUnit.scale;
}

// A number in plain decimals, without an exponent or trailing zeros ("5000", "0.005").
juce::String plainNumber (double x)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision (9) << x;
    return juce::String (text.str()).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// The value a continuous parameter takes for a typed quantity that the plug-in does not read
// itself (it reads "5000" and "5kHz", not "5 KHz" or "0.005MHz"): the one it reads from the
// quantity in its base unit, plain or named, or in the unit shown, that shows what was typed.
// `shown` is the plug-in's text for some value of it.
std::optional<float> valueForQuantity (juce::AudioProcessorParameter& param, const juce::String& text, const juce::String& shown)
{
    const auto typed = splitNumber (text), shownNumber = splitNumber (shown);

    if (! typed || ! shownNumber)
        return std::nullopt;

    const auto shownUnit = readUnit (shownNumber->rest);
    const auto unit = typedUnit (*typed, shownUnit);
    const auto quantity = typed->value * unit.scale;
    juce::StringArray forms { plainNumber (quantity), plainNumber (quantity) + unit.base };
    const bool inShownUnit = unit.base.equalsIgnoreCase (shownUnit.base);

    if (inShownUnit)
        forms.add (plainNumber (quantity / shownUnit.scale) + shownNumber->rest);

    for (const auto& form : forms)
        if (const auto value = param.getValueForText (form); textShows (text, param.getText (value, 128)))
            return value;

    return std::nullopt;
}

// The refusal of a text that shows no value of a continuous parameter. A quantity in the unit of
// its values beyond either end is said to be so; a number with an exponent, which no value
// shows, is said to be the reason.
juce::String notAContinuousValue (juce::AudioProcessorParameter& param, const juce::String& text)
{
    const auto lowest = param.getText (0.0f, 128), highest = param.getText (1.0f, 128);
    const auto typed = splitNumber (text), low = splitNumber (lowest), high = splitNumber (highest);
    juce::String reason;

    if (typed && low && high)
    {
        const auto lowUnit = readUnit (low->rest), highUnit = readUnit (high->rest);
        const auto unit = typedUnit (*typed, highUnit);
        const auto quantity = typed->value * unit.scale;
        const auto a = low->value * lowUnit.scale, b = high->value * highUnit.scale;

        if (unit.base.equalsIgnoreCase (highUnit.base) && lowUnit.base.equalsIgnoreCase (highUnit.base))
        {
            if (quantity < juce::jmin (a, b))
                reason = "it is below the smallest value; ";
            else if (quantity > juce::jmax (a, b))
                reason = "it is above the largest value; ";
        }

        const auto exponent = typed->rest;

        if (exponent.startsWithIgnoreCase ("e") && juce::CharacterFunctions::isDigit (exponent.substring (1).trimCharactersAtStart ("+-")[0]))
            reason = "a number is written without an exponent; ";
    }

    return "\"" + text + "\" is not a value of \"" + param.getName (128) + "\" (" + reason + "values run from \"" + lowest
           + "\" to \"" + highest + "\")";
}

// The texts of a list parameter with their values, in order, each once; none for a parameter
// with more than 24 texts. (The wrapper's parameters report no step count: the values are
// sampled.)
std::vector<std::pair<juce::String, float>> listTexts (juce::AudioProcessorParameter& param)
{
    std::vector<std::pair<juce::String, float>> texts;
    constexpr int samples = 240;

    for (int i = 0; i <= samples && texts.size() <= 24; ++i)
    {
        const auto value = (float) i / (float) samples;
        const auto text = param.getText (value, 128);

        if (texts.empty() || texts.back().first != text)
            texts.emplace_back (text, value);
    }

    if (texts.size() > 24)
        texts.clear();

    return texts;
}
} // namespace

bool textShows (const juce::String& typed, const juce::String& shown)
{
    const auto compact = compactText;

    if (compact (typed).isEmpty())
        return false;

    if (compact (typed) == compact (shown))
        return true;

    // A number may differ from the shown one by the display's rounding; a plain number is in
    // the base unit of the shown one, and a unit, when typed, is the shown one or another prefix
    // of its base unit.
    const auto a = splitNumber (typed), b = splitNumber (shown);
    return a && b && sameQuantity (*a, *b, halfStep (b->decimals));
}

void setParameterText (juce::AudioPluginInstance& plugin, const juce::String& assignment)
{
    const auto [key, text] = splitAssignment (assignment);
    auto& param = findParameter (plugin, key);

    if (isWrapperParameter (plugin, param) && &param != plugin.getBypassParameter())
    {
        selectProgram (plugin, text);
        return;
    }

    auto value = param.getValueForText (text);
    const auto shown = param.getText (value, 128);

    if (! textShows (text, shown))
    {
        const auto texts = listTexts (param);
        const auto typed = compactText (text);
        // A list's text typed with other spaces or case than the plug-in reads, or its quantity in
        // another prefix of its unit ("16000" for "16kHz").
        const auto typedNumber = splitNumber (text);
        const auto match = std::find_if (texts.begin(), texts.end(), [&] (const auto& t)
        {
            const auto shownNumber = splitNumber (t.first);
            return compactText (t.first) == typed || (typedNumber && shownNumber && sameQuantity (*typedNumber, *shownNumber, 1e-9));
        });
        const auto name = param.getName (128);

        if (match != texts.end())
        {
            // The value the plug-in reads from its own text, else the one found showing it.
            value = param.getValueForText (match->first);

            if (param.getText (value, 128) != match->first)
                value = match->second;
        }
        else if (! texts.empty())
        {
            juce::StringArray accepted;

            for (const auto& t : texts)
                accepted.add (t.first);

            refuseValue ("\"" + text + "\" is not a value of \"" + name + "\"; it takes " + accepted.joinIntoString (", "));
        }
        else if (const auto quantity = valueForQuantity (param, text, shown))
        {
            value = *quantity;
        }
        else
        {
            refuseValue (notAContinuousValue (param, text));
        }
    }

    param.setValueNotifyingHost (value);
}

void deliverPluginChanges (juce::AudioPluginInstance& plugin)
{
    // The framework's VST3 host hands parameter changes to the plug-in's controller from a
    // timer on its message loop, or before it reads the state: a state read delivers them now,
    // before any audio (a program reaching the controller only later would undo the settings
    // made after it).
    juce::MemoryBlock scratch;
    plugin.getStateInformation (scratch);

    // A plug-in tells the host of values it changed itself (a program's, a Link mirror) from its
    // own message thread: wait until the host's view has been still for a moment, so that such a
    // report cannot arrive after (and undo) a setting made next.
    const auto valuesNow = [&plugin]
    {
        std::vector<float> values;

        for (auto* parameter : plugin.getParameters())
            values.push_back (parameter->getValue());

        return values;
    };

    auto last = valuesNow();

    // The plug-in asks the host to re-read its values from its own thread once the host's call
    // has returned; the host takes that request on its message loop, run here meanwhile.
    for (int stillMs = 0, waitedMs = 0; stillMs < 100 && waitedMs < 2000; waitedMs += 10)
    {
        if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
            messageManager->runDispatchLoopUntil (10);
        else
            juce::Thread::sleep (10);

        auto now = valuesNow();
        stillMs = now == last ? stillMs + 10 : 0;
        last = std::move (now);
    }

    plugin.getStateInformation (scratch);

    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> empty (channels, 0);
    juce::MidiBuffer midi;
    plugin.processBlock (empty, midi);
}

void selectProgram (juce::AudioPluginInstance& plugin, const juce::String& key)
{
    const auto index = findProgram (plugin, key);
    plugin.setCurrentProgram (index);

    if (plugin.getCurrentProgram() != index)
        fail ("the plug-in did not take program " + juce::String (index));

    deliverPluginChanges (plugin);
}

juce::String describe (juce::AudioPluginInstance& plugin)
{
    juce::String text;
    text << plugin.getName() << " (" << plugin.getPluginDescription().manufacturerName << ", version "
         << plugin.getPluginDescription().version << "), " << plugin.getTotalNumInputChannels() << " in, "
         << plugin.getTotalNumOutputChannels() << " out\n";

    const auto& params = plugin.getParameters();
    text << "Parameters (" << params.size() << "): index, name, normalised value, text\n";

    for (auto* p : params)
    {
        text << "  " << juce::String (p->getParameterIndex()).paddedLeft (' ', 3) << "  " << p->getName (128) << " = "
             << juce::String (p->getValue(), 6) << " (" << p->getCurrentValueAsText() << ")";

        if (isWrapperParameter (plugin, *p))
            text << "  [added by the VST3 wrapper]";

        text << "\n";
    }

    text << "Programs (" << plugin.getNumPrograms() << "), current " << plugin.getCurrentProgram() << ":\n";

    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        text << "  " << juce::String (i).paddedLeft (' ', 3) << "  " << plugin.getProgramName (i) << "\n";

    return text;
}

namespace
{
// A regular file opened for reading, with its size; `what` names it when it is missing
// ("input file": no input file "…").
std::pair<std::unique_ptr<juce::FileInputStream>, juce::int64> openRegularFile (const juce::File& file, const juce::String& what)
{
    const auto path = file.getFullPathName();
    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        fail (errno == ENOENT ? "no " + what + " \"" + path + "\""
                              : "cannot read \"" + path + "\": " + juce::String (std::strerror (errno)));
    }

    if (! S_ISREG (info.st_mode))
        fail ("\"" + path + "\" is " + (S_ISDIR (info.st_mode) ? "a folder" : "a device, pipe or socket") + ", not a file");

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        fail ("cannot read \"" + path + "\": " + stream->getStatus().getErrorMessage());

    return { std::move (stream), (juce::int64) info.st_size };
}

// The samples of a WAV file as its header declares them, checked against the file.
struct WavLayout
{
    int numChannels = 0;
    double sampleRate = 0.0;
    int bytesPerSample = 0; // the container: 12-bit samples fill two bytes, 20-bit three
    bool isFloat = false;
    juce::int64 dataStart = 0, declaredFrames = 0, heldFrames = 0;
};

[[noreturn]] void refuseWav (const juce::File& file, const juce::String& reason)
{
    fail ("\"" + file.getFullPathName() + "\" is not a readable WAV file: " + reason);
}

// Reads the RIFF (or RF64) chunk list up to the "data" chunk, at most maxChunks chunks, and
// refuses anything a reader cannot trust: no "fmt " or "data" chunk, "data" before "fmt ", a
// second "data" chunk, a chunk of odd size before "data" without its pad byte, a sample format,
// channel count or rate the tool does not read, no whole sample frame. Of the chunks after
// "data", only their headers are read.
WavLayout readWavLayout (const juce::File& file, juce::InputStream& in, juce::int64 fileSize)
{
    constexpr int maxChunks = 1024;
    const auto is = [] (const juce::uint8* id, const char* name) { return std::memcmp (id, name, 4) == 0; };
    const auto le16 = [] (const juce::uint8* p) { return (int) juce::ByteOrder::littleEndianShort (p); };
    const auto le32 = [] (const juce::uint8* p) { return (juce::int64) juce::ByteOrder::littleEndianInt (p); };
    const auto readAt = [&in] (juce::int64 position, void* dest, int size)
    {
        return in.setPosition (position) && in.read (dest, size) == size;
    };

    // A file that ends before its header does is refused saying where it ends.
    const auto cutShort = [&] (const juce::String& where)
    {
        refuseWav (file, "it is cut short after " + juce::String (fileSize) + " bytes, " + where);
    };

    // "its fmt chunk" ("its 16-byte fmt chunk" with a size), or "a chunk" for an id that is no name.
    const auto chunkName = [] (const juce::uint8* id, const juce::String& size = {})
    {
        const std::string name (reinterpret_cast<const char*> (id), 4);
        const auto printable = std::all_of (name.begin(), name.end(), [] (char c) { return c >= 0x20 && c < 0x7f; });
        const auto sized = size.isEmpty() ? juce::String() : size + "-byte ";
        return printable ? "its " + sized + juce::String (name).trimEnd() + " chunk" : "a " + sized + "chunk";
    };

    juce::uint8 header[12] {};
    const auto headerBytes = in.setPosition (0) ? juce::jmax (0, in.read (header, 12)) : 0;

    // What it holds of "RIFF" or "RF64", a size and "WAVE".
    const auto beginsLikeWav = [&]
    {
        const auto matches = [&] (int from, const char* expected)
        {
            return std::memcmp (header + from, expected, (size_t) juce::jlimit (0, 4, headerBytes - from)) == 0;
        };

        return (matches (0, "RIFF") || matches (0, "RF64")) && matches (8, "WAVE");
    };

    if (headerBytes > 0 && headerBytes < 12 && headerBytes == fileSize && beginsLikeWav())
        cutShort ("inside its RIFF header");

    if (headerBytes < 12 || ! (is (header, "RIFF") || is (header, "RF64")) || ! is (header + 8, "WAVE"))
        refuseWav (file, "it does not begin with a RIFF WAVE header");

    const bool rf64 = is (header, "RF64");
    auto riffEnd = 8 + le32 (header + 4);
    juce::int64 position = 12, rf64DataBytes = 0;

    if (rf64)
    {
        juce::uint8 ds64[24] {};
        const auto held = in.setPosition (position) ? juce::jmax (0, in.read (ds64, 24)) : 0;

        if (std::memcmp (ds64, "ds64", (size_t) juce::jmin (4, held)) == 0 && (held < 24 || position + 8 + le32 (ds64 + 4) > fileSize))
            cutShort ("inside its ds64 chunk");

        if (held < 24 || ! is (ds64, "ds64") || le32 (ds64 + 4) < 28)
            refuseWav (file, "its RF64 header has no ds64 chunk");

        const auto le64 = [] (const juce::uint8* p) { return (juce::int64) juce::jmin (juce::ByteOrder::littleEndianInt64 (p), (juce::uint64) 1 << 62); };
        riffEnd = 8 + le64 (ds64 + 8);
        rf64DataBytes = le64 (ds64 + 16);
        position += 8 + le32 (ds64 + 4) + (le32 (ds64 + 4) & 1);
    }
    else if (riffEnd == 8)
    {
        refuseWav (file, "its RIFF header declares a size of 0 bytes");
    }

    const auto end = juce::jmin (riffEnd, fileSize);
    const auto within = riffEnd < fileSize ? " within the " + juce::String (riffEnd - 8) + " bytes its RIFF header declares"
                                           : juce::String();
    std::optional<WavLayout> layout;

    // Whether a "fmt " chunk follows, among the chunk headers from `from` on (for a refusal only).
    const auto hasFmtAfter = [&] (juce::int64 from, int chunk)
    {
        juce::uint8 chunkHeader[8];

        for (; chunk < maxChunks && from + 8 <= end && readAt (from, chunkHeader, 8); ++chunk)
        {
            if (is (chunkHeader, "fmt "))
                return true;

            from += 8 + le32 (chunkHeader + 4) + (le32 (chunkHeader + 4) & 1);
        }

        return false;
    };

    // Whether a chunk header can begin at `at`: an id of printable characters and a size the file
    // holds (a data chunk's may reach beyond it, in a file cut short).
    const auto headerFits = [&] (juce::int64 at)
    {
        juce::uint8 h[8];
        return at + 8 <= fileSize && readAt (at, h, 8) && std::all_of (h, h + 4, [] (juce::uint8 c) { return c >= 0x20 && c < 0x7f; })
               && (is (h, "data") || at + 8 + le32 (h + 4) <= fileSize);
    };

    juce::uint8 previousId[4] {};
    juce::int64 previousSize = 0;

    for (int chunk = 0;; ++chunk)
    {
        juce::uint8 chunkHeader[8];

        // A chunk of odd size is followed by a pad byte; where the next chunk begins a byte early,
        // the pad byte is missing.
        if ((previousSize & 1) != 0 && ! headerFits (position) && headerFits (position - 1))
            refuseWav (file, chunkName (previousId, juce::String (previousSize)) + " lacks the pad byte that follows a chunk of odd size");

        // The file ends where its RIFF header says more follows.
        if (position + 8 > fileSize && fileSize < riffEnd)
        {
            if (position >= fileSize)
                cutShort ("before its samples");

            cutShort ("inside the header of " + (position + 4 <= fileSize && readAt (position, chunkHeader, 4) ? chunkName (chunkHeader)
                                                                                                              : juce::String ("a chunk")));
        }

        if (position + 8 > end || ! readAt (position, chunkHeader, 8))
            refuseWav (file, "it has no " + juce::String (layout ? "data" : "fmt") + " chunk" + within);

        if (chunk == maxChunks)
            refuseWav (file, "it has more than " + juce::String (maxChunks) + " chunks before its data chunk");

        const auto size = le32 (chunkHeader + 4), body = position + 8;

        if (is (chunkHeader, "data"))
        {
            const auto declared = rf64 && size == 0xffffffff ? rf64DataBytes : size;

            if (! layout)
                refuseWav (file, hasFmtAfter (body + declared + (declared & 1), chunk + 1) ? "its data chunk comes before its fmt chunk"
                                                                                           : "it has no fmt chunk" + within);
            const auto frameBytes = layout->numChannels * layout->bytesPerSample;
            layout->dataStart = body;
            layout->declaredFrames = declared / frameBytes;
            layout->heldFrames = juce::jmin (declared, juce::jmax ((juce::int64) 0, fileSize - body)) / frameBytes;

            if (declared == 0)
                refuseWav (file, "its data chunk is empty");

            if (layout->heldFrames == 0)
                refuseWav (file, "its data chunk declares " + juce::String (declared) + " bytes but holds no whole sample frame");

            // Readers differ on a second data chunk (the first's samples, both, the last): it is
            // refused rather than read one way. From the data chunk on, a chunk of odd size may
            // lack its pad byte (the next chunk then begins a byte early).
            for (auto at = body + declared, chunkSize = declared; ++chunk < maxChunks; at += 8 + chunkSize)
            {
                if ((chunkSize & 1) != 0 && (headerFits (at + 1) || ! headerFits (at)))
                    ++at;

                if (at + 8 > end || ! readAt (at, chunkHeader, 8))
                    break;

                if (is (chunkHeader, "data"))
                    refuseWav (file, "it has two data chunks");

                chunkSize = le32 (chunkHeader + 4);
            }

            return *layout;
        }

        if (body + size > fileSize)
            cutShort (juce::String (fileSize - body) + " bytes into " + chunkName (chunkHeader, juce::String (size)));

        if (is (chunkHeader, "fmt "))
        {
            if (layout)
                refuseWav (file, "it has two fmt chunks");

            // WAVEFORMATEX; WAVE_FORMAT_EXTENSIBLE adds valid bits, a channel mask and the
            // subformat's GUID.
            juce::uint8 fmt[40] {};

            if (size < 16 || ! readAt (body, fmt, (int) juce::jmin (size, (juce::int64) 40)))
                refuseWav (file, "its fmt chunk is " + juce::String (size) + " bytes, too short for a format");

            auto tag = le16 (fmt);
            const auto bits = le16 (fmt + 14);

            if (tag == 0xfffe)
            {
                // The standard subformats (the tag, then a fixed GUID tail) and the ambisonic PCM one.
                constexpr juce::uint8 standardTail[14] { 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
                constexpr juce::uint8 ambisonicPcm[16] { 1, 0, 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 };

                if (size < 40)
                    refuseWav (file, "its extensible fmt chunk is " + juce::String (size) + " bytes, too short for a format");

                tag = std::memcmp (fmt + 26, standardTail, 14) == 0 ? le16 (fmt + 24)
                    : std::memcmp (fmt + 24, ambisonicPcm, 16) == 0 ? 1
                                                                    : -1;
            }

            WavLayout l;
            l.numChannels = le16 (fmt + 2);
            l.sampleRate = (double) le32 (fmt + 4);
            l.bytesPerSample = (bits + 7) / 8;
            l.isFloat = tag == 3;

            if (l.numChannels == 0)
                refuseWav (file, "its fmt chunk declares 0 channels");

            if (l.sampleRate < 8000.0 || l.sampleRate > 384000.0)
                refuseWav (file, "its sample rate is " + juce::String ((juce::int64) l.sampleRate) + " Hz; the tool reads 8000 to 384000 Hz");

            if (bits == 0)
                refuseWav (file, "its fmt chunk declares 0 bits per sample");

            if ((tag != 1 && tag != 3) || (tag == 1 && bits > 32) || (tag == 3 && bits != 32))
                refuseWav (file, "its samples are " + (tag == 1 ? juce::String (bits) + "-bit integer" : tag == 3 ? juce::String (bits) + "-bit float"
                                                             : tag < 0 ? juce::String ("of an unknown extensible format") : "of format tag " + juce::String (tag))
                                     + ", which this tool does not read (it reads integer samples of up to 32 bits and 32-bit float)");

            // Samples of 12 or 20 bits sit left-aligned in 16 or 24-bit containers.
            if (bits % 8 != 0 && le16 (fmt + 12) != l.numChannels * l.bytesPerSample)
                refuseWav (file, "its frames of " + juce::String (le16 (fmt + 12)) + " bytes do not hold " + juce::String (l.numChannels)
                                     + " channels of " + juce::String (bits) + "-bit samples");

            layout = l;
        }

        std::memcpy (previousId, chunkHeader, 4);
        previousSize = size;
        position = body + size + (size & 1);
    }
}

// A checked WAV file's samples, decoded by the framework's sample converters.
class WavReader final : public juce::AudioFormatReader
{
public:
    WavReader (std::unique_ptr<juce::InputStream> in, const WavLayout& l)
        : AudioFormatReader (in.release(), "WAV file"),
          layout (l),
          buffer ((size_t) juce::jmax (1 << 16, l.numChannels * l.bytesPerSample))
    {
        sampleRate = l.sampleRate;
        numChannels = (unsigned int) l.numChannels;
        bitsPerSample = (unsigned int) l.bytesPerSample * 8;
        usesFloatingPointData = l.isFloat;
        lengthInSamples = l.heldFrames;
    }

    bool readSamples (int* const* dest, int numDest, int destOffset, juce::int64 start, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (dest, numDest, destOffset, start, numSamples, lengthInSamples);

        const auto frameBytes = layout.numChannels * layout.bytesPerSample;
        const int framesPerRead = (int) buffer.size() / frameBytes;

        if (numSamples > 0 && ! input->setPosition (layout.dataStart + start * frameBytes))
            return false;

        while (numSamples > 0)
        {
            const int n = juce::jmin (numSamples, framesPerRead);

            if (input->read (buffer.data(), n * frameBytes) != n * frameBytes)
                return false;

            convert (dest, destOffset, numDest, n);
            destOffset += n;
            numSamples -= n;
        }

        return true;
    }

    // Why a read failed: the system's reason, else the file has become shorter than it was.
    juce::String failure() const
    {
        const auto* file = dynamic_cast<const juce::FileInputStream*> (input);

        if (file != nullptr && file->getStatus().failed())
            return file->getStatus().getErrorMessage();

        return "the file is now shorter than when it was opened";
    }

private:
    void convert (int* const* dest, int destOffset, int numDest, int n) const
    {
        using D = juce::AudioData;
        const auto channels = layout.numChannels;
        const auto* source = buffer.data();

        switch (layout.bytesPerSample)
        {
            case 1:  ReadHelper<D::Int32, D::UInt8, D::LittleEndian>::read (dest, destOffset, numDest, source, channels, n); break;
            case 2:  ReadHelper<D::Int32, D::Int16, D::LittleEndian>::read (dest, destOffset, numDest, source, channels, n); break;
            case 3:  ReadHelper<D::Int32, D::Int24, D::LittleEndian>::read (dest, destOffset, numDest, source, channels, n); break;
            default:
                if (layout.isFloat)
                    ReadHelper<D::Float32, D::Float32, D::LittleEndian>::read (dest, destOffset, numDest, source, channels, n);
                else
                    ReadHelper<D::Int32, D::Int32, D::LittleEndian>::read (dest, destOffset, numDest, source, channels, n);
                break;
        }
    }

    const WavLayout layout;
    std::vector<char> buffer;
};

class WavSource final : public AudioSource
{
public:
    explicit WavSource (const juce::File& file) : path (file.getFullPathName())
    {
        auto [stream, fileSize] = openRegularFile (file, "input file");
        const auto layout = readWavLayout (file, *stream, fileSize);
        reader = std::make_unique<WavReader> (std::move (stream), layout);

        sampleRate = layout.sampleRate;
        numChannels = layout.numChannels;
        length = layout.heldFrames;

        if (length < layout.declaredFrames)
            notes.add ("\"" + path + "\" is truncated: its header declares "
                       + juce::String (layout.declaredFrames) + " samples, the file holds "
                       + juce::String (length) + "; rendering those");

        if (numChannels > 2)
            notes.add ("\"" + path + "\" has " + juce::String (numChannels)
                       + " channels; the plug-in renders the first two and "
                       + (numChannels == 3 ? juce::String ("channel 3 is dropped") : "channels 3 to " + juce::String (numChannels) + " are dropped"));
    }

    void read (juce::AudioBuffer<float>& dest, int numSamples) override
    {
        const int channels = juce::jmin (dest.getNumChannels(), numChannels);
        juce::AudioBuffer<float> view (dest.getArrayOfWritePointers(), channels, numSamples);

        if (! reader->read (&view, 0, numSamples, position, true, channels > 1))
            fail ("cannot read the samples of \"" + path + "\": " + reader->failure());

        // NaN and infinities (a float file's) are read as silence, and counted.
        for (int c = 0; c < channels; ++c)
        {
            auto* samples = view.getWritePointer (c);

            for (int n = 0; n < numSamples; ++n)
            {
                if (! std::isfinite (samples[n]))
                {
                    samples[n] = 0.0f;
                    ++nonFinite;
                }
            }
        }

        position += numSamples;
    }

private:
    const juce::String path;
    std::unique_ptr<WavReader> reader;
    juce::int64 position = 0;
};

class DemoSource final : public AudioSource
{
public:
    DemoSource (double rate, double seconds)
    {
        sampleRate = rate;
        numChannels = 2;
        length = std::llround (rate * seconds);
    }

    void read (juce::AudioBuffer<float>& dest, int numSamples) override
    {
        for (int k = 0; k < numSamples; ++k, ++position)
        {
            const auto [left, right] = sampleAt (position);
            dest.setSample (0, k, left);

            if (dest.getNumChannels() > 1)
                dest.setSample (1, k, right);
        }
    }

private:
    std::pair<float, float> sampleAt (juce::int64 n)
    {
        constexpr double twoPi = juce::MathConstants<double>::twoPi;
        constexpr double beatSeconds = 0.5;
        constexpr double chordHz[] { 110.0, 164.81, 220.0, 277.18, 329.63 };

        const double t = (double) n / sampleRate;
        const double beatTime = std::fmod (t, beatSeconds);
        const auto beat = (juce::int64) (t / beatSeconds);

        // Loud first half of every two-second bar, quiet second half.
        const double level = std::fmod (t, 2.0) < 1.0 ? 0.2 : 0.03;

        double chordL = 0.0, chordR = 0.0;

        for (size_t k = 0; k < std::size (chordHz); ++k)
        {
            const double env = std::exp (-beatTime * (3.0 + (double) k));
            chordL += env * std::sin (twoPi * chordHz[k] * t) / (double) (k + 1);
            chordR += env * std::sin (twoPi * chordHz[k] * 1.003 * t + 0.3 * (double) k) / (double) (k + 1);
        }

        // Thump: a sine falling from 120 Hz to 45 Hz.
        const double thumpHz = 45.0 + 75.0 * std::exp (-beatTime * 30.0);
        const double thump = std::exp (-beatTime * 12.0) * std::sin (twoPi * thumpHz * beatTime);

        // Noise burst on every fourth beat.
        const double noise = (beat % 4 == 3 && beatTime < 0.05) ? 0.12 * (random.nextDouble() * 2.0 - 1.0) : 0.0;

        // Scaled so that every factory program renders it below full scale.
        constexpr double scale = 0.15;
        return { (float) (scale * (level * (0.6 * chordL + 0.8 * thump) + noise)),
                 (float) (scale * (level * (0.6 * chordR + 0.8 * thump) + noise)) };
    }

    juce::Random random { 0x5eed };
    juce::int64 position = 0;
};

// Runs blocks of up to blockSize samples through the plug-in as stereo: the first one or two
// input channels in, the first two output channels out (a mono output on both).
class StereoRenderer
{
public:
    StereoRenderer (juce::AudioPluginInstance& p, int blockSize)
        : plugin (p),
          inputs (juce::jmin (2, p.getTotalNumInputChannels())),
          outputs (juce::jmax (1, p.getTotalNumOutputChannels())),
          work (juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize)
    {
        if (blockSize < 1)
            fail ("block size must be positive");
    }

    void process (const juce::AudioBuffer<float>& in, int inStart, juce::AudioBuffer<float>& out, int outStart, int numSamples)
    {
        work.clear();

        for (int c = 0; c < inputs; ++c)
            work.copyFrom (c, 0, in, juce::jmin (c, in.getNumChannels() - 1), inStart, numSamples);

        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), work.getNumChannels(), numSamples);
        midi.clear();
        plugin.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, outStart, work, juce::jmin (c, outputs - 1), 0, numSamples);
    }

private:
    juce::AudioPluginInstance& plugin;
    const int inputs, outputs;
    juce::AudioBuffer<float> work;
    juce::MidiBuffer midi;
};

// Writes float samples to a WAV writer. Integer samples are scaled by 2^(n-1), the scale the
// reader divides by, so that samples read from an n-bit file are written back as the same
// codes (the framework's writer scales by 2^31 - 1, one code low above half scale); full scale
// and beyond clip to the largest code.
class IntegerWriter
{
public:
    explicit IntegerWriter (int blockSize) : fixed { std::vector<int> ((size_t) blockSize), std::vector<int> ((size_t) blockSize) } {}

    bool operator() (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& samples, int numSamples)
    {
        if (writer.isFloatingPoint())
            return writer.writeFromAudioSampleBuffer (samples, 0, numSamples);

        const int* channels[3] {};

        for (int c = 0; c < 2; ++c)
        {
            const auto* in = samples.getReadPointer (c);
            auto* out = fixed[c].data();

            for (int n = 0; n < numSamples; ++n)
                out[n] = toFixed (in[n]);

            channels[c] = out;
        }

        return writer.write (channels, numSamples);
    }

private:
    // A sample as the framework's writers take integers: left-aligned in 32 bits, cut to the
    // file's bit depth by dropping the bits below it. A tie rounds toward zero, as the framework's
    // writer rounds it, so that samples below half scale are written as it writes them.
    static int toFixed (float sample)
    {
        constexpr double scale = 2147483648.0; // 2^31

        if (std::isnan (sample))
            return 0;

        const auto x = (double) sample * scale;

        if (x <= -scale)
            return std::numeric_limits<int>::min();

        if (x >= scale - 1.0)
            return std::numeric_limits<int>::max();

        const auto whole = std::trunc (x);
        return (int) whole + (x - whole > 0.5 ? 1 : x - whole < -0.5 ? -1 : 0);
    }

    std::vector<int> fixed[2];
};

Audio readAll (AudioSource& source)
{
    if (source.length > std::numeric_limits<int>::max())
        fail ("the input is too long to read at once");

    Audio audio;
    audio.sampleRate = source.sampleRate;
    audio.buffer.setSize (source.numChannels, (int) source.length);
    source.read (audio.buffer, (int) source.length);
    return audio;
}
} // namespace

std::unique_ptr<AudioSource> openWav (const juce::File& file)
{
    return std::make_unique<WavSource> (file);
}

std::unique_ptr<AudioSource> openDemoSignal (double sampleRate, double seconds)
{
    return std::make_unique<DemoSource> (sampleRate, seconds);
}

Audio readWav (const juce::File& file)
{
    return readAll (*openWav (file));
}

Audio makeDemoSignal (double sampleRate, double seconds)
{
    return readAll (*openDemoSignal (sampleRate, seconds));
}

void checkOutputFile (const juce::File& file)
{
    if (file.isDirectory())
        fail ("\"" + file.getFullPathName() + "\" is a folder; give the name of a file to write");

    if (! file.getParentDirectory().isDirectory())
        fail ("cannot write \"" + file.getFullPathName() + "\": there is no folder \""
              + file.getParentDirectory().getFullPathName() + "\"");

    checkReplaceable (file);
}

void render (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize)
{
    StereoRenderer renderer (plugin, blockSize);
    const int numSamples = buffer.getNumSamples();
    juce::AudioBuffer<float> out (2, numSamples);

    for (int start = 0; start < numSamples; start += blockSize)
        renderer.process (buffer, start, out, start, juce::jmin (blockSize, numSamples - start));

    buffer = std::move (out);
}

RenderResult renderToWav (juce::AudioPluginInstance& plugin, AudioSource& source, const juce::File& output,
                          int bitsPerSample, int blockSize, const std::function<void (double)>& progress)
{
    checkOutputFile (output);
    AtomicFile file (output);
    const auto result = renderToWav (plugin, source, file, bitsPerSample, blockSize, progress);
    file.commit();
    return result;
}

RenderResult renderToWav (juce::AudioPluginInstance& plugin, AudioSource& source, AtomicFile& output,
                          int bitsPerSample, int blockSize, const std::function<void (double)>& progress)
{
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        fail ("bits per sample must be 16, 24 or 32");

    StereoRenderer renderer (plugin, blockSize);
    RenderResult result;

    {
        juce::WavAudioFormat wav;
        auto stream = output.createStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), source.sampleRate, 2, bitsPerSample, {}, 0));

        if (writer == nullptr)
            fail ("cannot write a WAV file at " + juce::String (source.sampleRate) + " Hz");

        stream.release(); // the writer owns the stream now

        juce::AudioBuffer<float> in (juce::jlimit (1, 2, source.numChannels), blockSize), out (2, blockSize);
        IntegerWriter writeBlock (blockSize);

        while (result.samples < source.length)
        {
            const int n = (int) juce::jmin ((juce::int64) blockSize, source.length - result.samples);
            source.read (in, n);
            renderer.process (in, 0, out, 0, n);
            result.peak = juce::jmax (result.peak, out.getMagnitude (0, n));

            if (! writeBlock (*writer, out, n))
                break; // finish() reports the reason

            result.samples += n;

            if (progress)
                progress ((double) result.samples / (double) source.length);
        }
    } // the writer completes the header here

    output.finish();

    if (result.samples < source.length)
        fail ("cannot write \"" + output.getTarget().getFullPathName() + "\"");

    return result;
}

namespace
{
// The framework's state blob ("VC2!", the text's length, the text up to a zero byte) around
// what its VST3 host writes: an optional XML declaration, then <VST3PluginState> holding an
// <IComponent> and optionally an <IEditController>, each the framework's base64 text.
bool isToolState (const juce::MemoryBlock& state)
{
    constexpr size_t maxStateBytes = 64 << 20;
    const auto* bytes = static_cast<const char*> (state.getData());

    if (state.getSize() < 9 || state.getSize() > maxStateBytes || std::memcmp (bytes, "VC2!", 4) != 0)
        return false;

    const auto storedLength = juce::ByteOrder::littleEndianInt (bytes + 4);
    std::string_view text (bytes + 8, juce::jmin ((size_t) storedLength, state.getSize() - 8));
    text = text.substr (0, text.find ('\0'));

    const auto take = [&text] (std::string_view expected)
    {
        if (text.substr (0, expected.size()) != expected)
            return false;

        text.remove_prefix (expected.size());
        return true;
    };

    take ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");

    if (! take ("<VST3PluginState>"))
        return false;

    bool component = false;

    for (const std::string_view name : { "IComponent", "IEditController" })
    {
        if (! take ("<" + std::string (name) + ">"))
        {
            if (name == "IComponent")
                return false;

            continue;
        }

        // "size.chars", the size no larger than the characters can hold.
        const auto dot = text.find ('.');

        if (dot == 0 || dot > 9 || text.substr (0, dot).find_first_not_of ("0123456789") != std::string_view::npos)
            return false;

        const auto size = std::stoll (std::string (text.substr (0, dot)));
        text.remove_prefix (dot + 1);
        const auto chars = std::min (text.find_first_not_of (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"), text.size());

        if (size > (long long) chars * 6 / 8 + 1)
            return false;

        text.remove_prefix (chars);

        if (! take ("</" + std::string (name) + ">"))
            return false;

        component = component || name == "IComponent";
    }

    return component && take ("</VST3PluginState>") && text.empty();
}
} // namespace

juce::MemoryBlock getState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);

    if (state.isEmpty())
        fail ("the plug-in returned no state");

    return state;
}

void saveState (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    checkOutputFile (file);
    const auto state = getState (plugin);
    AtomicFile out (file);
    out.write (state.getData(), state.getSize());
    out.commit();
}

juce::MemoryBlock componentStream (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;

    if (xml != nullptr)
        if (auto* child = xml->getChildByName ("IComponent"))
            if (! component.fromBase64Encoding (child->getAllSubText()))
                component.reset();

    return component;
}

namespace
{
// Whether the plug-in's component takes the component state a tool state holds. The framework's
// host does not say: the component takes a state whole or refuses it, leaving every value as it
// was, so asking it first leaves nothing changed by a refused state.
bool componentTakesState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    struct : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
        }

        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    plugin.getExtensions (visitor);
    auto* component = visitor.component;
    auto bytes = componentStream (state);

    if (component == nullptr || bytes.isEmpty())
        return false;

    Steinberg::MemoryStream stream (bytes.getData(), (Steinberg::TSize) bytes.getSize());
    return component->setState (&stream) == Steinberg::kResultOk;
}
} // namespace

void restoreState (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    auto [stream, size] = openRegularFile (file, "state file");
    juce::MemoryBlock state;

    // Read no more than a state can be, whatever the file's size says (it may grow meanwhile).
    if (size > maxStateFileBytes || stream->readIntoMemoryBlock (state, maxStateFileBytes + 1) > (size_t) maxStateFileBytes)
        fail ("\"" + file.getFullPathName() + "\" is not a state file saved by this tool: it is larger than "
              + juce::String (maxStateFileBytes >> 20) + " MiB, more than any state");

    if (! isToolState (state))
        fail ("\"" + file.getFullPathName() + "\" is not a state file saved by this tool");

    if (! componentTakesState (plugin, state))
        fail ("the plug-in refuses the state in \"" + file.getFullPathName() + "\": it is damaged");

    plugin.setStateInformation (state.getData(), (int) state.getSize());
}
} // namespace renderhost
