// Stand-in for the host services an Audio Unit instance calls: the Component Manager and
// AudioComponent functions, rendering and reading properties of another unit, atomic
// compare-and-swap and barriers, and the processor's floating-point mode.
//
// There is no system framework to open here. The host process provides these functions as
// exported C functions with the names and signatures below; they are looked up in the global
// namespace of the process (dlsym with RTLD_DEFAULT). A function the host does not export is
// null, and every caller has a fallback for that.
#pragma once

#include "au/AudioUnitTypes.h"

namespace au_host
{
typedef Handle (*GetComponentInstanceStorageProc) (ComponentInstance);
typedef OSErr (*GetComponentInfoProc) (ComponentInstance, ComponentDescription*, Handle, Handle, Handle);
typedef void (*SetComponentInstanceStorageProc) (ComponentInstance, Handle);
typedef AudioComponent (*AudioComponentInstanceGetComponentProc) (AudioComponentInstance);
typedef OSStatus (*AudioComponentGetDescriptionProc) (AudioComponent, AudioComponentDescription*);
typedef OSStatus (*AudioUnitRenderFunction) (AudioUnit, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                             UInt32, UInt32, AudioBufferList*);
typedef OSStatus (*AudioUnitGetPropertyFunction) (AudioUnit, AudioUnitPropertyID, AudioUnitScope,
                                                  AudioUnitElement, void*, UInt32*);
typedef OSStatus (*AUParameterListenerNotifyFunction) (AUParameterListenerRef, void*, const AudioUnitParameter*);

// The function `name` of the host process, or null.
void* lookUpHostFunction (const char* name) noexcept;

// Render and property read on another unit through the host's "AudioUnitRender" and
// "AudioUnitGetProperty"; kAudio_UnimplementedError when the host has none.
OSStatus AudioUnitRender (AudioUnit unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                          UInt32 outputBus, UInt32 frames, AudioBufferList* data);
OSStatus AudioUnitGetProperty (AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element, void* data, UInt32* ioSize);

// Tells the host's parameter listeners that a parameter's value changed, through the host's
// "AUParameterListenerNotify"; kAudio_UnimplementedError when the host has none.
OSStatus AUParameterListenerNotify (AUParameterListenerRef sendingListener, void* sendingObject,
                                    const AudioUnitParameter* parameter);

// Atomic compare-and-swap of a 64-bit word with a full barrier; true when it swapped.
inline bool OSAtomicCompareAndSwap64Barrier (int64_t oldValue, int64_t newValue, volatile int64_t* target) noexcept
{
    return __atomic_compare_exchange_n (target, &oldValue, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

inline bool OSAtomicCompareAndSwapPtrBarrier (void* oldValue, void* newValue, void* volatile* target) noexcept
{
    return __atomic_compare_exchange_n (target, &oldValue, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

inline void OSMemoryBarrier() noexcept { __atomic_thread_fence (__ATOMIC_SEQ_CST); }

// Sets flush-to-zero and denormals-are-zero for its lifetime and restores the caller's mode.
// Other processors than x86-64 keep their mode.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept;
    ~ScopedFlushDenormals() noexcept;

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

    static constexpr unsigned flushToZero = 0x8000;
    static constexpr unsigned denormalsAreZero = 0x0040;

private:
    unsigned saved = 0;
};

// The processor's floating-point control word (MXCSR on x86-64, 0 elsewhere).
unsigned floatingPointControlWord() noexcept;
void setFloatingPointControlWord (unsigned word) noexcept;
} // namespace au_host
