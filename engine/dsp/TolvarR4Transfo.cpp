#include "engine/dsp/TolvarR4Transfo.h"

#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

constexpr double quietCornerHz = 42.0;       // damping 1
constexpr double loudCornerHz = 18.0;        // Butterworth
constexpr double loudDamping = 1.4142271248762552;
constexpr double envelopeSeconds = 0.005;
constexpr double coreLeakSeconds = 0.0025;
constexpr double coreSaturation = 300.0;     // k = 300 / fs

constexpr double shelfFrequencyRatio = 0.45;
constexpr double shelfSlope = 0.1;
constexpr double shelfReferenceRate = 42000.0;

constexpr double peakHighHz = 15000.0;
constexpr double peakHighGain = 1.0592536926269531; // sqrt of +1 dB
constexpr double peakLowHz = 200.0;
constexpr double peakLowGain = 1.0901844501495361;  // sqrt of +1.5 dB
constexpr double peakQ = 0.5;

// Cookbook high shelf with slope S = 0.1.
void shelfDesign (TolvarR4Biquad& section, double sampleRate) noexcept
{
    const double f0 = std::max (2.0, shelfFrequencyRatio * sampleRate);
    const double rateRatio = std::min (sampleRate, TolvarR4Transfo::maximumShelfRate) / shelfReferenceRate;
    const double dB = rateRatio * rateRatio;
    const float G = (float) std::pow (10.0, dB * 0.05);
    const double A = (double) std::sqrt (G);
    const double w0 = 2.0 * pi * f0 / sampleRate;
    const double cw = std::cos (w0);
    const double s = std::sin (w0) * std::sqrt (2.0 * A + (1.0 / shelfSlope - 1.0) * (A * A + 1.0));
    const double d = (A + 1.0) - (A - 1.0) * cw + s;

    section.setCoefficients (A * ((A + 1.0) + (A - 1.0) * cw + s) / d,
                             -2.0 * A * ((A - 1.0) + (A + 1.0) * cw) / d,
                             A * ((A + 1.0) + (A - 1.0) * cw - s) / d,
                             2.0 * ((A - 1.0) - (A + 1.0) * cw) / d,
                             ((A + 1.0) - (A - 1.0) * cw - s) / d);
}
} // namespace

//==============================================================================
void TolvarR4DynamicHiPass::init (double sampleRate) noexcept
{
    TolvarR4Biquad loudSection;
    TolvarR4Design::highPass (filter, VRTDesign::prewarp (quietCornerHz, sampleRate), 1.0);
    TolvarR4Design::highPass (loudSection, VRTDesign::prewarp (loudCornerHz, sampleRate), loudDamping);
    filter.reset();

    const auto quiet = filter.coefficients();
    const auto loud = loudSection.coefficients();

    for (size_t i = 0; i < 5; ++i)
    {
        start[i] = quiet[i];
        delta[i] = (double) loud[i] - (double) quiet[i];
    }

    envAttack = 1.0 - std::exp (-(1.0 / sampleRate) / envelopeSeconds);
    envRelease = 1.0 - envAttack;
    lastPosition = 0.0;
    envelope = 0.0;
}

void TolvarR4TransfoChannel::init (double sampleRate) noexcept
{
    dynamicHiPass.init (sampleRate);

    shelfDesign (shelf, sampleRate);
    peakHigh.setCoefficients (VRTDesign::peak (peakHighHz, sampleRate, peakHighGain, peakQ));
    peakLow.setCoefficients (VRTDesign::peak (peakLowHz, sampleRate, peakLowGain, peakQ));

    for (auto* section : { &shelf, &peakHigh, &peakLow })
        section->reset();

    coreIntegral = 0.0;
    coreLast = 0.0;
    coreLeak = coreLeakOut = 1.0 - std::exp (-(1.0 / sampleRate) / coreLeakSeconds);
}

//==============================================================================
void TolvarR4Transfo::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;

    channels.clear();

    for (int c = 0; c < newNumChannels; ++c)
    {
        auto channel = std::make_unique<TolvarR4TransfoChannel>();
        channel->init (newSampleRate);
        channels.push_back (std::move (channel));
    }

    coreScale = coreSaturation / newSampleRate;
}

void TolvarR4Transfo::processSamples (float* x, int n, int channel)
{
    if (n < 1 || channel < 0 || channel >= (int) channels.size())
        return;

    TolvarR4TransfoChannel* state[] { channels[(size_t) channel].get() };
    float* samples[] { x };
    processLanes<1> (state, samples, n);
}

void TolvarR4Transfo::processSamples (float* const* x, int n)
{
    processChannels (x, numChannels, n);
}

