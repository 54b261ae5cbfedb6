/*
 * Wraps host-side description objects: property maps, component descriptors, effect descriptors
 * and the collection. Each is created through the host's component factory and reached through its
 * version-1 interface, with an optional version-2 interface queried from that. A collection makes
 * effect descriptors and maps, an effect descriptor makes component descriptors and maps, and a
 * component descriptor makes maps. Each parent owns the wrappers it hands out and deletes them in
 * its destructor. Calls forward to the host object, passing inner maps and descriptors as their
 * host-side objects, and return a fallback when the interface is missing.
 */
#include "AAX_VDescriptions.h"

// Expands to a whole return statement, so it must be the last statement of a function; an empty
// pointer yields the fallback instead of a call.
#define AAX_CALL(ptr, fallback, call) return (ptr) ? (ptr)->call : (fallback)

namespace
{
// Makes the host object of `component` through the host's factory; empty on any failure.
template <class Interface>
void createHostObject (IACFUnknown* host, const acfCLSID& component, const acfIID& iid, ACFPtr<Interface>& into)
{
    ACFPtr<IACFComponentFactory> factory;
    // query asks the host for its factory interface; the created object is adopted only when
    // CreateInstance reports ACF_OK.
    factory.query (host, IID_IACFComponentFactory);

    void* object = nullptr;

    if (factory && factory->CreateInstance (nullptr, component, iid, &object) == ACF_OK)
        into.adopt (object);
}

// Host calls take the host-side object, so a wrapper map is unwrapped here; a null map passes null
// on.
IACFUnknown* unknownOf (const AAX_IPropertyMap* map) { return map != nullptr ? map->GetIUnknown() : nullptr; }

// Adds a reference so the host outlives the wrapper; each destructor that stores the result
// releases it once.
IACFUnknown* retain (IACFUnknown* host)
{
    if (host != nullptr)
        host->AddRef();

    return host;
}

template <class Set>
void deleteAll (Set& owned)
{
    // Deletes each owned wrapper, then empties the set so no dangling pointers remain in it.
    for (auto* object : owned)
        delete object;

    owned.clear();
}
} // namespace

//==============================================================================
AAX_VPropertyMap::AAX_VPropertyMap (IACFUnknown* host)
{
    createHostObject (host, AAXCompID_AAXPropertyMap, IID_IAAXPropertyMapV1, v1);
    // v2 is usable only when the host object also offers the second map interface; the version-2
    // calls check it separately.
    v2.query (v1.get(), IID_IAAXPropertyMapV2);
}

AAX_VPropertyMap::~AAX_VPropertyMap()
{
    // The version-2 reference is released before version 1, the reverse of the order in which they
    // were obtained.
    v2.reset();
    v1.reset();
}

// The host result is converted to a boolean; a missing map reads as the property being absent.
AAX_CBoolean AAX_VPropertyMap::GetProperty (AAX_EProperty p, AAX_CPropertyValue* v) const   { AAX_CALL (v1, 0, GetProperty (p, v) != 0); }
AAX_Result AAX_VPropertyMap::AddProperty (AAX_EProperty p, AAX_CPropertyValue v)            { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddProperty (p, v)); }
AAX_Result AAX_VPropertyMap::RemoveProperty (AAX_EProperty p)                               { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, RemoveProperty (p)); }

AAX_Result AAX_VPropertyMap::AddPropertyWithIDArray (AAX_EProperty p, const AAX_SPlugInIdentifierTriad* ids, uint32_t n)
{
    // Checking v1 first makes a missing object report NULL_OBJECT, while an object lacking only
    // version 2 reports UNIMPLEMENTED.
    if (! v1)
        return AAX_ERROR_NULL_OBJECT;

    AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, AddPropertyWithIDArray (p, ids, n));
}

AAX_CBoolean AAX_VPropertyMap::GetPropertyWithIDArray (AAX_EProperty p, const AAX_SPlugInIdentifierTriad** ids, uint32_t* n) const
{
    // Unlike the add, there is no v1 check here: a missing interface simply reads as absent.
    AAX_CALL (v2, 0, GetPropertyWithIDArray (p, ids, n) != 0);
}

//==============================================================================
AAX_VComponentDescriptor::AAX_VComponentDescriptor (IACFUnknown* hostIn)
    : host (retain (hostIn))
{
    createHostObject (host, AAXCompID_AAXComponentDescriptor, IID_IAAXComponentDescriptorV1, v1);
    v2.query (v1.get(), IID_IAAXComponentDescriptorV2);
}

AAX_VComponentDescriptor::~AAX_VComponentDescriptor()
{
    // Owned maps are deleted before this object's interfaces and its host reference are dropped.
    deleteAll (propertyMaps);
    v2.reset();
    v1.reset();

    if (host != nullptr)
        host->Release();
}

