/*
 * Bridges a JUCE audio processor, the strip, to the AAX host. JuceAAX_Processor exposes the
 * strip's first 62 parameters under decimal IDs, saves the strip's state as one extra chunk and
 * runs it from the host's native algorithm callback. JuceAAX_GUI hosts the strip's editor and
 * passes clicks and highlights to and from the host by parameter index. GetEffectDescriptions
 * registers one stereo and one mono component. Values flow both ways: host updates go into the
 * strip, and the strip's change reports reach the host at once, after the host call in progress,
 * or from the timer when they come from the audio thread.
 */
#include "JuceAAXWrapper.h"
#include "AAX_VDescriptions.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <cstdlib>

namespace AAXClasses
{
namespace
{
constexpr const char* pluginName = "Tolvar Corvex";
// Each bridged index needs its own bit in a 64-bit mask, so this count must stay at most 64.
constexpr int numStripParameters = 62;

// The strip index named by a decimal identifier "0".."61", or -1.
int indexOf (AAX_CParamID id)
{
    // Identifiers longer than two characters, such as "100", are refused before parsing.
    if (id == nullptr || *id == 0 || std::strlen (id) > 2)
        return -1;

    int index = 0;

    for (auto* c = id; *c != 0; ++c)
    {
        if (*c < '0' || *c > '9')
            return -1;

        index = index * 10 + (*c - '0');
    }

    // Leading zeros are refused so each index has one spelling: "7" gives 7, "0" gives 0, while
    // "07" and "62" give -1.
    return index < numStripParameters && (id[0] != '0' || id[1] == 0) ? index : -1;
}

int channelsOf (AAX_EStemFormat format)
{
    // Every stem format other than mono counts as two channels.
    return format == AAX_eStemFormat_Mono ? 1 : 2;
}

constexpr juce::uint64 bitOf (int index) noexcept
{
    // index must be 0..63; shifting a 64-bit value by 64 or more is undefined.
    return juce::uint64 (1) << index;
}

// Set while this thread runs the algorithm callback.
thread_local bool onAlgorithmThread = false;

AAX_Result assignText (AAX_IString* out, const juce::String& text)
{
    // A null destination is reported as a conversion error and nothing is written.
    if (out == nullptr)
        return AAX_ERROR_INVALID_STRING_CONVERSION;

    out->Set (text.toRawUTF8());
    return AAX_SUCCESS;
}
} // namespace

//==============================================================================
// A host call in progress on this thread: the update of parameter `index` of `owner`, or of
// all of them (a restore). Calls of one instance may nest (a restore updates each parameter);
// the outermost one, as it returns, brings the objects of every parameter the host updated to
// the strip's values and delivers the changes the strip reported meanwhile.
class JuceAAX_Processor::ScopedHostCall
{
public:
    // A restore (allParameters) sets all 64 bits, so every report made during it counts as an
    // echo. Each call pushes itself onto this thread's stack of calls.
    ScopedHostCall (JuceAAX_Processor& ownerIn, int indexIn) noexcept
        : owner (ownerIn), updated (indexIn == allParameters ? ~juce::uint64 (0) : bitOf (indexIn)), outer (innermost)
    {
        innermost = this;
    }

    ~ScopedHostCall()
    {
        // Pops itself first, so outermostOf below sees only the calls that enclose this one.
        innermost = outer;

        // An enclosing call of the same processor is still open: both masks pass up to it, and it
        // delivers when it returns.
        if (auto* call = outermostOf (owner))
        {
            call->updated |= updated;
            call->reported |= reported;
            return;
        }

        // The host set these parameters itself, so only their objects are brought to the strip's
        // values and nothing is posted back as an edit.
        owner.deliver (updated, Delivery::objectOnly);
        // Reports for parameters the host did not update during the call are changes made by the
        // strip, so they go to the object and to the host.
        owner.deliver (reported & ~updated, Delivery::objectAndHost);
        // Changes queued by the algorithm thread are delivered here as well, without waiting for
        // the timer.
        owner.deliverQueued();
    }

