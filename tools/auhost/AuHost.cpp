/*
 * Hosts the Audio Unit module for tests. Module dlopens it and resolves two symbols, a
 * selector-block entry and a factory, and each Unit opens one instance through either of them. A
 * heap ComponentInstanceRecord is the instance handle the module sees: it points back at its Unit,
 * holds the storage the module registers and carries the description. That lets the C-linkage
 * functions exported here turn any handle the module passes back into its Unit. Each Unit call
 * either packs a selector block for the entry or calls the function the plug-in's Lookup returns.
 * Parameter changes the module announces are read back and queued under a mutex for tests to
 * inspect.
 */
#include "AuHost.h"

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

// Its address is the instance handle the module gets: Unit::handle returns it, and the exported
// functions cast handles back to it. The Unit constructor sets unit before opening; storage stays
// null until the module stores into it.
struct ComponentInstanceRecord
{
    auhost::Unit* unit = nullptr;
    void* storage = nullptr;
    AudioComponentDescription description {};
};

// The host functions the module looks up in the process.
#define AUHOST_EXPORT extern "C" __attribute__ ((visibility ("default")))

// These are exported with C names and default visibility so the module, loaded with RTLD_LOCAL,
// can resolve them from the process. Each one guards against a null instance.
AUHOST_EXPORT Handle GetComponentInstanceStorage (ComponentInstance instance)
{
    return instance != nullptr ? instance->storage : nullptr;
}

AUHOST_EXPORT void SetComponentInstanceStorage (ComponentInstance instance, Handle storage)
{
    if (instance != nullptr)
        instance->storage = storage;
}

// Copies the instance's description; returns -50 on a null argument and ignores the three handle
// parameters.
AUHOST_EXPORT OSErr GetComponentInfo (ComponentInstance instance, ComponentDescription* description, Handle, Handle, Handle)
{
    if (instance == nullptr || description == nullptr)
        return -50;
    *description = instance->description;
    return 0;
}

// The instance itself serves as its component, so AudioComponentGetDescription can cast a
// component back to the record. Any component passed there has to come from this function.
AUHOST_EXPORT AudioComponent AudioComponentInstanceGetComponent (AudioComponentInstance instance)
{
    return reinterpret_cast<AudioComponent> (instance);
}

AUHOST_EXPORT OSStatus AudioComponentGetDescription (AudioComponent component, AudioComponentDescription* description)
{
    if (component == nullptr || description == nullptr)
        return -50;
    *description = reinterpret_cast<ComponentInstanceRecord*> (component)->description;
    return 0;
}

// Calls the module makes on its own handle go back through the owning Unit, so they take the same
// entry path the test chose.
AUHOST_EXPORT OSStatus AudioUnitRender (AudioUnit unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                        UInt32 bus, UInt32 frames, AudioBufferList* data)
{
    return unit != nullptr && unit->unit != nullptr ? unit->unit->render (flags, timeStamp, bus, frames, data) : -50;
}

AUHOST_EXPORT OSStatus AudioUnitGetProperty (AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element, void* data, UInt32* size)
{
    return unit != nullptr && unit->unit != nullptr ? unit->unit->getProperty (id, scope, element, data, size) : -50;
}

// The host's parameter listeners: the change is recorded on the unit it names.
AUHOST_EXPORT OSStatus AUParameterListenerNotify (void*, void*, const AudioUnitParameter* parameter)
{
    // The first two arguments are ignored. The unit comes from the parameter's mAudioUnit, which
    // has to be a handle from this host.
    if (parameter == nullptr || parameter->mAudioUnit == nullptr || parameter->mAudioUnit->unit == nullptr)
        return -50;
    parameter->mAudioUnit->unit->noteParameterChange (*parameter);
    return 0;
}

namespace auhost
{
Module::Module (const std::string& path)
{
    // RTLD_NOW resolves every symbol at load, so any host function the module needs and the
    // process lacks makes this fail with dlerror's text. RTLD_LOCAL keeps the module's symbols out
    // of the global namespace.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw std::runtime_error (std::string ("cannot load ") + path + ": " + dlerror());

    // dlsym gives null for a missing symbol; entry or factory is then left null and no error is
    // thrown.
    entry = reinterpret_cast<Entry> (dlsym (handle, "DedodorOzideAUEntry"));
    factory = reinterpret_cast<AudioComponentFactoryFunction> (dlsym (handle, "DedodorOzideAUFactory"));
}

// There is no dlclose, so the library stays mapped after the Module is destroyed.
Module::~Module()
{
    // The module stays loaded: the framework inside it keeps process-wide state.
}

AudioComponentDescription hostDescription()
{
    return { 0x61756678 /* 'aufx' */, 0x4B444D33 /* 'KDM3' */, 0x5A716D74 /* 'Zqmt' */, 0, 0 };
}

namespace
{

// Widens one argument to a selector-block word: pointers by address, integers by value conversion.
// It is not for floats, since w (1.5f) would give 1.
template <typename T>
uintptr_t w (T value)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t> (value);
    else
        return (uintptr_t) value;
}

// Keeps a float's bit pattern in the low 32 bits of the word (1.0f becomes 0x3F800000), so the
// value passes through the word slot unchanged.
uintptr_t floatWord (float value)
{
    UInt32 bits;
    std::memcpy (&bits, &value, 4);
    return bits;
}
} // namespace

