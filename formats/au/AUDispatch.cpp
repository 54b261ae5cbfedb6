/*
 * Routes the two ways a host reaches an AUBase onto one set of AUMethods functions. The first is
 * ComponentEntryDispatch, which unpacks a parameter block by selector. The second is the
 * per-selector function pointers handed out by AUBaseLookup, whose wrappers first map self to the
 * unit. All AUMethods functions except Render and CanDo run their work inside guarded, so an
 * exception from the unit comes back as a status code. ComponentEntryDispatch also creates the
 * instance on open and deletes it on close.
 */
#include "formats/au/AUDispatch.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Whatever the unit throws, such as an OSStatus or std::bad_alloc, is caught and turned into a
// status by statusOfCurrentException, so no exception leaves the entry points.
template <typename Fn>
OSStatus guarded (Fn&& fn) noexcept
{
    try
    {
        return fn();
    }
    catch (...)
    {
        return statusOfCurrentException();
    }
}

// Properties whose value holds object references: a partial copy would hand out part of one.
bool holdsObjectReferences (AudioUnitPropertyID id) noexcept
{
    switch (id)
    {
        case kAudioUnitProperty_ClassInfo:
        case kAudioUnitProperty_ParameterInfo:
        case kAudioUnitProperty_ParameterValueStrings:
        case kAudioUnitProperty_FactoryPresets:
        case kAudioUnitProperty_ContextName:
        case kAudioUnitProperty_ElementName:
        case kAudioUnitProperty_ParameterStringFromValue:
        case kAudioUnitProperty_ParameterClumpName:
        case kAudioUnitProperty_PresentPreset:
        case kAudioUnitProperty_IconLocation:
        case kMusicDeviceProperty_MIDIXMLNames:
            return true;
        default:
            return false;
    }
}
} // namespace

