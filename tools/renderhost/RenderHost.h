#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// Hosting helpers of the command-line render tool: load a VST3 bundle through the framework's
// VST3 hosting, find parameters and programs by name or index, render audio, move state.
// Every failure is a RenderError with a one-line message.
namespace renderhost
{
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A command line the tool does not follow as given (exit 2, as a wrong option is): of the
// hosting helpers, a value that a parameter does not take.
struct CommandLineError : RenderError
{
    using RenderError::RenderError;
};

// A name's bytes as the framework's string holds them, UTF-8 or not (its constructors from a C
// or standard string decode and encode them again, which changes or overruns other bytes).
juce::String fromBytes (const std::string& bytes);

// A text as one line: control characters (a newline, an escape, C1 controls) shown escaped as
// \n, \r, \t or \xHH for each byte; other bytes, UTF-8 or not, as they are.
std::string oneLine (const std::string& text);

// Creates the first plug-in class of a .vst3 bundle, with every bus enabled, not yet prepared:
// settings made now are in force from the first sample once it is prepared (the strip settles
// its ramps in prepareToPlay).
std::unique_ptr<juce::AudioPluginInstance> createVst3 (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize);

// Prepares the plug-in for offline stereo processing.
void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

// createVst3, then prepare.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle,
                                                     double sampleRate,
                                                     int blockSize);

// Where a tool looks for a plug-in when none is given: `candidates` in order (the first that
// exists wins); otherwise a RenderError listing where it looked.
juce::File findPlugin (const juce::Array<juce::File>& candidates, const juce::String& what);

// The running executable, and its folder.
juce::File executableFile();
juce::File executableFolder();

// The VST3 wrapper adds a bypass and a program-change parameter after the plug-in's own; these
// are told apart so listings can mark them.
bool isWrapperParameter (juce::AudioPluginInstance& plugin, const juce::AudioProcessorParameter& p);

// A parameter by index ("12") or by name (exact, then ignoring case and spaces).
juce::AudioProcessorParameter& findParameter (juce::AudioPluginInstance& plugin, const juce::String& key);

// A program by index ("3") or by name (exact, then ignoring case and spaces).
int findProgram (juce::AudioPluginInstance& plugin, const juce::String& key);

// A whole text as a decimal number in min..max; none for anything else (other text after the
// number, an exponent of more than three digits, a value out of range).
std::optional<double> readNumber (const juce::String& text, double min, double max);

// "key=value": value is a normalised number in 0..1. An unknown parameter is a RenderError, a
// value outside 0..1 a CommandLineError.
void setParameterNormalised (juce::AudioPluginInstance& plugin, const juce::String& assignment);

// The refusal of a normalised value that is not a number from 0 to 1.
juce::String notANormalisedValue (const juce::String& key, const juce::String& valueText);

// "key=text": the plug-in parses the text into a value, which is set only if it shows that text
// again (ignoring case and spaces; a number may differ by the display's rounding). The VST3
// wrapper's program parameter takes a program name or index, as --program does. An unknown
// parameter or program is a RenderError, a text that shows no value a CommandLineError.
void setParameterText (juce::AudioPluginInstance& plugin, const juce::String& assignment);

// Whether `shown`, a parameter's text for a value, shows what `typed` asked for.
bool textShows (const juce::String& typed, const juce::String& shown);

// Runs one process call without samples. Changes that the plug-in makes itself while the host
// calls its edit controller (the strip resets "Order" on a program change) travel back to the
// host only through the next process call, and the host then hands them to the controller. A
// host running audio does this within a block; doing it at once keeps such a late report from
// undoing a parameter set right after the program change.
void deliverPluginChanges (juce::AudioPluginInstance& plugin);

// Selects a program, checks that the plug-in took it and delivers the plug-in's own changes.
void selectProgram (juce::AudioPluginInstance& plugin, const juce::String& key);

// The component stream inside a state saved by the framework's VST3 host (the tool's state
// files); empty when it holds none.
juce::MemoryBlock componentStream (const juce::MemoryBlock& hostState);

// One line per parameter and per program.
juce::String describe (juce::AudioPluginInstance& plugin);

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 48000.0;
};

// Audio read block by block.
class AudioSource
{
public:
    virtual ~AudioSource() = default;

    // Fills the first dest.getNumChannels() channels (at most numChannels) of dest with the next
    // numSamples samples.
    virtual void read (juce::AudioBuffer<float>& dest, int numSamples) = 0;

    double sampleRate = 48000.0;
    juce::int64 length = 0; // samples
    int numChannels = 0;
    juce::StringArray notes; // what the user should know about the input
    juce::int64 nonFinite = 0; // samples read so far that were NaN or infinite, read as 0
};

// A WAV file, as long as the file really is: a header declaring more samples than the file
// holds is noted and the samples held are read. Its header is checked before any sample is
// read; a file without samples, or one a reader cannot trust (no "fmt " or "data" chunk, "data"
// before "fmt ", 0 channels, a rate outside 8000..384000 Hz, a format the tool does not read),
// is refused naming the reason. Integer samples of 1 to 32 bits (12 and 20-bit ones in their
// 16 and 24-bit containers) and 32-bit float are read.
std::unique_ptr<AudioSource> openWav (const juce::File& file);

// A deterministic stereo test signal: a plucked chord, a low thump on every beat and a short
// noise burst, with loud and quiet passages for the dynamics to act on.
std::unique_ptr<AudioSource> openDemoSignal (double sampleRate, double seconds);

// The whole of a WAV file or of the demo signal at once.
Audio readWav (const juce::File& file);
Audio makeDemoSignal (double sampleRate, double seconds);

// Refuses what the tool cannot write: a folder, a path whose folder does not exist, a file the
// user may not replace (see checkReplaceable).
void checkOutputFile (const juce::File& file);

class AtomicFile;

// Processes the buffer in place, block by block, as stereo (a mono input is copied to both
// channels first; channels beyond the second are dropped).
void render (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize);

struct RenderResult
{
    juce::int64 samples = 0;
    float peak = 0.0f;
};

// Renders the source through the plug-in block by block, as render does, into a stereo WAV
// file. The file is written beside `output` under a temporary name and renamed over it once
// complete, so a failure leaves no partial file and an existing file as it was. `progress`
// hears the fraction done after each block.
RenderResult renderToWav (juce::AudioPluginInstance& plugin, AudioSource& source, const juce::File& output,
                          int bitsPerSample, int blockSize, const std::function<void (double)>& progress = {});

// The same into a file the caller commits (after its other files are written too).
RenderResult renderToWav (juce::AudioPluginInstance& plugin, AudioSource& source, AtomicFile& output,
                          int bitsPerSample, int blockSize, const std::function<void (double)>& progress = {});

// The largest state file read: the strip's states are a few KB.
constexpr juce::int64 maxStateFileBytes = 1 << 20;

// State files hold the host's view of the plug-in's state (its component and controller
// streams), as getStateInformation of the hosted instance returns it. A file is checked to be
// exactly that (the framework's state blob around a VST3PluginState element holding base64
// streams) before the framework reads it; what is not a regular file, or is larger than
// maxStateFileBytes, is refused before it is read.
void saveState (juce::AudioPluginInstance& plugin, const juce::File& file);
juce::MemoryBlock getState (juce::AudioPluginInstance& plugin);
void restoreState (juce::AudioPluginInstance& plugin, const juce::File& file);
} // namespace renderhost
