/*
 * Tests the R4 filter bank and transformer model against closed-form designs from R4TestSupport.
 * It covers the low-pass and high-pass for each order, the low shelf band and the analog high
 * peak, and the transformer's small-signal response and shelf gain. Most tests set a filter, open
 * its ramp, call settle() so every ramp arrives, and then measure a sine's gain in dB. Other tests
 * check how cutoff glides, order crossfades and queued order changes run, and that outputs below
 * the zero threshold come out as exact zeros. Several require bit-for-bit agreement between
 * processing channels together or apart, and between long blocks and short ones.
 */
#include "R4TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace r4test;

namespace
{
// A one-channel bank with only the low-pass (or high-pass) in, settled.
struct Bank
{
    // The maximum block size is set before prepareToPlay. The analog ramp targets 0, so the
    // measured gains are those of the filters alone. setTarget only aims a ramp; each test calls
    // settle() after its own setup.
    explicit Bank (double fs = sampleRate)
    {
        bank.setMaximumBlockSize (blockSize);
        bank.prepareToPlay (fs, 1);
        bank.analogRamp.setTarget (0.0);
    }

    // Adapts the bank to measureGain's callback form; the middle int argument is not used.
    std::function<void (float* const*, int, int)> process()
    {
        return [this] (float* const* channels, int, int n) { bank.processSamples (channels, n); };
    }

    // The gain of a 0.25-amplitude sine at f through the one prepared channel, in dB, at the rate
    // the bank was prepared with.
    double gainDb (double f) { return toDb (measureGain (process(), 1, f, 0.25, bank.sampleRate)); }

    TolvarR4Filters bank;
};

// The orders each per-order test loops over.
constexpr int orders[] { 1, 2, 3, 4, 6 };
} // namespace

TEST (R4FilterBank, LowPassMatchesItsDesignForEveryOrder)
{
    const double fc = 1000.0;

    for (int order : orders)
    {
        Bank b;
        b.bank.setLP (fc, order);
        b.bank.lpRamp.setTarget (1.0);
        b.bank.settle();

        for (double f : { 250.0, 1000.0, 2000.0, 4000.0, 8000.0 })
        {
            const double expected = toDb (lowPassMagnitude (order, fc, f, sampleRate));
            // The tolerance is 0.05 dB against the analytic magnitude of the same order, cutoff
            // and rate.
            EXPECT_NEAR (b.gainDb (f), expected, 0.05) << "order " << order << " f " << f;
        }
    }
}

TEST (R4FilterBank, LowPassSixthOrderIsButterworth)
{
    Bank b;
    b.bank.setLP (1000.0, 6);
    b.bank.lpRamp.setTarget (1.0);
    b.bank.settle();

    // -3.0103 dB is 20 log10(1/sqrt(2)), the gain of a Butterworth response at its corner.
    EXPECT_NEAR (b.gainDb (1000.0), -3.0103, 0.05);
    // Far above the corner: close to 36 dB per octave (bilinear: steeper still near Nyquist).
    const double octave = b.gainDb (4000.0) - b.gainDb (8000.0);
    EXPECT_GT (octave, 35.0);
    EXPECT_LT (octave, 45.0);
}

TEST (R4FilterBank, HighPassMatchesItsDesignAndSlopeForEveryOrder)
{
    const double fc = 1000.0;

    for (int order : orders)
    {
        Bank b;
        b.bank.setHP (fc, order);
        b.bank.hpRamp.setTarget (1.0);
        b.bank.settle();

        for (double f : { 4000.0, 1000.0, 500.0, 250.0, 125.0 })
        {
            const double expected = toDb (highPassMagnitude (order, fc, f, sampleRate));
            EXPECT_NEAR (b.gainDb (f), expected, 0.05) << "order " << order << " f " << f;
        }

        // Three octaves below the corner the slope is 6 dB per order and octave.
        const double octave = b.gainDb (250.0) - b.gainDb (125.0);
        // The tolerance is 1 dB around 6 dB per order, so order 6 must drop between 35 and 37 dB
        // over the octave from 250 to 125 Hz.
        EXPECT_NEAR (octave, 6.0 * order, 1.0) << "order " << order;

        // Only the even orders are held to the -3 dB corner here; the odd orders are held only to
        // their design curve in the loop above.
        if (order == 2 || order == 4 || order == 6)
        {
            EXPECT_NEAR (b.gainDb (fc), -3.0103, 0.05) << "order " << order;
        }
    }
}

