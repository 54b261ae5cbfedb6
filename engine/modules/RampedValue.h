#pragma once

#include "engine/modules/Relaxed.h"

#include <cstdint>

// Per-parameter smoothing record: a target reached over rampLength samples, either by
// equal increments (linear) or by equal factors (multiplicative, floored at 0.01).
struct RampedValue
{
    enum class Law : uint8_t { linear, multiplicative };

    static constexpr uint16_t defaultRampLength = 100;
    static constexpr double jumpThreshold = 1.0e-6;
    static constexpr double multiplicativeFloor = 0.01;

    RampedValue() = default;
    RampedValue (Law rampLaw, double initialValue) noexcept
        : current (initialValue), target (initialValue), law (rampLaw) {}

    // Ramp length = (int) (0.1 * sampleRate), at least 1; any running ramp ends at its target.
    void prepare (double sampleRate) noexcept;

    void setTarget (double x) noexcept;

    // Advances the ramp over numSamples and writes the per-sample values; no snap at the end.
    void fillBlock (float* dest, int numSamples) noexcept;

    // One step; the last step of a ramp lands exactly on the target.
    double getNextValue() noexcept;

    bool isRamping() const noexcept { return rampRemaining != 0; }

    // Ends any ramp at once: on x, or on the present target.
    void jumpTo (double x) noexcept  { current = x; target = x; rampRemaining = 0; }
    void finish() noexcept           { current = target; rampRemaining = 0; }

    // A switch-like value as a normalised parameter value.
    float switchValue() const noexcept { return target >= 0.5 ? 1.0f : 0.0f; }

    // Relaxed atomics: the audio thread advances the ramp while the host and the editor read
    // (and copy) the record.
    Relaxed<uint16_t> rampLength = defaultRampLength;
    Relaxed<uint16_t> rampRemaining = 0;
    Relaxed<double> current = 0.0;
    Relaxed<double> target = 0.0;
    Relaxed<double> step = 0.0;
    Relaxed<Law> law = Law::linear;
};
