// The strip's part of the VST3 wrapper's state check (vst3-wrapper/10-state.patch): the wrapper
// restores a component state only when the strip restores its own part of it.
#include "engine/PluginProcessor.h"

#include <limits>

namespace juce
{
// The strip's part is exactly one settings blob as the strip writes it ("VC2!", the text's
// length n, n bytes of text, a zero byte): anything cut short or left over is damage.
bool vst3PluginRestoresState (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    return bytes != nullptr && size > 9 && size <= (size_t) std::numeric_limits<int>::max()
           && size - 9 == ByteOrder::littleEndianInt (bytes + 4) && bytes[size - 1] == 0
           && DedodorOzideAudioProcessor::restoresState (data, (int) size);
}
} // namespace juce
