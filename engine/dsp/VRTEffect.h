#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <type_traits>

// Base of every signal-processing effect: prepared for a rate and channel count, then run
// over one channel or all channels of a block in place.
class VRTEffect
{
public:
    static constexpr int defaultMaximumBlockSize = 4096;

    virtual ~VRTEffect() = default;

    // Every effect stores both values in the base fields first.
    virtual void prepareToPlay (double newSampleRate, int newNumChannels) = 0;
    virtual void releaseResources() {}
    // Clears the signal state (filter memories, envelopes) without allocating; coefficients
    // and settings stay.
    virtual void reset() noexcept {}
    virtual void processSamples (float* samples, int numSamples, int channel) = 0;

    // Channels 0..numChannels-1 in order through the one-channel form.
    virtual void processSamples (float* const* channels, int numSamples);

    // Largest block the owner expects; scratch buffers are sized for it when prepared so
    // that processing does not allocate.
    void setMaximumBlockSize (int samples) noexcept { maximumBlockSize = juce::jmax (1, samples); }

    double sampleRate = 44100.0;
    int numChannels = 1;
    int maximumBlockSize = defaultMaximumBlockSize;
};

// Soft clip x (27 + x^2) / (27 + 9 x^2), reaching -1 / +1 at -3 / +3 and held beyond;
// computed in the argument's own precision.
template <typename T, typename = std::enable_if_t<std::is_floating_point_v<T>>>
inline T padeClip (T x) noexcept
{
    if (x < T (-3)) return T (-1);
    if (x > T (3)) return T (1);
    const T x2 = x * x;
    return x * (T (27) + x2) / (T (27) + T (9) * x2);
}

// Block form of the single-precision clip; branch-free so it vectorises.
inline void padeClip (float* samples, int numSamples) noexcept
{
    for (int k = 0; k < numSamples; ++k)
    {
        const float x = juce::jlimit (-3.0f, 3.0f, samples[k]);
        const float x2 = x * x;
        samples[k] = x * (27.0f + x2) / (27.0f + 9.0f * x2);
    }
}
