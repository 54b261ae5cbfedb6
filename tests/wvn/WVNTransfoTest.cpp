/*
 * Tests TolvarWVNTransfo by running sines and synthetic signals through processSamples or
 * processChannels in blocks, then checking level, linearity, channel independence and exact
 * output. highShelf and ReferenceTransfo rebuild the model independently. ReferenceTransfo models
 * an 18 Hz low shelf that blends quiet and loud coefficient sets by an input envelope, a
 * leaky-integrator soft-clipping core, and a 0.45 fs high shelf whose gain grows with the square
 * of the rate. Each test prepares its own instance with prepareToPlay before processing, because
 * per-channel filter state persists between calls.
 */
#include "engine/dsp/TolvarWVNTransfo.h"

#include "WVNTestSupport.h"

#include <gtest/gtest.h>

using namespace wvntest;

namespace
{
// The model's high shelf at 0.45 fs, written from its design (slope S = 0.1).
Biquad highShelf (double fs, double gainDb)
{
    // A is rounded through float, so the reference carries the same single-precision step.
    const double A = (double) std::sqrt ((float) std::pow (10.0, gainDb / 20.0));
    // The corner is fixed at 0.45 fs at any rate, so fs is not needed.
    const double w = 2 * pi * 0.45;
    // The 9 is 1/S - 1 with S = 0.1.
    const double cs = std::cos (w), beta = std::sin (w) * std::sqrt ((A * A + 1) * 9 + 2 * A);
    const double a0 = (A + 1) - (A - 1) * cs + beta;
    (void) fs;
    return { A * ((A + 1) + (A - 1) * cs + beta) / a0, -2 * A * ((A - 1) + (A + 1) * cs) / a0,
             A * ((A + 1) + (A - 1) * cs - beta) / a0, 2 * ((A - 1) - (A + 1) * cs) / a0,
             ((A + 1) - (A - 1) * cs - beta) / a0 };
}

// x is taken by value and processed in place; 48000 samples in blocks of 512 give 93 full blocks
// and one of 384.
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

            // Expected gain is the shelf's gain at 1 kHz plus 0.4 dB, with shelf gain =
            // (fs/50000)² dB, for example 0.9216 at 48 kHz. Only the second half is measured,
            // skipping the start-up transient.
            const double expected = dB (std::abs (response (highShelf (fs, std::pow (fs / 50000.0, 2)), 1000.0, fs))) + 0.4;
            EXPECT_NEAR (dB (rms (y.data(), n / 2, n) / rms (x.data(), n / 2, n)), expected, 0.03)
                << "fs " << fs << " amplitude " << amplitude;
        }
}

TEST (WVNTransfo, HighShelfGainFollowsTheRateAndIsHeldAbove192k)
{
    struct Case { double fs; double gainDb; };
    // 96000 gives 1.92² = 3.6864 dB; from 192000 upward the gain stays at 3.84² = 14.7456 dB.
    const Case cases[] { { 44100, 0.778 }, { 48000, 0.9216 }, { 96000, 3.686 }, { 192000, 14.746 }, { 384000, 14.746 },
                         { 768000, 14.746 } };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (TolvarWVNTransfo::highShelfGainDb (c.fs), c.gainDb, 0.001) << c.fs;

        // Measured on the shelf: near Nyquist the response reaches the shelf gain.
        const auto coefficients = TolvarWVNTransfo::highShelfCoefficients (c.fs);
        // The five floats are read in the order b0, b1, b2, a1, a2, matching Biquad.
        const float* k = coefficients.coefficients;
        const Biquad b { k[0], k[1], k[2], k[3], k[4] };
        EXPECT_NEAR (dB (std::abs (response (b, 0.5 * c.fs, c.fs))), c.gainDb, 0.01) << c.fs;
        EXPECT_NEAR (dB (std::abs (response (b, 1000.0, c.fs))), 0.0, 0.01) << c.fs;
        // This bounds how much of the shelf reaches the audio band.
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
        // The second instance gets exactly twice the input (amplitudes 4 and 8).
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
        // An 8 Hz tone over two seconds, measured in the second second, so the envelope has
        // settled.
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
    // The same input on channel 1 after channel 0 must give the same output, so channel 0's state
    // did not leak into channel 1.
    const auto y1 = run (t, x, 1);
    EXPECT_EQ (y0, y1);

    auto z = x;
    // Channel 5 is beyond the 2 prepared, so the buffer must come back unchanged.
    t.processSamples (z.data(), (int) z.size(), 5);
    EXPECT_EQ (z, x);
}

