// What a host reads, saves and hears through the Audio Unit module agree at once: after a
// program change, a restore and a Link mirror, with no audio ever, with audio stopped after one
// block, and with audio running on its own thread. The host's parameter listeners hear of every
// change the strip makes itself, never on the render thread.
#include "AuTestSupport.h"
#include "BlockThread.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace au_test;

namespace
{
constexpr UInt32 kBlock = 512;
constexpr AudioUnitParameterID kInputGain = 0, kOutputLevel = 1, kLink = 2;
constexpr Path kPath = Path::plugInInterface;

// Renders the unit on a thread of its own the way the mode asks.
struct AudioThread
{
    AudioThread (Unit& u, Audio mode)
        : unit (u), blocks (mode, [this] {
              const auto t = timeAt ((UInt64) blocks.blocks.load() * kBlock + 1);
              AudioUnitRenderActionFlags flags = 0;
              EXPECT_EQ (unit.render (&flags, &t, 0, kBlock, &out.reset (kBlock)), noErr);
          })
    {}

    void runABlock() { blocks.runABlock(); }

    Unit& unit;
    auhost::Buffers out { 2, kBlock };
    BlockThread blocks;
};

std::vector<float> reads (Unit& unit)
{
    std::vector<float> values ((size_t) kNumParameters);

    for (int i = 0; i < kNumParameters; ++i)
        EXPECT_EQ (unit.getParameter ((UInt32) i, kAudioUnitScope_Global, 0, &values[(size_t) i]), noErr);

    return values;
}

// The host's picture of the values: read once at load, then its own sets and what its
// parameter listeners were told.
struct HostView
{
    explicit HostView (Unit& u) : unit (u), values (reads (u)) { unit.clearParameterNotices(); }

    void set (AudioUnitParameterID id, float value)
    {
        ASSERT_EQ (unit.setParameter (id, kAudioUnitScope_Global, 0, value, 0), noErr);
        values[id] = value;
    }

    const std::vector<float>& current()
    {
        for (const auto& notice : unit.parameterNotices())
        {
            EXPECT_EQ (notice.scope, (AudioUnitScope) kAudioUnitScope_Global);
            if (notice.id < values.size())
                values[notice.id] = notice.value;
        }

        unit.clearParameterNotices();
        return values;
    }

    Unit& unit;
    std::vector<float> values;
};

CFPropertyListRef saveState (Unit& unit)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof (state);
    EXPECT_EQ (unit.getProperty (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), noErr);
    return state;
}

