#pragma once

#include "engine/dsp/Lanes.h"
#include "engine/dsp/TolvarR4Filters.h"
#include "engine/dsp/VRTEffect.h"

#include <memory>
#include <vector>

// High-pass that slides from 42 Hz (damping 1) for quiet signals to 18 Hz Butterworth for
// loud ones, following a 5 ms envelope of the input magnitude.
struct TolvarR4DynamicHiPass
{
    void init (double sampleRate) noexcept;

    TolvarR4Biquad filter;
    double start[5] {};
    double delta[5] {};
    double lastPosition = 0.0;
    double envelope = 0.0;
    double envAttack = 0.0;
    double envRelease = 1.0;
};

struct TolvarR4TransfoChannel
{
    void init (double sampleRate) noexcept;

    TolvarR4DynamicHiPass dynamicHiPass;
    TolvarR4Biquad shelf, peakHigh, peakLow;
    double coreIntegral = 0.0;
    double coreLast = 0.0;
    double coreLeak = 0.0;
    double coreLeakOut = 0.0;
};

// Transformer model of the preamplifier: dynamic high-pass, +1 dB at 15 kHz and +1.5 dB at
// 200 Hz, a saturating core (leaky integration, tanh blend, leaky differentiation) and a
// high shelf near the top of the band.
class TolvarR4Transfo : public VRTEffect
{
public:
    // The shelf gain grows as (fs / 42 kHz)^2 dB; above 96 kHz it is held at the 96 kHz value.
    static constexpr double maximumShelfRate = 96000.0;

    void prepareToPlay (double newSampleRate, int newNumChannels) override;
    void reset() noexcept override;

    void processSamples (float* samples, int numSamples, int channel) override;
    // The first numChannels channels, two at a time side by side; the same as channel by channel.
    void processSamples (float* const* channels, int numSamples) override;
    void processChannels (float* const* channels, int numChannels, int numSamples);

    double coreScale = 300.0 / 44100.0;
    std::vector<std::unique_ptr<TolvarR4TransfoChannel>> channels;

private:
    // Two channels as SIMD lanes (or one channel in both), in pieces that fit the scratch.
    void processPair (TolvarR4TransfoChannel& first, float* firstSamples,
                      TolvarR4TransfoChannel& second, float* secondSamples, int n) noexcept;
    void processPiece (TolvarR4TransfoChannel& first, float* firstSamples,
                       TolvarR4TransfoChannel& second, float* secondSamples, int n) noexcept;

    // The core's integral, then its output, per sample of a piece; sized when prepared.
    std::vector<lanes::Doubles> core;
};
