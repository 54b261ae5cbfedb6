// Portable stand-in for the monotonic tick counter: ticks are nanoseconds of a steady clock.
#pragma once

#include <chrono>
#include <cstdint>

struct mach_timebase_info_data_t
{
    uint32_t numer;
    uint32_t denom;
};

typedef mach_timebase_info_data_t* mach_timebase_info_t;

inline uint64_t mach_absolute_time() noexcept
{
    using namespace std::chrono;
    return static_cast<uint64_t> (duration_cast<nanoseconds> (steady_clock::now().time_since_epoch()).count());
}

// Always succeeds (returns 0): one tick is one nanosecond.
inline int mach_timebase_info (mach_timebase_info_t info) noexcept
{
    if (info == nullptr)
        return 4; // invalid argument

    info->numer = 1;
    info->denom = 1;
    return 0;
}
