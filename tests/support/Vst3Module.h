/*
 * Loads a VST3 bundle's shared object and drives it through the plug-in's interfaces. Module opens
 * the library, calls ModuleEntry, gets the factory and records the class id of the first
 * audio-effect class. Instance takes a Module that is ok and uses its factory to create the
 * component. It then asks the component for its controller class, creates and initialises that
 * controller, and connects the two connection points both ways. Stream is an in-memory IBStream
 * that carries state bytes into and out of getState, setState and setComponentState. In use,
 * Instances are released before their Module's destructor releases the factory and calls
 * ModuleExit.
 */
#pragma once

// A VST3 bundle driven through its own interfaces, as a host drives it: the shared object
// loaded with dlopen, its factory from GetPluginFactory, a component and its edit controller
// created from it and connected, states handed over as streams. Every call's result is the
// plug-in's own; nothing of the framework's hosting is in between.
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace vst3_module
{
using Bytes = std::vector<char>;
using Steinberg::tresult;

// A host's state stream: the bytes in memory, exactly as long as they are, with their size.
class Stream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    // Position starts at 0: empty for a write, or at the first byte for a read.
    explicit Stream (Bytes content = {}) : bytes (std::move (content)) {}

    const Bytes& data() const noexcept { return bytes; }

    tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        // IBStream and FUnknown both get the IBStream base, so either query yields the same
        // identity pointer. Each successful query adds one reference for the caller to release.
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IBStream_iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown_iid))
            *obj = static_cast<Steinberg::IBStream*> (this);
        else if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::ISizeableStream_iid))
            *obj = static_cast<Steinberg::ISizeableStream*> (this);
        else
            return (*obj = nullptr, Steinberg::kNoInterface);

        addRef();
        return Steinberg::kResultOk;
    }

    // Lives on the caller's stack; the counts only have to balance.
    Steinberg::uint32 PLUGIN_API addRef() override  { return ++refCount; }
    Steinberg::uint32 PLUGIN_API release() override { return --refCount; }

    tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        // Negative requests become 0, and requests past the end are cut to what remains. With 10
        // bytes at position 8, asking for 5 reads 2. At the end, 0 bytes are read and kResultOk is
        // still returned.
        const auto n = (size_t) std::clamp<Steinberg::int64> (numBytes, 0, (Steinberg::int64) (bytes.size() - position));

        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, n);

        position += n;

        if (numBytesRead != nullptr)
            *numBytesRead = (Steinberg::int32) n;

        return Steinberg::kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (buffer == nullptr || numBytes < 0)
            return Steinberg::kInvalidArgument;

        const auto* in = static_cast<const char*> (buffer);
        // Writes at the current position, overwriting and growing as needed. With 4 bytes at
        // position 2, writing 5 leaves 7 bytes and position 7.
        bytes.resize (std::max (bytes.size(), position + (size_t) numBytes));
        std::copy (in, in + numBytes, bytes.begin() + (std::ptrdiff_t) position);
        position += (size_t) numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return Steinberg::kResultOk;
    }

    tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // Any mode other than set or current counts from the end. Seeking -3 from the end of 10
        // bytes gives 7. A target before 0 or past the end fails and leaves the position
        // unchanged.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (Steinberg::int64) position : (Steinberg::int64) bytes.size();

        if (base + pos < 0 || base + pos > (Steinberg::int64) bytes.size())
            return Steinberg::kResultFalse;

        position = (size_t) (base + pos);

        if (result != nullptr)
            *result = (Steinberg::int64) position;

        return Steinberg::kResultTrue;
    }

    tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;

        *pos = (Steinberg::int64) position;
        return Steinberg::kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) bytes.size();
        return Steinberg::kResultTrue;
    }

    // The size changes only through write.
    tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

private:
    Bytes bytes;
    // Never past bytes.size(): seek refuses that, and write grows bytes first.
    size_t position = 0;
    // Starts at 1, the reference held by its owner on the stack.
    std::atomic<Steinberg::uint32> refCount { 1 };
};

