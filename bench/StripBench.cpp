// Whole-strip cost: all three modules engaged. The first three report a real-time factor
// (seconds of stereo 48 kHz audio per second of CPU) on a sine at 64-sample blocks; the
// BM_Engaged* ones report the time per stereo frame on pink noise at -18 dBFS, the compressor at 4:1
// taking about 10 dB, for the strip and for each module alone.
#include "EngagedStrip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace engaged_strip;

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

// Digital silence after one second of the source's signal, in blocks of the strip's prepared size.
template <class Source>
void runSilenceAfterSignal (benchmark::State& state, DedodorOzideAudioProcessor& strip, int block)
{
    juce::AudioSampleBuffer buffer (numChannels, block);
    juce::MidiBuffer midi;
    Source source;

    for (int k = 0; k < (int) sampleRate / block; ++k)
    {
        source.fill (buffer);
        strip.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.clear();
        strip.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}

// Silence after one second of signal: the filters' and compressor's tails decay toward zero.
void BM_StripSilenceAfterSignal (benchmark::State& state)
{
    auto strip = createEngagedStrip();
    runSilenceAfterSignal<SineSource> (state, *strip, blockSize);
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
    runSilenceAfterSignal<PinkSource> (state, *strip, block);
    reportTimePerFrame (state, block);
}

// A second of blocks to settle, then the timed ones; run fills and processes one block.
template <class Run>
void timeBlocks (benchmark::State& state, juce::AudioSampleBuffer& buffer, Run&& run)
{
    const int block = buffer.getNumSamples();

    for (int k = 0; k < (int) sampleRate / block; ++k)
        run();

    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    reportTimePerFrame (state, block);
}

// The compressor's output transformer alone, fed the pink noise at the module's drive, clipped
// as in the module's block.
void BM_EngagedCompTransformer (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto strip = createEngagedStrip (block);
    auto& comp = strip->compProcessor;
    juce::AudioSampleBuffer buffer (numChannels, block);
    PinkSource source;

    timeBlocks (state, buffer, [&]
    {
        const juce::ScopedNoDenormals noDenormals;   // as in the module's block
        source.fill (buffer);
        buffer.applyGain ((float) comp.driveFactor);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clip (buffer.getWritePointer (c), buffer.getReadPointer (c),
                                               (float) -comp.driveClip, (float) comp.driveClip, block);

        comp.transfo.processChannels (buffer.getArrayOfWritePointers(), numChannels, block);
    });
}

// The passive equaliser's output transformer or filter bank alone, on the engaged strip's
// settings, fed the pink noise at the module's drive.
enum class EqStage { transformer, filters };

template <EqStage stage>
void BM_EngagedEqStage (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto strip = createEngagedStrip (block);
    auto& eq = strip->eqProcessor;
    juce::AudioSampleBuffer buffer (numChannels, block);
    PinkSource source;

    timeBlocks (state, buffer, [&]
    {
        const juce::ScopedNoDenormals noDenormals;   // as in the module's block
        source.fill (buffer);
        buffer.applyGain ((float) eq.driveFactor);

        if (stage == EqStage::transformer)
            eq.transfo.processChannels (buffer.getArrayOfWritePointers(), numChannels, block);
        else
            eq.stereoFilters.processChannels (buffer.getArrayOfWritePointers(), numChannels, block);
    });
}

// The preamplifier's transformer alone, on the engaged strip's settings, fed the pink noise at
// the module's drive.
void BM_EngagedPreTransformer (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto strip = createEngagedStrip (block);
    auto& pre = strip->preProcessor;
    juce::AudioSampleBuffer buffer (numChannels, block);
    PinkSource source;

    timeBlocks (state, buffer, [&]
    {
        const juce::ScopedNoDenormals noDenormals;   // as in the module's block
        source.fill (buffer);
        buffer.applyGain ((float) pre.driveFactor);
        pre.transfo.processChannels (buffer.getArrayOfWritePointers(), numChannels, block);
    });
}

// The preamplifier alone while its low-pass and high-pass cutoffs glide: both frequencies move a
// little before every block, as under automation. Argument: Analog on (1) or off (0).
void BM_EngagedPreFilterGlide (benchmark::State& state)
{
    const int block = blockSize;
    auto strip = createEngagedStrip (block, state.range (0) != 0);
    auto& parameters = strip->getParameters();
    juce::AudioSampleBuffer buffer (numChannels, block);
    juce::MidiBuffer midi;
    PinkSource source;
    int count = 0;

    timeBlocks (state, buffer, [&]
    {
        const float move = 0.01f * (float) (count++ % 2);
        parameters[10]->setValue (0.8f + move);   // pre low-pass frequency
        parameters[13]->setValue (0.1f + move);   // pre high-pass frequency
        source.fill (buffer);
        strip->preProcessor.processBlock (buffer, midi);
    });
}

// The compressor alone on the noise's first channel, prepared mono; Analog on (1) or off (0).
void BM_EngagedCompMono (benchmark::State& state)
{
    auto strip = createEngagedStrip (blockSize, state.range (0) != 0);
    auto& comp = strip->compProcessor;
    comp.setPlayConfigDetails (1, 1, sampleRate, blockSize);
    comp.prepareToPlay (sampleRate, blockSize);
    juce::AudioSampleBuffer stereo (numChannels, blockSize), mono (1, blockSize);
    juce::MidiBuffer midi;
    PinkSource source;

    timeBlocks (state, mono, [&]
    {
        source.fill (stereo);
        mono.copyFrom (0, 0, stereo, 0, 0, blockSize);
        comp.processBlock (mono, midi);
    });
}
} // namespace

BENCHMARK_TEMPLATE (BM_Engaged, Part::strip)->ArgsProduct ({ { 64, 512 }, { 1, 0 } });
BENCHMARK_TEMPLATE (BM_Engaged, Part::pre)->ArgsProduct ({ { 64, 512 }, { 1, 0 } });
BENCHMARK_TEMPLATE (BM_Engaged, Part::comp)->ArgsProduct ({ { 64, 512 }, { 1, 0 } });
BENCHMARK_TEMPLATE (BM_Engaged, Part::eq)->ArgsProduct ({ { 64, 512 }, { 1, 0 } });
BENCHMARK (BM_EngagedStripSilenceAfterSignal)->Arg (64)->Arg (512);
BENCHMARK (BM_EngagedCompMono)->Arg (1)->Arg (0);
BENCHMARK_TEMPLATE (BM_EngagedEqStage, EqStage::transformer)->Arg (64)->Arg (512);
BENCHMARK_TEMPLATE (BM_EngagedEqStage, EqStage::filters)->Arg (64)->Arg (512);
BENCHMARK (BM_EngagedPreTransformer)->Arg (64)->Arg (512);
BENCHMARK (BM_EngagedPreFilterGlide)->Arg (1)->Arg (0);
BENCHMARK (BM_StripEngagedSignal);
BENCHMARK (BM_StripSilenceAfterSignal);
BENCHMARK (BM_StripAllParametersEveryBlock);
BENCHMARK (BM_EngagedCompTransformer)->Arg (64)->Arg (512);
