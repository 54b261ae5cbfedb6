#pragma once

#include "engine/PluginProcessor.h"

// Host parameter `index` of the strip: 0..16 the preamplifier/equaliser, 17..30 the
// compressor, 31..60 the passive equaliser (module-local index = index - offset), 61 "Order".
class DedodorOzideAudioProcessor::TolvarCorvexParameter : public juce::AudioProcessorParameter
{
public:
    TolvarCorvexParameter (DedodorOzideAudioProcessor& ownerIn, int indexIn) noexcept
        : owner (&ownerIn), index (indexIn) {}

    float getValue() const override;
    void setValue (float v) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override                   { return {}; }
    int getNumSteps() const override;
    juce::String getText (float v, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isMetaParameter() const override                    { return index == 0 || index == 1; }
    // Switches, lists and "Order" have a few positions: hosts show their steps and texts.
    bool isDiscrete() const override;

    // Display name prefix and state key prefix of the module serving `hostIndex`.
    static const char* displayPrefix (int hostIndex) noexcept;
    static const char* keyPrefix (int hostIndex) noexcept;

    DedodorOzideAudioProcessor* owner;
    int index;

private:
    // The module that serves this index and its module-local index; null for "Order".
    VRTModuleProcessor* module (int& localIndex) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (TolvarCorvexParameter)
};