TEST (R4FilterBank, CutoffChangeGlidesWithoutCrossfade)
{
    Bank b;
    b.bank.setLP (1000.0, 2);
    b.bank.lpRamp.setTarget (1.0);
    b.bank.settle();

    // Only the cutoff changes, so the order stays and the change glides instead of starting a
    // crossfade: 4800 samples remain in the glide.
    b.bank.setLP (3000.0, 2);
    auto& channel = *b.bank.channels[0];
    EXPECT_FALSE (channel.lpCrossfade.isRamping());
    EXPECT_EQ (channel.lpActive.cutoff.rampRemaining, 4800);

    std::vector<float> block (2400, 0.1f);
    float* p = block.data();
    b.bank.processSamples (&p, 2400);
    // After 2400 of the 4800 samples, a glide that is linear in Hz from 1000 to 3000 stands at
    // 1000 + 2000 × 2400 / 4800 = 2000 Hz.
    EXPECT_NEAR (channel.lpActive.cutoff.current, 2000.0, 1.0); // linear in Hz, halfway

    const double expected = toDb (lowPassMagnitude (2, 3000.0, 3000.0, sampleRate));
    // Matching the 3000 Hz design requires the glide to have ended by the time the gain is
    // measured.
    EXPECT_NEAR (b.gainDb (3000.0), expected, 0.05);
}

// Two channels whose cutoffs glide alike run side by side; each must give what its own filters
// give on their own, bit for bit, through tiny inputs and past the glide's end.
TEST (R4FilterBank, GlidesOfTwoChannelsMatchEachChannelAlone)
{
    // Compares bit patterns, so even a difference such as +0 against -0 counts as a mismatch.
    const auto bits = [] (float v) { juce::uint32 u; std::memcpy (&u, &v, sizeof (u)); return u; };

    for (int order : orders)
    {
        TolvarR4Filters bank;
        bank.setMaximumBlockSize (blockSize);
        bank.prepareToPlay (sampleRate, 2);
        bank.analogRamp.setTarget (0.0);
        bank.setLP (3000.0, order);
        bank.setHP (200.0, order);
        bank.lpRamp.setTarget (1.0);
        bank.hpRamp.setTarget (1.0);
        bank.settle();
        // New targets after settling start a glide on both filters of both channels.
        bank.setLP (8000.0, order);
        bank.setHP (60.0, order);

        // Copies of each channel's filter states, taken after the glide starts and before the bank
        // processes anything, serve as the stand-alone reference.
        TolvarR4LowPassState lp[] { bank.channels[0]->lpActive, bank.channels[1]->lpActive };
        TolvarR4HiPassState hp[] { bank.channels[0]->hpActive, bank.channels[1]->hpActive };
        ASSERT_TRUE (lp[0].isGliding() && hp[0].isGliding());

        // 4800 is not a multiple of 500, so the glide ends inside the block covering samples 4500
        // to 4999.
        const int length = 6000, block = 500;   // the glide ends at 4800, inside a block
        juce::AudioSampleBuffer signal (2, length);
        juce::Random random (order);

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < length; ++k)
                signal.setSample (c, k, (random.nextFloat() - 0.5f) * (k % 1000 < 700 ? 1.0f : 1.0e-8f));

        // A channel on its own: run () per sample while gliding at the block's start, else the block form.
        const auto runAlone = [] (auto& state, float* x, int n)
        {
            // Chosen once per block: a glide that ends mid-block still runs sample by sample until
            // that block ends.
            if (! state.isGliding())
                return state.processBlock (x, n);

            for (int k = 0; k < n; ++k)
                x[k] = state.run (x[k]);
        };

        // Starts as a copy of the input and is filtered in place, block by block.
        juce::AudioSampleBuffer expected (signal);

        for (int start = 0; start < length; start += block)
        {
            for (int c = 0; c < 2; ++c)
            {
                // Low-pass before high-pass on each channel; a different order would not match the
                // bank bit for bit.
                runAlone (lp[c], expected.getWritePointer (c, start), block);
                runAlone (hp[c], expected.getWritePointer (c, start), block);
            }

            // piece points into signal's memory, so the bank filters signal in place.
            juce::AudioSampleBuffer piece (signal.getArrayOfWritePointers(), 2, start, block);
            bank.processSamples (piece.getArrayOfWritePointers(), block);
        }

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < length; ++k)
                ASSERT_EQ (bits (signal.getSample (c, k)), bits (expected.getSample (c, k)))
                    << "order " << order << ", channel " << c << ", sample " << k;

        EXPECT_FALSE (bank.channels[1]->lpActive.isGliding());
        // Exactly 60.0: the glide must land on its target, not merely near it.
        EXPECT_EQ (bank.channels[1]->hpActive.cutoff.current, 60.0);
    }
}

