// The built VST3 bundle, loaded through the framework's VST3 hosting as a host would load it.
#include "EngineSupport.h"
#include "RenderHost.h"
#include "Vst3HostSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
// Loads the built VST3 bundle through JUCE's hosting and checks its description, parameter list,
// programs, state handling and audio against the strip engine created directly. A Settings value
// is pushed through the hosted instance by applyToPlugin and through the engine by applyToEngine,
// which imitates the wrapper's handling of the same host calls. Both are then rendered on the same
// demo signal and compared sample for sample with firstDifference, where -1 means no difference.
// State checks rely on the plug-in's component stream beginning with exactly the bytes the engine
// saves for itself.
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;
// The strip's own parameters only; the wrapper adds its bypass and program parameters after them,
// at 62 and 63.
constexpr int kNumStripParameters = 62;

const juce::File bundle { CORVEX_VST3_BUNDLE };

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    return renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
}

std::unique_ptr<juce::AudioProcessor> createEngine()
{
    return formats_test::createEngine (kSampleRate, kBlockSize);
}

// One configuration for both sides: the program is applied first, then the values in the order
// listed, so a later entry can override what the program or an earlier entry set.
struct Settings
{
    int program = -1;                           // -1: keep the current program
    std::vector<std::pair<int, float>> values;  // host parameter index, normalised value
};

// Compares exactly, so only a real change produces a set and a host notification; equal values
// leave the engine untouched.
void setIfChanged (juce::AudioProcessorParameter& p, float v)
{
    if (p.getValue() != v)
        p.setValueNotifyingHost (v);
}

// A program change as a host running audio makes it: the change, then (at the latest) the next
// block, which carries the strip's own report of its "Order" reset back to the host.
void changeProgram (juce::AudioPluginInstance& plugin, int program)
{
    plugin.setCurrentProgram (program);
    renderhost::deliverPluginChanges (plugin);
}

void applyToPlugin (juce::AudioPluginInstance& plugin, const Settings& s)
{
    // A negative program keeps the one in force; otherwise the change and its delivered reports
    // come before any value.
    if (s.program >= 0)
        changeProgram (plugin, s.program);

    // Every value is sent, changed or not, as a host would send it; the engine side filters
    // unchanged ones instead.
    for (auto [index, value] : s.values)
        plugin.getParameters()[index]->setValueNotifyingHost (value);
}

// What the VST3 wrapper does with the same host calls: the edit controller sets each changed
// value on the message thread, and the first process call delivers the host's queued values to
// the processor once more.
void applyToEngine (juce::AudioProcessor& engine, const Settings& s)
{
    // The engine is only switched when the program differs, since a hosted program change to the
    // program already in force is not compared here.
    if (s.program >= 0 && s.program != engine.getCurrentProgram())
    {
        engine.setCurrentProgram (s.program);

        // A two-channel buffer with zero samples gives the engine a process call after the program
        // change without rendering any audio.
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        engine.processBlock (empty, midi);
    }

    // The first pass stands for the controller's sets, the second for the first process call
    // delivering the queued values again; setIfChanged makes the second pass set only values that
    // a later entry in the first pass moved.
    for (int pass = 0; pass < 2; ++pass)
        for (auto [index, value] : s.values)
            setIfChanged (*engine.getParameters()[index], value);
}

juce::AudioBuffer<float> demoSignal (double seconds)
{
    // At 48 kHz one second is 48000 samples per channel.
    return renderhost::makeDemoSignal (kSampleRate, seconds).buffer;
}

// Renders in place; the Analog stages draw noise from the C library generator, so it is reseeded
// to give every rendering the same noise.
void renderPlugin (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer)
{
    // Reseeding to the same value before every hosted render makes the drawn noise identical
    // across renders and instances.
    std::srand (1);
    renderhost::render (plugin, buffer, kBlockSize);
}

void renderEngine (juce::AudioProcessor& engine, juce::AudioBuffer<float>& buffer)
{
    // Uses the same block size as the hosted render, so both sides process the signal in identical
    // chunks.
    formats_test::renderEngine (engine, buffer, kBlockSize);
}

using formats_test::firstDifference;

juce::MemoryBlock engineState (juce::AudioProcessor& engine)
{
    juce::MemoryBlock state;
    // The engine's own blob, used as the expected prefix of the plug-in's component stream.
    engine.getStateInformation (state);
    return state;
}

