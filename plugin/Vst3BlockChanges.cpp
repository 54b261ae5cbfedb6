// The strip's part of the VST3 wrapper's block of host changes (vst3-wrapper/40-host-calls.patch):
// the changes of one process call count as made at once.
#include "engine/PluginProcessor.h"

namespace juce
{
bool vst3ParameterGovernsOthers (AudioProcessor& processor, const AudioProcessorParameter* param)
{
    const auto* strip = dynamic_cast<const DedodorOzideAudioProcessor*> (&processor);
    return strip != nullptr && param != nullptr && strip->governsOthers (param->getParameterIndex());
}

void vst3HoldAgainstMirrors (AudioProcessor& processor, uint64 mask, bool held)
{
    if (auto* strip = dynamic_cast<DedodorOzideAudioProcessor*> (&processor))
        strip->holdAgainstMirrors (mask, held);
}
} // namespace juce
