#pragma once

// The two ways a host reaches an instance: the Component Manager entry (one selector and
// parameter block per call) and the plug-in interface with its method table.
#include "formats/au/AUMIDIBase.h"

#include <cstdlib>
#include <new>

// The selector calls of both paths, on an opened instance; every one maps exceptions.
namespace AUMethods
{
OSStatus Initialize (AUBase* unit);
OSStatus Uninitialize (AUBase* unit);
OSStatus GetPropertyInfo (AUBase* unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                          UInt32* outDataSize, Boolean* outWritable);
OSStatus GetProperty (AUBase* unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                      void* outData, UInt32* ioDataSize);
OSStatus SetProperty (AUBase* unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                      const void* inData, UInt32 inDataSize);
OSStatus GetParameter (AUBase* unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                       AudioUnitParameterValue* outValue);
OSStatus SetParameter (AUBase* unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                       AudioUnitParameterValue value, UInt32 bufferOffset);
OSStatus Reset (AUBase* unit, AudioUnitScope scope, AudioUnitElement element, bool resetRenderTime);
OSStatus AddPropertyListener (AUBase* unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
OSStatus RemovePropertyListener (AUBase* unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon,
                                 bool refConSpecified);
OSStatus Render (AUBase* unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                 UInt32 bus, UInt32 frames, AudioBufferList* ioData);
OSStatus AddRenderNotify (AUBase* unit, AURenderCallback proc, void* refCon);
OSStatus RemoveRenderNotify (AUBase* unit, AURenderCallback proc, void* refCon);
OSStatus ScheduleParameters (AUBase* unit, const AudioUnitParameterEvent* events, UInt32 numEvents);
OSStatus MIDIEvent (AUBase* unit, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetFrame);
OSStatus SysEx (AUBase* unit, const UInt8* data, UInt32 length);
OSStatus Version (ComponentBase* unit);
SInt32 CanDo (AUBase* unit, SInt16 selector);
} // namespace AUMethods

// The method table of the plug-in interface.
struct AUBaseLookup
{
    static void* Lookup (SInt16 selector);
};

// Builds and destroys instances of `Implementor` inside plug-in interface blocks.
template <class Lookup, class Implementor>
struct APFactory
{
    static void* Construct (void* memory, AudioComponentInstance instance)
    {
        return memory != nullptr ? static_cast<ComponentBase*> (new (memory) Implementor (instance)) : nullptr;
    }

    static void Destruct (void* memory) { static_cast<Implementor*> (memory)->~Implementor(); }

    // A new block for the host; null when memory runs out.
    static AudioComponentPlugInInterface* Factory (const AudioComponentDescription*)
    {
        const size_t size = offsetof (AudioComponentPlugInInstance, mInstanceStorage) + sizeof (Implementor);
        void* memory = nullptr;
        if (posix_memalign (&memory, alignof (std::max_align_t) > 16 ? alignof (std::max_align_t) : 16, size) != 0)
            return nullptr;

        auto* block = static_cast<AudioComponentPlugInInstance*> (memory);
        block->mPlugInInterface.Open = &ComponentBase::AP_Open;
        block->mPlugInInterface.Close = &ComponentBase::AP_Close;
        block->mPlugInInterface.Lookup = &Lookup::Lookup;
        block->mPlugInInterface.reserved = nullptr;
        block->mConstruct = &Construct;
        block->mDestruct = &Destruct;
        block->mConstructed = nullptr;
        block->mPad = nullptr;
        return &block->mPlugInInterface;
    }
};

// The instance inside a plug-in interface block, or null before Open succeeded.
inline AUBase* instanceOfBlock (void* self)
{
    auto* block = static_cast<AudioComponentPlugInInstance*> (self);
    return block != nullptr && block->mConstructed != nullptr ? static_cast<AUBase*> (static_cast<ComponentBase*> (block->mConstructed)) : nullptr;
}

// The Component Manager entry for instances of `Implementor`.
OSStatus ComponentEntryDispatch (ComponentParameters* params, AUBase* instance, AUBase* (*create) (AudioComponentInstance));

template <class Implementor>
OSStatus ComponentEntry (ComponentParameters* params, Implementor* instance)
{
    return ComponentEntryDispatch (params, instance, [] (AudioComponentInstance ci) -> AUBase* { return new Implementor (ci); });
}
