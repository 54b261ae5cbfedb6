/*
 * Counts leases on the framework's message system across plug-in instances in one process. The
 * first lease, if the host had no MessageManager, initialises JUCE and starts a loop thread that
 * becomes the message thread. The last such lease stops that thread, gives the message-thread role
 * back to the calling thread and shuts JUCE down. Calls routed to the message thread run directly
 * when already on it.
 */
#include "PluginMessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>

namespace juce
{
// The framework's Linux event loop: dispatches one pending message or file-descriptor event.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
class MessageLoopThread : public juce::Thread
{
public:
    MessageLoopThread() : juce::Thread ("Tolvar Corvex message thread")
    {
        startThread (Priority::high);
        // Waits up to 10 s for run to claim the message thread; after that timeout construction
        // goes on anyway.
        started.wait (10000);
    }

    ~MessageLoopThread() override
    {
        signalThreadShouldExit();
        stopThread (-1);
    }

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();

        // The exit flag is checked between dispatches, so the destructor's unbounded stopThread
        // waits for at most one dispatch plus a 1 ms sleep.
        while (! threadShouldExit())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

private:
    juce::WaitableEvent started;
};

struct Shared
{
    std::mutex lock;
    int leases = 0;
    bool ownsJuce = false;
    std::unique_ptr<MessageLoopThread> thread;
};

Shared& shared()
{
    static Shared s;
    return s;
}
} // namespace

PluginMessageThread::PluginMessageThread()
{
    auto& s = shared();
    const std::lock_guard<std::mutex> guard (s.lock);

    // Later leases only count up. ownsJuce records that this code started JUCE, so the last lease
    // tears down only what was set up here.
    if (s.leases++ == 0 && juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        s.ownsJuce = true;
        juce::initialiseJuce_GUI();
        s.thread = std::make_unique<MessageLoopThread>();
    }
}

PluginMessageThread::~PluginMessageThread()
{
    auto& s = shared();
    const std::lock_guard<std::mutex> guard (s.lock);

    if (--s.leases == 0 && s.ownsJuce)
    {
        s.thread.reset();
        // The loop thread is gone, so the releasing thread takes the message-thread role before
        // shutdown.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::shutdownJuce_GUI();
        s.ownsJuce = false;
    }
}

void PluginMessageThread::callOnMessageThread (void* (*function) (void*), void* data)
{
    auto* mm = juce::MessageManager::getInstance();

    if (mm->isThisTheMessageThread())
        function (data);
    else
        mm->callFunctionOnMessageThread (function, data);
}
