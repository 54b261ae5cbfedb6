#include "JuceVSTWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

namespace
{
// The parameter whose value the host is setting on this thread (-1: none); that value is not
// reported back to the host, while changes it causes on other parameters are.
thread_local int32_t parameterSetByHost = -1;

void copyString (char* destination, const juce::String& text, int32_t maxChars)
{
    AudioEffect::copyText (destination, text.toRawUTF8(), maxChars);
}

// A host text read up to its terminating zero or the cap, whichever comes first.
juce::String readHostText (const char* text, int32_t maxChars)
{
    return text != nullptr ? juce::String::fromUTF8 (text, (int) strnlen (text, (size_t) maxChars)) : juce::String();
}

// The strip's state blob: "VC2!", the text length (32-bit little-endian), the text and a zero.
// The text must be valid UTF-8: the framework's XML reader reads past the end of a cut-off
// multi-byte sequence.
bool isWholeStateBlob (const void* data, int32_t size)
{
    constexpr int32_t headerSize = 8;

    if (data == nullptr || size <= headerSize)
        return false;

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return false;

    const auto textLength = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16)
                            | ((uint32_t) bytes[7] << 24);
    return textLength > 0 && (uint64_t) textLength <= (uint64_t) (size - headerSize)
           && juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes + headerSize), (int) textLength);
}

// The instances the host made and has not opened. A host may make one only to ask what it is and
// leave it (a scanner asks a second one for its category, looking for a shell plug-in, and exits).
// Its lease would keep the framework's message system (its Linux run loop and message queue) up
// while the library goes, so the framework's static holders of those singletons would go first
// and report them alive. When the library goes (the host exits or unloads it), the instances
// still unopened are closed here as effClose closes them, and the last lease takes the framework
// down. Opened instances are the host's to close: its other threads may still use them.
class UnopenedInstances
{
public:
    // Made by the first instance once its processor exists, so that it goes before the
    // framework's objects that instance set up; null once gone (a host may close an instance
    // later, from a static object of its own).
    static UnopenedInstances* get()
    {
        if (gone)
            return nullptr;

        static UnopenedInstances instances;
        return &instances;
    }

    ~UnopenedInstances()
    {
        std::set<JuceVSTWrapper*> left;

        {
            const std::lock_guard<std::mutex> guard (lock);
            left.swap (wrappers);
        }

        for (auto* wrapper : left)
            delete wrapper;

        gone = true;
    }

    void add (JuceVSTWrapper* wrapper)
    {
        const std::lock_guard<std::mutex> guard (lock);
        wrappers.insert (wrapper);
    }

    void remove (JuceVSTWrapper* wrapper)
    {
        const std::lock_guard<std::mutex> guard (lock);
        wrappers.erase (wrapper);
    }

private:
    UnopenedInstances() = default;

    static inline std::atomic<bool> gone { false };
    std::mutex lock;
    std::set<JuceVSTWrapper*> wrappers;
};
} // namespace

//==============================================================================
JuceVSTWrapper::JuceVSTWrapper (audioMasterCallback callback)
    : AudioEffectX (callback, 0, 0),
      processor (juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_VST))
{
    numPrograms = effectRecord.numPrograms = processor->getNumPrograms();
    numParams = effectRecord.numParams = processor->getParameters().size();

    setFlag (effFlagsHasEditor, true);
    effectRecord.version = vstVersion;
    setUniqueID (uniqueId);
    setNumInputs (numChannels);
    setNumOutputs (numChannels);
    canProcessReplacing (true);
    isSynth (false);
    setInitialDelay (processor->getLatencySamples());
    programsAreChunks (true);

    processor->setPlayConfigDetails (numChannels, numChannels, getSampleRate(), getBlockSize());

    knownByHost = std::make_unique<std::atomic<float>[]> ((size_t) numParams);

    for (int32_t i = 0; i < numParams; ++i)
        knownByHost[(size_t) i].store (processor->getParameters()[i]->getValue(), std::memory_order_relaxed);

    processor->addListener (this);

    if (auto* unopened = UnopenedInstances::get())
        unopened->add (this);
}

JuceVSTWrapper::~JuceVSTWrapper()
{
    if (auto* unopened = UnopenedInstances::get())
        unopened->remove (this);

    closeEditor();
    processor->removeListener (this);
    ioChangedNotifier.cancelPendingUpdate();
    processor.reset();
}

