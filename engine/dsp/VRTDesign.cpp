/*
 * Clamps each design frequency into 2 Hz .. 0.49 fs, then turns it into a prewarped tangent, a
 * peaking biquad or a one-pole coefficient, so that every section stays stable.
 */
#include "engine/dsp/VRTDesign.h"

#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double minimumFrequency = 2.0;
constexpr double maximumFrequencyRatio = 0.49;
}

double VRTDesign::limitFrequency (double frequency, double sampleRate) noexcept
{
    const double ceiling = maximumFrequencyRatio * sampleRate;
    // The negated comparison also sends a NaN frequency to the 2 Hz floor. At 48 kHz the ceiling
    // is 23520 Hz.
    if (! (frequency > minimumFrequency)) return minimumFrequency;
    return frequency < ceiling ? frequency : ceiling;
}

double VRTDesign::prewarp (double frequency, double sampleRate) noexcept
{
    return std::tan (pi * limitFrequency (frequency, sampleRate) / sampleRate);
}

VRTDesign::Biquad VRTDesign::peak (double frequency, double sampleRate, double A, double q) noexcept
{
    const double w0 = 2.0 * pi * limitFrequency (frequency, sampleRate) / sampleRate;
    const double alpha = std::sin (w0) * 0.5 / q;
    const double d = 1.0 + alpha / A;
    const double b1 = -2.0 * std::cos (w0) / d;
    // The cos term appears in both numerator and denominator, so b1 is also returned as a1; every
    // term is divided by d to make a0 = 1.
    return { (1.0 + alpha * A) / d, b1, (1.0 - alpha * A) / d, b1, (1.0 - alpha / A) / d };
}

double VRTDesign::onePole (double frequency, double sampleRate) noexcept
{
    return 1.0 - std::exp (-2.0 * pi * limitFrequency (frequency, sampleRate) / sampleRate);
}