// The component stream starts with the strip's blob; the wrapper appends its own data after it.
bool startsWith (const juce::MemoryBlock& block, const juce::MemoryBlock& prefix)
{
    // An empty prefix never matches, so an engine that saves nothing cannot pass; a prefix longer
    // than the block is refused before memcmp reads past it.
    return block.getSize() >= prefix.getSize() && prefix.getSize() > 0
           && std::memcmp (block.getData(), prefix.getData(), prefix.getSize()) == 0;
}

using vst3_test::componentState;

std::vector<juce::String> expectedParameterNames()
{
    // Names in host index order: 17 Pre., 14 Comp., three sets of 9 EQ names, 3 further EQ names
    // and Order, 62 in all, matching kNumStripParameters.
    const char* pre[] { "Input gain", "Output level", "Link", "Hi boost", "Hi frequency", "Low boost",
                        "Low frequency", "EQ on", "Polarity", "Analog", "Lowpass frequency", "Lowpass slope",
                        "Low filter on", "Highpass frequency", "Highpass slope", "High filter on", "Bypass" };
    const char* comp[] { "Input", "Output", "Attack", "Release", "Mix", "Ratio", "SC High Pass Filter",
                         "Continuous Attack", "Continuous Release", "Stereo Link", "Bypass", "Continuous ON",
                         "Link ON", "Analog ON" };
    const char* eqSet[] { "Hi atten. freq.", "Hi attenuation", "Hi boost", "Hi frequency", "Hi bandwidth",
                          "Low boost", "Low frequency", "Low attenuation", "Pad" };

    std::vector<juce::String> names;

    for (auto* n : pre)
        names.push_back (juce::String ("Pre. ") + n);

    for (auto* n : comp)
        names.push_back (juce::String ("Comp. ") + n);

    // The suffix loop is outermost, so all nine plain EQ names come first, then the nine with "
    // mid", then the nine with " side".
    for (auto* suffix : { "", " mid", " side" })
        for (auto* n : eqSet)
            names.push_back (juce::String ("EQ ") + n + suffix);

    for (auto* n : { "Mid / Side", "Analog", "EQ In" })
        names.push_back (juce::String ("EQ ") + n);

    // Order is the last strip parameter, host index 61, as used by OrderTextsReachTheHost.
    names.push_back ("Order");
    return names;
}

