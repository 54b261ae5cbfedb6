// The VST2 plug-in file against the VST3 bundle: the same audio for the same settings, and
// states that move between the two formats in both directions.
#include "Vst2TestSupport.h"

using namespace vst2_test;

namespace
{
// Checks the VST2 plug-in file against the VST3 bundle for the same settings. Each test drives one
// processor through the test host and the other through renderhost. States are compared by prefix,
// because the VST3 component stream is the strip's blob followed by the wrapper's own data. The
// VST3 stream is reached through the host state, which is binary-wrapped XML whose IComponent
// child holds the stream as base64 text. startedVst2 starts the plug-in before it applies any
// setting.
constexpr int kBlockSize = 256;

// Callers assert the result is not null before they use it.
std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    return renderhost::loadVst3 (juce::File (CORVEX_VST3_BUNDLE), kSampleRate, kBlockSize);
}

// The VST3 component stream: the strip's state blob, with the wrapper's own data after it.
juce::MemoryBlock vst3ComponentState (juce::AudioPluginInstance& plugin)
{
    // The host state wraps XML in binary. If it does not parse, or has no IComponent child, the
    // returned block stays empty.
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

// Hands the VST3 instance a component stream, as a host restoring a saved project does.
void setVst3ComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    // Starting from the instance's own current state keeps everything outside IComponent exactly
    // as the instance wrote it.
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (xml, nullptr);
    auto* child = xml->getChildByName ("IComponent");
    ASSERT_NE (child, nullptr);
    // The old text goes first; otherwise the new base64 would be appended to it and decode to a
    // different stream.
    child->deleteAllTextElements();
    child->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock restored;
    juce::AudioProcessor::copyXmlToBinary (*xml, restored);
    plugin.setStateInformation (restored.getData(), (int) restored.getSize());
}

// An empty prefix counts as no match, so an empty chunk from a failed getChunk cannot pass a
// startsWith check.
bool startsWith (const juce::MemoryBlock& block, const std::vector<uint8_t>& prefix)
{
    return ! prefix.empty() && block.getSize() >= prefix.size()
           && std::memcmp (block.getData(), prefix.data(), prefix.size()) == 0;
}

std::unique_ptr<vst2host::Vst2Plugin> startedVst2 (const Settings& settings)
{
    auto plugin = loadPluginFile();
    plugin->start (kSampleRate, kBlockSize);

    for (auto [index, value] : settings)
        plugin->setParameter (index, value);

    return plugin;
}
} // namespace

TEST (Vst2AndVst3, RenderTheSameAudioForTheSameSettings)
{
    const auto settings = busySettings();
    auto vst3 = loadVst3();
    ASSERT_NE (vst3, nullptr);

    // The VST3 side is set through the parameter objects with host notification. The VST2 side
    // gets the same index/value pairs through setParameter.
    for (auto [index, value] : settings)
        vst3->getParameters()[index]->setValueNotifyingHost (value);

    // Both processors hold the same values: they save the same bytes.
    auto vst2 = startedVst2 (settings);
    // The VST2 chunk must be the leading bytes of the VST3 component stream; the wrapper's data
    // after it is ignored.
    EXPECT_TRUE (startsWith (vst3ComponentState (*vst3), vst2->getChunk()));

    const auto input = renderhost::makeDemoSignal (kSampleRate, 1.0).buffer;
    auto fromVst3 = input;
    auto fromVst2 = input;

    // Both renders start from the same std::rand seed. renderPlugin reseeds with 1 itself, and
    // this line does the same for the VST3 render.
    std::srand (1);
    renderhost::render (*vst3, fromVst3, kBlockSize);
    renderPlugin (*vst2, fromVst2, kBlockSize, true);

    // The two outputs must agree bit for bit, so no first differing sample may be reported.
    EXPECT_EQ (firstDifference (fromVst2, fromVst3), -1);
}

TEST (Vst2AndVst3, ChunkSavedThroughVst2RestoresThroughVst3)
{
    auto vst2 = startedVst2 (busySettings());
    const auto chunk = vst2->getChunk();
    // The chunk must be longer than 8 bytes and begin with the four bytes "VC2!".
    ASSERT_GT (chunk.size(), 8u);
    EXPECT_EQ (std::memcmp (chunk.data(), "VC2!", 4), 0);

    auto vst3 = loadVst3();
    ASSERT_NE (vst3, nullptr);
    // The VST2 chunk alone is handed over as the component stream, with no wrapper data after it.
    setVst3ComponentState (*vst3, juce::MemoryBlock (chunk.data(), chunk.size()));

    // What the VST3 instance saves afterwards must begin with exactly the chunk it was given.
    EXPECT_TRUE (startsWith (vst3ComponentState (*vst3), chunk));
}

TEST (Vst2AndVst3, StateSavedThroughVst3RestoresThroughVst2)
{
    auto vst3 = loadVst3();
    ASSERT_NE (vst3, nullptr);

    for (auto [index, value] : busySettings())
        vst3->getParameters()[index]->setValueNotifyingHost (value);

    const auto component = vst3ComponentState (*vst3);
    // No settings are applied, so any non-default value in the chunk below can only come from
    // setChunk.
    auto vst2 = startedVst2 ({});
    const auto* bytes = static_cast<const uint8_t*> (component.getData());
    // The whole component stream, including the wrapper's trailing data, is passed as the chunk.
    vst2->setChunk ({ bytes, bytes + component.getSize() });

    const auto restored = vst2->getChunk();
    // The VST2 instance re-saves only the strip's part, which must equal the start of the VST3
    // stream.
    EXPECT_TRUE (startsWith (component, restored));
    // A fresh default instance's chunk must differ; a setChunk that changed nothing would leave
    // the two equal.
    EXPECT_NE (restored, startedVst2 ({})->getChunk());
}
