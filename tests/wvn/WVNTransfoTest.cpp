#include "engine/dsp/TolvarWVNTransfo.h"

#include "WVNTestSupport.h"

#include <gtest/gtest.h>

using namespace wvntest;

namespace
{
// The model's high shelf at 0.45 fs, written from its design (slope S = 0.1).
Biquad highShelf (double fs, double gainDb)
{
    const double A = (double) std::sqrt ((float) std::pow (10.0, gainDb / 20.0));
    const double w = 2 * pi * 0.45;
    const double cs = std::cos (w), beta = std::sin (w) * std::sqrt ((A * A + 1) * 9 + 2 * A);
    const double a0 = (A + 1) - (A - 1) * cs + beta;
    (void) fs;
    return { A * ((A + 1) + (A - 1) * cs + beta) / a0, -2 * A * ((A - 1) + (A + 1) * cs) / a0,
             A * ((A + 1) + (A - 1) * cs - beta) / a0, 2 * ((A - 1) - (A + 1) * cs) / a0,
             ((A + 1) - (A - 1) * cs - beta) / a0 };
}

std::vector<float> run (TolvarWVNTransfo& t, std::vector<float> x, int channel = 0, int block = 512)
{
    for (int k = 0; k < (int) x.size(); k += block)
        t.processSamples (x.data() + k, std::min (block, (int) x.size() - k), channel);
    return x;
}
}

TEST (WVNTransfo, SilenceStaysSilent)
{
    TolvarWVNTransfo t;
    t.prepareToPlay (48000.0, 2);
    const auto y = run (t, std::vector<float> (48000, 0.0f), 1);
    for (float v : y)
        ASSERT_EQ (v, 0.0f);
}

TEST (WVNTransfo, MidBandSinePassesWithOutputGain)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (double amplitude : { 0.01, 0.3, 1.5 })
        {
            TolvarWVNTransfo t;
            t.prepareToPlay (fs, 1);
            const int n = (int) fs;
            const auto x = sine (1000.0, fs, n, amplitude);
            const auto y = run (t, x);

            const double expected = dB (std::abs (response (highShelf (fs, std::pow (fs / 50000.0, 2)), 1000.0, fs))) + 0.4;
            EXPECT_NEAR (dB (rms (y.data(), n / 2, n) / rms (x.data(), n / 2, n)), expected, 0.03)
                << "fs " << fs << " amplitude " << amplitude;
        }
}

TEST (WVNTransfo, HighShelfGainFollowsTheRateAndIsHeldAbove192k)
{
    struct Case { double fs; double gainDb; };
    const Case cases[] { { 44100, 0.778 }, { 48000, 0.9216 }, { 96000, 3.686 }, { 192000, 14.746 }, { 384000, 14.746 },
                         { 768000, 14.746 } };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (TolvarWVNTransfo::highShelfGainDb (c.fs), c.gainDb, 0.001) << c.fs;

        // Measured on the shelf: near Nyquist the response reaches the shelf gain.
        const auto coefficients = TolvarWVNTransfo::highShelfCoefficients (c.fs);
        const float* k = coefficients.coefficients;
        const Biquad b { k[0], k[1], k[2], k[3], k[4] };
        EXPECT_NEAR (dB (std::abs (response (b, 0.5 * c.fs, c.fs))), c.gainDb, 0.01) << c.fs;
        EXPECT_NEAR (dB (std::abs (response (b, 1000.0, c.fs))), 0.0, 0.01) << c.fs;
        EXPECT_LT (dB (std::abs (response (b, 20000.0, c.fs))), 0.6) << c.fs;
    }
}

TEST (WVNTransfo, LoudCoreIsLevelNormalised)
{
    // Loud enough that the low shelf sits at its flat end: scaling the input scales the
    // output (up to the single-precision noise of the 18 Hz shelf, about -60 dB here).
    const double fs = 48000.0;

    for (double f : { 50.0, 200.0, 1000.0 })
    {
        TolvarWVNTransfo a, b;
        a.prepareToPlay (fs, 1);
        b.prepareToPlay (fs, 1);
        const auto x = sine (f, fs, 48000, 4.0);
        auto x2 = x;
        for (auto& v : x2) v *= 2.0f;

        const auto y = run (a, x);
        const auto y2 = run (b, x2);
        EXPECT_NEAR (rms (y2.data(), 24000, 48000) / rms (y.data(), 24000, 48000), 2.0, 2e-4) << f;
        for (int k = 24000; k < 48000; ++k)
            ASSERT_NEAR (y2[(size_t) k], 2.0f * y[(size_t) k], 8.0f * 1e-3f) << f;
    }
}

TEST (WVNTransfo, QuietLowFrequenciesGetTheShelfLoudOnesPassFlat)
{
    const double fs = 48000.0;
    const auto measure = [fs] (double amplitude)
    {
        TolvarWVNTransfo t;
        t.prepareToPlay (fs, 1);
        const auto x = sine (8.0, fs, 96000, amplitude);
        const auto y = run (t, x);
        return dB (rms (y.data(), 48000, 96000) / rms (x.data(), 48000, 96000));
    };

    // The quiet shelf (A^2, about -3 dB, below 18 Hz) takes off more at 8 Hz than the flat one.
    EXPECT_LT (measure (0.001), measure (2.0) - 1.0);
}

TEST (WVNTransfo, ChannelsKeepSeparateStatesAndBadChannelsAreIgnored)
{
    TolvarWVNTransfo t;
    t.prepareToPlay (48000.0, 2);
    const auto x = sine (100.0, 48000.0, 4800, 0.5);
    const auto y0 = run (t, x, 0);
    const auto y1 = run (t, x, 1);
    EXPECT_EQ (y0, y1);

    auto z = x;
    t.processSamples (z.data(), (int) z.size(), 5);
    EXPECT_EQ (z, x);
}