class Vst3Plugin : public testing::Test
{
protected:
    void SetUp() override
    {
        // A VST3 bundle is a directory, so a missing or wrongly built bundle fails here with its
        // path before loading is tried.
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_F (Vst3Plugin, DescribesItselfAsAStereoEffect)
{
    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ (desc.name, "Tolvar Corvex");
    EXPECT_EQ (desc.manufacturerName, "Brevant");
    EXPECT_EQ (desc.version, "1.2.0");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_FALSE (desc.isInstrument);
    EXPECT_TRUE (desc.category.contains ("Fx")) << desc.category;
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    // Stereo only: the bundle refuses other layouts.
    plugin->releaseResources();
    // Builds a layout with exactly one input bus and one output bus, the shapes
    // checkBusesLayoutSupported is asked about.
    const auto layout = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
}

TEST_F (Vst3Plugin, ExposesTheStripParametersUnderTheirHostIndices)
{
    const auto& params = plugin->getParameters();
    const auto names = expectedParameterNames();
    ASSERT_EQ ((int) names.size(), kNumStripParameters);

    // The wrapper adds its bypass and program-change parameters after the strip's own.
    ASSERT_EQ (params.size(), kNumStripParameters + 2);
    // The wrapper's bypass parameter sits right after the strip's parameters, followed by its
    // program parameter.
    EXPECT_EQ (plugin->getBypassParameter(), params[kNumStripParameters]);
    EXPECT_EQ (params[kNumStripParameters + 1]->getName (64), "Program");

    for (int i = 0; i < kNumStripParameters; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (params[i]->getName (1024), names[(size_t) i]);

        // Legacy identifiers: the VST3 parameter ID is the host index, so stored automation stays valid.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), juce::String (i));
        EXPECT_TRUE (params[i]->isAutomatable());
    }
}

TEST_F (Vst3Plugin, StartsAtTheParameterDefaults)
{
    auto engine = createEngine();

    for (int i = 0; i < kNumStripParameters; ++i)
    {
        SCOPED_TRACE (i);
        // Both the current values and the defaults must match the engine exactly, not just
        // approximately.
        EXPECT_EQ (plugin->getParameters()[i]->getValue(), engine->getParameters()[i]->getValue());
        EXPECT_EQ (plugin->getParameters()[i]->getDefaultValue(), engine->getParameters()[i]->getDefaultValue());
    }
}

TEST_F (Vst3Plugin, OrderTextsReachTheHost)
{
    struct Case { float value; const char* text; };
    // The six orders sit at steps of 0.2 across the normalised range, one text per step.
    const Case cases[] { { 0.0f, "Pre Comp EQ" }, { 0.2f, "Pre EQ Comp" }, { 0.4f, "Comp Pre EQ" },
                         { 0.6f, "Comp EQ Pre" }, { 0.8f, "EQ Pre Comp" }, { 1.0f, "EQ Comp Pre" } };

    auto* order = plugin->getParameters()[61];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (order->getText (c.value, 128), c.text);

        // After a real set, the current value must read back as the same text, not only the
        // conversion of a given value.
        order->setValueNotifyingHost (c.value);
        EXPECT_EQ (order->getCurrentValueAsText(), c.text);
    }
}

TEST_F (Vst3Plugin, ListsTheElevenFactoryPrograms)
{
    const char* expected[] { "Default", "BASS- Overdrive And Fat", "DRUMS- Beefy Drum Room",
                             "DRUMS- Snare Overdrive", "DRUMS- Use me on every channel",
                             "FILTER-  Automated LPF and HPF", "GUITAR- Overdrive", "KEYS- Tb 303 Overdrive",
                             "MIX- Master Mix", "VOCALS- Overdriven Telephone", "VOCALS- Warm" };

    // Eleven factory programs; the names are compared exactly, including the double space in the
    // FILTER entry.
    ASSERT_EQ (plugin->getNumPrograms(), 11);

    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (plugin->getProgramName (i), expected[i]) << i;

    // Setting a program must be reported back by getCurrentProgram.
    plugin->setCurrentProgram (6);
    EXPECT_EQ (plugin->getCurrentProgram(), 6);
}

TEST_F (Vst3Plugin, ProcessesAudioAndPassesItUnchangedWhenBypassed)
{
    const auto input = demoSignal (1.0);

    auto processed = input;
    renderPlugin (*plugin, processed);

    auto bypassedPlugin = loadPlugin();
    // Bypass is switched on a second, fresh instance, so the processed instance above keeps its
    // default settings.
    bypassedPlugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    auto bypassed = input;
    renderPlugin (*bypassedPlugin, bypassed);

    // With host bypass the output must equal the input in every sample.
    EXPECT_EQ (firstDifference (bypassed, input), -1) << "host bypass must not touch the audio";

    // Processed: finite, not silent, and not the input.
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < processed.getNumSamples(); ++n)
            ASSERT_TRUE (std::isfinite (processed.getSample (c, n))) << c << " " << n;

    // An RMS above 0.01 on each channel shows the processed output is not silent on either side.
    EXPECT_GT (processed.getRMSLevel (0, 0, processed.getNumSamples()), 0.01f);
    EXPECT_GT (processed.getRMSLevel (1, 0, processed.getNumSamples()), 0.01f);
    EXPECT_NE (firstDifference (processed, input), -1);
}

TEST_F (Vst3Plugin, RestoredStateHoldsEverySavedValue)
{
    // A program, then values off the step grid, Link off with unmirrored gains, another order.
    const Settings settings { 3, { { 2, 0.0f }, { 0, 0.8123457f }, { 1, 0.3141593f }, { 22, 0.5f },
                                   { 26, 0.27182818f }, { 35, 0.7071068f }, { 58, 0.5f }, { 61, 0.6f } } };
    // Index 2 (Link) is set to 0 before the gains at 0 and 1, so setting the input gain cannot
    // mirror it onto the output level.
    applyToPlugin (*plugin, settings);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    auto restored = loadPlugin(); // Link is on here: the restore must not mirror the gains
    restored->setStateInformation (state.getData(), (int) state.getSize());

    const auto blob = componentState (*plugin);
    // More than 8 bytes rules out a blob that holds little beyond its four-byte tag.
    ASSERT_GT (blob.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) blob.getData(), 4), "VC2!");
    // The restored instance must save byte for byte the same component blob, so nothing was lost
    // or mirrored by the restore.
    EXPECT_TRUE (componentState (*restored) == blob) << "the restored plug-in saves different bytes";

    // The strip reads the same values from the blob, and the host's view after the restore shows them.
    auto engine = createEngine();
    engine->setStateInformation (blob.getData(), (int) blob.getSize());
    // The engine reading the blob saves exactly its leading bytes, so the data the wrapper appends
    // after them is ignored by the strip.
    EXPECT_TRUE (startsWith (blob, engineState (*engine)));

    for (int i = 0; i < kNumStripParameters; ++i)
        EXPECT_EQ (restored->getParameters()[i]->getValue(), engine->getParameters()[i]->getValue()) << i;

    // Each value set by the host, including those off the step grid, must come back exactly.
    for (auto [index, value] : settings.values)
        EXPECT_EQ (restored->getParameters()[index]->getValue(), value) << index;
}

