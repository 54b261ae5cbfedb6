/*
 * Checks a value that ramps toward its target over a tenth of the sample rate, clamped to between
 * 1 and 65535 samples. The ramp runs either linearly or geometrically, and a geometric ramp never
 * goes below 0.01. The tests check that prepare ends any running ramp, that ramps land exactly on
 * their target and carry across blocks, and that very small changes jump at once. They also check
 * that repeating the target keeps the current ramp, while a new target restarts a full ramp from
 * where the value stands.
 */
#include "engine/modules/RampedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Law = RampedValue::Law;

RampedValue prepared (Law law, double value, double sampleRate = 1000.0)
{
    // The default rate of 1000 Hz makes every ramp 100 samples long, which the step counts below
    // rely on.
    RampedValue r { law, value };
    r.prepare (sampleRate);
    return r;
}
}

TEST (RampedValue, RampLengthIsATenthOfTheSampleRate)
{
    struct Case { double sampleRate; int length; };
    // At 5 Hz a tenth is 0.5 samples, which still gives one sample, while 1e7 Hz would give a
    // million and is clamped to 65535.
    for (auto c : { Case { 44100.0, 4410 }, Case { 48000.0, 4800 }, Case { 96000.0, 9600 },
                    Case { 5.0, 1 }, Case { 1.0e7, 65535 } })
    {
        auto r = prepared (Law::linear, 0.0, c.sampleRate);
        EXPECT_EQ (r.rampLength, c.length) << c.sampleRate;
    }
}

TEST (RampedValue, PrepareEndsARunningRampAtItsTarget)
{
    auto r = prepared (Law::linear, 0.0);
    r.setTarget (1.0);
    r.prepare (48000.0);
    EXPECT_EQ (r.current, 1.0);
    EXPECT_FALSE (r.isRamping());
}

TEST (RampedValue, LinearRampReachesTargetInRampLengthSteps)
{
    auto r = prepared (Law::linear, 0.0); // 100 samples
    r.setTarget (1.0);

    std::vector<float> block (150);
    r.fillBlock (block.data(), 150);

    // The first step of 0.01 is applied before the first sample is written, so the ramp ends on
    // sample 99 and then holds.
    EXPECT_FLOAT_EQ (block[0], 0.01f); // the first sample already carries one step
    EXPECT_NEAR (block[99], 1.0f, 1e-6);
    EXPECT_EQ (block[149], block[99]);
    EXPECT_FALSE (r.isRamping());
}

TEST (RampedValue, ChangeWithinJumpThresholdJumpsEvenDuringARamp)
{
    auto r = prepared (Law::linear, 0.0);
    r.setTarget (1.0);
    r.getNextValue();
    // A change of 5e-7 counts as near enough to jump straight to the target, ending the ramp.
    const double near = r.current + 5.0e-7;
    r.setTarget (near);
    EXPECT_EQ (r.current, near);
    EXPECT_EQ (r.target, near);
    EXPECT_FALSE (r.isRamping());
}

TEST (RampedValue, RequestingTheCurrentTargetLeavesTheRampUntouched)
{
    auto r = prepared (Law::linear, 0.0);
    r.setTarget (1.0);
    for (int i = 0; i < 10; ++i)
        r.getNextValue();

    const auto remaining = r.rampRemaining;
    const double step = r.step;
    r.setTarget (1.0);
    EXPECT_EQ (r.rampRemaining, remaining);
    EXPECT_EQ (r.step, step);
}

TEST (RampedValue, MultiplicativeRampIsFlooredAtOnePercent)
{
    auto down = prepared (Law::multiplicative, 1.0);
    down.setTarget (0.0);
    // A target of 0 is raised to 0.01, so the geometric ramp never has to reach 0.
    EXPECT_EQ (down.target, 0.01);
    for (int i = 0; i < 100; ++i)
        down.getNextValue();
    EXPECT_EQ (down.current, 0.01);

    auto up = prepared (Law::multiplicative, 0.0);
    up.setTarget (1.0);
    EXPECT_EQ (up.current, 0.01);
    std::vector<float> block (100);
    up.fillBlock (block.data(), 100);
    // Each sample multiplies by 100^(1/100), so after 100 samples 0.01 has become 1.
    EXPECT_NEAR (block[0], 0.01 * std::pow (100.0, 0.01), 1e-7);
    EXPECT_NEAR (block[99], 1.0, 1e-6);
}

TEST (RampedValue, RampCarriesAcrossBlocksWithoutAJump)
{
    auto whole = prepared (Law::multiplicative, 1.0);
    // The copy is taken before either target is set, so both start from the same state.
    auto split = whole;
    whole.setTarget (4.0);
    split.setTarget (4.0);

    std::vector<float> a (100), b (100);
    whole.fillBlock (a.data(), 100);
    split.fillBlock (b.data(), 30);
    split.fillBlock (b.data() + 30, 70);

    for (int k = 0; k < 100; ++k)
        EXPECT_EQ (a[(size_t) k], b[(size_t) k]) << k;
}

TEST (RampedValue, NewRequestDuringARampStartsAFullRampFromWhereItStands)
{
    auto r = prepared (Law::linear, 0.0);
    r.setTarget (1.0);
    for (int i = 0; i < 50; ++i)
        r.getNextValue();

    r.setTarget (0.0);
    // After 50 of 100 steps the value stands at 0.5, so a new target of 0 restarts a full 100-step
    // ramp with step -0.005.
    EXPECT_EQ (r.rampRemaining, 100);
    EXPECT_NEAR (r.step, -0.5 / 100.0, 1e-12);
}

TEST (RampedValue, GetNextValueSnapsToTargetOnTheLastStep)
{
    auto r = prepared (Law::linear, 0.0);
    r.setTarget (0.3);
    double last = 0.0;
    for (int i = 0; i < 100; ++i)
        last = r.getNextValue();
    // Adding the step 100 times may not land exactly on 0.3, so the last step sets the target
    // itself.
    EXPECT_EQ (last, 0.3);
    EXPECT_EQ (r.getNextValue(), 0.3);
}
