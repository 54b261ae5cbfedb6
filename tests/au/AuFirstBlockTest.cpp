// Settings a host hands the Audio Unit after initialising it and before the first render are in
// force from that render's first sample; after a render they ramp in.
#include "AuTestSupport.h"

#include <functional>

using namespace au_test;

namespace
{
// Each run renders 24 blocks of 512 frames, 12288 frames in all.
constexpr UInt32 kBlock = 512;
constexpr int kBlocks = 24;
// Every unit in this test is opened through the plug-in interface.
constexpr Path kPath = Path::plugInInterface;

// Opened and configured as openReady does it, not yet initialised.
std::unique_ptr<Unit> openConfigured()
{
    // Same formats and input as openReady but left uninitialised, so settings can be applied
    // before initialize.
    auto unit = std::make_unique<Unit> (module(), kPath);
    EXPECT_EQ (unit->openStatus(), noErr);
    const auto format = auhost::floatFormat (kSampleRate, 2);
    EXPECT_EQ (unit->set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format), noErr);
    EXPECT_EQ (unit->set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format), noErr);
    const AURenderCallbackStruct input { &signalInput, nullptr };
    EXPECT_EQ (unit->set (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, input), noErr);
    return unit;
}

// Both channels, block after block; `beforeBlock (k)` runs before block k.
std::vector<float> render (Unit& unit, const std::function<void (int)>& beforeBlock = [] (int) {})
{
    // Samples are interleaved, channel 0 then channel 1 for each frame, so block k fills indices k
    // × 1024 up to (k + 1) × 1024; block k starts at sample time k × 512, with no gap between
    // blocks.
    std::vector<float> samples;
    auhost::Buffers out (2, kBlock);

    for (int k = 0; k < kBlocks; ++k)
    {
        // Settings applied here take effect at block k's render, after block k − 1 has been
        // rendered.
        beforeBlock (k);
        const auto t = timeAt ((UInt64) k * kBlock);
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ (unit.render (&flags, &t, 0, kBlock, &out.reset (kBlock)), noErr);

        for (UInt32 n = 0; n < kBlock; ++n)
            for (size_t c = 0; c < 2; ++c)
                samples.push_back (out.samples[c][n]);
    }

    return samples;
}

float maxDifferenceInBlock (const std::vector<float>& a, const std::vector<float>& b, int block)
{
    // Largest absolute difference over one block's 1024 interleaved values, e.g. block 1 covers
    // indices 1024 to 2047; both vectors must reach that far.
    float most = 0.0f;

    for (size_t i = (size_t) block * kBlock * 2; i < (size_t) (block + 1) * kBlock * 2; ++i)
        most = std::max (most, std::abs (a[i] - b[i]));

    return most;
}
} // namespace

TEST (AuFirstBlock, SettingsBeforeTheFirstRenderAreInForceAtOnceAndRampAfterIt)
{
    // The state of a unit with preset 10 and five parameters changed; it is owned by the test and
    // released at the end.
    const CFPropertyListRef state = []
    {
        auto source = openReady (kPath);
        const AUPreset preset { 10, nullptr };
        EXPECT_EQ (source->set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr);

        for (auto [id, value] : { std::pair { 0u, 0.7f }, { 12u, 1.0f }, { 19u, 0.2f }, { 33u, 0.9f }, { 61u, 0.6f } })
            EXPECT_EQ (source->setParameter (id, kAudioUnitScope_Global, 0, value, 0), noErr);

        CFPropertyListRef saved = nullptr;
        UInt32 size = sizeof (saved);
        EXPECT_EQ (source->getProperty (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, &size), noErr);
        return saved;
    }();

    struct Case { const char* what; std::function<void (Unit&)> settings; };
    const Case cases[] {
        { "preset 10", [] (Unit& u) {
              const AUPreset preset { 10, nullptr };
              EXPECT_EQ (u.set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr); } },
        { "a state", [&] (Unit& u) { EXPECT_EQ (u.set (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr); } },
        { "one parameter", [] (Unit& u) { EXPECT_EQ (u.setParameter (33, kAudioUnitScope_Global, 0, 0.9f, 0), noErr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Settings applied before initialize: this run is the expected audio.
        auto reference = openConfigured();
        c.settings (*reference);
        ASSERT_EQ (reference->initialize(), noErr);
        const auto expected = render (*reference);

        // Settings applied after openReady but before the first render must match the expected
        // audio in all 24 blocks.
        auto before = openReady (kPath);
        c.settings (*before);
        EXPECT_EQ (firstDifference (render (*before), expected), -1);

        // After one render: the same settings ramp in, where a re-initialisation would put them
        // in force.
        auto after = openReady (kPath);
        // Settings applied between block 0 and block 1.
        const auto ramped = render (*after, [&] (int k) { if (k == 1) c.settings (*after); });

        auto reinitialised = openReady (kPath);
        const auto inForce = render (*reinitialised, [&] (int k) {
            if (k == 1)
            {
                c.settings (*reinitialised);
                EXPECT_EQ (reinitialised->uninitialize(), noErr);
                EXPECT_EQ (reinitialised->initialize(), noErr);
            }
        });

        // Block 1 differs from the expected run and from the re-initialised run by more than 1e-4,
        // so the change is neither in force from the start nor in force at once after a render.
        EXPECT_GT (maxDifferenceInBlock (ramped, expected, 1), 1.0e-4f);
        EXPECT_GT (maxDifferenceInBlock (ramped, inForce, 1), 1.0e-4f);
    }

    CFRelease (state);
}
