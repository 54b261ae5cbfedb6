// The built VST3 bundle under a storm: its audio runs on a thread of its own while the host's
// message thread sets values, selects programs, saves and restores, and the open editor polls
// the plug-in. Built with ThreadSanitizer, any race it meets fails the run.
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

constexpr int kLink = 2;
constexpr int kNumPrograms = 11;

// Audio blocks of a test signal, about one a millisecond, until destroyed; beforeBlock runs on
// the audio thread before each (a host's automation).
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p, std::function<void()> beforeBlockIn = {})
        : plugin (p), beforeBlock (std::move (beforeBlockIn)), thread ([this] { run(); }) {}

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    // Waits until n more blocks have run.
    void awaitBlocks (int n) const
    {
        for (const int target = blocks.load() + n; blocks.load() < target;)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;

        for (int position = 0; ! stop; position += kBlockSize)
        {
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < kBlockSize; ++k)
                    buffer.setSample (c, k, 0.5f * (float) std::sin ((c + 1) * 0.03 * (position + k)));

            if (beforeBlock)
                beforeBlock();

            plugin.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < kBlockSize; ++k)
                    if (! std::isfinite (buffer.getSample (c, k)))
                        finite = false;

            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::function<void()> beforeBlock;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// A fixed number of actions on the message thread, with audio blocks running through all of
// them: before every tenth action at least one more block has run, however fast either side is.
// After each, the message loop runs a little: the editor's timers and the plug-in's reports run
// on it.
template <class Action>
void storm (const AudioThread& audio, juce::Random& random, Action&& action)
{
    for (int i = 0; i < 300; ++i)
    {
        if (i % 10 == 0)
            audio.awaitBlocks (1);

        action();
        pump (random.nextInt (4));
    }
}

// Saves the state, or restores one saved before.
void saveOrRestore (juce::AudioPluginInstance& plugin, std::vector<juce::MemoryBlock>& states, bool save, juce::Random& random)
{
    if (save)
    {
        states.emplace_back();
        plugin.getStateInformation (states.back());
    }
    else
    {
        const auto& state = states[(size_t) random.nextInt ((int) states.size())];
        plugin.setStateInformation (state.getData(), (int) state.getSize());
    }
}

// Once a storm is over, the host's view comes to what a state saved now holds: a continuous
// value exactly, a stepped one as its step (a value the host set off the grid stays as it was set
// in the host's view, showing the step the plug-in holds). The reports reach the host on the
// message loop. Returns the parameters that differ, but for `unchecked`.
std::string differencesFromSaved (juce::AudioPluginInstance& plugin, int unchecked = -1)
{
    auto& parameters = plugin.getParameters();
    const auto saved = savedValues (plugin);
    const auto sameStep = [&] (int i, float a, float b)
    {
        return parameters[i]->isDiscrete() ? parameters[i]->getText (a, 64) == parameters[i]->getText (b, 64) : a == b;
    };
    std::string differences;

    testloop::runUntil ([&]
    {
        differences.clear();
        const auto host = hostValues (plugin);

        for (int i = 0; i < kNumParameters; ++i)
            if (i != unchecked && ! sameStep (i, host[(size_t) i], saved[(size_t) i]))
                differences += " " + std::to_string (i) + ": " + std::to_string (host[(size_t) i]) + " vs " + std::to_string (saved[(size_t) i]);

        return differences.empty();
    });

    return differences;
}
} // namespace

TEST (Vst3Storm, HostChangesAudioAndAnOpenEditorTogether)
{
    auto plugin = renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
    ASSERT_NE (plugin, nullptr);

    // The editor in a window of its own on the display, as a host shows it.
    const editortest::IgnoredXErrors hostLikeXErrorHandling;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pump (50);
    ASSERT_TRUE (editor->isShowing());

    auto& parameters = plugin->getParameters();
    juce::Random random (0x5702);
    std::vector<juce::MemoryBlock> states;

    {
        AudioThread audio (*plugin);

        storm (audio, random, [&]
        {
            const int kind = random.nextInt (100);

            if (kind < 55)
            {
                parameters[random.nextInt (kNumParameters)]->setValueNotifyingHost (random.nextFloat());
            }
            else if (kind < 65)
            {
                auto& link = *parameters[kLink];
                link.setValueNotifyingHost (link.getValue() >= 0.5f ? 0.0f : 1.0f);
            }
            else if (kind < 80)
            {
                plugin->setCurrentProgram (random.nextInt (kNumPrograms));
            }
            else
            {
                saveOrRestore (*plugin, states, kind < 90 || states.empty(), random);
            }
        });

        // The host goes on playing. A block that ran through the last changes may still have set
        // a value the host had before, and the host holds the newer one for its next block; the
        // message loop no longer runs, so the second of these blocks starts after every change.
        audio.awaitBlocks (2);

        EXPECT_TRUE (audio.finite);
    }

    EXPECT_EQ (differencesFromSaved (*plugin), "") << "host vs saved";

    editor->setVisible (false);
    editor = nullptr;
    pump (50);
}

// Automation of a linked gain in the process call while the host saves and restores on its
// message thread: the Link mirror the strip makes in a block reaches the host's view, whatever
// restore runs at the same time. The automated gain itself is not compared: the framework's host
// also hands each automated value to the controller from its message loop, later, and one handed
// over after a restore sets the processor back to it while the host's view keeps the restore's.
// The mirror of such a late value is an edit made while a block may run: the host holds it for
// its next process call, and the block still sets the host's earlier value. So the host goes on
// playing, without automation, until a block has started after the last edit, as a host does.
TEST (Vst3Storm, LinkedGainAutomationWhileTheHostRestores)
{
    auto plugin = renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
    ASSERT_NE (plugin, nullptr);

    auto& parameters = plugin->getParameters();
    parameters[kLink]->setValueNotifyingHost (1.0f);
    pump (50);

    std::vector<juce::MemoryBlock> states (1);
    plugin->getStateInformation (states.back());

    {
        juce::Random automation (0x11a7);
        std::atomic<bool> automating { true };
        AudioThread audio (*plugin, [&]
        {
            if (automating)
                parameters[0]->setValue (automation.nextFloat());
        });
        juce::Random random (0x5703);
        storm (audio, random, [&] { saveOrRestore (*plugin, states, random.nextBool(), random); });

        // The message loop no longer runs: the second of these blocks starts after every edit.
        automating = false;
        audio.awaitBlocks (2);

        EXPECT_TRUE (audio.finite);
    }

    EXPECT_EQ (differencesFromSaved (*plugin, 0), "") << "host vs saved";
}