void TolvarR4Transfo::processChannels (float* const* x, int numChannelsToRun, int n)
{
    const int count = juce::jmin (numChannelsToRun, (int) channels.size());

    if (n < 1)
        return;

    int c = 0;

    for (; c + 1 < count; c += 2)
    {
        TolvarR4TransfoChannel* state[] { channels[(size_t) c].get(), channels[(size_t) c + 1].get() };
        float* samples[] { x[c], x[c + 1] };
        processLanes<2> (state, samples, n);
    }

    if (c < count)
        processSamples (x[c], n, c);
}

template <int L>
void TolvarR4Transfo::processLanes (TolvarR4TransfoChannel* const* state, float* const* x, int n) noexcept
{
    // L channels side by side, each stage over the block in turn as for one channel; the
    // channels' recursions are independent and overlap. State is worked on in locals (the
    // samples may not alias it).

    // Level-dependent high-pass: the envelope position slides the coefficients from A to B.
    double e[L], lastPosition[L];
    TolvarR4Biquad f[L];

    for (int l = 0; l < L; ++l)
    {
        e[l] = state[l]->dynamicHiPass.envelope;
        lastPosition[l] = state[l]->dynamicHiPass.lastPosition;
        f[l] = state[l]->dynamicHiPass.filter;
    }

    for (int k = 0; k < n; ++k)
    {
        for (int l = 0; l < L; ++l)
        {
            const auto& hp = state[l]->dynamicHiPass;
            e[l] = hp.envAttack * std::abs ((double) x[l][k]) + hp.envRelease * e[l];
            const double t = padeClip (5.0 * e[l]);

            if (t != lastPosition[l])
            {
                f[l].b0 = (float) (hp.start[0] + t * hp.delta[0]);
                f[l].b1 = (float) (hp.start[1] + t * hp.delta[1]);
                f[l].b2 = (float) (hp.start[2] + t * hp.delta[2]);
                f[l].a1 = (float) (hp.start[3] + t * hp.delta[3]);
                f[l].a2 = (float) (hp.start[4] + t * hp.delta[4]);
                lastPosition[l] = t;
            }

            x[l][k] = f[l].processSample (x[l][k]);
        }
    }

    for (int l = 0; l < L; ++l)
    {
        auto& hp = state[l]->dynamicHiPass;
        hp.filter = f[l];
        hp.lastPosition = lastPosition[l];
        hp.envelope = e[l];
    }

    processSections<L> (state, &TolvarR4TransfoChannel::peakHigh, x, n);
    processSections<L> (state, &TolvarR4TransfoChannel::peakLow, x, n);

    // Core: leaky integration, tanh blend, leaky differentiation.
    const double k = coreScale;
    const double inverseK = 1.0 / k;
    double keep[L], keepOut[L], u[L], last[L];

    for (int l = 0; l < L; ++l)
    {
        keep[l] = 1.0 - state[l]->coreLeak;
        keepOut[l] = 1.0 - state[l]->coreLeakOut;
        u[l] = state[l]->coreIntegral;
        last[l] = state[l]->coreLast;
    }

    for (int s = 0; s < n; ++s)
    {
        for (int l = 0; l < L; ++l)
        {
            u[l] = (double) x[l][s] + u[l] * keep[l];
            const double y = 1.5 * u[l] - 0.5 * std::tanh (k * u[l]) * inverseK;
            x[l][s] = (float) (y - last[l] * keepOut[l]);
            last[l] = y;
        }
    }

    for (int l = 0; l < L; ++l)
    {
        state[l]->coreIntegral = u[l];
        state[l]->coreLast = last[l];
    }

    processSections<L> (state, &TolvarR4TransfoChannel::shelf, x, n);
}

template <int L>
void TolvarR4Transfo::processSections (TolvarR4TransfoChannel* const* state, TolvarR4Biquad TolvarR4TransfoChannel::* section,
                                       float* const* x, int n) noexcept
{
    TolvarR4Biquad local[L];
    bool active = true;

    for (int l = 0; l < L; ++l)
    {
        local[l] = state[l]->*section;
        active = active && local[l].active;
    }

    if (! active)
    {
        for (int l = 0; l < L; ++l)
            (state[l]->*section).processSamples (x[l], n);

        return;
    }

    for (int k = 0; k < n; ++k)
        for (int l = 0; l < L; ++l)
            x[l][k] = local[l].processSample (x[l][k]);

    for (int l = 0; l < L; ++l)
    {
        (state[l]->*section).s1 = local[l].s1;
        (state[l]->*section).s2 = local[l].s2;
    }
}

void TolvarR4Transfo::reset() noexcept
{
    for (auto& channel : channels)
        channel->init (sampleRate);
}
