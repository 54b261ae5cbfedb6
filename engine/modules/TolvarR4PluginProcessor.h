#pragma once

#include "engine/dsp/TolvarR4Filters.h"
#include "engine/dsp/TolvarR4Transfo.h"
#include "engine/dsp/VRTHum.h"
#include "engine/modules/VRTModuleProcessor.h"

#include <array>
#include <atomic>
#include <cmath>

namespace TolvarR4
{

// Filter slope as 0..4 = 6, 12, 18, 24, 36 dB; the normalised value is slope * 0.25.
enum FilterSlopeValues
{
    slope6dB = 0,
    slope12dB,
    slope18dB,
    slope24dB,
    slope36dB
};

// Parameter block of the preamplifier/equaliser; also the layout of a program record. The
// host and the editor read its fields while the audio thread writes them: relaxed atomics.
struct TolvarR4Program
{
    RampedValue inputGain { RampedValue::Law::multiplicative, 1.0 };
    RampedValue outputGain { RampedValue::Law::multiplicative, 1.0 };
    Relaxed<bool> link = true;
    Relaxed<double> hiBoost = 0.0;
    Relaxed<int> hiFreq = 1;
    Relaxed<double> lowBoost = 0.0;
    Relaxed<int> lowFreq = 1;
    RampedValue eqOn { RampedValue::Law::linear, 1.0 };
    RampedValue polarity { RampedValue::Law::linear, 0.0 };
    RampedValue analog { RampedValue::Law::linear, 1.0 };
    Relaxed<double> lpFreq = 1.0;
    Relaxed<int> lpSlope = slope12dB;
    Relaxed<bool> lpOn = false;
    Relaxed<double> hpFreq = 0.0;
    Relaxed<int> hpSlope = slope12dB;
    Relaxed<bool> hpOn = false;
    RampedValue bypass { RampedValue::Law::linear, 0.0 };
    double driveFactor = 7.65;

    static constexpr std::array<RampedValue TolvarR4Program::*, 6> rampedMembers()
    {
        return { &TolvarR4Program::inputGain, &TolvarR4Program::outputGain, &TolvarR4Program::eqOn,
                 &TolvarR4Program::polarity, &TolvarR4Program::analog, &TolvarR4Program::bypass };
    }
};

// Preamplifier/equaliser module: input gain into a fixed drive, high peak, low band,
// low-pass and high-pass, an analogue stage (noise, hum, saturation, transformer), output
// gain, polarity and a crossfaded bypass.
class Tr4500AudioProcessor : public VRTProgramModule<TolvarR4Program>
{
public:
    using TolvarR4Parameter = VRTModuleProcessor::Parameter;

    enum ParameterIndex
    {
        inputGainParam = 0,
        outputGainParam,
        linkParam,
        hiBoostParam,
        hiFreqParam,
        lowBoostParam,
        lowFreqParam,
        eqOnParam,
        polarityParam,
        analogParam,
        lpFreqParam,
        lpSlopeParam,
        lpOnParam,
        hpFreqParam,
        hpSlopeParam,
        hpOnParam,
        bypassParam,
        numParameters
    };

    Tr4500AudioProcessor();
    ~Tr4500AudioProcessor() override;

    //==============================================================================
    juce::String parameterGetName (int i, int maximumLength) const override;
    float valueIn (const TolvarR4Program& block, int i) const override;
    void storeValue (TolvarR4Program& block, int i, float v) const override;
    void parameterSetValue (int i, float v) override;
    juce::String parameterGetText (int i, float v, int maximumLength) const override;
    float parameterGetValueForText (int i, const juce::String& text) const override;
    juce::String getParameterShortName (int i) const override;
    int parameterGetNumSteps (int i) const override;
    float parameterGetDefaultValue (int i) const override;
    bool parameterIsMeta (int i) const override { return i == inputGainParam || i == outputGainParam; }
    int getNumModuleParameters() const override { return numParameters; }
    bool parameterHasOldTaper (int i) const override { return i == hiBoostParam || i == lowBoostParam; }

    // Pushes the whole parameter block into the filter bank.
    void setupFilters() noexcept;

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void restartEffects() noexcept override;
    void releaseResources() override;
    void processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static const juce::String* cHiFreq();   // {"6kHz", "10kHz", "16kHz"}
    static const juce::String* cLowFreq();  // {"30Hz", "60Hz", "100Hz"}
    static const juce::String* cSlope();    // {"6dB", "12dB", "18dB", "24dB", "36dB"}

    // Gain law: dB = 48 v - 24, as a single-precision factor; 0 at -100 dB and below.
    static float gainForValue (float v) noexcept;
    static float valueForGain (double gain) noexcept;

    // Hi/low boost taper and its inverse.

    static int orderForSlope (int slope) noexcept;
    static double frequencyForValue (double v) noexcept;

    //==============================================================================
    juce::AudioSampleBuffer rampBuffer;
    // programNames, programs, currentProgram and lastStateLoadTime live in the frame.
    VRTHum hum;
    TolvarR4Filters filters;
    TolvarR4Transfo transfo;
    Relaxed<float> meterLevel = 0.0f;   // read by the panel
    float meterCoefficient = 0.1f;
    std::atomic<bool> linkMirroring { false };

protected:
    void beginSettingsRestore() override;
    void programApplied() override { requestRetune (retuneAll); }
    // With Link on, a gain set by the host moves the other gain the opposite way.
    void parameterValueSet (int index, float v) override;
public:
    bool governsOthers (int i) const noexcept override { return i == linkParam; }
protected:
    void resetSignalState() noexcept override;
    bool hasFiniteState() const noexcept override { return std::isfinite (meterLevel); }

private:
    // Effects retuned on the audio thread at the start of the next block.
    enum RetuneFlags : juce::uint32
    {
        retuneHiPeak = 1u << 0,
        retuneLow    = 1u << 1,
        retuneEq     = 1u << 2,
        retuneLP     = 1u << 3,
        retuneLPOn   = 1u << 4,
        retuneHP     = 1u << 5,
        retuneHPOn   = 1u << 6,
        retuneAnalog = 1u << 7,
        retuneAll    = 0xffu
    };

    void requestRetune (juce::uint32 flags) noexcept;
    void applyRetune (juce::uint32 flags) noexcept;
    void setupHiPeak() noexcept;
    void processChunk (juce::AudioSampleBuffer& buffer, int numChannels) noexcept;

    std::atomic<juce::uint32> pendingRetune { 0 };
    bool prepared = false;
    int preparedChannels = 0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tr4500AudioProcessor)
};

} // namespace TolvarR4
