#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a ScopedAllocationCount lives
// (global operator new is replaced in this test executable).
namespace allocation_counter
{
struct ScopedAllocationCount
{
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount() noexcept;

    size_t count() const noexcept;
};
} // namespace allocation_counter
