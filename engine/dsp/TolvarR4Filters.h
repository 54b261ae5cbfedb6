#pragma once

#include "engine/dsp/VRTDesign.h"

#include "engine/dsp/Lanes.h"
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

// TolvarR4Biquad::processSample on two lanes (two channels), the same arithmetic lane by lane.
struct TolvarR4BiquadLanes
{
    TolvarR4BiquadLanes (const TolvarR4Biquad& a, const TolvarR4Biquad& b) noexcept
        : c { { a.b0, b.b0 }, { a.b1, b.b1 }, { a.b2, b.b2 }, { a.a1, b.a1 }, { a.a2, b.a2 } },
          s1 { a.s1, b.s1 }, s2 { a.s2, b.s2 } {}

    lanes::Floats step (lanes::Floats x) noexcept
    {
        const auto threshold = lanes::splat (1.0e-8f);
        lanes::Floats y = c[0] * x + s1;
        y = (lanes::Floats) ((lanes::FloatMask) y & ((y < -threshold) | (y > threshold)));   // else 0, NaN included
        s1 = c[1] * x - c[3] * y + s2;
        s2 = c[2] * x - c[4] * y;
        return y;
    }

    // Both lanes take the coefficients of one section.
    void setCoefficients (const TolvarR4Biquad& section) noexcept
    {
        const auto set = section.coefficients();

        for (size_t i = 0; i < 5; ++i)
            c[i] = lanes::splat (set[i]);
    }

    void storeState (TolvarR4Biquad& section, int lane) const noexcept
    {
        section.s1 = s1[lane];
        section.s2 = s2[lane];
    }

    lanes::Floats c[5], s1, s2;   // b0, b1, b2, a1, a2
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

// The library values of a cutoff's design: K = VRTDesign::prewarp (f, fs) and
// a = VRTDesign::onePole (f, fs), each computed only where the order uses it.
struct TolvarR4Tuning
{
    double K = 0.0, a = 0.0;
};

// Low-pass of order 1..4 (cascade of equal one-poles) or 6 (three Butterworth sections).
struct TolvarR4LowPassState
{
    TolvarR4LowPassState() noexcept;
    TolvarR4LowPassState (const TolvarR4LowPassState&) = default;

    // Copies coefficients and states; the glide restarts from the source's current cutoff
    // towards its target over 0.1 s.
    TolvarR4LowPassState& operator= (const TolvarR4LowPassState& other) noexcept;

    // As a new state at the rate: default order and cutoff, clear memories, no glide.
    void restart (double rate) noexcept;

    void setup (double frequency) noexcept { setup (tuning (frequency)); }
    TolvarR4Tuning tuning (double frequency) const noexcept;
    void setup (const TolvarR4Tuning& values) noexcept;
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
    // processPoles of two states over two blocks; as lanes while their identity poles agree.
    static void processPolePair (TolvarR4LowPassState& first, float* firstSamples,
                                 TolvarR4LowPassState& second, float* secondSamples, int numSamples) noexcept;
};

// High-pass of order 1, 2, 3, 4 or 6: Butterworth sections plus, for odd orders, a one-pole
// high-pass (input minus its one-pole low-pass).
struct TolvarR4HiPassState
{
    TolvarR4HiPassState() noexcept;
    TolvarR4HiPassState (const TolvarR4HiPassState&) = default;
    TolvarR4HiPassState& operator= (const TolvarR4HiPassState& other) noexcept;

    // As a new state at the rate: default order and cutoff, clear memories, no glide.
    void restart (double rate) noexcept;

    void setup (double frequency) noexcept { setup (tuning (frequency)); }
    TolvarR4Tuning tuning (double frequency) const noexcept;
    void setup (const TolvarR4Tuning& values) noexcept;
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

    // Back to the state prepareToPlay leaves, for the same rate and channels, without
    // allocating: new sections with clear memories, nothing fading, no order built yet.
    void restart() noexcept;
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

    // run() of two states whose glides agree, side by side: the library calls of the glide's
    // steps first (independent of one another, so they overlap), then per sample the step's
    // coefficients, computed once for both, and the samples of both as lanes.
    template <class State, class Lanes>
    void glidePair (State& first, float* firstSamples, State& second, float* secondSamples, int n) noexcept;

    static constexpr int glidePiece = 64;
    TolvarR4Tuning glideTunings[glidePiece];
};
