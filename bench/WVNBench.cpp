// Passive equaliser module alone: stereo at 48 kHz, blocks of 64 and 512 samples, normal and
// mid/side operation, Analog off and on. "xRealTime" is seconds of audio per second of CPU.
#include "engine/modules/TolvarWVNPluginProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;

void setAllSets (TolvarWVN::TolvarWvnAudioProcessor& p)
{
    for (int set = 0; set < 3; ++set)
    {
        p.parameterSetValue (set * 9 + 1, 0.4f);   // hi attenuation
        p.parameterSetValue (set * 9 + 2, 0.7f);   // hi boost
        p.parameterSetValue (set * 9 + 5, 0.6f);   // low boost
        p.parameterSetValue (set * 9 + 7, 0.3f);   // low attenuation
        p.parameterSetValue (set * 9 + 8, 0.9f);   // pad
    }
}

void processModule (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const bool midSide = state.range (1) != 0;
    const bool analog = state.range (2) != 0;

    TolvarWVN::TolvarWvnAudioProcessor p;
    p.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    setAllSets (p);
    p.parameterSetValue (27, midSide ? 0.5f : 0.0f);
    p.parameterSetValue (28, analog ? 1.0f : 0.0f);
    p.prepareToPlay (sampleRate, blockSize);

    juce::AudioSampleBuffer source (2, blockSize), buffer (2, blockSize);
    std::mt19937 gen (1);
    std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < blockSize; ++k)
            source.setSample (c, k, dist (gen));

    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * blockSize);
}
}

BENCHMARK (processModule)
    ->ArgNames ({ "block", "midSide", "analog" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1 }, { 0, 1 } });
