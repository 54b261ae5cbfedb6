/*
 * Checks that parameter values, program changes and a restored state set on the test's thread
 * reach a strip whose processBlock runs on a second thread. AudioThread feeds the strip the same
 * stereo 64-sample sine block over and over, flags any sample that is not finite, and counts
 * finished blocks until it is destroyed. Tests wait on that count so that whole blocks have run
 * after their changes. ReportedValues records what the strip reports to its listeners under a spin
 * lock, so the test can take a copy while audio is still running.
 */
#include "StripTestSupport.h"

#include <atomic>
#include <map>
#include <thread>

using namespace strip_test;

namespace
{
// Runs the strip on its own audio thread until stopped.
struct AudioThread
{
    explicit AudioThread (Strip& s) : strip (s)
    {
        // The thread starts in the constructor body, so stop, blocks and finite already exist when
        // it first reads them. The destructor joins it before any of them go.
        thread = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 64);
            juce::MidiBuffer midi;

            while (! stop.load())
            {
                // processBlock works in place, so the input is rewritten before every block;
                // otherwise each block would start from the previous block's output.
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < 64; ++k)
                        buffer.setSample (c, k, 0.25f * std::sin (0.1f * (float) (k + c)));

                strip.processBlock (buffer, midi);
                // finite only ever goes from true to false, so one non-finite sample in any block
                // marks the whole run.
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < 64; ++k)
                        if (! std::isfinite (buffer.getSample (c, k)))
                            finite = false;
                ++blocks;
            }
        });
    }

    // Counts from the current value: with blocks at 5, waitForBlocks (2) returns at 7. A block
    // already in progress may be the first of the two, so at least one whole block starts after
    // the call.
    void waitForBlocks (int n) const
    {
        const int target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    ~AudioThread()
    {
        // The loop checks stop only between blocks, so the block in progress finishes before join
        // returns.
        stop = true;
        thread.join();
    }

    Strip& strip;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true }; // read by the test while the thread runs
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

        // The fixed seed gives the same 400 rounds on every run. Each round sets one index from 0
        // to 60. Every 50th round, eight in all, also picks a program from 0 to 10.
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
        // Reading the value back, rather than comparing with 0.3, keeps the comparison independent
        // of how the stored value rounds.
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
        // The restore lands while blocks are running; the comparison runs only after the scope's
        // AudioThread has been joined.
        strip->setStateInformation (state.getData(), (int) state.getSize());
        audio.waitForBlocks (2);
    }

    for (int i : { 0, 1, 2 })
        EXPECT_EQ (strip->preProcessor.parameterGetValue (i), source->preProcessor.parameterGetValue (i)) << i;
}

namespace
{
struct ReportedValues : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        // Only the last report per index is kept, so the map's size counts distinct indices and
        // ignores repeats.
        values[index] = v;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<int, float> snapshot()
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        return values;
    }

    juce::SpinLock mutex;
    std::map<int, float> values;
};
}

TEST (ThreadHandOver, ProgramChangeReportsEveryValueOnceInForce)
{
    for (bool audioRunning : { false, true })
    {
        auto strip = createStrip();
        strip->prepareToPlay (48000.0, 64);
        ReportedValues host;
        // The listener is added before the program change, so every report it causes is recorded.
        strip->addListener (&host);

        std::unique_ptr<AudioThread> audio;
        if (audioRunning)
        {
            audio = std::make_unique<AudioThread> (*strip);
            audio->waitForBlocks (2);
        }

        strip->setCurrentProgram (2);

        if (audio != nullptr)
            audio->waitForBlocks (2);

        const auto reported = host.snapshot();
        // ASSERT ends this run early when the count differs, so the per-index checks below see a
        // complete map.
        ASSERT_EQ (reported.size(), 62u) << audioRunning;
        for (auto [index, v] : reported)
            EXPECT_EQ (v, value (*strip, index)) << index << " audio " << audioRunning;
        EXPECT_NE (reported.at (0), 0.5f); // the program's input gain, not the default

        // Joins the audio thread before the listener is removed.
        audio.reset();
        strip->removeListener (&host);
    }
}
