// Checks of the shared test main: JUCE assertions fail tests, and JUCE works without a display.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace
{
void failJuceAssertion()
{
    jassertfalse;
}

class FilledBox final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::red);
        g.fillRect (getLocalBounds().removeFromLeft (getWidth() / 2));
        g.setColour (juce::Colours::white);
        g.drawText ("Corvex", getLocalBounds(), juce::Justification::centred);
    }
};
} // namespace

TEST (Harness, LoggedJuceAssertionFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE (failJuceAssertion(), "JUCE Assertion failure");
}

TEST (Harness, OtherLogMessagesDoNotFail)
{
    juce::Logger::writeToLog ("harness check: plain log line");
    SUCCEED();
}

TEST (Harness, TestsRunOnTheMessageThread)
{
    ASSERT_NE (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
}

TEST (Harness, ComponentSnapshotRendersWithoutDisplay)
{
    FilledBox box;
    box.setSize (40, 20);
    const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);

    ASSERT_EQ (image.getWidth(), 40);
    ASSERT_EQ (image.getHeight(), 20);
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (image.getPixelAt (37, 2).getARGB(), juce::Colours::black.getARGB());
}

TEST (Harness, FontsAreAvailableForText)
{
    juce::Font font (14.0f);
    EXPECT_GT (font.getStringWidthFloat ("Corvex"), 0.0f);
}

TEST (Harness, VstThreeHostingIsCompiledIn)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    bool hasVst3 = false;
    for (auto* format : formats.getFormats())
        hasVst3 = hasVst3 || format->getName() == "VST3";

    EXPECT_TRUE (hasVst3);
}

TEST (Harness, WavWriterAndReaderAreAvailable)
{
    juce::WavAudioFormat wav;
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 48000.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> buffer (1, 8);
        for (int i = 0; i < 8; ++i)
            buffer.setSample (0, i, (float) i / 8.0f);
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, 8));
    }

    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (block, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) 8);
    juce::AudioBuffer<float> readBack (1, 8);
    ASSERT_TRUE (reader->read (&readBack, 0, 8, 0, true, false));
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (readBack.getSample (0, i), (float) i / 8.0f, 1.0e-6f);
}