// Each of these forwards unchanged to the version-1 interface and reports NULL_OBJECT when the
// host object could not be created.
AAX_Result AAX_VComponentDescriptor::Clear()                                   { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, Clear()); }
AAX_Result AAX_VComponentDescriptor::AddAudioIn (AAX_CFieldIndex f)            { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddAudioIn (f)); }
AAX_Result AAX_VComponentDescriptor::AddAudioOut (AAX_CFieldIndex f)           { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddAudioOut (f)); }
AAX_Result AAX_VComponentDescriptor::AddAudioBufferLength (AAX_CFieldIndex f)  { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddAudioBufferLength (f)); }
AAX_Result AAX_VComponentDescriptor::AddSampleRate (AAX_CFieldIndex f)         { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddSampleRate (f)); }
AAX_Result AAX_VComponentDescriptor::AddClock (AAX_CFieldIndex f)              { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddClock (f)); }
AAX_Result AAX_VComponentDescriptor::AddSideChainIn (AAX_CFieldIndex f)        { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddSideChainIn (f)); }
AAX_Result AAX_VComponentDescriptor::AddDataInPort (AAX_CFieldIndex f, uint32_t s, AAX_EDataInPortType t) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddDataInPort (f, s, t)); }
AAX_Result AAX_VComponentDescriptor::AddAuxOutputStem (AAX_CFieldIndex f, int32_t s, const char* n) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddAuxOutputStem (f, s, n)); }
AAX_Result AAX_VComponentDescriptor::AddPrivateData (AAX_CFieldIndex f, int32_t s, uint32_t o) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddPrivateData (f, s, o)); }
AAX_Result AAX_VComponentDescriptor::AddDmaInstance (AAX_CFieldIndex f, AAX_EDmaMode m) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddDmaInstance (f, m)); }
AAX_Result AAX_VComponentDescriptor::AddMeters (AAX_CFieldIndex f, const AAX_CTypeID* m, uint32_t n) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddMeters (f, m, n)); }
AAX_Result AAX_VComponentDescriptor::AddMIDINode (AAX_CFieldIndex f, AAX_EMIDINodeType t, const char* n, uint32_t m) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddMIDINode (f, t, n, m)); }
AAX_Result AAX_VComponentDescriptor::AddReservedField (AAX_CFieldIndex f, uint32_t t) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddReservedField (f, t)); }

AAX_Result AAX_VComponentDescriptor::AddTemporaryData (AAX_CFieldIndex f, uint32_t s)
{
    // Uses the same two-level check as AddPropertyWithIDArray.
    if (! v1)
        return AAX_ERROR_NULL_OBJECT;

    AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, AddTemporaryData (f, s));
}

// The descriptor keeps ownership; callers use the pointer until the descriptor is destroyed and
// must not delete it.
AAX_IPropertyMap* AAX_VComponentDescriptor::NewPropertyMap()
{
    // The map uses host only while it is being constructed, so it takes no reference of its own.
    auto* map = new AAX_VPropertyMap (host);
    propertyMaps.insert (map);
    return map;
}

AAX_IPropertyMap* AAX_VComponentDescriptor::DuplicatePropertyMap (AAX_IPropertyMap* source)
{
    auto* map = NewPropertyMap();

    // Copies each value the source reports between AAX_eProperty_MinProp and
    // AAX_eProperty_MaxProp; only values read through GetProperty are copied.
    if (source != nullptr)
        for (AAX_EProperty p = AAX_eProperty_MinProp; p <= AAX_eProperty_MaxProp; ++p)
            if (AAX_CPropertyValue value = 0; source->GetProperty (p, &value))
                map->AddProperty (p, value);

    return map;
}

AAX_Result AAX_VComponentDescriptor::AddProcessProc_Native (AAX_CProcessProc process, AAX_IPropertyMap* properties,
                                                            AAX_CInstanceInitProc init, AAX_CBackgroundProc background,
                                                            AAX_CSelector* procID)
{
    AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddProcessProc_Native (process, unknownOf (properties), init, background, procID));
}

AAX_Result AAX_VComponentDescriptor::AddProcessProc_TI (const char* dll, const char* process, AAX_IPropertyMap* properties,
                                                        const char* init, const char* background, AAX_CSelector* procID)
{
    AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddProcessProc_TI (dll, process, unknownOf (properties), init, background, procID));
}

//==============================================================================
AAX_VEffectDescriptor::AAX_VEffectDescriptor (IACFUnknown* hostIn)
    : host (retain (hostIn))
{
    createHostObject (host, AAXCompID_AAXEffectDescriptor, IID_IAAXEffectDescriptorV1, v1);
    v2.query (v1.get(), IID_IAAXEffectDescriptorV2);
}

