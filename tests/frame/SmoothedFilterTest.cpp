/*
 * These tests check SmoothedFilter around a juce biquad and a one-pole. After settle, requested
 * coefficients apply from the first sample; a later request crossfades the coefficients linearly
 * over the ramp length given to prepare. Disable fades the filtered part out to an exact
 * pass-through that leaves the filter state untouched, and a request made during that fade
 * switches back in with cleared state. The block, per-sample, band and pair forms are checked
 * against each other, with helpers building a settled biquad and the expected interpolated
 * coefficients.
 */
#include "engine/dsp/SmoothedFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Biquad = SmoothedFilter<juce::IIRFilter>;
using OnePole = SmoothedFilter<VRTLoPass>;

// With a0 of 1, the five stored coefficients are the other five arguments unchanged: b0, b1, b2,
// a1, a2.
const juce::IIRCoefficients s1 (0.5, 0.2, 0.1, 1.0, -0.3, 0.05);
const juce::IIRCoefficients s2 (0.9, -0.4, 0.2, 1.0, 0.1, -0.2);

// First output of a fresh biquad with coefficients c for input x is b0 * x.
float firstOutput (const float* c, float x) { return c[0] * x; }

// Interpolates in double and rounds each result to float. For example, t = 0.01 is one step of a
// 100-sample ramp, so b0 goes from 0.5 towards 0.9 and lands at 0.504.
std::vector<float> coefficientsAt (const juce::IIRCoefficients& from, const juce::IIRCoefficients& to, double t)
{
    std::vector<float> c (5);
    for (size_t i = 0; i < 5; ++i)
        c[i] = (float) ((double) from.coefficients[i]
                        + t * (double) (to.coefficients[i] - from.coefficients[i]));
    return c;
}

// Settling first leaves no ramp pending. The default ramp of 100 samples matches the 0.01 step
// used below.
Biquad settledOn (const juce::IIRCoefficients& c, int rampLength = 100)
{
    Biquad f;
    f.prepare (rampLength);
    f.setCoefficients (c);
    f.settle();
    return f;
}
}

TEST (SmoothedFilter, FirstSampleAfterSettleUsesTheRequestedSet)
{
    auto f = settledOn (s1);
    float x = 1.0f;
    f.processSamples (&x, 1);
    // A unit impulse into a fresh biquad yields b0, here 0.5.
    EXPECT_FLOAT_EQ (x, s1.coefficients[0]);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (f.filter.c()[i], s1.coefficients[i]);
}

TEST (SmoothedFilter, CrossfadeMovesCoefficientsLinearly)
{
    auto f = settledOn (s1);
    f.setCoefficients (s2);

    std::vector<float> x (100, 0.0f);
    // One sample moves every coefficient 1/100 of the way. The other 99 samples complete the ramp
    // and end it.
    f.processSamples (x.data(), 1);
    auto expected = coefficientsAt (s1, s2, 0.01);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (f.filter.c()[i], expected[i], 1e-6) << i;

    f.processSamples (x.data(), 99);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (f.filter.c()[i], s2.coefficients[i], 1e-6) << i;
    EXPECT_FALSE (f.crossfade.isRamping());
}

TEST (SmoothedFilter, SecondRequestStartsFromOneStepIntoTheFirst)
{
    auto f = settledOn (s1);
    f.setCoefficients (s2);
    // The ramp toward s1 must start from the set one step into the first crossfade, not from s1
    // itself, even though no sample ran in between.
    f.setCoefficients (s1);

    auto oneStep = coefficientsAt (s1, s2, 0.01);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (f.startCoefficients[i], oneStep[i], 1e-7) << i;
}

TEST (SmoothedFilter, TinyOutputsAreFlushedToZero)
{
    // This identity filter makes output equal input, so only the flush can alter a value. The
    // tests expect 1e-8 to be zeroed and 2e-8 to be kept.
    auto f = settledOn (juce::IIRCoefficients (1.0, 0.0, 0.0, 1.0, 0.0, 0.0));
    float x[] { 1.0e-8f, -1.0e-8f, 2.0e-8f };
    f.processSamples (x, 3);
    EXPECT_EQ (x[0], 0.0f);
    EXPECT_EQ (x[1], 0.0f);
    EXPECT_EQ (x[2], 2.0e-8f);
}

