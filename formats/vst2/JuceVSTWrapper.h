#pragma once

#include "AudioEffectX.h"
#include "PluginMessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <thread>

// The VST2 face of the channel strip: an AudioEffectX whose operations drive the processor that
// createPluginFilterOfType builds for the VST2 wrapper type, and which reports the processor's
// changes and gestures to the host. The editor opcodes embed the processor's editor in the
// host's X11 window; the editor lives on the message thread, the audio path never waits for it.
class JuceVSTWrapper : public AudioEffectX,
                       private juce::AudioProcessorListener,
                       private juce::AudioPlayHead
{
public:
    // Longest texts written into host buffers, without the terminating zero byte.
    static constexpr int32_t maxNameLength = 31;          // parameter, program and effect names
    static constexpr int32_t maxParameterTextLength = 31; // parameter labels and displays
    static constexpr int32_t maxVendorTextLength = 63;    // vendor and product strings
    static constexpr int32_t maxHostTextLength = 255;     // texts read from the host

    static constexpr int32_t uniqueId = fourCharCode ("KDM3");
    static constexpr int32_t vstVersion = 120;
    static constexpr int32_t numChannels = 2;

    explicit JuceVSTWrapper (audioMasterCallback hostCallback);
    ~JuceVSTWrapper() override;

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }

    int64_t dispatcher (int32_t opcode, int32_t index, int64_t value, void* ptr, float opt) override;

    void open() override;
    void close() override;
    void suspend() override;
    void resume() override;
    void setSampleRate (float newSampleRate) override;

    void processReplacing (float** inputs, float** outputs, int32_t sampleFrames) override;
    void __processDeprecated (float** inputs, float** outputs, int32_t sampleFrames) override;

    void setParameter (int32_t index, float value) override;
    float getParameter (int32_t index) override;

    int32_t getProgram() override;
    void setProgram (int32_t program) override;
    void setProgramName (char* name) override;
    void getProgramName (char* name) override;
    void getParameterLabel (int32_t index, char* label) override;
    void getParameterDisplay (int32_t index, char* text) override;
    void getParameterName (int32_t index, char* text) override;

    int32_t getChunk (void** data, bool isPreset) override;
    int32_t setChunk (void* data, int32_t byteSize, bool isPreset) override;

    bool canParameterBeAutomated (int32_t index) override;
    bool string2parameter (int32_t index, char* text) override;
    bool getProgramNameIndexed (int32_t category, int32_t index, char* text) override;
    bool getInputProperties (int32_t index, VstPinProperties* properties) override;
    bool getOutputProperties (int32_t index, VstPinProperties* properties) override;
    bool setSpeakerArrangement (VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool setBypass (bool onOff) override;
    int32_t processEvents (VstEvents*) override { return 0; }
    int32_t startProcess() override { return 0; }
    int32_t stopProcess() override { return 0; }
    int32_t getGetTailSize() override;
    bool getEffectName (char* name) override;
    bool getVendorString (char* text) override;
    bool getProductString (char* text) override;
    int32_t getVendorVersion() override { return vstVersion; }
    int64_t vendorSpecific (int32_t, int64_t, void*, float) override { return 0; }
    int32_t canDo (char* text) override;
    int32_t getPlugCategory() override { return kPlugCategEffect; }

private:
    // The message system must be up before the processor exists and go down after it.
    PluginMessageThread messageThread;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editorComponent;
    ERect editorBounds {};

    juce::AudioBuffer<float> scratch;   // inputs and accumulating output, sized by resume
    juce::MidiBuffer midi;
    int preparedBlockSize = 0;
    bool prepared = false;
    bool checkProcessLevel = false;
    std::atomic<bool> bypassed { false };
    juce::MemoryBlock chunk;            // the last chunk handed to the host

    bool prepareEditor();
    bool openEditor (void* parentWindow);
    void closeEditor();

    void process (float** inputs, float** outputs, int32_t sampleFrames, bool accumulate);
    bool describePin (int32_t index, VstPinProperties* properties, const char* label, const char* shortLabel);
    juce::AudioProcessorParameter* parameter (int32_t index) const;

    // The host hears of every change the strip makes itself (a program, a Link mirror, a
    // restore) on the thread the change came on, with the value it now reads, and only when
    // that value is news to it, so the strip's repeat from its message thread is mostly silent.
    // Nothing is sent on the processing thread: a change reported there, or
    // made there by the host's own set, is told at the host's next call from another thread,
    // as each parameter whose value differs from the one the host last knew.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    juce::Optional<PositionInfo> getPosition() const override;

    bool isProcessingThread() const noexcept;
    void tellHeldChanges();
    void automate (int32_t index, float value);

    std::unique_ptr<std::atomic<float>[]> knownByHost;   // per parameter
    std::atomic<bool> changesHeld { false };
    std::atomic<bool> displayHeld { false };
    std::atomic<bool> displayUpdated { false };
    std::atomic<std::thread::id> processingThread {};

    // Sends ioChanged on the message thread.
    struct IoChangedNotifier : juce::AsyncUpdater
    {
        explicit IoChangedNotifier (JuceVSTWrapper& w) : wrapper (w) {}
        void handleAsyncUpdate() override { wrapper.ioChanged(); }
        JuceVSTWrapper& wrapper;
    };
    IoChangedNotifier ioChangedNotifier { *this };
};