// The pair form runs two different channels side by side; each must come out as it does alone,
// across block boundaries and through the loud and quiet parts of the shelf and the core.
TEST (WVNTransfo, ChannelPairMatchesEachChannelAlone)
{
    const double fs = 48000.0;
    auto left = sine (40.0, fs, 4800, 2.5), right = sine (3000.0, fs, 4800, 0.02);

    // Dropping the left channel 60 dB halfway moves it from the loud to the quiet part of the
    // shelf mid-run.
    for (int k = 2400; k < 4800; ++k)
        left[(size_t) k] *= 0.001f;

    TolvarWVNTransfo pair, aloneLeft, aloneRight;
    pair.prepareToPlay (fs, 2);
    aloneLeft.prepareToPlay (fs, 1);
    aloneRight.prepareToPlay (fs, 1);

    auto pairLeft = left, pairRight = right;

    for (int k = 0; k < 4800; k += 100)
    {
        float* both[] { pairLeft.data() + k, pairRight.data() + k };
        pair.processChannels (both, 2, 100);
    }

    // Exact equality; the references use the same 100-sample blocks.
    EXPECT_EQ (pairLeft, run (aloneLeft, left, 0, 100));
    EXPECT_EQ (pairRight, run (aloneRight, right, 0, 100));
}

namespace
{
// A clamped rational approximation of tanh; at v = 3 it gives 108/108 = 1, so the clamp joins
// without a step.
double pade (double v) { return v < -3 ? -1.0 : v > 3 ? 1.0 : v * (27 + v * v) / (27 + 9 * v * v); }

// One channel of the model, written step by step from its description.
struct ReferenceTransfo
{
    explicit ReferenceTransfo (double fsIn) : fs (fsIn)
    {
        const double w = 2 * pi * 18.0 / fs, s = std::sin (w), c = std::cos (w);
        const double A = (double) (float) std::pow (10.0, -1.5 / 20.0);
        // With slope 1, sqrt((A²+1)(1/S - 1) + 2A) reduces to sqrt(2A).
        const double Ap = A + 1, Am = A - 1, beta = std::sqrt (2 * A) * s; // slope 1
        const double a0 = Ap + Am * c + beta;
        const double quietD[5] { A * (Ap - Am * c + beta) / a0, 2 * A * (Am - Ap * c) / a0, A * (Ap - Am * c - beta) / a0,
                                 -2 * (Am + Ap * c) / a0, (Ap + Am * c - beta) / a0 };
        const double d = 2 + std::sqrt (2.0) * s;
        // The loud set has b0 = 1, b1 = a1 and b2 = a2, so numerator equals denominator and it
        // passes flat.
        const double loudD[5] { 1.0, -4 * c / d, (2 - std::sqrt (2.0) * s) / d, -4 * c / d, (2 - std::sqrt (2.0) * s) / d };

        for (int i = 0; i < 5; ++i)
        {
            quiet[i] = (double) (float) quietD[i];
            // Both sets are rounded to float before the difference, so t = 1 lands on the rounded
            // loud set.
            delta[i] = (double) (float) loudD[i] - quiet[i];
            coefficient[i] = (float) quiet[i];
        }

        // These are one-pole coefficients for 5 ms and 2.5 ms; at 48 kHz envAttack ≈ 1/240.
        envAttack = 1 - std::exp (-(1 / fs) / 0.005);
        leak = 1 - std::exp (-(1 / fs) / 0.0025);

        const double gainDb = (fs / 50000) * (fs / 50000);
        const double A2 = (double) std::sqrt ((float) std::pow (10.0, gainDb / 20.0));
        const double w2 = 2 * pi * 0.45 * fs / fs, cs = std::cos (w2);
        const double beta2 = std::sin (w2) * std::sqrt ((A2 * A2 + 1) * 9 + 2 * A2);
        const double b0 = (A2 + 1) - (A2 - 1) * cs + beta2;
        high = { A2 * ((A2 + 1) + (A2 - 1) * cs + beta2) / b0, -2 * A2 * ((A2 - 1) + (A2 + 1) * cs) / b0,
                 A2 * ((A2 + 1) + (A2 - 1) * cs - beta2) / b0, 2 * ((A2 - 1) - (A2 + 1) * cs) / b0,
                 ((A2 + 1) - (A2 - 1) * cs - beta2) / b0 };
    }

