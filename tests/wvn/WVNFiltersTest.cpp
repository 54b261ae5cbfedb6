/*
 * Tests TolvarWVNFilters' high attenuation shelf, high boost peak and low boost/attenuation
 * network against the design formulas in WVNTestSupport. TunedSet prepares a one-state filter set,
 * applies the settings, calls settle, and takes an impulse response in pieces no longer than the
 * 4096-sample maximum. expectResponse measures that response in dB at each probe frequency and
 * compares it with setResponse for the same settings. Further tests check coefficient stability
 * below Nyquist, selector fallback, the saturation law, ramps back to zero, and how channel states
 * are created, chosen and released.
 */
#include "engine/dsp/TolvarWVNFilters.h"

#include "WVNTestSupport.h"

#include <gtest/gtest.h>

using namespace wvntest;

namespace
{
// The field order matters: the aggregate initialisers in FullSetsMatchTheCombinedDesign fill them
// in this order. All amounts default to zero.
struct Settings
{
    int hiAttenSel = 1; double hiAtten = 0;
    int hiSel = 3; double hiBoost = 0; double hiQ = 0.5;
    int loSel = 1; double loBoost = 0; double loAtten = 0;
};

// A one-channel set tuned and settled the way the module does it after prepareToPlay.
struct TunedSet
{
    TunedSet (const Settings& s, double fsIn, bool saturation = false) : fs (fsIn)
    {
        // The maximum block size is set before prepareToPlay, and impulseResponse never passes a
        // longer piece.
        filters.setMaximumBlockSize (4096);
        filters.prepareToPlay (fs, 1);
        filters.setLo (s.loSel, s.loBoost, s.loAtten);
        filters.setHi (s.hiSel, s.hiBoost, s.hiQ);
        filters.setHiAtten (s.hiAttenSel, s.hiAtten);
        filters.boostSaturation = saturation;
        // settle comes after every setter and after the saturation flag, so the set is tuned to
        // these values before the first sample.
        filters.settle();
    }

    std::vector<float> impulseResponse (int length, float amplitude)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        // A single sample of the given amplitude followed by zeros. magnitudeAt is handed the same
        // amplitude.
        x[0] = amplitude;

        // Example: 1 << 17 = 131072 samples is processed as 32 pieces of 4096.
        for (int k = 0; k < length; k += 4096)
            filters.processSamples (x.data() + k, std::min (4096, length - k), 0);

        return x;
    }

    double fs;
    TolvarWVNFilters filters;
};

constexpr int irLength = 1 << 17;
constexpr float irAmplitude = 1.0f;

void expectResponse (const Settings& s, double fs, const std::vector<double>& frequencies, double toleranceDb)
{
    TunedSet set (s, fs);
    const auto ir = set.impulseResponse (irLength, irAmplitude);

    for (double f : frequencies)
    {
        // setResponse returns a complex response, so its magnitude is taken before the conversion
        // to dB.
        const double expected = dB (std::abs (setResponse (s.hiAttenSel, s.hiAtten, s.hiSel, s.hiBoost, s.hiQ,
                                                           s.loSel, s.loBoost, s.loAtten, f, fs)));
        EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, f, fs)), expected, toleranceDb) << "at " << f << " Hz";
    }
}

// From 10 Hz to 22 kHz; 22 kHz is still below Nyquist at 44.1 kHz.
const std::vector<double> probeFrequencies { 10, 20, 30, 45, 60, 90, 100, 150, 200, 400, 1000, 2000, 3000,
                                             4000, 5000, 6000, 8000, 10000, 12000, 15000, 16000, 18000, 20000, 22000 };
}

//==============================================================================
TEST (WVNFilters, AllAmountsZeroIsTransparent)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (int sel = 0; sel < 3; ++sel)
        {
            Settings s;
            // sel runs 0, 1, 2 for both selectors, while the high boost takes positions 0, 2 and
            // 4. Every amount stays zero.
            s.hiAttenSel = sel; s.loSel = sel; s.hiSel = 2 * sel;
            TunedSet set (s, fs);
            auto x = sine (997.0, fs, 4096, 0.5);
            auto y = x;
            set.filters.processSamples (y.data(), (int) y.size(), 0);

            for (size_t k = 0; k < x.size(); ++k)
                ASSERT_NEAR (y[k], x[k], 2e-6f) << "fs " << fs << " sel " << sel;
        }
}

