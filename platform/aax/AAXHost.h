/*
 * Declares the abstract interfaces, value types and fixed enum values that cross the module
 * boundary between an AAX host and this plug-in layer. Control enters through the module-export
 * signatures at the end. The host hands in its IACFUnknown and asks for a class factory for a
 * component identifier. CreateInstance then yields an object for a requested interface identifier,
 * and any other interface of that object is reached with QueryInterface and one of the acfIID
 * constants. During registration the plug-in fills the host's collection, effect, component and
 * property-map descriptors. At run time each instance gets controller and view objects as
 * IACFUnknown and queries them for the service interfaces.
 */
#pragma once

// The AAX host's side of the component-factory protocol, as the AAX base layer reaches it: the
// unknown with its interface queries, the factory, the description objects, the per-instance
// services, and the value types that cross between host and plug-in. Identifiers are this
// project's own 16-byte constants; the layer uses them only by name.

#include <cstdint>
#include <cstddef>
#include <cstring>

//==============================================================================
using AAX_Result = int32_t;
using ACFRESULT = int32_t;
using AAX_CBoolean = uint8_t;
using AAX_CFieldIndex = int32_t;
using AAX_CPropertyValue = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CSelector = uint32_t;
using AAX_CProcPtrID = uint32_t;
using AAX_CParamID = const char*;

// AAX_SUCCESS is the only non-negative code here, so every failure listed compares below zero.
enum : AAX_Result
{
    AAX_SUCCESS = 0,
    AAX_ERROR_INVALID_PARAMETER_ID = -20001,
    AAX_ERROR_INVALID_STRING_CONVERSION = -20002,
    AAX_ERROR_NULL_OBJECT = -20004,
    AAX_ERROR_INVALID_CHUNK_INDEX = -20006,
    AAX_ERROR_INVALID_CHUNK_ID = -20007,
    AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008,
    AAX_ERROR_UNIMPLEMENTED = -20009,
    AAX_ERROR_NOT_INITIALIZED = -20011,
    AAX_ERROR_SIGNED_INT_OVERFLOW = -20033,
    AAX_ERROR_PLUGIN_CHUNK_WRITE = -333
};

constexpr ACFRESULT ACF_OK = 0;
// The casts turn these unsigned bit patterns into negative int32_t values, so like the AAX codes
// they compare below zero while ACF_OK stays 0.
constexpr ACFRESULT ACF_E_NOINTERFACE = (ACFRESULT) 0x80000004u;
constexpr ACFRESULT ACF_E_POINTER = (ACFRESULT) 0x80000005u;
constexpr ACFRESULT ACF_E_UNEXPECTED = (ACFRESULT) 0x8000FFFFu;

//==============================================================================
struct acfUID
{
    // The bytes are compared raw and never read as integers, so their order is the layout itself
    // and no byte-order conversion applies.
    uint8_t bytes[16];
};

// Equality is a memcmp over all 16 bytes, so two identifiers match only if every byte matches.
// Padding cannot interfere, because the struct is a plain byte array.
inline bool operator== (const acfUID& a, const acfUID& b) noexcept { return std::memcmp (a.bytes, b.bytes, 16) == 0; }
inline bool operator!= (const acfUID& a, const acfUID& b) noexcept { return ! (a == b); }

using acfIID = acfUID;
using acfCLSID = acfUID;

// 'T' 'C' 'A' 'X', then a kind byte (1 interface, 2 component), then the serial in byte 5.
constexpr acfUID makeAcfUID (uint8_t kind, uint8_t serial) noexcept
{
    // Only bytes 4 and 5 vary, so two identifiers built here differ exactly when their kind or
    // serial differs. For example, makeAcfUID (1, 3) and makeAcfUID (2, 3) differ only at byte 4.
    return { { 0x54, 0x43, 0x41, 0x58, kind, serial, 0x5d, 0x11, 0x9a, 0x4e, 0x27, 0xc3, 0x08, 0x61, 0xb0, 0xee } };
}

