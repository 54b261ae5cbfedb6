#pragma once

#include "engine/dsp/SmoothedFilter.h"
#include "engine/dsp/VRTEffect.h"

#include <memory>
#include <vector>

// Output transformer of the passive equaliser: a level-dependent low shelf at 18 Hz, a core
// stage (leaky integrator, level-normalised soft saturation, matching leaky differentiator),
// a fixed high shelf at 0.45 fs and +0.4 dB of output gain.
class TolvarWVNTransfo : public VRTEffect
{
public:
    struct TolvarWVNTransfoChannel
    {
        void init (double sampleRate);

        SettledBiquad shelf {};
        double baseCoefficients[5] {};
        double coefficientDeltas[5] {};
        double lastMix = -1.0;
        double envelope = 0.0;
        SettledBiquad highShelf {};
        double coreEnvelope = 0.0;
        double integrator = 0.0;
        double lastCoreOut = 0.0;
    };

    static constexpr float outputGain = 1.0471286f; // +0.4 dB

    // The high shelf gain follows (fs / 50 kHz)^2 dB up to this rate (14.75 dB) and is held
    // there above it, where the square law would reach 59 dB at 384 kHz.
    static constexpr double highShelfRateLimit = 192000.0;

    TolvarWVNTransfo();
    ~TolvarWVNTransfo() override;

    void prepareToPlay (double newSampleRate, int newNumChannels) override;
    void reset() noexcept override;
    using VRTEffect::processSamples;
    void processSamples (float* samples, int numSamples, int channel) override;

    // processSamples of channels 0 .. numChannelsToRun - 1, two at a time side by side.
    void processChannels (float* const* samples, int numChannelsToRun, int numSamples);

    // High shelf of the model at this rate (single precision b0, b1, b2, a1, a2).
    static juce::IIRCoefficients highShelfCoefficients (double sampleRate);
    static double highShelfGainDb (double sampleRate) noexcept;

    // Envelope follower coefficient (5 ms) and the leak of the core's integrator and
    // differentiator (2.5 ms).
    double envCoefficient = 0.01;
    double leak = 0.01;
    double levelScale = 100.0 / 44100.0;
    double integratorFeed = 500.0 / 44100.0;
    std::vector<std::unique_ptr<TolvarWVNTransfoChannel>> channels;

private:
    // Two channels side by side; one channel runs in both lanes, which then agree.
    void processLanes (TolvarWVNTransfoChannel& first, float* firstSamples,
                       TolvarWVNTransfoChannel& second, float* secondSamples, int numSamples) noexcept;
};