TEST (R4FilterBank, OrderChangesCrossfadeAndQueue)
{
    // 12 dB -> 36 dB: a crossfade of 0.1 s, then only the sixth-order cascade.
    {
        Bank b;
        b.bank.setLP (1000.0, 2);
        b.bank.lpRamp.setTarget (1.0);
        b.bank.settle();
        // Changing the order, unlike a cutoff change, starts a crossfade between the two cascades.
        b.bank.setLP (1000.0, 6);
        EXPECT_TRUE (b.bank.channels[0]->lpCrossfade.isRamping());
        // The measurement runs long enough for the crossfade to finish, which the next check
        // confirms.
        EXPECT_NEAR (b.gainDb (2000.0), toDb (lowPassMagnitude (6, 1000.0, 2000.0, sampleRate)), 0.05);
        EXPECT_FALSE (b.bank.channels[0]->lpCrossfade.isRamping());
    }

    // A second change during the crossfade waits for it, then crossfades on.
    {
        Bank b;
        b.bank.setHP (500.0, 2);
        b.bank.hpRamp.setTarget (1.0);
        b.bank.settle();
        b.bank.setHP (500.0, 6);
        // A change made during a crossfade is queued: hpPending is set and the active order stays
        // 6 until the crossfade ends, then order 1 takes over.
        b.bank.setHP (500.0, 1);
        auto& channel = *b.bank.channels[0];
        EXPECT_TRUE (channel.hpPending);
        EXPECT_EQ (channel.hpActive.order, 6);
        EXPECT_NEAR (b.gainDb (250.0), toDb (highPassMagnitude (1, 500.0, 250.0, sampleRate)), 0.05);
        EXPECT_FALSE (channel.hpPending);
        EXPECT_EQ (channel.hpActive.order, 1);
    }

    // A cutoff change for the waiting order is not lost.
    {
        Bank b;
        b.bank.setLP (1000.0, 2);
        b.bank.lpRamp.setTarget (1.0);
        b.bank.settle();
        b.bank.setLP (1000.0, 6);
        b.bank.setLP (1000.0, 4);
        // The cutoff is given after order 4 is queued; the final response must combine both
        // changes, order 4 at 3000 Hz.
        b.bank.setLP (3000.0, 4);
        EXPECT_NEAR (b.gainDb (3000.0), toDb (lowPassMagnitude (4, 3000.0, 3000.0, sampleRate)), 0.05);
    }
}

TEST (R4FilterBank, PreparingAgainKeepsTheOrder)
{
    Bank b;
    for (int pass = 0; pass < 2; ++pass)
    {
        // The second pass re-prepares a bank that already runs order 6; that order must survive
        // the new prepareToPlay.
        b.bank.prepareToPlay (sampleRate, 1);
        b.bank.setLP (1000.0, 6);
        b.bank.lpRamp.setTarget (1.0);
        b.bank.settle();
        EXPECT_EQ (b.bank.channels[0]->lpActive.order, 6);
        EXPECT_NEAR (b.gainDb (2000.0), toDb (lowPassMagnitude (6, 1000.0, 2000.0, sampleRate)), 0.05) << pass;
    }
}