TEST (WVNFilters, BoostReturnedToZeroLeavesNoBroadbandResidue)
{
    // After a low boost is switched off, its band fades out completely: the multiplicative
    // gain ramp stops at 0.01, but the faded-out band adds nothing.
    const double fs = 48000.0;
    // The full low boost is settled in first, so setting it back to zero starts the fade during
    // processing below.
    TunedSet set (Settings {}, fs);
    set.filters.setLo (1, 1.0, 0.0);
    set.filters.settle();
    set.filters.setLo (1, 0.0, 0.0);

    auto x = sine (1000.0, fs, 48000, 0.5);
    auto y = x;
    // Blocks of 480 samples, 10 ms at 48 kHz, let the fade advance block by block.
    for (int k = 0; k < 48000; k += 480)
        set.filters.processSamples (y.data() + k, 480, 0);

    EXPECT_TRUE (set.filters.channels[0]->loBoostLowPass.isOut());
    // From 0.2 s on, output must equal input within 2e-6.
    for (int k = 9600; k < 48000; ++k)
        ASSERT_NEAR (y[(size_t) k], x[(size_t) k], 2e-6f);
}

TEST (WVNFilters, HighAttenuationShelfMatchesDesign)
{
    // Full cut reaches the stated depth near the top, partial amounts scale the linear gain.
    struct Case { int sel; double amount; double depthDb; };
    // Partial amounts mix the linear full-cut gain with 1. Example: 10^-0.75 ≈ 0.178, so half the
    // amount gives 1 + (0.178 - 1) * 0.5 ≈ 0.589, about -4.6 dB.
    const Case cases[] { { 0, 1.0, -15 }, { 1, 1.0, -12 }, { 2, 1.0, -5 }, { 0, 0.5, dB (1 + (std::pow (10, -0.75) - 1) * 0.5) },
                         { 1, 0.25, dB (1 + (std::pow (10, -0.6) - 1) * 0.25) } };

    for (const auto& c : cases)
    {
        Settings s; s.hiAttenSel = c.sel; s.hiAtten = c.amount;
        SCOPED_TRACE (c.sel);
        // 96 kHz keeps every shelf corner well below Nyquist and lets the depth be probed at 47
        // kHz.
        expectResponse (s, 96000.0, probeFrequencies, 0.02);

        TunedSet set (s, 96000.0);
        const auto ir = set.impulseResponse (irLength, irAmplitude);
        EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, 100.0, 96000.0)), 0.0, 0.02);
        EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, 47000.0, 96000.0)), c.depthDb, 0.3);
        // The corner sits near the shelf's half-way point in dB.
        const double corner[] { 10000, 15000, 20000 };
        // Depths are negative, so for -12 dB the level at the corner must lie between -9 and -3
        // dB.
        const double atCorner = dB (magnitudeAt (ir, irAmplitude, corner[c.sel], 96000.0));
        EXPECT_LT (atCorner, 0.25 * c.depthDb);
        EXPECT_GT (atCorner, 0.75 * c.depthDb);
    }
}