// The record is filled before opening, so the handle the module receives already leads back to
// this Unit and its description. On the plug-in path, a null interface from the factory is
// reported as kAudio_MemFullError.
Unit::Unit (Module& m, Path p, AudioComponentDescription description)
    : module (m), entryPath (p), record (std::make_unique<ComponentInstanceRecord>())
{
    record->unit = this;
    record->description = description;

    if (entryPath == Path::componentManager)
    {
        opened = call (kComponentOpenSelect, {});
    }
    else
    {
        plugIn = module.factory (&description);
        opened = plugIn != nullptr ? plugIn->Open (plugIn, record.get()) : kAudio_MemFullError;
    }
}

// The selector-block path closes only after a successful open; the plug-in path closes whenever an
// interface exists, whatever Open returned.
Unit::~Unit()
{
    if (entryPath == Path::componentManager)
    {
        if (opened == noErr)
            call (kComponentCloseSelect, {});
    }
    else if (plugIn != nullptr)
    {
        plugIn->Close (plugIn);
    }
}

// The record's address is the AudioUnit handed both to the module and to callers.
AudioUnit Unit::handle() const noexcept { return record.get(); }

// The Component Manager calls every entry through its generic routine type (the storage as an
// untyped handle); the entry itself names its instance class there. clang's function-type check
// would report that call, which is how the entry is meant to be reached.
#if defined(__clang__)
__attribute__ ((no_sanitize ("function")))
#endif
OSStatus Unit::call (SInt16 selector, std::initializer_list<uintptr_t> arguments)
{
    // The block lives on the stack: render calls allocate nothing on the host's side either.
    uintptr_t memory[2 + 8] {};
    // At most eight argument words fit in the block; more returns kAudio_ParamError without
    // calling the module.
    if (arguments.size() > 8)
        return kAudio_ParamError;

    auto* params = reinterpret_cast<ComponentParameters*> (memory);
    params->flags = 0;
    // paramSize counts only the listed arguments, not the record word in params[0]: five arguments
    // give 40 bytes with 8-byte words.
    params->paramSize = (UInt8) (arguments.size() * sizeof (uintptr_t));
    params->what = selector;
    params->params[0] = reinterpret_cast<uintptr_t> (record.get());
    size_t i = 1;
    for (auto argument : arguments)
        params->params[i++] = argument;
    // The entry receives the storage the module registered through SetComponentInstanceStorage;
    // during the open call that is still null.
    return module.entry (params, record->storage);
}

void* Unit::method (SInt16 selector) const
{
    // Null when there is no plug-in interface or Lookup doesn't know the selector.
    return plugIn != nullptr ? plugIn->Lookup (selector) : nullptr;
}

// Declares fn and returns, so it has to be the last statement of a method. A selector Lookup
// doesn't know returns badComponentSelector instead of making a call.
#define AUHOST_METHOD(Type, selector, ...)                                   \
    auto fn = reinterpret_cast<Type> (method (selector));                     \
    return fn != nullptr ? fn (plugIn, __VA_ARGS__) : badComponentSelector

OSStatus Unit::initialize()
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitInitializeSelect, {});
    auto fn = reinterpret_cast<OSStatus (*) (void*)> (method (kAudioUnitInitializeSelect));
    return fn (plugIn);
}

OSStatus Unit::uninitialize()
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitUninitializeSelect, {});
    auto fn = reinterpret_cast<OSStatus (*) (void*)> (method (kAudioUnitUninitializeSelect));
    return fn (plugIn);
}

OSStatus Unit::getPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* size, Boolean* writable)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitGetPropertyInfoSelect, { w (id), w (scope), w (element), w (size), w (writable) });
    AUHOST_METHOD (OSStatus (*) (void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32*, Boolean*),
                   kAudioUnitGetPropertyInfoSelect, id, scope, element, size, writable);
}

OSStatus Unit::getProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data, UInt32* size)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitGetPropertySelect, { w (id), w (scope), w (element), w (data), w (size) });
    AUHOST_METHOD (OSStatus (*) (void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, UInt32*),
                   kAudioUnitGetPropertySelect, id, scope, element, data, size);
}

OSStatus Unit::setProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 size)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitSetPropertySelect, { w (id), w (scope), w (element), w (data), w (size) });
    AUHOST_METHOD (OSStatus (*) (void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32),
                   kAudioUnitSetPropertySelect, id, scope, element, data, size);
}

OSStatus Unit::getParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue* value)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitGetParameterSelect, { w (id), w (scope), w (element), w (value) });
    AUHOST_METHOD (OSStatus (*) (void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue*),
                   kAudioUnitGetParameterSelect, id, scope, element, value);
}

