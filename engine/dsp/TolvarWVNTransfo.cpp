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
constexpr float kShelfFlush = 1.0e-8f;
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

    shelf = {};
    shelf.b0 = quiet.coefficients[0];
    shelf.b1 = quiet.coefficients[1];
    shelf.b2 = quiet.coefficients[2];
    shelf.a1 = quiet.coefficients[3];
    shelf.a2 = quiet.coefficients[4];

    lastMix = 0.0;
    envelope = 0.0;

    highShelf.setCoefficients (highShelfCoefficients (rate));
    highShelf.reset();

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

    TolvarWVNTransfoChannel* state[] { channels[(size_t) channel].get() };
    float* samples[] { x };
    processLanes<1> (state, samples, numSamples);
}

void TolvarWVNTransfo::processChannels (float* const* x, int numChannelsToRun, int numSamples)
{
    const int count = juce::jmin (numChannelsToRun, (int) channels.size());

    if (numSamples <= 0)
        return;

    int c = 0;

    for (; c + 1 < count; c += 2)
    {
        TolvarWVNTransfoChannel* state[] { channels[(size_t) c].get(), channels[(size_t) c + 1].get() };
        float* samples[] { x[c], x[c + 1] };
        processLanes<2> (state, samples, numSamples);
    }

    if (c < count)
        processSamples (x[c], numSamples, c);
}

template <int L>
void TolvarWVNTransfo::processLanes (TolvarWVNTransfoChannel* const* state, float* const* x, int numSamples) noexcept
{
    // L channels side by side, each stage over the block in turn as for one channel; the
    // channels' recursions are independent and overlap. State is worked on in locals (the
    // samples may not alias it).
    const double envKeep = 1.0 - envCoefficient;

    // Level-dependent low shelf: quiet signals lose about 3 dB below 18 Hz, loud ones pass flat.
    TolvarWVNTransfoChannel::Biquad shelf[L];
    double envelope[L], lastMix[L];

    for (int l = 0; l < L; ++l)
    {
        shelf[l] = state[l]->shelf;
        envelope[l] = state[l]->envelope;
        lastMix[l] = state[l]->lastMix;
    }

    for (int k = 0; k < numSamples; ++k)
    {
        for (int l = 0; l < L; ++l)
        {
            const auto& st = *state[l];
            auto& sh = shelf[l];
            const float in = x[l][k];
            envelope[l] = std::abs ((double) in) * envCoefficient + envelope[l] * envKeep;
            const double t = padeClip (5.0 * envelope[l]);

            if (t != lastMix[l])
            {
                sh.b0 = (float) (st.baseCoefficients[0] + t * st.coefficientDeltas[0]);
                sh.b1 = (float) (st.baseCoefficients[1] + t * st.coefficientDeltas[1]);
                sh.b2 = (float) (st.baseCoefficients[2] + t * st.coefficientDeltas[2]);
                sh.a1 = (float) (st.baseCoefficients[3] + t * st.coefficientDeltas[3]);
                sh.a2 = (float) (st.baseCoefficients[4] + t * st.coefficientDeltas[4]);
                lastMix[l] = t;
            }

            float y = sh.b0 * in + sh.z1;

            if (y >= -kShelfFlush && y <= kShelfFlush)
                y = 0.0f;

            sh.z1 = sh.b1 * in - sh.a1 * y + sh.z2;
            sh.z2 = sh.b2 * in - sh.a2 * y;
            x[l][k] = y;
        }
    }

    // Core: leaky integrator -> level-normalised saturation -> leaky differentiator.
    const double keep = 1.0 - leak;
    double u[L], e[L], p[L];

    for (int l = 0; l < L; ++l)
    {
        state[l]->shelf = shelf[l];
        state[l]->envelope = envelope[l];
        state[l]->lastMix = lastMix[l];
        u[l] = state[l]->integrator;
        e[l] = state[l]->coreEnvelope;
        p[l] = state[l]->lastCoreOut;
    }

    for (int k = 0; k < numSamples; ++k)
    {
        for (int l = 0; l < L; ++l)
        {
            const double in = (double) x[l][k];
            u[l] = u[l] * keep + in;
            e[l] = std::abs (u[l] * integratorFeed + in) * envCoefficient + e[l] * envKeep;
            const double scale = levelScale / juce::jmax (e[l], 0.001);
            const double s = 0.4 * padeClip (u[l] * scale);
            const double y = 1.4 * u[l] - s / scale;
            x[l][k] = (float) (y - p[l] * keep);
            p[l] = y;
        }
    }

    for (int l = 0; l < L; ++l)
    {
        state[l]->integrator = u[l];
        state[l]->coreEnvelope = e[l];
        state[l]->lastCoreOut = p[l];
        state[l]->highShelf.processSamples (x[l], numSamples);
        juce::FloatVectorOperations::multiply (x[l], outputGain, numSamples);
    }
}

void TolvarWVNTransfo::reset() noexcept
{
    for (auto& channel : channels)
        channel->init (sampleRate);
}
