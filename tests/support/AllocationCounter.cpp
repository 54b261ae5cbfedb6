#include "AllocationCounter.h"

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

namespace
{
thread_local bool armed = false;
thread_local size_t allocations = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++allocations;
}
} // namespace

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

namespace allocation_counter
{
ScopedAllocationCount::ScopedAllocationCount() noexcept   { allocations = 0; armed = true; }
ScopedAllocationCount::~ScopedAllocationCount() noexcept  { armed = false; }
size_t ScopedAllocationCount::count() const noexcept      { return allocations; }
} // namespace allocation_counter
