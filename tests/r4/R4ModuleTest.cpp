/*
 * Tests a Tr4500AudioProcessor end to end by setting parameters, preparing it and rendering
 * signals through processBlock, then comparing the output with analytic filter responses, exact
 * pass-through or bounds on sample steps. Most tests set parameters before prepareModule. The
 * changes made while audio runs go through the beforeBlock hook of render, which fires before the
 * block with that index. The measurement helpers come from R4TestSupport. ScopedAllocationCount
 * watches the audio path for heap allocation.
 */
#include "AllocationCounter.h"
#include "R4TestSupport.h"

#include <gtest/gtest.h>


using namespace r4test;
using TolvarR4::Tr4500AudioProcessor;

using allocation_counter::ScopedAllocationCount;

namespace
{
// Indices in the module's parameter order 0 to 16, the same order as the parameter table in the
// parameters test.
enum
{
    pInput = 0, pOutput, pLink, pHiBoost, pHiFreq, pLowBoost, pLowFreq, pEq, pPolarity, pAnalog,
    pLP, pLPSlope, pLPOn, pHP, pHPSlope, pHPOn, pBypass
};

// A module with the analogue stage and the equaliser off, settled: a clean linear path.
void makeClean (Tr4500AudioProcessor& m)
{
    // Link off means that setting one gain leaves the other at its default, so a gain test
    // measures one law and not a cancelling pair.
    m.setParameter (pLink, 0.0f);
    m.setParameter (pAnalog, 0.0f);
    m.setParameter (pEq, 0.0f);
}

// Sample k is amplitude · sin(2π f k / fs), starting at zero phase, so every test signal begins
// with a zero sample.
std::vector<float> sine (int n, double f, double amplitude, double fs = sampleRate)
{
    std::vector<float> v ((size_t) n);
    for (int k = 0; k < n; ++k)
        v[(size_t) k] = (float) (amplitude * std::sin (2.0 * pi * f * k / fs));
    return v;
}

// Processes a mono signal copied into both channels; returns channel 0.
std::vector<float> render (Tr4500AudioProcessor& m, const std::vector<float>& input, int block = blockSize,
                           const std::function<void (int)>& beforeBlock = {})
{
    // Both channels are processed in place in these copies; only the left one is returned.
    std::vector<float> left (input), right (input);
    juce::MidiBuffer midi;

    // Block index i starts at sample i · block, so a change made at index 20 takes effect from
    // sample 20 · block.
    for (int start = 0, index = 0; start < (int) input.size(); start += block, ++index)
    {
        if (beforeBlock)
            beforeBlock (index);

        // The last block may be short: 1000 samples in blocks of 512 give 512, then 488.
        const int n = std::min (block, (int) input.size() - start);
        // The buffer points into the vectors instead of owning storage, so processBlock writes
        // straight into left and right.
        float* channels[] { left.data() + start, right.data() + start };
        juce::AudioSampleBuffer buffer (channels, 2, n);
        m.processBlock (buffer, midi);
    }

    return left;
}

// Returns the largest absolute difference between neighbouring samples from index max(from, 1),
// used as a click detector. It returns 0 for fewer than two samples.
float maxStep (const std::vector<float>& v, size_t from = 1)
{
    float m = 0.0f;
    for (size_t k = std::max<size_t> (from, 1); k < v.size(); ++k)
        m = std::max (m, std::abs (v[k] - v[k - 1]));
    return m;
}
} // namespace

//==============================================================================
TEST (R4Module, GainLawOverTheWholeRange)
{
    for (int index : { pInput, pOutput })
    {
        for (float v : { 0.0f, 0.25f, 0.5f, 0.6f, 1.0f })
        {
            Tr4500AudioProcessor m;
            makeClean (m);
            m.setParameter (index, v);
            prepareModule (m);

            // The gain law is linear in dB: v = 0 gives −24, v = 0.5 gives 0, v = 0.6 gives +4.8
            // and v = 1 gives +24 dB.
            const double expectedDb = 48.0 * v - 24.0;
            EXPECT_NEAR (toDb (measureGain (moduleProcess (m), 2, 1000.0, 0.01)), expectedDb, 0.01) << index << " " << v;
        }
    }
}