TEST (WVNFilters, HighBoostPeakGainAndBandwidthPerPosition)
{
    const double fs = 48000.0;

    for (int sel = 0; sel < 7; ++sel)
        for (double q : { 0.0, 0.5, 1.0 })
            for (double b : { 1.0, 0.5 })
            {
                Settings s; s.hiSel = sel; s.hiBoost = b; s.hiQ = q;
                SCOPED_TRACE (testing::Message() << "sel " << sel << " q " << q << " b " << b);
                TunedSet set (s, fs);
                const auto ir = set.impulseResponse (1 << 14, irAmplitude);
                // f0 is the centre frequency for this position.
                const double f0 = hiBoostFrequency (sel);

                // Centre gain: A^2 = 1 + (G - 1) b with G from the peak level law.
                const double G = std::pow (10.0, hiBoostPeakDb (sel, q) / 20.0);
                // Example: a 12 dB peak gives G ≈ 3.981, and at b = 0.5 the centre becomes 1 +
                // 2.981 * 0.5 ≈ 2.49, about 7.9 dB.
                EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, f0, fs)), dB (1.0 + (G - 1.0) * b), 0.02);

                // Skirts follow the Q law.
                for (double ratio : { 0.25, 0.5, 0.7071, 1.4142 })
                {
                    const double f = f0 * ratio;
                    // Skirt points at or above 0.49 fs, 23520 Hz here, are skipped.
                    if (f >= 0.49 * fs) continue;
                    EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, f, fs)),
                                 dB (std::abs (response (hiBoost (sel, b, q, fs), f, fs))), 0.02) << f;
                }
            }

    // Stated anchors: 12.0 dB at 3 kHz with q = 0, 6.5 dB at q = 1.
    EXPECT_NEAR (hiBoostPeakDb (0, 0.0), 12.0, 0.05);
    EXPECT_NEAR (hiBoostPeakDb (6, 1.0), 6.5, 1e-9);
}

TEST (WVNFilters, HighBoostZeroIsFlatAtEveryPosition)
{
    for (int sel = 0; sel < 7; ++sel)
        for (double q : { 0.0, 1.0 })
        {
            Settings s; s.hiSel = sel; s.hiQ = q;
            TunedSet set (s, 44100.0);
            // At zero boost, the level at 100 Hz, at the centre and at 20 kHz must stay within
            // 1e-4 dB for every position and both Q ends.
            const auto ir = set.impulseResponse (4096, irAmplitude);
            for (double f : { 100.0, hiBoostFrequency (sel), 20000.0 })
                EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, f, 44100.0)), 0.0, 1e-4);
        }
}

TEST (WVNFilters, LowBoostCornerAndGainPerPosition)
{
    const double fs = 48000.0;
    // Stated examples: 60 Hz at full boost gives fB 91.4 Hz and gB 4.739.
    EXPECT_NEAR (network (1, 1.0, 0.0).fB, 91.4, 0.05);
    EXPECT_NEAR (network (1, 1.0, 0.0).gB, 4.739, 0.001);
    EXPECT_NEAR (network (0, 1.0, 0.0).fB, 62.3, 0.05);
    EXPECT_NEAR (network (2, 1.0, 0.0).fB, 195.3, 0.05);

    for (int sel = 0; sel < 3; ++sel)
        for (double b : { 1.0, 0.5, 0.1, 0.03 })
        {
            Settings s; s.loSel = sel; s.loBoost = b;
            SCOPED_TRACE (testing::Message() << "sel " << sel << " b " << b);
            expectResponse (s, fs, probeFrequencies, 0.02);

            // Low-frequency plateau: the band adds gB to the unity main path.
            TunedSet set (s, fs);
            const auto ir = set.impulseResponse (irLength, irAmplitude);
            const auto net = network (sel, b, 0.0);
            // 1 Hz stands in for DC. Example: gB = 4.739 gives 1 + 4.739 = 5.739, about 15.2 dB.
            EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, 1.0, fs)), dB (1.0 + net.gB), 0.05);

            // At the corner the band is 3 dB down: |1 + gB / (1 + j)| for an ideal one-pole
            // (the digital one-pole follows it while the corner is far below Nyquist).
            if (net.fB > 500.0)
                continue;
            const double atCorner = dB (magnitudeAt (ir, irAmplitude, net.fB, fs));
            // Example: gB = 4.739 gives |3.37 - 2.37j| ≈ 4.12, about 12.3 dB at the corner.
            EXPECT_NEAR (atCorner, dB (std::abs (1.0 + net.gB / std::complex<double> (1.0, 1.0))), 0.1);
        }

    // Boost 0.1 gives a band gain of about 1.0008: about +6 dB below the corner.
    EXPECT_NEAR (network (1, 0.1, 0.0).gB, 1.0008, 0.0002);
}

