/*
 * Turns raw MIDI channel messages into calls on overridable handlers, and serves the MIDI-names
 * property for an AUMIDIEffectBase. MIDIEvent splits the status byte into message type and
 * channel; HandleMidiEvent sorts out notes; HandleNonNoteEvent routes everything else by type and
 * controller number. AUMIDIEffectBase asks AUEffectBase first for every property and turns to the
 * Delegate methods only when the base answers kAudioUnitErr_InvalidProperty. It answers the
 * fast-dispatch property itself, handing out the C function AUMIDIEffectBaseMIDIEvent, which casts
 * its instance pointer back to an AUMIDIEffectBase and calls MIDIEvent.
 */
#include "formats/au/AUMIDIBase.h"

#include <cstring>

OSStatus AUMIDIBase::MIDIEvent (UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetFrame)
{
    // The high nibble is the message type and the low nibble the channel, e.g. status 0x93 gives
    // type 0x90 and channel 3; data bytes are masked to 8 bits. Unlike SysEx, no initialization
    // check is made here.
    return HandleMidiEvent ((UInt8) (status & 0xF0), (UInt8) (status & 0x0F), (UInt8) (data1 & 0xFF), (UInt8) (data2 & 0xFF), offsetFrame);
}

OSStatus AUMIDIBase::SysEx (const UInt8* data, UInt32 length)
{
    // System-exclusive data is refused before the owning unit is initialized; channel messages are
    // not.
    if (! mAUBaseInstance.IsInitialized())
        return kAudioUnitErr_Uninitialized;
    return HandleSysEx (data, length);
}

OSStatus AUMIDIBase::HandleMidiEvent (UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 offsetFrame)
{
    // A note-on with velocity 0 counts as a note-off, so only a non-zero velocity reaches
    // HandleNoteOn.
    if (status == 0x90 && data2 != 0)
        return HandleNoteOn (channel, data1, data2, offsetFrame);
    if (status == 0x80 || status == 0x90)
        return HandleNoteOff (channel, data1, data2, offsetFrame);
    return HandleNonNoteEvent (status, channel, data1, data2, offsetFrame);
}

OSStatus AUMIDIBase::HandleNonNoteEvent (UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 offsetFrame)
{
    // Types with no case, including 0xF0 system messages, fall to the default and are ignored with
    // noErr.
    switch (status)
    {
        case 0xA0: return HandlePolyPressure (channel, data1, data2, offsetFrame);
        case 0xB0:
            // Controllers 120, 121 and 123 go to channel-mode handlers without their value; every
            // other controller, 122 and 124 to 127 included, reaches HandleControlChange.
            switch (data1)
            {
                case 120: return HandleAllSoundOff (channel);
                case 121: return HandleResetAllControllers (channel);
                case 123: return HandleAllNotesOff (channel);
                default:  return HandleControlChange (channel, data1, data2, offsetFrame);
            }
        case 0xC0: return HandleProgramChange (channel, data1);
        case 0xD0: return HandleChannelPressure (channel, data1, offsetFrame);
        case 0xE0: return HandlePitchWheel (channel, data1, data2, offsetFrame);
        default:   return noErr;
    }
}

// The default has no names document, so DelegateGetPropertyInfo reports the property as invalid.
OSStatus AUMIDIBase::GetXMLNames (CFURLRef*) { return kAudioUnitErr_InvalidProperty; }

OSStatus AUMIDIBase::DelegateGetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                              UInt32& outDataSize, Boolean& outWritable)
{
    if (id != kMusicDeviceProperty_MIDIXMLNames) return kAudioUnitErr_InvalidProperty;
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (element != 0) return kAudioUnitErr_InvalidElement;
    // Probes with a null pointer to learn whether a names document exists, so an override of
    // GetXMLNames must accept null.
    if (GetXMLNames (nullptr) != noErr) return kAudioUnitErr_InvalidProperty;
    outDataSize = sizeof (CFURLRef);
    outWritable = false;
    return noErr;
}

OSStatus AUMIDIBase::DelegateGetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    if (id != kMusicDeviceProperty_MIDIXMLNames) return kAudioUnitErr_InvalidProperty;
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (element != 0) return kAudioUnitErr_InvalidElement;
    // outData must have room for one CFURLRef; the result of GetXMLNames is returned as it stands.
    return GetXMLNames (static_cast<CFURLRef*> (outData));
}

OSStatus AUMIDIBase::DelegateSetProperty (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32)
{
    // The names property is read-only, so every set is refused.
    return kAudioUnitErr_InvalidProperty;
}

//==============================================================================
AUMIDIEffectBase::AUMIDIEffectBase (AudioComponentInstance instance, bool inProcessesInPlace)
    : AUEffectBase (instance, inProcessesInPlace), AUMIDIBase (static_cast<AUBase&> (*this))
{
}

OSStatus AUMIDIEffectBase::GetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                            UInt32& outDataSize, Boolean& outWritable)
{
    // Only kAudioUnitErr_InvalidProperty falls through to the delegate; any other error, such as a
    // bad scope, is returned as it stands.
    OSStatus result = AUEffectBase::GetPropertyInfo (id, scope, element, outDataSize, outWritable);
    if (result == kAudioUnitErr_InvalidProperty)
        result = DelegateGetPropertyInfo (id, scope, element, outDataSize, outWritable);
    return result;
}

OSStatus AUMIDIEffectBase::GetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    // Handled before the base class is asked: only the MIDI event selector is served, and any
    // other selector gets kAudioUnitErr_InvalidElement without reaching AUEffectBase::GetProperty.
    if (id == kAudioUnitProperty_FastDispatch)
    {
        if (element != kMusicDeviceMIDIEventSelect)
            return kAudioUnitErr_InvalidElement;
        // The function pointer is copied as raw bytes, so outData needs room for sizeof (void*).
        auto function = reinterpret_cast<void*> (&AUMIDIEffectBaseMIDIEvent);
        std::memcpy (outData, &function, sizeof (function));
        return noErr;
    }

    OSStatus result = AUEffectBase::GetProperty (id, scope, element, outData);
    if (result == kAudioUnitErr_InvalidProperty)
        result = DelegateGetProperty (id, scope, element, outData);
    return result;
}

OSStatus AUMIDIEffectBase::SetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                        const void* inData, UInt32 inDataSize)
{
    OSStatus result = AUEffectBase::SetProperty (id, scope, element, inData, inDataSize);
    if (result == kAudioUnitErr_InvalidProperty)
        result = DelegateSetProperty (id, scope, element, inData, inDataSize);
    return result;
}

// Called through a plain C pointer, so exceptions are caught and turned into a status by
// statusOfCurrentException, and a null instance is rejected first.
OSStatus AUMIDIEffectBaseMIDIEvent (void* instance, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetFrame)
{
    if (instance == nullptr)
        return kAudio_ParamError;
    try
    {
        // The qualified call skips any MIDIEvent override in a subclass, though the handlers it
        // reaches are still dispatched virtually.
        return static_cast<AUMIDIEffectBase*> (instance)->AUMIDIBase::MIDIEvent (status, data1, data2, offsetFrame);
    }
    catch (...)
    {
        return statusOfCurrentException();
    }
}
