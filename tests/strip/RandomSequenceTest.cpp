// Random sequences of host actions (values, programs, restores, Link) on a host thread, with an
// audio thread that runs between steps or all the time. After every step what the parameters
// report, what a saved state holds and what is in force after the next block agree.
#include "StripTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace strip_test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocksRendered = 3;
constexpr int inputGain = 0, outputGain = 1, link = 2;

using Values = std::vector<float>;

Values valuesOf (juce::AudioProcessor& p)
{
    Values v;

    for (int i = 0; i < Strip::numHostParameters; ++i)
        v.push_back (value (p, i));

    return v;
}

juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

std::unique_ptr<Strip> restoredFrom (const juce::MemoryBlock& state)
{
    auto strip = createStrip();
    strip->setStateInformation (state.getData(), (int) state.getSize());
    return strip;
}

Values programValues (int program)
{
    auto strip = createStrip();
    strip->setCurrentProgram (program);
    return valuesOf (*strip);
}

// Names the first parameter that differs, or is empty when all agree.
std::string firstDifference (const Values& a, const Values& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "parameter " + std::to_string (i) + ": " + std::to_string (a[i]) + " vs " + std::to_string (b[i]);

    return {};
}

// A thread of its own that runs the strip's audio: one job at a time, the caller waiting for it
// (audio that stops between steps), or blocks back to back until stopped (audio running).
class AudioThread
{
public:
    // `twinIn`, when given, runs every block beside the strip, on the same input.
    AudioThread (Strip& s, Strip* twinIn) : strip (s), twin (twinIn), thread ([this] { run(); }) {}

    ~AudioThread()
    {
        stopRunning();
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    void call (std::function<void()> fn)
    {
        std::unique_lock<std::mutex> lock (mutex);
        job = std::move (fn);
        wake.notify_all();
        done.wait (lock, [this] { return job == nullptr; });
    }

    void processBlocks (int n)
    {
        call ([this, n] { for (int b = 0; b < n; ++b) processOne(); });
    }

    void startRunning()
    {
        running = true;
        call ([this] { while (running) processOne(); });
    }

    // Returns once the running blocks have ended.
    void stopRunning()
    {
        running = false;
        call ([] {});
    }

    // Returns once n more blocks have run, the first of them begun after this call.
    void waitForBlocks (int n) const
    {
        const int target = blocks.load() + n + 1;

        while (blocks.load() < target)
            std::this_thread::yield();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! quit)
        {
            if (job == nullptr)
            {
                wake.wait (lock);
                continue;
            }

            if (running)
            {
                // Audio running: the host thread goes on as soon as the first block is under way.
                auto fn = std::move (job);
                job = nullptr;
                done.notify_all();
                lock.unlock();
                fn();
                lock.lock();
                continue;
            }

            lock.unlock();
            job();
            lock.lock();
            job = nullptr;
            done.notify_all();
        }
    }

    void processOne()
    {
        juce::MidiBuffer midi;

        for (auto* s : { &strip, twin })
        {
            if (s == nullptr)
                continue;

            juce::AudioSampleBuffer buffer (2, blockSize);
            fillSignal (buffer, position, sampleRate);
            s->processBlock (buffer, midi);
        }

        position += blockSize;
        ++blocks;
    }

    Strip& strip;
    Strip* twin;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::function<void()> job;
    bool quit = false;
    std::atomic<bool> running { false };
    std::atomic<int> blocks { 0 };
    int position = 0;
    std::thread thread;
};

// The next blocks of a strip prepared again: from a cleared signal state, every ramp at its
// target.
juce::AudioSampleBuffer renderBlocks (Strip& strip)
{
    juce::AudioSampleBuffer out (2, blocksRendered * blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocksRendered; ++b)
    {
        juce::AudioSampleBuffer block (out.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        fillSignal (block, b * blockSize, sampleRate, 0.7f);
        strip.processBlock (block, midi);
    }

    return out;
}

float largestDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b, bool& identical)
{
    float largest = 0.0f;
    identical = true;

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < a.getNumSamples(); ++k)
        {
            const float x = a.getSample (c, k), y = b.getSample (c, k);
            identical = identical && std::memcmp (&x, &y, sizeof (float)) == 0;
            largest = juce::jmax (largest, std::abs (x - y));
        }

    return largest;
}