// Link is on by default here, so input 0.75 (+12 dB) drives output to 0.25 (−12 dB) and the chain
// nets 0 dB.
TEST (R4Module, LinkedGainsCancel)
{
    Tr4500AudioProcessor m;
    m.setParameter (pAnalog, 0.0f);
    m.setParameter (pEq, 0.0f);
    m.setParameter (pInput, 0.75f);
    EXPECT_NEAR (m.getParameter (pOutput), 0.25f, 1.0e-6f);
    prepareModule (m);
    EXPECT_NEAR (toDb (measureGain (moduleProcess (m), 2, 1000.0, 0.01)), 0.0, 0.01);
}

// Positions 0, 0.5 and 1 select the 6, 10 and 16 kHz peak. The EQ stays on at its default, and
// only the analogue stage is switched off.
TEST (R4Module, HighPeakAtEachFrequency)
{
    for (int position = 0; position < 3; ++position)
    {
        Tr4500AudioProcessor m;
        m.setParameter (pAnalog, 0.0f);
        m.setParameter (pHiBoost, 1.0f);
        m.setParameter (pHiFreq, position * 0.5f);
        prepareModule (m);

        const double f0 = std::array<double, 3> { 6000.0, 10000.0, 16000.0 }[(size_t) position];
        // Cookbook peak, Q 0.44, +6.5 dB.
        const double A = (double) std::sqrt ((float) std::pow (10.0, 6.5 / 20.0));
        const double w0 = 2.0 * pi * f0 / sampleRate, alpha = std::sin (w0) * 0.5 / 0.44, d = 1.0 + alpha / A;
        // Coefficients are b0, b1, b2, a1 and a2, all divided by a0 = d. With A² = 10^(6.5/20),
        // the response at f0 is exactly +6.5 dB.
        const double c[5] { (1 + alpha * A) / d, -2 * std::cos (w0) / d, (1 - alpha * A) / d, -2 * std::cos (w0) / d, (1 - alpha / A) / d };
        // The low band has never been raised: its gain stays 0 (the 0.01 floor applies to ramps only).
        const double lowFloor = 0.0;

        // The min with 23000 Hz only bites for f0 above 18400 Hz, so for these three peaks the
        // last probe is always 1.25 · f0.
        for (double f : { 1000.0, f0 / 2.0, f0, std::min (f0 * 1.25, 23000.0) })
        {
            const double expected = toDb (biquadMagnitude (c, f, sampleRate)) + lowFloor;
            EXPECT_NEAR (toDb (measureGain (moduleProcess (m), 2, f, 0.01)), expected, 0.05) << f0 << " at " << f;
        }

        EXPECT_NEAR (toDb (measureGain (moduleProcess (m), 2, f0, 0.01)), 6.5 + lowFloor, 0.05);
    }
}

TEST (R4Module, SlopeParametersSelectTheFilterOrders)
{
    struct Case { float slope; int order; };
    // Each slope step adds one order (6 dB per octave), except the top step, which jumps from 4 to
    // 6.
    const Case cases[] { { 0.0f, 1 }, { 0.25f, 2 }, { 0.5f, 3 }, { 0.75f, 4 }, { 1.0f, 6 } };

    for (const auto& c : cases)
    {
        Tr4500AudioProcessor m;
        makeClean (m);
        m.setParameter (pLP, 0.6f);
        m.setParameter (pLPSlope, c.slope);
        m.setParameter (pLPOn, 1.0f);
        m.setParameter (pHP, 0.3f);
        m.setParameter (pHPSlope, c.slope);
        m.setParameter (pHPOn, 1.0f);
        prepareModule (m);

        // The cutoff law is 10^(3v + log10 20): v = 0.6 gives about 1262 Hz and v = 0.3 about 159
        // Hz.
        const double lp = std::pow (10.0, 3.0 * 0.6f + 1.3010299957);
        const double hp = std::pow (10.0, 3.0 * 0.3f + 1.3010299957);

        for (double f : { 50.0, hp, 1000.0, lp, 2.0 * lp })
        {
            const double expected = toDb (lowPassMagnitude (c.order, lp, f, sampleRate) * highPassMagnitude (c.order, hp, f, sampleRate));
            // Probe frequencies are rounded to whole hertz for both the measurement and the
            // expectation; the unrounded expected value only appears in the failure message.
            EXPECT_NEAR (toDb (measureGain (moduleProcess (m), 2, std::round (f), 0.01)),
                         toDb (lowPassMagnitude (c.order, lp, std::round (f), sampleRate)
                               * highPassMagnitude (c.order, hp, std::round (f), sampleRate)), 0.05)
                << "order " << c.order << " f " << f << " (" << expected << ")";
        }
    }
}

