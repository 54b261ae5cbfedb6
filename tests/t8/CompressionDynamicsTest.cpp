// Behaviour of the compressor circuit: static curves, timing, output amplifier, mix, link and
// side chain.
#include "T8TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>

using namespace t8test;

namespace
{
constexpr double capacitanceF = 2.2e-7;
constexpr double couplingOhm = 2200000.0;
constexpr double secondStageExtraOhm = 4400000.0;
constexpr double detectorScale = 6.464480874;
constexpr double trim = 0.544;
constexpr double restGain = 22.249992;           // curve value at the rest voltage for trim 0.544
constexpr double ampGain = 1.0 + 4300.0 / 1692.3;

struct RatioVoltages { double a, b, c; };

RatioVoltages voltagesFor (int ratio)
{
    const double x = 2000.0 * trim;
    switch (ratio)
    {
        case 0:  return { 0.348717949, -10.0 * (150.0 + x) / (4401.0 + x), -3.04735 * trim };
        case 1:  return { 0.364102564, -10.0 * (201.0 + x) / (4401.0 + x), -3.04735 * trim };
        default: return { 0.548387097, -10.0 * (150.0 + x) / (2350.0 + x), -4.16949 * trim };
    }
}

// Small-signal gain from the compressor's input to its output: 0.5 I, the open element, 5.3 O and
// the amplifier's non-inverting gain.
double smallSignalGain (double input, double output, double element = restGain)
{
    return 0.5 * input * element * 5.3 * output * ampGain;
}

// The two timing capacitors as a continuous network: S1 charges toward D through Ra (when
// charging), both discharge toward C (S1 through Rr, S2 through Rr + 4.4 MOhm) and they share
// charge through 2.2 MOhm. Returns S1 and S2 at time t from S1(0), S2(0).
struct Network
{
    double ra, rr, c, d;
    bool charging;

    std::pair<double, double> at (double s10, double s20, double t) const
    {
        const double ga = charging ? 1.0 / (ra * capacitanceF) : 0.0;
        const double gr = 1.0 / (rr * capacitanceF);
        const double gc = 1.0 / (couplingOhm * capacitanceF);
        const double g2 = 1.0 / ((rr + secondStageExtraOhm) * capacitanceF);

        // dS/dt = M S + u
        const double m11 = -(ga + gr + gc), m12 = gc, m21 = gc, m22 = -(gc + g2);
        const double u1 = ga * d + gr * c, u2 = g2 * c;

        // Equilibrium
        const double det = m11 * m22 - m12 * m21;
        const double e1 = (-u1 * m22 + m12 * u2) / det;
        const double e2 = (-m11 * u2 + m21 * u1) / det;

        // exp (M t) = (e^{l1 t} (M - l2) - e^{l2 t} (M - l1)) / (l1 - l2)
        const double tr = m11 + m22;
        const double disc = std::sqrt (tr * tr / 4.0 - det);
        const double l1 = tr / 2.0 + disc, l2 = tr / 2.0 - disc;
        const double x1 = std::exp (l1 * t), x2 = std::exp (l2 * t);
        const double k = 1.0 / (l1 - l2);

        const double p11 = k * (x1 * (m11 - l2) - x2 * (m11 - l1));
        const double p12 = k * (x1 * m12 - x2 * m12);
        const double p21 = k * (x1 * m21 - x2 * m21);
        const double p22 = k * (x1 * (m22 - l2) - x2 * (m22 - l1));

        const double d1 = s10 - e1, d2 = s20 - e2;
        return { e1 + p11 * d1 + p12 * d2, e2 + p21 * d1 + p22 * d2 };
    }
};

struct Timing { const char* name; double ohms; };

const Timing attackPositions[] { { "Fast", 467.73 }, { "Medium", 22467.07 }, { "Slow", 97000.0 },
                                 { "continuous 0.5", 1.0 / (1.0 / 50000.0 + 1.0 / 470.0) + 50000.0 } };
const Timing releasePositions[] { { "Fast", 255000.0 }, { "Medium", 942517.99 }, { "Slow", 4590000.0 },
                                  { "continuous 0.5", 1.0 / (1.0 / 2500000.0 + 1.0 / 270000.0) + 2500000.0 } };

// Steady output level (RMS) of a sine after the capacitors have settled.
double steadyOutputRms (int ratio, double peak, double fs = 48000.0)
{
    CompressorRig rig (fs);
    rig.setRatio (ratio);
    rig.setResistances (467.73, 255000.0);
    auto x = sine (peak, 1000.0, fs, (int) (fs * 6.0));
    rig.run (x);
    const int n = (int) (fs * 0.5);
    return rms (x.data() + x.size() - (size_t) n, n);
}
} // namespace

