// Gain-element curve, curve indexing, ratio voltages and the compressor's construction state.
#include "T8TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace t8test;

namespace
{
// Gain element: 0.6 / s in parallel with 22.25, s = ln (exp (30 (1 - v)) + 1) / 30, v = i / 18022.4.
double curveFormula (int i)
{
    // Maps the table index to the element's control scale, so index 18022 gives v of about 1, the
    // knee of the soft-plus below.
    const double v = i / 18022.4;
    // A smooth version of max(1 - v, 0). At i = 0, s is about 1 and the element is 1 / (1 / 0.6 +
    // 1 / 22.25), about 0.5842. At i = 18022, s = ln 2 / 30, about 0.0231, giving about 11.98.
    const double s = std::log (std::exp (30.0 * (1.0 - v)) + 1.0) / 30.0;
    return 1.0 / (s / 0.6 + 1.0 / 22.25);
}
} // namespace

TEST (T8CompressionCurve, TableFollowsTheElementFormula)
{
    TolvarT8::TolvarT8Program block;
    TolvarT8Compression c (&block);

    struct Case { int index; double expected; };
    const Case cases[] { { 0, 0.58424509 }, { 8192, 1.0481799 }, { 16384, 5.0005426 }, { 18022, 11.980281 },
                         { 20000, 21.289249 }, { 24000, 22.248688 }, { 32767, 22.25 } };

    for (const auto& k : cases)
    {
        // The tolerance is relative: one part per million of the expected value.
        EXPECT_NEAR (c.curveTable[k.index], k.expected, 1.0e-6 * k.expected) << "index " << k.index;
        EXPECT_NEAR (c.curveTable[k.index], curveFormula (k.index), 1.0e-6 * k.expected) << "index " << k.index;
    }

    // The table must never fall from one index to the next. ASSERT stops at the first fall, so one
    // bad index does not flood the output.
    for (int i = 1; i < TolvarT8Compression::curveSize; ++i)
        ASSERT_GE (c.curveTable[i], c.curveTable[i - 1]) << "curve falls at " << i;

    EXPECT_EQ (c.curveMin, (double) c.curveTable[0]);
    EXPECT_EQ (c.curveMax, (double) c.curveTable[32767]);
    // The bottom of the table is about 0.0263 of the open value 22.25, which is -31.6 dB.
    EXPECT_NEAR (db (c.curveMin / 22.25), -31.6, 0.05);
}

TEST (T8CompressionCurve, IndexIsClampedAndSafeForAnyVoltage)
{
    TolvarT8::TolvarT8Program block;
    TolvarT8Compression c (&block);
    const double inf = std::numeric_limits<double>::infinity();

    struct Case { double voltage; int expected; };
    // Negative voltages map to truncated -v * 16383.5. For example, -1e-4 gives 1.638, which
    // truncates to 1. Anything at or past -2 clamps to 32767, and positive voltages read index 0.
    const Case cases[] {
        { 0.0, 0 }, { 0.5, 0 }, { -1.0, 16383 }, { -1.0e-4, 1 }, { -2.0, 32767 }, { -2.5, 32767 },
        { -1.6577584, (int) (1.6577584 * 16383.5) },
        // Not a number and positions beyond the integer range read the bottom of the table.
        { std::nan (""), 0 }, { -1.0e12, 0 }, { -inf, 0 }, { inf, 0 }, { 1.0e12, 0 },
    };

    for (const auto& k : cases)
        EXPECT_EQ (c.curveIndex (k.voltage), k.expected) << "voltage " << k.voltage;
}

TEST (T8CompressionCurve, RestVoltageSitsAtTheTopOfTheCurve)
{
    TolvarT8::TolvarT8Program block;
    TolvarT8Compression c (&block);

    // The rest voltage for trim 0.544 is -1.65776. Times 16383.5 this is 27159.9, which truncates
    // to 27159.
    EXPECT_EQ (c.curveIndex (-3.04735 * 0.544), 27159);
    EXPECT_NEAR (c.curveAt (-3.04735 * 0.544), 22.249992, 1.0e-6);
    // Ratio 2's rest voltage is -2.2682, which is past -2, so it clamps to the last index.
    EXPECT_EQ (c.curveIndex (-4.16949 * 0.544), 32767);
}

TEST (T8CompressionCurve, RatioVoltagesFollowTheTrim)
{
    struct Case { int ratio; double a, offsetBase, offsetDivisor, restPerTrim; };
    const Case cases[] { { 0, 0.348717949, 150.0, 4401.0, -3.04735 },
                         { 1, 0.364102564, 201.0, 4401.0, -3.04735 },
                         { 2, 0.548387097, 150.0, 2350.0, -4.16949 } };

    for (double trim : { 0.544, 0.6, 0.5 })
    {
        for (const auto& k : cases)
        {
            TolvarT8::TolvarT8Program block;
            TolvarT8Compression c (&block);
            c.prepareToPlay (44100.0, 1);
            c.trim = trim;
            c.setRatio (k.ratio, true);

            // For trim 0.544, x = 1088.
            const double x = 2000.0 * trim;
            EXPECT_DOUBLE_EQ (c.detectorGain.target, k.a);
            EXPECT_NEAR (c.detectorOffset.target, -10.0 * (k.offsetBase + x) / (k.offsetDivisor + x), 1.0e-12);
            EXPECT_NEAR (c.restVoltage.target, k.restPerTrim * trim, 1.0e-12);
            EXPECT_EQ (c.ratioIndex, k.ratio);
            if (trim != 0.6)
            {
                // 4410 samples is 0.1 s at the 44.1 kHz passed to prepareToPlay.
                EXPECT_EQ (c.detectorOffset.rampRemaining, 4410); // 0.1 s ramps once prepared
            }
        }
    }

    // Values quoted for the module's trim.
    TolvarT8::TolvarT8Program block;
    // This compressor is never prepared, so it runs at the construction rate of 44.1 kHz.
    TolvarT8Compression c (&block);
    c.trim = 0.544;
    c.setRatio (2, true);
    // For ratio 2: -10 * (150 + 1088) / (2350 + 1088) = -12380 / 3438, which is about -3.6009.
    EXPECT_NEAR (c.detectorOffset.target, -3.60093077, 1.0e-8);
    EXPECT_NEAR (c.restVoltage.target, -2.26820256, 1.0e-8);
}

