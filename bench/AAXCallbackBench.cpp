// The AAX algorithm callback against the strip driven directly, on the same blocks.
#include "JuceAAXWrapper.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// The same input for every block of both benchmarks, copied in at equal cost.
const juce::AudioBuffer<float>& input()
{
    static const auto signal = [] {
        juce::AudioBuffer<float> b (2, blockSize);
        juce::Random random (7);

        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int n = 0; n < b.getNumSamples(); ++n)
                b.setSample (c, n, random.nextFloat() * 0.5f - 0.25f);

        return b;
    }();
    return signal;
}

void fill (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, input(), c, 0, blockSize);
}

// The strip as the callback's processor prepares it, driven directly.
struct Direct
{
    Direct()
    {
        strip->setPlayConfigDetails (2, 2, sampleRate, AAXClasses::maxBlockSize);
        strip->prepareToPlay (sampleRate, AAXClasses::maxBlockSize);
    }

    void run()
    {
        fill (buffer);
        strip->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> strip = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_AAX);
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

// An instance without a host (stereo at the default rate), run through the callback.
struct ThroughCallback
{
    ThroughCallback()
    {
        void* answer = nullptr;
        AAXClasses::JuceAAX_Processor::Create()->QueryInterface (IID_IAAXEffectParametersV2, &answer);
        effect = static_cast<AAX_IACFEffectParameters_V2*> (answer);
        effect->Initialize (nullptr);
        effect->ResetFieldData (AAXClasses::pluginInstance, privateData, sizeof (privateData));
    }

    ~ThroughCallback()
    {
        effect->Uninitialize();
        effect->Release();
    }

    void run()
    {
        fill (buffer);
        AAXClasses::JuceAAX_Processor::AlgorithmProcessFunction (contexts, contexts + 1);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    AAX_IACFEffectParameters_V2* effect = nullptr;
    void* privateData[1] {};
    juce::AudioBuffer<float> buffer { 2, blockSize };
    int32_t length = blockSize, bypass = 0;
    float** channels = const_cast<float**> (buffer.getArrayOfWritePointers());
    AAXClasses::JUCEAlgorithmContext context { channels, channels, &length, &bypass, privateData };
    void* contexts[1] { &context };
};

template <class Path>
void BM_Path (benchmark::State& state)
{
    Path path;

    for (auto _ : state)
        path.run();
}

// Both paths block by block in turn, so load on the machine falls on both alike; reports the
// callback's time over the direct time of the same blocks.
void BM_CallbackOverDirect (benchmark::State& state)
{
    Direct direct;
    ThroughCallback callback;
    std::vector<double> ratios;

    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        direct.run();
        const auto t1 = std::chrono::steady_clock::now();
        callback.run();
        const auto t2 = std::chrono::steady_clock::now();
        ratios.push_back (std::chrono::duration<double> (t2 - t1).count() / std::chrono::duration<double> (t1 - t0).count());
    }

    std::sort (ratios.begin(), ratios.end());
    state.counters["median_ratio"] = ratios[ratios.size() / 2];
}
} // namespace

BENCHMARK_TEMPLATE (BM_Path, Direct)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
BENCHMARK_TEMPLATE (BM_Path, ThroughCallback)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
BENCHMARK (BM_CallbackOverDirect)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
