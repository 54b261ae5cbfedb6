// Preamplifier/equaliser module alone: stereo at 48 kHz, Analog on and off.
#include "engine/modules/TolvarR4PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;

void processModule (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const bool analog = state.range (1) != 0;

    TolvarR4::Tr4500AudioProcessor module;
    // Parameters are set before preparation, so prepareToPlay starts from these values.
    module.setParameter (TolvarR4::Tr4500AudioProcessor::analogParam, analog ? 1.0f : 0.0f);
    module.setParameter (TolvarR4::Tr4500AudioProcessor::hiBoostParam, 0.6f);
    module.setParameter (TolvarR4::Tr4500AudioProcessor::lowBoostParam, 0.4f);
    module.setParameter (TolvarR4::Tr4500AudioProcessor::lpOnParam, 1.0f);
    module.setParameter (TolvarR4::Tr4500AudioProcessor::lpFreqParam, 0.85f);
    module.setParameter (TolvarR4::Tr4500AudioProcessor::hpOnParam, 1.0f);
    module.setParameter (TolvarR4::Tr4500AudioProcessor::hpFreqParam, 0.15f);
    module.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // The benchmark block size is also the prepared maximum, so each processBlock call is full
    // size.
    module.prepareToPlay (sampleRate, blockSize);

    juce::AudioSampleBuffer buffer (2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;

    for (auto _ : state)
    {
        for (int k = 0; k < blockSize; ++k)
        {
            const float v = 0.25f * (float) std::sin (phase);
            // The phase advances 2π·220/48000, about 0.0288 rad per sample, and carries over
            // between blocks so the tone stays continuous.
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate;
            buffer.setSample (0, k, v);
            // The right channel is the left inverted, so the channels differ in sign only.
            buffer.setSample (1, k, -v);
        }

        module.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Seconds of stereo audio per second of processing.
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                            benchmark::Counter::kIsRate);
}
} // namespace

// ArgNames labels the two arguments in the output; the four cases cover both block sizes with
// Analog off and on.
BENCHMARK (processModule)
    ->ArgNames ({ "block", "analog" })
    ->Args ({ 64, 0 })->Args ({ 64, 1 })->Args ({ 512, 0 })->Args ({ 512, 1 });
