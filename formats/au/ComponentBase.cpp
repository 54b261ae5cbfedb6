/*
 * Opens and closes Audio Unit instances through the plug-in interface block, and reports which
 * component an instance belongs to. AP_Open builds the object inside the block's storage while a
 * ComponentInitLocker holds a process-wide recursive mutex. Under that lock it sets
 * sNewInstanceType, which the ComponentBase constructor copies, so the object records that it came
 * through the AudioComponent path. AP_Close runs PreDestructor, destroys the object and frees the
 * block. Host functions are looked up by name once each, and GetComponentDescription prefers the
 * AudioComponent functions, falling back to the Component Manager's.
 */
#include "formats/au/ComponentBase.h"

#include "formats/au/CAException.h"

#include <cstdlib>
#include <mutex>

// Entry path for objects built outside AP_Open; AP_Open changes it only while its lock is held,
// and the locker puts the earlier value back.
UInt8 ComponentBase::sNewInstanceType = ComponentBase::kComponentMgrInstance;
pthread_mutex_t ComponentInitLocker::sComponentOpenMutex;
pthread_once_t ComponentInitLocker::sOnce = PTHREAD_ONCE_INIT;

ComponentBase::ComponentBase (AudioComponentInstance instance)
    : mComponentInstance (instance), mInstanceType ((EInstanceType) sNewInstanceType)
{
}

namespace
{
struct AudioComponentFunctions
{
    au_host::AudioComponentInstanceGetComponentProc instanceGetComponent = nullptr;
    au_host::AudioComponentGetDescriptionProc getDescription = nullptr;
};

// Both lookups run once, even when several threads call at the same time. The description function
// is looked up only when the instance-to-component function exists, so a non-null getDescription
// implies a non-null instanceGetComponent.
const AudioComponentFunctions& audioComponentFunctions()
{
    static std::once_flag once;
    static AudioComponentFunctions functions;
    std::call_once (once, [] {
        functions.instanceGetComponent = reinterpret_cast<au_host::AudioComponentInstanceGetComponentProc> (
            au_host::lookUpHostFunction ("AudioComponentInstanceGetComponent"));
        if (functions.instanceGetComponent != nullptr)
            functions.getDescription = reinterpret_cast<au_host::AudioComponentGetDescriptionProc> (
                au_host::lookUpHostFunction ("AudioComponentGetDescription"));
    });
    return functions;
}
} // namespace

// Each function is looked up on its own, so any subset of the three may be null.
const ComponentManagerFunctions& CSInitOnce()
{
    static std::once_flag once;
    static ComponentManagerFunctions functions;
    std::call_once (once, [] {
        functions.getComponentInstanceStorage = reinterpret_cast<au_host::GetComponentInstanceStorageProc> (
            au_host::lookUpHostFunction ("GetComponentInstanceStorage"));
        functions.getComponentInfo = reinterpret_cast<au_host::GetComponentInfoProc> (
            au_host::lookUpHostFunction ("GetComponentInfo"));
        functions.setComponentInstanceStorage = reinterpret_cast<au_host::SetComponentInstanceStorageProc> (
            au_host::lookUpHostFunction ("SetComponentInstanceStorage"));
    });
    return functions;
}

AudioComponentDescription ComponentBase::GetComponentDescription() const
{
    AudioComponentDescription description {};

    // An AudioComponent instance uses the AudioComponent functions when both exist. A null
    // component or a failed read then gives an all-zero description, without trying the Component
    // Manager path.
    if (mInstanceType == kAudioComponentInstance)
    {
        const auto& functions = audioComponentFunctions();
        if (functions.instanceGetComponent != nullptr && functions.getDescription != nullptr)
        {
            AudioComponent component = functions.instanceGetComponent (mComponentInstance);
            if (component != nullptr && functions.getDescription (component, &description) != noErr)
                description = {};
            return description;
        }
    }

    // Component Manager fallback; a non-zero result discards whatever the call wrote into the
    // description.
    if (auto getInfo = CSInitOnce().getComponentInfo)
        if (getInfo (mComponentInstance, &description, nullptr, nullptr, nullptr) != 0)
            description = {};

    return description;
}

OSStatus ComponentBase::AP_Open (void* self, AudioComponentInstance instance)
{
    if (self == nullptr)
        return kAudio_ParamError;

    auto* block = static_cast<AudioComponentPlugInInstance*> (self);
    // A block that already holds an object is refused rather than built over.
    if (block->mConstructed != nullptr)
        return kAudio_ParamError;

    try
    {
        ComponentInitLocker lock;
        // Set after locking, so the constructor called next reads kAudioComponentInstance; the
        // locker's destructor restores the earlier value when the scope ends.
        sNewInstanceType = kAudioComponentInstance;
        auto* object = static_cast<ComponentBase*> (block->mConstruct (block->mInstanceStorage, instance));
        block->mConstructed = object;

        try
        {
            object->PostConstructor();
        }
        catch (...)
        {
            // Cleared before destruction so a later Close neither runs PreDestructor nor destroys
            // the object a second time.
            block->mConstructed = nullptr;
            block->mDestruct (block->mInstanceStorage);
            throw;
        }
        return noErr;
    }
    catch (...)
    {
        // The host still holds the block and releases it through Close.
        return statusOfCurrentException();
    }
}

OSStatus ComponentBase::AP_Close (void* self)
{
    if (self == nullptr)
        return kAudio_ParamError;

    auto* block = static_cast<AudioComponentPlugInInstance*> (self);
    try
    {
        // With no object (Open failed or never ran), only the block memory is freed.
        if (block->mConstructed != nullptr)
        {
            static_cast<ComponentBase*> (block->mConstructed)->PreDestructor();
            block->mDestruct (block->mInstanceStorage);
            block->mConstructed = nullptr;
        }
        std::free (block);
        return noErr;
    }
    catch (...)
    {
        return statusOfCurrentException();
    }
}

void ComponentInitLocker::InitComponentInitLocker()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    // Recursive, so a thread that already holds the lock while opening an instance can take it
    // again without deadlock.
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init (&sComponentOpenMutex, &attributes);
    pthread_mutexattr_destroy (&attributes);
}

ComponentInitLocker::ComponentInitLocker()
{
    // pthread_once sets the mutex up exactly once, before any thread first locks it.
    pthread_once (&sOnce, InitComponentInitLocker);
    pthread_mutex_lock (&sComponentOpenMutex);
    mPreviousNewInstanceType = ComponentBase::sNewInstanceType;
}

ComponentInitLocker::~ComponentInitLocker()
{
    ComponentBase::sNewInstanceType = mPreviousNewInstanceType;
    pthread_mutex_unlock (&sComponentOpenMutex);
}
