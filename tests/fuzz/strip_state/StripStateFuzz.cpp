// The strip's state reader (setStateInformation), as a host hands it a saved session or preset.
#include "../support/StateReaderFuzz.h"

#include "engine/PluginProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static fuzz::Subject<juce::AudioProcessor> strip ([]
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return made;
    }());

    return strip.read (data, size);
}