AAX_VEffectDescriptor::~AAX_VEffectDescriptor()
{
    // Component descriptors are deleted before maps, then version 2, version 1 and finally the
    // host reference taken in the constructor.
    deleteAll (componentDescriptors);
    deleteAll (propertyMaps);
    v2.reset();
    v1.reset();

    if (host != nullptr)
        host->Release();
}

AAX_IComponentDescriptor* AAX_VEffectDescriptor::NewComponentDescriptor()
{
    // Each child descriptor takes its own host reference through retain.
    auto* descriptor = new AAX_VComponentDescriptor (host);
    componentDescriptors.insert (descriptor);
    return descriptor;
}

AAX_IPropertyMap* AAX_VEffectDescriptor::NewPropertyMap()
{
    auto* map = new AAX_VPropertyMap (host);
    propertyMaps.insert (map);
    return map;
}

AAX_Result AAX_VEffectDescriptor::AddComponent (AAX_IComponentDescriptor* c)
{
    // Passes the component's host-side object; a null component is forwarded as null for the host
    // to handle.
    AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddComponent (c != nullptr ? c->GetIUnknown() : nullptr));
}

// Plain forwards; the property map given to SetProperties and AddMeterDescription is unwrapped to
// its host object.
AAX_Result AAX_VEffectDescriptor::AddName (const char* n)                          { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddName (n)); }
AAX_Result AAX_VEffectDescriptor::AddCategory (uint32_t c)                         { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddCategory (c)); }
AAX_Result AAX_VEffectDescriptor::AddCategoryBypassParameter (uint32_t c, AAX_CParamID p) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddCategoryBypassParameter (c, p)); }
AAX_Result AAX_VEffectDescriptor::AddProcPtr (void* p, AAX_CProcPtrID id)          { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddProcPtr (p, id)); }
AAX_Result AAX_VEffectDescriptor::SetProperties (AAX_IPropertyMap* m)              { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, SetProperties (unknownOf (m))); }
AAX_Result AAX_VEffectDescriptor::AddResourceInfo (AAX_EResourceType t, const char* i) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddResourceInfo (t, i)); }
AAX_Result AAX_VEffectDescriptor::AddMeterDescription (AAX_CTypeID m, const char* n, AAX_IPropertyMap* p) { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddMeterDescription (m, n, unknownOf (p))); }

AAX_Result AAX_VEffectDescriptor::AddControlMIDINode (AAX_CTypeID node, AAX_EMIDINodeType t, const char* n, uint32_t m)
{
    if (! v1)
        return AAX_ERROR_NULL_OBJECT;

    AAX_CALL (v2, AAX_ERROR_UNIMPLEMENTED, AddControlMIDINode (node, t, n, m));
}

//==============================================================================
AAX_VCollection::AAX_VCollection (IACFUnknown* hostIn)
    : host (retain (hostIn))
{
    // The collection has only the version-1 interface; there is no v2 query.
    createHostObject (host, AAXCompID_AAXCollection, IID_IAAXCollectionV1, v1);
}

AAX_VCollection::~AAX_VCollection()
{
    // Effect descriptors are deleted first, and each of them in turn deletes its own component
    // descriptors and maps.
    deleteAll (effectDescriptors);
    deleteAll (propertyMaps);
    v1.reset();

    if (host != nullptr)
        host->Release();
}

AAX_IEffectDescriptor* AAX_VCollection::NewDescriptor()
{
    auto* descriptor = new AAX_VEffectDescriptor (host);
    effectDescriptors.insert (descriptor);
    return descriptor;
}

AAX_IPropertyMap* AAX_VCollection::NewPropertyMap()
{
    auto* map = new AAX_VPropertyMap (host);
    propertyMaps.insert (map);
    return map;
}

AAX_Result AAX_VCollection::AddEffect (const char* id, AAX_IEffectDescriptor* d)
{
    // A null descriptor is refused here rather than passed to the host, unlike in AddComponent.
    if (! v1 || d == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    return v1->AddEffect (id, d->GetIUnknown());
}

// The package version passes through as given; all four return NULL_OBJECT when there is no host
// collection.
AAX_Result AAX_VCollection::SetManufacturerName (const char* n)    { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, SetManufacturerName (n)); }
AAX_Result AAX_VCollection::AddPackageName (const char* n)         { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, AddPackageName (n)); }
AAX_Result AAX_VCollection::SetPackageVersion (uint32_t v)         { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, SetPackageVersion (v)); }
AAX_Result AAX_VCollection::SetProperties (AAX_IPropertyMap* m)    { AAX_CALL (v1, AAX_ERROR_NULL_OBJECT, SetProperties (unknownOf (m))); }
