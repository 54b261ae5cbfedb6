/*
 * Resolves the host process's Audio Unit entry points by name on first use and forwards each call
 * to them, and reads and sets the SSE control register that ScopedFlushDenormals saves and
 * restores.
 */
#include "au/AudioUnitHost.h"

#include <dlfcn.h>

#if defined(__x86_64__) || defined(__SSE__)
 #include <xmmintrin.h>
 // Without SSE intrinsics the control word reads as 0 and writes are ignored, so
 // ScopedFlushDenormals does nothing there.
 #define CORVEX_HAS_MXCSR 1
#endif

namespace au_host
{
void* lookUpHostFunction (const char* name) noexcept
{
    // RTLD_DEFAULT searches the symbols already loaded into the process. A null name returns null
    // without calling dlsym.
    return name != nullptr ? dlsym (RTLD_DEFAULT, name) : nullptr;
}

OSStatus AudioUnitRender (AudioUnit unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                          UInt32 outputBus, UInt32 frames, AudioBufferList* data)
{
    // The function-local static runs the lookup once, on the first call, and the C++ standard
    // makes that initialization thread-safe. If the lookup finds nothing then, the pointer stays
    // null for the life of the process.
    static const auto render = reinterpret_cast<AudioUnitRenderFunction> (lookUpHostFunction ("AudioUnitRender"));
    return render != nullptr ? render (unit, flags, timeStamp, outputBus, frames, data) : kAudio_UnimplementedError;
}

OSStatus AudioUnitGetProperty (AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element, void* data, UInt32* ioSize)
{
    static const auto get = reinterpret_cast<AudioUnitGetPropertyFunction> (lookUpHostFunction ("AudioUnitGetProperty"));
    return get != nullptr ? get (unit, id, scope, element, data, ioSize) : kAudio_UnimplementedError;
}

OSStatus AUParameterListenerNotify (AUParameterListenerRef sendingListener, void* sendingObject,
                                    const AudioUnitParameter* parameter)
{
    static const auto notify = reinterpret_cast<AUParameterListenerNotifyFunction> (lookUpHostFunction ("AUParameterListenerNotify"));
    return notify != nullptr ? notify (sendingListener, sendingObject, parameter) : kAudio_UnimplementedError;
}

unsigned floatingPointControlWord() noexcept
{
#if CORVEX_HAS_MXCSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

void setFloatingPointControlWord ([[maybe_unused]] unsigned word) noexcept
{
#if CORVEX_HAS_MXCSR
    _mm_setcsr (word);
#endif
}

ScopedFlushDenormals::ScopedFlushDenormals() noexcept : saved (floatingPointControlWord())
{
    // OR-ing in the two bits keeps the caller's rounding mode and exception masks and changes only
    // the two denormal controls.
    setFloatingPointControlWord (saved | flushToZero | denormalsAreZero);
}

ScopedFlushDenormals::~ScopedFlushDenormals() noexcept
{
    // This writes back the exact word read at construction, so bits the caller had already set are
    // neither cleared nor left behind.
    setFloatingPointControlWord (saved);
}
} // namespace au_host
