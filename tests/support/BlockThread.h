#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// The ways a host's audio runs in the format tests: never, stopped after one block processed
// on another thread, or running on a thread of its own.
enum class Audio { never, stoppedAfterOneBlock, running };

inline const char* audioModeName (Audio mode)
{
    switch (mode)
    {
        case Audio::never:                return "NoAudioEver";
        case Audio::stoppedAfterOneBlock: return "AudioStoppedAfterOneBlock";
        default:                          return "AudioRunning";
    }
}

// Runs processBlock the way the mode asks. Declare it after everything processBlock uses: it
// starts last and stops first.
class BlockThread
{
public:
    BlockThread (Audio mode, std::function<void()> processBlockIn)
        : processBlock (std::move (processBlockIn))
    {
        if (mode == Audio::stoppedAfterOneBlock)
            blockElsewhere();

        if (mode == Audio::running)
        {
            thread = std::thread ([this] {
                while (! stop)
                {
                    processOne();
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });

            // Running: the host's calls meet blocks in progress, not the first one starting.
            waitForBlocks (1);
        }
    }

    ~BlockThread() { halt(); }

    void halt()
    {
        stop = true;

        if (thread.joinable())
            thread.join();
    }

    // Lets at least one more block run: on the running thread, or on a thread of its own.
    void runABlock()
    {
        if (thread.joinable())
            waitForBlocks (blocks.load() + 2);
        else
            blockElsewhere();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<std::thread::id> audioThread {};

private:
    void processOne()
    {
        audioThread = std::this_thread::get_id();
        processBlock();
        ++blocks;
    }

    void blockElsewhere()
    {
        std::thread ([this] { processOne(); }).join();
    }

    void waitForBlocks (int count) const
    {
        while (blocks.load() < count)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    std::function<void()> processBlock;
    std::atomic<bool> stop { false };
    std::thread thread;
};
