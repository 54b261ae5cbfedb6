/*
 * Declares, as plain structs and int32 enums, the memory layout and numeric codes that a VST2 host
 * and this effect share, so both sides read the same bytes. AudioEffect fills one AEffect record
 * and stores its own address in the object field. It answers the eff opcodes through the
 * dispatcher pointer and sends the audioMaster opcodes back through the host callback. The
 * static_asserts pin each offset and size checked here, so a field that is added, removed or
 * reordered fails the build instead of shifting data.
 */
#pragma once

// The host-visible VST2 record of one effect instance, the opcodes and flags that cross it, and
// the few host-visible records passed by pointer through its dispatcher (64-bit layout).

#include <cstddef>
#include <cstdint>

// Declared ahead because every function-pointer type below takes an AEffect* before the struct is
// defined.
struct AEffect;

// (record, opcode, index, value, ptr, opt) -> answer; the host's callback and the dispatcher.
using audioMasterCallback = int64_t (*) (AEffect*, int32_t, int32_t, int64_t, void*, float);
using AEffectDispatcherProc = int64_t (*) (AEffect*, int32_t, int32_t, int64_t, void*, float);
using AEffectProcessProc = void (*) (AEffect*, float**, float**, int32_t);
using AEffectProcessDoubleProc = void (*) (AEffect*, double**, double**, int32_t);
using AEffectSetParameterProc = void (*) (AEffect*, int32_t, float);
using AEffectGetParameterProc = float (*) (AEffect*, int32_t);

// A four-character constant, first character in the most significant byte.
constexpr int32_t fourCharCode (const char (&c)[5]) noexcept
{
    // Each char is cast to uint8_t before widening, so a byte at or above 0x80 is not
    // sign-extended into the higher bytes; for example "ABCD" gives 0x41424344.
    return (int32_t) (((uint32_t) (uint8_t) c[0] << 24) | ((uint32_t) (uint8_t) c[1] << 16)
                      | ((uint32_t) (uint8_t) c[2] << 8) | (uint32_t) (uint8_t) c[3]);
}

// Written into the magic field by the AudioEffect constructor.
constexpr int32_t kEffectMagic = fourCharCode ("VstP");

// Field order and types are fixed by the asserts below; on a 64-bit build each pointer is 8 bytes
// and 8-aligned, which is what puts padding between some fields.
struct AEffect
{
    int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;               // accumulating, deprecated
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    int64_t resvd1;
    int64_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;                    // deprecated
    int32_t offQualities;                     // deprecated
    float ioRatio;                            // deprecated
    // Holds the owning AudioEffect; the static entries recover the instance from it.
    void* object;
    // Left zero by the AudioEffect constructor's memset and not set afterwards.
    void* user;
    int32_t uniqueID;
    int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Brings the record to 192 bytes; the constructor zeroes it along with the rest.
    char future[56];
};

static_assert (sizeof (AEffect) == 192);
static_assert (offsetof (AEffect, magic) == 0);
// Offset 8, not 4: the 4-byte magic is followed by 4 bytes of padding so the pointer is 8-aligned.
static_assert (offsetof (AEffect, dispatcher) == 8);
static_assert (offsetof (AEffect, process) == 16);
static_assert (offsetof (AEffect, setParameter) == 24);
static_assert (offsetof (AEffect, getParameter) == 32);
static_assert (offsetof (AEffect, numPrograms) == 40);
static_assert (offsetof (AEffect, numParams) == 44);
static_assert (offsetof (AEffect, numInputs) == 48);
static_assert (offsetof (AEffect, numOutputs) == 52);
static_assert (offsetof (AEffect, flags) == 56);
// flags ends at 60, so 4 padding bytes put resvd1 on 64.
static_assert (offsetof (AEffect, resvd1) == 64);
static_assert (offsetof (AEffect, resvd2) == 72);
static_assert (offsetof (AEffect, initialDelay) == 80);
static_assert (offsetof (AEffect, realQualities) == 84);
static_assert (offsetof (AEffect, offQualities) == 88);
static_assert (offsetof (AEffect, ioRatio) == 92);
// ioRatio ends exactly at 96, so object needs no padding.
static_assert (offsetof (AEffect, object) == 96);
static_assert (offsetof (AEffect, user) == 104);
static_assert (offsetof (AEffect, uniqueID) == 112);
static_assert (offsetof (AEffect, version) == 116);
static_assert (offsetof (AEffect, processReplacing) == 120);
static_assert (offsetof (AEffect, processDoubleReplacing) == 128);
static_assert (offsetof (AEffect, future) == 136);

