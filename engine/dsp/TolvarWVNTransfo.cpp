#include "engine/dsp/TolvarWVNTransfo.h"

#include "engine/dsp/TolvarWVNFilters.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double kShelfOmegaScale = 113.09733552923255;  // 2 pi * 18 Hz
constexpr double kQuietShelfA = 0.8413951396942139;     // (float) 10^(-1.5 / 20)
constexpr double kEnvelopeSeconds = 0.005;
constexpr double kLeakSeconds = 0.0025;
constexpr double kLevelScaleHz = 100.0;
constexpr double kIntegratorFeedHz = 500.0;
}

TolvarWVNTransfo::TolvarWVNTransfo() = default;
TolvarWVNTransfo::~TolvarWVNTransfo() = default;

double TolvarWVNTransfo::highShelfGainDb (double rate) noexcept
{
    const double r = juce::jmin (rate, highShelfRateLimit) / 50000.0;
    return r * r;
}

// High shelf at 0.45 fs, slope S = 0.1.
juce::IIRCoefficients TolvarWVNTransfo::highShelfCoefficients (double rate)
{
    const float gain = (float) std::pow (10.0, highShelfGainDb (rate) / 20.0);
    const double f = juce::jmax (2.0, 0.45 * rate);
    return TolvarWVNFilters::shelfCoefficients (true, (double) std::sqrt (gain), twoPi * f / rate, 9.0);
}

void TolvarWVNTransfo::TolvarWVNTransfoChannel::init (double rate)
{
    // Quiet shelf: low shelf at 18 Hz about 3 dB down, S = 1; the loud one has A = 1, flat.
    const double w = kShelfOmegaScale / rate;
    const auto quiet = TolvarWVNFilters::shelfCoefficients (false, kQuietShelfA, w, 0.0);
    const auto loud = TolvarWVNFilters::shelfCoefficients (false, 1.0, w, 0.0);

    for (int i = 0; i < 5; ++i)
    {
        baseCoefficients[i] = (double) quiet.coefficients[i];
        coefficientDeltas[i] = (double) loud.coefficients[i] - (double) quiet.coefficients[i];
    }

    const auto* q = quiet.coefficients;
    shelf = { q[0], q[1], q[2], q[3], q[4], 0.0f, 0.0f };

    lastMix = 0.0;
    envelope = 0.0;

    const auto high = highShelfCoefficients (rate);
    const auto* h = high.coefficients;
    highShelf = { h[0], h[1], h[2], h[3], h[4], 0.0f, 0.0f };

    integrator = lastCoreOut = 0.0;
    coreEnvelope = 0.0;
}

void TolvarWVNTransfo::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;

    envCoefficient = 1.0 - std::exp (-(1.0 / newSampleRate) / kEnvelopeSeconds);
    leak = 1.0 - std::exp (-(1.0 / newSampleRate) / kLeakSeconds);
    levelScale = kLevelScaleHz / newSampleRate;
    integratorFeed = kIntegratorFeedHz / newSampleRate;

    channels.clear();

    for (int c = 0; c < newNumChannels; ++c)
    {
        auto state = std::make_unique<TolvarWVNTransfoChannel>();
        state->init (newSampleRate);
        channels.push_back (std::move (state));
    }
}

void TolvarWVNTransfo::processSamples (float* x, int numSamples, int channel)
{
    if (channel < 0 || channel >= (int) channels.size() || numSamples <= 0)
        return;

    auto& state = *channels[(size_t) channel];
    processLanes (state, x, state, x, numSamples);
}

void TolvarWVNTransfo::processChannels (float* const* x, int numChannelsToRun, int numSamples)
{
    const int count = juce::jmin (numChannelsToRun, (int) channels.size());

    if (numSamples <= 0)
        return;

    int c = 0;

    for (; c + 1 < count; c += 2)
        processLanes (*channels[(size_t) c], x[c], *channels[(size_t) c + 1], x[c + 1], numSamples);

    if (c < count)
        processSamples (x[c], numSamples, c);
}

void TolvarWVNTransfo::processLanes (TolvarWVNTransfoChannel& first, float* firstSamples,
                                     TolvarWVNTransfoChannel& second, float* secondSamples, int numSamples) noexcept
{
    // Two channels as SIMD lanes, each stage over the block in turn; the lanes' recursions
    // overlap. State is worked on in locals (the samples may not alias it); both lanes' samples
    // are read before either is written.
    using lanes::Doubles;
    using lanes::Floats;
    using lanes::splat;
    TolvarWVNTransfoChannel* const state[] { &first, &second };
    float* const x[] { firstSamples, secondSamples };
    const double envKeep = 1.0 - envCoefficient;

    // Level-dependent low shelf: quiet signals lose about 3 dB below 18 Hz, loud ones pass
    // flat. The mix lane by lane, where the clip and the coefficients are skipped while it holds.
    SettledBiquadPair shelf (first.shelf, second.shelf);
    double envelope[] { first.envelope, second.envelope };
    double lastMix[] { first.lastMix, second.lastMix };

    for (int k = 0; k < numSamples; ++k)
    {
        const Floats in { x[0][k], x[1][k] };

        for (int l = 0; l < 2; ++l)
        {
            const auto& st = *state[l];
            envelope[l] = std::abs ((double) in[l]) * envCoefficient + envelope[l] * envKeep;
            const double t = padeClip (5.0 * envelope[l]);

            if (t != lastMix[l])
            {
                for (int i = 0; i < 5; ++i)
                    shelf.c[i][l] = (float) (st.baseCoefficients[i] + t * st.coefficientDeltas[i]);

                lastMix[l] = t;
            }
        }

        const Floats y = shelf.step (in);
        x[0][k] = y[0];
        x[1][k] = y[1];
    }

    // Core, then the fixed high shelf and the output gain.
    const Doubles keep = splat (1.0 - leak);
    TransformerCorePair core { keep, keep, splat (integratorFeed), splat (levelScale), splat (envCoefficient),
                               splat (envKeep), { first.integrator, second.integrator },
                               { first.coreEnvelope, second.coreEnvelope }, { first.lastCoreOut, second.lastCoreOut } };
    SettledBiquadPair high (first.highShelf, second.highShelf);

    core.process (x[0], x[1], numSamples, [&high] (float* a, float* b, int k, Floats y)
    {
        const Floats out = high.stepUnflushed (y) * splat (outputGain);
        a[k] = out[0];
        b[k] = out[1];
    });

    for (int l = 1; l >= 0; --l)   // with one channel in both lanes, the lanes agree
    {
        auto& st = *state[l];
        shelf.store (st.shelf, l);
        st.envelope = envelope[l];
        st.lastMix = lastMix[l];
        st.integrator = core.u[l];
        st.coreEnvelope = core.e[l];
        st.lastCoreOut = core.p[l];

        // The high shelf's state snaps to zero at the end of each block, as the framework
        // filter's does.
        high.store (st.highShelf, l);
        JUCE_SNAP_TO_ZERO (st.highShelf.s1);
        JUCE_SNAP_TO_ZERO (st.highShelf.s2);
    }
}

void TolvarWVNTransfo::reset() noexcept
{
    for (auto& channel : channels)
        channel->init (sampleRate);
}