// Interface identifiers use kind 1 with serials 1 to 20, each used once, so no two of them compare
// equal.
inline constexpr acfIID IID_IACFUnknown = makeAcfUID (1, 1);
inline constexpr acfIID IID_IACFPluginDefinition = makeAcfUID (1, 2);
inline constexpr acfIID IID_IACFComponentFactory = makeAcfUID (1, 3);
inline constexpr acfIID IID_IAAXCollectionV1 = makeAcfUID (1, 4);
inline constexpr acfIID IID_IAAXEffectDescriptorV1 = makeAcfUID (1, 5);
inline constexpr acfIID IID_IAAXEffectDescriptorV2 = makeAcfUID (1, 6);
inline constexpr acfIID IID_IAAXComponentDescriptorV1 = makeAcfUID (1, 7);
inline constexpr acfIID IID_IAAXComponentDescriptorV2 = makeAcfUID (1, 8);
inline constexpr acfIID IID_IAAXPropertyMapV1 = makeAcfUID (1, 9);
inline constexpr acfIID IID_IAAXPropertyMapV2 = makeAcfUID (1, 10);
inline constexpr acfIID IID_IAAXControllerV1 = makeAcfUID (1, 11);
inline constexpr acfIID IID_IAAXControllerV2 = makeAcfUID (1, 12);
inline constexpr acfIID IID_IAAXTransportV1 = makeAcfUID (1, 13);
inline constexpr acfIID IID_IAAXTransportV2 = makeAcfUID (1, 14);
inline constexpr acfIID IID_IAAXAutomationDelegateV1 = makeAcfUID (1, 15);
inline constexpr acfIID IID_IAAXViewContainerV1 = makeAcfUID (1, 16);
inline constexpr acfIID IID_IAAXHostServicesV1 = makeAcfUID (1, 17);
inline constexpr acfIID IID_IAAXEffectParametersV1 = makeAcfUID (1, 18);
inline constexpr acfIID IID_IAAXEffectParametersV2 = makeAcfUID (1, 19);
inline constexpr acfIID IID_IAAXEffectGUIV1 = makeAcfUID (1, 20);

// Component identifiers use kind 2, so one never equals an interface identifier with the same
// serial. For example, AAXCompID_AAXEffectDescriptor (2, 2) differs from IID_IACFPluginDefinition
// (1, 2).
inline constexpr acfCLSID AAXCompID_AAXCollection = makeAcfUID (2, 1);
inline constexpr acfCLSID AAXCompID_AAXEffectDescriptor = makeAcfUID (2, 2);
inline constexpr acfCLSID AAXCompID_AAXComponentDescriptor = makeAcfUID (2, 3);
inline constexpr acfCLSID AAXCompID_AAXPropertyMap = makeAcfUID (2, 4);
inline constexpr acfCLSID AAXCompID_HostServices = makeAcfUID (2, 5);

