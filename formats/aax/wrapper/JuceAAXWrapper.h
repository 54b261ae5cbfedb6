#pragma once

#include "AAX_CEffectGUI.h"
#include "AAX_CEffectParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

// The adapter between the AAX base layer and the channel strip: the description, the processor
// the host automates and the algorithm callback that runs the strip, and the editor object.
namespace AAXClasses
{
// Field indices of the algorithm context.
enum JUCEAlgorithmIDs : AAX_CFieldIndex
{
    inputChannels = 0,
    outputChannels = 1,
    bufferSize = 2,
    bypass = 3,
    pluginInstance = 4
};

// One instance's context block as the host hands it to the callback.
struct JUCEAlgorithmContext
{
    float** inputChannels;
    float** outputChannels;
    int32_t* bufferSize;
    int32_t* bypass;
    void** pluginInstance;
};

constexpr AAX_CTypeID juceChunkType = 0x6A756365; // 'juce'
constexpr int maxBlockSize = 1024;

class JuceAAX_Processor final : public AAX_CEffectParameters,
                                private juce::AudioProcessorListener
{
public:
    JuceAAX_Processor();
    ~JuceAAX_Processor() override;

    static IACFUnknown* Create();

    AAX_Result EffectInit() override;
    AAX_Result GetParameterName (AAX_CParamID id, AAX_IString* name) const override;
    AAX_Result GetParameterNameOfLength (AAX_CParamID id, AAX_IString* name, int32_t length) const override;
    AAX_Result GetParameterDefaultNormalizedValue (AAX_CParamID id, double* value) const override;
    AAX_Result GetParameterValueFromString (AAX_CParamID id, double* value, const AAX_IString& text) const override;
    AAX_Result GetParameterStringFromValue (AAX_CParamID id, double value, AAX_IString* text, int32_t length) const override;
    AAX_Result GetParameterNormalizedValue (AAX_CParamID id, double* value) const override;
    AAX_Result UpdateParameterNormalizedValue (AAX_CParamID id, double value, AAX_EUpdateSource source) override;
    AAX_Result ResetFieldData (AAX_CFieldIndex field, void* data, uint32_t size) const override;
    AAX_Result GetNumberOfChunks (int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkID) const override;
    AAX_Result GetChunkSize (AAX_CTypeID chunkID, uint32_t* size) const override;
    AAX_Result GetChunk (AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk (AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) override;
    AAX_Result CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const override;
    AAX_Result TimerWakeup() override;

    // The algorithm callback registered in the description.
    static void AlgorithmProcessFunction (void* const instancesBegin[], const void* instancesEnd);

    juce::AudioProcessor& getStrip() noexcept                { return *strip; }

private:
    void process (const JUCEAlgorithmContext& context) noexcept;

    // The strip parameter behind an identifier "0".."61", or null.
    juce::AudioProcessorParameter* stripParameter (AAX_CParamID id) const;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    // How the strip's reports reach the host. The strip holds the one value of each parameter:
    // GetParameterNormalizedValue reads it, and each AAX parameter object (which the host reads
    // through GetParameter and the 'elck' chunk saves) is brought to what the strip reports.
    //
    // - A change the strip makes itself (a Link mirror, a program, an edit in the editor) goes
    //   to its object at once and to the host through the automation delegate as a set-value
    //   request (touch, set, release outside a gesture the editor holds).
    // - While the host updates parameter i (UpdateParameterNormalizedValue), the strip's echo
    //   of i is dropped; afterwards i's object takes the value the strip reports (a stepped
    //   value its step), with no request. Changes of other parameters made during the call are
    //   queued and delivered when the host's call returns, on its thread: the host's answer to
    //   a request may re-enter the strip, which must not happen while the strip is still inside
    //   the change that made them.
    // - A restore (SetChunk) is the host's update of every parameter: afterwards every object
    //   takes the strip's value, and nothing is written as automation.
    // - Nothing goes out on the algorithm thread: a report made there is queued (lock-free) and
    //   delivered when a host call returns or at the host's next TimerWakeup.
    class ScopedHostCall;
    static constexpr int allParameters = -2;
    enum class Delivery { objectOnly, objectAndHost };

    // Brings the objects of `indices` (bit i for parameter i) that differ from the strip to its
    // values, and for objectAndHost posts each such value to the host.
    void deliver (juce::uint64 indices, Delivery how);
    void deliverQueued()                                     { deliver (queued.exchange (0), Delivery::objectAndHost); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::AudioProcessor> strip;
    juce::MidiBuffer midi;
    mutable juce::MemoryBlock stateForSize;
    std::array<std::atomic<bool>, 62> touched {};
    std::atomic<juce::uint64> queued { 0 };
    bool prepared = false;
};

class JuceAAX_GUI final : public AAX_CEffectGUI, public juce::MouseListener
{
public:
    JuceAAX_GUI();
    ~JuceAAX_GUI() override;

    static IACFUnknown* Create();

    AAX_Result Uninitialize() override;
    AAX_Result GetViewSize (AAX_Point* size) const override;
    AAX_Result ParameterUpdated (AAX_CParamID) override     { return AAX_SUCCESS; }
    AAX_Result SetControlHighlightInfo (AAX_CParamID id, AAX_CBoolean highlighted, AAX_EHighlightColor colour) override;

    juce::AudioProcessorEditor* getEditor() const noexcept   { return editor.get(); }

protected:
    void CreateViewContents() override;
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

private:
    void mouseDown (const juce::MouseEvent& e) override     { forwardMouse (e, &AAX_IViewContainer::HandleParameterMouseDown); }
    void mouseDrag (const juce::MouseEvent& e) override     { forwardMouse (e, &AAX_IViewContainer::HandleParameterMouseDrag); }
    void mouseUp (const juce::MouseEvent& e) override       { forwardMouse (e, &AAX_IViewContainer::HandleParameterMouseUp); }

    // Tells the strip its editor goes, while the strip is still held.
    void deleteEditor();

    using MouseCall = AAX_Result (AAX_IViewContainer::*) (AAX_CParamID, uint32_t);
    void forwardMouse (const juce::MouseEvent& e, MouseCall call);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace AAXClasses