TEST (R4Module, PolarityInvertsAfterItsRampWithoutClicks)
{
    Tr4500AudioProcessor m;
    makeClean (m);
    prepareModule (m);

    const double amplitude = 0.5, f = 100.0;
    const auto input = sine (48000, f, amplitude);
    // The flip is set before block 20, so every sample before 20 · blockSize must still match the
    // input.
    const auto output = render (m, input, blockSize, [&m] (int block) { if (block == 20) m.setParameter (pPolarity, 1.0f); });

    // Before the switch: the input; 0.1 s after it: the inverted input.
    for (size_t k = 0; k < 10240; ++k)
        ASSERT_NEAR (output[k], input[k], 1.0e-6f) << k;
    for (size_t k = 10240 + 4800; k < input.size(); ++k)
        ASSERT_NEAR (output[k], -input[k], 1.0e-6f) << k;

    // No step beyond the signal's own plus the ramp's slope.
    const float bound = (float) (amplitude * (2.0 * pi * f / sampleRate) + amplitude * 2.0 / 4800.0) * 1.05f;
    EXPECT_LE (maxStep (output), bound);
}

TEST (R4Module, GainRampsAreClickFree)
{
    Tr4500AudioProcessor m;
    makeClean (m);
    prepareModule (m);

    const double amplitude = 0.01, f = 200.0;
    const auto input = sine (24000, f, amplitude);
    // Input goes from its default 0.5 to 1.0, a rise of 24 dB, before block 5.
    const auto output = render (m, input, blockSize, [&m] (int block) { if (block == 5) m.setParameter (pInput, 1.0f); });

    // +24 dB over 4800 samples: per-sample factor 10^(24/20/4800).
    const double growth = std::pow (10.0, 24.0 / 20.0 / 4800.0) - 1.0;
    // At the final gain of about 16 × amplitude, a step can be at most the sine's own slope plus
    // the ramp's per-sample growth, with a 5 % margin.
    const float bound = (float) (16.0 * amplitude * (2.0 * pi * f / sampleRate + growth)) * 1.05f;
    EXPECT_LE (maxStep (output), bound);
    // The last 9600 samples start well after the 4800-sample ramp, which begins at 5 · blockSize,
    // so the amplitude here is the settled one.
    EXPECT_NEAR (amplitudeAt (output.data() + 24000 - 9600, 9600, f, sampleRate), 16.0 * amplitude * 0.9960, 0.02 * 16.0 * amplitude);
}

TEST (R4Module, SettledBypassIsBitExactAndTheSwitchIsSmooth)
{
    Tr4500AudioProcessor m; // analogue stage on: noise, hum, saturation, transformer
    m.setParameter (pHiBoost, 1.0f);
    prepareModule (m);

    const auto input = sine (48000, 440.0, 0.3);
    const auto output = render (m, input, blockSize, [&m] (int block) { if (block == 40) m.setParameter (pBypass, 1.0f); });

    // The crossfade starts at block 40 and lasts 4800 samples; after that, output must equal input
    // bit for bit despite the analogue stage being on.
    const size_t settled = 40 * blockSize + 4800;
    for (size_t k = settled; k < input.size(); ++k)
        ASSERT_EQ (output[k], input[k]) << k;

    // During the crossfade both sides are continuous: no step beyond a few times the signal's own.
    const float ownStep = maxStep (input);
    float crossfadeStep = 0.0f;
    // The window covers the whole fade plus ten samples past its end, to catch a jump where the
    // fade hands over.
    for (size_t k = 40 * blockSize; k < settled + 10; ++k)
        crossfadeStep = std::max (crossfadeStep, std::abs (output[k] - output[k - 1]));
    EXPECT_LT (crossfadeStep, 2.0f * ownStep);
}