enum class Audio { betweenSteps, running };

class RandomSequence : public testing::TestWithParam<Audio>
{
protected:
    void SetUp() override
    {
        strip = createClockedStrip();
        strip->prepareToPlay (sampleRate, blockSize);

        if (! audioRunning())
        {
            twin = createStrip();
            twin->prepareToPlay (sampleRate, blockSize);
        }

        audio = std::make_unique<AudioThread> (*strip, twin.get());

        for (int i = 0; i < Strip::numHostParameters; ++i)
            if (hostParameter (*strip, i).getName (64).containsIgnoreCase ("Analog"))
                analogSwitches.push_back (i);

        ASSERT_EQ (analogSwitches.size(), 3u);

        for (int p = 0; p < VRTModuleProcessor::numPrograms; ++p)
            programs.push_back (programValues (p));
    }

    void TearDown() override
    {
        audio.reset();
        twin.reset();
        strip.reset();
    }

    bool audioRunning() const { return GetParam() == Audio::running; }

    // One random host action, with what it must read as at once.
    void randomAction (juce::Random& random, std::string& trace)
    {
        const auto before = valuesOf (*strip);
        const int kind = random.nextInt (100);

        if (kind < 6)
        {
            // With every Analog switch off a fresh strip renders bit for bit as the strip (its
            // analog noise would start anew).
            trace += " analog off";
            auto expected = before;

            for (int i : analogSwitches)
            {
                setValue (*strip, i, 0.0f);
                expected[(size_t) i] = 0.0f;
            }

            EXPECT_EQ (firstDifference (valuesOf (*strip), expected), "") << trace;
        }
        else if (kind < 50)
        {
            const int index = random.nextInt (Strip::numHostParameters);
            const float v = random.nextFloat();
            trace += " set " + std::to_string (index) + "=" + std::to_string (v);
            setValue (*strip, index, v);
            const auto after = valuesOf (*strip);

            if (! hostParameter (*strip, index).isDiscrete())
            {
                EXPECT_EQ (after[(size_t) index], v) << trace;
            }

            if (index == inputGain || index == outputGain)
            {
                const int other = 1 - index;

                if (before[link] >= 0.5f)
                    EXPECT_NEAR (after[(size_t) other], 1.0f - v, 1.0e-4f) << trace;
                else
                    EXPECT_EQ (after[(size_t) other], before[(size_t) other]) << trace;
            }
        }
        else if (kind < 62)
        {
            const float v = before[link] >= 0.5f ? 0.0f : 1.0f;
            trace += " link=" + std::to_string (v);
            setValue (*strip, link, v);
            auto expected = before;
            expected[link] = v;
            EXPECT_EQ (firstDifference (valuesOf (*strip), expected), "") << trace;
        }
        else if (kind < 77)
        {
            const int program = random.nextInt (VRTModuleProcessor::numPrograms);

            // The guard's clock moves on by a moment or by the whole guard.
            strip->now += random.nextBool() ? Strip::programGuardMs : (juce::uint32) random.nextInt (100);
            const bool guardOn = strip->stateRestored && strip->now - strip->lastStateLoadTime < Strip::programGuardMs;
            trace += " program " + std::to_string (program) + (guardOn ? " (guarded)" : "");
            strip->setCurrentProgram (program);
            EXPECT_EQ (firstDifference (valuesOf (*strip), guardOn ? before : programs[(size_t) program]), "") << trace;
        }
        else if (kind < 87 || saved.empty())
        {
            trace += " save " + std::to_string (saved.size());
            saved.push_back ({ stateOf (*strip), before });
            EXPECT_EQ (firstDifference (valuesOf (*strip), before), "") << trace;
        }
        else
        {
            const auto& [state, values] = saved[(size_t) random.nextInt ((int) saved.size())];
            trace += " restore";
            strip->setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_EQ (firstDifference (valuesOf (*strip), values), "") << trace;
        }

        if (! audioRunning() && random.nextInt (4) == 0)
        {
            trace += " block";
            const auto reported = valuesOf (*strip);
            processBlock();
            EXPECT_EQ (firstDifference (valuesOf (*strip), reported), "") << trace;
        }
    }

