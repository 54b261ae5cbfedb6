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

// Calls the callback of every running timer of c and of the components inside it, as the timers
// would; returns how many it called.
int fireRunningTimers (juce::Component& c)
{
    int called = 0;

    if (auto* timers = dynamic_cast<juce::MultiTimer*> (&c))
        for (int id = 0; id < 4; ++id)
            if (timers->isTimerRunning (id))
                timers->timerCallback (id), ++called;

    for (auto* child : c.getChildren())
        called += fireRunningTimers (*child);

    return called;
}
} // namespace

TEST (ConcurrencyStress, AudioHostAndEditorThreadsTogether)
{
    auto strip = createStrip();
    ASSERT_NE (strip, nullptr);
    strip->prepareToPlay (48000.0, 64);

    juce::MemoryBlock savedState;
    strip->getStateInformation (savedState);

    // A fixed amount of work on each side: the host thread's rounds, and between every ten
    // of them at least one more audio block and one more pass of the editor's timers, so the
    // three threads overlap however fast each one is.
    constexpr int hostRounds = 800;
    std::atomic<bool> stop { false }, hostDone { false };
    std::atomic<int> blocks { 0 }, editorPasses { 0 }, nonFinite { 0 }, outOfRange { 0 }, staleReads { 0 };
    int timerCalls = 0;

    const auto awaitMore = [&] (const std::atomic<int>& count)
    {
        for (const int target = count.load() + 1; count.load() < target && ! stop.load();)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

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

        for (int round = 0; round < hostRounds; ++round)
        {
            if (round % 10 == 0)
            {
                awaitMore (blocks);
                awaitMore (editorPasses);
            }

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

        hostDone = true;
    });

    {
        // The real editor: its panels poll the processors from their timers on this thread.
        std::unique_ptr<juce::AudioProcessorEditor> editor (strip->createEditor());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);

        // Each pass fires every running timer of the editor and its panels once, then lets
        // the message loop run.
        while (! hostDone.load())
        {
            timerCalls += fireRunningTimers (*editor);
            ++editorPasses;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        stop = true;
        audio.join();
        host.join();
    }

    EXPECT_GE (blocks.load(), hostRounds / 10);
    EXPECT_GE (editorPasses.load(), hostRounds / 10);
    EXPECT_GE (timerCalls, editorPasses.load()) << "the editor's timers do not run";
    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_EQ (outOfRange.load(), 0);
    EXPECT_EQ (staleReads.load(), 0);
}
