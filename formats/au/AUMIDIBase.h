/*
 * Declares the MIDI-receiving half of an instance and AUMIDIEffectBase, which joins it with
 * AUEffectBase. AUMIDIBase keeps a reference to its owning AUBase, which it uses to check whether
 * the unit is initialized. Incoming data passes through MIDIEvent to HandleMidiEvent and
 * HandleNonNoteEvent, and then to one of the Handle methods, each of which does nothing and
 * returns noErr unless a subclass overrides it. AUMIDIEffectBase forwards MIDIEvent and SysEx to
 * AUMIDIBase and chains its property calls through the Delegate methods.
 */
#pragma once

#include "formats/au/AUEffectBase.h"

// The MIDI-receiving part of an instance: channel messages split by status, system-exclusive
// data, and the MIDI-names property.
class AUMIDIBase
{
public:
    // The owner is held by reference, so it must outlive this object; AUMIDIEffectBase passes
    // itself.
    explicit AUMIDIBase (AUBase& owner) : mAUBaseInstance (owner) {}
    virtual ~AUMIDIBase() = default;

    // Takes whole 32-bit values; only the low byte of each data value is used.
    virtual OSStatus MIDIEvent (UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetFrame);
    virtual OSStatus SysEx (const UInt8* data, UInt32 length);

    virtual OSStatus DelegateGetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                              UInt32& outDataSize, Boolean& outWritable);
    virtual OSStatus DelegateGetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData);
    virtual OSStatus DelegateSetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                          const void* inData, UInt32 inDataSize);

    // The status passed here is the type nibble alone, e.g. 0x90; the channel arrives separately.
    virtual OSStatus HandleMidiEvent (UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 offsetFrame);
    virtual OSStatus HandleNonNoteEvent (UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 offsetFrame);
    virtual OSStatus GetXMLNames (CFURLRef* outNameDocument);

    // Each handler's default accepts the message and does nothing, so a subclass overrides only
    // the messages it needs.
    virtual OSStatus HandleNoteOn (UInt8, UInt8, UInt8, UInt32) { return noErr; }
    virtual OSStatus HandleNoteOff (UInt8, UInt8, UInt8, UInt32) { return noErr; }
    virtual OSStatus HandleControlChange (UInt8, UInt8, UInt8, UInt32) { return noErr; }
    virtual OSStatus HandlePitchWheel (UInt8, UInt8, UInt8, UInt32) { return noErr; }
    virtual OSStatus HandleChannelPressure (UInt8, UInt8, UInt32) { return noErr; }
    virtual OSStatus HandleProgramChange (UInt8, UInt8) { return noErr; }
    virtual OSStatus HandlePolyPressure (UInt8, UInt8, UInt8, UInt32) { return noErr; }
    virtual OSStatus HandleResetAllControllers (UInt8) { return noErr; }
    virtual OSStatus HandleAllNotesOff (UInt8) { return noErr; }
    virtual OSStatus HandleAllSoundOff (UInt8) { return noErr; }
    virtual OSStatus HandleSysEx (const UInt8*, UInt32) { return noErr; }

private:
    // A reference, so the owner is fixed for this object's lifetime.
    AUBase& mAUBaseInstance;
};

// An effect that also receives MIDI.
class AUMIDIEffectBase : public AUEffectBase, public AUMIDIBase
{
public:
    // Unlike AUEffectBase, in-place processing defaults to false here.
    AUMIDIEffectBase (AudioComponentInstance instance, bool inProcessesInPlace = false);

    // Forwards to AUMIDIBase, so the status split and routing there apply.
    OSStatus MIDIEvent (UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetFrame) override
    {
        return AUMIDIBase::MIDIEvent (status, data1, data2, offsetFrame);
    }
    OSStatus SysEx (const UInt8* data, UInt32 length) override { return AUMIDIBase::SysEx (data, length); }

    OSStatus GetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData) override;
    OSStatus SetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                          const void* inData, UInt32 inDataSize) override;
};

// Fast-dispatch MIDI function handed out through kAudioUnitProperty_FastDispatch.
OSStatus AUMIDIEffectBaseMIDIEvent (void* instance, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetFrame);
