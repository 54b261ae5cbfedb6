// Transformer model of the compressor: dynamic high-pass, level-normalised core, +0.4 dB.
#include "T8TestSupport.h"

#include "engine/dsp/TolvarT8Transfo.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace t8test;

namespace
{
// Gain of a steady sine through channel 0, measured over the second half of two seconds.
double sineGainDb (double amplitude, double frequency, double fs = 48000.0)
{
    TolvarT8Transfo t;
    t.prepareToPlay (fs, 1);
    const int n = (int) (2.0 * fs);
    auto x = sine (amplitude, frequency, fs, n);
    t.processSamples (x.data(), n, 0);
    return db (rms (x.data() + n / 2, n / 2) / (amplitude / std::sqrt (2.0)));
}

// Magnitude of H(s) = s^2 / (s^2 + s w0/Q + w0^2) at f.
double highPassDb (double f, double f0, double q)
{
    const double r = f / f0;
    return db (r * r / std::sqrt ((1.0 - r * r) * (1.0 - r * r) + (r / q) * (r / q)));
}
} // namespace

TEST (T8Transfo, ConstructionAndPrepareState)
{
    TolvarT8Transfo t;
    EXPECT_EQ (t.sampleRate, 44100.0);
    EXPECT_EQ (t.numChannels, 1);
    EXPECT_EQ (t.envelopeCoefficient, 0.01);
    EXPECT_TRUE (t.channels.empty());

    t.prepareToPlay (48000.0, 2);
    ASSERT_EQ (t.channels.size(), 2u);
    EXPECT_NEAR (t.envelopeCoefficient, 1.0 - std::exp (-1.0 / (48000.0 * 0.005)), 1.0e-15);
    EXPECT_NEAR (t.levelScale, 100.0 / 48000.0, 1.0e-18);
    EXPECT_NEAR (t.fluxScale, 500.0 / 48000.0, 1.0e-18);
    EXPECT_NEAR (t.channels[1]->leak, 1.0 - std::exp (-1.0 / (48000.0 * 0.0025)), 1.0e-15);
    EXPECT_EQ (t.channels[1]->leak, t.channels[1]->differentiatorLeak);
}

TEST (T8Transfo, ZerosStayZeros)
{
    TolvarT8Transfo t;
    t.prepareToPlay (44100.0, 1);
    std::vector<float> x (4096, 0.0f);
    t.processSamples (x.data(), 4096, 0);
    EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float v) { return v == 0.0f; }));
}

TEST (T8Transfo, SmallSignalsFollowTheLowLevelHighPassPlusPointFourDb)
{
    // At low level the high-pass is the 42 Hz, Q 2.9 set; the core passes small signals.
    struct Case { double frequency, tolerance; };
    const Case cases[] { { 1000.0, 0.05 }, { 200.0, 0.1 }, { 42.0, 0.2 }, { 20.0, 0.2 } };

    for (const auto& k : cases)
        EXPECT_NEAR (sineGainDb (0.001, k.frequency), 0.4 + highPassDb (k.frequency, 42.0, 2.9), k.tolerance)
            << k.frequency << " Hz";

    EXPECT_NEAR (sineGainDb (0.01, 1000.0), 0.4, 0.1);
    EXPECT_NEAR (sineGainDb (0.01, 42.0) - 0.4, 9.4, 0.3);
    EXPECT_NEAR (sineGainDb (0.01, 20.0) - 0.4, -10.0, 0.5);
}

TEST (T8Transfo, LoudSignalsMoveTheHighPassToTheEighteenHertzSet)
{
    TolvarT8Transfo t;
    t.prepareToPlay (48000.0, 1);
    std::vector<float> x (48000, 2.0f); // envelope of |x| well above 0.6
    t.processSamples (x.data(), 48000, 0);

    const auto& hp = t.channels[0]->hiPass;
    EXPECT_EQ (hp.lastT, 1.0);

    const auto b = TolvarT8DynamicHiPass::highPass (18.0, 1.0 / 2.2, 48000.0);
    auto& filter = const_cast<TolvarT8DynamicHiPass::Biquad&> (hp.filter);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (filter.c()[i], b[(size_t) i], 1.0e-6f) << i;
}

TEST (T8Transfo, TheCoreColoursLowTonesMoreThanHighOnes)
{
    // The core saturates the flux, which grows as the frequency falls: a 60 Hz tone leaves with a
    // third harmonic, a 1 kHz tone nearly clean.
    const double fs = 48000.0;
    const auto thirdHarmonicRatio = [fs] (double f, double amplitude)
    {
        TolvarT8Transfo t;
        t.prepareToPlay (fs, 1);
        const int n = (int) fs;
        auto x = sine (amplitude, f, fs, n);
        t.processSamples (x.data(), n, 0);

        const auto component = [&] (double g)
        {
            double re = 0.0, im = 0.0;
            for (int k = n / 2; k < n; ++k)
            {
                re += x[(size_t) k] * std::cos (2.0 * pi * g * k / fs);
                im += x[(size_t) k] * std::sin (2.0 * pi * g * k / fs);
            }
            return std::sqrt (re * re + im * im);
        };

        return component (3.0 * f) / component (f);
    };

    const double low = thirdHarmonicRatio (60.0, 4.0);
    EXPECT_GT (low, 3.0e-4);
    EXPECT_LT (low, 1.0e-2);
    EXPECT_GT (low, 10.0 * thirdHarmonicRatio (1000.0, 4.0));
}

TEST (T8Transfo, BlocksContinueExactlyAndChannelsAreIndependent)
{
    const double fs = 44100.0;
    auto input = sine (1.5, 80.0, fs, 3000);

    TolvarT8Transfo whole, chunked;
    whole.prepareToPlay (fs, 2);
    chunked.prepareToPlay (fs, 2);

    auto a = input;
    whole.processSamples (a.data(), 3000, 0);

    auto b = input;
    chunked.processSamples (b.data(), 1000, 0);
    auto other = sine (3.0, 300.0, fs, 3000);
    chunked.processSamples (other.data(), 3000, 1); // another channel in between
    chunked.processSamples (b.data() + 1000, 2000, 0);

    EXPECT_EQ (a, b);

    // An unprepared channel is left alone.
    auto c = input;
    whole.processSamples (c.data(), 3000, 5);
    EXPECT_EQ (c, input);
}

// Channels run side by side give, for every channel count, what each channel gives alone,
// bit for bit, across blocks; channels beyond the prepared ones are left alone.
TEST (T8Transfo, ChannelsSideBySideMatchEachChannelAlone)
{
    const double fs = 48000.0;

    for (int numChannels : { 1, 2, 3, 5 })
    {
        SCOPED_TRACE (numChannels);
        TolvarT8Transfo together, alone;
        together.prepareToPlay (fs, numChannels);
        alone.prepareToPlay (fs, numChannels);

        std::vector<std::vector<float>> a, b;

        for (int c = 0; c < numChannels + 1; ++c)   // one more channel than prepared
            a.push_back (sine (0.2 + 0.7 * c, 60.0 + 110.0 * c, fs, 2000));

        b = a;
        std::vector<float*> pointers;

        for (auto& channel : a)
            pointers.push_back (channel.data());

        for (int offset : { 0, 700 })
        {
            const int n = offset == 0 ? 700 : 1300;
            std::vector<float*> block;

            for (auto* p : pointers)
                block.push_back (p + offset);

            together.processChannels (block.data(), numChannels + 1, n);

            for (int c = 0; c < numChannels + 1; ++c)
                alone.processSamples (b[(size_t) c].data() + offset, n, c);
        }

        EXPECT_EQ (a, b);
    }
}
