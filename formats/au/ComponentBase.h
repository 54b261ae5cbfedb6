#pragma once

#include "au/AudioUnitHost.h"

#include <pthread.h>

// Root of every Audio Unit instance: the host's instance handle and the entry path it came
// through.
class ComponentBase
{
public:
    enum EInstanceType : UInt32 { kComponentMgrInstance = 0, kAudioComponentInstance = 1 };

    explicit ComponentBase (AudioComponentInstance instance);
    virtual ~ComponentBase() = default;
    ComponentBase (const ComponentBase&) = delete;
    ComponentBase& operator= (const ComponentBase&) = delete;

    virtual void PostConstructor() {}
    virtual void PreDestructor() {}
    virtual OSStatus Version() { return 1; }

    AudioComponentInstance GetComponentInstance() const noexcept { return mComponentInstance; }
    EInstanceType InstanceType() const noexcept { return mInstanceType; }
    // All zero when the host offers no way to read it.
    AudioComponentDescription GetComponentDescription() const;

    static OSStatus AP_Open (void* self, AudioComponentInstance instance);
    static OSStatus AP_Close (void* self);

    // Written only under ComponentInitLocker.
    static UInt8 sNewInstanceType;

private:
    const AudioComponentInstance mComponentInstance;
    const EInstanceType mInstanceType;
};

// Serialises the opening of instances on a process-wide recursive mutex; restores
// ComponentBase::sNewInstanceType when released.
class ComponentInitLocker
{
public:
    ComponentInitLocker();
    ~ComponentInitLocker();
    ComponentInitLocker (const ComponentInitLocker&) = delete;
    ComponentInitLocker& operator= (const ComponentInitLocker&) = delete;

private:
    static pthread_mutex_t sComponentOpenMutex;
    static pthread_once_t sOnce;
    static void InitComponentInitLocker();

    UInt8 mPreviousNewInstanceType;
};

// The Component Manager functions of the host, looked up once; each is null when the host
// offers none.
struct ComponentManagerFunctions
{
    au_host::GetComponentInstanceStorageProc getComponentInstanceStorage = nullptr;
    au_host::GetComponentInfoProc getComponentInfo = nullptr;
    au_host::SetComponentInstanceStorageProc setComponentInstanceStorage = nullptr;
};

const ComponentManagerFunctions& CSInitOnce();

// The block the plug-in interface hands the host: the interface the host reads, the
// constructor and destructor of the instance, and the instance's storage.
struct AudioComponentPlugInInstance
{
    AudioComponentPlugInInterface mPlugInInterface;
    void* (*mConstruct) (void* memory, AudioComponentInstance instance);
    void (*mDestruct) (void* memory);
    // Set while an instance lives in mInstanceStorage.
    void* mConstructed;
    void* mPad;
    alignas (16) unsigned char mInstanceStorage[16];
};
static_assert (offsetof (AudioComponentPlugInInstance, mInstanceStorage) == 64);