// Bits for AEffect::flags, set or cleared one at a time by AudioEffect::setFlag; bits 6 and 7 have
// no name here.
enum : int32_t
{
    effFlagsHasEditor           = 1 << 0,
    effFlagsHasClip             = 1 << 1,
    effFlagsHasVu               = 1 << 2,
    effFlagsCanMono             = 1 << 3,
    effFlagsCanReplacing        = 1 << 4,
    effFlagsProgramChunks       = 1 << 5,
    effFlagsIsSynth             = 1 << 8,
    effFlagsNoSoundInStop       = 1 << 9,
    effFlagsExtIsAsync          = 1 << 10,
    effFlagsExtHasBuffer        = 1 << 11,
    effFlagsCanDoubleReplacing  = 1 << 12
};

// Opcodes the host sends through the record's dispatcher.
enum : int32_t
{
    // Values follow declaration order from 0, so adding or removing a name shifts every later
    // opcode; the assert after the enum checks several of them.
    effOpen = 0, effClose, effSetProgram, effGetProgram, effSetProgramName, effGetProgramName,
    effGetParamLabel, effGetParamDisplay, effGetParamName, effGetVu, effSetSampleRate,
    effSetBlockSize, effMainsChanged, effEditGetRect, effEditOpen, effEditClose, effEditDraw,
    effEditMouse, effEditKey, effEditIdle, effEditTop, effEditSleep, effIdentify, effGetChunk,
    effSetChunk,
    effProcessEvents, effCanBeAutomated, effString2Parameter, effGetNumProgramCategories,
    effGetProgramNameIndexed, effCopyProgram, effConnectInput, effConnectOutput,
    effGetInputProperties, effGetOutputProperties, effGetPlugCategory, effGetCurrentPosition,
    effGetDestinationBuffer, effOfflineNotify, effOfflinePrepare, effOfflineRun,
    effProcessVarIo, effSetSpeakerArrangement, effSetBlockSizeAndSampleRate, effSetBypass,
    effGetEffectName, effGetErrorText, effGetVendorString, effGetProductString,
    effGetVendorVersion, effVendorSpecific, effCanDo, effGetTailSize, effIdle, effGetIcon,
    effSetViewPosition, effGetParameterProperties, effKeysRequired, effGetVstVersion,
    effEditKeyDown, effEditKeyUp, effSetEditKnobMode, effGetMidiProgramName,
    effGetCurrentMidiProgram, effGetMidiProgramCategory, effHasMidiProgramsChanged,
    effGetMidiKeyName, effBeginSetProgram, effEndSetProgram, effGetSpeakerArrangement,
    effShellGetNextPlugin, effStartProcess, effStopProcess, effSetTotalSampleToProcess,
    effSetPanLaw, effBeginLoadBank, effBeginLoadProgram, effSetProcessPrecision,
    effGetNumMidiInputChannels, effGetNumMidiOutputChannels
};

// Checkpoints through the sequence; for example effSetBypass must stay 44.
static_assert (effSetChunk == 24 && effProcessEvents == 25 && effSetBypass == 44 && effCanDo == 51
               && effGetVstVersion == 58 && effGetNumMidiOutputChannels == 79);

// Opcodes the effect sends through the host callback.
enum : int32_t
{
    // Each explicit value restarts the count after a gap: 5, 8, 9, 36 and 47 have no name here.
    audioMasterAutomate = 0, audioMasterVersion, audioMasterCurrentId, audioMasterIdle,
    audioMasterPinConnected,
    audioMasterWantMidi = 6, audioMasterGetTime,
    audioMasterTempoAt = 10, audioMasterGetNumAutomatableParameters,
    audioMasterGetParameterQuantization, audioMasterIOChanged, audioMasterNeedIdle,
    audioMasterSizeWindow, audioMasterGetSampleRate, audioMasterGetBlockSize,
    audioMasterGetInputLatency, audioMasterGetOutputLatency, audioMasterGetPreviousPlug,
    audioMasterGetNextPlug, audioMasterWillReplaceOrAccumulate,
    audioMasterGetCurrentProcessLevel, audioMasterGetAutomationState, audioMasterOfflineStart,
    audioMasterOfflineRead, audioMasterOfflineWrite, audioMasterOfflineGetCurrentPass,
    audioMasterOfflineGetCurrentMetaPass, audioMasterSetOutputSampleRate,
    audioMasterGetOutputSpeakerArrangement, audioMasterGetVendorString,
    audioMasterGetProductString, audioMasterGetVendorVersion, audioMasterVendorSpecific,
    audioMasterCanDo = 37, audioMasterGetLanguage, audioMasterOpenWindow,
    audioMasterCloseWindow, audioMasterGetDirectory, audioMasterUpdateDisplay,
    audioMasterBeginEdit, audioMasterEndEdit, audioMasterOpenFileSelector,
    audioMasterCloseFileSelector,
    audioMasterGetChunkFile = 48, audioMasterGetInputSpeakerArrangement
};