namespace AUMethods
{
OSStatus Initialize (AUBase* unit)
{
    return guarded ([&] { return unit->DoInitialize(); });
}

OSStatus Uninitialize (AUBase* unit)
{
    // Reports noErr unless DoCleanup throws.
    return guarded ([&] { unit->DoCleanup(); return noErr; });
}

OSStatus GetPropertyInfo (AUBase* unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                          UInt32* outDataSize, Boolean* outWritable)
{
    // Both out pointers are optional. Whichever are given receive the size and writable flag
    // whatever the result, with 0 and false when the dispatch left them untouched.
    return guarded ([&] {
        UInt32 size = 0;
        Boolean writable = false;
        const OSStatus result = unit->DispatchGetPropertyInfo (id, scope, element, size, writable);
        if (outDataSize != nullptr)
            *outDataSize = size;
        if (outWritable != nullptr)
            *outWritable = writable;
        return result;
    });
}

OSStatus GetProperty (AUBase* unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                      void* outData, UInt32* ioDataSize)
{
    return guarded ([&] {
        // Cases in order: a null size is an error; null data makes this a size query; a zero size
        // is an error; otherwise the value is fetched.
        if (ioDataSize == nullptr)
            return (OSStatus) kAudio_ParamError;

        UInt32 size = 0;
        Boolean writable = false;
        if (outData == nullptr)
        {
            const OSStatus result = unit->DispatchGetPropertyInfo (id, scope, element, size, writable);
            *ioDataSize = size;
            return result;
        }

        if (*ioDataSize == 0)
            return (OSStatus) kAudio_ParamError;
        // Asks for the full size first, so the copy below knows whether the caller's buffer is
        // large enough.
        if (const OSStatus result = unit->DispatchGetPropertyInfo (id, scope, element, size, writable); result != noErr)
            return result;

        // Part of an object reference is no use to the caller, and the object would leak.
        if (*ioDataSize < size && holdsObjectReferences (id))
            return (OSStatus) kAudio_ParamError;

        std::unique_ptr<UInt8[]> temporary;
        void* destination = outData;
        // A short buffer gets the value rendered into a zeroed temporary of the full size, and
        // only the caller's byte count is copied. A 16-byte property read into 8 bytes copies 8
        // bytes and leaves *ioDataSize at 8.
        if (*ioDataSize < size)
        {
            temporary.reset (new UInt8[size]());
            destination = temporary.get();
        }

        // On failure the reported size is 0 and the caller's buffer is not copied into.
        const OSStatus result = unit->DispatchGetProperty (id, scope, element, destination);
        if (result != noErr)
        {
            *ioDataSize = 0;
            return result;
        }

        if (temporary != nullptr)
            std::memcpy (outData, temporary.get(), *ioDataSize);
        else
            *ioDataSize = size;
        return (OSStatus) noErr;
    });
}

OSStatus SetProperty (AUBase* unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                      const void* inData, UInt32 inDataSize)
{
    return guarded ([&] {
        // Data with a size sets the value, and neither one removes it. Data without a size, or a
        // size without data, is refused.
        if (inData != nullptr && inDataSize != 0)
            return unit->DispatchSetProperty (id, scope, element, inData, inDataSize);
        if (inData == nullptr && inDataSize == 0)
            return unit->DispatchRemovePropertyValue (id, scope, element);
        return (OSStatus) kAudio_ParamError;
    });
}

OSStatus GetParameter (AUBase* unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                       AudioUnitParameterValue* outValue)
{
    return guarded ([&] { return outValue == nullptr ? (OSStatus) kAudio_ParamError : unit->GetParameter (id, scope, element, *outValue); });
}

OSStatus SetParameter (AUBase* unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                       AudioUnitParameterValue value, UInt32 bufferOffset)
{
    return guarded ([&] { return unit->SetParameter (id, scope, element, value, bufferOffset); });
}

OSStatus Reset (AUBase* unit, AudioUnitScope scope, AudioUnitElement element, bool resetRenderTime)
{
    return guarded ([&] {
        // Only the component entry passes true; the function-pointer path keeps the render time.
        if (resetRenderTime)
            unit->ResetRenderTime();
        return unit->Reset (scope, element);
    });
}

OSStatus AddPropertyListener (AUBase* unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon)
{
    // A null listener proc is refused before reaching the unit.
    return guarded ([&] { return proc == nullptr ? (OSStatus) kAudio_ParamError : unit->AddPropertyListener (id, proc, refCon); });
}

OSStatus RemovePropertyListener (AUBase* unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon,
                                 bool refConSpecified)
{
    // refConSpecified tells the unit whether refCon must match. The older remove selector passes
    // false, so it matches on the proc alone.
    return guarded ([&] { return unit->RemovePropertyListener (id, proc, refCon, refConSpecified); });
}

OSStatus Render (AUBase* unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                 UInt32 bus, UInt32 frames, AudioBufferList* ioData)
{
    // Passed straight to CMgr_AudioUnitBaseRender without guarded.
    return CMgr_AudioUnitBaseRender (unit, ioActionFlags, timeStamp, bus, frames, ioData);
}

OSStatus AddRenderNotify (AUBase* unit, AURenderCallback proc, void* refCon)
{
    return guarded ([&] { return unit->SetRenderNotification (proc, refCon); });
}

OSStatus RemoveRenderNotify (AUBase* unit, AURenderCallback proc, void* refCon)
{
    return guarded ([&] { return unit->RemoveRenderNotification (proc, refCon); });
}

OSStatus ScheduleParameters (AUBase* unit, const AudioUnitParameterEvent* events, UInt32 numEvents)
{
    return guarded ([&] { return unit->ScheduleParameter (events, numEvents); });
}

OSStatus MIDIEvent (AUBase* unit, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetFrame)
{
    return guarded ([&] { return unit->MIDIEvent (status, data1, data2, offsetFrame); });
}

OSStatus SysEx (AUBase* unit, const UInt8* data, UInt32 length)
{
    return guarded ([&] { return unit->SysEx (data, length); });
}

OSStatus Version (ComponentBase* unit)
{
    return guarded ([&] { return unit->Version(); });
}

SInt32 CanDo (AUBase* unit, SInt16 selector)
{
    // Answers 1 for the base selectors and 0 for any selector not listed. The render, notify and
    // scheduling selectors are advertised only when the unit's API version is above 1.
    switch (selector)
    {
        case kAudioUnitInitializeSelect:
        case kAudioUnitUninitializeSelect:
        case kAudioUnitGetPropertyInfoSelect:
        case kAudioUnitGetPropertySelect:
        case kAudioUnitSetPropertySelect:
        case kAudioUnitGetParameterSelect:
        case kAudioUnitSetParameterSelect:
        case kAudioUnitResetSelect:
        case kAudioUnitAddPropertyListenerSelect:
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kComponentVersionSelect:
            return 1;
        case kAudioUnitRenderSelect:
        case kAudioUnitAddRenderNotifySelect:
        case kAudioUnitRemoveRenderNotifySelect:
        case kAudioUnitScheduleParametersSelect:
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return unit->AudioUnitAPIVersion() > 1 ? 1 : 0;
        default:
            return 0;
    }
}
} // namespace AUMethods

