#pragma once

// Shared by the VST2 tests: the plug-in file loaded through the test host, the strip driven
// directly as the reference, and bit-exact comparison.
#include "EngineSupport.h"
#include "RenderHost.h"
#include "Vst2Host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vst2_test
{
constexpr float kSampleRate = 48000.0f;

// Offline processing: the strip then runs as formats_test::createEngine prepares it.
inline vst2host::Vst2Plugin::Answers offlineHost()
{
    vst2host::Vst2Plugin::Answers answers;
    answers.processLevel = kVstProcessLevelOffline;
    return answers;
}

inline std::unique_ptr<vst2host::Vst2Plugin> loadPluginFile (vst2host::Vst2Plugin::Answers answers = offlineHost())
{
    std::string error;
    auto plugin = vst2host::Vst2Plugin::load (CORVEX_VST2_PLUGIN, error, answers);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

using Settings = std::vector<std::pair<int, float>>;  // host parameter index, normalised value

// A few settings that move every module and the chain order.
inline Settings busySettings()
{
    return { { 0, 0.7f }, { 2, 0.0f }, { 1, 0.4f }, { 3, 1.0f }, { 12, 1.0f }, { 10, 0.35f },
             { 17, 0.8f }, { 19, 0.2f }, { 22, 0.6f }, { 31, 0.3f }, { 33, 0.9f }, { 61, 0.6f } };
}

using formats_test::firstDifference;

// The strip prepared as the VST2 plug-in prepares it, with the same settings.
inline std::unique_ptr<juce::AudioProcessor> referenceStrip (int blockSize, const Settings& settings)
{
    auto strip = formats_test::createEngine (kSampleRate, blockSize);

    for (auto [index, value] : settings)
        strip->getParameters()[index]->setValue (value);

    return strip;
}

// Renders through processReplacing in blocks, in place or from a separate input copy.
inline void renderPlugin (vst2host::Vst2Plugin& plugin, juce::AudioBuffer<float>& buffer, int blockSize, bool inPlace)
{
    std::srand (1);
    juce::AudioBuffer<float> input (buffer);

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        float* out[] { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        float* in[] { input.getWritePointer (0, start), input.getWritePointer (1, start) };
        plugin.processReplacing (inPlace ? out : in, out, n);
    }
}
} // namespace vst2_test
