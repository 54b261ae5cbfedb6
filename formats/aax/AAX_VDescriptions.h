/*
 * Declares the description tree the plug-in fills in while describing itself: a collection holds
 * effect descriptors, an effect descriptor holds component descriptors, and property maps attach
 * at each level. Each interface is paired with one final wrapper class. Each wrapper keeps the
 * host's versioned interfaces as v1 and, except the collection, v2, and hands out the v1 object
 * through GetIUnknown. Child objects come back from the parent's New… calls as raw pointers, and
 * the parent tracks them in its own sets. GetEffectDescriptions takes the top-level collection to
 * describe into.
 */
#pragma once

#include "ACFPtr.h"

#include <set>

// The description objects through which the plug-in tells the host what it is. Each wrapper
// creates its host object through the host's component factory and owns the wrappers it makes.

class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;
    // Answers with an AAX_CBoolean rather than an AAX_Result; the stored value comes back through
    // value, which the caller supplies.
    virtual AAX_CBoolean GetProperty (AAX_EProperty property, AAX_CPropertyValue* value) const = 0;
    virtual AAX_Result AddProperty (AAX_EProperty property, AAX_CPropertyValue value) = 0;
    virtual AAX_Result RemoveProperty (AAX_EProperty property) = 0;
    // Stores count identifier triads read from ids under one property, so count must match the
    // number of elements ids points at.
    virtual AAX_Result AddPropertyWithIDArray (AAX_EProperty property, const AAX_SPlugInIdentifierTriad* ids, uint32_t count) = 0;
    // The caller passes no buffer: it receives a pointer to const triads through ids and their
    // number through count.
    virtual AAX_CBoolean GetPropertyWithIDArray (AAX_EProperty property, const AAX_SPlugInIdentifierTriad** ids, uint32_t* count) const = 0;
    // Exposes the host-side object so this map can go to host calls that take an IACFUnknown.
    virtual IACFUnknown* GetIUnknown() const = 0;
};