TEST (SmoothedFilter, OutStateIsExactPassThroughAndFreezesState)
{
    auto f = settledOn (s1);
    std::vector<float> warm { 1.0f, 0.5f, -0.25f };
    // Warming the filter makes its two state values nonzero, so a frozen state can be told apart
    // from a cleared one.
    f.processSamples (warm.data(), 3);

    f.disable();
    std::vector<float> fade (100, 0.1f);
    // 100 samples equal the ramp length, so the fade-out completes.
    f.processSamples (fade.data(), 100);
    ASSERT_TRUE (f.isOut());

    const float state1 = f.filter.s1(), state2 = f.filter.s2();
    std::vector<float> x { 0.3f, -0.7f, 0.9f }, copy = x;
    f.processSamples (x.data(), 3);
    EXPECT_EQ (x, copy);
    EXPECT_EQ (f.processSample (0.42f), 0.42f);
    EXPECT_EQ (f.filter.s1(), state1);
    EXPECT_EQ (f.filter.s2(), state2);
}

TEST (SmoothedFilter, DisableFadesTheFilteredPartOutLinearly)
{
    // A gain of 2 makes the mix easy to predict: out = x (1 + e) for enable weight e.
    auto f = settledOn (juce::IIRCoefficients (2.0, 0.0, 0.0, 1.0, 0.0, 0.0), 10);
    f.disable();

    std::vector<float> x (12, 1.0f);
    f.processSamples (x.data(), 12);
    // At k = 0 the weight is 0.9, giving 1.9; at k = 9 it is 0, giving 1.0.
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR (x[(size_t) k], 1.0f + (1.0f - 0.1f * (float) (k + 1)), 1e-6) << k;
    // Once the fade is done, samples pass through unchanged.
    EXPECT_EQ (x[11], 1.0f);
}

TEST (SmoothedFilter, RequestWhileFadingOutSwitchesInWithClearedState)
{
    auto f = settledOn (s1, 10);
    std::vector<float> warm (5, 1.0f);
    f.processSamples (warm.data(), 5);

    f.disable();
    std::vector<float> half (5, 0.0f);
    f.processSamples (half.data(), 5); // weight now 0.5

    f.setCoefficients (s2);
    EXPECT_EQ (f.filter.s1(), 0.0f);
    EXPECT_EQ (f.filter.s2(), 0.0f);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (f.filter.c()[i], s2.coefficients[i]);
    // The enable weight keeps its current value and only its target flips back to 1.
    EXPECT_NEAR (f.enable.current, 0.5, 1e-12);
    EXPECT_EQ (f.enable.target, 1.0);

    // Fading in from 0.5: first sample mixes e = 0.55 of the filtered signal.
    const float y = f.processSample (1.0f);
    // With b0 = 0.9, this expects 0.55 × 0.9 + 0.45 = 0.945.
    EXPECT_NEAR (y, 0.55f * firstOutput (s2.coefficients, 1.0f) + 0.45f, 1e-6);
}

TEST (SmoothedFilter, SampleAndBlockFormsAgree)
{
    auto a = settledOn (s1);
    auto b = settledOn (s1);
    a.setCoefficients (s2);
    b.setCoefficients (s2);

    // The sine runs during a crossfade, so both forms must follow the same ramp; 1e-5 allows for
    // their differing arithmetic.
    std::vector<float> x (256);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = std::sin (0.05f * (float) k);

    auto block = x;
    a.processSamples (block.data(), (int) block.size());

    for (size_t k = 0; k < x.size(); ++k)
        EXPECT_NEAR (b.processSample (x[k]), block[k], 1e-5) << k;
}

