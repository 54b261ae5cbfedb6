// Stand-in for the Audio Unit host interface types: records with the host's byte layout, and
// the status, property, scope, selector and flag values the instance layer uses.
#pragma once

#include "au/CoreFoundation.h"

#include <cstddef>
#include <cstdint>

// Fixed-width typedefs keep each record below the same size on every compiler, which the
// static_asserts depend on.
typedef int32_t OSStatus;
typedef int16_t OSErr;
typedef uint32_t FourCharCode;
typedef uint32_t OSType;
typedef uint8_t Byte;
typedef uint32_t AudioUnitPropertyID;
typedef uint32_t AudioUnitScope;
typedef uint32_t AudioUnitElement;
typedef uint32_t AudioUnitParameterID;
typedef float AudioUnitParameterValue;
typedef uint32_t AudioUnitRenderActionFlags;
typedef uint32_t AudioFormatID;
typedef uint32_t AudioFormatFlags;
typedef uint32_t AudioChannelLayoutTag;
typedef uint32_t AudioChannelLabel;
typedef uint32_t AudioChannelBitmap;
typedef uint32_t AudioChannelFlags;
typedef double Float64;
typedef float Float32;
typedef int16_t SInt16;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef int64_t SInt64;
typedef uint64_t UInt64;
// Boolean is one byte, not C++ bool, so host records that embed it keep their one-byte fields.
typedef unsigned char Boolean;

// The host's handle of one instance; the host owns what it points to.
struct ComponentInstanceRecord;
// ComponentInstanceRecord is only declared, so an instance pointer can be stored and passed back
// but never dereferenced here. AudioUnit and ComponentInstance are the same type and interchange
// freely.
typedef ComponentInstanceRecord* AudioComponentInstance;
typedef AudioComponentInstance AudioUnit;
typedef AudioComponentInstance ComponentInstance;
struct OpaqueAudioComponent;
typedef OpaqueAudioComponent* AudioComponent;
typedef void* Handle;

struct AudioComponentDescription
{
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};
typedef AudioComponentDescription ComponentDescription;
// Five 4-byte fields with no padding give 20 bytes.
static_assert (sizeof (AudioComponentDescription) == 20);

struct AudioStreamBasicDescription
{
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
// One 8-byte rate followed by eight 4-byte fields gives 40 bytes, with mReserved at offset 36.
static_assert (sizeof (AudioStreamBasicDescription) == 40);
static_assert (offsetof (AudioStreamBasicDescription, mFormatID) == 8);
static_assert (offsetof (AudioStreamBasicDescription, mChannelsPerFrame) == 28);
static_assert (offsetof (AudioStreamBasicDescription, mReserved) == 36);

struct AudioBuffer
{
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};
// Two 4-byte counts put the pointer at offset 8, so the 16-byte size assumes 8-byte pointers, and
// these checks fail to compile on a 32-bit target.
static_assert (sizeof (AudioBuffer) == 16);
static_assert (offsetof (AudioBuffer, mData) == 8);

struct AudioBufferList
{
    UInt32 mNumberBuffers;
    // The buffer array really has mNumberBuffers entries. Four bytes of padding after the count
    // put it at offset 8 so that each entry's pointer stays aligned.
    AudioBuffer mBuffers[1];
};
static_assert (offsetof (AudioBufferList, mBuffers) == 8);
// sizeof covers exactly one buffer (8 + 16 = 24). Two buffers need audioBufferListSize (2) = 8 + 2
// * 16 = 40 bytes.
static_assert (sizeof (AudioBufferList) == 24);

// Bytes of a buffer list with room for n buffers.
constexpr size_t audioBufferListSize (size_t n) noexcept { return offsetof (AudioBufferList, mBuffers) + n * sizeof (AudioBuffer); }

struct SMPTETime
{
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};
// 2 + 2 + 4 + 4 + 4 bytes, then four 2-byte fields, gives 24 bytes with no padding.
static_assert (sizeof (SMPTETime) == 24);

struct AudioTimeStamp
{
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};
// Four 8-byte fields end at 32, the 24-byte SMPTETime ends at 56, and two 4-byte words bring the
// total to 64.
static_assert (sizeof (AudioTimeStamp) == 64);
static_assert (offsetof (AudioTimeStamp, mSMPTETime) == 32);
static_assert (offsetof (AudioTimeStamp, mFlags) == 56);

enum : UInt32
{
    // These are single-bit values meant for AudioTimeStamp::mFlags and can be combined.
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
};

enum ParameterEventType : UInt32
{
    kParameterEvent_Immediate = 1,
    kParameterEvent_Ramped = 2,
};

struct AudioUnitParameterEvent
{
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    // eventType decides which union member holds the data: ramp for kParameterEvent_Ramped,
    // immediate for kParameterEvent_Immediate. Reading the other member gives meaningless values.
    UInt32 eventType;