TEST (R4FilterBank, LowBandIsTheRcNetworkShelf)
{
    // One capacitance for each of the three positions.
    const double capacitance[] { 0.69e-6, 0.47e-6, 0.22e-6 };

    for (int position = 0; position < 3; ++position)
    {
        for (double amount : { 0.3, 1.0 })
        {
            Bank b;
            b.bank.setLo (position, amount);
            b.bank.eqRamp.setTarget (1.0);
            b.bank.settle();

            // For example, position 1 at amount 1 gives C = 0.47e-6 and R = 10000. Then fc ≈ 33.9
            // + 67.7 ≈ 101.6 Hz, Rp ≈ 6667 and g ≈ 12.56 × 6667 / 17667 ≈ 4.74.
            const double R = 10000.0 * amount;
            const double C = capacitance[position];
            const double fc = 1.0 / (2.0 * pi * R * C) + 1.0 / (2.0 * pi * 5000.0 * C);
            const double Rp = 1.0 / (1.0 / R + 1.0 / 20000.0);
            const double g = 0.5 * std::pow (10.0, 28.0 / 20.0) * Rp / (Rp + 11000.0);

            for (double f : { 20.0, 60.0, 200.0, 1000.0, 5000.0 })
            {
                // The shelf is the dry signal plus g times the one-pole response at fc.
                const double expected = toDb (std::abs (1.0 + g * onePole (fc, f, sampleRate)));
                EXPECT_NEAR (b.gainDb (f), expected, 0.05) << "position " << position << " amount " << amount << " f " << f;
            }
        }
    }
}

TEST (R4FilterBank, LowBandFadesOutAtSmallAmounts)
{
    Bank b;
    b.bank.setLo (1, 0.5);
    b.bank.eqRamp.setTarget (1.0);
    b.bank.settle();
    // An amount this small starts the band's enable ramp towards out.
    b.bank.setLo (1, 0.02);
    EXPECT_TRUE (b.bank.channels[0]->lowBand.enable.isRamping());
    // Band out: it adds nothing, at low and high frequencies alike (no broadband lift).
    EXPECT_NEAR (b.gainDb (5000.0), 0.0, 0.01);
    EXPECT_NEAR (b.gainDb (40.0), 0.0, 0.01);
    // By the end of the measurement the fade has finished.
    EXPECT_TRUE (b.bank.channels[0]->lowBand.isOut());
}

TEST (R4FilterBank, BiquadOutputsBelowThresholdAreExactZeros)
{
    TolvarR4Biquad section;
    // With b0 = 0.5, input 1e-8 gives 5e-9, at or below the threshold, so both the output and the
    // state s1 stay exact zeros; 1e-6 gives 5e-7, which passes.
    section.setCoefficients (0.5, 0.0, 0.0, -0.9, 0.0);
    EXPECT_EQ (section.processSample (1.0e-8f), 0.0f);
    EXPECT_EQ (section.s1, 0.0f);
    EXPECT_NE (section.processSample (1.0e-6f), 0.0f);
}

// Per sample (while a cutoff glides) the three sections run in series, identity sections
// included: an identity section gives y = x + 0, zeroed when |y| <= 1e-8, so an input that
// small leaves the one-pole filters behind them at exact zeros.
TEST (R4FilterBank, GlidingIdentitySectionsSnapTinyInputsToZero)
{
    struct Case { bool lowPass; int order; };

    for (const auto& c : { Case { true, 1 }, Case { true, 2 }, Case { true, 4 }, Case { false, 1 } })
    {
        Bank b;
        if (c.lowPass) { b.bank.setLP (1000.0, c.order); b.bank.lpRamp.setTarget (1.0); }
        else           { b.bank.setHP (1000.0, c.order); b.bank.hpRamp.setTarget (1.0); }
        b.bank.settle();

        // Changing only the cutoff starts a glide, which puts the filter on the per-sample path.
        if (c.lowPass) b.bank.setLP (2000.0, c.order);
        else           b.bank.setHP (2000.0, c.order);

        auto& channel = *b.bank.channels[0];
        ASSERT_TRUE (c.lowPass ? channel.lpActive.isGliding() : channel.hpActive.isGliding());

        // 5e-9 is below the threshold, 1e-6 is not: the latter must come through the filter.
        for (float level : { 5.0e-9f, 1.0e-6f })
        {
            std::vector<float> block (256, level);
            float* p = block.data();
            b.bank.processSamples (&p, 256);

            if (level < 1.0e-8f)
            {
                for (float y : block)
                    ASSERT_EQ (y, 0.0f) << "lowPass " << c.lowPass << " order " << c.order;
            }
            else
            {
                // Only the last sample is required to be nonzero.
                EXPECT_NE (block[255], 0.0f) << "lowPass " << c.lowPass << " order " << c.order;
            }
        }
    }
}