TEST (WVNFilters, LowAttenuationShelfDepthAndCorner)
{
    const double fs = 48000.0;
    EXPECT_NEAR (network (1, 0.0, 1.0).fT, 185.5, 0.1);
    EXPECT_NEAR (network (1, 0.0, 0.1).fT, 757.9, 0.1);

    struct Case { int sel; double t; double depthDb; };
    // The last case's depth is 6900 / 56900 ≈ 0.121, about -18.3 dB.
    const Case cases[] { { 1, 1.0, -23.8 }, { 1, 0.1, -7.8 }, { 0, 1.0, -23.8 }, { 2, 0.5, dB (6900.0 / 56900.0) } };

    for (const auto& c : cases)
    {
        Settings s; s.loSel = c.sel; s.loAtten = c.t;
        SCOPED_TRACE (testing::Message() << "sel " << c.sel << " t " << c.t);
        expectResponse (s, fs, probeFrequencies, 0.02);

        TunedSet set (s, fs);
        const auto ir = set.impulseResponse (irLength, irAmplitude);
        EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, 1.0, fs)), c.depthDb, 0.1);
        // The attenuation reaches down to 1 Hz but leaves 15 kHz flat.
        EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, 15000.0, fs)), 0.0, 0.05);
    }
}

TEST (WVNFilters, AttenuationThresholdSwitchesTheShelf)
{
    Settings s; s.loAtten = 0.025;
    TunedSet off (s, 48000.0);
    // 0.025 leaves the shelf out of the path and 0.026 brings it in, so the switch-over lies
    // between the two.
    EXPECT_TRUE (off.filters.channels[0]->loAttenShelf.isOut());

    s.loAtten = 0.026;
    TunedSet on (s, 48000.0);
    EXPECT_FALSE (on.filters.channels[0]->loAttenShelf.isOut());
    expectResponse (s, 48000.0, probeFrequencies, 0.02);
}

TEST (WVNFilters, BoostAndCutAtTheSameFrequency)
{
    // Both at full: the shelf cuts the main path while the band, loaded by the attenuation,
    // adds gB / 1.4 of the low-passed signal.
    for (int sel = 0; sel < 3; ++sel)
        for (double t : { 1.0, 0.3 })
        {
            Settings s; s.loSel = sel; s.loBoost = 1.0; s.loAtten = t;
            SCOPED_TRACE (testing::Message() << "sel " << sel << " t " << t);
            expectResponse (s, 48000.0, probeFrequencies, 0.02);

            TunedSet set (s, 48000.0);
            const auto ir = set.impulseResponse (irLength, irAmplitude);
            const auto net = network (sel, 1.0, t);
            // The shelf's squared factor scales the main path, and the band is divided by 1 + 0.4
            // t. At t = 1 that is the 1.4 named above; at t = 0.3 it is 1.12.
            const double plateau = net.shelfA * net.shelfA + net.gB / (1.0 + 0.4 * t);
            EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, 1.0, 48000.0)), dB (plateau), 0.05);
        }
}

TEST (WVNFilters, FullSetsMatchTheCombinedDesign)
{
    // Fields in Settings order: hiAttenSel, hiAtten, hiSel, hiBoost, hiQ, loSel, loBoost, loAtten.
    const Settings sets[] {
        { 1, 1.0, 0, 1.0, 0.268, 1, 0.524, 0.022 },
        { 1, 0.636, 3, 0.643, 1.0, 1, 0.2679707, 0.07 },
        { 0, 0.212, 1, 0.592, 0.8328281, 1, 0.17550005, 0.068 },
        { 2, 0.12890625, 6, 1.0, 0.34040624, 1, 0.018, 0.0 },
    };

    for (const auto& s : sets)
        for (double fs : { 44100.0, 96000.0 })
            expectResponse (s, fs, probeFrequencies, 0.03);
}