//==============================================================================
// Every host and plug-in object: interface queries by identifier and a reference count. A
// successful query adds a reference that the caller releases.
struct IACFUnknown
{
    virtual ACFRESULT QueryInterface (const acfIID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // The destructor is protected and non-virtual, so code that holds only an IACFUnknown pointer
    // cannot delete the object. Disposal is left to the object's own Release.
    ~IACFUnknown() = default;
};

struct IACFComponentFactory : IACFUnknown
{
    // component selects which object the factory builds, and iid selects which of its interfaces
    // is written to out.
    virtual ACFRESULT CreateInstance (IACFUnknown* outer, const acfCLSID& component, const acfIID& iid, void** out) = 0;
};

// What the host keeps of a registered plug-in; reached through the host's collection.
struct IACFPluginDefinition : IACFUnknown {};
// These declare no methods of their own, so everything on them is reached through QueryInterface.
struct IACFComponentDefinition : IACFUnknown {};

//==============================================================================
// Text that host and plug-in fill for each other.
class AAX_IString
{
public:
    // Unlike IACFUnknown, this destructor is public and virtual, so a string can be deleted
    // through an AAX_IString pointer.
    virtual ~AAX_IString() = default;
    virtual uint32_t Length() const = 0;
    virtual uint32_t MaxLength() const = 0;
    virtual const char* Get() const = 0;
    virtual void Set (const char* text) = 0;
    // The assignment operators are virtual, so assigning through an AAX_IString reference runs the
    // concrete class's copy, not a base-only one.
    virtual AAX_IString& operator= (const AAX_IString& other) = 0;
    virtual AAX_IString& operator= (const char* text) = 0;

protected:
    // The constructors are protected, so only a derived class can create or copy-construct a
    // string, and a base-only copy cannot be made by slicing.
    AAX_IString() = default;
    AAX_IString (const AAX_IString&) = default;
};

//==============================================================================
using AAX_EProperty = int32_t;
using AAX_EStemFormat = int32_t;
using AAX_EParameterType = int32_t;
using AAX_EUpdateSource = int32_t;
using AAX_EResourceType = int32_t;
using AAX_EMIDINodeType = int32_t;
using AAX_EDataInPortType = int32_t;
using AAX_EDmaMode = int32_t;
using AAX_EHighlightColor = int32_t;
using AAX_EPlugInStrings = int32_t;
using AAX_EFrameRate = int32_t;
using AAX_EFeetFramesRate = int32_t;
using AAX_ETracePriorityHost = int32_t;
using AAX_EParameterValueInfoSelector = int32_t;

enum : AAX_EProperty
{
    // MinProp and MaxProp bound every property identifier listed here: all of them lie strictly
    // between 10 and 351.
    AAX_eProperty_MinProp = 10,
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_PlugInID_AudioSuite = 14,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_SupportsMultiMono = 304,
    AAX_eProperty_MaxProp = 351
};

enum : AAX_EStemFormat
{
    AAX_eStemFormat_Mono = 0x00000001,
    AAX_eStemFormat_Stereo = 0x00010002
};

enum : AAX_EParameterType { AAX_eParameterType_Discrete = 0, AAX_eParameterType_Continuous = 1 };
enum : AAX_EResourceType { AAX_eResourceType_PageTable = 1 };
enum : AAX_EDataInPortType { AAX_eDataInPortType_Unbuffered = 1 };
// These values go to AddProcPtr as its id and tell which creation procedure the pointer is.
enum : AAX_CProcPtrID { kAAX_ProcPtrID_Create_EffectParameters = 0, kAAX_ProcPtrID_Create_EffectGUI = 1 };

enum : AAX_EHighlightColor
{
    AAX_eHighlightColor_Red = 0,
    AAX_eHighlightColor_Blue = 1,
    AAX_eHighlightColor_Green = 2,
    AAX_eHighlightColor_Yellow = 3
};

enum : uint32_t
{
    // Each category is a distinct single bit.
    AAX_ePlugInCategory_EQ = 0x00000001,
    AAX_ePlugInCategory_Dynamics = 0x00000002
};

// The host's view types (AAX_IACFViewContainer::GetType).
enum : int32_t
{
    AAX_eViewContainer_Type_NULL = 0,
    AAX_eViewContainer_Type_X11Window = 3
};

// The parameter is a reference to a five-char array, so only a four-character literal plus its
// terminating null binds, and a longer or shorter literal fails to compile.
constexpr AAX_CPropertyValue fourCharCode (const char (&c)[5]) noexcept
{
    // The first character goes into the top byte, so fourCharCode ("abcd") is 0x61626364. Each
    // char passes through uint8_t first, so a byte of 0x80 or above is not sign-extended into the
    // upper bits. A first byte of 0x80 or above makes the final int32_t negative.
    return (AAX_CPropertyValue) (((uint32_t) (uint8_t) c[0] << 24) | ((uint32_t) (uint8_t) c[1] << 16)
                                 | ((uint32_t) (uint8_t) c[2] << 8) | (uint32_t) (uint8_t) c[3]);
}

// Modifier keys of the parameter-mouse calls.
enum : uint32_t
{
    // The modifiers are separate bits combined with OR: Shift with Command is 0x9.
    AAX_eModifiers_Shift = 1u << 0,
    AAX_eModifiers_Control = 1u << 1,
    AAX_eModifiers_Option = 1u << 2,
    AAX_eModifiers_Command = 1u << 3
};

struct AAX_SPlugInIdentifierTriad
{
    AAX_CTypeID mManufacturerID, mProductID, mPlugInID;
};

// Vertical comes before horizontal, so the brace form {300, 500} means 300 vertical and 500
// horizontal.
struct AAX_Point { float vert, horz; };
// The rectangle is origin plus extent, not two corners: the right edge is left + width.
struct AAX_Rect { float top, left, width, height; };

// A state chunk as the host stores it: the data follows the fixed header at byte 56. Before a
// GetChunk the host sets fSize to the room it made for the data.
struct AAX_SPlugInChunk
{
    int32_t fSize;          // length of fData in bytes
    int32_t fVersion;
    AAX_CTypeID fManID;
    AAX_CTypeID fProdID;
    AAX_CTypeID fPlugID;
    AAX_CTypeID fChunkID;
    unsigned char fName[32];
    // fData is declared with one byte but holds fSize bytes that run past the struct. A block for
    // 100 data bytes therefore needs AAX_SPlugInChunkHeaderSize + 100 = 156 bytes.
    unsigned char fData[1];
};

// These checks pin the header to six packed 4-byte fields and a 32-byte name, so any reorder or
// added field fails to compile instead of shifting data the host reads.
static_assert (offsetof (AAX_SPlugInChunk, fVersion) == 4);
static_assert (offsetof (AAX_SPlugInChunk, fChunkID) == 20);
static_assert (offsetof (AAX_SPlugInChunk, fName) == 24);
static_assert (offsetof (AAX_SPlugInChunk, fData) == 56);
// This is the header size, not sizeof (AAX_SPlugInChunk). sizeof also counts fData's one byte and
// trailing padding, which gives 60 rather than 56.
constexpr size_t AAX_SPlugInChunkHeaderSize = 56;

struct AAX_CMidiPacket
{
    uint32_t mTimestamp;
    uint32_t mLength;
    unsigned char mData[4];
    AAX_CBoolean mIsImmediate;
};

// The type is only forward-declared and appears only behind a pointer in RenderAudio_Hybrid, so
// this code never touches its members.
struct AAX_SHybridRenderInfo;

// The algorithm callback: an array of per-instance context blocks, each a row of field pointers
// in field-index order (audio in, audio out, buffer length, data-in ports, private data).
// Before the first call the host hands each private-data block to the instance's
// ResetFieldData, which fills it.
using AAX_CProcessProc = void (*) (void* const instancesBegin[], const void* instancesEnd);
using AAX_CInstanceInitProc = int32_t (*) (const void* instance, void* context, int32_t action);
using AAX_CBackgroundProc = int32_t (*)();

//==============================================================================
// Description objects the host creates for the plug-in's registration.
struct AAX_IACFCollection : IACFUnknown
{
    // effectID names the effect, and effectDescriptor is a host descriptor object the plug-in has
    // already filled.
    virtual AAX_Result AddEffect (const char* effectID, IACFUnknown* effectDescriptor) = 0;
    virtual AAX_Result SetManufacturerName (const char* name) = 0;
    virtual AAX_Result AddPackageName (const char* name) = 0;
    virtual AAX_Result SetPackageVersion (uint32_t version) = 0;
    virtual AAX_Result SetProperties (IACFUnknown* propertyMap) = 0;
};

struct AAX_IACFEffectDescriptor : IACFUnknown
{
    virtual AAX_Result AddComponent (IACFUnknown* componentDescriptor) = 0;
    virtual AAX_Result AddName (const char* name) = 0;
    virtual AAX_Result AddCategory (uint32_t category) = 0;
    virtual AAX_Result AddCategoryBypassParameter (uint32_t category, AAX_CParamID parameter) = 0;
    virtual AAX_Result AddProcPtr (void* procedure, AAX_CProcPtrID id) = 0;
    virtual AAX_Result SetProperties (IACFUnknown* propertyMap) = 0;
    virtual AAX_Result AddResourceInfo (AAX_EResourceType type, const char* info) = 0;
    virtual AAX_Result AddMeterDescription (AAX_CTypeID meter, const char* name, IACFUnknown* propertyMap) = 0;
};

struct AAX_IACFEffectDescriptor_V2 : AAX_IACFEffectDescriptor
{
    virtual AAX_Result AddControlMIDINode (AAX_CTypeID node, AAX_EMIDINodeType type, const char* name, uint32_t mask) = 0;
};

struct AAX_IACFComponentDescriptor : IACFUnknown
{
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
    virtual AAX_Result AddDmaInstance (AAX_CFieldIndex field, AAX_EDmaMode mode) = 0;
    virtual AAX_Result AddMeters (AAX_CFieldIndex field, const AAX_CTypeID* meters, uint32_t count) = 0;
    virtual AAX_Result AddMIDINode (AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name, uint32_t mask) = 0;
    virtual AAX_Result AddReservedField (AAX_CFieldIndex field, uint32_t fieldType) = 0;
    // Native registration passes function pointers, while the TI variant below passes names to be
    // resolved in a named library. Both report the procedure's selector through procID.
    virtual AAX_Result AddProcessProc_Native (AAX_CProcessProc process, IACFUnknown* properties,
                                              AAX_CInstanceInitProc instanceInit, AAX_CBackgroundProc background,
                                              AAX_CSelector* procID) = 0;
    virtual AAX_Result AddProcessProc_TI (const char* dllName, const char* processName, IACFUnknown* properties,
                                          const char* instanceInitName, const char* backgroundName,
                                          AAX_CSelector* procID) = 0;
};

struct AAX_IACFComponentDescriptor_V2 : AAX_IACFComponentDescriptor
{
    virtual AAX_Result AddTemporaryData (AAX_CFieldIndex field, uint32_t size) = 0;
};

struct AAX_IACFPropertyMap : IACFUnknown
{
    // This returns an AAX_CBoolean, not an AAX_Result, so comparing it against AAX_SUCCESS (0)
    // would read a true answer as failure.
    virtual AAX_CBoolean GetProperty (AAX_EProperty property, AAX_CPropertyValue* value) const = 0;
    virtual AAX_Result AddProperty (AAX_EProperty property, AAX_CPropertyValue value) = 0;
    virtual AAX_Result RemoveProperty (AAX_EProperty property) = 0;
};

struct AAX_IACFPropertyMap_V2 : AAX_IACFPropertyMap
{
    virtual AAX_Result AddPropertyWithIDArray (AAX_EProperty property, const AAX_SPlugInIdentifierTriad* ids, uint32_t count) = 0;
    // The array is handed back by pointer, with its length in count, and is not copied into caller
    // storage.
    virtual AAX_CBoolean GetPropertyWithIDArray (AAX_EProperty property, const AAX_SPlugInIdentifierTriad** ids, uint32_t* count) const = 0;
};

//==============================================================================
// Per-instance services.
struct AAX_IACFController : IACFUnknown
{
    // Each getter writes through its pointer argument and returns an AAX_Result, so the output is
    // meaningful only when the result is AAX_SUCCESS.
    virtual AAX_Result GetEffectID (AAX_IString* effectID) const = 0;
    virtual AAX_Result GetSampleRate (float* sampleRate) const = 0;
    virtual AAX_Result GetInputStemFormat (AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetOutputStemFormat (AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetSignalLatency (int32_t* samples) const = 0;
    virtual AAX_Result GetCycleCount (AAX_EProperty which, int32_t* count) const = 0;
    virtual AAX_Result GetTODLocation (int64_t* location) const = 0;
    virtual AAX_Result SetSignalLatency (int32_t samples) = 0;
    // which and values are parallel arrays of count entries each.
    virtual AAX_Result SetCycleCount (AAX_EProperty* which, int32_t* values, int32_t count) = 0;
    virtual AAX_Result PostPacket (AAX_CFieldIndex field, const void* data, uint32_t size) = 0;
    virtual AAX_Result GetCurrentMeterValue (AAX_CTypeID meter, float* value) const = 0;
    virtual AAX_Result GetMeterPeakValue (AAX_CTypeID meter, float* value) const = 0;
    virtual AAX_Result ClearMeterPeakValue (AAX_CTypeID meter) const = 0;
    virtual AAX_Result GetMeterCount (uint32_t* count) const = 0;
    virtual AAX_Result GetMeterClipped (AAX_CTypeID meter, AAX_CBoolean* clipped) const = 0;
    virtual AAX_Result ClearMeterClipped (AAX_CTypeID meter) const = 0;
    virtual AAX_Result GetNextMIDIPacket (AAX_CFieldIndex* port, AAX_CMidiPacket* packet) = 0;
};

struct AAX_IACFController_V2 : AAX_IACFController
{
    virtual AAX_Result SendNotification (AAX_CTypeID type, const void* data, uint32_t size) = 0;
    virtual AAX_Result GetHybridSignalLatency (int32_t* samples) const = 0;
    virtual AAX_Result GetCurrentAutomationTimestamp (int64_t* timestamp) const = 0;
    virtual AAX_Result GetHostName (AAX_IString* name) const = 0;
};

struct AAX_IACFTransport : IACFUnknown
{
    virtual AAX_Result GetCurrentTempo (double* bpm) const = 0;
    virtual AAX_Result GetCurrentMeter (int32_t* numerator, int32_t* denominator) const = 0;
    // IsTransportPlaying writes a bool while IsMetronomeEnabled writes an int32_t, so each call
    // needs a pointer of exactly its own type.
    virtual AAX_Result IsTransportPlaying (bool* playing) const = 0;
    virtual AAX_Result GetCurrentTickPosition (int64_t* ticks) const = 0;
    virtual AAX_Result GetCurrentLoopPosition (bool* looping, int64_t* start, int64_t* end) const = 0;
    virtual AAX_Result GetCurrentNativeSampleLocation (int64_t* location) const = 0;
    virtual AAX_Result GetCustomTickPosition (int64_t* ticks, int64_t location) const = 0;
    virtual AAX_Result GetBarBeatPosition (int32_t* bars, int32_t* beats, int64_t* displayTicks, int64_t location) const = 0;
    virtual AAX_Result GetTicksPerQuarter (uint32_t* ticks) const = 0;
    virtual AAX_Result GetCurrentTicksPerBeat (uint32_t* ticks) const = 0;
};

struct AAX_IACFTransport_V2 : AAX_IACFTransport
{
    virtual AAX_Result GetTimelineSelectionStartPosition (int64_t* location) const = 0;
    virtual AAX_Result GetTimeCodeInfo (AAX_EFrameRate* rate, int32_t* offset) const = 0;
    virtual AAX_Result GetFeetFramesInfo (AAX_EFeetFramesRate* rate, int64_t* offset) const = 0;
    virtual AAX_Result IsMetronomeEnabled (int32_t* enabled) const = 0;
};

struct AAX_IACFAutomationDelegate : IACFUnknown
{
    virtual AAX_Result RegisterParameter (AAX_CParamID id) = 0;
    virtual AAX_Result UnregisterParameter (AAX_CParamID id) = 0;
    // Values cross this interface as normalized doubles, not as display units.
    virtual AAX_Result PostSetValueRequest (AAX_CParamID id, double normalized) const = 0;
    virtual AAX_Result PostCurrentValue (AAX_CParamID id, double normalized) const = 0;
    virtual AAX_Result PostTouchRequest (AAX_CParamID id) = 0;
    virtual AAX_Result PostReleaseRequest (AAX_CParamID id) = 0;
    virtual AAX_Result GetTouchState (AAX_CParamID id, AAX_CBoolean* touched) = 0;
};

struct AAX_IACFViewContainer : IACFUnknown
{
    virtual int32_t GetType() = 0;
    virtual void* GetPtr() = 0;
    virtual AAX_Result GetModifiers (uint32_t* modifiers) = 0;
    virtual AAX_Result SetViewSize (AAX_Point& size) = 0;
    virtual AAX_Result HandleParameterMouseDown (AAX_CParamID id, uint32_t modifiers) = 0;
    virtual AAX_Result HandleParameterMouseDrag (AAX_CParamID id, uint32_t modifiers) = 0;
    virtual AAX_Result HandleParameterMouseUp (AAX_CParamID id, uint32_t modifiers) = 0;
};

struct AAX_IACFHostServices : IACFUnknown
{
    virtual AAX_Result Assert (const char* file, int32_t line, const char* note) = 0;
    virtual AAX_Result Trace (int32_t priority, const char* message) = 0;
};

//==============================================================================
// The plug-in's objects as the host reaches them.
class AAX_IParameter;

struct AAX_IACFEffectParameters : IACFUnknown
{
    // controller arrives as a bare IACFUnknown. The controller, transport and automation
    // interfaces are reached by QueryInterface with their identifiers.
    virtual AAX_Result Initialize (IACFUnknown* controller) = 0;
    virtual AAX_Result Uninitialize() = 0;
    virtual AAX_Result NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size) = 0;
    virtual AAX_Result GetNumberOfParameters (int32_t* count) const = 0;
    virtual AAX_Result GetMasterBypassParameter (AAX_IString* id) const = 0;
    virtual AAX_Result GetParameterIsAutomatable (AAX_CParamID id, AAX_CBoolean* automatable) const = 0;
    virtual AAX_Result GetParameterNumberOfSteps (AAX_CParamID id, int32_t* steps) const = 0;
    virtual AAX_Result GetParameterName (AAX_CParamID id, AAX_IString* name) const = 0;
    virtual AAX_Result GetParameterNameOfLength (AAX_CParamID id, AAX_IString* name, int32_t length) const = 0;
    virtual AAX_Result GetParameterDefaultNormalizedValue (AAX_CParamID id, double* value) const = 0;
    virtual AAX_Result SetParameterDefaultNormalizedValue (AAX_CParamID id, double value) = 0;
    virtual AAX_Result GetParameterType (AAX_CParamID id, AAX_EParameterType* type) const = 0;
    virtual AAX_Result GetParameterOrientation (AAX_CParamID id, int32_t* orientation) const = 0;
    virtual AAX_Result GetParameter (AAX_CParamID id, AAX_IParameter** parameter) = 0;
    virtual AAX_Result GetParameterIndex (AAX_CParamID id, int32_t* index) const = 0;
    virtual AAX_Result GetParameterIDFromIndex (int32_t index, AAX_IString* id) const = 0;
    virtual AAX_Result GetParameterValueInfo (AAX_CParamID id, AAX_EParameterValueInfoSelector selector, int32_t* value) const = 0;
    virtual AAX_Result GetParameterValueFromString (AAX_CParamID id, double* value, const AAX_IString& text) const = 0;
    virtual AAX_Result GetParameterStringFromValue (AAX_CParamID id, double value, AAX_IString* text, int32_t length) const = 0;
    virtual AAX_Result GetParameterValueString (AAX_CParamID id, AAX_IString* text, int32_t length) const = 0;
    virtual AAX_Result GetParameterNormalizedValue (AAX_CParamID id, double* value) const = 0;
    virtual AAX_Result SetParameterNormalizedValue (AAX_CParamID id, double value) = 0;
    virtual AAX_Result SetParameterNormalizedRelative (AAX_CParamID id, double delta) = 0;
    virtual AAX_Result TouchParameter (AAX_CParamID id) = 0;
    virtual AAX_Result ReleaseParameter (AAX_CParamID id) = 0;
    virtual AAX_Result UpdateParameterTouch (AAX_CParamID id, AAX_CBoolean touched) = 0;
    virtual AAX_Result UpdateParameterNormalizedValue (AAX_CParamID id, double value, AAX_EUpdateSource source) = 0;
    virtual AAX_Result UpdateParameterNormalizedRelative (AAX_CParamID id, double delta) = 0;
    virtual AAX_Result GenerateCoefficients() = 0;
    // This is const: it fills the host-supplied block of size bytes for field without changing the
    // parameters object.
    virtual AAX_Result ResetFieldData (AAX_CFieldIndex field, void* data, uint32_t size) const = 0;
    // Saving state runs in this order: GetNumberOfChunks, GetChunkIDFromIndex for each index,
    // GetChunkSize, then GetChunk into a block of header plus that size. SetChunk takes the same
    // layout back.
    virtual AAX_Result GetNumberOfChunks (int32_t* count) const = 0;
    virtual AAX_Result GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkID) const = 0;
    virtual AAX_Result GetChunkSize (AAX_CTypeID chunkID, uint32_t* size) const = 0;
    virtual AAX_Result GetChunk (AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const = 0;
    virtual AAX_Result SetChunk (AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) = 0;
    virtual AAX_Result CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const = 0;
    virtual AAX_Result GetNumberOfChanges (int32_t* changes) const = 0;
    virtual AAX_Result TimerWakeup() = 0;
    virtual AAX_Result GetCurveData (AAX_CTypeID curve, const float* values, uint32_t count, float* results) const = 0;
};

struct AAX_IACFEffectParameters_V2 : AAX_IACFEffectParameters
{
    // size is the room at data, and written receives how many bytes were actually stored.
    virtual AAX_Result GetCustomData (AAX_CTypeID type, uint32_t size, void* data, uint32_t* written) const = 0;
    virtual AAX_Result SetCustomData (AAX_CTypeID type, uint32_t size, const void* data) = 0;
    virtual AAX_Result DoMIDITransfers() = 0;
    virtual AAX_Result RenderAudio_Hybrid (AAX_SHybridRenderInfo* info) = 0;
    virtual AAX_Result UpdateMIDINodes (AAX_CFieldIndex field, AAX_CMidiPacket& packet) = 0;
    virtual AAX_Result UpdateControlMIDINodes (AAX_CTypeID node, AAX_CMidiPacket& packet) = 0;
};

struct AAX_IACFEffectGUI : IACFUnknown
{
    // This mirrors the parameters object's lifecycle: Initialize with the controller, then
    // SetViewContainer before drawing, then Uninitialize.
    virtual AAX_Result Initialize (IACFUnknown* controller) = 0;
    virtual AAX_Result Uninitialize() = 0;
    virtual AAX_Result NotificationReceived (AAX_CTypeID type, const void* data, uint32_t size) = 0;
    virtual AAX_Result SetViewContainer (IACFUnknown* viewContainer) = 0;
    virtual AAX_Result GetViewSize (AAX_Point* size) const = 0;
    virtual AAX_Result Draw (AAX_Rect* area) = 0;
    virtual AAX_Result TimerWakeup() = 0;
    virtual AAX_Result ParameterUpdated (AAX_CParamID id) = 0;
    virtual AAX_Result GetCustomLabel (AAX_EPlugInStrings selector, AAX_IString* label) const = 0;
    virtual AAX_Result SetControlHighlightInfo (AAX_CParamID id, AAX_CBoolean highlighted, AAX_EHighlightColor colour) = 0;
};

// Creation procedures registered with AddProcPtr: each returns a new object with no reference.
using AAX_CreateObjectProc = IACFUnknown* (*)();

// The module's exports.
extern "C"
{
using ACFRegisterPluginProc = ACFRESULT (*) (IACFUnknown* host, IACFPluginDefinition** definition);
using ACFRegisterComponentProc = ACFRESULT (*) (IACFUnknown* host, uint32_t index, IACFComponentDefinition** definition);
using ACFGetClassFactoryProc = ACFRESULT (*) (IACFUnknown* host, const acfCLSID& component, const acfIID& iid, void** factory);
using ACFCanUnloadNowProc = ACFRESULT (*) (IACFUnknown* host);
using ACFStartupProc = ACFRESULT (*) (IACFUnknown* host);
using ACFShutdownProc = ACFRESULT (*) (IACFUnknown* host);
using ACFGetSDKVersionProc = ACFRESULT (*) (uint64_t* version);
}
