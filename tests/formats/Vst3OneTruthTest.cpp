// What a host reads, saves and hears through the built VST3 bundle agree at once: after a
// program change, a restore and a Link mirror, with no audio ever, with audio stopped after
// one block, and with audio running on its own thread.
#include "BlockThread.h"
#include "EngineSupport.h"
#include "MessageLoop.h"
#include "Vst3HostSupport.h"
#include "XErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using namespace vst3_test;

constexpr int kInputGain = 0, kOutputLevel = 1, kLink = 2, kScHpf = 17 + 6;

// Runs the plug-in's audio on another thread the way the mode asks.
struct AudioThread
{
    AudioThread (juce::AudioPluginInstance& p, Audio mode)
        : plugin (p), blocks (mode, [this] {
              juce::AudioBuffer<float> buffer (2, kBlockSize);
              buffer.clear();
              juce::MidiBuffer midi;
              plugin.processBlock (buffer, midi);
          })
    {}

    juce::AudioPluginInstance& plugin;
    BlockThread blocks;
};

void setFromHost (juce::AudioPluginInstance& plugin, int index, float v)
{
    plugin.getParameters()[index]->setValueNotifyingHost (v);
    pump();
}

// With audio running, the host hands the mirror the plug-in edits back to its processor with a
// later block. Until a block has taken it, a restore or program change is followed by that block
// (the host's own queue, built on its audio thread): the host's set has run its course once the
// host reads the mirror and a block ran since.
void settle (juce::AudioPluginInstance& plugin, AudioThread& audio, Audio mode, float mirror)
{
    if (mode != Audio::running)
        return;

    EXPECT_TRUE (testloop::runUntil ([&] { return std::abs (plugin.getParameters()[kOutputLevel]->getValue() - mirror) < 1.0e-5f; }));
    audio.blocks.runABlock();
}

// The host's view follows the plug-in's reports, which may arrive from its message thread.
bool hostReadsWithin (juce::AudioPluginInstance& plugin, const std::vector<float>& expected)
{
    return testloop::runUntil ([&] { return hostValues (plugin) == expected; });
}

class Vst3OneTruth : public testing::TestWithParam<Audio>
{
protected:
    void SetUp() override
    {
        plugin = renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
        ASSERT_NE (plugin, nullptr);
    }

    void TearDown() override { plugin.reset(); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_P (Vst3OneTruth, ProgramReadsSavesAndRestoresAsTheProgram)
{
    AudioThread audio (*plugin, GetParam());
    setFromHost (*plugin, kInputGain, 0.2f);
    settle (*plugin, audio, GetParam(), 0.8f);
    plugin->setCurrentProgram (5);

    const auto expected = formats_test::programValues (5);
    EXPECT_TRUE (hostReadsWithin (*plugin, expected));
    EXPECT_EQ (savedValues (*plugin), expected);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    setFromHost (*plugin, kInputGain, 0.9f);
    settle (*plugin, audio, GetParam(), 0.1f);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (hostReadsWithin (*plugin, expected));
    EXPECT_EQ (savedValues (*plugin), expected);
}

TEST_P (Vst3OneTruth, RestoredGainsStayAsStoredWhateverLinkIs)
{
    auto source = renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
    setFromHost (*source, kLink, 0.0f);
    setFromHost (*source, kInputGain, 0.3f);
    setFromHost (*source, kOutputLevel, 0.3f);
    setFromHost (*source, kLink, 1.0f);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    AudioThread audio (*plugin, GetParam());
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    pump (50);

    for (const auto& values : { hostValues (*plugin), savedValues (*plugin) })
    {
        EXPECT_EQ (values[kInputGain], 0.3f);
        EXPECT_EQ (values[kOutputLevel], 0.3f);
        EXPECT_EQ (values[kLink], 1.0f);
    }
}

// While the plug-in is on, the host's value reaches the processor with its next block, or at the
// latest when the host reads the state; the mirror reaches the host and the state alike.
TEST_P (Vst3OneTruth, LinkMirrorReachesTheHostAndTheState)
{
    AudioThread audio (*plugin, GetParam());
    setFromHost (*plugin, kInputGain, 0.75f);

    auto expected = hostValues (*plugin);
    expected[kInputGain] = 0.75f;
    expected[kOutputLevel] = 0.25f;
    EXPECT_EQ (savedValues (*plugin), expected);
    EXPECT_TRUE (hostReadsWithin (*plugin, expected));
}

INSTANTIATE_TEST_SUITE_P (Audio, Vst3OneTruth,
                          testing::Values (Audio::never, Audio::stoppedAfterOneBlock, Audio::running),
                          [] (const auto& info) { return audioModeName (info.param); });

// With the editor open in a host's window the plug-in runs on the host's own thread: the
// mirror of a value the host sets still reaches the host, and it has taken it as the strip's.
TEST (Vst3OneTruthEditor, LinkMirrorReachesTheHostWithTheEditorOpen)
{
    auto plugin = renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
    ASSERT_NE (plugin, nullptr);
    const editortest::IgnoredXErrors hostLikeXErrorHandling;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pump (50);

    setFromHost (*plugin, kLink, 1.0f);
    setFromHost (*plugin, kInputGain, 0.75f);
    auto expected = savedValues (*plugin);
    ASSERT_EQ (expected[kOutputLevel], 0.25f);
    EXPECT_TRUE (hostReadsWithin (*plugin, expected));

    editor = nullptr;
    pump (50);
}

// Switches and lists reach a VST3 host with their step counts.
TEST (Vst3Steps, SteppedParametersArePublishedWithTheirSteps)
{
    auto plugin = renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
    ASSERT_NE (plugin, nullptr);
    auto& p = plugin->getParameters();

    struct Case { int index; int steps; };
    for (auto c : { Case { kLink, 2 }, Case { kScHpf, 3 }, Case { 61, 6 }, Case { 11, 5 } })
    {
        EXPECT_TRUE (p[c.index]->isDiscrete()) << c.index;
        EXPECT_EQ (p[c.index]->getNumSteps(), c.steps) << c.index;
    }

    EXPECT_FALSE (p[kInputGain]->isDiscrete());
}

// A host's state-restoration check, as a validator runs it: its test thread sets every
// parameter, the program included, at random (the host queues the values for its message
// thread) and has the saved state restored on the message thread, which first hands the
// queued values over; then each parameter in turn is set at random and the state restored.
TEST (Vst3Restoration, EveryValueComesBackAfterARandomSetAndARestore)
{
    auto plugin = renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
    ASSERT_NE (plugin, nullptr);
    juce::Random random (0x51855f1);

    const auto fromTestThread = [] (std::function<void()> fn) { std::thread (std::move (fn)).join(); };

    for (int round = 0; round < 6; ++round)
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);

        fromTestThread ([&] {
            for (auto* parameter : plugin->getParameters())
                parameter->setValue (random.nextFloat());
        });

        plugin->setStateInformation (state.getData(), (int) state.getSize());
        plugin->getStateInformation (state);

        for (auto* parameter : plugin->getParameters())
        {
            const float original = parameter->getValue();
            fromTestThread ([&] { parameter->setValue (random.nextFloat()); });
            plugin->setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_NEAR (parameter->getValue(), original, 0.1f) << parameter->getName (64) << " round " << round;
        }

        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        EXPECT_EQ (again, state) << "round " << round;
        pump (30);
    }
}
