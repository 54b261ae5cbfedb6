// Settings a host hands the VST3 bundle after activating it and before the first block are in
// force from that block's first sample; after a block they ramp in.
#include "EngineSupport.h"
#include "RenderHost.h"
#include "Vst3HostSupport.h"

#include "BlockDifference.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace vst3_test;
using formats_test::firstDifference;
using Plugin = juce::AudioPluginInstance;

// 24 blocks give the ramp room to show after the first block.
constexpr int kBlocks = 24;

juce::AudioBuffer<float> input()
{
    // The signal asks for the seconds that 24 blocks of kBlockSize samples last.
    return renderhost::makeDemoSignal (kSampleRate, kBlocks * kBlockSize / kSampleRate).buffer;
}

// Renders the first block, runs `between`, renders the rest.
juce::AudioBuffer<float> render (Plugin& plugin, const std::function<void()>& between = [] {})
{
    const auto source = input();
    juce::AudioBuffer<float> head (2, kBlockSize), tail (2, source.getNumSamples() - kBlockSize);

    for (int c = 0; c < 2; ++c)
    {
        head.copyFrom (c, 0, source, c, 0, kBlockSize);
        tail.copyFrom (c, 0, source, c, kBlockSize, tail.getNumSamples());
    }

    renderhost::render (plugin, head, kBlockSize);
    // between runs after exactly one block, at the boundary the test compares across.
    between();
    renderhost::render (plugin, tail, kBlockSize);

    juce::AudioBuffer<float> out (2, source.getNumSamples());

    for (int c = 0; c < 2; ++c)
    {
        out.copyFrom (c, 0, head, c, 0, kBlockSize);
        out.copyFrom (c, kBlockSize, tail, c, 0, tail.getNumSamples());
    }

    return out;
}

std::unique_ptr<Plugin> activated()
{
    auto plugin = renderhost::loadVst3 (bundle, kSampleRate, kBlockSize);
    EXPECT_NE (plugin, nullptr);
    return plugin;
}
} // namespace

TEST (Vst3FirstBlock, SettingsBeforeTheFirstBlockAreInForceAtOnceAndRampAfterIt)
{
    // The state comes from a separate instance: program 10, then five parameters, with changes
    // delivered after each step so the saved state holds them.
    const auto state = []
    {
        auto source = activated();
        source->setCurrentProgram (10);
        renderhost::deliverPluginChanges (*source);

        for (auto [index, value] : { std::pair { 0, 0.7f }, { 12, 1.0f }, { 19, 0.2f }, { 33, 0.9f }, { 61, 0.6f } })
            source->getParameters()[index]->setValue (value);

        renderhost::deliverPluginChanges (*source);
        juce::MemoryBlock saved;
        source->getStateInformation (saved);
        return saved;
    }();

    struct Case { const char* what; std::function<void (Plugin&)> settings; };
    const Case cases[] {
        { "program 10", [] (Plugin& p) { p.setCurrentProgram (10); } },
        { "a state", [&] (Plugin& p) { p.setStateInformation (state.getData(), (int) state.getSize()); } },
        { "one parameter", [] (Plugin& p) { p.getParameters()[33]->setValue (0.9f); } },
    };

    const auto settle = [] (Plugin& p, const Case& c)
    {
        c.settings (p);
        renderhost::deliverPluginChanges (p);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The reference takes the settings before prepare, so they are in force from sample 0; its
        // output is the expected output.
        auto reference = renderhost::createVst3 (bundle, kSampleRate, kBlockSize);
        settle (*reference, c);
        renderhost::prepare (*reference, kSampleRate, kBlockSize);
        const auto expected = render (*reference);

        auto before = activated();
        settle (*before, c);
        // Settings made after activation but before the first block must match the reference
        // sample for sample, where -1 means no difference.
        EXPECT_EQ (firstDifference (render (*before), expected), -1);

        // After one block: the same settings ramp in, where a re-activation would put them in force.
        auto after = activated();
        const auto ramped = render (*after, [&] { settle (*after, c); });

        auto reactivated = activated();
        // Releasing and preparing again after the settings mimics a re-activation, which puts them
        // in force without a ramp.
        const auto inForce = render (*reactivated, [&] {
            settle (*reactivated, c);
            reactivated->releaseResources();
            renderhost::prepare (*reactivated, kSampleRate, kBlockSize);
        });

        // The ramped output must differ by more than 1e-4 both from the reference and from the
        // re-activated output, so that it is neither in force from the start nor in force at once.
        EXPECT_GT (maxDifferenceInBlock (ramped, expected, 1, kBlockSize), 1.0e-4f);
        EXPECT_GT (maxDifferenceInBlock (ramped, inForce, 1, kBlockSize), 1.0e-4f);
    }
}
