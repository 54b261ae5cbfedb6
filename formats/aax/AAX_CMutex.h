#pragma once

#include <atomic>
#include <pthread.h>

// A mutex that knows its owner, so a thread already holding it can call Lock again: that call
// answers false and its caller skips the matching Unlock.
class AAX_CMutex
{
public:
    AAX_CMutex();
    ~AAX_CMutex();

    AAX_CMutex (const AAX_CMutex&) = delete;
    AAX_CMutex& operator= (const AAX_CMutex&) = delete;

    // Whether this call took the lock.
    bool Lock();
    void Unlock();

private:
    struct Block
    {
        // Written only by the holder; read by any thread before it locks.
        std::atomic<pthread_t> owner {};
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    };

    Block* block;
};

// Holds an AAX_CMutex for a scope, unlocking only what it locked itself.
class AAX_StLock_Guard
{
public:
    explicit AAX_StLock_Guard (AAX_CMutex& m) : mutex (m), locked (m.Lock()) {}
    ~AAX_StLock_Guard()
    {
        if (locked)
            mutex.Unlock();
    }

    AAX_StLock_Guard (const AAX_StLock_Guard&) = delete;
    AAX_StLock_Guard& operator= (const AAX_StLock_Guard&) = delete;

private:
    AAX_CMutex& mutex;
    bool locked;
};