TEST (WVNFilters, DesignFrequenciesStayBelowNyquistAtLowRates)
{
    // At 32 kHz (and lower) the 20 kHz shelf and the 16 kHz peak lie above Nyquist; they
    // are designed at 0.49 fs instead, stay stable and keep the low range flat.
    for (double fs : { 8000.0, 22050.0, 32000.0 })
    {
        Settings s; s.hiAttenSel = 2; s.hiAtten = 1.0; s.hiSel = 6; s.hiBoost = 1.0; s.hiQ = 0.0;
        SCOPED_TRACE (fs);
        TunedSet set (s, fs);
        const auto ir = set.impulseResponse (1 << 14, irAmplitude);

        for (float v : ir)
            ASSERT_TRUE (std::isfinite (v));

        // After 16384 samples the tail must have decayed below 1e-6, which a filter that did not
        // settle would fail.
        EXPECT_LT (std::abs (ir.back()), 1e-6f);
        EXPECT_NEAR (dB (magnitudeAt (ir, irAmplitude, 50.0, fs)), 0.0, 0.1);
        // The probe points are scaled to the rate, so 0.45 fs stays below Nyquist at every rate
        // tested.
        expectResponse (s, fs, { 50, 200, 1000, 0.3 * fs, 0.45 * fs }, 0.02);

        // These are the two designs whose nominal frequencies lie above Nyquist at these rates.
        const auto hs = TolvarWVNFilters::hiAttenCoefficients (2, 1.0, fs);
        const auto pk = TolvarWVNFilters::hiBoostCoefficients (6, 1.0, 0.0, fs);
        for (const auto* c : { &hs, &pk })
        {
            // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
            EXPECT_LT (std::abs (c->coefficients[4]), 1.0f);
            EXPECT_LT (std::abs (c->coefficients[3]), 1.0f + c->coefficients[4]);
        }
    }
}

TEST (WVNFilters, SelectorsOutsideTheirTablesUseTheFirstEntry)
{
    // All five coefficients must be exactly equal, not merely close.
    const auto expectSame = [] (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b)
    {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (a.coefficients[i], b.coefficients[i]);
    };

    // Both a selector past the table's end and a negative one fall back to entry 0.
    expectSame (TolvarWVNFilters::hiAttenCoefficients (7, 1.0, 48000.0), TolvarWVNFilters::hiAttenCoefficients (0, 1.0, 48000.0));
    expectSame (TolvarWVNFilters::hiAttenCoefficients (-1, 1.0, 48000.0), TolvarWVNFilters::hiAttenCoefficients (0, 1.0, 48000.0));
    expectSame (TolvarWVNFilters::hiBoostCoefficients (10, 1.0, 0.5, 48000.0), TolvarWVNFilters::hiBoostCoefficients (0, 1.0, 0.5, 48000.0));
    expectSame (TolvarWVNFilters::loAttenCoefficients (3, 1.0, 48000.0), TolvarWVNFilters::loAttenCoefficients (0, 1.0, 48000.0));
    EXPECT_EQ (TolvarWVNFilters::lowNetwork (9, 1.0, 0.0).boostCornerHz, TolvarWVNFilters::lowNetwork (0, 1.0, 0.0).boostCornerHz);
}

TEST (WVNFilters, BoostSaturationBendsOnlyTheBoostContribution)
{
    const double fs = 48000.0;
    Settings s; s.hiSel = 3; s.hiBoost = 1.0; s.hiQ = 0.0;
    // The two sets differ only in the saturation flag.
    TunedSet linear (s, fs, false), saturated (s, fs, true);

    // Quiet: the saturation is nearly linear (slope of P at 0.01 is close to 1).
    auto quietL = sine (6000.0, fs, 4800, 0.001), quietS = quietL;
    linear.filters.processSamples (quietL.data(), 4800, 0);
    saturated.filters.processSamples (quietS.data(), 4800, 0);
    // The RMS is taken over the second half of the run, samples 2400 to 4800, past the start-up
    // transient.
    EXPECT_NEAR (rms (quietS.data(), 2400, 4800) / rms (quietL.data(), 2400, 4800), 1.0, 0.01);

    // Loud: the boost difference d is limited through 0.9 d + 0.1 (P (d + 0.01) - 0.01).
    TunedSet linear2 (s, fs, false), saturated2 (s, fs, true);
    auto loudL = sine (6000.0, fs, 4800, 4.0), loudS = loudL;
    const auto input = loudL;
    linear2.filters.processSamples (loudL.data(), 4800, 0);
    saturated2.filters.processSamples (loudS.data(), 4800, 0);

    for (int k = 2400; k < 4800; ++k)
    {
        const float d = loudL[(size_t) k] - input[(size_t) k];
        const float u = std::clamp (d + 0.01f, -3.0f, 3.0f);
        // At the clamp u = 3, P = 3 * 36 / (27 + 81) = 1. At d = 0, u = 0.01 and P ≈ 0.01, so the
        // offset cancels and the output equals the input.
        const float p = u * (27 + u * u) / (27 + 9 * u * u);
        ASSERT_NEAR (loudS[(size_t) k], input[(size_t) k] + 0.9f * d + 0.1f * (p - 0.01f), 1e-4f);
    }
    EXPECT_LT (rms (loudS.data(), 2400, 4800), rms (loudL.data(), 2400, 4800));
}