// The bundle's shared object, entered (ModuleEntry) while this lives; its factory and the
// class id of its audio effect.
class Module
{
public:
    explicit Module (const std::string& bundlePath)
    {
        // "/a/Foo.vst3" gives "/a/Foo.vst3/Contents/x86_64-linux/Foo.so". Without ".vst3", rfind
        // returns npos and the whole last component is used.
        const auto name = bundlePath.substr (bundlePath.find_last_of ('/') + 1);
        const auto library = bundlePath + "/Contents/x86_64-linux/" + name.substr (0, name.rfind (".vst3")) + ".so";

        // RTLD_LOCAL keeps the plug-in's symbols out of global symbol lookup.
        if ((handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL)) == nullptr)
        {
            error = dlerror();
            return;
        }

        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        const auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));

        // The checks short-circuit in order. entered becomes true only when ModuleEntry ran and
        // succeeded, so the destructor calls ModuleExit only then. The factory is fetched only
        // after a successful entry.
        if (entry == nullptr || getFactory == nullptr || ! (entered = entry (handle)) || (factory = getFactory()) == nullptr)
        {
            error = "no VST3 entry points or factory in " + library;
            return;
        }

        // The first class in the audio-effect category wins, and later ones are ignored; if there
        // is none, error is set.
        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};

            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                // TUID is a 16-byte array, so the id is copied rather than pointed to.
                std::memcpy (effectClass, info.cid, sizeof (effectClass));
                return;
            }
        }

        error = "no audio effect class in " + library;
    }

    ~Module()
    {
        // The factory is released before ModuleExit.
        if (factory != nullptr)
            factory->release();

        if (entered)
            if (const auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();

        // The library stays loaded: the framework inside it may still have threads running.
    }

    // Every failure path sets error, so ok() depends on error alone.
    bool ok() const noexcept { return error.empty(); }

    std::string error;
    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::TUID effectClass {};

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;
};

// One instance: a component and its edit controller, initialised and connected to each other.
class Instance
{
public:
    explicit Instance (Module& module)
    {
        if (! module.ok())
            return;

        Steinberg::TUID controllerClass {};

        // A failure at any step returns with connected false. Whatever was already created stays
        // in its pointer for the destructor to terminate and release.
        if (module.factory->createInstance (module.effectClass, Steinberg::Vst::IComponent_iid, (void**) &component) != Steinberg::kResultOk
            || component->initialize (nullptr) != Steinberg::kResultOk
            || component->getControllerClassId (controllerClass) != Steinberg::kResultOk
            || module.factory->createInstance (controllerClass, Steinberg::Vst::IEditController_iid, (void**) &controller) != Steinberg::kResultOk
            || controller->initialize (nullptr) != Steinberg::kResultOk)
            return;

        // Each successful query adds a reference, which the destructor releases.
        component->queryInterface (Steinberg::Vst::IConnectionPoint_iid, (void**) &componentPoint);
        controller->queryInterface (Steinberg::Vst::IConnectionPoint_iid, (void**) &controllerPoint);

        // connected becomes true only after both directions succeed.
        if (componentPoint == nullptr || controllerPoint == nullptr
            || componentPoint->connect (controllerPoint) != Steinberg::kResultOk
            || controllerPoint->connect (componentPoint) != Steinberg::kResultOk)
            return;

        connected = true;
    }

    // Order: disconnect both ways, release the connection points, then terminate and release the
    // controller before the component.
    ~Instance()
    {
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();

        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool ok() const noexcept { return connected; }

    // The component's state as a host saves it; empty when the component gives none.
    Bytes getState()
    {
        Stream stream;
        // The conditional yields a Bytes value, so the bytes are copied out before the stack
        // Stream goes.
        return component->getState (&stream) == Steinberg::kResultOk ? stream.data() : Bytes {};
    }

    tresult setState (const Bytes& bytes)
    {
        Stream stream (bytes);
        return component->setState (&stream);
    }

    // Taking a caller's stream lets a test pass one of its own, such as one already sought to a
    // chosen position.
    tresult setState (Steinberg::IBStream& stream) { return component->setState (&stream); }

    tresult setComponentState (const Bytes& bytes)
    {
        Stream stream (bytes);
        return controller->setComponentState (&stream);
    }

    tresult setComponentState (Steinberg::IBStream& stream) { return controller->setComponentState (&stream); }

    tresult setControllerState (const Bytes& bytes)
    {
        Stream stream (bytes);
        return controller->setState (&stream);
    }

    // Every parameter value the controller holds, in its order.
    std::vector<double> controllerValues()
    {
        std::vector<double> values;

        // Indices whose getParameterInfo fails are skipped, so the vector can be shorter than the
        // count. Values are normalised and looked up by each parameter's id.
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info {};

            if (controller->getParameterInfo (i, info) == Steinberg::kResultOk)
                values.push_back (controller->getParamNormalized (info.id));
        }

        return values;
    }

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

private:
    // Kept for the destructor's disconnect and release.
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    bool connected = false;
};
} // namespace vst3_module
