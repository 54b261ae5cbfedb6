/*
 * Implements the click-free filter for both a biquad and a one-pole. setCoefficients records the
 * coefficients in effect as a start and the distance to the new set as a delta, then restarts the
 * crossfade, so that each ramped sample runs on start + t * delta. The separate enable fade
 * weights filtered against dry output while the filter is switched in or out. When neither fade
 * runs, the settled path copies the filter into locals (beginSettled), steps it, and writes only
 * the state back (endSettled). processPair uses that path for two filters at once. The scratch
 * buffer's four channels hold crossfade positions, enable weights, dry weights and the dry copy.
 */
#include "engine/dsp/SmoothedFilter.h"

#include "Accelerate.h"

template <class F>
void SmoothedFilter<F>::Biquad::install (const float* set) noexcept
{
    std::copy (set, set + 5, coefficients.coefficients);
    // active is the framework's flag that coefficients have been set.
    active = true;
}

template <class F>
void SmoothedFilter<F>::Biquad::clearState() noexcept
{
    v1 = v2 = 0.0f;
}

template <class F>
SmoothedFilter<F>::SmoothedFilter()
{
    // All-zero coefficients with zero state make a biquad output silence until prepare installs a
    // pass-through.
    if constexpr (isBiquad)
    {
        const float zero[5] {};
        std::copy (zero, zero + 5, filter.c());
    }

    setMaximumBlockSize (512);
}

template <class F>
void SmoothedFilter<F>::setMaximumBlockSize (int samples)
{
    // The last argument keeps the larger allocation when later calls shrink the buffer, so blocks
    // up to this size do not reallocate.
    scratch.setSize (4, juce::jmax (1, samples), false, false, true);
}