//==============================================================================
int64_t JuceVSTWrapper::dispatcher (int32_t opcode, int32_t index, int64_t value, void* ptr, float opt)
{
    tellHeldChanges();

    switch (opcode)
    {
        case effEditGetRect:
            if (ptr == nullptr || ! prepareEditor())
                return 0;

            *static_cast<ERect**> (ptr) = &editorBounds;
            return 1;

        case effEditOpen:
            if (openEditor (ptr))
                return 1;
            break;

        case effEditClose:
            closeEditor();
            return 0;

        case effEditIdle:
            return 0;

        default:
            break;
    }

    return AudioEffectX::dispatcher (opcode, index, value, ptr, opt);
}

void JuceVSTWrapper::open()
{
    if (auto* unopened = UnopenedInstances::get())
        unopened->remove (this);

    setFlag (effFlagsHasEditor, processor->hasEditor());
}

void JuceVSTWrapper::close()
{
    closeEditor();
}

void JuceVSTWrapper::suspend()
{
    processor->releaseResources();
    prepared = false;
}

void JuceVSTWrapper::resume()
{
    const auto rate = (double) getSampleRate();
    const auto size = getBlockSize();

    processor->setNonRealtime (getCurrentProcessLevel() == kVstProcessLevelOffline);
    processor->setPlayConfigDetails (numChannels, numChannels, rate, size);
    processor->setPlayHead (this);
    processor->prepareToPlay (rate, size);

    scratch.setSize (numChannels, size, false, false, true);
    preparedBlockSize = size;
    prepared = true;
    checkProcessLevel = true;

    AudioEffectX::resume();
}

// A new rate while resumed (hosts send it without a suspend) re-prepares the strip as a suspend
// and resume would, here on the host's thread, so it is in force from the next block on. The
// host serialises effSetSampleRate with processing as it does effMainsChanged (a dispatcher
// call, made between blocks), which is what suspend and resume rely on too: the audio thread
// takes no lock and allocates nothing for it. The rate in force, set again, changes nothing.
void JuceVSTWrapper::setSampleRate (float newSampleRate)
{
    AudioEffectX::setSampleRate (newSampleRate);

    if (prepared && (double) getSampleRate() != processor->getSampleRate())
    {
        suspend();
        resume();
    }
}

//==============================================================================
void JuceVSTWrapper::processReplacing (float** inputs, float** outputs, int32_t sampleFrames)
{
    process (inputs, outputs, sampleFrames, false);
}

void JuceVSTWrapper::__processDeprecated (float** inputs, float** outputs, int32_t sampleFrames)
{
    process (inputs, outputs, sampleFrames, true);
}

// Runs the strip on the outputs (replacing) or on the scratch buffer, added to the outputs
// (accumulating), in slices of at most the prepared block size. Inputs are copied to the
// outputs first; when an output is another channel's input, through the scratch buffer.
void JuceVSTWrapper::process (float** inputs, float** outputs, int32_t sampleFrames, bool accumulate)
{
    if (outputs == nullptr || sampleFrames <= 0)
        return;

    for (int c = 0; c < numChannels; ++c)
        if (outputs[c] == nullptr || (inputs != nullptr && inputs[c] == nullptr))
            return;

    processingThread.store (std::this_thread::get_id(), std::memory_order_relaxed);

    if (! prepared)
        resume();

    if (checkProcessLevel)
    {
        processor->setNonRealtime (getCurrentProcessLevel() == kVstProcessLevelOffline);
        checkProcessLevel = false;
    }

    const juce::ScopedNoDenormals noDenormals;

    bool crossAliased = false;

    if (inputs != nullptr && ! accumulate)
        for (int c = 0; c < numChannels; ++c)
            for (int d = 0; d < numChannels; ++d)
                crossAliased = crossAliased || (c != d && outputs[c] == inputs[d]);

    for (int32_t start = 0; start < sampleFrames; start += preparedBlockSize)
    {
        const int n = juce::jmin (preparedBlockSize, sampleFrames - start);
        float* channels[numChannels];

        for (int c = 0; c < numChannels; ++c)
        {
            const float* source = inputs != nullptr ? inputs[c] + start : nullptr;

            if (accumulate || crossAliased)
            {
                channels[c] = scratch.getWritePointer (c);

                if (source != nullptr)
                    std::memmove (channels[c], source, sizeof (float) * (size_t) n);
                else
                    juce::FloatVectorOperations::clear (channels[c], n);
            }
            else
            {
                channels[c] = outputs[c] + start;

                if (source == nullptr)
                    juce::FloatVectorOperations::clear (channels[c], n);
                else if (source != channels[c])
                    std::memmove (channels[c], source, sizeof (float) * (size_t) n);
            }
        }

        juce::AudioBuffer<float> buffer (channels, numChannels, n);

        if (bypassed.load (std::memory_order_relaxed))
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);

        midi.clear();

        if (accumulate)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::add (outputs[c] + start, channels[c], n);
        else if (crossAliased)
            for (int c = 0; c < numChannels; ++c)
                std::memcpy (outputs[c] + start, channels[c], sizeof (float) * (size_t) n);
    }
}

