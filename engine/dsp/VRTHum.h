#pragma once

#include "engine/dsp/VRTEffect.h"

#include <memory>
#include <vector>

// 50 Hz mains hum: a +-3e-6 square wave shaped by a high-pass and four resonances.
class VRTHum : public VRTEffect
{
public:
    struct VRTHumChannel
    {
        explicit VRTHumChannel (double sampleRate);

        double phase = 0.0;
        juce::IIRFilter filters[5]; // high-pass 150 Hz, peaks at 200, 600, 1000, 1400 Hz
    };

    static constexpr double humFrequency = 50.0;
    static constexpr float humAmplitude = 3.0e-6f;

    void prepareToPlay (double newSampleRate, int newNumChannels) override;
    void releaseResources() override;

    // Hum of channel 0's state, added to every prepared channel.
    void processSamples (float* const* channels, int numSamples) override;
    // Hum of the given channel's state, added to that channel only.
    void processSamples (float* samples, int numSamples, int channel) override;

    // The one-channel form for each of the first numChannels channels in turn.
    void processEachChannel (float* const* signal, int numChannels, int numSamples) noexcept;

    std::vector<std::unique_ptr<VRTHumChannel>> channels;
    double inverseSampleRate = 1.0 / 44100.0;

private:
    const float* renderBlock (VRTHumChannel& state, int numSamples) noexcept;
    static void filterInSeries (juce::IIRFilter (&filters)[5], float* samples, int numSamples) noexcept;
    static bool hasSameState (VRTHumChannel& a, VRTHumChannel& b) noexcept;

    static constexpr int maxSharedChannels = 8;

    juce::AudioSampleBuffer scratch;
};
