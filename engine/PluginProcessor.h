#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/modules/TolvarR4PluginProcessor.h"
#include "engine/modules/TolvarT8PluginProcessor.h"
#include "engine/modules/TolvarWVNPluginProcessor.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

// The channel strip the host sees: the three module processors, run in place one after the
// other in the chain order of host parameter 61 "Order", behind 62 host parameters.
class DedodorOzideAudioProcessor : public juce::AudioProcessor,
                                   public juce::AudioProcessorListener,
                                   private juce::AsyncUpdater
{
public:
    class TolvarCorvexParameter;

    // Index of a module in `moduleOrder`.
    enum ModuleId : juce::int32 { pre = 0, comp = 1, eq = 2 };

    static constexpr int numHostParameters = 62;
    static constexpr int compOffset = 17;
    static constexpr int eqOffset = 31;
    static constexpr int orderParameter = 61;
    static constexpr int numOrders = 6;
    static constexpr juce::uint32 programGuardMs = VRTModuleProcessor::programGuardMs;

    // The six chain orders selected by "Order" step k.
    static constexpr juce::int32 orderPermutations[numOrders][3] {
        { pre, comp, eq }, { pre, eq, comp }, { comp, pre, eq },
        { comp, eq, pre }, { eq, pre, comp }, { eq, comp, pre }
    };

    DedodorOzideAudioProcessor();
    ~DedodorOzideAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override              { return "Tolvar Corvex"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getInputChannelName (int i) const override  { return juce::String (i + 1); }
    const juce::String getOutputChannelName (int i) const override { return juce::String (i + 1); }
    bool isInputChannelStereoPair (int) const override       { return true; }
    bool isOutputChannelStereoPair (int) const override      { return true; }
    bool silenceInProducesSilenceOut() const override        { return false; }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    double getTailLengthSeconds() const override             { return 0.0; }
    bool acceptsMidi() const override                        { return false; }
    bool producesMidi() const override                       { return false; }

    void reset() override;

    // A new DedodorOzideAudioProcessorEditor on this strip (defined with the editor).
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                          { return true; }

    int getNumPrograms() override                            { return VRTModuleProcessor::numPrograms; }
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Whether setStateInformation restores these bytes (a refused blob changes no value).
    static bool restoresState (const void* data, int sizeInBytes);

    void numChannelsChanged() override;

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor* processor, const juce::AudioProcessorListener::ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override;

    //==============================================================================
    // State key of host parameter `index` (empty out of range).
    juce::String getParameterShortName (int index) const;

    // "Order": value, set, text and parse of host parameter 61.
    float getOrderValue() const noexcept;
    void setOrderValue (float v) noexcept;
    static juce::String orderText (float v);
    static float orderValueForText (const juce::String& text);

    // Index of the permutation in effect (0..5); the audio thread reads only this.
    int getOrderIndex() const noexcept                       { return orderIndex.load (std::memory_order_acquire); }

    juce::String createSettingsText() const;

    // Host parameters whose stored values before 1.1.0 are on the old taper.
    bool isMigratedParameter (int index) const noexcept;

    //==============================================================================
    // Read by the editor. Slots hold ModuleIds; changed only through "Order".
    Relaxed<juce::int32> moduleOrder[3] { pre, comp, eq };

    TolvarR4::Tr4500AudioProcessor preProcessor;
    TolvarT8::Nqet8AudioProcessor compProcessor;
    TolvarWVN::TolvarWvnAudioProcessor eqProcessor;

    // Millisecond counter at the last setStateInformation; meaningful once stateRestored is set.
    juce::uint32 lastStateLoadTime = 0;
    bool stateRestored = false;

private:
    // The modules in ModuleId order.
    std::array<VRTModuleProcessor*, 3> modules() noexcept { return { &preProcessor, &compProcessor, &eqProcessor }; }

    // The module serving host parameter `index` and its module-local index; null for "Order"
    // and outside the range.
    VRTModuleProcessor* moduleForParameter (int index, int& localIndex) noexcept;
    const VRTModuleProcessor* moduleForParameter (int index, int& localIndex) const noexcept
    {
        return const_cast<DedodorOzideAudioProcessor*> (this)->moduleForParameter (index, localIndex);
    }

    int offsetOf (const juce::AudioProcessor* processor) const noexcept;
    void configureModules();
    void restoreParameters (const VRTSettingsElement& settings);

    // The strip's settings element in a state blob; none for a blob it refuses.
    static std::optional<VRTSettingsElement> readSettings (const void* data, int sizeInBytes);

    // One permutation index written in a single store, so a block never sees half an order.
    std::atomic<int> orderIndex { 0 };

    // Host notifications of changes the strip makes itself (a program, a Link mirror, a
    // restore) carry the values as they read when sent. They never go out on the audio thread:
    // a change made there is held until a host thread reports. On the message thread they go
    // out at once (for VST3, those made inside a host's call once more after it); on another
    // host thread at once too, except for VST3, whose controller takes them only on the
    // message thread, where they are sent as soon as it runs.
    void reportToHost (juce::uint64 parameters, bool program);
    void handleAsyncUpdate() override;

    // VST3, from a host thread other than the message thread: waits (a while at most) until
    // the message thread has sent the reports made so far.
    void awaitReports();
    static constexpr int reportWaitMs = 250;
    juce::WaitableEvent reportsSent { true };
    // Sends the reports of `parameters` with their values as they read now; `sent`, when
    // given, receives each value sent.
    void sendReports (juce::uint64 parameters, bool program, float* sent = nullptr);
    bool isAudioThread() const noexcept;

    // VST3, a JUCE-style host: a report the message thread sends reaches the host from a
    // thread not its own, so the host queues the value and hands it back to the controller at
    // its next flush of queued values. A host flushes its queue before it restores a state, but
    // a report sent during that flush (a program's, a Link mirror's) stays queued, and handed
    // back after the restore it would undo it. So a restore expects, for each value it changed,
    // the value sent for it shortly before (and not set by the host since), and ignores that
    // value once if the host hands it back soon after.
    void noteSentReports (juce::uint64 parameters, const float* sent) noexcept;
    void expectStaleEchoes() noexcept;        // after a restore, on the restoring thread
    // Called for every value set: true for the stale echo, which is to be ignored.
    bool isStaleEcho (int index, float v) noexcept;
    static constexpr juce::uint32 sentBeforeRestoreMs = 50, staleEchoMs = 500;
    std::array<Relaxed<float>, numHostParameters> sentValues {}, staleEchoValues {};
    std::array<Relaxed<juce::uint32>, numHostParameters> sentTimes {};
    std::atomic<juce::uint64> staleEchoParameters { 0 };
    std::atomic<juce::uint32> staleEchoTime { 0 };

    std::atomic<juce::uint64> unreportedParameters { 0 };
    std::atomic<bool> unreportedProgram { false };
    std::atomic<std::thread::id> audioThread {};   // the thread of the last block

    // A host's change (a value, a program, a restore) from a host thread, kept apart from the
    // message thread's sending of reports (never taken on the audio thread).
    std::recursive_mutex hostChangeMutex;

    // A value set never waits (its thread may be an audio thread not yet known as one): when
    // reports are being sent, it goes ahead and is reported again after them.
    struct ScopedHostChange
    {
        ScopedHostChange (DedodorOzideAudioProcessor& strip, bool mayWait = true);
        ~ScopedHostChange();
        DedodorOzideAudioProcessor& strip;
        const bool locked;
    };

    // Marks a host's program change or restore in progress on the calling thread.
    struct ScopedHostCall
    {
        ScopedHostCall() noexcept;
        ~ScopedHostCall() noexcept;
        bool previous;
    };

    // Marks a host's value set in progress on the calling thread.
    struct ScopedHostValueSet
    {
        ScopedHostValueSet() noexcept;
        ~ScopedHostValueSet() noexcept;
        bool previous;
    };

    // Marks a block in progress on the calling thread.
    struct ScopedProcessCall
    {
        explicit ScopedProcessCall (DedodorOzideAudioProcessor& strip) noexcept;
        ~ScopedProcessCall() noexcept;
        bool previous;
    };

    // The modules' hums: in step, they render a block once between them.
    VRTHum::SharedRender humRender;

    // Runs the modules in chain order, each after taking over its parked changes.
    using ModuleCall = void (juce::AudioProcessor::*) (juce::AudioSampleBuffer&, juce::MidiBuffer&);
    void runChain (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi, ModuleCall call);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DedodorOzideAudioProcessor)
};

// The factory hook the format wrappers call through createPluginFilterOfType.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
