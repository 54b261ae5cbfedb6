// The threads of a live session at once: the audio thread processing, a host thread setting,
// reading and saving parameters, switching programs, restoring states and resetting, and the
// real editor polling the processors on this (message) thread. Run under ThreadSanitizer it
// must report nothing; everywhere the values the host reads must be the ones it set.

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int mixParameter = 17 + 4;  // compressor "Mix": its value reads back exactly

std::unique_ptr<DedodorOzideAudioProcessor> createStrip()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return std::unique_ptr<DedodorOzideAudioProcessor> (dynamic_cast<DedodorOzideAudioProcessor*> (processor.release()));
}
} // namespace

TEST (ConcurrencyStress, AudioHostAndEditorThreadsTogether)
{
    auto strip = createStrip();
    ASSERT_NE (strip, nullptr);
    strip->prepareToPlay (48000.0, 64);

    juce::MemoryBlock savedState;
    strip->getStateInformation (savedState);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, nonFinite { 0 }, outOfRange { 0 }, staleReads { 0 };

    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, 64);
        juce::MidiBuffer midi;

        for (int block = 0; ! stop.load(); ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 64; ++k)
                    buffer.setSample (c, k, 0.3f * std::sin (0.05f * (float) (block * 64 + k + 7 * c)));

            strip->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 64; ++k)
                    nonFinite += std::isfinite (buffer.getSample (c, k)) ? 0 : 1;

            ++blocks;
        }
    });

    std::thread host ([&]
    {
        juce::Random random (14);
        const auto& parameters = strip->getParameters();

        for (int round = 0; ! stop.load(); ++round)
        {
            parameters[random.nextInt (62)]->setValue (random.nextFloat());

            const float mix = (float) (round % 100) / 100.0f;
            parameters[mixParameter]->setValue (mix);
            staleReads += parameters[mixParameter]->getValue() == mix ? 0 : 1;

            for (auto* parameter : parameters)
            {
                const float v = parameter->getValue();
                outOfRange += (v >= 0.0f && v <= 1.0f) ? 0 : 1;
                parameter->getText (v, 32);
            }

            juce::MemoryBlock state;
            strip->getStateInformation (state);

            if (round % 40 == 7)
                strip->setCurrentProgram (random.nextInt (11));
            if (round % 40 == 23)
                strip->setStateInformation (savedState.getData(), (int) savedState.getSize());
            if (round % 40 == 31)
                strip->reset();
        }
    });

    {
        // The real editor: its panels poll the processors from their timers on this thread.
        std::unique_ptr<juce::AudioProcessorEditor> editor (strip->createEditor());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);

        const auto end = juce::Time::getMillisecondCounter() + 1500;
        while (juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        stop = true;
        audio.join();
        host.join();
    }

    EXPECT_GT (blocks.load(), 10);
    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_EQ (outOfRange.load(), 0);
    EXPECT_EQ (staleReads.load(), 0);
}
