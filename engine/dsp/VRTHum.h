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

    // The last block rendered by the VRTHums sharing it, with the state it started from and
    // the state it ended in. The render is a function of that state, the phase step and the
    // length alone, so a VRTHum about to render the same block takes these samples instead.
    // Used on one audio thread at a time; prepare allocates.
    struct SharedRender
    {
        // Room for blocks of up to maximumBlockSize samples; forgets the held block.
        void prepare (int maximumBlockSize);

        std::vector<float> samples;
        int numSamples = 0; // 0: none held
        double increment = 0.0;
        VRTHumChannel before { 44100.0 }, after { 44100.0 };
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

    // Renders through `render` from now on (null: alone); it must outlive this VRTHum's use.
    void shareRendersWith (SharedRender* render) noexcept { shared = render; }

    std::vector<std::unique_ptr<VRTHumChannel>> channels;
    double inverseSampleRate = 1.0 / 44100.0;

private:
    const float* renderBlock (VRTHumChannel& state, int numSamples) noexcept;
    static void renderInto (float* hum, VRTHumChannel& state, double increment, int numSamples) noexcept;
    static void filterInSeries (juce::IIRFilter (&filters)[5], float* samples, int numSamples) noexcept;
    static bool hasSameState (VRTHumChannel& a, VRTHumChannel& b) noexcept;
    static void copyState (VRTHumChannel& to, VRTHumChannel& from) noexcept;

    static constexpr int maxSharedChannels = 8;

    juce::AudioSampleBuffer scratch;
    SharedRender* shared = nullptr;
};
