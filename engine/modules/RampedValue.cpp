/*
 * Holds a parameter's value and moves it toward a target over a fixed number of samples, by equal
 * steps or equal factors. prepare sets the length, setTarget starts a ramp, and fillBlock or
 * getNextValue advance it.
 */
#include "engine/modules/RampedValue.h"

#include <algorithm>
#include <cmath>

void RampedValue::prepare (double sampleRate) noexcept
{
    // At 48 kHz this is 4800 samples. Rates above about 655 kHz are held at 65535.
    const double samples = std::floor (0.1 * sampleRate);
    rampLength = (uint16_t) std::clamp (samples, 1.0, 65535.0);
    current = target;
    rampRemaining = 0;
}

void RampedValue::setTarget (double x) noexcept
{
    // A change of less than 1e-6 from the current value snaps at once instead of ramping.
    if (std::abs (x - current) < jumpThreshold)
    {
        target = x;
        current = x;
        rampRemaining = 0;
        return;
    }

    if (x == target)
        return;

    target = x;

    if (law == Law::linear)
    {
        step = (x - current) / rampLength;
    }
    else
    {
        // Both ends are floored so the ratio stays positive and finite. A ramp from 0 to 1 runs
        // from 0.01 by a factor of 100^(1 / rampLength).
        current = std::max (current.load(), multiplicativeFloor);
        target = std::max (target.load(), multiplicativeFloor);
        step = std::pow (target / current, 1.0 / rampLength);
    }

    rampRemaining = rampLength;
}

void RampedValue::fillBlock (float* dest, int numSamples) noexcept
{
    const int m = std::min ((int) rampRemaining, numSamples);
    const double d = step;
    double value = current;
    int k = 0;

    if (law == Law::linear)
        for (; k < m; ++k) { value += d; dest[k] = (float) value; }
    else
        for (; k < m; ++k) { value *= d; dest[k] = (float) value; }

    current = value;
    rampRemaining = (uint16_t) (rampRemaining - m);

    // Samples past the ramp hold the last computed value, which float rounding may leave slightly
    // off the target.
    std::fill (dest + k, dest + std::max (numSamples, k), (float) value);
}

double RampedValue::getNextValue() noexcept
{
    // The final step assigns the target outright, so accumulated rounding does not remain.
    if (rampRemaining == 1)
    {
        current = target;
        rampRemaining = 0;
    }
    else if (rampRemaining != 0)
    {
        current += step;
        rampRemaining = (uint16_t) (rampRemaining - 1);
    }

    return current;
}
