/*
 * Turns the host's extended opcodes into calls on the virtual handlers declared in the header. The
 * dispatcher filters the opcode range, rejects null buffers for text and property queries, and
 * widens each handler's answer to the 64-bit result the host expects. Host requests go the other
 * way: each checks for a host callback before handing its arguments to callHost in the index,
 * value, ptr and float slots. Speaker arrangements from allocateArrangement are zero-filled byte
 * blocks recorded in ownArrangements. deallocateArrangement and the destructor delete only
 * recorded blocks, and matchArrangement combines both with copySpeaker to clone another
 * arrangement.
 */
#include "AudioEffectX.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Hands the callback and the program and parameter counts to AudioEffect unchanged;
// ownArrangements starts empty.
AudioEffectX::AudioEffectX (audioMasterCallback callback, int32_t programs, int32_t params)
    : AudioEffect (callback, programs, params)
{
}

AudioEffectX::~AudioEffectX()
{
    // Frees each arrangement that allocateArrangement made and deallocateArrangement has not yet
    // freed, as the char array it was allocated as; any pointer a caller still holds to one of
    // them is invalid afterwards.
    for (auto* arrangement : ownArrangements)
        delete[] reinterpret_cast<char*> (arrangement);
}

namespace
{
int64_t fromBool (bool b) noexcept { return b ? 1 : 0; }

// The low 8 bits of a float truncated to an integer; 0 for values no integer holds.
uint8_t lowByteOf (float value) noexcept
{
    // The range check comes before the cast because converting a float that int32_t cannot hold is
    // undefined. For example, 300.0f becomes 300 and keeps 44 (300 minus 256), and -1.0f becomes
    // -1 and keeps 255.
    return std::isfinite (value) && std::fabs (value) < 2147483648.0f ? (uint8_t) (int32_t) value : 0;
}
} // namespace