void restoreState (Unit& unit, CFPropertyListRef state)
{
    EXPECT_EQ (unit.set (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
}

// The values a state saved now holds, as a fresh unit restored from it reads them.
std::vector<float> savedValues (Unit& unit)
{
    auto state = saveState (unit);
    auto fresh = openReady (kPath);
    restoreState (*fresh, state);
    CFRelease (state);
    return reads (*fresh);
}

// A parameter as the Audio Unit shows it: a stepped one by its index.
float auValue (const juce::AudioProcessorParameter& p, float normalised)
{
    const int steps = p.getNumSteps();
    return steps > 1 && steps < 0x7fffffff ? std::round (normalised * (float) (steps - 1)) : normalised;
}

std::vector<float> programValues (int program)
{
    DirectStrip direct (2);
    direct.strip->setCurrentProgram (program);
    std::vector<float> values;

    for (auto* p : direct.strip->getParameters())
        values.push_back (auValue (*p, p->getValue()));

    return values;
}

class AuOneTruth : public ::testing::TestWithParam<Audio>
{
protected:
    void SetUp() override { unit = openReady (kPath); }

    // Every view agrees with `expected`, and no news reached the host on the render thread.
    void expectAllViews (HostView& host, const AudioThread& audio, const std::vector<float>& expected)
    {
        for (const auto& notice : unit->parameterNotices())
            EXPECT_NE (notice.thread, audio.blocks.audioThread.load()) << "parameter " << notice.id;

        EXPECT_EQ (reads (*unit), expected);
        EXPECT_EQ (host.current(), expected);
        EXPECT_EQ (savedValues (*unit), expected);
    }

    std::unique_ptr<Unit> unit;
};
} // namespace

TEST_P (AuOneTruth, ProgramReadsSavesAndRestoresAsTheProgram)
{
    HostView host (*unit);
    AudioThread audio (*unit, GetParam());
    host.set (kInputGain, 0.2f);

    const AUPreset preset { 5, nullptr };
    ASSERT_EQ (unit->set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr);
    const auto expected = programValues (5);
    ASSERT_NE (expected[kInputGain], 0.2f);
    expectAllViews (host, audio, expected);

    auto state = saveState (*unit);
    host.set (kInputGain, 0.9f);
    restoreState (*unit, state);
    CFRelease (state);
    expectAllViews (host, audio, expected);

    audio.runABlock();
    expectAllViews (host, audio, expected);
}

TEST_P (AuOneTruth, RestoredGainsStayAsStoredWhateverLinkIs)
{
    auto source = openReady (kPath);
    HostView sourceHost (*source);
    sourceHost.set (kLink, 0.0f);
    sourceHost.set (kInputGain, 0.3f);
    sourceHost.set (kOutputLevel, 0.3f);
    sourceHost.set (kLink, 1.0f);
    auto state = saveState (*source);
    auto expected = reads (*source);
    ASSERT_EQ (expected[kInputGain], 0.3f);
    ASSERT_EQ (expected[kOutputLevel], 0.3f);

    HostView host (*unit);
    AudioThread audio (*unit, GetParam());
    restoreState (*unit, state);
    CFRelease (state);
    expectAllViews (host, audio, expected);

    audio.runABlock();
    expectAllViews (host, audio, expected);
}

TEST_P (AuOneTruth, LinkMirrorReachesTheHostAndTheState)
{
    HostView host (*unit);
    AudioThread audio (*unit, GetParam());
    host.set (kLink, 1.0f);
    host.set (kInputGain, 0.75f);

    auto expected = reads (*unit);
    EXPECT_EQ (expected[kOutputLevel], 0.25f);
    expected[kInputGain] = 0.75f;
    expected[kOutputLevel] = 0.25f;
    expectAllViews (host, audio, expected);

    audio.runABlock();
    expectAllViews (host, audio, expected);
}

// A scheduled ramp moves the input gain on the render thread, and Link moves the output level
// with it: the host hears of both at its next call, on its own thread.
TEST (AuOneTruthRender, ChangesMadeWhileRenderingAreToldOnTheHostsNextCall)
{
    auto unit = openReady (kPath);
    HostView host (*unit);
    host.set (kLink, 1.0f);

    AudioUnitParameterEvent ramp {};
    ramp.scope = kAudioUnitScope_Global;
    ramp.parameter = kInputGain;
    ramp.eventType = kParameterEvent_Ramped;
    ramp.eventValues.ramp = { 0, kBlock, 0.75f, 0.75f };
    ASSERT_EQ (unit->scheduleParameters (&ramp, 1), noErr);

    std::thread::id renderThread;
    std::thread ([&] {
        renderThread = std::this_thread::get_id();
        const auto t = timeAt (0);
        AudioUnitRenderActionFlags flags = 0;
        auhost::Buffers out (2, kBlock);
        EXPECT_EQ (unit->render (&flags, &t, 0, kBlock, &out.reset (kBlock)), noErr);
    }).join();

    for (const auto& notice : unit->parameterNotices())
        EXPECT_NE (notice.thread, renderThread) << "parameter " << notice.id;

    const auto expected = reads (*unit);
    EXPECT_EQ (expected[kInputGain], 0.75f);
    EXPECT_EQ (expected[kOutputLevel], 0.25f);
    EXPECT_EQ (host.current(), expected);
}

INSTANTIATE_TEST_SUITE_P (Audio, AuOneTruth,
                          ::testing::Values (Audio::never, Audio::stoppedAfterOneBlock, Audio::running),
                          [] (const auto& info) { return audioModeName (info.param); });