//==============================================================================
namespace
{
// Maps the opaque self passed by the host to the unit through instanceOfBlock.
AUBase* unitOf (void* self) { return instanceOfBlock (self); }

// Refuses with kAudio_ParamError when self maps to no unit. Otherwise `call` completes the return
// statement, so each wrapper body is just the macro.
#define CORVEX_AU_METHOD(call)                       \
    AUBase* unit = unitOf (self);                     \
    if (unit == nullptr)                              \
        return kAudio_ParamError;                     \
    return call

OSStatus AUMethodInitialize (void* self) { CORVEX_AU_METHOD (AUMethods::Initialize (unit)); }
OSStatus AUMethodUninitialize (void* self) { CORVEX_AU_METHOD (AUMethods::Uninitialize (unit)); }

OSStatus AUMethodGetPropertyInfo (void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  UInt32* outDataSize, Boolean* outWritable)
{
    CORVEX_AU_METHOD (AUMethods::GetPropertyInfo (unit, id, scope, element, outDataSize, outWritable));
}

OSStatus AUMethodGetProperty (void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* outData, UInt32* ioDataSize)
{
    CORVEX_AU_METHOD (AUMethods::GetProperty (unit, id, scope, element, outData, ioDataSize));
}

OSStatus AUMethodSetProperty (void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* inData, UInt32 inDataSize)
{
    CORVEX_AU_METHOD (AUMethods::SetProperty (unit, id, scope, element, inData, inDataSize));
}

OSStatus AUMethodGetParameter (void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue* outValue)
{
    CORVEX_AU_METHOD (AUMethods::GetParameter (unit, id, scope, element, outValue));
}

OSStatus AUMethodSetParameter (void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, UInt32 bufferOffset)
{
    CORVEX_AU_METHOD (AUMethods::SetParameter (unit, id, scope, element, value, bufferOffset));
}

OSStatus AUMethodReset (void* self, AudioUnitScope scope, AudioUnitElement element)
{
    // This path passes false and keeps the render time, unlike the component entry.
    CORVEX_AU_METHOD (AUMethods::Reset (unit, scope, element, false));
}

OSStatus AUMethodAddPropertyListener (void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon)
{
    CORVEX_AU_METHOD (AUMethods::AddPropertyListener (unit, id, proc, refCon));
}

OSStatus AUMethodRemovePropertyListener (void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc)
{
    // The older selector has no user data, so the listener is matched by proc alone.
    CORVEX_AU_METHOD (AUMethods::RemovePropertyListener (unit, id, proc, nullptr, false));
}

OSStatus AUMethodRemovePropertyListenerWithUserData (void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                                     void* refCon)
{
    CORVEX_AU_METHOD (AUMethods::RemovePropertyListener (unit, id, proc, refCon, true));
}

OSStatus AUMethodRender (void* self, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                         UInt32 bus, UInt32 frames, AudioBufferList* ioData)
{
    CORVEX_AU_METHOD (AUMethods::Render (unit, ioActionFlags, timeStamp, bus, frames, ioData));
}

OSStatus AUMethodAddRenderNotify (void* self, AURenderCallback proc, void* refCon)
{
    CORVEX_AU_METHOD (AUMethods::AddRenderNotify (unit, proc, refCon));
}

OSStatus AUMethodRemoveRenderNotify (void* self, AURenderCallback proc, void* refCon)
{
    CORVEX_AU_METHOD (AUMethods::RemoveRenderNotify (unit, proc, refCon));
}

OSStatus AUMethodScheduleParameters (void* self, const AudioUnitParameterEvent* events, UInt32 numEvents)
{
    CORVEX_AU_METHOD (AUMethods::ScheduleParameters (unit, events, numEvents));
}

#undef CORVEX_AU_METHOD
} // namespace