TEST (T8CompressionDynamics, SilenceFromRestStaysSilent)
{
    CompressorRig rig (44100.0, 2);
    std::vector<float> left (4096, 0.0f), right (4096, 0.0f);
    float* p[2] { left.data(), right.data() };
    rig.compressor.processSamples (p, 4096);

    EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float v) { return v == 0.0f; }));
    // The one-pass solve at silence lands on the curve at the rest voltage.
    EXPECT_NEAR (rig.compressor.channels[0]->lastGain, restGain, 1.0e-6);
    EXPECT_NEAR (rig.compressor.channels[0]->minGain, restGain, 1.0e-6);
}

TEST (T8CompressionDynamics, BelowThresholdTheGainIsTheSmallSignalGain)
{
    struct Case { double input, output; };
    const Case cases[] { { 0.075, 0.075 }, { 0.3, 0.05 }, { 0.02, 0.5 } };

    for (const auto& k : cases)
    {
        CompressorRig rig (48000.0);
        rig.set (k.input, k.output, 1.0, 0.0, 0.0);
        const double peak = 0.01;
        auto x = sine (peak, 1000.0, 48000.0, 24000);
        rig.run (x);
        const double gain = rms (x.data() + 12000, 12000) / (peak / std::sqrt (2.0));
        EXPECT_NEAR (db (gain), db (smallSignalGain (k.input, k.output)), 0.01) << k.input << " " << k.output;
    }
}

TEST (T8CompressionDynamics, StaticCurvesCompressAboveTheDetectorThreshold)
{
    const double input = 0.075;
    double slopes[3] {};

    for (int ratio = 0; ratio < 3; ++ratio)
    {
        const auto v = voltagesFor (ratio);
        // The first capacitor starts charging once B + A y 6.46 exceeds the rest voltage C; y is the
        // side-chain level times the open element.
        const double threshold = (v.c - v.b) / (v.a * detectorScale * 0.5 * input * restGain);
        const double linear = smallSignalGain (input, 0.075);
        const auto gainDb = [&] (double peak) { return db (steadyOutputRms (ratio, peak) / (peak / std::sqrt (2.0)) ); };

        EXPECT_NEAR (gainDb (0.9 * threshold), db (linear), 0.02) << "ratio " << ratio;
        EXPECT_LT (gainDb (4.0 * threshold), db (linear) - 1.0) << "ratio " << ratio;

        // Well above the threshold: output rises far less than the input.
        const double lo = 4.0 * threshold, hi = 40.0 * threshold;
        const double outLo = db (steadyOutputRms (ratio, lo)), outHi = db (steadyOutputRms (ratio, hi));
        slopes[ratio] = (outHi - outLo) / db (hi / lo);
        EXPECT_LT (slopes[ratio], 1.0 / 4.0) << "ratio " << ratio;
        EXPECT_GT (slopes[ratio], 0.0) << "ratio " << ratio;
    }

    EXPECT_LT (slopes[2], slopes[1]);
    EXPECT_LT (slopes[1], slopes[0]);
}

