#pragma once

#include "AEffect.h"
#include "AudioEffectEditor.h"

// Owns the effect record of one instance and turns every host call through it into a virtual
// operation: the basic opcodes 0 to 24, the process and parameter entries, the host requests
// that belong to the basic set, and the value-to-text helpers.
class AudioEffect
{
public:
    AudioEffect (audioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();

    AudioEffect (const AudioEffect&) = delete;
    AudioEffect& operator= (const AudioEffect&) = delete;

    virtual int64_t dispatcher (int32_t opcode, int32_t index, int64_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    // Ignore rates that are not finite and above 0, and block sizes below 1.
    virtual void setSampleRate (float newSampleRate);
    virtual void setBlockSize (int32_t newBlockSize);

    virtual void processReplacing (float** inputs, float** outputs, int32_t sampleFrames) = 0;
    virtual void processDoubleReplacing (double**, double**, int32_t) {}

    virtual void setParameter (int32_t, float) {}
    virtual float getParameter (int32_t) { return 0.0f; }
    virtual void setParameterAutomated (int32_t index, float value);

    virtual int32_t getProgram() { return programNumber; }
    virtual void setProgram (int32_t program) { programNumber = program; }
    virtual void setProgramName (char*) {}
    virtual void getProgramName (char* name) { clearText (name); }
    virtual void getParameterLabel (int32_t, char* label) { clearText (label); }
    virtual void getParameterDisplay (int32_t, char* text) { clearText (text); }
    virtual void getParameterName (int32_t, char* text) { clearText (text); }

    virtual int32_t getChunk (void** data, bool isPreset = false);
    virtual int32_t setChunk (void* data, int32_t byteSize, bool isPreset = false);

    virtual void setUniqueID (int32_t id) { effectRecord.uniqueID = id; }
    virtual void setNumInputs (int32_t inputs) { effectRecord.numInputs = inputs; }
    virtual void setNumOutputs (int32_t outputs) { effectRecord.numOutputs = outputs; }
    virtual void canProcessReplacing (bool state = true) { setFlag (effFlagsCanReplacing, state); }
    virtual void canDoubleReplacing (bool state = true) { setFlag (effFlagsCanDoubleReplacing, state); }
    virtual void programsAreChunks (bool state = true) { setFlag (effFlagsProgramChunks, state); }
    virtual void setInitialDelay (int32_t delay) { effectRecord.initialDelay = delay; }

    virtual AudioEffectEditor* getEditor() { return editor; }
    virtual AEffect* getAeffect() { return &effectRecord; }
    virtual float getSampleRate() { return sampleRate; }
    virtual int32_t getBlockSize() { return blockSize; }

    // Host requests (nothing is sent without a host callback).
    virtual int32_t getMasterVersion();
    virtual int32_t getCurrentUniqueId();
    virtual void masterIdle();

    // Value-to-text: at most maxLen characters and a terminating zero byte (maxLen + 1 bytes).
    virtual void dB2string (float value, char* text, int32_t maxLen);
    virtual void Hz2string (float samples, char* text, int32_t maxLen);
    virtual void ms2string (float samples, char* text, int32_t maxLen);
    virtual void float2string (float value, char* text, int32_t maxLen);
    virtual void int2string (int32_t value, char* text, int32_t maxLen);

    virtual void __processDeprecated (float**, float**, int32_t) {}
    virtual float __getVuDeprecated() { return 0.0f; }
    virtual void __hasVuDeprecated (bool state = true) { setFlag (effFlagsHasVu, state); }
    virtual void __hasClipDeprecated (bool state = true) { setFlag (effFlagsHasClip, state); }
    virtual void __canMonoDeprecated (bool state = true) { setFlag (effFlagsCanMono, state); }
    virtual void __setRealtimeQualitiesDeprecated (int32_t qualities) { effectRecord.realQualities = qualities; }
    virtual void __setOfflineQualitiesDeprecated (int32_t qualities) { effectRecord.offQualities = qualities; }
    virtual bool __isInputConnectedDeprecated (int32_t input);
    virtual bool __isOutputConnectedDeprecated (int32_t output);

    // The entries stored in the record.
    static int64_t dispatchEffectClass (AEffect* e, int32_t opcode, int32_t index, int64_t value, void* ptr, float opt);
    static void __processClassDeprecated (AEffect* e, float** inputs, float** outputs, int32_t sampleFrames);
    static void processClassReplacing (AEffect* e, float** inputs, float** outputs, int32_t sampleFrames);
    static void processClassDoubleReplacing (AEffect* e, double** inputs, double** outputs, int32_t sampleFrames);
    static void setParameterClass (AEffect* e, int32_t index, float value);
    static float getParameterClass (AEffect* e, int32_t index);

    // Copies at most maxChars bytes of source (up to its terminating zero) and always
    // terminates: writes at most maxChars + 1 bytes. Nothing happens for a null destination.
    static void copyText (char* destination, const char* source, int32_t maxChars) noexcept;

protected:
    void setFlag (int32_t flag, bool state) noexcept;
    static void clearText (char* text) noexcept
    {
        if (text != nullptr)
            text[0] = 0;
    }

    // Sends one request; only called with a host callback present.
    int64_t callHost (int32_t opcode, int32_t index = 0, int64_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    audioMasterCallback hostCallback;
    AudioEffectEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t numPrograms;
    int32_t numParams;
    int32_t programNumber = 0;
    AEffect effectRecord;
};