    float process (float x)
    {
        env = std::abs ((double) x) * envAttack + env * (1 - envAttack);
        // env of 0.6 or more drives 5·env past 3, so t = 1 (loud, flat); silence gives t = 0
        // (quiet shelf).
        const double t = pade (5 * env);
        // Coefficients are rebuilt only when the mix changes.
        if (t != lastMix)
        {
            for (int i = 0; i < 5; ++i)
                coefficient[i] = (float) (quiet[i] + t * delta[i]);
            lastMix = t;
        }

        float y = coefficient[0] * x + z1;
        // Flushes tiny outputs to zero so silence stays exactly zero.
        if (y >= -1e-8f && y <= 1e-8f)
            y = 0.0f;
        z1 = coefficient[1] * x - coefficient[3] * y + z2;
        z2 = coefficient[2] * x - coefficient[4] * y;

        const double in = y;
        const double envCoefficient = 1 - std::exp (-(1 / fs) / 0.005);
        u = u * (1 - leak) + in;
        e = std::abs (u * (500 / fs) + in) * envCoefficient + e * (1 - envCoefficient);
        // k adapts the clip point to the level; the 0.001 floor on e caps k.
        const double k = (100 / fs) / std::max (e, 0.001);
        // For small u·k, pade ≈ u·k and coreOut ≈ 1.4u - 0.4u = u.
        const double coreOut = 1.4 * u - 0.4 * pade (u * k) / k;
        // Since u_n = (1 - leak)u_(n-1) + in, subtracting (1 - leak) times the previous output
        // undoes the integrator, so small signals return as in.
        const float core = (float) (coreOut - p * (1 - leak));
        p = coreOut;

        const float hc[5] { (float) high.b0, (float) high.b1, (float) high.b2, (float) high.a1, (float) high.a2 };
        const float h = hc[0] * core + h1;
        h1 = hc[1] * core - hc[3] * h + h2;
        h2 = hc[2] * core - hc[4] * h;
        // 1.0471286 equals 10^(0.4/20), the 0.4 dB that the mid-band test adds.
        return h * 1.0471286f;
    }

    double fs;
    double quiet[5], delta[5];
    float coefficient[5];
    double lastMix = 0, env = 0, envAttack, leak;
    float z1 = 0, z2 = 0;
    double u = 0, e = 0, p = 0;
    Biquad high;
    float h1 = 0, h2 = 0;
};
}

TEST (WVNTransfo, MatchesTheModelSampleBySample)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const int n = (int) fs / 2;
        std::vector<float> x ((size_t) n);
        for (int k = 0; k < n; ++k) // a quiet low tone, then loud bass and treble, then a decay
        {
            // The level is 0.02 for the first quarter, 1.2 for the second, then decays with a 20
            // ms time constant.
            const double level = k < n / 4 ? 0.02 : k < n / 2 ? 1.2 : 1.2 * std::exp (-(k - n / 2) / (0.02 * fs));
            x[(size_t) k] = (float) (level * (std::sin (2 * pi * 25 * k / fs) + 0.3 * std::sin (2 * pi * 7000 * k / fs)));
        }

        TolvarWVNTransfo t;
        t.prepareToPlay (fs, 2);
        // Blocks of 333 do not divide the length, so block boundaries fall at irregular points.
        const auto y = run (t, x, 1, 333);

        ReferenceTransfo ref (fs);
        double worst = 0;
        for (int k = 0; k < n; ++k)
            worst = std::max (worst, (double) std::abs (y[(size_t) k] - ref.process (x[(size_t) k])));

        // Allows only single-precision rounding differences between engine and reference.
        EXPECT_LT (worst, 1e-5) << "fs " << fs;
    }
}
