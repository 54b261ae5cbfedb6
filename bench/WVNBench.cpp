// Passive equaliser module alone: stereo at 48 kHz, blocks of 64 and 512 samples, normal and
// mid/side operation, Analog off and on. "xRealTime" is seconds of audio per second of CPU.
#include "engine/modules/TolvarWVNPluginProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;

// Gives each of the three sets the same five values; set n starts at n * parametersPerSet, so set
// 2's pad is 2 * parametersPerSet + kPad.
void setAllSets (TolvarWVN::TolvarWvnAudioProcessor& p)
{
    using P = TolvarWVN::TolvarWvnAudioProcessor;

    for (int set = 0; set < 3; ++set)
    {
        const int base = set * P::parametersPerSet;
        p.parameterSetValue (base + P::kHiAtten, 0.4f);
        p.parameterSetValue (base + P::kHiBoost, 0.7f);
        p.parameterSetValue (base + P::kLoBoost, 0.6f);
        p.parameterSetValue (base + P::kLoAtten, 0.3f);
        p.parameterSetValue (base + P::kPad, 0.9f);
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
    // 0.5 selects mid/side operation and 0.0 normal operation.
    p.parameterSetValue (TolvarWVN::TolvarWvnAudioProcessor::kActiveChannel, midSide ? 0.5f : 0.0f);
    p.parameterSetValue (TolvarWVN::TolvarWvnAudioProcessor::kAnalog, analog ? 1.0f : 0.0f);
    p.prepareToPlay (sampleRate, blockSize);

    juce::AudioSampleBuffer source (2, blockSize), buffer (2, blockSize);
    // The fixed seed means every run processes the same noise block, with values uniform in
    // -0.25..0.25.
    std::mt19937 gen (1);
    std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < blockSize; ++k)
            source.setSample (c, k, dist (gen));

    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        // Restores the dry input each iteration so the module never processes its own output; the
        // copy is part of the timed cost.
        buffer.makeCopyOf (source, true);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // For example, 1000 iterations of 512 samples are 512000 / 48000 ≈ 10.67 s of audio; kIsRate
    // divides this by the measured time.
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * blockSize);
}
}

// The argument product gives 2 x 2 x 2 = 8 runs.
BENCHMARK (processModule)
    ->ArgNames ({ "block", "midSide", "analog" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1 }, { 0, 1 } });
