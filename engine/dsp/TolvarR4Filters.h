#pragma once

#include "engine/dsp/VRTDesign.h"

#include "engine/dsp/SmoothedFilter.h"
#include "engine/dsp/VRTEffect.h"
#include "engine/modules/RampedValue.h"

#include <array>
#include <memory>
#include <vector>

// Second-order section in transposed direct form II, single precision; outputs of magnitude
// 1e-8 or less are written (and fed back) as exact zeros. An inactive section passes its input.
struct TolvarR4Biquad
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
    bool active = false;

    void setCoefficients (const VRTDesign::Biquad& d) noexcept { setCoefficients (d.b0, d.b1, d.b2, d.a1, d.a2); }

    void setCoefficients (double nb0, double nb1, double nb2, double na1, double na2) noexcept
    {
        b0 = (float) nb0; b1 = (float) nb1; b2 = (float) nb2; a1 = (float) na1; a2 = (float) na2;
        active = true;
    }

    void makeInactive() noexcept
    {
        setCoefficients (1.0, 0.0, 0.0, 0.0, 0.0);
        active = false;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    float processSample (float x) noexcept
    {
        float y = b0 * x + s1;

        if (! (y < -1.0e-8f || y > 1.0e-8f))
            y = 0.0f;

        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    std::array<float, 5> coefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }

    // processSamples of two sections over two blocks, side by side while both are active so
    // that the two recursions overlap; the same as the two calls in turn.
    static void processPair (TolvarR4Biquad& first, float* firstSamples,
                             TolvarR4Biquad& second, float* secondSamples, int numSamples) noexcept
    {
        if (! (first.active && second.active))
        {
            first.processSamples (firstSamples, numSamples);
            second.processSamples (secondSamples, numSamples);
            return;
        }

        TolvarR4Biquad a = first, b = second;

        for (int k = 0; k < numSamples; ++k)
        {
            firstSamples[k] = a.processSample (firstSamples[k]);
            secondSamples[k] = b.processSample (secondSamples[k]);
        }

        first.s1 = a.s1; first.s2 = a.s2;
        second.s1 = b.s1; second.s2 = b.s2;
    }

    // processSample over the block, with the section in locals (the samples may not alias it).
    void processSamples (float* samples, int numSamples) noexcept
    {
        if (! active)
            return;

        TolvarR4Biquad local = *this;

        for (int k = 0; k < numSamples; ++k)
            samples[k] = local.processSample (samples[k]);

        s1 = local.s1;
        s2 = local.s2;
    }
};

// One-pole section y = a x + b state, in double precision.
struct TolvarR4OnePole
{
    double a = 1.0, b = 0.0, state = 0.0;

    void set (double na, double nb) noexcept { a = na; b = nb; }
    bool isIdentity() const noexcept { return a == 1.0 && b == 0.0; }
};

// Butterworth-family sections of the bank's filters, at K = VRTDesign::prewarp (f, fs).
namespace TolvarR4Design
{
    // Bilinear second-order low-pass / high-pass with damping d at K = prewarp (f, fs):
    // H(s) = 1 / (s^2 + d s + 1) and s^2 / (s^2 + d s + 1).
    void lowPass (TolvarR4Biquad& section, double K, double damping) noexcept;
    void highPass (TolvarR4Biquad& section, double K, double damping) noexcept;
}

// Low-pass of order 1..4 (cascade of equal one-poles) or 6 (three Butterworth sections).
struct TolvarR4LowPassState
{
    TolvarR4LowPassState() noexcept;
    TolvarR4LowPassState (const TolvarR4LowPassState&) = default;

    // Copies coefficients and states; the glide restarts from the source's current cutoff
    // towards its target over 0.1 s.
    TolvarR4LowPassState& operator= (const TolvarR4LowPassState& other) noexcept;

    void setup (double frequency) noexcept;
    float run (float x) noexcept;
    void processBlock (float* samples, int numSamples) noexcept;
    // processBlock of two states over two blocks; their sections side by side.
    static void processPair (TolvarR4LowPassState& first, float* firstSamples,
                             TolvarR4LowPassState& second, float* secondSamples, int numSamples) noexcept;
    bool isGliding() const noexcept { return cutoff.rampRemaining != 0; }

