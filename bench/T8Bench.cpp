// Compressor module alone: stereo at 48 kHz, per block size, Analog switch and ratio.
// The "realtime" counter is seconds of audio processed per second of CPU time.
#include "engine/modules/TolvarT8PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;

void compressorModule (benchmark::State& state)
{
    // Arguments arrive in ArgNames order: block size (64 or 512), the Analog switch (0 or 1) and a
    // ratio step (0, 1 or 2).
    const int blockSize = (int) state.range (0);
    const bool analog = state.range (1) != 0;
    const int ratio = (int) state.range (2);

    // Declared before the module, so it is destroyed after the module at the end of the run.
    juce::ScopedJuceInitialiser_GUI juce;
    auto module = std::make_unique<TolvarT8::Nqet8AudioProcessor>();
    // The layout and block size are set before prepareToPlay, which is given the same rate and
    // size.
    module->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    module->parameterSetValue (TolvarT8::Nqet8AudioProcessor::analogOnIndex, analog ? 1.0f : 0.0f);
    // The ratio step maps to the normalised values 0, 0.5 and 1.0; for example, ratio 2 gives 0.5
    // * 2 = 1.0.
    module->parameterSetValue (TolvarT8::Nqet8AudioProcessor::ratioIndex, 0.5f * (float) ratio);
    module->parameterSetValue (TolvarT8::Nqet8AudioProcessor::inputIndex, 0.6f);
    module->parameterSetValue (TolvarT8::Nqet8AudioProcessor::scHpfIndex, 0.5f);
    module->prepareToPlay (sampleRate, blockSize);

    // Two seconds of a compressed two-tone signal, looped.
    const int length = (int) (2.0 * sampleRate);
    juce::AudioSampleBuffer source (2, length);
    for (int k = 0; k < length; ++k)
    {
        const double t = k / sampleRate;
        // The envelope swings between 0 and 1 at 2 Hz, so the input level rises and falls twice a
        // second.
        const double envelope = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 2.0 * t);
        source.setSample (0, k, (float) (0.6 * envelope * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)));
        source.setSample (1, k, (float) (0.4 * envelope * std::sin (2.0 * juce::MathConstants<double>::pi * 1320.0 * t)));
    }

    juce::AudioSampleBuffer buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        // Rewinds when a block would run past the end; for 512-sample blocks, 187 blocks reach
        // 95744, and 95744 + 512 > 96000, so the last 256 samples are skipped.
        if (position + blockSize > length)
            position = 0;

        buffer.copyFrom (0, 0, source, 0, position, blockSize);
        buffer.copyFrom (1, 0, source, 1, position, blockSize);
        module->processBlock (buffer, midi);
        // Keeps the output observable so the processing cannot be optimised away.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position += blockSize;
    }

    // frames / sampleRate is seconds of audio, and kIsRate divides it by the measured time, which
    // gives the realtime multiple.
    const double frames = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) frames);
    state.counters["realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

// The argument product gives 2 x 2 x 3 = 12 runs.
BENCHMARK (compressorModule)
    ->ArgNames ({ "block", "analog", "ratio" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMicrosecond);
