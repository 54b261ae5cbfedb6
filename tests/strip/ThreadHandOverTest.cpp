#include "StripTestSupport.h"

#include <atomic>
#include <thread>

using namespace strip_test;

namespace
{
// Runs the strip on its own audio thread until stopped.
struct AudioThread
{
    explicit AudioThread (Strip& s) : strip (s)
    {
        thread = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 64);
            juce::MidiBuffer midi;

            while (! stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < 64; ++k)
                        buffer.setSample (c, k, 0.25f * std::sin (0.1f * (float) (k + c)));

                strip.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < 64; ++k)
                        finite = finite && std::isfinite (buffer.getSample (c, k));
                ++blocks;
            }
        });
    }

    void waitForBlocks (int n) const
    {
        const int target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    Strip& strip;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    bool finite = true;
    std::thread thread;
};
}

TEST (ThreadHandOver, HostChangesOnTheMessageThreadReachTheAudioThreadWhole)
{
    auto strip = createStrip();
    strip->prepareToPlay (48000.0, 64);

    {
        AudioThread audio (*strip);
        audio.waitForBlocks (2);

        juce::Random random (7);

        for (int round = 0; round < 400; ++round)
        {
            const int index = random.nextInt (61);
            const float v = random.nextFloat();
            setValue (*strip, index, v);

            if (round % 50 == 0)
                strip->setCurrentProgram (random.nextInt (11));
        }

        // A value set while audio runs reads back at once and is in force after one block.
        setValue (*strip, 3, 0.3f);
        const float expected = value (*strip, 3);
        audio.waitForBlocks (2);
        EXPECT_FALSE (strip->preProcessor.hasPendingChanges());
        EXPECT_EQ (strip->preProcessor.parameterGetValue (3), expected);
        EXPECT_TRUE (audio.finite);
    }
}

TEST (ThreadHandOver, RestoreWhileAudioRunsKeepsUnlinkedGains)
{
    auto source = createStrip();
    setValue (*source, 2, 0.0f); // Link off
    setValue (*source, 0, 0.8f);
    setValue (*source, 1, 0.3f);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto strip = createStrip(); // Link on
    strip->prepareToPlay (48000.0, 64);
    {
        AudioThread audio (*strip);
        audio.waitForBlocks (2);
        strip->setStateInformation (state.getData(), (int) state.getSize());
        audio.waitForBlocks (2);
    }

    for (int i : { 0, 1, 2 })
        EXPECT_EQ (strip->preProcessor.parameterGetValue (i), source->preProcessor.parameterGetValue (i)) << i;
}