template <class F>
void SmoothedFilter<F>::prepare (int rampLength)
{
    if constexpr (isBiquad)
    {
        // b0 = 1 and all other terms 0, so out = x.
        const float passThrough[5] { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        filter.install (passThrough);
        startCoefficients = { 1.0, 0.0, 0.0, 0.0, 0.0 };
    }
    else
    {
        // a = 1, b = 0 gives y = x.
        filter.a = 1.0;
        filter.b = 0.0;
        startCoefficients = { 1.0 };
    }

    deltaCoefficients.fill (0.0);
    lastPosition = 0.0;

    for (auto* fade : { &crossfade, &enable })
    {
        // The ramp length must fit the 16-bit field: 0 becomes 1 and 100000 becomes 65535. Jumping
        // both fades to 1 leaves the filter in and not ramping.
        fade->rampLength = (uint16_t) juce::jlimit (1, 65535, rampLength);
        fade->jumpTo (1.0);
    }
}

template <class F>
void SmoothedFilter<F>::setCoefficients (const Coefficients& newCoefficients)
{
    std::array<double, numCoefficients> inEffect;

    // While the filter is in, the new ramp starts from the coefficients reached so far. For
    // example, start 0.2, delta 0.6 and t 0.5 put 0.5 in effect, so a new target of 1.0 gives a
    // delta of 0.5 with no jump.
    if (enable.target >= 0.5)
    {
        const double t = crossfade.getNextValue();

        for (size_t i = 0; i < numCoefficients; ++i)
        {
            const double c = startCoefficients[i] + t * deltaCoefficients[i];
            // Biquad coefficients live as floats, so the start is rounded the way applyPosition
            // installs it.
            inEffect[i] = isBiquad ? (double) (float) c : c;
        }
    }
    else
    {
        // While the filter is out, its memory is cleared and the new set is taken as the start
        // itself. The delta is therefore zero, and only the enable fade brings the filtered signal
        // back.
        if constexpr (isBiquad)
        {
            filter.clearState();
            for (size_t i = 0; i < 5; ++i)
                inEffect[i] = newCoefficients.coefficients[i];
        }
        else
        {
            filter.y = 0.0;
            inEffect[0] = newCoefficients;
        }

        enable.setTarget (1.0);
    }

    startCoefficients = inEffect;

    if constexpr (isBiquad)
    {
        float set[5];

        for (size_t i = 0; i < 5; ++i)
        {
            set[i] = (float) inEffect[i];
            // The delta is measured from the same float the filter holds, so t = 0 reproduces the
            // installed set exactly.
            deltaCoefficients[i] = (double) (newCoefficients.coefficients[i] - set[i]);
        }

        filter.install (set);
    }
    else
    {
        deltaCoefficients[0] = newCoefficients - inEffect[0];
        filter.a = inEffect[0];
        // b = 1 - a keeps the one-pole at unity gain for a constant input.
        filter.b = 1.0 - inEffect[0];
    }

    // This matches the set just installed at t = 0, so applyPosition can skip recomputing for the
    // first sample.
    lastPosition = 0.0;
    crossfade.current = 0.0;
    crossfade.target = 1.0;
    // For example, rampLength 64 gives steps of 1/64 from 0 to 1.
    crossfade.step = 1.0 / crossfade.rampLength;
    crossfade.rampRemaining = crossfade.rampLength;
}

template <class F>
void SmoothedFilter<F>::settle() noexcept
{
    // The coefficients are not rewritten here. The next applyPosition or beginSettled installs the
    // end of the ramp.
    crossfade.jumpTo (1.0);
    enable.finish();
}

template <class F>
void SmoothedFilter<F>::reset() noexcept
{
    if constexpr (isBiquad)
        filter.clearState();
    else
        filter.y = 0.0;
}

template <class F>
void SmoothedFilter<F>::applyPosition (double t) noexcept
{
    // A repeated position skips the per-sample recompute of every coefficient.
    if (t == lastPosition)
        return;

    if constexpr (isBiquad)
    {
        auto* c = filter.c();
        for (size_t i = 0; i < 5; ++i)
            c[i] = (float) (startCoefficients[i] + t * deltaCoefficients[i]);
    }
    else
    {
        filter.a = startCoefficients[0] + t * deltaCoefficients[0];
        filter.b = 1.0 - filter.a;
    }

    lastPosition = t;
}

template <class F>
float SmoothedFilter<F>::step (float x, double t) noexcept
{
    applyPosition (t);

    if constexpr (isBiquad)
    {
        const float* c = filter.c();
        float out = c[0] * x + filter.s1();

        // This is the same flush as SettledBiquad, so the ramped and settled paths give identical
        // output.
        if (out >= -flushThreshold && out <= flushThreshold)
            out = 0.0f;

        filter.s1() = c[1] * x - c[3] * out + filter.s2();
        filter.s2() = c[2] * x - c[4] * out;
        return out;
    }
    else
    {
        return filter.step (x);
    }
}

template <class F>
typename SmoothedFilter<F>::Settled SmoothedFilter<F>::beginSettled() noexcept
{
    // Rounded to float like the positions fillBlock writes, so a settled block uses the
    // coefficients the last ramped sample ended on.
    applyPosition ((double) (float) crossfade.current);

    if constexpr (isBiquad)
    {
        const float* c = filter.c();
        return { c[0], c[1], c[2], c[3], c[4], filter.s1(), filter.s2() };
    }
    else
    {
        return filter;
    }
}

template <class F>
void SmoothedFilter<F>::endSettled (const Settled& settled) noexcept
{
    if constexpr (isBiquad)
    {
        filter.s1() = settled.s1;
        filter.s2() = settled.s2;
    }
    else
    {
        filter.y = settled.y;
    }
}

template <class F>
float* SmoothedFilter<F>::fillEnableFade (int numSamples) noexcept
{
    scratch.setSize (4, numSamples, false, false, true);

    // A null return tells callers to use the filtered signal unweighted.
    if (enable.rampRemaining == 0)
        return nullptr;

    auto* wet = scratch.getWritePointer (1);
    enable.fillBlock (wet, numSamples);
    return wet;
}

template <class F>
void SmoothedFilter<F>::filterBlock (float* samples, int numSamples) noexcept
{
    if (! crossfade.isRamping())
    {
        // Settled coefficients: the same steps with the filter's state in locals.
        auto settled = beginSettled();

        for (int k = 0; k < numSamples; ++k)
            samples[k] = settled.step (samples[k]);

        endSettled (settled);
        return;
    }

    auto* positions = scratch.getWritePointer (0);
    crossfade.fillBlock (positions, numSamples);

    // Each sample takes its own crossfade position, so the coefficients move sample by sample.
    for (int k = 0; k < numSamples; ++k)
        samples[k] = step (samples[k], (double) positions[k]);
}

template <class F>
void SmoothedFilter<F>::processSamples (float* samples, int numSamples) noexcept
{
    if (isOut() || numSamples <= 0)
        return;

    const auto* wet = fillEnableFade (numSamples);

    if (wet == nullptr)
    {
        filterBlock (samples, numSamples);
        return;
    }

    auto* dryWeight = scratch.getWritePointer (2);
    auto* dry = scratch.getWritePointer (3);
    const auto n = (vDSP_Length) numSamples;
    const float minusOne = -1.0f, one = 1.0f;

    // dryWeight = 1 - wet, computed as wet * -1 + 1. For example, a wet weight of 0.25 gives a dry
    // weight of 0.75.
    vDSP_vsmul (wet, 1, &minusOne, dryWeight, 1, n);
    vDSP_vsadd (dryWeight, 1, &one, dryWeight, 1, n);
    // The dry copy must be taken before filterBlock overwrites the samples in place.
    vDSP_vmul (samples, 1, dryWeight, 1, dry, 1, n);

    filterBlock (samples, numSamples);

    // The output is wet * filtered + (1 - wet) * dry.
    vDSP_vmul (samples, 1, wet, 1, samples, 1, n);
    vDSP_vadd (samples, 1, dry, 1, samples, 1, n);
}

template <class F>
void SmoothedFilter<F>::processPair (SmoothedFilter& first, float* firstSamples,
                                    SmoothedFilter& second, float* secondSamples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Any fade on either filter falls back to the two separate calls, which keeps the result equal
    // to processing them in turn.
    if (! (first.isSettledIn() && second.isSettledIn()))
    {
        first.processSamples (firstSamples, numSamples);
        second.processSamples (secondSamples, numSamples);
        return;
    }

    // The steps of filterBlock's settled path, for both filters in one loop (biquads as SIMD
    // lanes).
    Settled f[2] { first.beginSettled(), second.beginSettled() };

    if constexpr (isBiquad)
    {
        SettledBiquadPair pair (f[0], f[1]);

        for (int k = 0; k < numSamples; ++k)
        {
            const auto y = pair.step (lanes::Floats { firstSamples[k], secondSamples[k] });
            firstSamples[k] = y[0];
            secondSamples[k] = y[1];
        }

        // Only the state changed during the loop. Storing the lanes back lets endSettled write it
        // into each filter.
        pair.store (f[0], 0);
        pair.store (f[1], 1);
    }
    else
    {
        float* x[2] { firstSamples, secondSamples };

        for (int k = 0; k < numSamples; ++k)
            for (int l = 0; l < 2; ++l)
                x[l][k] = f[l].step (x[l][k]);
    }

    first.endSettled (f[0]);
    second.endSettled (f[1]);
}

template <class F>
void SmoothedFilter<F>::processBand (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (isOut())
    {
        // A band that is out contributes zeros, not the input.
        vDSP_vclr (samples, 1, (vDSP_Length) numSamples);
        return;
    }

    const auto* wet = fillEnableFade (numSamples);
    filterBlock (samples, numSamples);

    // Unlike processSamples, no dry part is added: the band fades to nothing.
    if (wet != nullptr)
        vDSP_vmul (samples, 1, wet, 1, samples, 1, (vDSP_Length) numSamples);
}

template <class F>
float SmoothedFilter<F>::processSample (float x) noexcept
{
    if (isOut())
        return x;

    // Each call advances the crossfade by one step.
    const float t = (float) crossfade.getNextValue();

    if (enable.rampRemaining == 0)
        return step (x, (double) t);

    const float e = (float) enable.getNextValue();
    const float y = step (x, (double) t);
    // The mix e * y + (1 - e) * x is formed in double, with the product e * y taken in float.
    return (float) ((double) (e * y) + (1.0 - (double) e) * (double) x);
}

// The two instantiations the header declares extern.
template class SmoothedFilter<juce::IIRFilter>;
template class SmoothedFilter<VRTLoPass>;
