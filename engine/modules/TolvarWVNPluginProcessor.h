#pragma once

#include "engine/dsp/TolvarWVNFilters.h"
#include "engine/dsp/TolvarWVNTransfo.h"
#include "engine/dsp/VRTHum.h"
#include "engine/modules/RampedValue.h"
#include "engine/modules/VRTModuleProcessor.h"

#include <array>

namespace TolvarWVN
{

// Settings of one processing set (normal, mid or side). The host and the editor read them
// while the audio thread writes them: relaxed atomics.
struct EqSettings
{
    Relaxed<int32_t> hiAttenFreq = 1;    // 0..2: 10 / 15 / 20 kHz
    Relaxed<double> hiAtten = 0.0;       // 0..1
    Relaxed<double> hiBoost = 0.0;       // 0..1, internal (after the taper inverse)
    Relaxed<int32_t> hiFreq = 3;         // 0..6: 3 / 4 / 5 / 6 / 8 / 10 / 16 kHz
    Relaxed<double> hiQ = 0.5;           // 0..1 bandwidth
    Relaxed<double> loBoost = 0.0;       // 0..1, internal
    Relaxed<int32_t> loFreq = 1;         // 0..2: 30 / 60 / 100 Hz
    Relaxed<double> loAtten = 0.0;       // 0..1, internal
    RampedValue pad { RampedValue::Law::linear, 0.0 }; // linear gain 0.1 .. 1

    EqSettings() noexcept { pad.setTarget (1.0); }
};

// Parameter block of the module; the program records are snapshots of it.
struct TolvarWVNProgram
{
    static constexpr int numSets = 3;   // 0 normal (stereo), 1 mid, 2 side

    TolvarWVNProgram() noexcept
    {
        analog.setTarget (1.0);
        eqIn.setTarget (1.0);
    }

    EqSettings eqSettings[numSets];
    Relaxed<int32_t> activeChannel = 0; // 0 Normal, 1 Mid, 2 Side; above 0 selects mid/side
    RampedValue analog { RampedValue::Law::linear, 0.0 };
    RampedValue eqIn { RampedValue::Law::linear, 0.0 };
    double driveFactor = 7.65;
    RampedValue midSideMix { RampedValue::Law::linear, 0.0 };

    // The smoothed members at block level; the three pads live inside eqSettings.
    static constexpr std::array<RampedValue TolvarWVNProgram::*, 3> rampedMembers()
    {
        return { &TolvarWVNProgram::analog, &TolvarWVNProgram::eqIn, &TolvarWVNProgram::midSideMix };
    }
};

class TolvarWvnAudioProcessor : public VRTProgramModule<TolvarWVNProgram>
{
public:
    using TolvarWVNParameter = VRTModuleProcessor::Parameter;

    static constexpr int numParameters = 30;
    static constexpr int parametersPerSet = 9;

    // Module-local parameter indices: field k of set b is b * 9 + k.
    enum SetField
    {
        kHiAttenFreq = 0, kHiAtten, kHiBoost, kHiFreq, kHiQ, kLoBoost, kLoFreq, kLoAtten, kPad
    };
    enum ModuleParameter
    {
        kActiveChannel = 27, kAnalog = 28, kEqIn = 29
    };

    TolvarWvnAudioProcessor();
    ~TolvarWvnAudioProcessor() override;

    //==============================================================================
    juce::String parameterGetName (int i, int maximumLength) const override;
    float valueIn (const TolvarWVNProgram& block, int i) const override;
    void storeValue (TolvarWVNProgram& block, int i, float v) const override;
    void parameterSetValue (int i, float v) override;
    juce::String parameterGetText (int i, float v, int maximumLength) const override;
    float parameterGetValueForText (int i, const juce::String& text) const override;
    juce::String getParameterShortName (int i) const override;
    int parameterGetNumSteps (int i) const override;
    float parameterGetDefaultValue (int i) const override;
    int getNumModuleParameters() const override { return numParameters; }
    bool parameterHasOldTaper (int i) const override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void restartEffects() noexcept override;
    void releaseResources() override;
    void processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Value laws of the tapered amounts and of the pad.
    static double padGainFromNormalised (double v) noexcept;
    static double normalisedFromPadGain (double g) noexcept;

    // Input channel count of the module's bus (read by the panel).
    int numInputChannels = 2;

    juce::AudioSampleBuffer rampBuffer;
    int preparedBlockSize = 0;

    TolvarWVNFilters stereoFilters;
    TolvarWVNFilters midFilters;
    TolvarWVNFilters sideFilters;
    TolvarWVNTransfo transfo;
    VRTHum hum;

protected:
    void applyProgram (int index) override;
    void programApplied() override;
    void numChannelsChanged() override;
    void resetSignalState() noexcept override;

private:
    void processSection (juce::AudioSampleBuffer& buffer) noexcept;
    TolvarWVNFilters& filterSet (int set) noexcept;
    void retuneSet (int set);
    void retuneAllSets();
    void updateBoostSaturation() noexcept;
    void prepareRamps (double sampleRate) noexcept;
    void fillProgramRecords();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvarWvnAudioProcessor)
};

} // namespace TolvarWVN
