/*
 * Replaces the global operator new and delete families so that heap allocations made on one thread
 * can be counted. Every replaced new form goes through allocate or allocateAligned, which raise a
 * thread-local counter only while armed is set. ScopedAllocationCount zeroes the counter and arms
 * it on construction and disarms it on destruction; count reads the counter in between. Each
 * replaced delete form passes the pointer to std::free, which releases blocks from both malloc and
 * aligned_alloc.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// thread_local, so allocations on other threads neither count nor race with the test thread.
thread_local bool armed = false;
thread_local size_t allocations = 0;

void* allocate (std::size_t size)
{
    // The counter is raised before malloc, so a request that then fails with bad_alloc is still
    // counted.
    if (armed)
        ++allocations;

    // A zero-size request takes one byte so that the call still returns a usable non-null pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (armed)
        ++allocations;

    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc needs the size to be a multiple of the alignment, so it is rounded up: size 10
    // with alignment 64 gives (10 + 63) / 64 * 64 = 64.
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;

    if (auto* p = std::aligned_alloc (a, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

namespace allocation_counter
{
// The reset comes before arming so count covers only this scope. Nested scopes on one thread share
// the counter, and the inner destructor disarms the outer scope.
ScopedAllocationCount::ScopedAllocationCount() noexcept   { allocations = 0; armed = true; }
ScopedAllocationCount::~ScopedAllocationCount() noexcept  { armed = false; }
size_t ScopedAllocationCount::count() const noexcept      { return allocations; }
} // namespace allocation_counter

void* operator new (std::size_t size)                                      { return allocate (size); }
void* operator new[] (std::size_t size)                                    { return allocate (size); }
// The nothrow forms turn bad_alloc into nullptr but still count the attempt.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept      { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept    { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)                  { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)                { return allocateAligned (size, a); }

void operator delete (void* p) noexcept                                    { std::free (p); }
void operator delete[] (void* p) noexcept                                  { std::free (p); }
// Sized and aligned deletes ignore their extra arguments because std::free needs only the pointer.
void operator delete (void* p, std::size_t) noexcept                       { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                     { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                  { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept     { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept   { std::free (p); }
