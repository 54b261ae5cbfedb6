/*
 * Checks the clipping curve in its double, float and in-place block forms, then the hum generator.
 * The hum is a 50 Hz square wave of amplitude 3e-6 passed through five biquads. Its filters are
 * measured against their prototypes, and its output is matched sample for sample against a wave
 * rebuilt here and run through a separate filter chain. The tests also cover its single-channel,
 * all-channel and each-channel entry points, the reset on prepare, and the empty and released
 * states.
 */
#include "engine/dsp/VRTHum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

TEST (PadeClip, KnownValues)
{
    struct Case { double x, y; };
    // The curve reaches ±1 at |x| = 3 and stays there beyond, as ±10 shows; in between, 1 maps to
    // 28/36, about 0.778.
    for (auto c : { Case { 3.0, 1.0 }, Case { -3.0, -1.0 }, Case { 1.0, 28.0 / 36.0 }, Case { 0.0, 0.0 },
                    Case { 10.0, 1.0 }, Case { -10.0, -1.0 } })
    {
        EXPECT_DOUBLE_EQ (padeClip (c.x), c.y) << c.x;
        EXPECT_FLOAT_EQ (padeClip ((float) c.x), (float) c.y) << c.x;

        // A one-sample block must give the same result as the scalar float overload.
        float block[] { (float) c.x };
        padeClip (block, 1);
        EXPECT_FLOAT_EQ (block[0], (float) c.y) << c.x;
    }
}

namespace
{
// The hum's square wave before its filters, rebuilt from its definition.
std::vector<float> squareWave (double sampleRate, int n)
{
    std::vector<float> out ((size_t) n);
    double phase = 0.0;
    for (auto& x : out)
    {
        // The phase advances before the first sample is written, so sample 0 already sits at
        // 50/sampleRate rather than at 0.
        phase += 50.0 / sampleRate;
        phase -= std::floor (phase);
        // A phase of exactly 0.5 falls in the negative half, which the test with increment 0.5
        // relies on.
        x = phase < 0.5 ? 3.0e-6f : -3.0e-6f;
    }
    return out;
}

// Magnitude of a normalised biquad at f.
double magnitude (const juce::IIRCoefficients& c, double f, double fs)
{
    // z is e^(-jω) on the unit circle. The numerator uses k[0..2] and the denominator uses 1 plus
    // k[3..4], so a0 is taken as already normalised to 1.
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
    const auto* k = c.coefficients;
    return std::abs (((double) k[0] + (double) k[1] * z + (double) k[2] * z * z)
                     / (1.0 + (double) k[3] * z + (double) k[4] * z * z));
}
}

TEST (Hum, FiltersMatchTheirPrototypes)
{
    const double fs = 48000.0;
    VRTHum::VRTHumChannel channel (fs);

    // Butterworth high-pass is 3 dB down at its corner; the peaks reach their gain at centre.
    EXPECT_NEAR (magnitude (channel.filters[0].getCoefficients(), 150.0, fs), std::sqrt (0.5), 1e-4);
    // Well above the 150 Hz corner the high-pass must pass at unity within 1e-3.
    EXPECT_NEAR (magnitude (channel.filters[0].getCoefficients(), 20000.0, fs), 1.0, 1e-3);

    struct Case { int filter; double f, gainDb; };
    // Filters 1 to 4 peak at 200, 600, 1000 and 1400 Hz by 10, 10, 9 and 7 dB, and each must be
    // back within 1% of unity at 15 kHz.
    for (auto c : { Case { 1, 200.0, 10.0 }, Case { 2, 600.0, 10.0 }, Case { 3, 1000.0, 9.0 }, Case { 4, 1400.0, 7.0 } })
    {
        const double db = 20.0 * std::log10 (magnitude (channel.filters[c.filter].getCoefficients(), c.f, fs));
        EXPECT_NEAR (db, c.gainDb, 1e-3) << c.f;
        EXPECT_NEAR (magnitude (channel.filters[c.filter].getCoefficients(), 15000.0, fs), 1.0, 1e-2);
    }
}

TEST (Hum, SquareWaveThroughTheFiveFilters)
{
    const double fs = 44100.0;
    const int n = 2000;
    VRTHum hum;
    hum.prepareToPlay (fs, 1);

    std::vector<float> signal ((size_t) n, 0.0f);
    // The hum is added to silence, so the buffer ends up holding the hum alone.
    hum.processSamples (signal.data(), n, 0);

    auto expected = squareWave (fs, n);
    EXPECT_GT (expected[0], 0.0f);  // phase 50/44100 on the first sample
    EXPECT_LT (expected[441], 0.0f); // sign changes about every 441 samples

    // The reference chain runs filters 0 to 4 in order over the rebuilt wave. The comparison is
    // exact, so the hum must do the same float operations in the same order.
    VRTHum::VRTHumChannel reference (fs);
    for (auto& f : reference.filters)
        f.processSamples (expected.data(), n);

    for (int k = 0; k < n; ++k)
        ASSERT_EQ (signal[(size_t) k], expected[(size_t) k]) << k;
}

