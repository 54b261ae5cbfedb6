// Whole-strip cost: all three modules engaged. The first three report a real-time factor
// (seconds of stereo 48 kHz audio per second of CPU) on a sine at 64-sample blocks; the
// BM_Engaged* ones report the time per stereo frame on pink noise at -18 dBFS, the compressor at 4:1
// taking about 10 dB, for the strip and for each module alone.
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

std::unique_ptr<DedodorOzideAudioProcessor> createEngagedStrip (int maximumBlockSize = blockSize, bool analog = true)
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
//==============================================================================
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

enum class Part { strip, pre, comp, eq };

// One block of the engaged strip, or of one of its modules alone.
void processPart (DedodorOzideAudioProcessor& strip, Part part, juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    switch (part)
    {
        case Part::strip: strip.processBlock (buffer, midi); break;
        case Part::pre:   strip.preProcessor.processBlock (buffer, midi); break;
        case Part::comp:  strip.compProcessor.processBlock (buffer, midi); break;
        case Part::eq:    strip.eqProcessor.processBlock (buffer, midi); break;
    }
}

void reportTimePerFrame (benchmark::State& state, int frames)
{
    // Seconds per stereo frame, printed with its SI prefix ("690n" is 690 ns).
    state.counters["per_frame"] = benchmark::Counter ((double) state.iterations() * frames,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: block size, Analog on (1) or off (0).
template <Part part>
void BM_Engaged (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto strip = createEngagedStrip (block, state.range (1) != 0);
    juce::AudioSampleBuffer buffer (numChannels, block);
    juce::MidiBuffer midi;
    PinkSource source;

    for (int k = 0; k < (int) sampleRate / block; ++k)   // past the ramps and the attack
    {
        source.fill (buffer);
        processPart (*strip, part, buffer, midi);
    }

    for (auto _ : state)
    {
        source.fill (buffer);
        processPart (*strip, part, buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    reportTimePerFrame (state, block);
}

// Digital silence after a second of the pink noise; Analog on.
void BM_EngagedStripSilenceAfterSignal (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto strip = createEngagedStrip (block);
    juce::AudioSampleBuffer buffer (numChannels, block);
    juce::MidiBuffer midi;
    PinkSource source;

    for (int k = 0; k < (int) sampleRate / block; ++k)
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

    reportTimePerFrame (state, block);
}
} // namespace

BENCHMARK_TEMPLATE (BM_Engaged, Part::strip)->ArgsProduct ({ { 64, 512 }, { 1, 0 } });
BENCHMARK_TEMPLATE (BM_Engaged, Part::pre)->ArgsProduct ({ { 64, 512 }, { 1, 0 } });
BENCHMARK_TEMPLATE (BM_Engaged, Part::comp)->ArgsProduct ({ { 64, 512 }, { 1, 0 } });
BENCHMARK_TEMPLATE (BM_Engaged, Part::eq)->ArgsProduct ({ { 64, 512 }, { 1, 0 } });
BENCHMARK (BM_EngagedStripSilenceAfterSignal)->Arg (64)->Arg (512);
BENCHMARK (BM_StripEngagedSignal);
BENCHMARK (BM_StripSilenceAfterSignal);
BENCHMARK (BM_StripAllParametersEveryBlock);