TEST_F (Vst3Plugin, RestoredStateRendersLikeTheEngineRestoredDirectly)
{
    const Settings settings { 9, { { 2, 0.0f }, { 0, 0.8123457f }, { 1, 0.3141593f }, { 10, 0.55f }, { 17, 0.7f },
                                   { 22, 0.5f }, { 26, 0.27182818f }, { 33, 0.4f }, { 42, 0.3f }, { 58, 0.5f },
                                   { 61, 0.6f } } };
    applyToPlugin (*plugin, settings);
    const auto blob = componentState (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto restored = loadPlugin();
    restored->setStateInformation (state.getData(), (int) state.getSize());

    auto engine = createEngine();
    // The engine is restored from the component blob alone, without the wrapper, and serves as the
    // reference rendering.
    engine->setStateInformation (blob.getData(), (int) blob.getSize());

    const auto input = demoSignal (2.0);
    auto hosted = input;
    auto direct = input;
    renderPlugin (*restored, hosted);
    renderEngine (*engine, direct);

    // Two seconds at 48 kHz are 96000 samples per channel; any value but -1 is the index of the
    // first sample that differs.
    const int diff = firstDifference (hosted, direct);
    EXPECT_EQ (diff, -1) << "first difference at sample " << diff;
}

TEST_F (Vst3Plugin, GarbageStateChangesNothing)
{
    const auto before = componentState (*plugin);

    juce::MemoryBlock garbage;
    // Twelve bytes of plain text that form no valid state; the component state must stay byte for
    // byte as before.
    garbage.append ("VST3 garbage", 12);
    plugin->setStateInformation (garbage.getData(), (int) garbage.getSize());

    EXPECT_TRUE (componentState (*plugin) == before);
}

// Hosted through VST3 and driven directly, the strip must compute the same samples.
class Vst3MatchesEngine : public testing::TestWithParam<std::pair<const char*, Settings>>
{
};

TEST_P (Vst3MatchesEngine, BitForBit)
{
    const auto& settings = GetParam().second;

    // Each case loads a fresh instance, so settings from one case never carry into the next.
    auto plugin = loadPlugin();
    applyToPlugin (*plugin, settings);

    auto engine = createEngine();
    applyToEngine (*engine, settings);

    // The processor inside the bundle holds the same values as the engine (its saved bytes match).
    EXPECT_TRUE (startsWith (componentState (*plugin), engineState (*engine)));

    // The host's view of the values it set.
    for (auto [index, value] : settings.values)
        EXPECT_EQ (plugin->getParameters()[index]->getValue(), engine->getParameters()[index]->getValue()) << index;

    const auto input = demoSignal (2.0);
    auto hosted = input;
    auto direct = input;
    renderPlugin (*plugin, hosted);
    renderEngine (*engine, direct);

    const int diff = firstDifference (hosted, direct);
    // The channel 0 samples at the first difference are printed, or zeros when none was found.
    EXPECT_EQ (diff, -1) << "first difference at sample " << diff << ": "
                         << (diff >= 0 ? hosted.getSample (0, diff) : 0.0f) << " vs "
                         << (diff >= 0 ? direct.getSample (0, diff) : 0.0f);
}

// Cases cover the defaults, a program alone, a program with the reversed order, hand-set values
// with no program, and modules bypassed by their own switches.
INSTANTIATE_TEST_SUITE_P (
    Settings, Vst3MatchesEngine,
    testing::Values (
        std::make_pair ("Defaults", Settings {}),
        std::make_pair ("DrumRoomProgram", Settings { 2, {} }),
        std::make_pair ("TelephoneProgramReversedOrder", Settings { 9, { { 61, 1.0f } } }),
        std::make_pair ("HandSetAnalogOff", Settings { -1, { { 0, 0.75f }, { 3, 0.6f }, { 9, 0.0f }, { 12, 1.0f },
                                                             { 10, 0.4f }, { 17, 0.8f }, { 22, 1.0f }, { 30, 0.0f },
                                                             { 33, 0.5f }, { 58, 0.5f }, { 59, 0.0f }, { 61, 0.4f } } }),
        std::make_pair ("BypassedModules", Settings { -1, { { 16, 1.0f }, { 27, 1.0f }, { 60, 0.0f } } })),
    [] (const auto& info) { return std::string (info.param.first); });
