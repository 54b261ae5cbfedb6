// The editor of the built VST3 bundle, opened the way a host opens it.
#include "RenderHost.h"
#include "CapturedStderr.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// The bundle path is fixed at build time.
const juce::File bundle { CORVEX_VST3_BUNDLE };
} // namespace

TEST (Vst3Editor, TheBundleOpensTheFixedSizeEditorAgainAndAgain)
{
    auto plugin = renderhost::loadVst3 (bundle, 48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->hasEditor());

    // Two rounds check that an editor opens again after the first one is destroyed.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE (attempt);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (plugin->getActiveEditor(), editor.get());

        // The host's window takes the size the plug-in's view reports.
        testloop::runUntil ([&] { return editor->getWidth() == 940 && editor->getHeight() == 589; });
        EXPECT_EQ (editor->getWidth(), 940);
        EXPECT_EQ (editor->getHeight(), 589);
        EXPECT_FALSE (editor->isResizable());

        // The plug-in keeps processing while its editor is open.
        juce::AudioSampleBuffer buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();
        // A single 0.5 sample on channel 0 makes the block do work while the editor is open.
        buffer.setSample (0, 0, 0.5f);
        plugin->processBlock (buffer, midi);

        // Destroying the editor must also clear the plug-in's active editor.
        editor = nullptr;
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }
}

TEST (Vst3Editor, UnloadingAfterTheEditorWasShownAssertsNothing)
{
    CapturedStderr captured;
    {
        auto plugin = renderhost::loadVst3 (bundle, 48000.0, 256);
        ASSERT_NE (plugin, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // Running the loop before and after the editor is deleted lets its queued messages run,
        // and any assertion they raise is captured.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        editor = nullptr;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    const auto text = captured.text();
    // The captured text is echoed, so the log still shows it.
    std::cerr << text;
    EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
}