TEST (R4Module, BypassedMeterDecaysPerBlock)
{
    Tr4500AudioProcessor m;
    makeClean (m);
    prepareModule (m);

    render (m, sine (96000, 1000.0, 0.5));
    // 96000 samples of a 0.5 sine settle the meter at the RMS, 0.5/√2 ≈ 0.354.
    EXPECT_NEAR (m.meterLevel, 0.5 / std::sqrt (2.0), 0.01); // RMS, free of the drive

    m.setParameter (pBypass, 1.0f);
    render (m, sine (4800, 1000.0, 0.5), 4800); // one block completes the crossfade
    const float before = m.meterLevel;
    render (m, sine (blockSize, 1000.0, 0.5));
    // The meter decays once per block by c = t / (t + 0.25), where t is the block length in
    // seconds; 512 samples at 48000 Hz give c ≈ 0.041.
    const double t = blockSize / sampleRate, c = t / (t + 0.25);
    EXPECT_NEAR (m.meterLevel, before * (1.0 - c), 1.0e-6);
    EXPECT_NEAR (m.meterCoefficient, c, 1.0e-6);
}

TEST (R4Module, UnpreparedOrReleasedPassesAudioThrough)
{
    Tr4500AudioProcessor m;
    m.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    const auto input = sine (blockSize * 3, 300.0, 0.5);

    // Without prepareToPlay, processBlock must leave the samples untouched.
    EXPECT_EQ (render (m, input), input); // never prepared

    m.prepareToPlay (sampleRate, blockSize);
    render (m, input);
    m.releaseResources();
    EXPECT_EQ (render (m, input), input); // released

    m.prepareToPlay (sampleRate, blockSize);
    // Prepared with the default settings (analogue stage on), the output must differ from the
    // input.
    EXPECT_NE (render (m, input), input);

    // A channel count other than the prepared one is passed through too.
    m.setPlayConfigDetails (1, 1, sampleRate, blockSize);
    EXPECT_EQ (render (m, input), input);
}

TEST (R4Module, EmptyBlocksAndExtraOutputs)
{
    Tr4500AudioProcessor m;
    // One input and two outputs: channel 1 is an extra output with no input behind it.
    m.setPlayConfigDetails (1, 2, sampleRate, blockSize);
    m.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    juce::AudioSampleBuffer empty (2, 0);
    // A zero-length block must be accepted before any real block.
    m.processBlock (empty, midi);

    juce::AudioSampleBuffer buffer (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < blockSize; ++k)
            buffer.setSample (c, k, 0.25f);

    m.processBlock (buffer, midi);
    // The extra output is cleared to silence, while channel 0 still carries processed signal.
    for (int k = 0; k < blockSize; ++k)
        ASSERT_EQ (buffer.getSample (1, k), 0.0f);
    EXPECT_NE (buffer.getSample (0, blockSize - 1), 0.0f);
}

TEST (R4Module, StableNearNyquistAtLowRates)
{
    for (double fs : { 22050.0, 32000.0, 44100.0 })
    {
        Tr4500AudioProcessor m;
        m.setParameter (pHiBoost, 1.0f);
        // At 22050 Hz these corner frequencies sit close to or above Nyquist (11025 Hz), where a
        // badly derived filter blows up.
        m.setParameter (pHiFreq, 1.0f);     // 16 kHz
        m.setParameter (pLP, 1.0f);         // 20 kHz
        m.setParameter (pLPSlope, 1.0f);
        m.setParameter (pLPOn, 1.0f);
        m.setParameter (pHP, 0.0f);
        m.setParameter (pHPOn, 1.0f);
        prepareModule (m, fs);

        juce::Random random (1);
        std::vector<float> noise ((size_t) fs * 2);
        for (auto& v : noise)
            v = random.nextFloat() - 0.5f;

        // The noise is uniform in [−0.5, 0.5) from fixed seed 1. The peak frequency is moved at
        // block 50 so that a coefficient change near Nyquist is exercised too.
        const auto output = render (m, noise, blockSize, [&m] (int block) { if (block == 50) m.setParameter (pHiFreq, 0.5f); });
        float peak = 0.0f;
        for (float v : output)
        {
            ASSERT_TRUE (std::isfinite (v)) << fs;
            peak = std::max (peak, std::abs (v));
        }
        EXPECT_LT (peak, 4.0f) << fs;
    }
}