//==============================================================================
namespace
{
// The peak in the cookbook form with alpha = sin(w0), which is Q 0.5 there, with every coefficient
// divided by a0 = d.
double peakDb (double f0, double A, double f, double fs)
{
    const double w0 = 2.0 * pi * f0 / fs, alpha = std::sin (w0), d = 1.0 + alpha / A;
    const double c[5] { (1 + alpha * A) / d, -2 * std::cos (w0) / d, (1 - alpha * A) / d, -2 * std::cos (w0) / d, (1 - alpha / A) / d };
    return toDb (biquadMagnitude (c, f, fs));
}

// Small-signal transformer: 42 Hz high-pass, peaks at 15 kHz and 200 Hz, high shelf.
double transformerDb (double f, double fs)
{
    double hp[5];
    highPassSection (hp, 42.0, fs, 1.0);

    // The shelf's centre is at 0.45 fs, so it moves with the rate. Its gain in dB is ratio
    // squared, with ratio clamped at 96 kHz: at 48 kHz, ratio ≈ 1.143, which gives about 1.31 dB
    // and A ≈ 1.078.
    const double f0 = 0.45 * fs;
    const double ratio = std::min (fs, 96000.0) / 42000.0;
    // A is rounded to float precision before use.
    const double A = (double) std::sqrt ((float) std::pow (10.0, ratio * ratio / 20.0));
    const double w0 = 2.0 * pi * f0 / fs, cw = std::cos (w0);
    const double s = std::sin (w0) * std::sqrt (2 * A + 9 * (A * A + 1));
    const double d = (A + 1) - (A - 1) * cw + s;
    const double shelf[5] { A * ((A + 1) + (A - 1) * cw + s) / d, -2 * A * ((A - 1) + (A + 1) * cw) / d,
                            A * ((A + 1) + (A - 1) * cw - s) / d, 2 * ((A - 1) - (A + 1) * cw) / d,
                            ((A + 1) - (A - 1) * cw - s) / d };

    // The sections are in series, so their magnitudes multiply and their gains in dB add.
    return toDb (biquadMagnitude (hp, f, fs)) + peakDb (15000.0, 1.0592536926269531, f, fs)
         + peakDb (200.0, 1.0901844501495361, f, fs) + toDb (biquadMagnitude (shelf, f, fs));
}
} // namespace

TEST (R4Transformer, SmallSignalResponse)
{
    struct Case { double fs; double f; };
    const Case cases[] {
        { 48000.0, 100.0 }, { 48000.0, 200.0 }, { 48000.0, 1000.0 }, { 48000.0, 10000.0 }, { 48000.0, 15000.0 },
        { 48000.0, 21000.0 }, { 44100.0, 200.0 }, { 44100.0, 19000.0 }, { 96000.0, 15000.0 }, { 96000.0, 40000.0 },
    };

    for (const auto& c : cases)
    {
        TolvarR4Transfo transfo;
        transfo.prepareToPlay (c.fs, 1);
        const auto process = [&transfo] (float* const* channels, int, int n) { transfo.processSamples (channels[0], n, 0); };
        const int window = (int) c.fs;
        // An amplitude of 1e-4 keeps the signal small, where the linear reference applies.
        const double measured = toDb (measureGain (process, 1, c.f, 1.0e-4, c.fs, window / 2, window));
        EXPECT_NEAR (measured, transformerDb (c.f, c.fs), 0.02) << c.fs << " " << c.f;
    }
}

