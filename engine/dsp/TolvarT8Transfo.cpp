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

    TolvarT8TransfoChannel* state[] { channels[(size_t) channel].get() };
    processLanes<1> (state, &data, numSamples);
}

void TolvarT8Transfo::processChannels (float* const* data, int numChannelsToRun, int numSamples)
{
    const int count = juce::jmin (numChannelsToRun, (int) channels.size());

    if (numSamples <= 0)
        return;

    int c = 0;

    for (; c + 1 < count; c += 2)
    {
        TolvarT8TransfoChannel* state[] { channels[(size_t) c].get(), channels[(size_t) c + 1].get() };
        float* samples[] { data[c], data[c + 1] };
        processLanes<2> (state, samples, numSamples);
    }

    if (c < count)
        processSamples (data[c], numSamples, c);
}

template <int L>
void TolvarT8Transfo::processLanes (TolvarT8TransfoChannel* const* state, float* const* data, int numSamples) noexcept
{
    // L channels side by side, each stage over the block as for one channel; the channels'
    // recursions are independent and overlap. State in locals (the samples may not alias it),
    // written back after each pass.
    float c[L][5], z1[L], z2[L];
    double envelope[L], lastT[L];
    const double envKeep = 1.0 - envelopeCoefficient;

    for (int l = 0; l < L; ++l)
    {
        auto& hp = state[l]->hiPass;
        std::copy_n (hp.filter.c(), 5, c[l]);
        z1[l] = hp.filter.s1();
        z2[l] = hp.filter.s2();
        envelope[l] = hp.envelope;
        lastT[l] = hp.lastT;
    }

    for (int j = 0; j < numSamples; ++j)
    {
        for (int l = 0; l < L; ++l)
        {
            const auto& hp = state[l]->hiPass;
            const float x = data[l][j];
            envelope[l] = envelope[l] * envKeep + std::abs ((double) x) * envelopeCoefficient;
            const double t = padeClip (levelToCorner * envelope[l]);

            if (t != lastT[l])
            {
                for (int i = 0; i < 5; ++i)
                    c[l][i] = (float) (hp.base[i] + t * hp.delta[i]);
                lastT[l] = t;
            }

            float y = c[l][0] * x + z1[l];
            if (std::abs (y) <= flushThreshold)   // one test: the sign of y is as often one way as the other
                y = 0.0f;
            z1[l] = c[l][1] * x - c[l][3] * y + z2[l];
            z2[l] = c[l][2] * x - c[l][4] * y;
            data[l][j] = y;
        }
    }

    double keep[L], keepDiff[L], flux[L], coreEnvelope[L], lastCore[L];

    for (int l = 0; l < L; ++l)
    {
        auto& hp = state[l]->hiPass;
        std::copy_n (c[l], 5, hp.filter.c());
        hp.filter.s1() = z1[l];
        hp.filter.s2() = z2[l];
        hp.envelope = envelope[l];
        hp.lastT = lastT[l];

        keep[l] = 1.0 - state[l]->leak;
        keepDiff[l] = 1.0 - state[l]->differentiatorLeak;
        flux[l] = state[l]->flux;
        coreEnvelope[l] = state[l]->coreEnvelope;
        lastCore[l] = state[l]->lastCore;
    }

    for (int j = 0; j < numSamples; ++j)
    {
        for (int l = 0; l < L; ++l)
        {
            const double x = (double) data[l][j];
            flux[l] = flux[l] * keep[l] + x;
            coreEnvelope[l] = coreEnvelope[l] * envKeep + std::abs (flux[l] * fluxScale + x) * envelopeCoefficient;
            const double k = levelScale / juce::jmax (coreEnvelope[l], minCoreEnvelope);
            const double q = coreSaturation * padeClip (k * flux[l]);
            const double y = coreGain * flux[l] - q / k;
            data[l][j] = (float) (y - lastCore[l] * keepDiff[l]);
            lastCore[l] = y;
        }
    }

    const float gain = outputGain;

    for (int l = 0; l < L; ++l)
    {
        state[l]->flux = flux[l];
        state[l]->coreEnvelope = coreEnvelope[l];
        state[l]->lastCore = lastCore[l];
        vDSP_vsmul (data[l], 1, &gain, data[l], 1, (vDSP_Length) numSamples);
    }
}

void TolvarT8Transfo::reset() noexcept
{
    for (auto& channel : channels)
        channel->init (sampleRate);
}