TEST (T8CompressionDynamics, AttackChargesTheFirstCapacitorWithItsRcTimeConstant)
{
    const double fs = 48000.0;

    for (const auto& attack : attackPositions)
    {
        for (int ratio : { 0, 2 })
        {
            CompressorRig rig (fs);
            rig.setRatio (ratio);
            rig.setResistances (attack.ohms, 4590000.0);
            std::vector<float> rest (4800, 0.0f);
            rig.run (rest);

            // A constant level that drives the detector 50 mV above the rest voltage keeps the gain
            // element on the flat top of its curve, so the capacitors see a fixed D.
            const auto v = voltagesFor (ratio);
            const double d = v.c + 0.05;
            const double level = (d - v.b) / (v.a * detectorScale) / (0.5 * 0.075 * restGain);

            auto& st = *rig.compressor.channels[0];
            const double s10 = st.stage1.voltage, s20 = st.stage2.voltage;
            const Network net { attack.ohms, 4590000.0, v.c, d, true };
            const double tau = attack.ohms * capacitanceF;

            std::vector<float> x ((size_t) (fs * 4.0 * tau) + 2, (float) level);
            for (size_t k = 0; k < x.size(); ++k)
            {
                float* p[1] { &x[k] };
                rig.compressor.processSamples (p, 1);
                const double t = (double) (k + 1) / fs;
                const auto expected = net.at (s10, s20, t);
                ASSERT_NEAR (st.stage1.voltage, expected.first, 0.02 * 0.05) << attack.name << " at " << t;
                ASSERT_NEAR (st.stage2.voltage, expected.second, 0.02 * 0.05) << attack.name << " at " << t;
            }

            // After one time constant the charge has covered about 63 % of its way (less the slow
            // release and coupling paths).
            const auto oneTau = net.at (s10, s20, tau);
            EXPECT_NEAR ((oneTau.first - s10) / (d - s10), 1.0 - std::exp (-1.0), 0.03) << attack.name;
        }
    }
}

TEST (T8CompressionDynamics, ReleaseFollowsTheTwoCapacitorNetwork)
{
    const double fs = 44100.0;

    for (const auto& release : releasePositions)
    {
        CompressorRig rig (fs);
        rig.setResistances (467.73, release.ohms);
        auto burst = sine (3.0, 1000.0, fs, (int) (fs * 0.5));
        rig.run (burst);

        auto& st = *rig.compressor.channels[0];
        const double c = rig.compressor.restVoltage.target;
        const double s10 = st.stage1.voltage, s20 = st.stage2.voltage;
        ASSERT_GT (s10 - c, 0.3) << "burst did not charge the capacitor";

        const Network net { 467.73, release.ohms, c, 0.0, false };
        const double tau = release.ohms * capacitanceF;

        std::vector<float> silence ((size_t) (fs * 3.0 * tau), 0.0f);
        for (size_t start = 0; start < silence.size(); start += 256)
        {
            float* p[1] { silence.data() + start };
            const int n = (int) std::min<size_t> (256, silence.size() - start);
            rig.compressor.processSamples (p, n);
            const double t = (double) (start + (size_t) n) / fs;
            const auto expected = net.at (s10, s20, t);
            ASSERT_NEAR (st.stage1.voltage, expected.first, 0.01 * (s10 - c)) << release.name << " at " << t;
            ASSERT_NEAR (st.stage2.voltage, expected.second, 0.01 * (s10 - c)) << release.name << " at " << t;
        }

        EXPECT_TRUE (std::all_of (silence.begin(), silence.end(), [] (float v) { return v == 0.0f; }));
    }
}

TEST (T8CompressionDynamics, OutputAmplifierClipsAtTheRailAndLimitsItsSlew)
{
    const double fs = 192000.0;
    CompressorRig rig (fs);
    rig.set (1.0, 1.0, 1.0, 0.0, 0.0);
    const double maxStep = 3.0e6 / fs;

    std::vector<float> x (2000);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = (k / 100) % 2 == 0 ? 500.0f : -500.0f;

    rig.run (x);

    float previous = 0.0f;
    bool reachedRail = false;
    for (float y : x)
    {
        ASSERT_LE (std::abs (y), 15.0f);
        ASSERT_LE (std::abs (y - previous), maxStep * (1.0 + 1.0e-6));
        reachedRail = reachedRail || std::abs (y) == 15.0f;
        previous = y;
    }
    EXPECT_TRUE (reachedRail);
}

TEST (T8CompressionDynamics, MixZeroPassesTheInputBitExactWhileTheMeterStillMoves)
{
    CompressorRig rig (48000.0, 2);
    rig.set (0.3, 0.3, 0.0, 0.5, 1.0);
    auto left = sine (2.0, 440.0, 48000.0, 9600);
    auto right = sine (0.5, 1000.0, 48000.0, 9600, 1.0);
    const auto leftIn = left, rightIn = right;

    for (int start = 0; start < 9600; start += 480)
    {
        float* p[2] { left.data() + start, right.data() + start };
        rig.compressor.processSamples (p, 480);
    }

    EXPECT_EQ (left, leftIn);
    EXPECT_EQ (right, rightIn);
    EXPECT_LT (rig.compressor.channels[0]->minGain, 22.25 * 0.5); // > 6 dB of reduction
}

