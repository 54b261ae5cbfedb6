#include "engine/dsp/TolvarT8Transfo.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double envelopeSeconds = 0.005;
constexpr double leakSeconds = 0.0025;
constexpr double levelToCorner = 5.0;       // envelope of 0.6 or more reaches the 18 Hz set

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

    auto& state = *channels[(size_t) channel];
    processLanes (state, data, state, data, numSamples);
}

void TolvarT8Transfo::processChannels (float* const* data, int numChannelsToRun, int numSamples)
{
    const int count = juce::jmin (numChannelsToRun, (int) channels.size());

    if (numSamples <= 0)
        return;

    int c = 0;

    for (; c + 1 < count; c += 2)
        processLanes (*channels[(size_t) c], data[c], *channels[(size_t) c + 1], data[c + 1], numSamples);

    if (c < count)
        processSamples (data[c], numSamples, c);
}

namespace
{
bool anyLane (lanes::DoubleMask m) noexcept { return (m[0] | m[1]) != 0; }

SettledBiquad settledOf (TolvarT8DynamicHiPass::Biquad& filter) noexcept
{
    const float* c = filter.c();
    return { c[0], c[1], c[2], c[3], c[4], filter.s1(), filter.s2() };
}
} // namespace

void TolvarT8Transfo::processLanes (TolvarT8TransfoChannel& first, float* firstSamples,
                                    TolvarT8TransfoChannel& second, float* secondSamples, int numSamples) noexcept
{
    // Two channels as SIMD lanes, each stage over the block in turn, the same operations in the
    // same order per lane as for one channel (jmax as a select). State is worked on in locals
    // (the samples may not alias it); both lanes' samples are read before either is written.
    using lanes::Doubles;
    using lanes::Floats;
    using lanes::splat;
    TolvarT8TransfoChannel* const state[] { &first, &second };
    auto& a = first.hiPass;
    auto& b = second.hiPass;

    // Level-dependent high-pass. Where the corner position is past 3 in both lanes the clip is
    // exactly 1 (the envelope is never negative) and is not evaluated; where it changes in
    // either lane both lanes' coefficients are recomputed, which leaves a lane whose position
    // held as it was (its coefficients are always those of its last position, as init sets them).
    SettledBiquadPair filter (settledOf (a.filter), settledOf (b.filter));
    Doubles base[5], delta[5];

    for (int i = 0; i < 5; ++i)
    {
        base[i] = Doubles { a.base[i], b.base[i] };
        delta[i] = Doubles { a.delta[i], b.delta[i] };
    }

    const Doubles attack = splat (envelopeCoefficient), release = splat (1.0 - envelopeCoefficient);
    const Doubles corner = splat (levelToCorner), clipEdge = splat (3.0);
    Doubles envelope { a.envelope, b.envelope }, lastT { a.lastT, b.lastT };

    for (int j = 0; j < numSamples; ++j)
    {
        const Floats in { firstSamples[j], secondSamples[j] };
        envelope = envelope * release + lanes::magnitude (__builtin_convertvector (in, Doubles)) * attack;
        const Doubles position = corner * envelope;
        const Doubles t = anyLane (! (position > clipEdge)) ? lanes::padeClip (position) : splat (1.0);

        if (anyLane (t != lastT))
        {
            for (int i = 0; i < 5; ++i)
                filter.c[i] = __builtin_convertvector (base[i] + t * delta[i], Floats);

            lastT = t;
        }

        const Floats y = filter.step (in);
        firstSamples[j] = y[0];
        secondSamples[j] = y[1];
    }

    // Core, then the output gain.
    TransformerCorePair core { { 1.0 - first.leak, 1.0 - second.leak },
                               { 1.0 - first.differentiatorLeak, 1.0 - second.differentiatorLeak },
                               splat (fluxScale), splat (levelScale), attack, release,
                               { first.flux, second.flux }, { first.coreEnvelope, second.coreEnvelope },
                               { first.lastCore, second.lastCore } };

    core.process (firstSamples, secondSamples, numSamples, [] (float* a, float* b, int k, Floats y)
    {
        const Floats out = y * splat (outputGain);
        a[k] = out[0];
        b[k] = out[1];
    });

    for (int l = 1; l >= 0; --l)   // with one channel in both lanes, the lanes agree
    {
        auto& st = *state[l];
        auto& hp = st.hiPass;
        SettledBiquad settled;
        filter.store (settled, l);
        const float set[] { settled.c0, settled.c1, settled.c2, settled.c3, settled.c4 };
        std::copy_n (set, 5, hp.filter.c());
        hp.filter.s1() = settled.s1;
        hp.filter.s2() = settled.s2;
        hp.envelope = envelope[l];
        hp.lastT = lastT[l];
        st.flux = core.u[l];
        st.coreEnvelope = core.e[l];
        st.lastCore = core.p[l];
    }
}

void TolvarT8Transfo::reset() noexcept
{
    for (auto& channel : channels)
        channel->init (sampleRate);
}
