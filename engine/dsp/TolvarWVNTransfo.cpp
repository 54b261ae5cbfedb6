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

    const auto high = highShelfCoefficients (rate);
    highShelf = { high.coefficients[0], high.coefficients[1], high.coefficients[2],
                  high.coefficients[3], high.coefficients[4] };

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

namespace
{
// Two channels as SIMD lanes, each lane doing exactly the arithmetic of one channel.
using Doubles = double __attribute__ ((vector_size (16)));
using DoubleMask = long long __attribute__ ((vector_size (16)));

Doubles splat (double x) noexcept { return Doubles { x, x }; }

// std::abs: the sign bit cleared.
Doubles magnitude (Doubles x) noexcept
{
    return (Doubles) ((DoubleMask) x & ~(DoubleMask) splat (-0.0));
}

// padeClip, its argument clamped to +-3 first, where the formula gives exactly +-1 as padeClip
// does beyond.
Doubles clip (Doubles x) noexcept
{
    x = x < splat (-3.0) ? splat (-3.0) : x;
    x = x > splat (3.0) ? splat (3.0) : x;
    const Doubles x2 = x * x;
    return x * (splat (27.0) + x2) / (splat (27.0) + splat (9.0) * x2);
}
}

void TolvarWVNTransfo::processLanes (TolvarWVNTransfoChannel& first, float* firstSamples,
                                     TolvarWVNTransfoChannel& second, float* secondSamples, int numSamples) noexcept
{
    // Two channels side by side, each stage over the block in turn as for one channel; the
    // channels' recursions are independent and overlap. State is worked on in locals (the
    // samples may not alias it); both lanes' samples are read before either is written.
    TolvarWVNTransfoChannel* const state[] { &first, &second };
    float* const x[] { firstSamples, secondSamples };
    const double envKeep = 1.0 - envCoefficient;

    // Level-dependent low shelf: quiet signals lose about 3 dB below 18 Hz, loud ones pass
    // flat. Lane by lane: the clip and the coefficients are skipped where the mix stays.
    TolvarWVNTransfoChannel::Biquad shelf[] { first.shelf, second.shelf };
    double envelope[] { first.envelope, second.envelope };
    double lastMix[] { first.lastMix, second.lastMix };

    for (int k = 0; k < numSamples; ++k)
    {
        const float in[] { x[0][k], x[1][k] };
        float out[2];

        for (int l = 0; l < 2; ++l)
        {
            const auto& st = *state[l];
            auto& sh = shelf[l];
            envelope[l] = std::abs ((double) in[l]) * envCoefficient + envelope[l] * envKeep;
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

            float y = sh.b0 * in[l] + sh.z1;

            if (y >= -kShelfFlush && y <= kShelfFlush)
                y = 0.0f;

            sh.z1 = sh.b1 * in[l] - sh.a1 * y + sh.z2;
            sh.z2 = sh.b2 * in[l] - sh.a2 * y;
            out[l] = y;
        }

        x[0][k] = out[0];
        x[1][k] = out[1];
    }

    // Core: leaky integrator -> level-normalised saturation -> leaky differentiator, both lanes
    // at once; then the fixed high shelf and the output gain, lane by lane.
    const Doubles keep = splat (1.0 - leak), feed = splat (integratorFeed), level = splat (levelScale);
    const Doubles attack = splat (envCoefficient), release = splat (envKeep), floor = splat (0.001);
    Doubles u { first.integrator, second.integrator };
    Doubles e { first.coreEnvelope, second.coreEnvelope };
    Doubles p { first.lastCoreOut, second.lastCoreOut };
    TolvarWVNTransfoChannel::Biquad high[] { first.highShelf, second.highShelf };

    for (int k = 0; k < numSamples; ++k)
    {
        const Doubles in { (double) x[0][k], (double) x[1][k] };
        u = u * keep + in;
        e = magnitude (u * feed + in) * attack + e * release;
        const Doubles scale = level / (e < floor ? floor : e);
        const Doubles s = splat (0.4) * clip (u * scale);
        const Doubles y = splat (1.4) * u - s / scale;
        const Doubles core = y - p * keep;
        p = y;

        for (int l = 0; l < 2; ++l)
        {
            auto& h = high[l];
            const auto c = (float) core[l];
            const float out = h.b0 * c + h.z1;
            h.z1 = h.b1 * c - h.a1 * out + h.z2;
            h.z2 = h.b2 * c - h.a2 * out;
            x[l][k] = out * outputGain;
        }
    }

    for (int l = 1; l >= 0; --l)
    {
        auto& st = *state[l];
        st.shelf = shelf[l];
        st.envelope = envelope[l];
        st.lastMix = lastMix[l];
        st.integrator = u[l];
        st.coreEnvelope = e[l];
        st.lastCoreOut = p[l];

        // The high shelf's state snaps to zero at the end of each block, as the framework
        // filter's does.
        JUCE_SNAP_TO_ZERO (high[l].z1);
        JUCE_SNAP_TO_ZERO (high[l].z2);
        st.highShelf = high[l];
    }
}

void TolvarWVNTransfo::reset() noexcept
{
    for (auto& channel : channels)
        channel->init (sampleRate);
}