static_assert (audioMasterGetCurrentProcessLevel == 23 && audioMasterVendorSpecific == 35
               && audioMasterEndEdit == 44 && audioMasterGetInputSpeakerArrangement == 49);

enum : int32_t { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };
// The only process level named here.
enum : int32_t { kVstProcessLevelOffline = 4 };

// Editor bounds handed out by effEditGetRect.
struct ERect
{
    // Edges are int16 values; the dispatcher passes the editor an ERect** so that it can hand back
    // a pointer to one of these.
    int16_t top, left, bottom, right;
};

// Key record handed to the editor object for effEditKeyDown / effEditKeyUp.
struct VstKeyCode
{
    int32_t character;
    uint8_t virt;
    uint8_t modifier;
};

// One speaker of an arrangement, 112 bytes; speakerAt steps through an array of these.
struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

static_assert (sizeof (VstSpeakerProperties) == 112);
static_assert (offsetof (VstSpeakerProperties, name) == 16 && offsetof (VstSpeakerProperties, type) == 80
               && offsetof (VstSpeakerProperties, future) == 84);

// Header of a speaker arrangement; numChannels speaker records follow it from offset 8.
struct VstSpeakerArrangement
{
    // Arrangement kind, such as kSpeakerArrMono or kSpeakerArrStereo below.
    int32_t type;
    int32_t numChannels;
};

static_assert (sizeof (VstSpeakerArrangement) == 8);

// Nothing is bounds-checked: channel must be below numChannels and the block must hold that many
// records. Channel 2 lies 8 + 2 × 112 = 232 bytes from the header.
inline VstSpeakerProperties* speakerAt (VstSpeakerArrangement* arrangement, int32_t channel) noexcept
{
    return reinterpret_cast<VstSpeakerProperties*> (reinterpret_cast<char*> (arrangement) + sizeof (VstSpeakerArrangement)
                                                    + (size_t) channel * sizeof (VstSpeakerProperties));
}

enum : int32_t { kSpeakerArrMono = 0, kSpeakerArrStereo = 1 };

// Input and output pin description, for effGetInputProperties / effGetOutputProperties.
struct VstPinProperties
{
    // label (64 bytes) plus flags and arrangementType (4 each) put shortLabel at 72, which the
    // assert after the struct checks.
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

static_assert (sizeof (VstPinProperties) == 128 && offsetof (VstPinProperties, shortLabel) == 72);

// Bits for VstPinProperties::flags.
enum : int32_t { kVstPinIsActive = 1 << 0, kVstPinIsStereo = 1 << 1, kVstPinUseSpeaker = 1 << 2 };

// Transport and position answered by audioMasterGetTime.
struct VstTimeInfo
{
    // Eight doubles fill bytes 0 to 63 and six int32 fields fill 64 to 87, giving 88 bytes with
    // flags at 84.
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

static_assert (sizeof (VstTimeInfo) == 88 && offsetof (VstTimeInfo, flags) == 84);

enum : int32_t
{
    // Bits for VstTimeInfo::flags: bits 0 to 3 are transport bits, and bits 8 to 15 are named
    // after the fields above.
    kVstTransportChanged     = 1 << 0,
    kVstTransportPlaying     = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording   = 1 << 3,
    kVstNanosValid           = 1 << 8,
    kVstPpqPosValid          = 1 << 9,
    kVstTempoValid           = 1 << 10,
    kVstBarsValid            = 1 << 11,
    kVstCyclePosValid        = 1 << 12,
    kVstTimeSigValid         = 1 << 13,
    kVstSmpteValid           = 1 << 14,
    kVstClockValid           = 1 << 15
};

// Records passed through without being read here.
struct VstEvents;
struct VstParameterProperties;
struct MidiProgramName;
struct MidiProgramCategory;
struct MidiKeyName;
struct VstPatchChunkInfo;
struct VstAudioFile;
struct VstOfflineTask;
struct VstVariableIo;
struct VstFileSelect;
struct VstWindow;
using VstOfflineOption = int32_t;