    // True when a host call of `p` is in progress on this thread: the report of `index` is then
    // dropped as the echo of the host's own update, or held until the outermost call returns.
    static bool holds (JuceAAX_Processor& p, int index) noexcept
    {
        // No call of p is open on this thread, so the caller delivers the report at once.
        auto* call = outermostOf (p);

        if (call == nullptr)
            return false;

        // Any open call of p that updated index, nested or enclosing, makes this report its echo,
        // and the report is dropped.
        for (auto* c = innermost; c != nullptr; c = c->outer)
            if (&c->owner == &p && (c->updated & bitOf (index)) != 0)
                return true;

        // Otherwise the index is recorded on the outermost call, whose destructor delivers it.
        call->reported |= bitOf (index);
        return true;
    }

private:
    static ScopedHostCall* outermostOf (const JuceAAX_Processor& p) noexcept
    {
        // The stack runs from the innermost call outwards, so the last match is the outermost call
        // of p.
        ScopedHostCall* found = nullptr;

        for (auto* c = innermost; c != nullptr; c = c->outer)
            if (&c->owner == &p)
                found = c;

        return found;
    }

    JuceAAX_Processor& owner;
    // updated holds the bits of the indices the host set; reported holds those the strip reported
    // that were not echoes.
    juce::uint64 updated, reported = 0;
    // The enclosing call on this thread, which may belong to another processor.
    ScopedHostCall* outer;
    // Top of this thread's stack of calls; each thread has its own stack.
    static thread_local ScopedHostCall* innermost;

    JUCE_DECLARE_NON_COPYABLE (ScopedHostCall)
};

thread_local JuceAAX_Processor::ScopedHostCall* JuceAAX_Processor::ScopedHostCall::innermost = nullptr;

//==============================================================================
JuceAAX_Processor::JuceAAX_Processor()
    : strip (juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_AAX))
{
    // The processor listens to its strip so it can forward parameter changes and gestures to the
    // host.
    strip->addListener (this);
}

JuceAAX_Processor::~JuceAAX_Processor()
{
    // The listener is removed first so no change report reaches this object while it is being
    // destroyed.
    strip->removeListener (this);

    // releaseResources is called only to pair with the prepareToPlay done in EffectInit.
    if (prepared)
        strip->releaseResources();
}

IACFUnknown* JuceAAX_Processor::Create()
{
    // Hands the host the private unknown, so the object lives as long as the host's references to
    // it.
    return (new JuceAAX_Processor())->GetUnknown();
}