// Returns the wrapper for a selector as void*, so the caller must cast it back to the matching
// signature. Unknown selectors give null. MIDI, SysEx, CanDo and Version are not served here.
void* AUBaseLookup::Lookup (SInt16 selector)
{
    switch (selector)
    {
        case kAudioUnitInitializeSelect:                         return reinterpret_cast<void*> (&AUMethodInitialize);
        case kAudioUnitUninitializeSelect:                       return reinterpret_cast<void*> (&AUMethodUninitialize);
        case kAudioUnitGetPropertyInfoSelect:                    return reinterpret_cast<void*> (&AUMethodGetPropertyInfo);
        case kAudioUnitGetPropertySelect:                        return reinterpret_cast<void*> (&AUMethodGetProperty);
        case kAudioUnitSetPropertySelect:                        return reinterpret_cast<void*> (&AUMethodSetProperty);
        case kAudioUnitGetParameterSelect:                       return reinterpret_cast<void*> (&AUMethodGetParameter);
        case kAudioUnitSetParameterSelect:                       return reinterpret_cast<void*> (&AUMethodSetParameter);
        case kAudioUnitResetSelect:                              return reinterpret_cast<void*> (&AUMethodReset);
        case kAudioUnitAddPropertyListenerSelect:                return reinterpret_cast<void*> (&AUMethodAddPropertyListener);
        case kAudioUnitRemovePropertyListenerSelect:             return reinterpret_cast<void*> (&AUMethodRemovePropertyListener);
        case kAudioUnitRenderSelect:                             return reinterpret_cast<void*> (&AUMethodRender);
        case kAudioUnitAddRenderNotifySelect:                    return reinterpret_cast<void*> (&AUMethodAddRenderNotify);
        case kAudioUnitRemoveRenderNotifySelect:                 return reinterpret_cast<void*> (&AUMethodRemoveRenderNotify);
        case kAudioUnitScheduleParametersSelect:                 return reinterpret_cast<void*> (&AUMethodScheduleParameters);
        case kAudioUnitRemovePropertyListenerWithUserDataSelect: return reinterpret_cast<void*> (&AUMethodRemovePropertyListenerWithUserData);
        default:                                                 return nullptr;
    }
}

