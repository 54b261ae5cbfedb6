#pragma once

#include "engine/dsp/SmoothedFilter.h"
#include "engine/dsp/VRTEffect.h"
#include "engine/modules/RampedValue.h"

#include <memory>
#include <vector>

// Filter bank of the passive equaliser: high attenuation shelf, high boost peak, a parallel
// low boost band (one-pole low-pass times a gain) and a low attenuation shelf per channel.
// The low band corners and gain come from a model of the passive resistor-capacitor network.
class TolvarWVNFilters : public VRTEffect
{
public:
    struct TolvarWVNFiltersChannel
    {
        SmoothedFilter<juce::IIRFilter> hiAttenShelf;
        SmoothedFilter<juce::IIRFilter> hiBoostPeak;
        SmoothedFilter<VRTLoPass> loBoostLowPass;
        SmoothedFilter<juce::IIRFilter> loAttenShelf;

        template <class Fn>
        void forEachFilter (Fn&& fn)
        {
            fn (hiAttenShelf);
            fn (hiBoostPeak);
            fn (loBoostLowPass);
            fn (loAttenShelf);
        }
    };

    // Amounts at or below this switch the low bands out.
    static constexpr double bandOffThreshold = 0.025;

    TolvarWVNFilters();
    ~TolvarWVNFilters() override;

    void prepareToPlay (double newSampleRate, int newNumChannels) override;
    void releaseResources() override;

    // The channel argument is ignored: the set runs its state 0 alone on these samples.
    void processSamples (float* samples, int numSamples, int channel) override;
    void processSamples (float* const* channelData, int numSamples) override;

    // Runs the first min (states, numChannelsAvailable) channel states over channelData.
    void processChannels (float* const* channelData, int numChannelsAvailable, int numSamples) noexcept;

    void setHiAtten (int selector, double amount);
    void setHi (int selector, double boost, double bandwidth);
    void setLo (int selector, double boost, double attenuation);

    // Ends every coefficient crossfade and enable fade and the band gain ramp.
    void settle() noexcept;

    // Back to the state prepareToPlay leaves, for the same rate and channels, without
    // allocating: every filter passing through, settled and clear.
    void restart() noexcept;
    void reset() noexcept override;

    int getNumChannelStates() const noexcept { return (int) channels.size(); }

    std::vector<std::unique_ptr<TolvarWVNFiltersChannel>> channels;
    RampedValue loBoostGain { RampedValue::Law::multiplicative, 0.0 };
    bool boostSaturation = true;
    juce::AudioSampleBuffer scratch;

    //==============================================================================
    // Coefficient design (pure functions of the settings and the sample rate).
    // Each returns b0, b1, b2, a1, a2 divided by a0, in single precision.
    static juce::IIRCoefficients hiAttenCoefficients (int selector, double amount, double sampleRate);
    static juce::IIRCoefficients hiBoostCoefficients (int selector, double boost, double bandwidth, double sampleRate);
    static juce::IIRCoefficients loAttenCoefficients (int selector, double attenuation, double sampleRate);

    // Cookbook shelf (low, or high when `high`) of amplitude A at w = 2 pi f / fs; the slope
    // S enters as slopeTerm = 1 / S - 1.
    static juce::IIRCoefficients shelfCoefficients (bool high, double A, double w, double slopeTerm);

    // Network model of the low band.
    struct LowNetwork
    {
        double attenCornerHz;   // fT
        double boostCornerHz;   // fB
        double boostGain;       // gB
        double shelfA;          // A of the attenuation shelf
    };
    static LowNetwork lowNetwork (int selector, double boost, double attenuation) noexcept;

private:
    // Two channels whose filters are all settled, the low bands in or out in both: every filter
    // in one per-sample loop, the two channels as SIMD lanes, the same steps as the block-wise
    // path. One channel runs in both lanes, which then agree.
    void processSettledPair (TolvarWVNFiltersChannel& first, float* firstSamples,
                             TolvarWVNFiltersChannel& second, float* secondSamples,
                             const float* gain, int numSamples) noexcept;
};