    TolvarR4Biquad biquads[3];
    TolvarR4OnePole poles[4];
    double sampleRate = 44100.0;
    RampedValue cutoff { RampedValue::Law::linear, 20000.0 };
    int order = 2;

private:
    void processPoles (float* samples, int numSamples) noexcept;
};

// High-pass of order 1, 2, 3, 4 or 6: Butterworth sections plus, for odd orders, a one-pole
// high-pass (input minus its one-pole low-pass).
struct TolvarR4HiPassState
{
    TolvarR4HiPassState() noexcept;
    TolvarR4HiPassState (const TolvarR4HiPassState&) = default;
    TolvarR4HiPassState& operator= (const TolvarR4HiPassState& other) noexcept;

    void setup (double frequency) noexcept;
    float run (float x) noexcept;
    void processBlock (float* samples, int numSamples) noexcept;
    // processBlock of two states over two blocks; their sections side by side.
    static void processPair (TolvarR4HiPassState& first, float* firstSamples,
                             TolvarR4HiPassState& second, float* secondSamples, int numSamples) noexcept;
    bool isGliding() const noexcept { return cutoff.rampRemaining != 0; }

    TolvarR4Biquad biquads[3];
    TolvarR4OnePole pole;
    double sampleRate = 44100.0;
    RampedValue cutoff { RampedValue::Law::linear, 20.0 };
    int order = 2;

private:
    void processPole (float* samples, int numSamples) noexcept;
};

struct TolvarR4FilterChannel
{
    SmoothedFilter<juce::IIRFilter> hiPeak;
    SmoothedFilter<VRTLoPass> lowBand;

    TolvarR4LowPassState lpFading, lpActive, lpNext;
    RampedValue lpCrossfade { RampedValue::Law::linear, 1.0 };
    bool lpPending = false;

    TolvarR4HiPassState hpFading, hpActive, hpNext;
    RampedValue hpCrossfade { RampedValue::Law::linear, 1.0 };
    bool hpPending = false;
};

// Filter bank of the preamplifier/equaliser: per channel a high peak, a low band, a
// low-pass and a high-pass; sections fade in and out, order changes crossfade.
class TolvarR4Filters : public VRTEffect
{
public:
    TolvarR4Filters();

    void prepareToPlay (double newSampleRate, int newNumChannels) override;
    void releaseResources() override;

    using VRTEffect::processSamples;
    void processSamples (float*, int, int) override {}
    void processSamples (float* const* channelData, int numSamples) override;

    // Low band as an RC network: position 0/1/2 (30/60/100 Hz) and amount 0..1.
    void setLo (int frequencyIndex, double amount) noexcept;
    void setLP (double frequency, int order) noexcept;
    void setHP (double frequency, int order) noexcept;

    // Ends every crossfade, glide and fade at its target.
    void settle() noexcept;
    void reset() noexcept override;

    std::vector<std::unique_ptr<TolvarR4FilterChannel>> channels;
    juce::AudioSampleBuffer work;
    RampedValue lowGain { RampedValue::Law::multiplicative, 0.0 };
    RampedValue eqRamp { RampedValue::Law::linear, 0.0 };
    RampedValue lpRamp { RampedValue::Law::linear, 0.0 };
    RampedValue hpRamp { RampedValue::Law::linear, 0.0 };
    int lpOrder = 0;
    int hpOrder = 0;
    RampedValue analogRamp { RampedValue::Law::linear, 1.0 };

private:
    template <class State>
    void setFilter (double frequency, int order, int& bankOrder,
                    State TolvarR4FilterChannel::* fading, State TolvarR4FilterChannel::* active,
                    State TolvarR4FilterChannel::* next, RampedValue TolvarR4FilterChannel::* crossfade,
                    bool TolvarR4FilterChannel::* pending) noexcept;

    template <class State>
    void runFilter (float* x, int n, State& fading, State& active, State& next,
                    RampedValue& crossfade, bool& pending) noexcept;
};
