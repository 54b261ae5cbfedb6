// Settings a host hands the plug-in file after resuming it and before the first block are in
// force from that block's first sample; after a block they ramp in.
#include "BlockDifference.h"
#include "Vst2TestSupport.h"

#include <functional>

using namespace vst2_test;
using vst2host::Vst2Plugin;

namespace
{
constexpr int kBlockSize = 512;
constexpr int kBlocks = 24;

// Loads, starts and sends effStartProcess, so the instance is resumed but has not yet processed a
// block.
std::unique_ptr<Vst2Plugin> resumed()
{
    auto plugin = loadPluginFile();
    plugin->start (kSampleRate, kBlockSize);
    plugin->dispatch (effStartProcess);
    return plugin;
}

// Stopping, switching mains off and on, and starting again re-prepares the instance mid-stream.
void suspendAndResume (Vst2Plugin& plugin)
{
    plugin.dispatch (effStopProcess);
    plugin.dispatch (effMainsChanged, 0, 0);
    plugin.dispatch (effMainsChanged, 0, 1);
    plugin.dispatch (effStartProcess);
}

// Renders the demo signal; `beforeBlock (k)` runs before block k.
juce::AudioBuffer<float> render (Vst2Plugin& plugin, const std::function<void (int)>& beforeBlock)
{
    // The demo signal lasts exactly kBlocks blocks (24 × 512 samples), and each block is processed
    // in place, so the returned buffer holds the whole output.
    auto buffer = renderhost::makeDemoSignal (kSampleRate, kBlocks * kBlockSize / (double) kSampleRate).buffer;

    for (int k = 0; k < kBlocks; ++k)
    {
        beforeBlock (k);
        // A non-owning view of both channels that starts at sample k * kBlockSize.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, k * kBlockSize, kBlockSize);
        renderPlugin (plugin, block, kBlockSize, true);
    }

    return buffer;
}
} // namespace

TEST (Vst2FirstBlock, SettingsBeforeTheFirstBlockAreInForceAtOnceAndRampAfterIt)
{
    // Built once: a bank chunk holding program 10 plus busySettings, used by the "a state" case.
    const auto state = []
    {
        auto source = resumed();
        source->dispatch (effSetProgram, 0, 10);

        for (auto [index, value] : busySettings())
            source->setParameter (index, value);

        return source->getChunk (false);
    }();

    struct Case { const char* what; std::function<void (Vst2Plugin&)> settings; };
    const Case cases[] {
        { "program 10", [] (Vst2Plugin& p) { p.dispatch (effSetProgram, 0, 10); } },
        { "a state", [&] (Vst2Plugin& p) { p.setChunk (state, false); } },
        { "one parameter", [] (Vst2Plugin& p) { p.setParameter (33, 0.9f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The reference gets the settings before mains go on, so they are applied during
        // preparation.
        auto reference = loadPluginFile();
        reference->dispatch (effOpen);
        reference->dispatch (effSetSampleRate, 0, 0, nullptr, kSampleRate);
        reference->dispatch (effSetBlockSize, 0, kBlockSize);
        c.settings (*reference);
        reference->dispatch (effMainsChanged, 0, 1);
        reference->dispatch (effStartProcess);
        const auto expected = render (*reference, [] (int) {});

        auto before = resumed();
        c.settings (*before);
        // A result of -1 means no sample differs, so settings given between resume and the first
        // block act like settings given before resume.
        EXPECT_EQ (firstDifference (render (*before, [] (int) {}), expected), -1);

        // After one block: the same settings ramp in, where a re-prepare would put them in force.
        auto after = resumed();
        const auto ramped = render (*after, [&] (int k) { if (k == 1) c.settings (*after); });

        auto rePrepared = resumed();
        const auto inForce = render (*rePrepared, [&] (int k) {
            if (k == 1)
            {
                c.settings (*rePrepared);
                suspendAndResume (*rePrepared);
            }
        });

        // Block 1 of the ramped render must differ from the reference and from the re-prepared
        // render, so the settings neither took hold at once nor matched a re-prepare.
        EXPECT_GT (maxDifferenceInBlock (ramped, expected, 1, kBlockSize), 1.0e-4f);
        EXPECT_GT (maxDifferenceInBlock (ramped, inForce, 1, kBlockSize), 1.0e-4f);
    }
}