TEST (T8CompressionDynamics, FullLinkGivesEveryChannelTheSameGain)
{
    for (double link : { 1.0, 0.0 })
    {
        CompressorRig rig (48000.0, 2);
        rig.set (0.2, 0.1, 1.0, link, 1.0);
        auto left = sine (3.0, 200.0, 48000.0, 24000);
        auto right = sine (0.05, 3000.0, 48000.0, 24000);

        double maxDifference = 0.0;
        for (int k = 0; k < 24000; ++k)
        {
            float* p[2] { &left[(size_t) k], &right[(size_t) k] };
            rig.compressor.processSamples (p, 1);
            const auto& l = *rig.compressor.channels[0];
            const auto& r = *rig.compressor.channels[1];
            if (link == 1.0)
            {
                ASSERT_EQ (l.stage1.voltage, r.stage1.voltage) << k;
                ASSERT_EQ (l.stage2.voltage, r.stage2.voltage) << k;
                ASSERT_EQ (l.lastGain, r.lastGain) << k;
            }
            maxDifference = std::max (maxDifference, std::abs (l.stage1.voltage - r.stage1.voltage));
        }

        if (link == 0.0)
        {
            EXPECT_GT (maxDifference, 0.1); // unlinked: the quiet channel is not compressed
        }
    }
}

TEST (T8CompressionDynamics, SideChainHighPassIsAButterworthAtItsCorner)
{
    for (double fc : { 100.0, 300.0 })
    {
        for (double fs : { 44100.0, 96000.0 })
        {
            const auto c = TolvarT8Compression::sideChainHighPass (fc, fs);
            const auto* k = c.coefficients;
            const auto magnitudeDb = [&] (double f)
            {
                const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs), z2 = z1 * z1;
                return db (std::abs (((double) k[0] + (double) k[1] * z1 + (double) k[2] * z2)
                                     / (1.0 + (double) k[3] * z1 + (double) k[4] * z2)));
            };

            EXPECT_NEAR (magnitudeDb (fc), -3.0103, 0.01);
            EXPECT_NEAR (magnitudeDb (fc / 2.0), 10.0 * std::log10 (1.0 / (1.0 + 16.0)), 0.05);
            EXPECT_NEAR (magnitudeDb (fc * 10.0), 0.0, 0.01);
        }
    }
}

TEST (T8CompressionDynamics, SideChainHighPassSparesLowTones)
{
    const double fs = 48000.0;
    const auto reductionDb = [fs] (double frequency, double corner)
    {
        CompressorRig rig (fs);
        if (corner > 0.0)
        {
            rig.compressor.channels[0]->sideChainFilter.setCoefficients (TolvarT8Compression::sideChainHighPass (corner, fs));
            rig.compressor.channels[0]->sideChainFilter.settle();
        }
        auto x = sine (3.0, frequency, fs, (int) fs);
        rig.run (x, 480);
        return db (rig.compressor.channels[0]->minGain / 22.25);
    };

    const double bassOff = reductionDb (50.0, 0.0);
    const double bass100 = reductionDb (50.0, 100.0);
    const double bass300 = reductionDb (50.0, 300.0);
    EXPECT_LT (bassOff, -10.0);
    EXPECT_GT (bass100, bassOff + 3.0);
    EXPECT_GT (bass300, bass100);
    EXPECT_GT (bass300, -0.5);

    // A tone far above the corner is compressed as without the filter.
    EXPECT_NEAR (reductionDb (5000.0, 100.0), reductionDb (5000.0, 0.0), 0.5);
}

TEST (T8CompressionDynamics, ProcessingInChunksMatchesOneBlock)
{
    auto whole = sine (2.0, 300.0, 48000.0, 3000);
    auto chunked = whole;

    CompressorRig a (48000.0, 1, 4096), b (48000.0, 1, 4096);
    float* p[1] { whole.data() };
    a.compressor.processSamples (p, 3000);
    b.run (chunked, 37);
    EXPECT_EQ (whole, chunked);

    // A block longer than prepared is processed without growing the work buffer.
    CompressorRig small (48000.0, 1, 64);
    const float* storage = small.compressor.workBuffer.getReadPointer (0);
    auto longer = sine (2.0, 300.0, 48000.0, 3000);
    float* q[1] { longer.data() };
    small.compressor.processSamples (q, 3000);
    EXPECT_EQ (small.compressor.workBuffer.getReadPointer (0), storage);
    EXPECT_EQ (longer, whole);
}

