// The cost of the VST2 entry: the strip driven directly against the same strip driven through
// the effect record's processReplacing, in place, at 64- and 512-sample blocks. Compare the
// two rows of one block size; the entry should add no more than 3 %.
#include "JuceVSTWrapper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr float sampleRate = 48000.0f;

const std::pair<int, float> settings[] { { 0, 0.6f }, { 3, 0.5f }, { 5, 0.4f }, { 12, 1.0f }, { 10, 0.8f },
                                         { 15, 1.0f }, { 13, 0.1f }, { 17, 0.7f }, { 18, 0.6f }, { 33, 0.5f } };

int64_t quietHost (AEffect*, int32_t opcode, int32_t, int64_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// One second of a 440 Hz sine, copied block by block into the processing buffer (the copy is
// the same in both rows and negligible).
struct Signal
{
    explicit Signal (int size) : blockSize (size), buffer (2, size), table ((size_t) sampleRate + (size_t) size)
    {
        for (size_t k = 0; k < table.size(); ++k)
            table[k] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) k / sampleRate);
    }

    void next()
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, table.data() + position, blockSize);

        position = (position + blockSize) % (int) sampleRate;
    }

    int blockSize;
    juce::AudioBuffer<float> buffer;
    std::vector<float> table;
    int position = 0;
};

void BM_StripDirect (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    std::unique_ptr<juce::AudioProcessor> strip (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    for (auto [index, value] : settings)
        strip->getParameters()[index]->setValue (value);

    strip->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    strip->prepareToPlay (sampleRate, blockSize);

    Signal signal (blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        signal.next();
        const juce::ScopedNoDenormals noDenormals;
        strip->processBlock (signal.buffer, midi);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_Vst2Entry (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto* effect = (new JuceVSTWrapper (quietHost))->getAeffect();

    for (auto [index, value] : settings)
        effect->setParameter (effect, index, value);

    effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, sampleRate);
    effect->dispatcher (effect, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
    effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    Signal signal (blockSize);

    for (auto _ : state)
    {
        signal.next();
        float* channels[] { signal.buffer.getWritePointer (0), signal.buffer.getWritePointer (1) };
        effect->processReplacing (effect, channels, channels, blockSize);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
}
} // namespace

BENCHMARK (BM_StripDirect)->Arg (64)->Arg (512);
BENCHMARK (BM_Vst2Entry)->Arg (64)->Arg (512);
