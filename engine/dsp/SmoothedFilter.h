#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/dsp/Lanes.h"
#include "engine/modules/RampedValue.h"

#include <algorithm>
#include <array>

// One-pole low-pass y = a x + (1 - a) y.
struct VRTLoPass
{
    double a = 0.1;
    double b = 0.9;
    double y = 0.0;

    float step (float x) noexcept
    {
        y = a * (double) x + b * y;
        return (float) y;
    }
};

// A settled biquad stepped in a caller's loop: coefficients and transposed direct form II
// state in locals; outputs within +-flushThreshold become zero.
struct SettledBiquad
{
    static constexpr float flushThreshold = 1.0e-8f;

    float c0, c1, c2, c3, c4;
    float s1, s2;

    float step (float x) noexcept
    {
        float out = c0 * x + s1;

        if (out >= -flushThreshold && out <= flushThreshold)
            out = 0.0f;

        s1 = c1 * x - c3 * out + s2;
        s2 = c2 * x - c4 * out;
        return out;
    }
};


// SettledBiquad on two lanes: c holds c0 .. c4.
struct SettledBiquadPair
{
    SettledBiquadPair (const SettledBiquad& a, const SettledBiquad& b) noexcept
        : c { { a.c0, b.c0 }, { a.c1, b.c1 }, { a.c2, b.c2 }, { a.c3, b.c3 }, { a.c4, b.c4 } },
          s1 { a.s1, b.s1 }, s2 { a.s2, b.s2 } {}

    lanes::Floats step (lanes::Floats x) noexcept
    {
        const auto threshold = lanes::splat (SettledBiquad::flushThreshold);
        lanes::Floats out = c[0] * x + s1;
        const lanes::FloatMask small = (out >= -threshold) & (out <= threshold);

        // A branch, not a select: the test stays off the recursion while it predicts well.
        if (__builtin_expect ((small[0] | small[1]) != 0, 0))
            out = (lanes::Floats) ((lanes::FloatMask) out & ~small);

        return advance (x, out);
    }

    // The step without the flush of small outputs.
    lanes::Floats stepUnflushed (lanes::Floats x) noexcept { return advance (x, c[0] * x + s1); }

    // Coefficients and state of one lane.
    void store (SettledBiquad& settled, int lane) const noexcept
    {
        settled = { c[0][lane], c[1][lane], c[2][lane], c[3][lane], c[4][lane], s1[lane], s2[lane] };
    }

    lanes::Floats c[5], s1, s2;

private:
    lanes::Floats advance (lanes::Floats x, lanes::Floats out) noexcept
    {
        s1 = c[1] * x - c[3] * out + s2;
        s2 = c[2] * x - c[4] * out;
        return out;
    }
};

// Core of the transformer models, two channels as SIMD lanes: a leaky integrator u of the
// input x, an envelope e of |u feed + x|, the level-normalised saturation
// y = 1.4 u - 0.4 padeClip (u k) / k with k = level / max (e, 0.001), and the leaky
// differentiator y - keepDiff y[n-1].
struct TransformerCorePair
{
    static constexpr double minEnvelope = 0.001, saturation = 0.4, gain = 1.4;   // 1 + saturation: unity for small u

    // Runs over a block of two lanes, handing each sample's core output to out (float* first,
    // float* second, int k, lanes::Floats core). In chunks: the recursions and the level
    // normalisation first, then the rest, so that each loop's chain of divisions stays short.
    template <class Out>
    void process (float* first, float* second, int numSamples, Out&& out) noexcept
    {
        using lanes::Doubles;
        using lanes::splat;
        constexpr int chunk = 32;
        Doubles integrated[chunk], scales[chunk];

        for (int start = 0; start < numSamples; start += chunk)
        {
            const int m = std::min (chunk, numSamples - start);
            float* const a = first + start;
            float* const b = second + start;

            for (int k = 0; k < m; ++k)
            {
                const Doubles x { (double) a[k], (double) b[k] };
                u = u * keep + x;
                e = e * release + lanes::magnitude (u * feed + x) * attack;
                integrated[k] = u;
                scales[k] = level / (e < splat (minEnvelope) ? splat (minEnvelope) : e);
            }

            for (int k = 0; k < m; ++k)
            {
                const Doubles s = splat (saturation) * lanes::padeClip (integrated[k] * scales[k]);
                const Doubles y = splat (gain) * integrated[k] - s / scales[k];
                out (a, b, k, __builtin_convertvector (y - p * keepDiff, lanes::Floats));
                p = y;
            }
        }
    }

