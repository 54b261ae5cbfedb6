#include "engine/dsp/TolvarT8Transfo.h"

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
    // written back after each pass. The high-pass runs lane by lane (its flush test as a branch
    // keeps it off the recursion); the core runs the channels as SIMD lanes (one channel in both
    // lanes when L is 1), so its divisions serve two channels at once: the same operations in the
    // same order per lane, jmax as a select, the output gain in the same loop.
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

    for (int l = 0; l < L; ++l)
    {
        auto& hp = state[l]->hiPass;
        std::copy_n (c[l], 5, hp.filter.c());
        hp.filter.s1() = z1[l];
        hp.filter.s2() = z2[l];
        hp.envelope = envelope[l];
        hp.lastT = lastT[l];
    }

    using lanes::Doubles;
    using lanes::Floats;
    using lanes::splat;
    auto& first = *state[0];
    auto& second = *state[L - 1];
    float* const firstSamples = data[0];
    float* const secondSamples = data[L - 1];
    const Doubles attack = splat (envelopeCoefficient), release = splat (envKeep);
    const Doubles keep { 1.0 - first.leak, 1.0 - second.leak };
    const Doubles keepDiff { 1.0 - first.differentiatorLeak, 1.0 - second.differentiatorLeak };
    const Doubles level = splat (levelScale), feed = splat (fluxScale), floor = splat (minCoreEnvelope);
    Doubles flux { first.flux, second.flux }, coreEnvelope { first.coreEnvelope, second.coreEnvelope };
    Doubles lastCore { first.lastCore, second.lastCore };

    for (int j = 0; j < numSamples; ++j)
    {
        const Doubles x { (double) firstSamples[j], (double) secondSamples[j] };
        flux = flux * keep + x;
        coreEnvelope = coreEnvelope * release + lanes::magnitude (flux * feed + x) * attack;
        const Doubles k = level / (coreEnvelope < floor ? floor : coreEnvelope);
        const Doubles q = splat (coreSaturation) * lanes::padeClip (k * flux);
        const Doubles y = splat (coreGain) * flux - q / k;
        const Floats out = __builtin_convertvector (y - lastCore * keepDiff, Floats) * splat (outputGain);
        lastCore = y;

        firstSamples[j] = out[0];
        secondSamples[j] = out[1];
    }

    for (int l = L - 1; l >= 0; --l)   // with one channel in both lanes, the lanes agree
    {
        state[l]->flux = flux[l];
        state[l]->coreEnvelope = coreEnvelope[l];
        state[l]->lastCore = lastCore[l];
    }
}

void TolvarT8Transfo::reset() noexcept
{
    for (auto& channel : channels)
        channel->init (sampleRate);
}
