// MessageManager::Lock taken off the message thread: the acquiring thread may destroy the lock as
// soon as it holds it, so by then the message thread must be done with it.
//
// The interleaving is forced, not waited for: this executable interposes write (the acquiring
// thread's post of the lock's message writes a byte to the message queue's socket) and
// pthread_mutex_lock (the message thread signals the lock's event under the event's mutex).
// The acquiring thread continues from its write only once the message thread has granted the
// lock and reached that mutex; the message thread waits there until the acquiring thread has
// destroyed the lock, or is itself blocked on a mutex the message thread holds.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>

namespace
{
// One armed acquisition at a time: the lock's bytes and the two threads.
struct Window
{
    std::atomic<const unsigned char*> begin { nullptr };
    std::atomic<const unsigned char*> end { nullptr };
    std::atomic<pthread_t> messageThread {};
    std::atomic<pthread_t> acquirer {};
    std::atomic<bool> acquirerKnown { false };

    std::atomic<bool> messageThreadAtEvent { false };
    std::atomic<bool> acquirerBlocked { false };
    std::atomic<bool> acquirerDone { false };

    bool isAcquirer() const
    {
        return acquirerKnown.load() && pthread_equal (pthread_self(), acquirer.load());
    }

    bool isMessageThreadAt (const void* address) const
    {
        const auto* p = static_cast<const unsigned char*> (address);
        return begin.load() <= p && p < end.load()
               && pthread_equal (pthread_self(), messageThread.load());
    }
};

Window window;

// A bound on every wait, so that a broken interleaving fails the test instead of hanging it: far
// beyond any stall of a loaded machine, so that no verdict depends on load.
template <typename Condition>
bool waitUntil (Condition condition, std::chrono::seconds limit = std::chrono::seconds (120))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

template <typename Function>
Function* next (const char* name, std::atomic<Function*>& cache)
{
    if (cache.load() == nullptr)
        cache = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));

    return cache.load();
}

using WriteFunction = ssize_t (int, const void*, size_t);
using MutexLockFunction = int (pthread_mutex_t*);

std::atomic<WriteFunction*> realWrite { nullptr };
std::atomic<MutexLockFunction*> realMutexLock { nullptr };
} // namespace

extern "C" ssize_t write (int fd, const void* data, size_t size)
{
    const auto written = next ("write", realWrite) (fd, data, size);

    if (window.isAcquirer() && ! window.acquirerDone.load())
        waitUntil ([] { return window.messageThreadAtEvent.load(); });

    return written;
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    if (window.isMessageThreadAt (mutex))
    {
        window.messageThreadAtEvent = true;
        waitUntil ([] { return window.acquirerDone.load() || window.acquirerBlocked.load(); });
    }
    else if (window.isAcquirer() && window.messageThreadAtEvent.load()
             && ! window.acquirerDone.load() && ! window.acquirerBlocked.load())
    {
        const auto result = pthread_mutex_trylock (mutex);

        if (result != EBUSY)
            return result;

        window.acquirerBlocked = true;
    }

    return next ("pthread_mutex_lock", realMutexLock) (mutex);
}

namespace
{
struct Case
{
    const char* name;
    void (*lockAndDestroy) (void* storage);
};

template <typename Type>
void destroy (Type* object)
{
    object->~Type();
}

const Case cases[] {
    { "Lock::enter", [] (void* storage)
      {
          auto* lock = new (storage) juce::MessageManager::Lock();
          lock->enter();
          lock->exit();
          destroy (lock);
      } },
    { "Lock::tryEnter", [] (void* storage)
      {
          auto* lock = new (storage) juce::MessageManager::Lock();
          EXPECT_TRUE (lock->tryEnter());
          lock->exit();
          destroy (lock);
      } },
    { "MessageManagerLock", [] (void* storage)
      {
          auto* lock = new (storage) juce::MessageManagerLock();
          EXPECT_TRUE (lock->lockWasGained());
          destroy (lock);
      } },
};

alignas (std::max_align_t) unsigned char storage[std::max (sizeof (juce::MessageManager::Lock),
                                                           sizeof (juce::MessageManagerLock))];
} // namespace

// The message thread grants the lock and has not yet signalled the lock's event when the acquiring
// thread sees the grant. The acquiring thread then releases and destroys the lock and zeroes its
// bytes (a zeroed mutex and condition variable are valid unlocked ones, so a late signal into them
// does not crash); whatever the message thread still wrote into them shows in those bytes.
TEST (MessageManagerLock, AcquiringThreadReturnsOnlyOnceTheMessageThreadIsDoneWithTheLock)
{
    auto* mm = juce::MessageManager::getInstance();
    ASSERT_TRUE (mm->isThisTheMessageThread());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        std::memset (storage, 0, sizeof (storage));

        window.messageThreadAtEvent = false;
        window.acquirerBlocked = false;
        window.acquirerDone = false;
        window.messageThread = pthread_self();
        window.begin = storage;
        window.end = storage + sizeof (storage);

        std::thread acquirer ([&c]
        {
            window.acquirer = pthread_self();
            window.acquirerKnown = true;

            c.lockAndDestroy (storage);
            std::memset (storage, 0, sizeof (storage));

            window.acquirerDone = true;
        });

        // Longer than the interposers' own waits: the acquiring thread gets past them in any case.
        const auto finished = waitUntil ([mm]
        {
            mm->runDispatchLoopUntil (1);
            return window.acquirerDone.load();
        }, std::chrono::seconds (300));

        if (! finished)
        {
            acquirer.detach();
            FAIL() << "the acquiring thread did not get and release the lock";
        }

        acquirer.join();
        window.acquirerKnown = false;
        window.begin = nullptr;
        window.end = nullptr;

        // Else the interleaving was not forced, and the case proves nothing.
        EXPECT_TRUE (window.messageThreadAtEvent.load());

        const auto written = std::count_if (std::begin (storage), std::end (storage),
                                            [] (auto byte) { return byte != 0; });
        EXPECT_EQ (written, 0) << "bytes the message thread wrote into the destroyed lock";
    }
}