//==============================================================================
juce::AudioProcessorParameter* JuceVSTWrapper::parameter (int32_t index) const
{
    const auto& parameters = processor->getParameters();
    return index >= 0 && index < parameters.size() ? parameters[index] : nullptr;
}

// Values outside 0..1 are clamped; a value that is not a number is ignored.
void JuceVSTWrapper::setParameter (int32_t index, float value)
{
    auto* p = parameter (index);

    if (p == nullptr || std::isnan (value))
        return;

    tellHeldChanges();

    {
        const juce::ScopedValueSetter<int32_t> fromHost (parameterSetByHost, index);
        p->setValue (juce::jlimit (0.0f, 1.0f, value));
    }

    // The host knows the value it set (as the parameter reads it: a stepped one on its step).
    // Set on the processing thread (automation), what the value moves is told later.
    knownByHost[(size_t) index].store (p->getValue(), std::memory_order_relaxed);

    if (isProcessingThread())
        changesHeld.store (true, std::memory_order_release);
}

float JuceVSTWrapper::getParameter (int32_t index)
{
    auto* p = parameter (index);
    return p != nullptr ? p->getValue() : 0.0f;
}

int32_t JuceVSTWrapper::getProgram()
{
    return processor->getCurrentProgram();
}

// The host is told the program's values and, unless the strip's own report did it, that the
// display changed.
void JuceVSTWrapper::setProgram (int32_t program)
{
    if (program < 0 || program >= processor->getNumPrograms())
        return;

    displayUpdated.store (false, std::memory_order_relaxed);
    processor->setCurrentProgram (program);

    if (! displayUpdated.load (std::memory_order_relaxed) && ! isProcessingThread())
        updateDisplay();
}

void JuceVSTWrapper::setProgramName (char* name)
{
    processor->changeProgramName (processor->getCurrentProgram(), readHostText (name, maxNameLength));
}

void JuceVSTWrapper::getProgramName (char* name)
{
    copyString (name, processor->getProgramName (processor->getCurrentProgram()), maxNameLength);
}

void JuceVSTWrapper::getParameterLabel (int32_t index, char* label)
{
    auto* p = parameter (index);
    copyString (label, p != nullptr ? p->getLabel() : juce::String(), maxParameterTextLength);
}

void JuceVSTWrapper::getParameterDisplay (int32_t index, char* text)
{
    auto* p = parameter (index);
    copyString (text, p != nullptr ? p->getText (p->getValue(), maxParameterTextLength) : juce::String(), maxParameterTextLength);
}

void JuceVSTWrapper::getParameterName (int32_t index, char* text)
{
    auto* p = parameter (index);
    copyString (text, p != nullptr ? p->getName (maxNameLength) : juce::String(), maxNameLength);
}

bool JuceVSTWrapper::canParameterBeAutomated (int32_t index)
{
    auto* p = parameter (index);
    return p != nullptr && p->isAutomatable();
}

bool JuceVSTWrapper::string2parameter (int32_t index, char* text)
{
    auto* p = parameter (index);

    if (p == nullptr || text == nullptr)
        return false;

    setParameter (index, p->getValueForText (readHostText (text, maxHostTextLength)));
    return true;
}

