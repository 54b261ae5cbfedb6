/*
 * Checks the Mach timing calls from MachTime.h: the timebase must be 1/1, so a tick is a
 * nanosecond; a null pointer must be refused with a nonzero return rather than a crash; and
 * mach_absolute_time must never go backwards and must count nanoseconds.
 */
#include "MachTime.h"

#include <gtest/gtest.h>

#include <chrono>

TEST (MachTime, TimebaseIsOneNanosecondPerTick)
{
    mach_timebase_info_data_t info { 0, 0 };
    EXPECT_EQ (mach_timebase_info (&info), 0);
    EXPECT_EQ (info.numer, 1u);
    EXPECT_EQ (info.denom, 1u);
}

TEST (MachTime, TimebaseRejectsNullWithoutCrashing)
{
    EXPECT_NE (mach_timebase_info (nullptr), 0);
}

TEST (MachTime, AbsoluteTimeIsMonotonicAndCountsNanoseconds)
{
    using namespace std::chrono;
    const auto steadyNs = [] { return (uint64_t) duration_cast<nanoseconds> (steady_clock::now().time_since_epoch()).count(); };

    // Each reading lies between steady-clock readings taken around it, in nanoseconds, and
    // none is below the one before.
    uint64_t previous = 0;

    for (int i = 0; i < 1000; ++i)
    {
        const uint64_t before = steadyNs();
        const uint64_t ticks = mach_absolute_time();
        const uint64_t after = steadyNs();

        // This bracket holds only if the tick count and steady_clock count nanoseconds from the
        // same origin.
        ASSERT_LE (before, ticks) << i;
        ASSERT_LE (ticks, after) << i;
        ASSERT_GE (ticks, previous) << i;
        previous = ticks;
    }
}