TEST (R4Transformer, ShelfGainFollowsRateButStaysBounded)
{
    // Gain of the shelf alone at the top of the band (peaks and high-pass removed).
    const auto shelfDb = [] (double fs)
    {
        TolvarR4Transfo transfo;
        transfo.prepareToPlay (fs, 1);
        const auto& shelf = transfo.channels[0]->shelf;
        const double c[5] { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 };
        // At Nyquist the shelf alone gives its full gain, with no peak or high-pass involved.
        return toDb (biquadMagnitude (c, 0.5 * fs, fs)); // full shelf gain at Nyquist
    };

    // (44100 / 42000)² ≈ 1.1025 dB and (96000 / 42000)² ≈ 5.22 dB.
    EXPECT_NEAR (shelfDb (44100.0), std::pow (44100.0 / 42000.0, 2.0), 0.01); // about 1.10 dB
    EXPECT_NEAR (shelfDb (96000.0), std::pow (96000.0 / 42000.0, 2.0), 0.01); // about 5.2 dB
    // Above 96 kHz the shelf gain may rise by at most 0.3 dB, and it stays below 5.6 dB even at
    // 384 kHz.
    EXPECT_LT (shelfDb (192000.0), shelfDb (96000.0) + 0.3);
    EXPECT_LT (shelfDb (384000.0), 5.6);
}

// Channels run side by side must not leak into each other, nor differ from one channel at a time;
// three channels also cover the odd one out.
TEST (R4Transformer, ChannelsTogetherMatchChannelByChannel)
{
    TolvarR4Transfo together, apart;
    // Both are prepared alike. together gets all channels in one call; apart gets one channel per
    // call, by index.
    together.prepareToPlay (48000.0, 3);
    apart.prepareToPlay (48000.0, 3);

    juce::AudioSampleBuffer a (3, 300), b (3, 300);
    juce::Random random (7);

    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 300; ++k)
            a.setSample (c, k, (float) (c + 1) * (random.nextFloat() - 0.5f));

    b.makeCopyOf (a);

    for (int start : { 0, 100 })   // two blocks, so that the state carries over
    {
        juce::AudioSampleBuffer blockA (a.getArrayOfWritePointers(), 3, start, 100);
        juce::AudioSampleBuffer blockB (b.getArrayOfWritePointers(), 3, start, 100);
        together.processSamples (blockA.getArrayOfWritePointers(), blockA.getNumSamples());

        for (int c = 0; c < 3; ++c)
            apart.processSamples (blockB.getWritePointer (c), blockB.getNumSamples(), c);
    }

    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 200; ++k)
            ASSERT_EQ (a.getSample (c, k), b.getSample (c, k)) << "channel " << c << ", sample " << k;
}

// A block longer than the prepared size runs in pieces; the result must not depend on how the
// samples are cut into blocks.
TEST (R4Transformer, BlocksLongerThanPreparedMatchShortBlocks)
{
    TolvarR4Transfo small, large;
    // small may take at most 64 samples per call, so its single 1000-sample call runs in pieces.
    // large gets 37-sample blocks: 27 full ones and then a single sample.
    small.setMaximumBlockSize (64);
    small.prepareToPlay (48000.0, 2);
    large.prepareToPlay (48000.0, 2);

    juce::AudioSampleBuffer a (2, 1000);
    juce::Random random (11);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1000; ++k)
            a.setSample (c, k, 4.0f * (random.nextFloat() - 0.5f) * (float) std::sin (0.01 * k));

    juce::AudioSampleBuffer b (a);
    small.processSamples (a.getArrayOfWritePointers(), 1000);

    for (int start = 0; start < 1000; start += 37)
    {
        juce::AudioSampleBuffer block (b.getArrayOfWritePointers(), 2, start, juce::jmin (37, 1000 - start));
        large.processSamples (block.getArrayOfWritePointers(), block.getNumSamples());
    }

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1000; ++k)
            ASSERT_EQ (a.getSample (c, k), b.getSample (c, k)) << "channel " << c << ", sample " << k;
}