//==============================================================================
OSStatus ComponentEntryDispatch (ComponentParameters* params, AUBase* instance, AUBase* (*create) (AudioComponentInstance))
{
    // Refused before the selector is read.
    if (params == nullptr)
        return kAudio_ParamError;

    const SInt16 selector = params->what;
    const auto* w = params->params;
    // Each parameter word is read by index. u32 truncates it to 32 bits, and ptr reinterprets it
    // as a pointer. Instance selectors start at index 1; open reads its instance handle from index
    // 0.
    const auto u32 = [&] (int i) { return (UInt32) w[i]; };
    const auto ptr = [&] (int i) { return reinterpret_cast<void*> (w[i]); };

    // Open is handled before the instance check because no instance exists yet.
    if (selector == kComponentOpenSelect)
    {
        return guarded ([&] {
            // The lock is held for the whole creation. sNewInstanceType is set before create, so
            // construction runs with the component-manager instance type already set.
            ComponentInitLocker lock;
            ComponentBase::sNewInstanceType = ComponentBase::kComponentMgrInstance;
            auto ci = reinterpret_cast<AudioComponentInstance> (w[0]);
            // If PostConstructor or storing throws, the unique_ptr deletes the unit. release drops
            // its ownership only after both have returned.
            std::unique_ptr<AUBase> unit (create (ci));
            unit->PostConstructor();
            if (auto setStorage = CSInitOnce().setComponentInstanceStorage)
                setStorage (ci, static_cast<Handle> (unit.get()));
            unit.release();
            return (OSStatus) noErr;
        });
    }

    // Every other selector needs an existing instance.
    if (instance == nullptr)
        return kAudio_ParamError;

    switch (selector)
    {
        case kComponentCloseSelect:
            return guarded ([&] {
                // PreDestructor runs while the object is still whole, then it is deleted.
                instance->PreDestructor();
                delete instance;
                return (OSStatus) noErr;
            });
        // The queried selector is taken from the low 16 bits of the first parameter word.
        case kComponentCanDoSelect:          return AUMethods::CanDo (instance, (SInt16) (w[1] & 0xFFFF));
        case kComponentVersionSelect:        return AUMethods::Version (instance);
        case kAudioUnitInitializeSelect:     return AUMethods::Initialize (instance);
        case kAudioUnitUninitializeSelect:   return AUMethods::Uninitialize (instance);
        case kAudioUnitGetPropertyInfoSelect:
            return AUMethods::GetPropertyInfo (instance, u32 (1), u32 (2), u32 (3), (UInt32*) ptr (4), (Boolean*) ptr (5));
        case kAudioUnitGetPropertySelect:
            return AUMethods::GetProperty (instance, u32 (1), u32 (2), u32 (3), ptr (4), (UInt32*) ptr (5));
        case kAudioUnitSetPropertySelect:
            return AUMethods::SetProperty (instance, u32 (1), u32 (2), u32 (3), ptr (4), u32 (5));
        case kAudioUnitGetParameterSelect:
            return AUMethods::GetParameter (instance, u32 (1), u32 (2), u32 (3), (AudioUnitParameterValue*) ptr (4));
        case kAudioUnitSetParameterSelect:
        {
            // The value arrives as raw 32 bits, and memcpy reinterprets them as a float; the bits
            // 0x3F800000 become 1.0f.
            const UInt32 bits = u32 (4);
            AudioUnitParameterValue value;
            std::memcpy (&value, &bits, sizeof (value));
            return AUMethods::SetParameter (instance, u32 (1), u32 (2), u32 (3), value, u32 (5));
        }
        // Resets through this entry also reset the render time.
        case kAudioUnitResetSelect:          return AUMethods::Reset (instance, u32 (1), u32 (2), true);
        case kAudioUnitAddPropertyListenerSelect:
            return AUMethods::AddPropertyListener (instance, u32 (1), (AudioUnitPropertyListenerProc) ptr (2), ptr (3));
        case kAudioUnitRenderSelect:
            return AUMethods::Render (instance, (AudioUnitRenderActionFlags*) ptr (1), (const AudioTimeStamp*) ptr (2),
                                      u32 (3), u32 (4), (AudioBufferList*) ptr (5));
        case kAudioUnitAddRenderNotifySelect:
            return AUMethods::AddRenderNotify (instance, (AURenderCallback) ptr (1), ptr (2));
        case kAudioUnitRemoveRenderNotifySelect:
            return AUMethods::RemoveRenderNotify (instance, (AURenderCallback) ptr (1), ptr (2));
        case kAudioUnitScheduleParametersSelect:
            // Refused below API version 2, matching what CanDo advertises for this selector.
            if (instance->AudioUnitAPIVersion() < 2)
                return badComponentSelector;
            return AUMethods::ScheduleParameters (instance, (const AudioUnitParameterEvent*) ptr (1), u32 (2));
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return AUMethods::RemovePropertyListener (instance, u32 (1), (AudioUnitPropertyListenerProc) ptr (2), ptr (3), true);
        // The MIDI and SysEx selectors are reachable only through this entry; Lookup has no
        // pointers for them.
        case kMusicDeviceMIDIEventSelect:
            return AUMethods::MIDIEvent (instance, u32 (1), u32 (2), u32 (3), u32 (4));
        case kMusicDeviceSysExSelect:
            return AUMethods::SysEx (instance, (const UInt8*) ptr (1), u32 (2));
        default:
            return badComponentSelector;
    }
}
