#include "RenderHost.h"

#include <cmath>

namespace renderhost
{
namespace
{
[[noreturn]] void fail (const juce::String& message)
{
    throw RenderError (message.toStdString());
}

bool isIndexText (const juce::String& key)
{
    return key.isNotEmpty() && key.containsOnly ("0123456789");
}

// Position of `key` among count named things: an index ("12"), else the first name equal to
// it, else the first equal ignoring case.
template <typename NameOf>
int findByKey (const juce::String& key, int count, const juce::String& what, NameOf&& nameOf)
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

    for (int i = 0; i < count; ++i)
        if (nameOf (i).equalsIgnoreCase (key))
            return i;

    fail ("unknown " + what + " \"" + key + "\" (--list shows them)");
}

// Splits "key=value" at the first '='.
std::pair<juce::String, juce::String> splitAssignment (const juce::String& assignment)
{
    const auto eq = assignment.indexOfChar ('=');

    if (eq <= 0)
        fail ("expected NAME=VALUE, got \"" + assignment + "\"");

    return { assignment.substring (0, eq).trim(), assignment.substring (eq + 1).trim() };
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        fail ("no plug-in at \"" + bundle.getFullPathName() + "\"");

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
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, blockSize);
    return plugin;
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
    return *params[findByKey (key, params.size(), "parameter", [&] (int i) { return params[i]->getName (1024); })];
}

int findProgram (juce::AudioPluginInstance& plugin, const juce::String& key)
{
    return findByKey (key, plugin.getNumPrograms(), "program", [&] (int i) { return plugin.getProgramName (i); });
}

void setParameterNormalised (juce::AudioPluginInstance& plugin, const juce::String& assignment)
{
    const auto [key, valueText] = splitAssignment (assignment);
    auto& param = findParameter (plugin, key);

    const auto number = valueText.getCharPointer();
    auto end = number;
    const auto value = juce::CharacterFunctions::readDoubleValue (end);

    if (valueText.isEmpty() || ! end.isEmpty() || ! std::isfinite (value) || value < 0.0 || value > 1.0)
        fail ("value for \"" + key + "\" must be a number from 0 to 1, got \"" + valueText + "\" (use --param-text for texts)");

    param.setValueNotifyingHost ((float) value);
}

void setParameterText (juce::AudioPluginInstance& plugin, const juce::String& assignment)
{
    const auto [key, text] = splitAssignment (assignment);
    auto& param = findParameter (plugin, key);
    param.setValueNotifyingHost (param.getValueForText (text));
}

void deliverPluginChanges (juce::AudioPluginInstance& plugin)
{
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

Audio readWav (const juce::File& file)
{
    if (! file.existsAsFile())
        fail ("no input file \"" + file.getFullPathName() + "\"");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        fail ("\"" + file.getFullPathName() + "\" is not a readable WAV file");

    if (reader->numChannels < 1 || reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0
        || reader->lengthInSamples > (juce::int64) 1 << 30)
        fail ("\"" + file.getFullPathName() + "\" has an unsupported format ("
              + juce::String (reader->numChannels) + " channels, " + juce::String (reader->sampleRate) + " Hz)");

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        fail ("cannot read the samples of \"" + file.getFullPathName() + "\"");

    return audio;
}

void writeWav (const juce::File& file, const Audio& audio, int bitsPerSample)
{
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        fail ("bits per sample must be 16, 24 or 32");

    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        fail ("cannot write \"" + file.getFullPathName() + "\"");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), audio.sampleRate, (unsigned int) audio.buffer.getNumChannels(),
                             bitsPerSample, {}, 0));

    if (writer == nullptr)
        fail ("cannot write a WAV file with " + juce::String (audio.buffer.getNumChannels()) + " channels at "
              + juce::String (audio.sampleRate) + " Hz");

    stream.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (audio.buffer, 0, audio.buffer.getNumSamples()) || ! writer->flush())
        fail ("cannot write \"" + file.getFullPathName() + "\"");
}

Audio makeDemoSignal (double sampleRate, double seconds)
{
    const auto numSamples = (int) std::lround (sampleRate * seconds);
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.buffer.setSize (2, numSamples);
    audio.buffer.clear();

    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beatSeconds = 0.5;
    const double chordHz[] { 110.0, 164.81, 220.0, 277.18, 329.63 };
    juce::Random random (0x5eed);

    auto* left = audio.buffer.getWritePointer (0);
    auto* right = audio.buffer.getWritePointer (1);

    for (int n = 0; n < numSamples; ++n)
    {
        const double t = n / sampleRate;
        const double beatTime = std::fmod (t, beatSeconds);
        const int beat = (int) (t / beatSeconds);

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

        left[n] = (float) (level * (0.6 * chordL + 0.8 * thump) + noise);
        right[n] = (float) (level * (0.6 * chordR + 0.8 * thump) + noise);
    }

    return audio;
}

void render (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize)
{
    if (blockSize < 1)
        fail ("block size must be positive");

    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());

    juce::AudioBuffer<float> work (channels, numSamples);
    work.clear();

    for (int c = 0; c < juce::jmin (2, plugin.getTotalNumInputChannels()); ++c)
        work.copyFrom (c, 0, buffer, juce::jmin (c, buffer.getNumChannels() - 1), 0, numSamples);

    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - start);
        juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), channels, start, n);
        midi.clear();
        plugin.processBlock (block, midi);
    }

    buffer.setSize (2, numSamples, false, false, true);

    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, work, juce::jmin (c, juce::jmax (1, plugin.getTotalNumOutputChannels()) - 1), 0, numSamples);
}

void saveState (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);

    if (state.isEmpty())
        fail ("the plug-in returned no state");

    if (! file.replaceWithData (state.getData(), state.getSize()))
        fail ("cannot write state file \"" + file.getFullPathName() + "\"");
}

void restoreState (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock state;

    if (! file.existsAsFile() || ! file.loadFileAsData (state))
        fail ("cannot read state file \"" + file.getFullPathName() + "\"");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState") || xml->getChildByName ("IComponent") == nullptr)
        fail ("\"" + file.getFullPathName() + "\" is not a state file saved by this tool");

    plugin.setStateInformation (state.getData(), (int) state.getSize());
}
} // namespace renderhost