// Unlinked channels are independent: every channel of a multichannel compressor (channels are
// solved in pairs, an odd one out on its own) gives bit for bit what a one-channel compressor
// gives on its signal, through level steps and while the attack, release and input ramp.
TEST (T8CompressionDynamics, UnlinkedChannelsMatchOneChannelAlone)
{
    const double fs = 48000.0;
    const int n = 6000, blockSize = 256;

    const auto signal = [fs] (int c)
    {
        auto x = sine (0.3 + 0.9 * c, 90.0 + 170.0 * c, fs, n, 0.4 * c);
        for (int k = n / 3; k < 2 * n / 3; ++k)   // a loud stretch, then back down
            x[(size_t) k] *= 4.0f;
        return x;
    };

    // Halfway through, the resistances and the input level start ramps.
    const auto runBlocks = [&] (CompressorRig& rig, std::vector<std::vector<float>>& channels)
    {
        for (int start = 0; start < n; start += blockSize)
        {
            if (start == n / 2)
            {
                rig.compressor.attackResistance.setTarget (22467.07);
                rig.compressor.releaseResistance.setTarget (942517.99);
                rig.block.inputLevel.setTarget (0.3);
            }

            std::vector<float*> pointers;
            for (auto& x : channels)
                pointers.push_back (x.data() + start);

            rig.compressor.processSamples (pointers.data(), juce::jmin (blockSize, n - start));
        }
    };

    for (int numChannels : { 2, 3, 5 })
    {
        SCOPED_TRACE (numChannels);
        CompressorRig together (fs, numChannels, blockSize);
        std::vector<std::vector<float>> all;

        for (int c = 0; c < numChannels; ++c)
            all.push_back (signal (c));

        runBlocks (together, all);

        for (int c = 0; c < numChannels; ++c)
        {
            CompressorRig alone (fs, 1, blockSize);
            std::vector<std::vector<float>> one { signal (c) };
            runBlocks (alone, one);
            EXPECT_EQ (all[(size_t) c], one[0]) << "channel " << c;
        }
    }
}

// The solve gives bit for bit the output level and gain of a plain bisection that evaluates g at
// every midpoint, through attacks and releases at every attack position, two ratios and three
// sample rates, for two unlinked channels at different levels solved side by side.
TEST (T8CompressionDynamics, SolveMatchesAPlainBisection)
{
    constexpr double tolerance = TolvarT8Compression::solveTolerance;

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& attack : attackPositions)
        {
            for (int ratio : { 0, 2 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, attack " << attack.name << ", ratio " << ratio);
                CompressorRig rig (fs, 2);
                rig.setRatio (ratio);
                rig.setResistances (attack.ohms, 255000.0);
                auto& c = rig.compressor;
                const double A = (double) (float) c.detectorGain.current;
                const double B = (double) (float) c.detectorOffset.current;

                // Bursts of a low and a high tone at 2, 6 and 20 times the threshold, each followed
                // by a gap to release; the second channel a little quieter.
                const auto v = voltagesFor (ratio);
                const double threshold = (v.c - v.b) / (v.a * detectorScale * 0.5 * 0.075 * restGain);
                const int burst = (int) (0.03 * fs);
                std::vector<float> x[2];

                for (double times : { 2.0, 6.0, 20.0 })
                {
                    for (double hz : { 90.0, 1700.0 })
                    {
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            const auto tone = sine ((ch == 0 ? 1.0 : 0.7) * times * threshold, hz, fs, burst);
                            x[ch].insert (x[ch].end(), tone.begin(), tone.end());
                            x[ch].insert (x[ch].end(), (size_t) burst, 0.0f);
                        }
                    }
                }

                int atEdge = 0, thresholdOnly = 0, checked = 0;

                for (size_t k = 0; k < x[0].size(); ++k)
                {
                    double S1[2], S2[2], last[2];

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const auto& st = *c.channels[(size_t) ch];
                        S1[ch] = st.stage1.voltage;
                        S2[ch] = st.stage2.voltage;
                        last[ch] = st.lastGain;
                    }

                    float* p[2] { &x[0][k], &x[1][k] };
                    c.processSamples (p, 1);

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const auto& st = *c.channels[(size_t) ch];
                        const auto& solve = st.solve;

                        if (solve.settled)
                            continue;

                        atEdge += solve.stepFrom <= solve.stepTo ? 1 : 0;
                        (solve.thresholdOnly ? thresholdOnly : checked) += 1;
                        const double u = solve.detected;
                        const auto g = [&] (double y) { return c.trialGain (y, S1[ch], S2[ch], u, A, B, solve.kAttack); };
                        double lo = std::max (last[ch] / c.gainFallLimit - tolerance, c.curveMin) * u;
                        double hi = std::min (last[ch] * c.gainRiseLimit + tolerance, c.curveMax) * u;
                        double mid = 0.0;

                        for (int pass = 0; pass < TolvarT8Compression::maxSolvePasses && (pass == 0 || hi - lo > tolerance); ++pass)
                        {
                            mid = (lo + hi) * 0.5;
                            (u * g (mid) < mid ? hi : lo) = mid;
                        }

                        ASSERT_EQ (solve.mid, mid) << "sample " << k << ", channel " << ch;
                        ASSERT_EQ (st.lastGain, g (mid)) << "sample " << k << ", channel " << ch;
                    }
                }

                // Samples with the crossing at an edge of the curve's steps among them, and
                // halvings with and without the open-range check.
                EXPECT_GT (atEdge, 0);
                EXPECT_GT (thresholdOnly, 0);
                EXPECT_GT (checked, 0);
            }
        }
    }
}

