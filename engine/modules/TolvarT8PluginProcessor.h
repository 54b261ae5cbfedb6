#pragma once

#include "engine/dsp/TolvarT8Compression.h"
#include "engine/dsp/TolvarT8Transfo.h"
#include "engine/dsp/VRTHum.h"
#include "engine/modules/RampedValue.h"
#include "engine/modules/VRTModuleProcessor.h"

#include <array>

namespace TolvarT8
{

// Parameter block of the compressor module; a program record is a copy of it.
// Every ramped member follows the linear law. The host and the editor read its fields while
// the audio thread writes them: relaxed atomics.
struct TolvarT8Program
{
    TolvarT8Program() noexcept;

    RampedValue inputLevel { RampedValue::Law::linear, 0.0 };   // amount 0..1
    RampedValue outputLevel { RampedValue::Law::linear, 0.0 };  // amount 0..1
    Relaxed<int> attack = 2;                                    // 0 Fast, 1 Medium, 2 Slow
    Relaxed<int> release = 0;                                   // 0 Fast, 1 Medium, 2 Slow
    RampedValue mix { RampedValue::Law::linear, 0.0 };          // wet share
    Relaxed<int> ratio = 0;                                     // 0 4:1, 1 12:1, 2 100:1
    Relaxed<int> scHpf = 0;                                     // 0 off, 1 100 Hz, 2 300 Hz
    Relaxed<double> contAttack = 0.5;
    Relaxed<double> contRelease = 0.5;
    RampedValue stereoLink { RampedValue::Law::linear, 0.0 };
    RampedValue bypass { RampedValue::Law::linear, 0.0 };
    Relaxed<bool> contOn = false;
    RampedValue linkOn { RampedValue::Law::linear, 0.0 };
    RampedValue analogOn { RampedValue::Law::linear, 0.0 };
    double biasTrim = 0.544;
    double driveFactor = 7.65;
    Relaxed<double> gainReductionDb = 0.0;

    static constexpr std::array<RampedValue TolvarT8Program::*, 7> rampedMembers()
    {
        return { &TolvarT8Program::inputLevel, &TolvarT8Program::outputLevel, &TolvarT8Program::mix,
                 &TolvarT8Program::stereoLink, &TolvarT8Program::bypass, &TolvarT8Program::linkOn,
                 &TolvarT8Program::analogOn };
    }
};

// Compressor module: a feedback compressor with a fixed drive in front, an Analog stage
// (noise, hum, clip, transformer) and a crossfaded bypass.
class Nqet8AudioProcessor : public VRTProgramModule<TolvarT8Program>
{
public:
    using TolvarT8Parameter = VRTModuleProcessor::Parameter;

    enum ParameterIndex
    {
        inputIndex = 0,
        outputIndex,
        attackIndex,
        releaseIndex,
        mixIndex,
        ratioIndex,
        scHpfIndex,
        contAttackIndex,
        contReleaseIndex,
        stereoLinkIndex,
        bypassIndex,
        contOnIndex,
        linkOnIndex,
        analogOnIndex,
        numParameters
    };

    static constexpr double driveClip = 16.0;
    static constexpr double meterFloorDb = -100.0;
    static constexpr double meterTimeSeconds = 0.25;
    static constexpr int rampBufferExtraChannels = 5;

    Nqet8AudioProcessor();
    ~Nqet8AudioProcessor() override;

    //==============================================================================
    juce::String parameterGetName (int i, int maximumLength) const override;
    float valueIn (const TolvarT8Program& block, int i) const override;
    void storeValue (TolvarT8Program& block, int i, float v) const override;
    void parameterSetValue (int i, float v) override;
    juce::String parameterGetText (int i, float v, int maximumLength) const override;
    float parameterGetValueForText (int i, const juce::String& text) const override;
    juce::String getParameterShortName (int i) const override;
    int parameterGetNumSteps (int i) const override;
    float parameterGetDefaultValue (int i) const override;
    int getNumModuleParameters() const override { return numParameters; }
    bool parameterHasOldTaper (int i) const override { return i == inputIndex || i == outputIndex; }

    // Pushes attack, release, ratio, side-chain filter and bias trim into the compressor.
    void updateCompression() noexcept;

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void restartEffects() noexcept override;
    void releaseResources() override;
    void processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    using VRTModuleProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    static const juce::String* cTiming(); // {"Fast", "Medium", "Slow"}
    static const juce::String* cRatio();  // {"4:1", "12:1", "100:1"}
    static const juce::String* cHPF();    // {"OFF", "100Hz", "300Hz"}

    static const char* const settingsTag;

    // Amount law of Input and Output: 0.25 v up to v = 0.6, 2.125 v - 1.125 above; and its inverse.

    // Attack and release resistances (ohms) of the continuous controls.
    static double continuousAttackOhms (double a) noexcept;
    static double continuousReleaseOhms (double r) noexcept;

    TolvarT8Compression compressor;
    TolvarT8Transfo transfo;
    VRTHum hum;
    juce::AudioSampleBuffer rampBuffer;
    double meterCoefficient;
    int preparedBlockSize = 0;

protected:
    void programApplied() override;
    void resetSignalState() noexcept override;

private:
    void processSection (juce::AudioSampleBuffer& buffer) noexcept;
    void updateMeter() noexcept;
    void decayMeter() noexcept { gainReductionDb *= 1.0 - meterCoefficient; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Nqet8AudioProcessor)
};

} // namespace TolvarT8
