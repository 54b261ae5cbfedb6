#pragma once

// A test host for the Audio Unit module: loads it with dlopen and opens instances through
// either entry path, exporting the host functions the module looks up in the process.
#include "au/AudioUnitTypes.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ComponentInstanceRecord;

// The host's Component Manager storage of an instance (the object the module registered).
extern "C" Handle GetComponentInstanceStorage (ComponentInstance instance);

namespace auhost
{
// The loaded module and its two entry points.
class Module
{
public:
    explicit Module (const std::string& path);
    ~Module();

    using Entry = OSStatus (*) (ComponentParameters*, void*);
    Entry entry = nullptr;
    AudioComponentFactoryFunction factory = nullptr;

private:
    void* handle = nullptr;
};

enum class Path { componentManager, plugInInterface };

// A parameter change the unit told the host's parameter listeners of: the value the host read
// back at once, and the thread the news came on.
struct ParameterNotice
{
    AudioUnitParameterID id = 0;
    AudioUnitScope scope = 0;
    AudioUnitElement element = 0;
    AudioUnitParameterValue value = 0.0f;
    std::thread::id thread;
};

// The description the host reports for every instance it opens.
AudioComponentDescription hostDescription();

// One instance, opened through one entry path. Every call goes through that path: selector
// blocks to the Component Manager entry, or the functions the plug-in interface's Lookup hands
// out.
class Unit
{
public:
    Unit (Module& module, Path path, AudioComponentDescription description = hostDescription());
    ~Unit();
    Unit (const Unit&) = delete;
    Unit& operator= (const Unit&) = delete;

    OSStatus openStatus() const noexcept { return opened; }
    AudioUnit handle() const noexcept;
    Path path() const noexcept { return entryPath; }

    OSStatus initialize();
    OSStatus uninitialize();
    OSStatus getPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* size, Boolean* writable);
    OSStatus getProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data, UInt32* size);
    OSStatus setProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 size);
    OSStatus getParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue* value);
    OSStatus setParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue value, UInt32 offset);
    OSStatus reset (AudioUnitScope scope, AudioUnitElement element);
    OSStatus addPropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
    OSStatus removePropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
    OSStatus render (AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames, AudioBufferList* data);
    OSStatus addRenderNotify (AURenderCallback proc, void* refCon);
    OSStatus removeRenderNotify (AURenderCallback proc, void* refCon);
    OSStatus scheduleParameters (const AudioUnitParameterEvent* events, UInt32 count);

    // The parameter changes the unit announced through AUParameterListenerNotify, in order.
    std::vector<ParameterNotice> parameterNotices() const;
    void clearParameterNotices();
    void noteParameterChange (const AudioUnitParameter& parameter);

    // A raw Component Manager call (this instance must have come through that path).
    OSStatus call (SInt16 selector, std::initializer_list<uintptr_t> arguments);
    // A raw plug-in interface method, or null.
    void* method (SInt16 selector) const;

    // Conveniences on top of the calls above.
    template <typename T>
    OSStatus set (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const T& value)
    {
        return setProperty (id, scope, element, &value, sizeof (T));
    }
    template <typename T>
    OSStatus get (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& value)
    {
        UInt32 size = sizeof (T);
        return getProperty (id, scope, element, &value, &size);
    }

private:
    Module& module;
    Path entryPath;
    std::unique_ptr<ComponentInstanceRecord> record;
    AudioComponentPlugInInterface* plugIn = nullptr;
    OSStatus opened = -1;
    mutable std::mutex noticeLock;
    std::vector<ParameterNotice> notices;
};

// A non-interleaved float format.
AudioStreamBasicDescription floatFormat (double sampleRate, UInt32 channels);

// Channel buffers and the buffer list pointing at them.
struct Buffers
{
    Buffers (UInt32 channels, UInt32 frames);
    std::vector<std::vector<float>> samples;
    std::vector<UInt8> listMemory;
    AudioBufferList& list();
    // Points the list at the samples again, with every byte size for `frames`.
    AudioBufferList& reset (UInt32 frames);
    // A list of `channels` buffers with null data.
    AudioBufferList& nullList (UInt32 frames);
};
} // namespace auhost