    lanes::Doubles keep, keepDiff, feed, level, attack, release;   // per-sample constants
    lanes::Doubles u, e, p;                                          // integrator, envelope, last y
};

// Retunes a filter without clicks: new coefficients are reached by a linear crossfade of
// the coefficients themselves, and switching the filter out or in fades between the dry
// and the filtered signal. F is juce::IIRFilter (biquad) or VRTLoPass (one-pole).
template <class F>
class SmoothedFilter
{
public:
    static constexpr bool isBiquad = std::is_same_v<F, juce::IIRFilter>;
    static constexpr size_t numCoefficients = isBiquad ? 5 : 1;
    using Coefficients = std::conditional_t<isBiquad, juce::IIRCoefficients, double>;

    static constexpr float flushThreshold = SettledBiquad::flushThreshold;

    SmoothedFilter();

    void prepare (int rampLength);
    void setCoefficients (const Coefficients& newCoefficients);
    void disable() noexcept { enable.setTarget (0.0); }
    void settle() noexcept;
    void reset() noexcept;   // clears the filter memory

    void processSamples (float* samples, int numSamples) noexcept;
    float processSample (float x) noexcept;

    // processSamples of two filters over two blocks; while both are settled, side by side so
    // that the two recursions overlap. The result is that of the two calls in turn.
    static void processPair (SmoothedFilter& first, float* firstSamples,
                             SmoothedFilter& second, float* secondSamples, int numSamples) noexcept;

    // For a band added to a dry path: the filtered signal weighted by the enable fade alone,
    // so the band fades to nothing (and gives zeros when out) instead of to a copy of x.
    void processBand (float* samples, int numSamples) noexcept;

    // Scratch sized for this many samples so that blocks up to it never allocate.
    void setMaximumBlockSize (int samples);

    bool isOut() const noexcept { return enable.target < 0.5 && enable.rampRemaining == 0; }

    // In, with no crossfade or enable fade running: the plain filter.
    bool isSettledIn() const noexcept { return ! isOut() && enable.rampRemaining == 0 && ! crossfade.isRamping(); }

    // While settled in: the plain filter as locals for a caller's per-sample loop (the settled
    // coefficients applied first), and its state written back after the loop.
    using Settled = std::conditional_t<isBiquad, SettledBiquad, VRTLoPass>;
    Settled beginSettled() noexcept;
    void endSettled (const Settled& settled) noexcept;

    // Biquad access to the framework filter's protected fields. The owner runs it sample by
    // sample on one thread, so the framework's process lock is not taken.
    struct Biquad : juce::IIRFilter
    {
        float* c() noexcept { return coefficients.coefficients; }
        void install (const float* set) noexcept;
        void clearState() noexcept;
        float& s1() noexcept { return v1; }
        float& s2() noexcept { return v2; }
    };

    using Filter = std::conditional_t<isBiquad, Biquad, VRTLoPass>;

    juce::AudioSampleBuffer scratch;
    Filter filter;
    std::array<double, numCoefficients> startCoefficients {};
    std::array<double, numCoefficients> deltaCoefficients {};
    double lastPosition = isBiquad ? -1.0 : 0.0;
    RampedValue crossfade { RampedValue::Law::linear, 1.0 };
    RampedValue enable { RampedValue::Law::linear, 1.0 };

private:
    float step (float x, double t) noexcept;
    void applyPosition (double t) noexcept;

    // Sizes the scratch for the block; while the enable fade runs, fills its per-sample weights
    // and returns them (null once it has settled).
    float* fillEnableFade (int numSamples) noexcept;

    // Runs the filter over the block in place along the coefficient crossfade.
    void filterBlock (float* samples, int numSamples) noexcept;
};

extern template class SmoothedFilter<juce::IIRFilter>;
extern template class SmoothedFilter<VRTLoPass>;