AAX_Result JuceAAX_Processor::EffectInit()
{
    // These defaults stand when there is no controller to ask.
    AAX_EStemFormat input = AAX_eStemFormat_Stereo, output = AAX_eStemFormat_Stereo;
    float sampleRate = 44100.0f;

    if (auto* c = Controller())
    {
        c->GetInputStemFormat (&input);
        c->GetOutputStemFormat (&output);
        c->GetSampleRate (&sampleRate);
    }

    // The negated test also replaces NaN, which fails every comparison, with 44100.
    if (! (sampleRate > 0.0f))
        sampleRate = 44100.0f;

    // Mono input with stereo output, for example, configures the strip with 1 input channel and 2
    // output channels.
    strip->setPlayConfigDetails (channelsOf (input), channelsOf (output), sampleRate, maxBlockSize);
    strip->prepareToPlay (sampleRate, maxBlockSize);
    prepared = true;

    const auto& parameters = strip->getParameters();

    // The strip must have at least 62 parameters. They are added in index order, each with its
    // decimal index as ID, so indexOf maps an ID back to the strip index and the manager's i-th
    // parameter is strip parameter i.
    for (int i = 0; i < numStripParameters; ++i)
    {
        auto& p = *parameters[i];
        // A linear taper over 0..1 makes the object's normalized value the same number as the
        // strip's normalized value.
        auto* parameter = new AAX_CParameter<float> (juce::String (i).toRawUTF8(), AAX_CString (p.getName (1024).toRawUTF8()),
                                                     p.getDefaultValue(), AAX_CLinearTaperDelegate<float, 0> (0.0f, 1.0f),
                                                     AAX_CNumberDisplayDelegate<float, 3u, 0u>(), p.isAutomatable());
        parameter->SetNumberOfSteps ((uint32_t) p.getNumSteps());
        parameter->SetType (p.isDiscrete() ? AAX_eParameterType_Discrete : AAX_eParameterType_Continuous);
        mParameterManager.AddParameter (parameter);

        // The object starts at the default, so a strip value that already differs is carried over.
        if (p.getValue() != p.getDefaultValue())
            parameter->UpdateNormalizedValue (p.getValue());
    }

    // Added after the 62 strip parameters, so it sits at manager index 62 and deliver's loop never
    // reaches it.
    auto* masterBypass = new AAX_CParameter<bool> (cDefaultMasterBypassID, AAX_CString ("Master Bypass"), false,
                                                   AAX_CBinaryTaperDelegate<bool>(),
                                                   AAX_CBinaryDisplayDelegate<bool> ("bypass", "on"), true);
    masterBypass->SetNumberOfSteps (2);
    masterBypass->SetType (AAX_eParameterType_Discrete);
    mParameterManager.AddParameter (masterBypass);

    // Host changes to the bypass parameter are sent as packets to the algorithm's bypass port,
    // which process reads.
    return mPacketDispatcher.RegisterPacket (cDefaultMasterBypassID, JUCEAlgorithmIDs::bypass,
                                             AAX_CPacketHandler<AAX_CPacketDispatcher> (&mPacketDispatcher,
                                                                                       &AAX_CPacketDispatcher::GenerateSingleValuePacket));
}

juce::AudioProcessorParameter* JuceAAX_Processor::stripParameter (AAX_CParamID id) const
{
    const int index = indexOf (id);
    // Returns null for any ID outside the strip set, and each getter below then falls back to the
    // base class.
    return index >= 0 ? strip->getParameters()[index] : nullptr;
}

//==============================================================================
AAX_Result JuceAAX_Processor::GetParameterName (AAX_CParamID id, AAX_IString* name) const
{
    // Strip parameters answer from the strip itself rather than from their AAX objects.
    if (auto* p = stripParameter (id))
        return assignText (name, p->getName (1024));

    return AAX_CEffectParameters::GetParameterName (id, name);
}

AAX_Result JuceAAX_Processor::GetParameterNameOfLength (AAX_CParamID id, AAX_IString* name, int32_t length) const
{
    // A negative length is clamped to 0.
    if (auto* p = stripParameter (id))
        return assignText (name, p->getName (juce::jmax (0, (int) length)));

    return AAX_CEffectParameters::GetParameterNameOfLength (id, name, length);
}

AAX_Result JuceAAX_Processor::GetParameterDefaultNormalizedValue (AAX_CParamID id, double* value) const
{
    if (auto* p = stripParameter (id))
    {
        // The null check applies only to strip parameters; the base class handles its own.
        if (value == nullptr)
            return AAX_ERROR_NULL_OBJECT;

        *value = p->getDefaultValue();
        return AAX_SUCCESS;
    }

    return AAX_CEffectParameters::GetParameterDefaultNormalizedValue (id, value);
}

AAX_Result JuceAAX_Processor::GetParameterValueFromString (AAX_CParamID id, double* value, const AAX_IString& text) const
{
    if (auto* p = stripParameter (id))
    {
        if (value == nullptr)
            return AAX_ERROR_NULL_OBJECT;

        *value = p->getValueForText (juce::String::fromUTF8 (text.Get()));
        return AAX_SUCCESS;
    }

    return AAX_CEffectParameters::GetParameterValueFromString (id, value, text);
}

