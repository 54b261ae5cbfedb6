#include "MachTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t start = mach_absolute_time();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    const uint64_t end = mach_absolute_time();
    const auto wallNs = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - wallStart).count();

    ASSERT_GT (end, start);
    EXPECT_GE (end - start, 20'000'000u);
    EXPECT_LE (end - start, (uint64_t) wallNs);
}
