#pragma once

#include "engine/dsp/SmoothedFilter.h"
#include "engine/dsp/VRTEffect.h"

#include <array>
#include <memory>
#include <vector>

// High-pass whose corner follows the input level: a 5 ms envelope of |x| (run with the
// transformer's envelope coefficient) moves the coefficients from the 42 Hz set toward the
// 18 Hz set.
struct TolvarT8DynamicHiPass
{
    // Biquad storage: the framework filter's coefficients and state, processed here directly.
    using Biquad = SmoothedFilter<juce::IIRFilter>::Biquad;

    static constexpr double lowLevelHz = 42.0, lowLevelInverseQ = 0.3448275862068966;     // Q 2.9
    static constexpr double highLevelHz = 18.0, highLevelInverseQ = 0.45454545454545453;  // Q 2.2

    void init (double fs) noexcept;

    // H(s) = s^2 / (s^2 + s/Q + 1), bilinear with pre-warping at f; single-precision values.
    static std::array<float, 5> highPass (double frequencyHz, double inverseQ, double fs) noexcept;

    Biquad filter;
    double base[5] {};
    double delta[5] {};
    double lastT = 0.0;
    double envelope = 0.0;
};

struct TolvarT8TransfoChannel
{
    void init (double fs) noexcept;

    TolvarT8DynamicHiPass hiPass;
    double coreEnvelope = 0.0;
    double flux = 0.0;
    double lastCore = 0.0;
    double leak = 0.0;            // integrator
    double differentiatorLeak = 0.0;
};

// Transformer model of the compressor: level-dependent high-pass, then a core that integrates
// the signal into a flux, saturates it by an amount relative to its level and differentiates
// back, then +0.4 dB.
class TolvarT8Transfo : public VRTEffect
{
public:
    static constexpr float outputGain = 1.0471286f; // +0.4 dB

    TolvarT8Transfo();
    ~TolvarT8Transfo() override;

    void prepareToPlay (double newSampleRate, int newNumChannels) override;
    void reset() noexcept override;

    using VRTEffect::processSamples;
    void processSamples (float* data, int numSamples, int channel) override;

    // processSamples of the first numChannelsToRun channels, two at a time side by side.
    void processChannels (float* const* data, int numChannelsToRun, int numSamples);

    double envelopeCoefficient = 0.01;
    double levelScale = 100.0 / 44100.0;
    double fluxScale = 500.0 / 44100.0;
    std::vector<std::unique_ptr<TolvarT8TransfoChannel>> channels;

private:
    // Two channels side by side; one channel runs in both lanes, which then agree.
    void processLanes (TolvarT8TransfoChannel& first, float* firstSamples,
                       TolvarT8TransfoChannel& second, float* secondSamples, int numSamples) noexcept;
};