    union
    {
        struct
        {
            // The ramp's start offset is signed while the immediate offset is unsigned, so the two
            // cannot be copied into each other without a conversion.
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;

        struct
        {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};
// Four 4-byte header fields end at 16, and the larger union member, ramp, adds 16 more for a total
// of 32.
static_assert (sizeof (AudioUnitParameterEvent) == 32);
static_assert (offsetof (AudioUnitParameterEvent, eventValues) == 16);

typedef OSStatus (*AURenderCallback) (void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                      UInt32 inNumberFrames, AudioBufferList* ioData);

typedef void (*AudioUnitPropertyListenerProc) (void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement);

struct AURenderCallbackStruct
{
    AURenderCallback inputProc;
    void* inputProcRefCon;
};
// A function pointer and a context pointer, both 8 bytes.
static_assert (sizeof (AURenderCallbackStruct) == 16);

struct AudioUnitConnection
{
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
};
static_assert (sizeof (AudioUnitConnection) == 16);

struct AUChannelInfo
{
    SInt16 inChannels;
    SInt16 outChannels;
};
static_assert (sizeof (AUChannelInfo) == 4);

struct AUPreset
{
    SInt32 presetNumber;
    CFStringRef presetName;
};
// The 4-byte number is padded to 8 so that the name pointer is aligned, which is why the name sits
// at offset 8.
static_assert (sizeof (AUPreset) == 16);
static_assert (offsetof (AUPreset, presetName) == 8);

struct AudioUnitExternalBuffer
{
    Byte* buffer;
    UInt32 size;
};
// An 8-byte pointer plus a 4-byte size, padded to a multiple of 8, gives 16.
static_assert (sizeof (AudioUnitExternalBuffer) == 16);

struct AudioChannelDescription
{
    AudioChannelLabel mChannelLabel;
    AudioChannelFlags mChannelFlags;
    Float32 mCoordinates[3];
};
// Two 4-byte fields plus three floats gives 20 bytes.
static_assert (sizeof (AudioChannelDescription) == 20);

struct AudioChannelLayout
{
    AudioChannelLayoutTag mChannelLayoutTag;
    AudioChannelBitmap mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    // Like mBuffers, this array really holds mNumberChannelDescriptions entries, so a layout of n
    // descriptions takes 12 + n * 20 bytes.
    AudioChannelDescription mChannelDescriptions[1];
};
static_assert (offsetof (AudioChannelLayout, mChannelDescriptions) == 12);

enum : AudioChannelLayoutTag
{
    kAudioChannelLayoutTag_UseChannelDescriptions = 0,
    kAudioChannelLayoutTag_UseChannelBitmap = 1u << 16,
    // The low 16 bits hold the channel count: 1 for Mono and 2 for Stereo.
    kAudioChannelLayoutTag_Mono = (100u << 16) | 1,
    kAudioChannelLayoutTag_Stereo = (101u << 16) | 2,
};

typedef OSStatus (*HostCallback_GetBeatAndTempo) (void*, Float64*, Float64*);
typedef OSStatus (*HostCallback_GetMusicalTimeLocation) (void*, UInt32*, Float32*, UInt32*, Float64*);
typedef OSStatus (*HostCallback_GetTransportState) (void*, Boolean*, Boolean*, Float64*, Boolean*, Float64*, Float64*);
typedef OSStatus (*HostCallback_GetTransportState2) (void*, Boolean*, Boolean*, Boolean*, Float64*, Boolean*, Float64*, Float64*);

struct HostCallbackInfo
{
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
    HostCallback_GetTransportState2 transportStateProc2;
};
// Five 8-byte pointers, with the user data first, give 40 bytes.
static_assert (sizeof (HostCallbackInfo) == 40);

enum AudioUnitParameterUnit : UInt32
{
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
};

enum : UInt32
{
    // These are single bits OR-ed into AudioUnitParameterInfo::flags. HasCFNameString marks
    // cfNameString as filled.
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

// One parameter of one unit, as the host's parameter listeners name it.
struct AudioUnitParameter
{
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};
// An 8-byte unit pointer plus three 4-byte fields makes 20 bytes, padded to 24.
static_assert (sizeof (AudioUnitParameter) == 24);

// A host parameter listener; null names none (every listener hears the change).
typedef void* AUParameterListenerRef;

struct AudioUnitParameterInfo
{
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};
// The 52-byte name is padded to 56 for unitName. clumpID sits at 64 and is padded to 72 for
// cfNameString. The unit, the three values and flags then run 80 to 100, and the total is padded
// to 104.
static_assert (sizeof (AudioUnitParameterInfo) == 104);
static_assert (offsetof (AudioUnitParameterInfo, unitName) == 56);
static_assert (offsetof (AudioUnitParameterInfo, cfNameString) == 72);
static_assert (offsetof (AudioUnitParameterInfo, flags) == 96);

struct AudioUnitParameterNameInfo
{
    UInt32 inID;
    SInt32 inDesiredLength;
    CFStringRef outName;
};
static_assert (sizeof (AudioUnitParameterNameInfo) == 16);

struct AudioUnitParameterStringFromValue
{
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    CFStringRef outString;
};
// The 4-byte ID is padded to 8 for the first pointer, and two pointers bring the size to 24.
static_assert (sizeof (AudioUnitParameterStringFromValue) == 24);

struct AudioUnitParameterValueFromString
{
    AudioUnitParameterID inParamID;
    CFStringRef inString;
    AudioUnitParameterValue outValue;
};
// The ID is padded before the string pointer, and the 4-byte value at 16 is padded to 24.
static_assert (sizeof (AudioUnitParameterValueFromString) == 24);

struct AudioUnitParameterHistoryInfo
{
    Float32 updatesPerSecond;
    Float32 historyDurationInSeconds;
};

// The Component Manager's call record: word 0 is the instance, the selector's arguments follow.
struct ComponentParameters
{
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    UInt32 padding;
    uintptr_t params[1];
};
static_assert (offsetof (ComponentParameters, what) == 2);
// The header takes 8 bytes, so the argument words start at 8, one uintptr_t each.
static_assert (offsetof (ComponentParameters, params) == 8);

// The first four words of a plug-in interface block, as the host reads them.
struct AudioComponentPlugInInterface
{
    // The host calls Open with the block itself as self and its own instance handle. Lookup maps a
    // selector to the function that serves it.
    OSStatus (*Open) (void* self, AudioComponentInstance mInstance);
    OSStatus (*Close) (void* self);
    void* (*Lookup) (SInt16 selector);
    void* reserved;
};
// Four 8-byte pointers give 32 bytes. The host reads exactly this prefix.
static_assert (sizeof (AudioComponentPlugInInterface) == 32);

// The factory receives the description of the unit being opened and returns its interface block.
typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction) (const AudioComponentDescription*);

//==============================================================================
// Status codes are plain OSStatus values, so a thrown status is caught as one.
constexpr OSStatus noErr = 0;
constexpr OSStatus kAudio_UnimplementedError = -4;
constexpr OSStatus kAudio_ParamError = -50;
constexpr OSStatus kAudio_MemFullError = -108;
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
constexpr OSStatus kAudioUnitErr_PropertyNotInUse = -10850;
constexpr OSStatus kAudioUnitErr_Initialized = -10849;
// The cast turns this bit pattern into a negative OSStatus, like every other failure code here.
constexpr OSStatus badComponentSelector = (OSStatus) 0x80008002u;

enum : AudioUnitScope
{
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
    kAudioUnitScope_Part = 4,
};

enum : AudioUnitPropertyID
{
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_FastDispatch = 5,
    kAudioUnitProperty_CPULoad = 6,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_SetExternalBuffer = 15,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_GetUIComponentList = 18,
    kAudioUnitProperty_AudioChannelLayout = 19,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_ContextName = 25,
    kAudioUnitProperty_RenderQuality = 26,
    kAudioUnitProperty_HostCallbacks = 27,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_ElementName = 30,
    kAudioUnitProperty_SupportedChannelLayoutTags = 32,
    kAudioUnitProperty_ParameterStringFromValue = 33,
    kAudioUnitProperty_ParameterClumpName = 35,
    kAudioUnitProperty_PresentPreset = 36,
    kAudioUnitProperty_ParameterValueFromString = 38,
    kAudioUnitProperty_IconLocation = 39,
    kAudioUnitProperty_ShouldAllocateBuffer = 51,
    kAudioUnitProperty_ParameterHistoryInfo = 53,
    kMusicDeviceProperty_MIDIXMLNames = 1006,
    kAudioUnitProperty_LastRenderSampleTime = 0x6C727374, // 'lrst'
};

enum : UInt32
{
    kAudioUnitClumpID_System = 0,
};

enum : SInt16
{
    // Component Manager selectors are negative and Audio Unit selectors positive. Both fit the
    // SInt16 'what' field of ComponentParameters.
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddPropertyListenerSelect = 10,
    kAudioUnitRemovePropertyListenerSelect = 11,
    kAudioUnitRenderSelect = 14,
    kAudioUnitAddRenderNotifySelect = 15,
    kAudioUnitRemoveRenderNotifySelect = 16,
    kAudioUnitScheduleParametersSelect = 17,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
    kMusicDeviceMIDIEventSelect = 0x0101,
    kMusicDeviceSysExSelect = 0x0102,
};

enum : AudioUnitRenderActionFlags
{
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
    kAudioUnitRenderAction_PostRenderError = 1u << 8,
};

enum : AudioFormatID
{
    kAudioFormatLinearPCM = 0x6C70636D, // 'lpcm'
};

enum : AudioFormatFlags
{
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    // The shift is a bit count, not a flag. The fraction width is (flags & mask) >> 7, so 24
    // fractional bits are stored as 24 << 7 = 0xC00.
    kLinearPCMFormatFlagsSampleFractionShift = 7,
    kLinearPCMFormatFlagsSampleFractionMask = 0x3Fu << 7,
};

// Fast-dispatch function shapes handed out through kAudioUnitProperty_FastDispatch.
typedef OSStatus (*AudioUnitGetParameterProc) (void* inComponentStorage, AudioUnitParameterID, AudioUnitScope,
                                               AudioUnitElement, AudioUnitParameterValue* outValue);
// Fast-dispatch procedures take the component's storage pointer first, not the instance handle
// that the selector path uses.
typedef OSStatus (*AudioUnitSetParameterProc) (void* inComponentStorage, AudioUnitParameterID, AudioUnitScope,
                                               AudioUnitElement, AudioUnitParameterValue, UInt32 inBufferOffset);
typedef OSStatus (*AudioUnitRenderProc) (void* inComponentStorage, AudioUnitRenderActionFlags* ioActionFlags,
                                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                         UInt32 inNumberFrames, AudioBufferList* ioData);
typedef OSStatus (*MusicDeviceMIDIEventProc) (void* inComponentStorage, UInt32 inStatus, UInt32 inData1,
                                              UInt32 inData2, UInt32 inOffsetSampleFrame);