    // Reported values, saved state and the settings in force agree.
    void checkViews (const std::string& trace)
    {
        const auto reported = valuesOf (*strip);
        const auto state = stateOf (*strip);
        auto restored = restoredFrom (state);
        ASSERT_EQ (firstDifference (valuesOf (*restored), reported), "") << "saved state:" << trace;

        if (audioRunning())
        {
            audio->waitForBlocks (1);
            ASSERT_EQ (firstDifference (valuesOf (*strip), reported), "") << "after a block:" << trace;
            return;
        }

        processBlock();
        ASSERT_EQ (firstDifference (valuesOf (*strip), reported), "") << "after a block:" << trace;
        ASSERT_EQ (firstDifference (valuesOf (*twin), reported), "") << "twin after a block:" << trace;

        // The next blocks, from a cleared signal state with every ramp at its target, are those
        // of the state. The twin's analog noise has run on with the strip's, so the two render
        // bit for bit alike always; the fresh strip's noise starts anew, so it renders them
        // alike with every Analog switch off.
        for (Strip* s : { static_cast<Strip*> (strip.get()), twin.get(), restored.get() })
            s->prepareToPlay (sampleRate, blockSize);

        juce::AudioSampleBuffer ours, twins, fresh;
        audio->call ([&] { ours = renderBlocks (*strip); twins = renderBlocks (*twin); fresh = renderBlocks (*restored); });

        bool identical = false;
        float largest = largestDifference (ours, twins, identical);
        ASSERT_TRUE (identical) << "twin: largest difference " << largest << ":" << trace;

        if (std::all_of (analogSwitches.begin(), analogSwitches.end(), [&] (int i) { return reported[(size_t) i] < 0.5f; }))
        {
            ++bitExactFreshRenders;
            largest = largestDifference (ours, fresh, identical);
            ASSERT_TRUE (identical) << "fresh: largest difference " << largest << ":" << trace;
        }
    }

    // One block of the strip and of its twin, which takes the strip's saved state first.
    void processBlock()
    {
        const auto state = stateOf (*strip);
        twin->setStateInformation (state.getData(), (int) state.getSize());
        audio->processBlocks (1);
    }

    void runSequence (juce::int64 seed, int steps)
    {
        juce::Random random (seed);
        std::string trace = " seed " + std::to_string (seed) + ":";

        if (audioRunning())
            audio->startRunning();

        for (int step = 0; step < steps && ! HasFatalFailure(); ++step)
        {
            for (int n = 1 + random.nextInt (3); --n >= 0;)
                randomAction (random, trace);

            checkViews (trace);
            trace += " |";
        }

        audio->stopRunning();
    }

    std::unique_ptr<ClockedStrip> strip;
    std::unique_ptr<Strip> twin; // with audio between steps only
    std::unique_ptr<AudioThread> audio;
    std::vector<int> analogSwitches;
    std::vector<Values> programs;
    std::vector<std::pair<juce::MemoryBlock, Values>> saved;
    int bitExactFreshRenders = 0;
};
} // namespace

TEST_P (RandomSequence, ReportedSavedAndRenderedValuesAgreeAfterEveryStep)
{
    for (juce::int64 seed : { 1, 2, 3 })
    {
        saved.clear();
        runSequence (seed, 40);

        if (HasFatalFailure())
            return;
    }

    if (! audioRunning())
    {
        EXPECT_GT (bitExactFreshRenders, 15);
    }
}

INSTANTIATE_TEST_SUITE_P (Audio, RandomSequence,
                          testing::Values (Audio::betweenSteps, Audio::running),
                          [] (const auto& info) { return info.param == Audio::running ? "AudioRunning" : "AudioBetweenSteps"; });