AAX_Result JuceAAX_Processor::GetParameterStringFromValue (AAX_CParamID id, double value, AAX_IString* text, int32_t length) const
{
    // NaN becomes 0 and the value is clamped to 0..1, so 1.7 is shown as the text for 1.0.
    if (auto* p = stripParameter (id))
        return assignText (text, p->getText ((float) juce::jlimit (0.0, 1.0, std::isnan (value) ? 0.0 : value),
                                             juce::jmax (0, (int) length)));

    return AAX_CEffectParameters::GetParameterStringFromValue (id, value, text, length);
}

AAX_Result JuceAAX_Processor::GetParameterNormalizedValue (AAX_CParamID id, double* value) const
{
    if (auto* p = stripParameter (id))
    {
        if (value == nullptr)
            return AAX_ERROR_NULL_OBJECT;

        *value = p->getValue();
        return AAX_SUCCESS;
    }

    return AAX_CEffectParameters::GetParameterNormalizedValue (id, value);
}

AAX_Result JuceAAX_Processor::UpdateParameterNormalizedValue (AAX_CParamID id, double value, AAX_EUpdateSource source)
{
    auto* p = stripParameter (id);

    if (p == nullptr)
        return AAX_CEffectParameters::UpdateParameterNormalizedValue (id, value, source);

    // Marks index as host-updated, so the strip's report for it is dropped as an echo and reports
    // for other indices are held until the call ends.
    const ScopedHostCall call (*this, indexOf (id));
    // The base class stores the value in the object; the stored value is then read back and given
    // to the strip, so both hold the same number.
    const auto result = AAX_CEffectParameters::UpdateParameterNormalizedValue (id, value, source);

    if (result == AAX_SUCCESS)
    {
        double stored = 0.0;
        AAX_CEffectParameters::GetParameterNormalizedValue (id, &stored);
        p->setValue ((float) stored);
    }

    return result;
}

AAX_Result JuceAAX_Processor::ResetFieldData (AAX_CFieldIndex field, void* data, uint32_t size) const
{
    // Every other field is handled by the base class.
    if (field != JUCEAlgorithmIDs::pluginInstance)
        return AAX_CEffectParameters::ResetFieldData (field, data, size);

    // The field must have room for at least one pointer.
    if (data == nullptr || size < sizeof (void*))
        return AAX_ERROR_NULL_OBJECT;

    // The field is zeroed and then receives this processor's address, which the algorithm callback
    // reads to find its instance; any bytes past the pointer stay zero.
    std::memset (data, 0, size);
    // The method is const, but the algorithm callback needs a processor it can change.
    auto* self = const_cast<JuceAAX_Processor*> (this);
    std::memcpy (data, &self, sizeof (self));
    return AAX_SUCCESS;
}

//==============================================================================
AAX_Result JuceAAX_Processor::GetNumberOfChunks (int32_t* count) const
{
    // One chunk is appended after the base class's chunks.
    const auto result = AAX_CEffectParameters::GetNumberOfChunks (count);

    if (result == AAX_SUCCESS)
        ++*count;

    return result;
}