int64_t AudioEffectX::dispatcher (int32_t opcode, int32_t index, int64_t value, void* ptr, float opt)
{
    // Unsigned subtraction folds both bounds into one test: an opcode below effProcessEvents wraps
    // to a huge value. So only opcodes from effProcessEvents through effGetNumMidiOutputChannels
    // reach the switch, and all others go straight to the base dispatcher.
    if ((uint32_t) opcode - (uint32_t) effProcessEvents > (uint32_t) (effGetNumMidiOutputChannels - effProcessEvents))
        return AudioEffect::dispatcher (opcode, index, value, ptr, opt);

    // For the string opcodes, ptr is the host's text buffer; those cases answer 0 without calling
    // the handler when it is null.
    auto* text = static_cast<char*> (ptr);

    switch (opcode)
    {
        case effProcessEvents:          return processEvents (static_cast<VstEvents*> (ptr));
        case effCanBeAutomated:         return fromBool (canParameterBeAutomated (index));
        case effString2Parameter:       return text != nullptr ? fromBool (string2parameter (index, text)) : 0;
        case effGetProgramNameIndexed:  return text != nullptr ? fromBool (getProgramNameIndexed ((int32_t) value, index, text)) : 0;

        case effGetInputProperties:
            return ptr != nullptr ? fromBool (getInputProperties (index, static_cast<VstPinProperties*> (ptr))) : 0;
        case effGetOutputProperties:
            return ptr != nullptr ? fromBool (getOutputProperties (index, static_cast<VstPinProperties*> (ptr))) : 0;

        // The category is widened through uint32_t, so the answer is never negative: a category of
        // -1 would reach the host as 4294967295.
        case effGetPlugCategory:        return (int64_t) (uint32_t) getPlugCategory();
        case effOfflineNotify:          return fromBool (offlineNotify (static_cast<VstAudioFile*> (ptr), (int32_t) value, index != 0));
        case effOfflinePrepare:         return fromBool (offlinePrepare (static_cast<VstOfflineTask*> (ptr), (int32_t) value));
        case effOfflineRun:             return fromBool (offlineRun (static_cast<VstOfflineTask*> (ptr), (int32_t) value));
        case effProcessVarIo:           return fromBool (processVariableIo (static_cast<VstVariableIo*> (ptr)));

        case effSetSpeakerArrangement:
            // The host packs the input arrangement's address into value and the output's into ptr;
            // neither is checked for null here, so an override has to check them.
            return fromBool (setSpeakerArrangement (reinterpret_cast<VstSpeakerArrangement*> (value),
                                                    static_cast<VstSpeakerArrangement*> (ptr)));

        case effSetBypass:              return fromBool (setBypass (value != 0));
        case effGetEffectName:          return text != nullptr ? fromBool (getEffectName (text)) : 0;
        case effGetVendorString:        return text != nullptr ? fromBool (getVendorString (text)) : 0;
        case effGetProductString:       return text != nullptr ? fromBool (getProductString (text)) : 0;
        case effGetVendorVersion:       return getVendorVersion();
        case effVendorSpecific:         return vendorSpecific (index, value, ptr, opt);
        // canDo's answer is returned as it stands rather than folded to 0 or 1, so a negative
        // answer reaches the host as negative.
        case effCanDo:                  return text != nullptr ? canDo (text) : 0;
        case effGetTailSize:            return getGetTailSize();

        case effGetParameterProperties:
            return ptr != nullptr ? fromBool (getParameterProperties (index, static_cast<VstParameterProperties*> (ptr))) : 0;

        case effGetVstVersion:          return getVstVersion();

        case effEditKeyDown:
        case effEditKeyUp:
        {
            // Key opcodes need an editor; without one they answer 0 and nothing else handles them.
            if (editor == nullptr)
                return 0;

            // index, value's low byte and opt's low byte fill the key code's fields in their
            // declaration order. opt goes through lowByteOf so that a non-finite or huge float
            // yields 0 instead of an undefined conversion.
            VstKeyCode key { index, (uint8_t) value, lowByteOf (opt) };
            return fromBool (opcode == effEditKeyDown ? editor->onKeyDown (key) : editor->onKeyUp (key));
        }

        case effSetEditKnobMode:        return editor != nullptr ? fromBool (editor->setKnobMode ((int32_t) value)) : 0;
        case effGetMidiProgramName:     return getMidiProgramName (index, static_cast<MidiProgramName*> (ptr));
        case effGetCurrentMidiProgram:  return getCurrentMidiProgram (index, static_cast<MidiProgramName*> (ptr));
        case effGetMidiProgramCategory: return getMidiProgramCategory (index, static_cast<MidiProgramCategory*> (ptr));
        case effHasMidiProgramsChanged: return fromBool (hasMidiProgramsChanged (index));
        case effGetMidiKeyName:         return fromBool (getMidiKeyName (index, static_cast<MidiKeyName*> (ptr)));
        case effBeginSetProgram:        return fromBool (beginSetProgram());
        case effEndSetProgram:          return fromBool (endSetProgram());

        case effGetSpeakerArrangement:
        {
            // Here value is the address of the caller's input slot and ptr that of its output
            // slot; both must be non-null before the handler may write through them.
            auto** input = reinterpret_cast<VstSpeakerArrangement**> (value);
            auto** output = static_cast<VstSpeakerArrangement**> (ptr);
            return input != nullptr && output != nullptr ? fromBool (getSpeakerArrangement (input, output)) : 0;
        }

        case effShellGetNextPlugin:     return text != nullptr ? getNextShellPlugin (text) : 0;
        case effStartProcess:           return startProcess();
        case effStopProcess:            return stopProcess();
        case effSetTotalSampleToProcess:return setTotalSampleToProcess ((int32_t) value);
        case effSetPanLaw:              return fromBool (setPanLaw ((int32_t) value, opt));
        case effBeginLoadBank:          return beginLoadBank (static_cast<VstPatchChunkInfo*> (ptr));
        case effBeginLoadProgram:       return beginLoadProgram (static_cast<VstPatchChunkInfo*> (ptr));
        case effSetProcessPrecision:    return fromBool (setProcessPrecision ((int32_t) value));
        case effGetNumMidiInputChannels:  return getNumMidiInputChannels();
        case effGetNumMidiOutputChannels: return getNumMidiOutputChannels();

        // Opcodes inside the checked range without a case of their own still reach the base
        // dispatcher.
        default:
            return AudioEffect::dispatcher (opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume()
{
    // canDo takes a non-const char*, which a string literal cannot bind to in standard C++, so the
    // query text lives in a writable static array.
    static char receiveMidi[] = "receiveVstMidiEvent";

    // Events are asked for when the synth flag is set or canDo answers exactly 1; a -1 or 0 from
    // canDo does not ask.
    if ((effectRecord.flags & effFlagsIsSynth) != 0 || canDo (receiveMidi) == 1)
        __wantEventsDeprecated (1);
}

int32_t AudioEffectX::getPlugCategory()
{
    // Only the synth flag is read; a subclass in any other category has to override this.
    return (effectRecord.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

bool AudioEffectX::getSpeakerArrangement (VstSpeakerArrangement** input, VstSpeakerArrangement** output)
{
    // Both slots are cleared so that a caller reading them after a false answer finds null rather
    // than stale pointers.
    if (input != nullptr)
        *input = nullptr;
    if (output != nullptr)
        *output = nullptr;
    return false;
}

void AudioEffectX::__setBlockSizeAndSampleRateDeprecated (int32_t newBlockSize, float newSampleRate)
{
    setBlockSize (newBlockSize);
    setSampleRate (newSampleRate);
}

//==============================================================================
bool AudioEffectX::allocateArrangement (VstSpeakerArrangement** arrangement, int32_t channels)
{
    // channels must lie in 0..maxArrangementChannels, so the size computed below stays small; 0 is
    // allowed and gives a header with no speaker entries.
    if (arrangement == nullptr || channels < 0 || channels > maxArrangementChannels)
        return false;

    // This frees the slot's current arrangement first when this instance made it; it fails only on
    // a null slot, which the check above rules out.
    if (! deallocateArrangement (arrangement))
        return false;

    const auto bytes = sizeof (VstSpeakerArrangement) + (size_t) channels * sizeof (VstSpeakerProperties);
    // The trailing () zero-fills the block, so the header and every speaker entry start as zeros;
    // nothrow turns exhaustion into a null result.
    auto* memory = new (std::nothrow) char[bytes]();

    if (memory == nullptr)
        return false;

    auto* made = reinterpret_cast<VstSpeakerArrangement*> (memory);

    try
    {
        // The block is recorded before it is handed out. If recording throws, the block is freed
        // and the slot stays null, so ownArrangements and the slots never disagree.
        ownArrangements.push_back (made);
    }
    catch (...)
    {
        delete[] memory;
        return false;
    }

    // Only numChannels is set; type and the speaker entries stay zero for the caller to fill, as
    // matchArrangement does.
    made->numChannels = channels;
    *arrangement = made;
    return true;
}

bool AudioEffectX::deallocateArrangement (VstSpeakerArrangement** arrangement)
{
    if (arrangement == nullptr)
        return false;

    if (*arrangement != nullptr)
    {
        // This is a linear search: only blocks this instance made are deleted, and a pointer from
        // anywhere else is just dropped from the slot.
        auto own = std::find (ownArrangements.begin(), ownArrangements.end(), *arrangement);

        if (own != ownArrangements.end())
        {
            // The block is deleted as the char array allocateArrangement created, then forgotten
            // so that the destructor does not free it a second time.
            delete[] reinterpret_cast<char*> (*own);
            ownArrangements.erase (own);
        }

        *arrangement = nullptr;
    }

    return true;
}

bool AudioEffectX::copySpeaker (VstSpeakerProperties* to, VstSpeakerProperties* from)
{
    if (to == nullptr || from == nullptr)
        return false;

    // The name is copied at most one byte short of the destination, through a zeroed local buffer,
    // so to->name always ends in a zero and its tail is zero-filled. The buffer and memmove keep
    // the copy correct when to and from are the same speaker.
    const auto nameLength = std::min<size_t> (strnlen (from->name, sizeof (from->name)), sizeof (to->name) - 1);
    char name[sizeof (to->name)] {};
    std::memcpy (name, from->name, nameLength);
    std::memcpy (to->name, name, sizeof (name));

    to->type = from->type;
    to->azimuth = from->azimuth;
    to->elevation = from->elevation;
    to->radius = from->radius;
    to->reserved = from->reserved;
    std::memmove (to->future, from->future, sizeof (to->future));
    return true;
}

bool AudioEffectX::matchArrangement (VstSpeakerArrangement** to, VstSpeakerArrangement* from)
{
    if (from == nullptr || to == nullptr)
        return false;

    // Reallocation follows from->numChannels, so a count outside 0..maxArrangementChannels makes
    // the match fail. What *to held is released first either way, if this instance made it.
    if (! deallocateArrangement (to) || ! allocateArrangement (to, from->numChannels))
        return false;

    (*to)->type = from->type;

    // Speakers are copied one at a time; copySpeaker fails only on a null entry.
    for (int32_t i = 0; i < from->numChannels; ++i)
        if (! copySpeaker (speakerAt (*to, i), speakerAt (from, i)))
            return false;

    return true;
}

//==============================================================================
// Host requests; each answers its fixed default without a host callback.

bool AudioEffectX::beginEdit (int32_t index)        { return hostCallback != nullptr && callHost (audioMasterBeginEdit, index) != 0; }
bool AudioEffectX::endEdit (int32_t index)          { return hostCallback != nullptr && callHost (audioMasterEndEdit, index) != 0; }
bool AudioEffectX::ioChanged()                      { return hostCallback != nullptr && callHost (audioMasterIOChanged) != 0; }
bool AudioEffectX::__needIdleDeprecated()           { return hostCallback != nullptr && callHost (audioMasterNeedIdle) != 0; }
bool AudioEffectX::updateDisplay()                  { return hostCallback != nullptr && callHost (audioMasterUpdateDisplay) != 0; }
bool AudioEffectX::sizeWindow (int32_t width, int32_t height)
{
    // width travels in the index slot and height in the value slot.
    return hostCallback != nullptr && callHost (audioMasterSizeWindow, width, height) != 0;
}

double AudioEffectX::updateSampleRate()
{
    if (hostCallback != nullptr)
    {
        // Only a positive answer replaces the rate, so a host answering 0 leaves the previous
        // value; an answer of 44100 makes it 44100.0f. The member is assigned directly, so no
        // setSampleRate override runs.
        const auto answer = callHost (audioMasterGetSampleRate);

        if (answer > 0)
            sampleRate = (float) answer;
    }

    return sampleRate;
}

int32_t AudioEffectX::updateBlockSize()
{
    if (hostCallback != nullptr)
    {
        // The answer is cut to 32 bits before the positivity check; as with the rate, 0 or a
        // negative answer keeps the cached block size.
        const auto answer = (int32_t) callHost (audioMasterGetBlockSize);

        if (answer > 0)
            blockSize = answer;
    }

    return blockSize;
}

int32_t AudioEffectX::getInputLatency()             { return hostCallback != nullptr ? (int32_t) callHost (audioMasterGetInputLatency) : 0; }
int32_t AudioEffectX::getOutputLatency()            { return hostCallback != nullptr ? (int32_t) callHost (audioMasterGetOutputLatency) : 0; }
int32_t AudioEffectX::getCurrentProcessLevel()      { return hostCallback != nullptr ? (int32_t) callHost (audioMasterGetCurrentProcessLevel) : 0; }
int32_t AudioEffectX::getAutomationState()          { return hostCallback != nullptr ? (int32_t) callHost (audioMasterGetAutomationState) : 0; }
int32_t AudioEffectX::getHostVendorVersion()        { return hostCallback != nullptr ? (int32_t) callHost (audioMasterGetVendorVersion) : 0; }
int32_t AudioEffectX::getHostLanguage()             { return hostCallback != nullptr ? (int32_t) callHost (audioMasterGetLanguage) : 0; }
int32_t AudioEffectX::__tempoAtDeprecated (int32_t pos) { return hostCallback != nullptr ? (int32_t) callHost (audioMasterTempoAt, 0, pos) : 0; }
int32_t AudioEffectX::__getNumAutomatableParametersDeprecated()
{
    return hostCallback != nullptr ? (int32_t) callHost (audioMasterGetNumAutomatableParameters) : 0;
}
int32_t AudioEffectX::__getParameterQuantizationDeprecated()
{
    return hostCallback != nullptr ? (int32_t) callHost (audioMasterGetParameterQuantization) : 0;
}
int32_t AudioEffectX::__willProcessReplacingDeprecated()
{
    return hostCallback != nullptr ? (int32_t) callHost (audioMasterWillReplaceOrAccumulate) : 0;
}

VstTimeInfo* AudioEffectX::getTimeInfo (int32_t filter)
{
    // filter goes in the value slot, and the host's integer answer is reinterpreted as its time
    // info address; without a callback the answer is null.
    return hostCallback != nullptr ? reinterpret_cast<VstTimeInfo*> (callHost (audioMasterGetTime, 0, filter)) : nullptr;
}

void* AudioEffectX::getDirectory()
{
    return hostCallback != nullptr ? reinterpret_cast<void*> (callHost (audioMasterGetDirectory)) : nullptr;
}

AEffect* AudioEffectX::__getPreviousPlugDeprecated (int32_t)
{
    return hostCallback != nullptr ? reinterpret_cast<AEffect*> (callHost (audioMasterGetPreviousPlug)) : nullptr;
}

AEffect* AudioEffectX::__getNextPlugDeprecated (int32_t)
{
    return hostCallback != nullptr ? reinterpret_cast<AEffect*> (callHost (audioMasterGetNextPlug)) : nullptr;
}

VstSpeakerArrangement* AudioEffectX::__getInputSpeakerArrangementDeprecated()
{
    return hostCallback != nullptr ? reinterpret_cast<VstSpeakerArrangement*> (callHost (audioMasterGetInputSpeakerArrangement)) : nullptr;
}

VstSpeakerArrangement* AudioEffectX::__getOutputSpeakerArrangementDeprecated()
{
    return hostCallback != nullptr ? reinterpret_cast<VstSpeakerArrangement*> (callHost (audioMasterGetOutputSpeakerArrangement)) : nullptr;
}

void* AudioEffectX::__openWindowDeprecated (VstWindow* window)
{
    return hostCallback != nullptr ? reinterpret_cast<void*> (callHost (audioMasterOpenWindow, 0, 0, window)) : nullptr;
}

bool AudioEffectX::__closeWindowDeprecated (VstWindow* window)
{
    return hostCallback != nullptr && callHost (audioMasterCloseWindow, 0, 0, window) != 0;
}

bool AudioEffectX::getHostVendorString (char* text)
{
    return hostCallback != nullptr && callHost (audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString (char* text)
{
    return hostCallback != nullptr && callHost (audioMasterGetProductString, 0, 0, text) != 0;
}

int64_t AudioEffectX::hostVendorSpecific (int32_t arg1, int64_t arg2, void* ptrArg, float floatArg)
{
    return hostCallback != nullptr ? callHost (audioMasterVendorSpecific, arg1, arg2, ptrArg, floatArg) : 0;
}

// 1 only for a host's "yes" (a positive answer); its "no" (-1) and "don't know" (0) give 0.
int32_t AudioEffectX::canHostDo (char* text)
{
    return hostCallback != nullptr && callHost (audioMasterCanDo, 0, 0, text) > 0 ? 1 : 0;
}

bool AudioEffectX::openFileSelector (VstFileSelect* selector)
{
    // A null selector is refused here, before the host is asked.
    return hostCallback != nullptr && selector != nullptr && callHost (audioMasterOpenFileSelector, 0, 0, selector) != 0;
}

bool AudioEffectX::closeFileSelector (VstFileSelect* selector)
{
    return hostCallback != nullptr && selector != nullptr && callHost (audioMasterCloseFileSelector, 0, 0, selector) != 0;
}

bool AudioEffectX::__getChunkFileDeprecated (void* nativePath)
{
    return hostCallback != nullptr && nativePath != nullptr && callHost (audioMasterGetChunkFile, 0, 0, nativePath) != 0;
}

bool AudioEffectX::offlineStart (VstAudioFile* files, int32_t numAudioFiles, int32_t numNewAudioFiles)
{
    // numNewAudioFiles goes in the index slot and numAudioFiles in the value slot, the reverse of
    // the parameter order.
    return hostCallback != nullptr && callHost (audioMasterOfflineStart, numNewAudioFiles, numAudioFiles, files) != 0;
}

bool AudioEffectX::offlineRead (VstOfflineTask* task, VstOfflineOption option, bool readSource)
{
    // readSource becomes 1 or 0 in the index slot, and the option is zero-extended into the value
    // slot.
    return hostCallback != nullptr
           && callHost (audioMasterOfflineRead, readSource ? 1 : 0, (int64_t) (uint32_t) option, task) != 0;
}

bool AudioEffectX::offlineWrite (VstOfflineTask* task, VstOfflineOption option)
{
    return hostCallback != nullptr && callHost (audioMasterOfflineWrite, 0, (int64_t) (uint32_t) option, task) != 0;
}

int32_t AudioEffectX::offlineGetCurrentPass()
{
    // Any nonzero host answer collapses to 1: an answer of 3 still returns 1.
    return hostCallback != nullptr && callHost (audioMasterOfflineGetCurrentPass) != 0 ? 1 : 0;
}

int32_t AudioEffectX::offlineGetCurrentMetaPass()
{
    return hostCallback != nullptr && callHost (audioMasterOfflineGetCurrentMetaPass) != 0 ? 1 : 0;
}

void AudioEffectX::__wantEventsDeprecated (int32_t filter)
{
    if (hostCallback != nullptr)
        callHost (audioMasterWantMidi, 0, filter);
}

void AudioEffectX::__setOutputSamplerateDeprecated (float newSampleRate)
{
    if (hostCallback != nullptr)
        callHost (audioMasterSetOutputSampleRate, 0, 0, nullptr, newSampleRate);
}