TEST (Hum, PhaseLandingOnOneHalfIsNegative)
{
    VRTHum hum;
    // Disabling all five filters leaves the raw wave. The first sample lands on phase 0.5 and
    // gives the negative level; the second wraps to 1.0 → 0 and gives the positive one.
    hum.prepareToPlay (100.0, 1); // increment 0.5
    hum.channels[0]->filters[0].makeInactive();
    for (int i = 1; i < 5; ++i)
        hum.channels[0]->filters[i].makeInactive();

    float x[2] {};
    hum.processSamples (x, 2, 0);
    EXPECT_EQ (x[0], -3.0e-6f); // phase 0.5
    EXPECT_EQ (x[1], 3.0e-6f);  // phase 0
}

TEST (Hum, AllChannelFormAddsTheSameHumEverywhereAndOnlyAdvancesChannelZero)
{
    VRTHum hum;
    hum.prepareToPlay (48000.0, 2);

    juce::AudioSampleBuffer buffer (2, 512);
    buffer.clear();
    buffer.setSample (1, 0, 0.0f);
    hum.processSamples (buffer.getArrayOfWritePointers(), 512);

    // The form without a channel index renders one hum and adds it to both channels, advancing
    // only channel 0's phase.
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (buffer.getSample (0, k), buffer.getSample (1, k));

    EXPECT_GT (hum.channels[0]->phase, 0.0);
    EXPECT_EQ (hum.channels[1]->phase, 0.0);
}

TEST (Hum, PerChannelFormGivesIdenticalChannelsAndRestartsOnPrepare)
{
    VRTHum hum;
    hum.prepareToPlay (48000.0, 2);

    std::vector<float> a (300, 0.0f), b (300, 0.0f);
    hum.processSamples (a.data(), 300, 0);
    hum.processSamples (b.data(), 300, 1);
    // Both channels start at phase 0 with identical filters, so channels 0 and 1 render the same
    // 300 samples.
    EXPECT_EQ (a, b);

    hum.prepareToPlay (48000.0, 2);
    std::vector<float> again (300, 0.0f);
    hum.processSamples (again.data(), 300, 0);
    // Preparing again restarts phase and filters, so the first block repeats exactly.
    EXPECT_EQ (a, again);
}

// Rendering once for channels in the same state must not hide a channel that drifted apart.
TEST (Hum, EachChannelFormMatchesTheOneChannelFormWhetherStatesAgreeOrNot)
{
    for (const int headStart : { 0, 37 })
    {
        VRTHum each, single;
        each.prepareToPlay (48000.0, 3);
        single.prepareToPlay (48000.0, 3);

        // jmax keeps the vector non-empty, so data() is valid even when headStart is 0 and no
        // samples are processed.
        std::vector<float> skip ((size_t) juce::jmax (1, headStart), 0.0f);
        // A head start of 37 advances only channel 1, leaving the three channels in different
        // states.
        each.processSamples (skip.data(), headStart, 1);
        single.processSamples (skip.data(), headStart, 1);

        juce::AudioSampleBuffer a (3, 400), b (3, 400);
        a.clear();
        b.clear();

        // Both blocks write to the same first 200 samples. The compared values therefore hold two
        // blocks of hum summed, and they are summed the same way in both paths.
        for (int block = 0; block < 2; ++block)
        {
            each.processEachChannel (a.getArrayOfWritePointers(), 3, 200);

            for (int c = 0; c < 3; ++c)
                single.processSamples (b.getWritePointer (c), 200, c);
        }

        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 200; ++k)
                ASSERT_EQ (a.getSample (c, k), b.getSample (c, k)) << "head start " << headStart << ", channel " << c << ", " << k;

        // Beyond the output, the phases left behind must agree as well.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ (each.channels[(size_t) c]->phase, single.channels[(size_t) c]->phase);
    }
}

TEST (Hum, EmptyBlockChangesNothing)
{
    VRTHum hum;
    hum.prepareToPlay (48000.0, 1);
    float x = 0.0f;
    hum.processSamples (&x, 0, 0);
    EXPECT_EQ (hum.channels[0]->phase, 0.0);
    hum.releaseResources();
    EXPECT_TRUE (hum.channels.empty());
    // After releaseResources the channel list is empty, and processing leaves the input untouched.
    hum.processSamples (&x, 1, 0); // no state: nothing happens
    EXPECT_EQ (x, 0.0f);
}