// Most Add… calls take an AAX_CFieldIndex first, naming the field being described; the extra
// arguments give sizes, types, names or masks for that field.
class AAX_IComponentDescriptor
{
public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_Result Clear() = 0;
    virtual AAX_Result AddAudioIn (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioOut (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioBufferLength (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddSampleRate (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddClock (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddSideChainIn (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddDataInPort (AAX_CFieldIndex field, uint32_t packetSize, AAX_EDataInPortType type) = 0;
    virtual AAX_Result AddAuxOutputStem (AAX_CFieldIndex field, int32_t stemFormat, const char* name) = 0;
    virtual AAX_Result AddPrivateData (AAX_CFieldIndex field, int32_t size, uint32_t options) = 0;
    virtual AAX_Result AddTemporaryData (AAX_CFieldIndex field, uint32_t size) = 0;
    virtual AAX_Result AddDmaInstance (AAX_CFieldIndex field, AAX_EDmaMode mode) = 0;
    // Takes meters as an array of count type IDs; AddMeterDescription on the effect descriptor
    // then describes one such ID per call.
    virtual AAX_Result AddMeters (AAX_CFieldIndex field, const AAX_CTypeID* meters, uint32_t count) = 0;
    virtual AAX_Result AddMIDINode (AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name, uint32_t mask) = 0;
    virtual AAX_Result AddReservedField (AAX_CFieldIndex field, uint32_t fieldType) = 0;
    // Returns a raw pointer to a map that is filled and then passed as properties to
    // AddProcessProc_Native or AddProcessProc_TI.
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_IPropertyMap* DuplicatePropertyMap (AAX_IPropertyMap* source) = 0;
    // Native procs are given as function pointers, while AddProcessProc_TI below names them as
    // strings inside dllName; both report the selector of the new proc through procID.
    virtual AAX_Result AddProcessProc_Native (AAX_CProcessProc process, AAX_IPropertyMap* properties,
                                              AAX_CInstanceInitProc instanceInit, AAX_CBackgroundProc background,
                                              AAX_CSelector* procID) = 0;
    virtual AAX_Result AddProcessProc_TI (const char* dllName, const char* processName, AAX_IPropertyMap* properties,
                                          const char* instanceInitName, const char* backgroundName, AAX_CSelector* procID) = 0;
    virtual IACFUnknown* GetIUnknown() const = 0;
};

// Gathers one effect's name, categories, components, procedure pointers, resources, meters and
// MIDI nodes. AddComponent takes descriptors obtained from NewComponentDescriptor on this same
// object.
class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent (AAX_IComponentDescriptor* component) = 0;
    virtual AAX_Result AddName (const char* name) = 0;
    virtual AAX_Result AddCategory (uint32_t category) = 0;
    virtual AAX_Result AddCategoryBypassParameter (uint32_t category, AAX_CParamID parameter) = 0;
    virtual AAX_Result AddProcPtr (void* procedure, AAX_CProcPtrID id) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result SetProperties (AAX_IPropertyMap* properties) = 0;
    virtual AAX_Result AddResourceInfo (AAX_EResourceType type, const char* info) = 0;
    // Takes one meter type ID per call, matching an ID listed through AddMeters on a component,
    // plus a name and a property map.
    virtual AAX_Result AddMeterDescription (AAX_CTypeID meter, const char* name, AAX_IPropertyMap* properties) = 0;
    virtual AAX_Result AddControlMIDINode (AAX_CTypeID node, AAX_EMIDINodeType type, const char* name, uint32_t mask) = 0;
    virtual IACFUnknown* GetIUnknown() const = 0;
};

// Top of the description tree: an effect is made with NewDescriptor, filled, and then added under
// an effectID string with AddEffect.
class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;
    // Returns a raw pointer; the collection keeps track of it in effectDescriptors.
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect (const char* effectID, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName (const char* name) = 0;
    virtual AAX_Result AddPackageName (const char* name) = 0;
    virtual AAX_Result SetPackageVersion (uint32_t version) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result SetProperties (AAX_IPropertyMap* properties) = 0;
    virtual IACFUnknown* GetIUnknown() const = 0;
};

//==============================================================================
class AAX_VPropertyMap final : public AAX_IPropertyMap
{
public:
    // explicit stops a bare IACFUnknown* from converting silently into a property map.
    explicit AAX_VPropertyMap (IACFUnknown* host);
    ~AAX_VPropertyMap() override;

    AAX_CBoolean GetProperty (AAX_EProperty property, AAX_CPropertyValue* value) const override;
    AAX_Result AddProperty (AAX_EProperty property, AAX_CPropertyValue value) override;
    AAX_Result RemoveProperty (AAX_EProperty property) override;
    AAX_Result AddPropertyWithIDArray (AAX_EProperty property, const AAX_SPlugInIdentifierTriad* ids, uint32_t count) override;
    AAX_CBoolean GetPropertyWithIDArray (AAX_EProperty property, const AAX_SPlugInIdentifierTriad** ids, uint32_t* count) const override;
    // Always hands out v1, even when v2 is also held, so host calls that take an IACFUnknown get
    // the base interface.
    IACFUnknown* GetIUnknown() const override   { return v1.get(); }

private:
    // Two interface versions of the same host map, held side by side; v2 sits beside v1 rather
    // than replacing it.
    ACFPtr<AAX_IACFPropertyMap> v1;
    ACFPtr<AAX_IACFPropertyMap_V2> v2;
};

class AAX_VComponentDescriptor final : public AAX_IComponentDescriptor
{
public:
    // explicit stops a bare IACFUnknown* from converting silently into a component descriptor.
    explicit AAX_VComponentDescriptor (IACFUnknown* host);
    ~AAX_VComponentDescriptor() override;

    AAX_Result Clear() override;
    AAX_Result AddAudioIn (AAX_CFieldIndex field) override;
    AAX_Result AddAudioOut (AAX_CFieldIndex field) override;
    AAX_Result AddAudioBufferLength (AAX_CFieldIndex field) override;
    AAX_Result AddSampleRate (AAX_CFieldIndex field) override;
    AAX_Result AddClock (AAX_CFieldIndex field) override;
    AAX_Result AddSideChainIn (AAX_CFieldIndex field) override;
    AAX_Result AddDataInPort (AAX_CFieldIndex field, uint32_t packetSize, AAX_EDataInPortType type) override;
    AAX_Result AddAuxOutputStem (AAX_CFieldIndex field, int32_t stemFormat, const char* name) override;
    AAX_Result AddPrivateData (AAX_CFieldIndex field, int32_t size, uint32_t options) override;
    AAX_Result AddTemporaryData (AAX_CFieldIndex field, uint32_t size) override;
    AAX_Result AddDmaInstance (AAX_CFieldIndex field, AAX_EDmaMode mode) override;
    AAX_Result AddMeters (AAX_CFieldIndex field, const AAX_CTypeID* meters, uint32_t count) override;
    AAX_Result AddMIDINode (AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name, uint32_t mask) override;
    AAX_Result AddReservedField (AAX_CFieldIndex field, uint32_t fieldType) override;
    AAX_IPropertyMap* NewPropertyMap() override;
    AAX_IPropertyMap* DuplicatePropertyMap (AAX_IPropertyMap* source) override;
    AAX_Result AddProcessProc_Native (AAX_CProcessProc process, AAX_IPropertyMap* properties,
                                      AAX_CInstanceInitProc instanceInit, AAX_CBackgroundProc background,
                                      AAX_CSelector* procID) override;
    AAX_Result AddProcessProc_TI (const char* dllName, const char* processName, AAX_IPropertyMap* properties,
                                  const char* instanceInitName, const char* backgroundName, AAX_CSelector* procID) override;
    // Returns v1, the same object AAX_VEffectDescriptor::AddComponent would hand to the host.
    IACFUnknown* GetIUnknown() const override   { return v1.get(); }

private:
    // A plain pointer, not an ACFPtr, so this member on its own holds no reference count on the
    // host.
    IACFUnknown* host;
    ACFPtr<AAX_IACFComponentDescriptor> v1;
    ACFPtr<AAX_IACFComponentDescriptor_V2> v2;
    // std::set stores each map pointer at most once, in pointer order rather than creation order,
    // so nothing walking it can rely on the order maps were made.
    std::set<AAX_IPropertyMap*> propertyMaps;
};

// Same layout as the component wrapper, plus a second set, because this level creates both
// components and maps.
class AAX_VEffectDescriptor final : public AAX_IEffectDescriptor
{
public:
    explicit AAX_VEffectDescriptor (IACFUnknown* host);
    ~AAX_VEffectDescriptor() override;

    AAX_IComponentDescriptor* NewComponentDescriptor() override;
    AAX_Result AddComponent (AAX_IComponentDescriptor* component) override;
    AAX_Result AddName (const char* name) override;
    AAX_Result AddCategory (uint32_t category) override;
    AAX_Result AddCategoryBypassParameter (uint32_t category, AAX_CParamID parameter) override;
    AAX_Result AddProcPtr (void* procedure, AAX_CProcPtrID id) override;
    AAX_IPropertyMap* NewPropertyMap() override;
    AAX_Result SetProperties (AAX_IPropertyMap* properties) override;
    AAX_Result AddResourceInfo (AAX_EResourceType type, const char* info) override;
    AAX_Result AddMeterDescription (AAX_CTypeID meter, const char* name, AAX_IPropertyMap* properties) override;
    AAX_Result AddControlMIDINode (AAX_CTypeID node, AAX_EMIDINodeType type, const char* name, uint32_t mask) override;
    IACFUnknown* GetIUnknown() const override   { return v1.get(); }

private:
    IACFUnknown* host;
    ACFPtr<AAX_IACFEffectDescriptor> v1;
    ACFPtr<AAX_IACFEffectDescriptor_V2> v2;
    // Component descriptors made by NewComponentDescriptor, kept apart from maps so each kind is
    // tracked under its own type.
    std::set<AAX_IComponentDescriptor*> componentDescriptors;
    std::set<AAX_IPropertyMap*> propertyMaps;
};

// Holds only v1; unlike the other three wrappers there is no second interface version here.
class AAX_VCollection final : public AAX_ICollection
{
public:
    explicit AAX_VCollection (IACFUnknown* host);
    ~AAX_VCollection() override;

    AAX_IEffectDescriptor* NewDescriptor() override;
    AAX_Result AddEffect (const char* effectID, AAX_IEffectDescriptor* descriptor) override;
    AAX_Result SetManufacturerName (const char* name) override;
    AAX_Result AddPackageName (const char* name) override;
    AAX_Result SetPackageVersion (uint32_t version) override;
    AAX_IPropertyMap* NewPropertyMap() override;
    AAX_Result SetProperties (AAX_IPropertyMap* properties) override;
    IACFUnknown* GetIUnknown() const override   { return v1.get(); }

private:
    IACFUnknown* host;
    ACFPtr<AAX_IACFCollection> v1;
    // Effect descriptors made by NewDescriptor; like the other sets, a pointer is held once
    // however often it is inserted.
    std::set<AAX_IEffectDescriptor*> effectDescriptors;
    std::set<AAX_IPropertyMap*> propertyMaps;
};

// Supplied by the plug-in's wrapper: describes the effect into the collection.
AAX_Result GetEffectDescriptions (AAX_ICollection* collection);
