#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/modules/TolvarR4PluginProcessor.h"
#include "engine/modules/TolvarT8PluginProcessor.h"
#include "engine/modules/TolvarWVNPluginProcessor.h"

#include <array>
#include <atomic>
#include <optional>

// The channel strip the host sees: the three module processors, run in place one after the
// other in the chain order of host parameter 61 "Order", behind 62 host parameters.
class DedodorOzideAudioProcessor : public juce::AudioProcessor,
                                   public juce::AudioProcessorListener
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
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;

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

    // Host changes that arrive together (one block's) count as made at once: a format layer sets
    // first those whose parameter governsOthers (Link: how one gain follows the other), then the
    // rest, holding the parameters the host sets among them (bit n: host parameter n) against
    // the mirrors the others would make until it releases them.
    bool governsOthers (int index) const noexcept;
    void holdAgainstMirrors (juce::uint64 mask, bool held) noexcept;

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

protected:
    // Millisecond clock of the program guard; tests replace it.
    virtual juce::uint32 currentTimeMs() const noexcept { return juce::Time::getMillisecondCounter(); }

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
    void restoreState (const void* data, int sizeInBytes, bool armProgramGuard);

    // The strip's settings element in a state blob; none for a blob it refuses.
    static std::optional<VRTSettingsElement> readSettings (const void* data, int sizeInBytes);

    // One permutation index written in a single store, so a block never sees half an order.
    std::atomic<int> orderIndex { 0 };

    // Changes the strip makes itself (a program's values, a Link mirror, a restore's values) are
    // told to the host at once, on the thread that made them, with the values they read then,
    // through the listener calls. Each format wrapper routes them by the host call it is in
    // (VST3: the block's output parameter changes inside a process call, else edits while the
    // plug-in is active and a re-read request while it is off); the host's own sets are never
    // filtered here.
    void reportToHost (juce::uint64 parameters, bool program);

    // The modules' hums: in step, they render a block once between them.
    VRTHum::SharedRender humRender;

    // Runs the modules in chain order, each after taking over its parked changes; with
    // `restart`, each then restarts its effects on the settings now in force.
    using ModuleCall = void (juce::AudioProcessor::*) (juce::AudioSampleBuffer&, juce::MidiBuffer&);
    void runChain (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi, ModuleCall call, bool restart);

    // Set by prepareToPlay, taken by the first block that runs the modules' effects. Until then
    // no audio has passed through them, so whatever the host hands over meanwhile (values, a
    // program, a state) is in force from that block's first sample: the modules restart on it,
    // as if prepared after it, instead of ramping from the settings they were prepared with.
    // A bypassed or empty block runs no effect and leaves it set.
    std::atomic<bool> restartPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DedodorOzideAudioProcessor)
};

// The factory hook the format wrappers call through createPluginFilterOfType.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