// The late halvings' arithmetic on bit patterns against the doubles themselves: the midpoint of
// two doubles of one binade, its comparison with a threshold taken from the sum alone, and the
// number of halvings certain to run, against halving the width down either way.
TEST (T8CompressionDynamics, PatternHalvingMatchesTheDoubles)
{
    using H = TolvarT8Compression::PatternHalving;
    const auto bits = [] (double x) { std::uint64_t b; std::memcpy (&b, &x, sizeof (b)); return b; };
    const auto value = [] (std::uint64_t b) { double x; std::memcpy (&x, &b, sizeof (x)); return x; };

    for (double bottom : { 0x1p-1020, 0x1p-9, 1.0, 0x1p40, 0x1p1022 })
    {
        SCOPED_TRACE (bottom);
        const std::uint64_t first = bits (bottom), last = bits (2.0 * bottom) - 1;
        std::vector<std::uint64_t> patterns { first, first + 1, first + 2, first + 3, last - 2, last - 1, last };
        juce::Random random (42);

        for (int i = 0; i < 200; ++i)
            patterns.push_back (first + (std::uint64_t) random.nextInt64() % (last - first));

        for (auto a : patterns)
        {
            for (auto b : patterns)
            {
                if (a > b)
                    continue;

                const std::uint64_t s = a + b;
                const std::uint64_t m = H::midpoint (s);
                ASSERT_EQ (value (m), (value (a) + value (b)) * 0.5) << a << " " << b;

                for (std::uint64_t t = m - 2; t <= m + 2; ++t)
                    ASSERT_EQ (m > t, s > H::sumThreshold (t)) << s << " " << t;
            }
        }
    }

    // Every sum around small thresholds of either parity.
    for (std::uint64_t t = 0; t < 64; ++t)
        for (std::uint64_t s = 0; s < 140; ++s)
            ASSERT_EQ (H::midpoint (s) > t, s > H::sumThreshold (t)) << s << " " << t;

    const auto halvings = [] (std::uint64_t d, std::uint64_t limit, bool up)
    {
        int n = 0;
        for (; d > limit; ++n)
            d = up ? d - d / 2 : d / 2;
        return n;
    };

    std::vector<std::uint64_t> limits { 0, 1, 2, 3, 7, 8, 9, 100, 362225554645ull, 1ull << 40, (1ull << 62) + 5 };

    for (auto limit : limits)
    {
        for (std::uint64_t d : { 1ull, 2ull, 3ull, 17ull, 1000ull, 1ull << 45, (1ull << 45) + 1, 3ull << 50, ~0ull >> 1 })
        {
            for (auto width : { d, d * (limit + 1) - 1, d * (limit + 1), d * (limit + 1) + 1 })
            {
                const int certain = H::certainSteps (width, limit);
                ASSERT_EQ (certain, halvings (width, limit, false)) << width << " " << limit;

                if (limit > 0)
                {
                    ASSERT_LE (halvings (width, limit, true), certain + 1) << width << " " << limit;
                }
            }
        }
    }
}
