#include "engine/dsp/TolvarT8Transfo.h"

#include "Accelerate.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double envelopeSeconds = 0.005;
constexpr double leakSeconds = 0.0025;
constexpr double levelToCorner = 5.0;       // envelope of 0.6 or more reaches the 18 Hz set
constexpr double minCoreEnvelope = 0.001;
constexpr double coreSaturation = 0.4;
constexpr double coreGain = 1.4;            // 1 + coreSaturation: unity for small flux
constexpr float flushThreshold = 1.0e-8f;

// One-pole coefficient of a time constant: 1 - exp (-T / tau).
double onePole (double fs, double seconds) noexcept { return 1.0 - std::exp ((1.0 / fs) / -seconds); }
} // namespace

//==============================================================================
std::array<float, 5> TolvarT8DynamicHiPass::highPass (double frequencyHz, double inverseQ, double fs) noexcept
{
    const double k = std::tan (juce::MathConstants<double>::pi * frequencyHz / fs);
    const double n = 1.0 / (1.0 + k * inverseQ + k * k);
    return { (float) n, (float) (-2.0 * n), (float) n, (float) (2.0 * (k * k - 1.0) * n),
             (float) ((1.0 - k * inverseQ + k * k) * n) };
}

void TolvarT8DynamicHiPass::init (double fs) noexcept
{
    const auto a = highPass (lowLevelHz, lowLevelInverseQ, fs);
    const auto b = highPass (highLevelHz, highLevelInverseQ, fs);

    for (size_t i = 0; i < 5; ++i)
    {
        base[i] = (double) a[i];
        delta[i] = (double) (b[i] - a[i]);
    }

    filter.install (a.data());
    filter.reset();
    envelope = 0.0;
    lastT = 0.0;
}

void TolvarT8TransfoChannel::init (double fs) noexcept
{
    hiPass.init (fs);
    coreEnvelope = 0.0;
    flux = 0.0;
    lastCore = 0.0;
    leak = differentiatorLeak = onePole (fs, leakSeconds);
}

//==============================================================================
TolvarT8Transfo::TolvarT8Transfo() = default;
TolvarT8Transfo::~TolvarT8Transfo() = default;

void TolvarT8Transfo::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    envelopeCoefficient = onePole (newSampleRate, envelopeSeconds);

    channels.clear();

    for (int c = 0; c < newNumChannels; ++c)
    {
        auto state = std::make_unique<TolvarT8TransfoChannel>();
        state->init (newSampleRate);
        channels.push_back (std::move (state));
    }

    levelScale = 100.0 / newSampleRate;
    fluxScale = 500.0 / newSampleRate;
}

void TolvarT8Transfo::processSamples (float* data, int numSamples, int channel)
{
    if (channel < 0 || channel >= (int) channels.size() || numSamples <= 0)
        return;

    // State in locals (the samples may not alias it), written back after each pass.
    auto& state = *channels[(size_t) channel];
    auto& hp = state.hiPass;
    float c[5];
    std::copy_n (hp.filter.c(), 5, c);
    float z1 = hp.filter.s1();
    float z2 = hp.filter.s2();
    double envelope = hp.envelope;
    double lastT = hp.lastT;
    const double envKeep = 1.0 - envelopeCoefficient;

    for (int j = 0; j < numSamples; ++j)
    {
        const float x = data[j];
        envelope = envelope * envKeep + std::abs ((double) x) * envelopeCoefficient;
        const double t = padeClip (levelToCorner * envelope);

        if (t != lastT)
        {
            for (int i = 0; i < 5; ++i)
                c[i] = (float) (hp.base[i] + t * hp.delta[i]);
            lastT = t;
        }

        float y = c[0] * x + z1;
        if (std::abs (y) <= flushThreshold)   // one test: the sign of y is as often one way as the other
            y = 0.0f;
        z1 = c[1] * x - c[3] * y + z2;
        z2 = c[2] * x - c[4] * y;
        data[j] = y;
    }

    std::copy_n (c, 5, hp.filter.c());
    hp.filter.s1() = z1;
    hp.filter.s2() = z2;
    hp.envelope = envelope;
    hp.lastT = lastT;

    const double L = state.leak;
    const double keep = 1.0 - L;
    const double keepDiff = 1.0 - state.differentiatorLeak;
    double flux = state.flux, coreEnvelope = state.coreEnvelope, lastCore = state.lastCore;

    for (int j = 0; j < numSamples; ++j)
    {
        const double x = (double) data[j];
        flux = flux * keep + x;
        coreEnvelope = coreEnvelope * envKeep + std::abs (flux * fluxScale + x) * envelopeCoefficient;
        const double k = levelScale / juce::jmax (coreEnvelope, minCoreEnvelope);
        const double q = coreSaturation * padeClip (k * flux);
        const double y = coreGain * flux - q / k;
        data[j] = (float) (y - lastCore * keepDiff);
        lastCore = y;
    }

    state.flux = flux;
    state.coreEnvelope = coreEnvelope;
    state.lastCore = lastCore;

    const float gain = outputGain;
    vDSP_vsmul (data, 1, &gain, data, 1, (vDSP_Length) numSamples);
}

void TolvarT8Transfo::reset() noexcept
{
    for (auto& channel : channels)
        channel->init (sampleRate);
}