TEST (R4Module, SilentTailsHoldNoDenormals)
{
    Tr4500AudioProcessor m;
    makeClean (m);
    m.setParameter (pEq, 1.0f);
    m.setParameter (pLowBoost, 1.0f);
    m.setParameter (pLPOn, 1.0f);
    m.setParameter (pLP, 0.5f);
    m.setParameter (pHPOn, 1.0f);
    m.setParameter (pHP, 0.2f);
    m.setParameter (pHPSlope, 0.0f);
    prepareModule (m);

    std::vector<float> signal = sine (4800, 100.0, 0.5);
    // The signal is 0.1 s of a 100 Hz tone followed by silence up to 960000 samples, long enough
    // for the filter tails to decay towards the subnormal range.
    signal.resize (48000 * 20, 0.0f);
    const auto output = render (m, signal);

    for (size_t k = 0; k < output.size(); ++k)
        ASSERT_NE (std::fpclassify (output[k]), FP_SUBNORMAL) << k;

    for (auto& channel : m.filters.channels)
    {
        // With HP slope 0 (first order), the highpass has a single pole, so one state per channel
        // is checked.
        for (auto& pole : channel->lpActive.poles)
            EXPECT_NE (std::fpclassify (pole.state), FP_SUBNORMAL);
        EXPECT_NE (std::fpclassify (channel->hpActive.pole.state), FP_SUBNORMAL);
    }
}

TEST (R4Module, AudioPathDoesNotAllocate)
{
    Tr4500AudioProcessor m;
    prepareModule (m);

    std::vector<float> left (4096, 0.1f), right (4096, 0.1f);
    float* channels[] { left.data(), right.data() };
    juce::MidiBuffer midi;

    // Warm-up, then blocks of every size up to 8 times the announced one, with changes that
    // build new filter states and fades on the way.
    const int sizes[] { 512, 100, 512, 1, 4096, 300, 512 };
    const std::function<void()> changes[] {
        [&] { m.setParameter (pLPSlope, 1.0f); m.setParameter (pLPOn, 1.0f); },
        [&] { m.setParameter (pHPSlope, 0.5f); m.setParameter (pHPOn, 1.0f); m.setParameter (pLowBoost, 0.7f); },
        [&] { m.setParameter (pAnalog, 0.0f); m.setParameter (pHiFreq, 1.0f); },
        [&] { m.setParameter (pBypass, 1.0f); m.setParameter (pPolarity, 1.0f); },
        [&] { m.setCurrentProgram (9); },
        [&] { m.setParameter (pBypass, 0.0f); m.setParameter (pEq, 0.0f); },
        [&] { m.setParameter (pLPSlope, 0.0f); },
    };

    juce::AudioSampleBuffer warm (channels, 2, 512);
    m.processBlock (warm, midi);

    for (size_t i = 0; i < std::size (sizes); ++i)
    {
        // Each change is applied before its block, outside the counted scope, so only the
        // processing that reacts to it is counted.
        changes[i]();
        juce::AudioSampleBuffer buffer (channels, 2, sizes[i]);
        ScopedAllocationCount count;
        m.processBlock (buffer, midi);
        EXPECT_EQ (count.count(), 0u) << "block " << i << " of " << sizes[i];
    }
}

TEST (R4Module, AnalogFloorStopsWhenSwitchedOff)
{
    Tr4500AudioProcessor m;
    prepareModule (m);

    // Root mean square over samples [from, to).
    const auto rms = [] (const std::vector<float>& v, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t k = from; k < to; ++k)
            sum += (double) v[k] * v[k];
        return std::sqrt (sum / (double) (to - from));
    };

    const std::vector<float> silence (48000, 0.0f);
    // The default module has the analogue stage on, so silence in still gives its noise and hum
    // floor out.
    const auto output = render (m, silence, blockSize, [&m] (int block) { if (block == 40) m.setParameter (pAnalog, 0.0f); });

    // Noise and hum far below the signal while on (well under -80 dBFS, above -130 dBFS).
    const double floorLevel = rms (output, 4800, 40 * blockSize);
    // The bounds are about −130 dBFS (3e-7) and −80 dBFS (1e-4).
    EXPECT_GT (floorLevel, 3.0e-7);
    EXPECT_LT (floorLevel, 1.0e-4);

    // Off: nothing is added any more; the saturated path has faded after 0.1 s.
    for (size_t k = 40 * blockSize + 4800 + 480; k < output.size(); ++k)
        ASSERT_EQ (output[k], 0.0f) << k;
}
