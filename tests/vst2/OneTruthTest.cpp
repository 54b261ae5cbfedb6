// What a host reads, saves and hears through the VST2 plug-in file agree at once: after a
// program change, a restore and a Link mirror, with no audio ever, with audio stopped after one
// block, and with audio running on its own thread. The host is told of every change the strip
// makes itself on the thread that made the call, never on the audio thread.
#include "Vst2TestSupport.h"
#include "BlockThread.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace vst2_test;
using vst2host::Vst2Plugin;

namespace
{
constexpr int kBlock = 512;
constexpr int kNumParameters = 62;
constexpr int kInputGain = 0, kOutputLevel = 1, kLink = 2;

std::unique_ptr<Vst2Plugin> startedPlugin()
{
    auto plugin = loadPluginFile();
    plugin->start (kSampleRate, kBlock);
    return plugin;
}

// Runs the plug-in's audio on a thread of its own the way the mode asks.
struct AudioThread
{
    AudioThread (Vst2Plugin& p, Audio mode)
        : plugin (p), blocks (mode, [this] {
              float* channels[] { buffer.getWritePointer (0), buffer.getWritePointer (1) };
              plugin.processReplacing (channels, channels, kBlock);
          })
    {}

    void runABlock() { blocks.runABlock(); }

    Vst2Plugin& plugin;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    BlockThread blocks;
};

std::vector<float> reads (Vst2Plugin& plugin)
{
    std::vector<float> values;

    for (int i = 0; i < kNumParameters; ++i)
        values.push_back (plugin.getParameter (i));

    return values;
}

// The host's picture of the values: read once at load, then its own sets and the values the
// plug-in automated. No such news may come on the audio thread.
struct HostView
{
    explicit HostView (Vst2Plugin& p) : plugin (p), values (reads (p)) { plugin.clearCalls(); }

    void set (int index, float value)
    {
        plugin.setParameter (index, value);
        values[(size_t) index] = value;
    }

    const std::vector<float>& current()
    {
        for (const auto& call : plugin.calls())
        {
            if (call.opcode != audioMasterAutomate && call.opcode != audioMasterUpdateDisplay)
                continue;

            EXPECT_NE (call.thread, audioThread) << "host call " << call.opcode << " for " << call.index;

            if (call.opcode == audioMasterUpdateDisplay)
                ++displayUpdates;
            else if (call.index >= 0 && call.index < kNumParameters)
                values[(size_t) call.index] = call.opt;
        }

        plugin.clearCalls();
        return values;
    }

    Vst2Plugin& plugin;
    std::vector<float> values;
    int displayUpdates = 0;
    std::thread::id audioThread;
};

// The values a chunk saved now holds, as a fresh instance restored from it reads them.
std::vector<float> savedValues (Vst2Plugin& plugin)
{
    auto fresh = startedPlugin();
    fresh->setChunk (plugin.getChunk());
    return reads (*fresh);
}

class Vst2OneTruth : public ::testing::TestWithParam<Audio>
{
protected:
    void SetUp() override { plugin = startedPlugin(); }

    // Every view agrees with `expected` at once, and still after the plug-in's message thread
    // has had time to send anything it holds back.
    void expectAllViews (HostView& host, const AudioThread& audio, const std::vector<float>& expected)
    {
        host.audioThread = audio.blocks.audioThread.load();
        EXPECT_EQ (reads (*plugin), expected);
        EXPECT_EQ (host.current(), expected);
        EXPECT_EQ (savedValues (*plugin), expected);

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_EQ (host.current(), expected);
    }

    std::unique_ptr<Vst2Plugin> plugin;
};
} // namespace

TEST_P (Vst2OneTruth, ProgramReadsSavesAndRestoresAsTheProgram)
{
    HostView host (*plugin);
    AudioThread audio (*plugin, GetParam());
    host.set (kInputGain, 0.2f);

    plugin->dispatch (effSetProgram, 0, 5);
    const auto expected = formats_test::programValues (5);
    ASSERT_NE (expected[kInputGain], 0.2f);
    expectAllViews (host, audio, expected);
    EXPECT_GE (host.displayUpdates, 1);

    const auto state = plugin->getChunk();
    host.set (kInputGain, 0.9f);
    plugin->setChunk (state);
    expectAllViews (host, audio, expected);

    audio.runABlock();
    expectAllViews (host, audio, expected);
}

TEST_P (Vst2OneTruth, RestoredGainsStayAsStoredWhateverLinkIs)
{
    auto source = startedPlugin();
    HostView sourceHost (*source);
    sourceHost.set (kLink, 0.0f);
    sourceHost.set (kInputGain, 0.3f);
    sourceHost.set (kOutputLevel, 0.3f);
    sourceHost.set (kLink, 1.0f);
    const auto state = source->getChunk();
    const auto expected = reads (*source);
    ASSERT_EQ (expected[kInputGain], 0.3f);
    ASSERT_EQ (expected[kOutputLevel], 0.3f);

    HostView host (*plugin);
    AudioThread audio (*plugin, GetParam());
    plugin->setChunk (state);
    expectAllViews (host, audio, expected);

    audio.runABlock();
    expectAllViews (host, audio, expected);
}

TEST_P (Vst2OneTruth, LinkMirrorReachesTheHostAndTheState)
{
    HostView host (*plugin);
    AudioThread audio (*plugin, GetParam());
    host.set (kLink, 1.0f);
    host.set (kInputGain, 0.75f);

    auto expected = reads (*plugin);
    EXPECT_EQ (expected[kOutputLevel], 0.25f);
    expected[kInputGain] = 0.75f;
    expected[kOutputLevel] = 0.25f;
    expectAllViews (host, audio, expected);

    audio.runABlock();
    expectAllViews (host, audio, expected);
}

// Automation played on the processing thread moves the input gain, and Link the output level:
// nothing is sent on that thread, and the host hears of the mirror at its next call.
TEST (Vst2OneTruthProcessing, ChangesMadeOnTheProcessingThreadAreToldAtTheHostsNextCall)
{
    auto plugin = startedPlugin();
    HostView host (*plugin);
    host.set (kLink, 1.0f);

    std::thread ([&] {
        host.audioThread = std::this_thread::get_id();
        juce::AudioBuffer<float> buffer (2, kBlock);
        buffer.clear();
        float* channels[] { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        plugin->processReplacing (channels, channels, kBlock);
        plugin->setParameter (kInputGain, 0.75f);
        plugin->processReplacing (channels, channels, kBlock);
    }).join();
    host.values[kInputGain] = 0.75f;

    plugin->dispatch (effEditIdle);
    const auto expected = reads (*plugin);
    EXPECT_EQ (expected[kOutputLevel], 0.25f);
    EXPECT_EQ (host.current(), expected);
}

INSTANTIATE_TEST_SUITE_P (Audio, Vst2OneTruth,
                          ::testing::Values (Audio::never, Audio::stoppedAfterOneBlock, Audio::running),
                          [] (const auto& info) { return audioModeName (info.param); });
