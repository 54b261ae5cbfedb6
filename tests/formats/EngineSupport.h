#pragma once

// The strip engine driven directly, as the VST3 wrapper drives it; the reference the hosted
// bundle and corvex-render are compared with.
#include "engine/PluginProcessor.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace formats_test
{
// Built the way the VST3 wrapper builds it, prepared the way it prepares it.
inline std::unique_ptr<juce::AudioProcessor> createEngine (double sampleRate, int blockSize)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<juce::AudioProcessor> engine (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    engine->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    engine->setNonRealtime (true);
    engine->prepareToPlay (sampleRate, blockSize);
    return engine;
}

// What every parameter of the strip reads under program `program`.
inline std::vector<float> programValues (int program)
{
    auto engine = createEngine (44100.0, 512);
    engine->setCurrentProgram (program);
    std::vector<float> values;

    for (auto* parameter : engine->getParameters())
        values.push_back (parameter->getValue());

    return values;
}

// Renders in place, block by block. The Analog stages draw noise from the C library generator,
// which starts from the default seed here as in a fresh process.
inline void renderEngine (juce::AudioProcessor& engine, juce::AudioBuffer<float>& buffer, int blockSize)
{
    std::srand (1);
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        engine.processBlock (block, midi);
    }
}

// Index of the first sample that differs, or -1 when both buffers are bit for bit the same.
inline int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;

    for (int n = 0; n < a.getNumSamples(); ++n)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c, n), b.getReadPointer (c, n), sizeof (float)) != 0)
                return n;

    return -1;
}
} // namespace formats_test
