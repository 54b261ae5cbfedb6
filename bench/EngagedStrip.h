#pragma once

// The benchmarks' engaged strip: all three modules in, every Analog switch on (or off), 48 kHz
// stereo, the compressor at 4:1 taking about 10 dB off PinkSource's noise.
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace engaged_strip
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int numChannels = 2;

inline std::unique_ptr<DedodorOzideAudioProcessor> createEngagedStrip (int maximumBlockSize = blockSize, bool analog = true)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<DedodorOzideAudioProcessor> strip (static_cast<DedodorOzideAudioProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    auto set = [&] (int index, float v) { strip->getParameters()[index]->setValue (v); };

    set (0, 0.6f);    // pre input gain, output mirrored by Link
    set (3, 0.5f);    // pre hi boost
    set (5, 0.4f);    // pre low boost
    set (12, 1.0f);   // pre low-pass on
    set (10, 0.8f);
    set (15, 1.0f);   // pre high-pass on
    set (13, 0.1f);
    set (17, 0.55f);  // comp input: 4:1 takes about 10 dB off the pink noise
    set (18, 0.6f);   // comp output
    set (32, 0.4f);   // eq hi attenuation
    set (33, 0.5f);   // eq hi boost
    set (36, 0.6f);   // eq low boost
    set (38, 0.3f);   // eq low attenuation

    for (int analogSwitch : { 9, 30, 59 })
        set (analogSwitch, analog ? 1.0f : 0.0f);

    strip->setPlayConfigDetails (numChannels, numChannels, sampleRate, maximumBlockSize);
    strip->prepareToPlay (sampleRate, maximumBlockSize);
    return strip;
}

// Two seconds of stereo pink noise at -18 dBFS RMS (the channels differ), block by block.
struct PinkSource
{
    PinkSource()
    {
        juce::Random random (1);

        for (int c = 0; c < numChannels; ++c)
        {
            double b0 = 0.0, b1 = 0.0, b2 = 0.0, energy = 0.0;

            for (auto& x : table[(size_t) c])
            {
                const double w = random.nextFloat() * 2.0 - 1.0;
                b0 = 0.99765 * b0 + w * 0.0990460;
                b1 = 0.96300 * b1 + w * 0.2965164;
                b2 = 0.57000 * b2 + w * 1.0526913;
                x = (float) (b0 + b1 + b2 + w * 0.1848);
                energy += (double) x * x;
            }

            const auto gain = (float) (std::pow (10.0, -18.0 / 20.0) / std::sqrt (energy / length));

            for (auto& x : table[(size_t) c])
                x *= gain;
        }
    }

    void fill (juce::AudioSampleBuffer& buffer)
    {
        const int n = buffer.getNumSamples();

        if (position + n > length)
            position = 0;

        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, table[(size_t) c].data() + position, n);

        position += n;
    }

    static constexpr int length = 96000;
    std::vector<float> table[numChannels] { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    int position = 0;
};

// Seconds per stereo frame, printed with its SI prefix ("690ns").
inline void reportTimePerFrame (benchmark::State& state, int frames)
{
    state.counters["per_frame"] = benchmark::Counter ((double) state.iterations() * frames,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace engaged_strip
