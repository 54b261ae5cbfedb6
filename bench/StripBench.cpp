// Whole-strip cost as a real-time factor (seconds of stereo 48 kHz audio per second of CPU):
// all three modules engaged with Analog on, 64-sample blocks.
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int numChannels = 2;

std::unique_ptr<DedodorOzideAudioProcessor> createEngagedStrip()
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
    set (17, 0.7f);   // comp input
    set (18, 0.6f);   // comp output
    set (32, 0.4f);   // eq hi attenuation
    set (33, 0.5f);   // eq hi boost
    set (36, 0.6f);   // eq low boost
    set (38, 0.3f);   // eq low attenuation

    strip->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    strip->prepareToPlay (sampleRate, blockSize);
    return strip;
}

// One second of a 440 Hz sine at -6 dBFS, handed out block by block (copying is negligible).
struct SineSource
{
    SineSource()
    {
        for (int k = 0; k < length; ++k)
            table[(size_t) k] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * k / sampleRate);
    }

    void fill (juce::AudioSampleBuffer& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, table.data() + position, blockSize);

        position = (position + blockSize) % (length - blockSize);
    }

    static constexpr int length = 48000;
    std::vector<float> table = std::vector<float> ((size_t) length);
    int position = 0;
};

void reportRealtimeFactor (benchmark::State& state)
{
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                       benchmark::Counter::kIsRate);
}

void BM_StripEngagedSignal (benchmark::State& state)
{
    auto strip = createEngagedStrip();
    juce::AudioSampleBuffer buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    SineSource source;

    for (auto _ : state)
    {
        source.fill (buffer);

        strip->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    reportRealtimeFactor (state);
}

// Silence after one second of signal: the filters' and compressor's tails decay toward zero.
void BM_StripSilenceAfterSignal (benchmark::State& state)
{
    auto strip = createEngagedStrip();
    juce::AudioSampleBuffer buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    SineSource source;

    for (int block = 0; block < (int) sampleRate / blockSize; ++block)
    {
        source.fill (buffer);
        strip->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.clear();
        strip->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    reportRealtimeFactor (state);
}

// Every one of the 62 host parameters gets a new value before every block.
void BM_StripAllParametersEveryBlock (benchmark::State& state)
{
    auto strip = createEngagedStrip();
    auto& parameters = strip->getParameters();
    juce::AudioSampleBuffer buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    SineSource source;
    int block = 0;

    for (auto _ : state)
    {
        source.fill (buffer);

        for (int i = 0; i < DedodorOzideAudioProcessor::orderParameter; ++i)
            parameters[i]->setValue (std::fmod (0.13f * (float) (i + 1) + 0.0137f * (float) block, 1.0f));

        parameters[DedodorOzideAudioProcessor::orderParameter]->setValue ((float) (block % 6) / 5.0f);
        ++block;

        strip->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    reportRealtimeFactor (state);
}
} // namespace

BENCHMARK (BM_StripEngagedSignal);
BENCHMARK (BM_StripSilenceAfterSignal);
BENCHMARK (BM_StripAllParametersEveryBlock);