TEST (SmoothedFilter, OnePoleStepResponse)
{
    OnePole f;
    f.prepare (100);
    // With coefficient 0.1 each output moves 0.1 of the way to the input, giving 0.1, then 0.19,
    // then 0.271.
    f.setCoefficients (0.1);
    f.settle();

    float x[] { 1.0f, 1.0f, 1.0f };
    f.processSamples (x, 3);
    EXPECT_FLOAT_EQ (x[0], 0.1f);
    EXPECT_FLOAT_EQ (x[1], 0.19f);
    EXPECT_FLOAT_EQ (x[2], 0.271f);

    // A one-pole that was never given coefficients passes its input through unchanged.
    OnePole passThrough;
    passThrough.prepare (100);
    float y[] { 0.3f, -0.8f };
    passThrough.processSamples (y, 2);
    EXPECT_EQ (y[0], 0.3f);
    EXPECT_EQ (y[1], -0.8f);
}

TEST (SmoothedFilter, BandFormFadesToNothing)
{
    auto f = settledOn (juce::IIRCoefficients (2.0, 0.0, 0.0, 1.0, 0.0, 0.0), 10);
    std::vector<float> x (12, 1.0f);
    // The band form outputs the filtered signal scaled by the enable weight, with no dry part.
    f.processBand (x.data(), 2);
    EXPECT_EQ (x[0], 2.0f); // settled in: the filter alone

    f.disable();
    std::fill (x.begin(), x.end(), 1.0f);
    f.processBand (x.data(), 12);
    // At k = 0 this expects 2 × 0.9 = 1.8; the last ramp sample reaches 0.
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR (x[(size_t) k], 2.0f * (1.0f - 0.1f * (float) (k + 1)), 1e-6) << k;
    EXPECT_NEAR (x[11], 0.0f, 1e-12);
    f.processBand (x.data(), 2);
    EXPECT_EQ (x[0], 0.0f); // out: nothing
}

TEST (SmoothedFilter, PairFormIsTheTwoBlockCallsInTurn)
{
    // Settled biquads (one lane of the pair flushing tiny outputs while the other does not) and
    // one-poles: the pair's samples and state are those of each filter over its own block.
    std::vector<float> a (300), b (300);
    for (size_t k = 0; k < a.size(); ++k)
    {
        // After 150 samples the input is silent, so the filter's ringing decays down into the
        // flush range.
        a[k] = k < 150 ? (float) std::sin (0.05 * (double) k) : 0.0f;   // its tail decays through the flush
        b[k] = (float) std::cos (0.13 * (double) k) * (k % 7 == 0 ? 1.0e-9f : 0.5f);
    }

    auto pairA = settledOn (s1), pairB = settledOn (s2), aloneA = settledOn (s1), aloneB = settledOn (s2);
    auto pa = a, pb = b;
    Biquad::processPair (pairA, pa.data(), pairB, pb.data(), (int) a.size());
    aloneA.processSamples (a.data(), (int) a.size());
    aloneB.processSamples (b.data(), (int) b.size());

    // Exact equality requires the pair to reproduce each lone filter bit for bit, flushes
    // included.
    EXPECT_EQ (pa, a);
    EXPECT_EQ (pb, b);
    EXPECT_EQ (pairA.filter.s1(), aloneA.filter.s1());
    EXPECT_EQ (pairA.filter.s2(), aloneA.filter.s2());
    EXPECT_EQ (pairB.filter.s1(), aloneB.filter.s1());
    EXPECT_EQ (pairB.filter.s2(), aloneB.filter.s2());

    OnePole onePoles[4];
    for (auto& f : onePoles)
    {
        f.prepare (10);
        f.setCoefficients (0.3);
        f.settle();
    }

    auto qa = pa, qb = pb;
    OnePole::processPair (onePoles[0], qa.data(), onePoles[1], qb.data(), (int) qa.size());
    onePoles[2].processSamples (pa.data(), (int) pa.size());
    onePoles[3].processSamples (pb.data(), (int) pb.size());
    EXPECT_EQ (qa, pa);
    EXPECT_EQ (qb, pb);
}