bool JuceVSTWrapper::getProgramNameIndexed (int32_t, int32_t index, char* text)
{
    if (index < 0 || index >= processor->getNumPrograms())
        return false;

    copyString (text, processor->getProgramName (index), maxNameLength);
    return true;
}

//==============================================================================
int32_t JuceVSTWrapper::getChunk (void** data, bool isPreset)
{
    chunk.reset();

    if (isPreset)
        processor->getCurrentProgramStateInformation (chunk);
    else
        processor->getStateInformation (chunk);

    if (chunk.getSize() > (size_t) std::numeric_limits<int32_t>::max())
        chunk.reset();

    *data = chunk.getData();
    return (int32_t) chunk.getSize();
}

// The state blob is checked whole before the strip sees it: a chunk that is cut short or is
// not the strip's changes nothing. Hosts get 0 either way.
int32_t JuceVSTWrapper::setChunk (void* data, int32_t byteSize, bool isPreset)
{
    if (! isWholeStateBlob (data, byteSize))
        return 0;

    if (isPreset)
        processor->setCurrentProgramStateInformation (data, byteSize);
    else
        processor->setStateInformation (data, byteSize);

    return 0;
}

//==============================================================================
bool JuceVSTWrapper::getInputProperties (int32_t index, VstPinProperties* properties)
{
    return describePin (index, properties, "Input ", "In ");
}

bool JuceVSTWrapper::getOutputProperties (int32_t index, VstPinProperties* properties)
{
    return describePin (index, properties, "Output ", "Out ");
}

// Pins 1 and 2 of one stereo pair.
bool JuceVSTWrapper::describePin (int32_t index, VstPinProperties* properties, const char* label, const char* shortLabel)
{
    if (properties == nullptr || index < 0 || index >= numChannels)
        return false;

    std::memset (properties, 0, sizeof (*properties));
    copyString (properties->label, label + juce::String (index + 1), (int32_t) sizeof (properties->label) - 1);
    copyString (properties->shortLabel, shortLabel + juce::String (index + 1), (int32_t) sizeof (properties->shortLabel) - 1);
    properties->flags = kVstPinIsActive | kVstPinUseSpeaker | (index % 2 == 0 ? kVstPinIsStereo : 0);
    properties->arrangementType = kSpeakerArrStereo;
    return true;
}

// Only the stereo layout is taken.
bool JuceVSTWrapper::setSpeakerArrangement (VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    return input != nullptr && output != nullptr && input->numChannels == numChannels
           && output->numChannels == numChannels;
}

bool JuceVSTWrapper::setBypass (bool onOff)
{
    bypassed.store (onOff, std::memory_order_relaxed);
    return true;
}

int32_t JuceVSTWrapper::getGetTailSize()
{
    return (int32_t) std::lround (processor->getTailLengthSeconds() * (double) getSampleRate());
}

bool JuceVSTWrapper::getEffectName (char* name)
{
    copyString (name, processor->getName(), maxNameLength);
    return true;
}

bool JuceVSTWrapper::getVendorString (char* text)
{
    copyString (text, "Brevant", maxVendorTextLength);
    return true;
}

bool JuceVSTWrapper::getProductString (char* text)
{
    copyString (text, processor->getName(), maxVendorTextLength);
    return true;
}

// 1 yes, -1 no, 0 no answer.
int32_t JuceVSTWrapper::canDo (char* text)
{
    const auto what = readHostText (text, maxHostTextLength);

    for (auto* yes : { "receiveVstTimeInfo", "bypass", "plugAsChannelInsert", "plugAsSend" })
        if (what == yes)
            return 1;

    for (auto* no : { "sendVstEvents", "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames" })
        if (what == no)
            return -1;

    return 0;
}

//==============================================================================
// Editor: built, shown and deleted on the message thread.
bool JuceVSTWrapper::prepareEditor()
{
    if (! processor->hasEditor())
        return false;

    PluginMessageThread::call ([this]
    {
        if (editorComponent == nullptr)
            editorComponent.reset (processor->createEditorIfNeeded());

        if (editorComponent != nullptr)
            editorBounds = { 0, 0, (int16_t) editorComponent->getHeight(), (int16_t) editorComponent->getWidth() };
    });

    return editorComponent != nullptr;
}

