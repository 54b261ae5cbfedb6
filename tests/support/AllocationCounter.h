#pragma once

#include <cstddef>

// Counts the heap allocations (malloc, calloc, realloc, and so operator new) made by the
// calling thread while a ScopedAllocationCount lives. Link corvex_alloc_counter to use it.
namespace allocation_counter
{
struct ScopedAllocationCount
{
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount() noexcept;

    size_t count() const noexcept;
};
} // namespace allocation_counter
