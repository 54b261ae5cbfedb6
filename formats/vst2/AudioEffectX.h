/*
 * Declares AudioEffectX on top of AudioEffect, so that a subclass overrides only the handlers it
 * supports. Most inline defaults answer false, 0 or nullptr, and the dispatcher returns those
 * answers to the host. The out-of-line members either ask the host through callHost when a
 * callback exists, or build and release speaker arrangements. Arrangements built here are recorded
 * in ownArrangements and freed by the destructor, so a pointer handed out stays valid only until
 * it is deallocated or the effect goes. Most __…Deprecated members are inert or forward a single
 * host request.
 */
#pragma once

#include "AudioEffect.h"

#include <vector>

// The extended effect: opcodes 25 to 79, the host requests of the extended set, and the
// speaker-arrangement helpers.
class AudioEffectX : public AudioEffect
{
public:
    AudioEffectX (audioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams);
    ~AudioEffectX() override;

    int64_t dispatcher (int32_t opcode, int32_t index, int64_t value, void* ptr, float opt) override;
    // Asks the host for MIDI events when the effect is a synth or canDo("receiveVstMidiEvent")
    // answers 1; an override that still wants that request calls this one, as
    // JuceVSTWrapper::resume does.
    void resume() override;

    // Unlike most defaults here, this answers yes for any index, even one beyond the parameter
    // count.
    virtual bool canParameterBeAutomated (int32_t) { return true; }
    virtual bool string2parameter (int32_t, char*) { return false; }
    virtual bool getParameterProperties (int32_t, VstParameterProperties*) { return false; }
    virtual bool beginEdit (int32_t index);
    virtual bool endEdit (int32_t index);
    virtual bool getProgramNameIndexed (int32_t, int32_t, char*) { return false; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual int32_t beginLoadBank (VstPatchChunkInfo*) { return 0; }
    virtual int32_t beginLoadProgram (VstPatchChunkInfo*) { return 0; }
    virtual bool ioChanged();
    virtual double updateSampleRate();
    virtual int32_t updateBlockSize();
    virtual int32_t getInputLatency();
    virtual int32_t getOutputLatency();
    virtual bool getInputProperties (int32_t, VstPinProperties*) { return false; }
    virtual bool getOutputProperties (int32_t, VstPinProperties*) { return false; }
    virtual bool setSpeakerArrangement (VstSpeakerArrangement*, VstSpeakerArrangement*) { return false; }
    // The default clears each non-null slot and answers false.
    virtual bool getSpeakerArrangement (VstSpeakerArrangement** input, VstSpeakerArrangement** output);
    virtual bool setBypass (bool) { return false; }
    virtual bool setPanLaw (int32_t, float) { return false; }
    virtual bool setProcessPrecision (int32_t) { return false; }
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }
    virtual VstTimeInfo* getTimeInfo (int32_t filter);
    virtual int32_t getCurrentProcessLevel();
    virtual int32_t getAutomationState();
    virtual int32_t processEvents (VstEvents*) { return 0; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual bool processVariableIo (VstVariableIo*) { return false; }
    // The default echoes the requested sample count, which the dispatcher returns to the host.
    virtual int32_t setTotalSampleToProcess (int32_t value) { return value; }
    virtual bool getHostVendorString (char* text);
    virtual bool getHostProductString (char* text);
    virtual int32_t getHostVendorVersion();
    virtual int64_t hostVendorSpecific (int32_t arg1, int64_t arg2, void* ptrArg, float floatArg);
    virtual int32_t canHostDo (char* text);
    virtual int32_t getHostLanguage();
    // Sets the synth flag, which both getPlugCategory and resume read.
    virtual void isSynth (bool state = true) { setFlag (effFlagsIsSynth, state); }
    // Only sets effFlagsNoSoundInStop; nothing in this class reads it.
    virtual void noTail (bool state = true) { setFlag (effFlagsNoSoundInStop, state); }
    virtual int32_t getGetTailSize() { return 0; }
    virtual void* getDirectory();
    virtual bool getEffectName (char*) { return false; }
    virtual bool getVendorString (char*) { return false; }
    virtual bool getProductString (char*) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual int64_t vendorSpecific (int32_t, int64_t, void*, float) { return 0; }
    // 0 is the no-answer result; resume treats only 1 as a yes.
    virtual int32_t canDo (char*) { return 0; }
    virtual int32_t getVstVersion() { return 2400; }
    // Synth when the synth flag is set, otherwise unknown; a shell or any other category needs an
    // override.
    virtual int32_t getPlugCategory();
    virtual int32_t getMidiProgramName (int32_t, MidiProgramName*) { return 0; }
    // This default answers -1, unlike the 0 of the neighbouring MIDI program queries.
    virtual int32_t getCurrentMidiProgram (int32_t, MidiProgramName*) { return -1; }
    virtual int32_t getMidiProgramCategory (int32_t, MidiProgramCategory*) { return 0; }
    virtual bool hasMidiProgramsChanged (int32_t) { return false; }
    virtual bool getMidiKeyName (int32_t, MidiKeyName*) { return false; }
    virtual bool updateDisplay();
    virtual bool sizeWindow (int32_t width, int32_t height);
    virtual bool openFileSelector (VstFileSelect* selector);
    virtual bool closeFileSelector (VstFileSelect* selector);
    virtual int32_t getNextShellPlugin (char*) { return 0; }

    // Arrangements built here are this instance's; one the slot holds from elsewhere is
    // replaced, never released.
    virtual bool allocateArrangement (VstSpeakerArrangement** arrangement, int32_t channels);
    // Frees the slot's arrangement only if this instance made it, then nulls the slot; it answers
    // false only for a null slot.
    virtual bool deallocateArrangement (VstSpeakerArrangement** arrangement);
    // Copies one speaker's name, position and reserved fields; the copy stays correct when both
    // point at the same speaker.
    virtual bool copySpeaker (VstSpeakerProperties* to, VstSpeakerProperties* from);
    // Rebuilds *to with from's channel count, type and speakers, releasing what *to held first if
    // this instance made it.
    virtual bool matchArrangement (VstSpeakerArrangement** to, VstSpeakerArrangement* from);

    // readSource defaults to true, which offlineRead sends to the host as 1.
    virtual bool offlineRead (VstOfflineTask* task, VstOfflineOption option, bool readSource = true);
    virtual bool offlineWrite (VstOfflineTask* task, VstOfflineOption option);
    virtual bool offlineStart (VstAudioFile* files, int32_t numAudioFiles, int32_t numNewAudioFiles);
    virtual int32_t offlineGetCurrentPass();
    virtual int32_t offlineGetCurrentMetaPass();
    virtual bool offlineNotify (VstAudioFile*, int32_t, bool) { return false; }
    virtual bool offlinePrepare (VstOfflineTask*, int32_t) { return false; }
    virtual bool offlineRun (VstOfflineTask*, int32_t) { return false; }
    virtual int32_t offlineGetNumPasses() { return 0; }
    virtual int32_t offlineGetNumMetaPasses() { return 0; }

    // The filter defaults to 1, the value resume passes.
    virtual void __wantEventsDeprecated (int32_t filter = 1);
    virtual int32_t __tempoAtDeprecated (int32_t pos);
    virtual int32_t __getNumAutomatableParametersDeprecated();
    virtual int32_t __getParameterQuantizationDeprecated();
    virtual int32_t __getNumCategoriesDeprecated() { return 1; }
    virtual bool __copyProgramDeprecated (int32_t) { return false; }
    virtual bool __needIdleDeprecated();
    virtual AEffect* __getPreviousPlugDeprecated (int32_t input);
    virtual AEffect* __getNextPlugDeprecated (int32_t output);
    virtual void __inputConnectedDeprecated (int32_t, bool) {}
    virtual void __outputConnectedDeprecated (int32_t, bool) {}
    virtual int32_t __willProcessReplacingDeprecated();
    virtual void __wantAsyncOperationDeprecated (bool state = true) { setFlag (effFlagsExtIsAsync, state); }
    virtual void __hasExternalBufferDeprecated (bool state = true) { setFlag (effFlagsExtHasBuffer, state); }
    virtual int32_t __reportCurrentPositionDeprecated() { return 0; }
    virtual float* __reportDestinationBufferDeprecated() { return nullptr; }
    virtual void __setOutputSamplerateDeprecated (float sampleRate);
    virtual VstSpeakerArrangement* __getInputSpeakerArrangementDeprecated();
    virtual VstSpeakerArrangement* __getOutputSpeakerArrangementDeprecated();
    virtual void* __openWindowDeprecated (VstWindow* window);
    virtual bool __closeWindowDeprecated (VstWindow* window);
    virtual void __setBlockSizeAndSampleRateDeprecated (int32_t newBlockSize, float newSampleRate);
    virtual bool __getErrorTextDeprecated (char*) { return false; }
    virtual void* __getIconDeprecated() { return nullptr; }
    virtual bool __setViewPositionDeprecated (int32_t, int32_t) { return false; }
    virtual int32_t __fxIdleDeprecated() { return 0; }
    virtual bool __keysRequiredDeprecated() { return false; }
    virtual bool __getChunkFileDeprecated (void* nativePath);

    // Largest channel count an arrangement built here may have.
    static constexpr int32_t maxArrangementChannels = 1024;

private:
    // Each block allocateArrangement made and has not yet freed, each a char array sized for its
    // channel count. deallocateArrangement searches it linearly, and the destructor deletes what
    // remains.
    std::vector<VstSpeakerArrangement*> ownArrangements;
};
