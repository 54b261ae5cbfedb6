#pragma once

#include <atomic>

// A value one thread writes and others read for its latest state only: a relaxed atomic
// that copies, assigns and converts like the plain value, so parameter blocks and program
// records keep their layout and value semantics. Compound assignments are load-then-store:
// one writer at a time.
template <typename T>
struct Relaxed
{
    Relaxed() noexcept = default;
    Relaxed (T v) noexcept : value (v) {}
    Relaxed (const Relaxed& other) noexcept : value (other.load()) {}

    Relaxed& operator= (const Relaxed& other) noexcept { store (other.load()); return *this; }
    Relaxed& operator= (T v) noexcept                  { store (v); return *this; }

    operator T() const noexcept                        { return load(); }
    T load() const noexcept                            { return value.load (std::memory_order_relaxed); }
    void store (T v) noexcept                          { value.store (v, std::memory_order_relaxed); }

    Relaxed& operator+= (T d) noexcept                 { store (load() + d); return *this; }
    Relaxed& operator*= (T f) noexcept                 { store (load() * f); return *this; }

    std::atomic<T> value {};
};