TEST (T8CompressionCurve, SetRatioKeepsOrIgnoresAsAsked)
{
    TolvarT8::TolvarT8Program block;
    TolvarT8Compression c (&block);
    c.prepareToPlay (48000.0, 2);

    const double b = c.detectorOffset.target;
    c.trim = 0.544;
    // The ratio index is unchanged and not forced, so the new trim does not reach the targets.
    c.setRatio (0, false); // same ratio, not forced
    EXPECT_EQ (c.detectorOffset.target, b);

    c.setRatio (0, true);
    EXPECT_NE (c.detectorOffset.target, b);

    const double a = c.detectorGain.target, b2 = c.detectorOffset.target, r = c.restVoltage.target;
    // An unforced change of index only records the index; all three voltage targets keep their
    // values.
    c.setRatio (3, false);
    EXPECT_EQ (c.ratioIndex, 3);
    EXPECT_EQ (c.detectorGain.target, a);
    EXPECT_EQ (c.detectorOffset.target, b2);
    EXPECT_EQ (c.restVoltage.target, r);
}

TEST (T8CompressionCurve, ConstructionStateIsUsableBeforePrepare)
{
    TolvarT8::TolvarT8Program block;
    TolvarT8Compression c (&block);

    EXPECT_EQ (c.sampleRate, 44100.0);
    EXPECT_EQ (c.trim, 0.6);
    EXPECT_TRUE (c.channels.empty());
    // With the default trim, x = 1200, so the ratio-0 offset is -10 * 1350 / 5601, about -2.410.
    EXPECT_NEAR (c.detectorOffset.target, -10.0 * (150.0 + 1200.0) / (4401.0 + 1200.0), 1.0e-12);
    EXPECT_NEAR (c.restVoltage.target, -3.04735 * 0.6, 1.0e-12);
    EXPECT_EQ (c.detectorOffset.rampRemaining, 100);
    EXPECT_EQ (c.attackResistance.target, 467.73);
    EXPECT_EQ (c.releaseResistance.target, 255000.0);

    // Gain limits hold their 44.1 kHz values from construction on.
    EXPECT_NEAR (db (c.gainFallLimit), 200000.0 / 44100.0, 1.0e-9);
    EXPECT_NEAR (db (c.gainRiseLimit), 400.0 / 44100.0, 1.0e-12);

    // Processing before prepareToPlay leaves the audio alone.
    float x[4] { 0.1f, -0.2f, 0.3f, -0.4f };
    float* p[1] { x };
    // Channels are still empty here, so the buffer comes back unchanged.
    c.processSamples (p, 4);
    EXPECT_EQ (x[1], -0.2f);
}

TEST (T8CompressionCurve, PrepareSetsLimitsAndStagesForTheRate)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        TolvarT8::TolvarT8Program block;
        TolvarT8Compression c (&block);
        c.prepareToPlay (fs, 2);

        // One state is made for each prepared channel.
        ASSERT_EQ (c.channels.size(), 2u);
        EXPECT_NEAR (db (c.gainFallLimit), 200000.0 / fs, 1.0e-9);
        EXPECT_NEAR (db (c.gainRiseLimit), 400.0 / fs, 1.0e-12);

        const auto& ch = *c.channels[1];
        // Both timing capacitors start charged to the rest voltage, so silence begins at rest.
        EXPECT_EQ (ch.stage1.voltage, c.restVoltage.target);
        EXPECT_EQ (ch.stage2.voltage, c.restVoltage.target);
        EXPECT_EQ (ch.lastGain, 1.0);
        // The slew limit is 3e6 per second spread over the sample rate: 68.03 at 44.1 kHz.
        EXPECT_NEAR (ch.outputStage.maxStep, 3.0e6 / fs, 1.0e-9);
        EXPECT_NEAR (ch.outputStage.gain, 1.0 + 4300.0 / 1692.3, 1.0e-12);
        // This is a one-pole step for the fast attack through 0.22 uF. At 44.1 kHz, fs * R * C is
        // 4.538, so the coefficient is 1 - e^-0.2204, about 0.198.
        EXPECT_NEAR (ch.stage1.cachedCoefficient, 1.0 - std::exp (-1.0 / (fs * 467.73 * 2.2e-7)), 1.0e-6);
        EXPECT_EQ (c.sideChainMode, 0);
        // The side-chain filter starts disabled, matching sideChainMode 0.
        EXPECT_TRUE (ch.sideChainFilter.enable.target < 0.5);
    }

    TolvarT8::TolvarT8Program block;
    TolvarT8Compression c (&block);
    c.prepareToPlay (44100.0, 1);
    EXPECT_NEAR (db (c.gainFallLimit), 4.535, 0.001);
    EXPECT_NEAR (db (c.gainRiseLimit), 0.00907, 0.00001);
    EXPECT_NEAR (c.channels[0]->outputStage.maxStep, 68.03, 0.01);

    // Releasing drops every channel state, so prepareToPlay must run again before audio is
    // processed.
    c.releaseResources();
    EXPECT_TRUE (c.channels.empty());
}
