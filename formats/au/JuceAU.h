#pragma once

// The plug-in as an Audio Unit effect: the channel strip behind the effect base.
#include "formats/au/AUMIDIBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

class JuceAU : public AUMIDIEffectBase,
               private juce::AudioProcessorListener
{
public:
    explicit JuceAU (AudioComponentInstance component);
    ~JuceAU() override;

    static constexpr OSStatus kVersion = 0x00010200; // 1.2.0

    OSStatus Version() override { return kVersion; }
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset (AudioUnitScope scope, AudioUnitElement element) override;

    OSStatus GetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData) override;
    OSStatus SetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                          const void* inData, UInt32 inDataSize) override;

    OSStatus GetParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                           AudioUnitParameterValue& outValue) override;
    OSStatus SetParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                           AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus GetParameterInfo (AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    OSStatus GetParameterValueStrings (AudioUnitScope scope, AudioUnitParameterID id, CFArrayRef* outStrings) override;

    OSStatus ProcessBufferLists (AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                 AudioBufferList& outBuffer, UInt32 frames) override;
    OSStatus Render (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 frames) override;

    OSStatus SaveState (CFPropertyListRef* outData) override;
    OSStatus RestoreState (CFPropertyListRef plist) override;
    OSStatus GetPresets (CFArrayRef* outData) const override;
    OSStatus NewFactoryPresetSet (const AUPreset& preset) override;

    Float64 GetLatency() override;
    Float64 GetTailTime() override;
    bool SupportsTail() override { return true; }
    bool StreamFormatWritable (AudioUnitScope scope, AudioUnitElement element) override;
    UInt32 SupportedNumChannels (const AUChannelInfo** outInfo) override;

    OSStatus StartNote (UInt32, UInt32, UInt32*, UInt32, const void*) override { return kAudioUnitErr_PropertyNotInUse; }
    OSStatus StopNote (UInt32, UInt32, UInt32) override { return kAudioUnitErr_PropertyNotInUse; }
    OSStatus HandleMidiEvent (UInt8, UInt8, UInt8, UInt8, UInt32) override { return kAudioUnitErr_PropertyNotInUse; }
    OSStatus HandleSysEx (const UInt8*, UInt32) override { return kAudioUnitErr_PropertyNotInUse; }

    juce::AudioProcessor& GetProcessor() const noexcept { return *juceFilter; }
    const AudioTimeStamp& LastTimeStamp() const noexcept { return lastTimeStamp; }

    // The dictionary key of the plug-in's own state blob.
    static CFStringRef StateKey();

private:
    std::unique_ptr<juce::AudioProcessor> juceFilter;
    juce::MidiBuffer midiEvents;
    AudioTimeStamp lastTimeStamp {};
    UInt32 sliceStart = 0;
    int numParameters = 0;
    std::vector<AUPreset> presets;

    juce::AudioProcessorParameter* parameter (AudioUnitParameterID id) const;
    // Positions of a stepped parameter, or 0 for a continuous one.
    int stepsOf (const juce::AudioProcessorParameter& p) const;
    AudioUnitParameterValue toAUValue (const juce::AudioProcessorParameter& p, float normalised) const;
    float toNormalised (const juce::AudioProcessorParameter& p, AudioUnitParameterValue value) const;
    void applyScheduledParameters (UInt32 frames);

    // The host's parameter listeners hear of every change the strip makes itself (a program,
    // a Link mirror, a restore), on the host thread that caused it, never on the render thread.
    // A change made on the render thread (a scheduled value and what it moves) is told at the
    // next host call that reads or writes values: each parameter whose value differs from the
    // one the host last knew.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void notifyParameter (int index);
    void tellRenderChanges();
    bool isRenderThread() const noexcept;

    std::unique_ptr<std::atomic<float>[]> knownByHost;   // normalised, per parameter
    std::atomic<bool> renderChangedValues { false };
    std::atomic<std::thread::id> renderThread {};
};