TEST (WVNFilters, OneChannelSetRunsStateZeroForAnyChannelArgument)
{
    Settings s; s.hiAttenSel = 0; s.hiAtten = 1.0;
    TunedSet a (s, 48000.0), b (s, 48000.0);
    auto x = sine (12000.0, 48000.0, 1024, 0.5), y = x;
    a.filters.processSamples (x.data(), 1024, 0);
    // Channel argument 1 on a one-state set must give output identical to channel 0.
    b.filters.processSamples (y.data(), 1024, 1);
    EXPECT_EQ (x, y);
}

TEST (WVNFilters, SingleChannelFormOnATwoStateSetRunsStateZeroAlone)
{
    Settings s; s.hiAttenSel = 0; s.hiAtten = 1.0; s.loBoost = 0.5; s.loAtten = 0.3;
    const double fs = 48000.0;

    // Built by hand because TunedSet always prepares a single state.
    TolvarWVNFilters two;
    two.setMaximumBlockSize (4096);
    two.prepareToPlay (fs, 2);
    two.setLo (s.loSel, s.loBoost, s.loAtten);
    two.setHi (s.hiSel, s.hiBoost, s.hiQ);
    two.setHiAtten (s.hiAttenSel, s.hiAtten);
    two.boostSaturation = false;
    two.settle();

    TunedSet reference (s, fs), fresh (s, fs);
    auto x = sine (12000.0, fs, 1024, 0.5), expected = x;
    // The single-pointer form with channel 1 must match a one-state set run on channel 0.
    two.processSamples (x.data(), 1024, 1);
    reference.filters.processSamples (expected.data(), 1024, 0);
    EXPECT_EQ (x, expected);

    // State 1 was not run: it still answers like a freshly tuned state.
    auto left = sine (12000.0, fs, 1024, 0.5), right = sine (60.0, fs, 1024, 0.5), rightExpected = right;
    float* both[] { left.data(), right.data() };
    // The two-pointer form runs each channel through its own state. The right channel must match a
    // freshly tuned set, and the left channel is not checked.
    two.processSamples (both, 1024);
    fresh.filters.processSamples (rightExpected.data(), 1024, 0);
    EXPECT_EQ (right, rightExpected);
}

TEST (WVNFilters, TuningWithoutStatesKeepsNothingAndReleaseFreesStates)
{
    TolvarWVNFilters f;
    f.setLo (1, 1.0, 1.0);
    f.setHi (0, 1.0, 0.0);
    f.setHiAtten (0, 1.0);
    // Setters called before prepareToPlay leave no channel state.
    EXPECT_EQ (f.getNumChannelStates(), 0);

    f.prepareToPlay (48000.0, 2);
    EXPECT_EQ (f.getNumChannelStates(), 2);
    f.releaseResources();
    EXPECT_EQ (f.getNumChannelStates(), 0);

    std::vector<float> x (64, 0.25f);
    auto y = x;
    // With no states after release, processing leaves the constant 0.25 input unchanged.
    f.processSamples (y.data(), 64, 0);
    EXPECT_EQ (x, y);
}