bool JuceVSTWrapper::openEditor (void* parentWindow)
{
    if (parentWindow == nullptr || ! prepareEditor())
        return false;

    PluginMessageThread::call ([this, parentWindow]
    {
        editorComponent->setOpaque (true);
        editorComponent->setVisible (true);
        editorComponent->addToDesktop (0, parentWindow);
    });

    return editorComponent->isOnDesktop();
}

void JuceVSTWrapper::closeEditor()
{
    if (editorComponent == nullptr)
        return;

    PluginMessageThread::call ([this]
    {
        if (editorComponent != nullptr)
            processor->editorBeingDeleted (editorComponent.get());

        editorComponent.reset();
    });
}

//==============================================================================
bool JuceVSTWrapper::isProcessingThread() const noexcept
{
    return processingThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

// The host's own value being set on this thread is not sent back to it.
void JuceVSTWrapper::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (index < 0 || index >= numParams)
        return;

    if (isProcessingThread())
    {
        changesHeld.store (true, std::memory_order_release);
        return;
    }

    // The value as it reads now, not as the report carries it: the strip repeats a report made
    // on a host thread from its message thread, with the value it read then, which may be older
    // than one the host has been told since.
    if (index != parameterSetByHost)
        automate (index, processor->getParameters()[index]->getValue());
}

void JuceVSTWrapper::automate (int32_t index, float value)
{
    if (knownByHost[(size_t) index].exchange (value, std::memory_order_acq_rel) != value && hostCallback != nullptr)
        callHost (audioMasterAutomate, index, 0, nullptr, value);
}

void JuceVSTWrapper::tellHeldChanges()
{
    if (isProcessingThread())
        return;

    if (changesHeld.exchange (false, std::memory_order_acq_rel))
        for (int32_t i = 0; i < numParams; ++i)
            automate (i, processor->getParameters()[i]->getValue());

    if (displayHeld.exchange (false, std::memory_order_acq_rel))
        audioProcessorChanged (processor.get(), ChangeDetails());
}

void JuceVSTWrapper::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    beginEdit (index);
}

void JuceVSTWrapper::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    endEdit (index);
}

// A latency change also tells the host that the inputs and outputs changed, later, on the
// message thread. On the processing thread all of it waits for the host's next call.
void JuceVSTWrapper::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    if (isProcessingThread())
    {
        displayHeld.store (true, std::memory_order_release);
        return;
    }

    displayUpdated.store (true, std::memory_order_relaxed);
    const auto latency = processor->getLatencySamples();
    const bool latencyChanged = latency != effectRecord.initialDelay;

    setInitialDelay (latency);
    updateDisplay();

    if (latencyChanged)
        ioChangedNotifier.triggerAsyncUpdate();
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> JuceVSTWrapper::getPosition() const
{
    constexpr int32_t wanted = kVstPpqPosValid | kVstTempoValid | kVstBarsValid
                               | kVstCyclePosValid | kVstTimeSigValid | kVstSmpteValid | kVstClockValid;
    const auto* info = const_cast<JuceVSTWrapper*> (this)->getTimeInfo (wanted);

    if (info == nullptr)
        return {};

    PositionInfo position;
    position.setTimeInSamples ((int64_t) info->samplePos);

    if (info->sampleRate > 0.0)
        position.setTimeInSeconds (info->samplePos / info->sampleRate);

    position.setIsPlaying ((info->flags & kVstTransportPlaying) != 0);
    position.setIsRecording ((info->flags & kVstTransportRecording) != 0);
    position.setIsLooping ((info->flags & kVstTransportCycleActive) != 0);

    if ((info->flags & kVstNanosValid) != 0)
        position.setHostTimeNs ((uint64_t) info->nanoSeconds);
    if ((info->flags & kVstTempoValid) != 0)
        position.setBpm (info->tempo);
    if ((info->flags & kVstPpqPosValid) != 0)
        position.setPpqPosition (info->ppqPos);
    if ((info->flags & kVstBarsValid) != 0)
        position.setPpqPositionOfLastBarStart (info->barStartPos);
    if ((info->flags & kVstCyclePosValid) != 0)
        position.setLoopPoints (juce::AudioPlayHead::LoopPoints { info->cycleStartPos, info->cycleEndPos });
    if ((info->flags & kVstTimeSigValid) != 0)
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { info->timeSigNumerator, info->timeSigDenominator });

    return position;
}
