#pragma once

// The built VST3 bundle as the tests host it: in process, through JUCE's VST3 hosting, with
// the host's message loop run by the test.
#include "RenderHost.h"

#include <vector>

namespace vst3_test
{
constexpr double kSampleRate = 44100.0;
constexpr int kBlockSize = 512;
constexpr int kNumParameters = 62;

inline const juce::File bundle { CORVEX_VST3_BUNDLE };

// The host's message loop delivers its parameter changes to the plug-in's controller.
inline void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline std::vector<float> hostValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;

    for (int i = 0; i < kNumParameters; ++i)
        values.push_back (plugin.getParameters()[i]->getValue());

    return values;
}

using renderhost::componentStream;

// The plug-in's own state blob: the component stream inside the host's state.
inline juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    return componentStream (hostState);
}

// The values a state saved now holds, as a fresh instance restored from it reads them.
inline std::vector<float> savedValues (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto fresh = renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    pump();
    return hostValues (*fresh);
}
} // namespace vst3_test
