/*
 * Counts heap allocations per thread. noteAllocation adds to a thread-local tally only while that
 * thread is armed. It is called either from a sanitizer's malloc hook or from replacement malloc,
 * calloc and realloc that forward to glibc's __libc_ functions. ScopedAllocationCount zeroes and
 * arms the tally for its lifetime, and count reads it.
 */
#include "AllocationCounter.h"

namespace
{
// Thread-local, so allocations made by other threads, such as an audio thread, never reach this
// thread's tally.
thread_local bool armed = false;
thread_local size_t allocations = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++allocations;
}
} // namespace

// gcc defines __SANITIZE_*__; clang answers through __has_feature only.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define CORVEX_SANITIZER_MALLOC 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(CORVEX_SANITIZER_MALLOC)
// Under a sanitizer, which owns malloc, its allocation hook does the counting.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
void onAllocation (const volatile void*, size_t) { noteAllocation(); }
void onRelease (const volatile void*) {}
// Runs during static initialisation, before main; the int exists only so the call can sit at
// namespace scope.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease);
} // namespace
#else
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

// Forwards to glibc's own allocator, not to malloc, so the call does not re-enter itself. Releases
// are not counted, so free is left alone.
extern "C" void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t n, size_t size)
{
    noteAllocation();
    return __libc_calloc (n, size);
}

extern "C" void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}
#endif

namespace allocation_counter
{
// Keep one per thread at a time: a second one zeroes the shared tally, and its destructor disarms
// counting for both.
ScopedAllocationCount::ScopedAllocationCount() noexcept   { allocations = 0; armed = true; }
ScopedAllocationCount::~ScopedAllocationCount() noexcept  { armed = false; }
size_t ScopedAllocationCount::count() const noexcept      { return allocations; }
} // namespace allocation_counter