OSStatus Unit::setParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue value, UInt32 offset)
{
    // The block word carries the float's bits through floatWord; the plug-in path passes the float
    // as a typed argument.
    if (entryPath == Path::componentManager)
        return call (kAudioUnitSetParameterSelect, { w (id), w (scope), w (element), floatWord (value), w (offset) });
    AUHOST_METHOD (OSStatus (*) (void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue, UInt32),
                   kAudioUnitSetParameterSelect, id, scope, element, value, offset);
}

OSStatus Unit::reset (AudioUnitScope scope, AudioUnitElement element)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitResetSelect, { w (scope), w (element) });
    AUHOST_METHOD (OSStatus (*) (void*, AudioUnitScope, AudioUnitElement), kAudioUnitResetSelect, scope, element);
}

OSStatus Unit::addPropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitAddPropertyListenerSelect, { w (id), w (proc), w (refCon) });
    AUHOST_METHOD (OSStatus (*) (void*, AudioUnitPropertyID, AudioUnitPropertyListenerProc, void*),
                   kAudioUnitAddPropertyListenerSelect, id, proc, refCon);
}

OSStatus Unit::removePropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon)
{
    // Removal uses the with-user-data selector, which carries refCon along with id and proc.
    if (entryPath == Path::componentManager)
        return call (kAudioUnitRemovePropertyListenerWithUserDataSelect, { w (id), w (proc), w (refCon) });
    AUHOST_METHOD (OSStatus (*) (void*, AudioUnitPropertyID, AudioUnitPropertyListenerProc, void*),
                   kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, refCon);
}

OSStatus Unit::render (AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames, AudioBufferList* data)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitRenderSelect, { w (flags), w (timeStamp), w (bus), w (frames), w (data) });
    AUHOST_METHOD (OSStatus (*) (void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*),
                   kAudioUnitRenderSelect, flags, timeStamp, bus, frames, data);
}

OSStatus Unit::addRenderNotify (AURenderCallback proc, void* refCon)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitAddRenderNotifySelect, { w (proc), w (refCon) });
    AUHOST_METHOD (OSStatus (*) (void*, AURenderCallback, void*), kAudioUnitAddRenderNotifySelect, proc, refCon);
}

OSStatus Unit::removeRenderNotify (AURenderCallback proc, void* refCon)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitRemoveRenderNotifySelect, { w (proc), w (refCon) });
    AUHOST_METHOD (OSStatus (*) (void*, AURenderCallback, void*), kAudioUnitRemoveRenderNotifySelect, proc, refCon);
}

OSStatus Unit::scheduleParameters (const AudioUnitParameterEvent* events, UInt32 count)
{
    if (entryPath == Path::componentManager)
        return call (kAudioUnitScheduleParametersSelect, { w (events), w (count) });
    AUHOST_METHOD (OSStatus (*) (void*, const AudioUnitParameterEvent*, UInt32), kAudioUnitScheduleParametersSelect, events, count);
}

#undef AUHOST_METHOD

void Unit::noteParameterChange (const AudioUnitParameter& parameter)
{
    // value starts at 0 and stays 0 if the read-back fails, since that status is ignored; thread
    // records where the notification arrived.
    ParameterNotice notice { parameter.mParameterID, parameter.mScope, parameter.mElement, 0.0f, std::this_thread::get_id() };
    // Reads the value back on the notifying thread, through this Unit's own entry path, before
    // taking the lock, so the lock is never held across a call into the module.
    getParameter (parameter.mParameterID, parameter.mScope, parameter.mElement, &notice.value);
    const std::lock_guard<std::mutex> guard (noticeLock);
    notices.push_back (notice);
}

std::vector<ParameterNotice> Unit::parameterNotices() const
{
    const std::lock_guard<std::mutex> guard (noticeLock);
    // Returns a copy taken under the lock, so callers can inspect it while the module keeps
    // appending.
    return notices;
}

void Unit::clearParameterNotices()
{
    const std::lock_guard<std::mutex> guard (noticeLock);
    notices.clear();
}

AudioStreamBasicDescription floatFormat (double sampleRate, UInt32 channels)
{
    AudioStreamBasicDescription f {};
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    // Non-interleaved means each buffer holds one channel, so bytes per frame and per packet are 4
    // (one float) for any channel count.
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    f.mBytesPerFrame = f.mBytesPerPacket = 4;
    return f;
}

Buffers::Buffers (UInt32 channels, UInt32 frames)
    : samples (channels, std::vector<float> (frames)), listMemory (audioBufferListSize (channels))
{
    reset (frames);
}

AudioBufferList& Buffers::list() { return *reinterpret_cast<AudioBufferList*> (listMemory.data()); }

AudioBufferList& Buffers::reset (UInt32 frames)
{
    auto& l = list();
    l.mNumberBuffers = (UInt32) samples.size();
    for (size_t c = 0; c < samples.size(); ++c)
        l.mBuffers[c] = { 1, frames * 4, samples[c].data() };
    return l;
}

AudioBufferList& Buffers::nullList (UInt32 frames)
{
    auto& l = reset (frames);
    for (size_t c = 0; c < samples.size(); ++c)
        l.mBuffers[c].mData = nullptr;
    return l;
}
} // namespace auhost
