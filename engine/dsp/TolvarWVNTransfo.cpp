#include "engine/dsp/TolvarWVNTransfo.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double kShelfOmegaScale = 113.09733552923255;  // 2 pi * 18 Hz
constexpr double kEnvelopeSeconds = 0.005;
constexpr double kLeakSeconds = 0.0025;
constexpr double kLevelScaleHz = 100.0;
constexpr double kIntegratorFeedHz = 500.0;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr float kShelfFlush = 1.0e-8f;
}

TolvarWVNTransfo::TolvarWVNTransfo() = default;
TolvarWVNTransfo::~TolvarWVNTransfo() = default;

double TolvarWVNTransfo::highShelfGainDb (double rate) noexcept
{
    const double r = juce::jmin (rate, highShelfRateLimit) / 50000.0;
    return r * r;
}

// High shelf at 0.45 fs, cookbook form with slope S = 0.1.
juce::IIRCoefficients TolvarWVNTransfo::highShelfCoefficients (double rate)
{
    const float gain = (float) std::pow (10.0, highShelfGainDb (rate) / 20.0);
    const double A = (double) std::sqrt (gain);
    const double f = juce::jmax (2.0, 0.45 * rate);
    const double w = twoPi * f / rate;
    const double sn = std::sin (w), cs = std::cos (w);
    const double beta = sn * std::sqrt ((A * A + 1.0) * 9.0 + 2.0 * A);
    const double a0 = (A + 1.0) - (A - 1.0) * cs + beta;

    juce::IIRCoefficients c;
    c.coefficients[0] = (float) (A * ((A + 1.0) + (A - 1.0) * cs + beta) / a0);
    c.coefficients[1] = (float) (-2.0 * A * ((A - 1.0) + (A + 1.0) * cs) / a0);
    c.coefficients[2] = (float) (A * ((A + 1.0) + (A - 1.0) * cs - beta) / a0);
    c.coefficients[3] = (float) (2.0 * ((A - 1.0) - (A + 1.0) * cs) / a0);
    c.coefficients[4] = (float) (((A + 1.0) - (A - 1.0) * cs - beta) / a0);
    return c;
}

void TolvarWVNTransfo::TolvarWVNTransfoChannel::init (double rate)
{
    const double w = kShelfOmegaScale / rate;
    const double s = std::sin (w), c = std::cos (w);

    // Quiet shelf: low shelf at 18 Hz, A = 10^(-1.5/20) (about -3 dB below), S = 1.
    constexpr double A = 0.8413951396942139;
    constexpr double Ap1 = 1.8413951396942139, Am1 = -0.15860486030578613, twoA = 1.6827902793884277;
    (void) twoA;
    const double beta = 1.2972240667627268 * s;
    const double a0 = Ap1 + Am1 * c + beta;
    const double quiet[5] { (double) (float) (A * (Ap1 - Am1 * c + beta) / a0),
                            (double) (float) (2.0 * A * (Am1 - Ap1 * c) / a0),
                            (double) (float) (A * (Ap1 - Am1 * c - beta) / a0),
                            (double) (float) (-2.0 * (Am1 + Ap1 * c) / a0),
                            (double) (float) ((Ap1 + Am1 * c - beta) / a0) };

    // Loud shelf: the same with A = 1, which is flat.
    const double d = 2.0 + kSqrt2 * s;
    const double b1Loud = (double) (float) (-4.0 * c / d);
    const double b2Loud = (double) (float) ((2.0 - kSqrt2 * s) / d);
    const double loud[5] { 1.0, b1Loud, b2Loud, b1Loud, b2Loud };

    for (int i = 0; i < 5; ++i)
    {
        baseCoefficients[i] = quiet[i];
        coefficientDeltas[i] = loud[i] - quiet[i];
    }

    {
        const juce::SpinLock::ScopedLockType lock (shelf.lock);
        shelf.b0 = (float) quiet[0];
        shelf.b1 = (float) quiet[1];
        shelf.b2 = (float) quiet[2];
        shelf.a1 = (float) quiet[3];
        shelf.a2 = (float) quiet[4];
        shelf.z1 = shelf.z2 = 0.0f;
        shelf.active = true;
    }

    envAttack = 1.0 - std::exp (-(1.0 / rate) / kEnvelopeSeconds);
    envKeep = 1.0 - envAttack;
    lastMix = 0.0;
    envelope = 0.0;

    highShelf.setCoefficients (highShelfCoefficients (rate));
    highShelf.reset();

    integrator = lastCoreOut = 0.0;
    coreEnvelope = 0.0;
    integratorLeak = differentiatorLeak = 1.0 - std::exp (-(1.0 / rate) / kLeakSeconds);
}

void TolvarWVNTransfo::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;

    envCoefficient = 1.0 - std::exp (-(1.0 / newSampleRate) / kEnvelopeSeconds);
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

    // Level-dependent low shelf: quiet signals lose about 3 dB below 18 Hz, loud ones pass flat.
    for (int k = 0; k < numSamples; ++k)
    {
        const float in = x[k];
        st.envelope = std::abs ((double) in) * st.envAttack + st.envelope * st.envKeep;
        const double t = padeClip (5.0 * st.envelope);

        if (t != st.lastMix)
        {
            sh.b0 = (float) (st.baseCoefficients[0] + t * st.coefficientDeltas[0]);
            sh.b1 = (float) (st.baseCoefficients[1] + t * st.coefficientDeltas[1]);
            sh.b2 = (float) (st.baseCoefficients[2] + t * st.coefficientDeltas[2]);
            sh.a1 = (float) (st.baseCoefficients[3] + t * st.coefficientDeltas[3]);
            sh.a2 = (float) (st.baseCoefficients[4] + t * st.coefficientDeltas[4]);
            st.lastMix = t;
        }

        float y = sh.b0 * in + sh.z1;

        if (y >= -kShelfFlush && y <= kShelfFlush)
            y = 0.0f;

        sh.z1 = sh.b1 * in - sh.a1 * y + sh.z2;
        sh.z2 = sh.b2 * in - sh.a2 * y;
        x[k] = y;
    }

    // Core: leaky integrator -> level-normalised saturation -> leaky differentiator.
    const double integratorKeep = 1.0 - st.integratorLeak;
    const double differentiatorKeep = 1.0 - st.differentiatorLeak;
    const double envKeep = 1.0 - envCoefficient;
    double u = st.integrator, e = st.coreEnvelope, p = st.lastCoreOut;

    for (int k = 0; k < numSamples; ++k)
    {
        const double in = (double) x[k];
        u = u * integratorKeep + in;
        e = std::abs (u * integratorFeed + in) * envCoefficient + e * envKeep;
        const double scale = levelScale / juce::jmax (e, 0.001);
        const double s = 0.4 * padeClip (u * scale);
        const double y = 1.4 * u - s / scale;
        x[k] = (float) (y - p * differentiatorKeep);
        p = y;
    }

    st.integrator = u;
    st.coreEnvelope = e;
    st.lastCoreOut = p;

    st.highShelf.processSamples (x, numSamples);
    juce::FloatVectorOperations::multiply (x, outputGain, numSamples);
}