AAX_Result JuceAAX_Processor::GetChunkIDFromIndex (int32_t index, AAX_CTypeID* chunkID) const
{
    int32_t ownChunks = 0;
    AAX_CEffectParameters::GetNumberOfChunks (&ownChunks);

    // The extra chunk takes the index just past the base class's chunks: with 1 base chunk, the
    // count is 2 and index 1 is the JUCE chunk.
    if (index != ownChunks)
        return AAX_CEffectParameters::GetChunkIDFromIndex (index, chunkID);

    if (chunkID == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *chunkID = juceChunkType;
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetChunkSize (AAX_CTypeID chunkID, uint32_t* size) const
{
    if (chunkID != juceChunkType)
        return AAX_CEffectParameters::GetChunkSize (chunkID, size);

    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // The member buffer is cleared on each call so the size reflects the strip's current state.
    stateForSize.reset();
    strip->getStateInformation (stateForSize);
    *size = (uint32_t) stateForSize.getSize();
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetChunk (AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const
{
    if (chunkID != juceChunkType)
        return AAX_CEffectParameters::GetChunk (chunkID, chunk);

    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    juce::MemoryBlock state;
    strip->getStateInformation (state);

    // The host's buffer must hold the whole state; a smaller buffer is refused rather than
    // truncated.
    if (chunk->fSize < 0 || (size_t) chunk->fSize < state.getSize())
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;

    // fSize is then set to the bytes actually written.
    chunk->fSize = (int32_t) state.getSize();
    chunk->fVersion = 0;
    std::memset (chunk->fName, 0, sizeof (chunk->fName));
    // The name is zero-filled and copied with one byte to spare, so it always ends in a zero.
    std::strncpy (reinterpret_cast<char*> (chunk->fName), "JUCE Plugin State", sizeof (chunk->fName) - 1);
    state.copyTo (chunk->fData, 0, state.getSize());
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::SetChunk (AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk)
{
    // Opened before the checks, so every change the strip reports while restoring is an echo, and
    // on return each parameter object follows the restored strip values without posting host
    // edits.
    const ScopedHostCall restore (*this, allParameters);

    if (chunkID != juceChunkType)
        return AAX_CEffectParameters::SetChunk (chunkID, chunk);

    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    if (chunk->fSize < 0)
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;

    // The state bytes go to the strip unchanged.
    strip->setStateInformation (chunk->fData, chunk->fSize);
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::CompareActiveChunk (const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const
{
    // Other chunks and null pointers are left to the base class.
    if (chunk == nullptr || isEqual == nullptr || chunk->fChunkID != juceChunkType)
        return AAX_CEffectParameters::CompareActiveChunk (chunk, isEqual);

    juce::MemoryBlock state;
    // Equal only when the sizes match and every byte matches; a negative size compares unequal.
    strip->getStateInformation (state);
    *isEqual = chunk->fSize >= 0 && (size_t) chunk->fSize == state.getSize()
                   && std::memcmp (chunk->fData, state.getData(), state.getSize()) == 0;
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::TimerWakeup()
{
    // Changes the algorithm thread queued are delivered on the host's timer.
    deliverQueued();
    return AAX_CEffectParameters::TimerWakeup();
}

void JuceAAX_Processor::deliver (juce::uint64 indices, Delivery how)
{
    const auto& parameters = strip->getParameters();

    // Only strip indices are visited, so the master bypass at index 62 is never touched.
    for (int i = 0; i < numStripParameters; ++i)
    {
        auto* parameter = mParameterManager.GetParameter (i);

        if ((indices & bitOf (i)) == 0 || parameter == nullptr)
            continue;

        const float value = parameters[i]->getValue();

        // An exact float comparison: an unchanged index does nothing, so delivering the same index
        // twice is harmless.
        if ((float) parameter->GetNormalizedValue() == value)
            continue;

        // The strip already holds the value: its object (and so 'elck') follows at once, and
        // the host hears of it as the object's current value.
        parameter->UpdateNormalizedValue (value);

        // For objectOnly, the object update above is all that happens.
        if (how == Delivery::objectOnly)
            continue;

        // Inside a gesture the host already holds the touch; otherwise the change is a whole edit.
        if (touched[(size_t) i].load() && AutomationDelegate() != nullptr)
            AutomationDelegate()->PostSetValueRequest (parameter->Identifier(), value);
        else
            parameter->SetNormalizedValue (value);
    }
}

//==============================================================================
void JuceAAX_Processor::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    // Reports for strip parameters beyond the bridged 62 are ignored.
    if (index < 0 || index >= numStripParameters)
        return;

    // On the audio thread only an atomic bit is set; the timer or the next outermost host call
    // delivers it.
    if (onAlgorithmThread)
    {
        queued.fetch_or (bitOf (index));
        return;
    }

    // Outside any host call, the change goes to the object and the host at once.
    if (! ScopedHostCall::holds (*this, index))
        deliver (bitOf (index), Delivery::objectAndHost);
}

void JuceAAX_Processor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // exchange makes repeated begins touch the host only once; deliver reads the flag to choose
    // PostSetValueRequest.
    if (index >= 0 && index < numStripParameters && ! touched[(size_t) index].exchange (true))
        TouchParameter (juce::String (index).toRawUTF8());
}

void JuceAAX_Processor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    // The parameter is released only if its gesture was begun.
    if (index >= 0 && index < numStripParameters && touched[(size_t) index].exchange (false))
        ReleaseParameter (juce::String (index).toRawUTF8());
}

//==============================================================================
void JuceAAX_Processor::AlgorithmProcessFunction (void* const instancesBegin[], const void* instancesEnd)
{
    // Each slot points at one instance's context, up to the end pointer.
    for (auto* const* walk = instancesBegin; walk < instancesEnd; ++walk)
    {
        const auto& context = *static_cast<const JUCEAlgorithmContext*> (*walk);

        // The instance pointer is null when ResetFieldData has not yet stored a processor.
        if (context.pluginInstance == nullptr || *context.pluginInstance == nullptr)
            continue;

        // The flag is restored after process returns, so only reports made during processing are
        // queued.
        const juce::ScopedValueSetter<bool> algorithm (onAlgorithmThread, true);
        static_cast<JuceAAX_Processor*> (*context.pluginInstance)->process (context);
    }
}

void JuceAAX_Processor::process (const JUCEAlgorithmContext& context) noexcept
{
    // Nothing runs before EffectInit has prepared the strip, or when the host gives no buffer size
    // or outputs.
    if (! prepared || context.bufferSize == nullptr || context.outputChannels == nullptr)
        return;

    const int numSamples = *context.bufferSize;
    const int numIn = strip->getTotalNumInputChannels();
    const int numOut = strip->getTotalNumOutputChannels();

    if (numSamples <= 0)
        return;

    // Processing is done in place on the output buffers, so inputs are copied there first; only
    // the smaller of the two channel counts is copied.
    for (int c = 0; c < juce::jmin (numIn, numOut); ++c)
        if (context.inputChannels != nullptr && context.inputChannels[c] != context.outputChannels[c])
            std::memcpy (context.outputChannels[c], context.inputChannels[c], sizeof (float) * (size_t) numSamples);

    // A nonzero value on the bypass port means bypassed, for every piece of this buffer.
    const bool bypassed = context.bypass != nullptr && *context.bypass != 0;

    // Host buffers are split into pieces of at most maxBlockSize, the size the strip was prepared
    // for: if it were 512, 1000 samples would run as 512 then 488.
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int n = juce::jmin (maxBlockSize, numSamples - start);
        // The buffer refers to the output memory starting at start; no samples are copied.
        juce::AudioBuffer<float> buffer (context.outputChannels, numOut, start, n);

        if (bypassed)
            strip->processBlockBypassed (buffer, midi);
        else
            strip->processBlock (buffer, midi);
    }
}

//==============================================================================
JuceAAX_GUI::JuceAAX_GUI() = default;

JuceAAX_GUI::~JuceAAX_GUI()
{
    // The container goes first so the editor is taken off the desktop before it is destroyed.
    if (GetViewContainer() != nullptr)
        DeleteViewContainer();

    deleteEditor();
}

AAX_Result JuceAAX_GUI::Uninitialize()
{
    // Detaches from the host's container before the editor is deleted.
    if (GetViewContainer() != nullptr)
        SetViewContainer (nullptr);

    deleteEditor();
    return AAX_CEffectGUI::Uninitialize();
}

void JuceAAX_GUI::deleteEditor()
{
    if (editor == nullptr)
        return;

    // The mouse listener is removed and the processor told before the editor itself is destroyed.
    editor->removeMouseListener (this);
    editor->processor.editorBeingDeleted (editor.get());
    editor = nullptr;
}

IACFUnknown* JuceAAX_GUI::Create()
{
    return (new JuceAAX_GUI())->GetUnknown();
}

void JuceAAX_GUI::CreateViewContents()
{
    // Each GUI creates at most one editor.
    if (editor != nullptr)
        return;

    // dynamic_cast yields null when the effect parameters belong to another class, and then no
    // editor is made.
    if (auto* processor = dynamic_cast<JuceAAX_Processor*> (GetEffectParameters()))
    {
        editor.reset (processor->getStrip().createEditorIfNeeded());

        // true also routes events from nested child components here, so a click on any control
        // reaches forwardMouse.
        if (editor != nullptr)
            editor->addMouseListener (this, true);
    }
}

void JuceAAX_GUI::CreateViewContainer()
{
    CreateViewContents();

    if (editor == nullptr)
        return;

    // Only X11 container windows are handled here: the editor becomes a child of the host's
    // window.
    if (GetViewContainerType() == AAX_eViewContainer_Type_X11Window)
        if (auto* parent = GetViewContainerPtr())
        {
            editor->setVisible (true);
            editor->addToDesktop (0, parent);
        }

    // AAX_Point lists the vertical size before the horizontal, hence height then width.
    AAX_Point size { (float) editor->getHeight(), (float) editor->getWidth() };
    GetViewContainer()->SetViewSize (size);
}

void JuceAAX_GUI::DeleteViewContainer()
{
    // The editor is removed from the desktop only if it was added to it.
    if (editor != nullptr && editor->isOnDesktop())
        editor->removeFromDesktop();
}

AAX_Result JuceAAX_GUI::GetViewSize (AAX_Point* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // Without an editor, size is left unchanged and success is still returned.
    if (editor != nullptr)
        *size = { (float) editor->getHeight(), (float) editor->getWidth() };

    return AAX_SUCCESS;
}

AAX_Result JuceAAX_GUI::SetControlHighlightInfo (AAX_CParamID id, AAX_CBoolean highlighted, AAX_EHighlightColor colour)
{
    const int index = indexOf (id);

    // Non-strip IDs and a missing editor are ignored and reported as success.
    if (editor == nullptr || index < 0)
        return AAX_SUCCESS;

    const auto suggested = [colour] {
        switch (colour)
        {
            case AAX_eHighlightColor_Red:    return juce::Colours::red;
            case AAX_eHighlightColor_Blue:   return juce::Colours::blue;
            case AAX_eHighlightColor_Green:  return juce::Colours::green;
            case AAX_eHighlightColor_Yellow: return juce::Colours::yellow;
            // Any other host colour maps to black.
            default:                         return juce::Colours::black;
        }
    }();

    // The index passed is the strip index taken from the ID.
    editor->setControlHighlight ({ index, highlighted != 0, suggested });
    return AAX_SUCCESS;
}

void JuceAAX_GUI::forwardMouse (const juce::MouseEvent& e, MouseCall call)
{
    auto* container = GetViewContainer();

    if (editor == nullptr || container == nullptr || e.eventComponent == nullptr)
        return;

    // Components that do not map to a parameter give a negative index and are ignored.
    const int index = editor->getControlParameterIndex (*e.eventComponent);

    if (index < 0)
        return;

    const auto mods = e.mods;
    // Shift and Alt held together, for example, give Shift | Option.
    const uint32_t modifiers = (mods.isShiftDown() ? AAX_eModifiers_Shift : 0u) | (mods.isCtrlDown() ? AAX_eModifiers_Control : 0u)
                               | (mods.isAltDown() ? AAX_eModifiers_Option : 0u) | (mods.isCommandDown() ? AAX_eModifiers_Command : 0u);
    (container->*call) (juce::String (index).toRawUTF8(), modifiers);
}

//==============================================================================
namespace
{
void describeComponent (AAX_IComponentDescriptor& component, int configuration, AAX_EStemFormat stem, AAX_Result& result)
{
    // check keeps the first failure; later host calls still run but cannot replace it.
    auto check = [&result] (AAX_Result r) {
        if (result == AAX_SUCCESS)
            result = r;
    };

    check (component.AddAudioIn (JUCEAlgorithmIDs::inputChannels));
    check (component.AddAudioOut (JUCEAlgorithmIDs::outputChannels));
    check (component.AddAudioBufferLength (JUCEAlgorithmIDs::bufferSize));
    check (component.AddDataInPort (JUCEAlgorithmIDs::bypass, sizeof (int32_t), AAX_eDataInPortType_Unbuffered));
    check (component.AddPrivateData (JUCEAlgorithmIDs::pluginInstance, sizeof (void*), 0));

    auto* properties = component.NewPropertyMap();

    // Without a property map nothing more can be described, so the error is recorded and the rest
    // skipped.
    if (properties == nullptr)
    {
        check (AAX_ERROR_NULL_OBJECT);
        return;
    }

    check (properties->AddProperty (AAX_eProperty_ManufacturerID, fourCharCode ("Zqmt")));
    check (properties->AddProperty (AAX_eProperty_ProductID, fourCharCode ("KDM3")));
    check (properties->AddProperty (AAX_eProperty_CanBypass, 1));
    check (properties->AddProperty (AAX_eProperty_InputStemFormat, stem));
    check (properties->AddProperty (AAX_eProperty_OutputStemFormat, stem));
    // Offsetting by the configuration gives the stereo (0) and mono (1) components distinct IDs.
    check (properties->AddProperty (AAX_eProperty_PlugInID_Native, fourCharCode ("jcaa") + configuration));
    check (properties->AddProperty (AAX_eProperty_PlugInID_AudioSuite, fourCharCode ("jyaa") + configuration));
    check (properties->AddProperty (AAX_eProperty_SupportsMultiMono, 1));
    // The property map goes with the native process callback.
    check (component.AddProcessProc_Native (&JuceAAX_Processor::AlgorithmProcessFunction, properties, nullptr, nullptr, nullptr));
}
} // namespace
} // namespace AAXClasses

using namespace AAXClasses;

// Stops at the first step the host refuses and returns its result.
__attribute__ ((visibility ("hidden"))) AAX_Result GetEffectDescriptions (AAX_ICollection* collection)
{
    if (collection == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    auto* descriptor = collection->NewDescriptor();

    if (descriptor == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    AAX_Result result = AAX_SUCCESS;
    // check keeps the first failure, since each host call is made before check sees its result,
    // and returns whether every step so far succeeded.
    auto check = [&result] (AAX_Result r) {
        if (result == AAX_SUCCESS)
            result = r;
        return result == AAX_SUCCESS;
    };

    check (descriptor->AddName (pluginName));
    check (descriptor->AddName (pluginName));
    check (descriptor->AddCategory (AAX_ePlugInCategory_EQ | AAX_ePlugInCategory_Dynamics));
    check (descriptor->AddResourceInfo (AAX_eResourceType_PageTable, "Tolvar Corvex.xml"));
    check (descriptor->AddProcPtr (reinterpret_cast<void*> (&JuceAAX_GUI::Create), kAAX_ProcPtrID_Create_EffectGUI));
    check (descriptor->AddProcPtr (reinterpret_cast<void*> (&JuceAAX_Processor::Create), kAAX_ProcPtrID_Create_EffectParameters));

    const struct { int configuration; AAX_EStemFormat stem; } configurations[] {
        { 0, AAX_eStemFormat_Stereo }, { 1, AAX_eStemFormat_Mono }
    };

    for (const auto& c : configurations)
    {
        // The loop returns before describing another component once any step has failed.
        if (result != AAX_SUCCESS)
            return result;

        auto* component = descriptor->NewComponentDescriptor();

        if (component == nullptr)
            return AAX_ERROR_NULL_OBJECT;

        // describeComponent records its failures directly in result.
        describeComponent (*component, c.configuration, c.stem, result);
        check (descriptor->AddComponent (component));
    }

    // The effect is added only after both components are in the descriptor.
    check (collection->AddEffect ("com.brevant.Corvex", descriptor));
    check (collection->SetManufacturerName ("Brevant"));
    check (collection->AddPackageName (pluginName));
    check (collection->AddPackageName (pluginName));
    check (collection->SetPackageVersion (0x10200));
    return result;
}
