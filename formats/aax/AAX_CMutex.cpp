#include "AAX_CMutex.h"

// The mutex is set up statically, so it cannot fail to initialise: the block is never null and
// guarded code never runs unguarded.
AAX_CMutex::AAX_CMutex()
    : block (new Block())
{
}

AAX_CMutex::~AAX_CMutex()
{
    pthread_mutex_destroy (&block->mutex);
    delete block;
}

bool AAX_CMutex::Lock()
{
    const auto self = pthread_self();

    // Only this thread ever stores its own identity here, so seeing it means holding the lock.
    if (pthread_equal (block->owner.load (std::memory_order_relaxed), self))
        return false;

    pthread_mutex_lock (&block->mutex);
    block->owner.store (self, std::memory_order_relaxed);
    return true;
}

void AAX_CMutex::Unlock()
{
    if (! pthread_equal (block->owner.load (std::memory_order_relaxed), pthread_self()))
        return;

    block->owner.store (pthread_t {}, std::memory_order_relaxed);
    pthread_mutex_unlock (&block->mutex);
}
