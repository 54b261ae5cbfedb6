/*
 * Records, as lines of text, every call a plug-in makes while describing itself to the host, so
 * tests can compare its registration against an expected transcript. Host is the root object: its
 * CreateInstance builds collection, effect, component and property-map objects that all write into
 * one shared Registration. Components and maps are numbered in order of creation so transcript
 * lines can refer to them. EffectDescriptor keeps the procedure pointers and ComponentDescriptor
 * keeps the process callbacks that an instance later needs. Every object derives from HostObject,
 * whose reference count starts at zero, so whoever creates one must AddRef it before handing it
 * out.
 */
#pragma once

// A recording AAX host built on the stand-in interfaces: it writes every description call into
// a transcript, creates instances through the registered procedures, confirms automation at
// once or later, keeps posted packets, and runs the algorithm callback with context blocks.
#include "aax/AAXHost.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace aax_test
{
using Transcript = std::vector<std::string>;

// Formats like printf into a 512-byte stack buffer; vsnprintf cuts longer text at 511 characters
// and still ends it with a null, so the returned string never exceeds that length.
inline std::string format (const char* f, ...) __attribute__ ((format (printf, 1, 2)));
inline std::string format (const char* f, ...)
{
    char text[512];
    va_list args;
    va_start (args, f);
    std::vsnprintf (text, sizeof (text), f, args);
    va_end (args);
    return text;
}

// Writes the most significant byte first, so 0x41424344 gives "ABCD"; a zero byte inside the value
// ends the text early, because the array is read as a C string.
inline std::string fourCC (int32_t v)
{
    const auto u = (uint32_t) v;
    const char c[5] { (char) (u >> 24), (char) (u >> 16), (char) (u >> 8), (char) u, 0 };
    return c;
}

// Reference counting and queries for host objects answering a fixed set of identifiers.
template <class Base>
class HostObject : public Base
{
public:
    virtual ~HostObject() = default;

    // Clears the out-parameter first, so a refused query always leaves null; on success it hands
    // out the Base pointer with one extra reference that the caller must release.
    ACFRESULT QueryInterface (const acfIID& iid, void** out) override
    {
        *out = nullptr;

        if (! answers (iid))
            return ACF_E_NOINTERFACE;

        *out = static_cast<Base*> (this);
        this->AddRef();
        return ACF_OK;
    }

    uint32_t AddRef() override { return (uint32_t) ++count; }

    // The new count is copied into n before the delete, because the member no longer exists
    // afterwards; the call that reaches zero destroys the object.
    uint32_t Release() override
    {
        const auto n = --count;

        if (n == 0)
            delete this;

        return (uint32_t) n;
    }

    // Identifiers this object answers besides IID_IACFUnknown, filled in by each derived
    // constructor.
    std::vector<acfIID> interfaces;

private:
    bool answers (const acfIID& iid) const
    {
        if (iid == IID_IACFUnknown)
            return true;

        for (auto& i : interfaces)
            if (i == iid)
                return true;

        return false;
    }

    // Starts at zero, so a fresh object must be AddRef'd once by its creator; otherwise its first
    // Release would go below zero and never delete it.
    std::atomic<int> count { 0 };
};

// A host-side text for string out-parameters.
struct HostText final : AAX_IString
{
    std::string s;
    uint32_t Length() const override { return (uint32_t) s.size(); }
    uint32_t MaxLength() const override { return 0xFFFFFFFEu; }
    const char* Get() const override { return s.c_str(); }
    // A null text is stored as empty rather than passed to std::string, which cannot be built from
    // null.
    void Set (const char* t) override { s = t != nullptr ? t : ""; }
    AAX_IString& operator= (const AAX_IString& o) override { s = o.Get(); return *this; }
    AAX_IString& operator= (const char* t) override { Set (t); return *this; }
};

//==============================================================================
struct Registration
{
    // Lines from every description object, in the order the plug-in made the calls; the tests
    // compare this list.
    Transcript transcript;
    // Filled by EffectDescriptor::AddProcPtr; Instance calls createEffectParameters to make each
    // instance.
    void* createGUI = nullptr;
    void* createEffectParameters = nullptr;
    std::vector<AAX_CProcessProc> processProcs;
    AAX_Result failName = AAX_SUCCESS;          // answer of AddName, to test refusals
    // When false, Collection neither lists nor creates a plug-in definition, so a query for one is
    // refused.
    bool offerPluginDefinition = true;
    // When false, CreateInstance refuses to make a collection and answers ACF_E_NOINTERFACE.
    bool makeCollection = true;
};

struct PropertyMap final : HostObject<AAX_IACFPropertyMap_V2>
{
    PropertyMap (Registration& r, int n) : reg (r), number (n) { interfaces = { IID_IAAXPropertyMapV1, IID_IAAXPropertyMapV2 }; }

    // Returns the value from the first AddProperty for p; a later duplicate stays in values but is
    // never returned.
    AAX_CBoolean GetProperty (AAX_EProperty p, AAX_CPropertyValue* v) const override
    {
        for (auto& [key, value] : values)
            if (key == p)
            {
                *v = value;
                return 1;
            }

        return 0;
    }

    AAX_Result AddProperty (AAX_EProperty p, AAX_CPropertyValue v) override
    {
        values.emplace_back (p, v);
        // Identifier properties are logged as four-character codes; every other property is logged
        // as eight hex digits.
        const bool code = p == AAX_eProperty_ManufacturerID || p == AAX_eProperty_ProductID
                          || p == AAX_eProperty_PlugInID_Native || p == AAX_eProperty_PlugInID_AudioSuite;
        reg.transcript.push_back (code ? format ("map%d.AddProperty %d '%s'", number, p, fourCC (v).c_str())
                                       : format ("map%d.AddProperty %d 0x%08x", number, p, (unsigned) v));
        return AAX_SUCCESS;
    }

    // These three only answer success or absence and record nothing in the transcript.
    AAX_Result RemoveProperty (AAX_EProperty) override { return AAX_SUCCESS; }
    AAX_Result AddPropertyWithIDArray (AAX_EProperty, const AAX_SPlugInIdentifierTriad*, uint32_t) override { return AAX_SUCCESS; }
    AAX_CBoolean GetPropertyWithIDArray (AAX_EProperty, const AAX_SPlugInIdentifierTriad**, uint32_t*) const override { return 0; }

    Registration& reg;
    int number;
    std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>> values;
};

struct ComponentDescriptor final : HostObject<AAX_IACFComponentDescriptor_V2>
{
    ComponentDescriptor (Registration& r, int n) : reg (r), number (n)
    {
        interfaces = { IID_IAAXComponentDescriptorV1, IID_IAAXComponentDescriptorV2 };
    }

    // Each line is prefixed with the number CreateInstance gave this descriptor, such as
    // "component0.", so several components stay apart in one transcript.
    AAX_Result log (std::string s) { reg.transcript.push_back (format ("component%d.", number) + s); return AAX_SUCCESS; }

    AAX_Result Clear() override                                  { return log ("Clear"); }
    AAX_Result AddAudioIn (AAX_CFieldIndex f) override           { return log (format ("AddAudioIn %d", f)); }
    AAX_Result AddAudioOut (AAX_CFieldIndex f) override          { return log (format ("AddAudioOut %d", f)); }
    AAX_Result AddAudioBufferLength (AAX_CFieldIndex f) override { return log (format ("AddAudioBufferLength %d", f)); }
    AAX_Result AddSampleRate (AAX_CFieldIndex f) override        { return log (format ("AddSampleRate %d", f)); }
    AAX_Result AddClock (AAX_CFieldIndex f) override             { return log (format ("AddClock %d", f)); }
    AAX_Result AddSideChainIn (AAX_CFieldIndex f) override       { return log (format ("AddSideChainIn %d", f)); }
    AAX_Result AddDataInPort (AAX_CFieldIndex f, uint32_t s, AAX_EDataInPortType t) override { return log (format ("AddDataInPort %d %u %d", f, s, t)); }
    AAX_Result AddAuxOutputStem (AAX_CFieldIndex f, int32_t, const char*) override { return log (format ("AddAuxOutputStem %d", f)); }
    AAX_Result AddPrivateData (AAX_CFieldIndex f, int32_t s, uint32_t o) override { return log (format ("AddPrivateData %d %d %u", f, s, o)); }
    AAX_Result AddDmaInstance (AAX_CFieldIndex f, AAX_EDmaMode) override { return log (format ("AddDmaInstance %d", f)); }
    AAX_Result AddMeters (AAX_CFieldIndex f, const AAX_CTypeID*, uint32_t) override { return log (format ("AddMeters %d", f)); }
    AAX_Result AddMIDINode (AAX_CFieldIndex f, AAX_EMIDINodeType, const char*, uint32_t) override { return log (format ("AddMIDINode %d", f)); }
    AAX_Result AddReservedField (AAX_CFieldIndex f, uint32_t) override { return log (format ("AddReservedField %d", f)); }
    AAX_Result AddTemporaryData (AAX_CFieldIndex f, uint32_t s) override { return log (format ("AddTemporaryData %d %u", f, s)); }

    AAX_Result AddProcessProc_Native (AAX_CProcessProc p, IACFUnknown* map, AAX_CInstanceInitProc init,
                                      AAX_CBackgroundProc background, AAX_CSelector* id) override
    {
        // Keeps every native callback in call order; Instance later runs only the first one.
        reg.processProcs.push_back (p);
        // The map is cast on the assumption that it is a PropertyMap from this host, so the
        // transcript can name it by number; a null map is logged as map-1.
        return log (format ("AddProcessProc_Native %s map%d %s %s %s", p != nullptr ? "callback" : "null",
                            map != nullptr ? static_cast<PropertyMap*> (static_cast<AAX_IACFPropertyMap_V2*> (map))->number : -1,
                            init != nullptr ? "init" : "null", background != nullptr ? "background" : "null",
                            id != nullptr ? "id" : "null"));
    }

    AAX_Result AddProcessProc_TI (const char*, const char*, IACFUnknown*, const char*, const char*, AAX_CSelector*) override
    {
        return log ("AddProcessProc_TI");
    }

    Registration& reg;
    int number;
};

struct EffectDescriptor final : HostObject<AAX_IACFEffectDescriptor_V2>
{
    explicit EffectDescriptor (Registration& r) : reg (r) { interfaces = { IID_IAAXEffectDescriptorV1, IID_IAAXEffectDescriptorV2 }; }

    AAX_Result log (std::string s) { reg.transcript.push_back ("effect." + s); return AAX_SUCCESS; }

    AAX_Result AddComponent (IACFUnknown* c) override
    {
        return log (format ("AddComponent component%d", c != nullptr ? static_cast<ComponentDescriptor*> (static_cast<AAX_IACFComponentDescriptor_V2*> (c))->number : -1));
    }

    AAX_Result AddName (const char* n) override
    {
        // The call is logged even when failName makes it answer an error.
        log (format ("AddName \"%s\"", n));
        return reg.failName;
    }

    AAX_Result AddCategory (uint32_t c) override                           { return log (format ("AddCategory %u", c)); }
    AAX_Result AddCategoryBypassParameter (uint32_t c, AAX_CParamID p) override { return log (format ("AddCategoryBypassParameter %u %s", c, p)); }

    AAX_Result AddProcPtr (void* p, AAX_CProcPtrID id) override
    {
        (id == kAAX_ProcPtrID_Create_EffectGUI ? reg.createGUI : reg.createEffectParameters) = p;
        return log (format ("AddProcPtr %s %u", p != nullptr ? "procedure" : "null", id));
    }

    AAX_Result SetProperties (IACFUnknown*) override                       { return log ("SetProperties"); }
    AAX_Result AddResourceInfo (AAX_EResourceType t, const char* i) override { return log (format ("AddResourceInfo %d \"%s\"", t, i)); }
    AAX_Result AddMeterDescription (AAX_CTypeID, const char*, IACFUnknown*) override { return log ("AddMeterDescription"); }
    AAX_Result AddControlMIDINode (AAX_CTypeID, AAX_EMIDINodeType, const char*, uint32_t) override { return log ("AddControlMIDINode"); }

    Registration& reg;
};

struct PluginDefinition final : HostObject<IACFPluginDefinition> {};

struct Collection final : HostObject<AAX_IACFCollection>
{
    explicit Collection (Registration& r) : reg (r)
    {
        interfaces = { IID_IAAXCollectionV1 };

        if (reg.offerPluginDefinition)
            interfaces.push_back (IID_IACFPluginDefinition);
    }

    ACFRESULT QueryInterface (const acfIID& iid, void** out) override
    {
        // Each query for the definition makes a new object holding one reference for the caller,
        // instead of handing out this collection.
        if (iid == IID_IACFPluginDefinition && reg.offerPluginDefinition)
        {
            auto* definition = new PluginDefinition();
            definition->AddRef();
            *out = static_cast<IACFPluginDefinition*> (definition);
            return ACF_OK;
        }

        return HostObject::QueryInterface (iid, out);
    }

    AAX_Result log (std::string s) { reg.transcript.push_back ("collection." + s); return AAX_SUCCESS; }

    AAX_Result AddEffect (const char* id, IACFUnknown* d) override         { return log (format ("AddEffect \"%s\" %s", id, d != nullptr ? "effect" : "null")); }
    AAX_Result SetManufacturerName (const char* n) override                { return log (format ("SetManufacturerName \"%s\"", n)); }
    AAX_Result AddPackageName (const char* n) override                     { return log (format ("AddPackageName \"%s\"", n)); }
    AAX_Result SetPackageVersion (uint32_t v) override                     { return log (format ("SetPackageVersion 0x%x", v)); }
    AAX_Result SetProperties (IACFUnknown*) override                       { return log ("SetProperties"); }

    Registration& reg;
};

struct HostServices final : HostObject<AAX_IACFHostServices>
{
    HostServices() { interfaces = { IID_IAAXHostServicesV1 }; }
    AAX_Result Assert (const char*, int32_t, const char*) override { return AAX_SUCCESS; }
    AAX_Result Trace (int32_t, const char* message) override { traces.push_back (message); return AAX_SUCCESS; }
    // Static and inline, so traces from every HostServices object go into one list that lasts for
    // the whole test run and is never cleared here.
    static inline std::vector<std::string> traces;
};

// The host's root object: its component factory makes the description objects.
struct Host final : HostObject<IACFComponentFactory>
{
    Host() { interfaces = { IID_IACFComponentFactory }; }

    ACFRESULT CreateInstance (IACFUnknown*, const acfCLSID& component, const acfIID& iid, void** out) override
    {
        IACFUnknown* object = nullptr;

        // A collection is made only when the registration allows it; an unknown component falls
        // through with object still null.
        if (component == AAXCompID_AAXCollection && registration.makeCollection)
            object = new Collection (registration);
        else if (component == AAXCompID_AAXEffectDescriptor)
            object = new EffectDescriptor (registration);
        else if (component == AAXCompID_AAXComponentDescriptor)
            object = new ComponentDescriptor (registration, numComponents++);
        else if (component == AAXCompID_AAXPropertyMap)
            object = new PropertyMap (registration, numMaps++);
        else if (component == AAXCompID_HostServices)
            object = new HostServices();

        if (object == nullptr)
            return ACF_E_NOINTERFACE;

        // The AddRef before the query and the Release after it leave the caller holding the single
        // reference the query added: the count goes 0, 1, 2, then 1. If the query fails, the
        // Release brings the count back to zero and deletes the object.
        object->AddRef();
        const auto result = object->QueryInterface (iid, out);
        object->Release();
        return result;
    }

    // Every object this host creates holds a reference to this registration, so the Host must
    // outlive them.
    Registration registration;
    // Next numbers for transcript labels, counted from zero and never reset.
    int numComponents = 0, numMaps = 0;
};
} // namespace aax_test