TEST (R4Transformer, SilenceStaysSilentAndLoudSignalsMoveTheHighPass)
{
    TolvarR4Transfo transfo;
    transfo.prepareToPlay (48000.0, 2);

    std::vector<float> silence (4800, 0.0f);
    // Zeros in give exact zeros out, and the dynamic high-pass stays at position 0.
    transfo.processSamples (silence.data(), 4800, 0);
    for (float v : silence)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (transfo.channels[0]->dynamicHiPass.lastPosition, 0.0);

    std::vector<float> loud (2400);
    // A full-scale 50 Hz sine on channel 1 must push that channel's high-pass position above 0.95.
    for (size_t k = 0; k < loud.size(); ++k)
        loud[k] = (float) std::sin (2.0 * pi * 50.0 * (double) k / 48000.0);
    transfo.processSamples (loud.data(), (int) loud.size(), 1);
    EXPECT_GT (transfo.channels[1]->dynamicHiPass.lastPosition, 0.95);
    for (float v : loud)
        ASSERT_TRUE (std::isfinite (v));
    // Channel 0 untouched by channel 1's block.
    EXPECT_EQ (transfo.channels[0]->dynamicHiPass.envelope, 0.0);
    // Out-of-range channels are ignored.
    transfo.processSamples (loud.data(), 10, 5);
}

TEST (R4FilterBank, AnalogHighPeakSoftClipsItsContribution)
{
    // Peak filter given by the owner: cookbook peak at 6 kHz, Q 0.44, +6.5 dB.
    const double f0 = 6000.0, A = (double) std::sqrt ((float) std::pow (10.0, 6.5 / 20.0));
    const double w0 = 2.0 * pi * f0 / sampleRate, alpha = std::sin (w0) * 0.5 / 0.44, d = 1.0 + alpha / A;
    juce::IIRCoefficients c;
    const double values[5] { (1 + alpha * A) / d, -2 * std::cos (w0) / d, (1 - alpha * A) / d, -2 * std::cos (w0) / d, (1 - alpha / A) / d };
    for (int i = 0; i < 5; ++i)
        c.coefficients[i] = (float) values[i];
    // The cookbook peak's centre gain is A² = 10^(6.5/20) ≈ 2.11.
    const double g = A * A; // gain at the centre, zero phase

    for (double amplitude : { 0.01, 0.5, 2.0 })
    {
        Bank b;
        b.bank.channels[0]->hiPeak.setCoefficients (c);
        // Amount 0 on the low band, so that the measured gain is the peak's.
        b.bank.setLo (1, 0.0);
        b.bank.eqRamp.setTarget (1.0);
        b.bank.analogRamp.setTarget (1.0);
        b.bank.settle();

        // y = x + 0.9 d + 0.1 (P (d + 0.01) - 0.01) with d = (g - 1) x.
        const auto clip = [] (double u) { return u < -3 ? -1.0 : u > 3 ? 1.0 : u * (27 + u * u) / (27 + 9 * u * u); };
        std::vector<float> expected (48000);
        for (int k = 0; k < 48000; ++k)
        {
            const double x = amplitude * std::sin (2.0 * pi * f0 * k / sampleRate);
            const double dk = (g - 1.0) * x;
            // The 0.01 offset is subtracted back, so a zero difference gives nearly zero output:
            // clip(0.01) - 0.01 ≈ -3e-7.
            expected[(size_t) k] = (float) (x + 0.9 * dk + 0.1 * (clip (dk + 0.01) - 0.01));
        }
        // The fundamental's amplitude in the modelled output over 48000 samples, relative to the
        // input's, so the harmonics from clipping do not count.
        const double expectedGain = amplitudeAt (expected.data(), 48000, f0, sampleRate) / amplitude;

        // At 0.01 the clip is nearly linear; at 2.0 the difference d peaks near 2.23, deep in the
        // clip's curved part.
        EXPECT_NEAR (toDb (measureGain (b.process(), 1, f0, amplitude)), toDb (expectedGain), 0.05) << amplitude;
    }
}
