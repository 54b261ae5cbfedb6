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

    auto& st = *channels[(size_t) channel];
    auto& sh = st.shelf;

    const double envKeep = 1.0 - envCoefficient;

    // Level-dependent low shelf: quiet signals lose about 3 dB below 18 Hz, loud ones pass flat.
    // The shelf and its envelope are worked on in locals (the samples may not alias them).
    auto shelf = sh;
    double envelope = st.envelope;
    double lastMix = st.lastMix;

    for (int k = 0; k < numSamples; ++k)
    {
        const float in = x[k];
        envelope = std::abs ((double) in) * envCoefficient + envelope * envKeep;
        const double t = padeClip (5.0 * envelope);

        if (t != lastMix)
        {
            shelf.b0 = (float) (st.baseCoefficients[0] + t * st.coefficientDeltas[0]);
            shelf.b1 = (float) (st.baseCoefficients[1] + t * st.coefficientDeltas[1]);
            shelf.b2 = (float) (st.baseCoefficients[2] + t * st.coefficientDeltas[2]);
            shelf.a1 = (float) (st.baseCoefficients[3] + t * st.coefficientDeltas[3]);
            shelf.a2 = (float) (st.baseCoefficients[4] + t * st.coefficientDeltas[4]);
            lastMix = t;
        }

        float y = shelf.b0 * in + shelf.z1;

        if (y >= -kShelfFlush && y <= kShelfFlush)
            y = 0.0f;

        shelf.z1 = shelf.b1 * in - shelf.a1 * y + shelf.z2;
        shelf.z2 = shelf.b2 * in - shelf.a2 * y;
        x[k] = y;
    }

    sh = shelf;
    st.envelope = envelope;
    st.lastMix = lastMix;

    // Core: leaky integrator -> level-normalised saturation -> leaky differentiator.
    const double keep = 1.0 - leak;
    double u = st.integrator, e = st.coreEnvelope, p = st.lastCoreOut;

    for (int k = 0; k < numSamples; ++k)
    {
        const double in = (double) x[k];
        u = u * keep + in;
        e = std::abs (u * integratorFeed + in) * envCoefficient + e * envKeep;
        const double scale = levelScale / juce::jmax (e, 0.001);
        const double s = 0.4 * padeClip (u * scale);
        const double y = 1.4 * u - s / scale;
        x[k] = (float) (y - p * keep);
        p = y;
    }

    st.integrator = u;
    st.coreEnvelope = e;
    st.lastCoreOut = p;

    st.highShelf.processSamples (x, numSamples);
    juce::FloatVectorOperations::multiply (x, outputGain, numSamples);
}

void TolvarWVNTransfo::reset() noexcept
{
    for (auto& channel : channels)
        channel->init (sampleRate);
}
