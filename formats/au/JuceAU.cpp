/*
 * Wraps a JUCE AudioProcessor as an Audio Unit effect with one or two channels in and the same
 * number out. The constructor builds the processor, records for each parameter the normalised
 * value the host was last told, and registers as the processor's listener. Properties, parameters,
 * state and presets are answered from the processor; stepped parameters are shown to the host as
 * indices and continuous ones as 0..1. Render records the render thread and resets the slice
 * counter, and ProcessBufferLists then applies scheduled parameter events and runs processBlock in
 * place on the output. Changes made on the render thread are only flagged there, and listeners
 * hear of them at the next host call that reads or writes values.
 */
#include "formats/au/JuceAU.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <cmath>
#include <cstring>

namespace
{
// Only equal in/out counts of 2 or of 1, matching the check in Initialize.
constexpr AUChannelInfo channelConfigurations[] { { 2, 2 }, { 1, 1 } };
constexpr UInt32 kAudioUnitParameterFlag_CFNameRelease = 1u << 4;

CFStringRef makeString (const juce::String& text)
{
    // Returns a new reference that the caller must release or hand on.
    return CFStringCreateWithCString (nullptr, text.toRawUTF8(), kCFStringEncodingUTF8);
}
} // namespace

CFStringRef JuceAU::StateKey()
{
    // Created once and kept for the life of the process; callers do not release it.
    static const CFStringRef key = CFStringCreateWithCString (nullptr, "jucePluginState", kCFStringEncodingASCII);
    return key;
}

JuceAU::JuceAU (AudioComponentInstance component)
    : AUMIDIEffectBase (component, false),
      juceFilter (juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_AudioUnit))
{
    numParameters = juceFilter->getParameters().size();
    // Seeded with the current values, so the first tellRenderChanges reports only later
    // differences.
    knownByHost = std::make_unique<std::atomic<float>[]> ((size_t) numParameters);

    for (int i = 0; i < numParameters; ++i)
        knownByHost[(size_t) i].store (juceFilter->getParameters()[i]->getValue(), std::memory_order_relaxed);

    juceFilter->addListener (this);
    CreateElements();
    // Gives the global element one record per processor parameter, indexed 0..numParameters-1;
    // SaveState fills these records.
    Globals().GetElement (0)->UseIndexedParameters (numParameters);

    for (int i = 0; i < juceFilter->getNumPrograms(); ++i)
        presets.push_back ({ (SInt32) i, makeString (juceFilter->getProgramName (i)) });
}

JuceAU::~JuceAU()
{
    juceFilter->removeListener (this);

    for (auto& preset : presets)
        if (preset.presetName != nullptr)
            CFRelease (preset.presetName);
}

juce::AudioProcessorParameter* JuceAU::parameter (AudioUnitParameterID id) const
{
    // Parameter IDs are processor indices; an ID at or past the count, e.g. 3 with three
    // parameters, gives null.
    return id < (UInt32) numParameters ? juceFilter->getParameters()[(int) id] : nullptr;
}

int JuceAU::stepsOf (const juce::AudioProcessorParameter& p) const
{
    const int steps = p.getNumSteps();
    // A step count of 1 or less, or of 0x7fffffff, counts as continuous.
    return steps > 1 && steps < 0x7fffffff ? steps : 0;
}

AudioUnitParameterValue JuceAU::toAUValue (const juce::AudioProcessorParameter& p, float normalised) const
{
    const int steps = stepsOf (p);
    // Stepped values become indices: with 5 steps, 0.5 maps to round(0.5 * 4) = 2. Continuous
    // values pass through unchanged.
    return steps > 0 ? std::round (normalised * (float) (steps - 1)) : normalised;
}

float JuceAU::toNormalised (const juce::AudioProcessorParameter& p, AudioUnitParameterValue value) const
{
    const int steps = stepsOf (p);
    if (! std::isfinite (value))
        value = 0.0f;
    // Inverse of toAUValue, clamped to 0..1: with 5 steps, 2 gives 0.5 and 7 gives 1. A NaN or
    // infinite input was already turned into 0.
    return steps > 0 ? juce::jlimit (0.0f, 1.0f, value / (float) (steps - 1)) : juce::jlimit (0.0f, 1.0f, value);
}

//==============================================================================
OSStatus JuceAU::Initialize()
{
    const UInt32 inputs = GetInput (0)->NumberChannels();
    const UInt32 outputs = GetOutput (0)->NumberChannels();
    // Rejects unequal counts and anything but mono or stereo, e.g. 2 in and 1 out.
    if (inputs != outputs || (inputs != 1 && inputs != 2))
        return kAudioUnitErr_FormatNotSupported;

    // The base initialises first; the processor is prepared only if that succeeds, using the
    // output's rate and the maximum slice length as block size.
    if (const OSStatus result = AUMIDIEffectBase::Initialize(); result != noErr)
        return result;

    const double sampleRate = GetOutput (0)->GetStreamFormat().mSampleRate;
    const int blockSize = (int) GetMaxFramesPerSlice();
    juceFilter->setPlayConfigDetails ((int) inputs, (int) outputs, sampleRate, blockSize);
    juceFilter->prepareToPlay (sampleRate, blockSize);
    midiEvents.ensureSize (0);
    return noErr;
}

void JuceAU::Cleanup()
{
    // Processor resources are released before the base cleans up, the reverse of Initialize's
    // order.
    juceFilter->releaseResources();
    AUMIDIEffectBase::Cleanup();
}

OSStatus JuceAU::Reset (AudioUnitScope scope, AudioUnitElement element)
{
    juceFilter->reset();
    return AUMIDIEffectBase::Reset (scope, element);
}

//==============================================================================
OSStatus JuceAU::GetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  UInt32& outDataSize, Boolean& outWritable)
{
    if (scope == kAudioUnitScope_Global)
    {
        // Both conversions are read-only requests: the host passes a struct that GetProperty reads
        // and fills in.
        if (id == kAudioUnitProperty_ParameterStringFromValue)
        {
            outDataSize = sizeof (AudioUnitParameterStringFromValue);
            outWritable = false;
            return noErr;
        }
        if (id == kAudioUnitProperty_ParameterValueFromString)
        {
            outDataSize = sizeof (AudioUnitParameterValueFromString);
            outWritable = false;
            return noErr;
        }
    }
    return AUMIDIEffectBase::GetPropertyInfo (id, scope, element, outDataSize, outWritable);
}

OSStatus JuceAU::GetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    if (scope == kAudioUnitScope_Global)
    {
        if (id == kAudioUnitProperty_ParameterStringFromValue)
        {
            auto& request = *static_cast<AudioUnitParameterStringFromValue*> (outData);
            auto* p = parameter (request.inParamID);
            if (p == nullptr)
                return kAudioUnitErr_InvalidParameter;

            // With no value given, the parameter's present value is described.
            const float normalised = request.inValue != nullptr ? toNormalised (*p, *request.inValue) : p->getValue();
            // The string is a new reference handed over to the host.
            request.outString = makeString (p->getText (normalised, 256));
            return noErr;
        }
        if (id == kAudioUnitProperty_ParameterValueFromString)
        {
            auto& request = *static_cast<AudioUnitParameterValueFromString*> (outData);
            auto* p = parameter (request.inParamID);
            // Only a string that exposes a direct UTF-8 pointer is converted; any other string
            // fails as an invalid value, after the parameter check.
            const char* text = CFStringGetCStringPtr (request.inString, kCFStringEncodingUTF8);
            if (p == nullptr)
                return kAudioUnitErr_InvalidParameter;
            if (text == nullptr)
                return kAudioUnitErr_InvalidPropertyValue;

            // Text is parsed to a normalised value, then shown as an index for stepped parameters.
            request.outValue = toAUValue (*p, p->getValueForText (juce::String::fromUTF8 (text)));
            return noErr;
        }
    }
    return AUMIDIEffectBase::GetProperty (id, scope, element, outData);
}

OSStatus JuceAU::SetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* inData, UInt32 inDataSize)
{
    return AUMIDIEffectBase::SetProperty (id, scope, element, inData, inDataSize);
}

//==============================================================================
OSStatus JuceAU::GetParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue& outValue)
{
    if (scope != kAudioUnitScope_Global)
        return AUMIDIEffectBase::GetParameter (id, scope, element, outValue);

    auto* p = parameter (id);
    if (p == nullptr)
        return kAudioUnitErr_InvalidParameter;

    // Changes made on the render thread are announced before the host reads this value.
    tellRenderChanges();
    outValue = toAUValue (*p, p->getValue());
    return noErr;
}

OSStatus JuceAU::SetParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, UInt32 bufferOffset)
{
    if (scope != kAudioUnitScope_Global)
        return AUMIDIEffectBase::SetParameter (id, scope, element, value, bufferOffset);

    auto* p = parameter (id);
    if (p == nullptr)
        return kAudioUnitErr_InvalidParameter;

    tellRenderChanges();
    // toNormalised clamps the value. The value stored as known is what the processor kept, so the
    // host is not told again of its own change.
    p->setValue (toNormalised (*p, value));
    knownByHost[id].store (p->getValue(), std::memory_order_relaxed);
    return noErr;
}

OSStatus JuceAU::GetParameterInfo (AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info)
{
    auto* p = scope == kAudioUnitScope_Global ? parameter (id) : nullptr;
    if (p == nullptr)
        return kAudioUnitErr_InvalidParameter;

    const juce::String name = p->getName (256);
    // Zeroed first, so unset fields and the tail of the name are 0.
    std::memset (&info, 0, sizeof (info));
    name.copyToUTF8 (info.name, sizeof (info.name));
    // With the CFNameRelease flag below, the host releases this string, balancing makeString's
    // creation.
    info.cfNameString = makeString (name);

    const int steps = stepsOf (*p);
    info.unit = steps > 0 ? kAudioUnitParameterUnit_Indexed : kAudioUnitParameterUnit_Generic;
    info.minValue = 0.0f;
    // Stepped parameters span 0..steps-1 as indices, e.g. 0..4 for 5 steps; continuous ones span
    // 0..1.
    info.maxValue = steps > 0 ? (float) (steps - 1) : 1.0f;
    info.defaultValue = toAUValue (*p, p->getDefaultValue());
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable
                 | kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease
                 | (steps > 0 ? kAudioUnitParameterFlag_ValuesHaveStrings : kAudioUnitParameterFlag_IsHighResolution);
    return noErr;
}

OSStatus JuceAU::GetParameterValueStrings (AudioUnitScope scope, AudioUnitParameterID id, CFArrayRef* outStrings)
{
    auto* p = scope == kAudioUnitScope_Global ? parameter (id) : nullptr;
    const int steps = p != nullptr ? stepsOf (*p) : 0;
    // Continuous or unknown parameters have no value strings.
    if (steps == 0)
        return kAudioUnitErr_InvalidProperty;
    // A null array pointer only asks whether strings exist.
    if (outStrings == nullptr)
        return noErr;

    std::vector<const void*> texts;
    for (int k = 0; k < steps; ++k)
        texts.push_back (makeString (p->getText ((float) k / (float) (steps - 1), 256)));

    *outStrings = CFArrayCreate (nullptr, texts.data(), (CFIndex) texts.size(), &kCFTypeArrayCallBacks);
    // The array retains each string through kCFTypeArrayCallBacks, so the local references are
    // dropped here.
    for (auto* text : texts)
        CFRelease (text);
    return noErr;
}

//==============================================================================
OSStatus JuceAU::Render (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 frames)
{
    renderThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    lastTimeStamp = timeStamp;
    // sliceStart counts the frames this render call has already processed; ProcessBufferLists
    // advances it.
    sliceStart = 0;
    return AUMIDIEffectBase::Render (ioActionFlags, timeStamp, frames);
}

// The scheduled events that reach the slice starting at `sliceStart`, applied to the strip in
// the slicing's order: immediate values from their frame on, ramps at their value at the
// slice's first frame.
void JuceAU::applyScheduledParameters (UInt32 frames)
{
    for (const auto& event : ParameterEvents())
    {
        // Only global parameters on element 0 belong to the processor.
        if (event.scope != kAudioUnitScope_Global || event.element != 0)
            continue;
        auto* p = parameter (event.parameter);
        if (p == nullptr)
            continue;

        if (event.eventType == kParameterEvent_Immediate)
        {
            // An immediate value applies once its offset is at or before the slice start: with
            // 64-frame slices, offset 100 applies from the slice that starts at 128.
            if (event.eventValues.immediate.bufferOffset <= sliceStart)
                p->setValue (toNormalised (*p, event.eventValues.immediate.value));
            continue;
        }

        const auto& ramp = event.eventValues.ramp;
        const SInt64 start = ramp.startBufferOffset;
        // Ramps that do not overlap [sliceStart, sliceStart + frames) are skipped.
        if (start >= (SInt64) sliceStart + frames || start + (SInt64) ramp.durationInFrames <= (SInt64) sliceStart)
            continue;

        // Fraction of the ramp elapsed at the slice's first frame: start 100, duration 200 and
        // sliceStart 150 give 0.25, a quarter of the way to the end value. A zero duration jumps
        // straight to the end value.
        const double position = ramp.durationInFrames > 0 ? juce::jlimit (0.0, 1.0, (double) ((SInt64) sliceStart - start) / ramp.durationInFrames) : 1.0;
        p->setValue (toNormalised (*p, (float) (ramp.startValue + (ramp.endValue - ramp.startValue) * position)));
    }
}

OSStatus JuceAU::ProcessBufferLists (AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                     AudioBufferList& outBuffer, UInt32 frames)
{
    const UInt32 channels = outBuffer.mNumberBuffers;
    // Input and output must each have one or two buffers, and the same number.
    if (channels == 0 || channels > 2 || inBuffer.mNumberBuffers != channels)
        return kAudio_ParamError;

    float* data[2] {};
    for (UInt32 c = 0; c < channels; ++c)
    {
        const auto& in = inBuffer.mBuffers[c];
        auto& out = outBuffer.mBuffers[c];
        if (in.mData == nullptr || out.mData == nullptr)
            return kAudio_ParamError;
        // Processing runs in place on the output, so the input is copied over unless the host
        // passed the same memory for both.
        if (in.mData != out.mData)
            std::memcpy (out.mData, in.mData, (size_t) frames * sizeof (float));
        data[c] = static_cast<float*> (out.mData);
    }

    if (! ParameterEvents().empty())
    {
        applyScheduledParameters (frames);
        // Scheduled values moved parameters on this thread; the flag defers telling the host until
        // its next call.
        renderChangedValues.store (true, std::memory_order_release);
    }
    // Advanced after the events are applied, so the next slice of this render starts where this
    // one ended.
    sliceStart += frames;

    juce::AudioBuffer<float> buffer (data, (int) channels, (int) frames);
    {
        const juce::ScopedLock lock (juceFilter->getCallbackLock());
        // The processor's callback lock is held while it processes; a suspended processor outputs
        // silence.
        if (juceFilter->isSuspended())
            buffer.clear();
        else
            juceFilter->processBlock (buffer, midiEvents);
    }
    midiEvents.clear();

    // The output is always reported as possibly non-silent.
    ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

//==============================================================================
OSStatus JuceAU::SaveState (CFPropertyListRef* outData)
{
    // Pending render changes are announced before the state is taken.
    tellRenderChanges();

    // The parameter records carry the strip's present values into the state's "data".
    auto* globals = Globals().GetElement (0);
    // Stored as indices for stepped parameters, the same form GetParameter reports.
    for (int i = 0; i < numParameters; ++i)
        globals->SetParameter ((AudioUnitParameterID) i, toAUValue (*parameter ((UInt32) i), parameter ((UInt32) i)->getValue()));

    if (const OSStatus result = AUMIDIEffectBase::SaveState (outData); result != noErr)
        return result;

    juce::MemoryBlock state;
    juceFilter->getStateInformation (state);
    // An empty blob adds no key, so RestoreState has nothing of the processor's to apply.
    if (state.getSize() > 0)
    {
        auto data = CFDataCreate (nullptr, static_cast<const UInt8*> (state.getData()), (CFIndex) state.getSize());
        CFDictionarySetValue ((CFMutableDictionaryRef) *outData, StateKey(), data);
        CFRelease (data);
    }
    return noErr;
}

OSStatus JuceAU::RestoreState (CFPropertyListRef plist)
{
    // The dictionary and the blob's type are both checked before anything is restored.
    if (! cfIsA (plist, CFDictionaryGetTypeID()))
        return kAudioUnitErr_InvalidPropertyValue;

    const auto state = CFDictionaryGetValue ((CFDictionaryRef) plist, StateKey());
    if (state != nullptr && ! cfIsA (state, CFDataGetTypeID()))
        return kAudioUnitErr_InvalidPropertyValue;

    auto copy = CFDictionaryCreateMutableCopy (nullptr, 0, (CFDictionaryRef) plist);
    // The base restores from a copy that lacks the entry under Keys().data, so the parameter
    // records SaveState wrote there are not applied. The processor's blob below sets the values.
    CFDictionaryRemoveValue (copy, Keys().data);
    const OSStatus result = AUMIDIEffectBase::RestoreState (copy);
    CFRelease (copy);
    if (result != noErr)
        return result;

    // A missing or empty blob leaves the processor's state as it is.
    if (state != nullptr && CFDataGetLength ((CFDataRef) state) > 0)
        juceFilter->setStateInformation (CFDataGetBytePtr ((CFDataRef) state), (int) CFDataGetLength ((CFDataRef) state));
    return noErr;
}

//==============================================================================
bool JuceAU::isRenderThread() const noexcept
{
    return renderThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void JuceAU::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (index < 0 || index >= numParameters)
        return;

    // On the render thread only the flag is set; listeners hear of the change later, from
    // tellRenderChanges on a host thread.
    if (isRenderThread())
    {
        renderChangedValues.store (true, std::memory_order_release);
        return;
    }

    notifyParameter (index);
}

void JuceAU::notifyParameter (int index)
{
    // Recorded as known before notifying, so tellRenderChanges does not announce it again.
    knownByHost[(size_t) index].store (juceFilter->getParameters()[index]->getValue(), std::memory_order_relaxed);
    const AudioUnitParameter changed { GetComponentInstance(), (AudioUnitParameterID) index, kAudioUnitScope_Global, 0 };
    // No sending listener is given, so the notice is not attributed to any listener.
    au_host::AUParameterListenerNotify (nullptr, nullptr, &changed);
}

void JuceAU::tellRenderChanges()
{
    // A host reading values inside a notice does not start another round (while rendering
    // goes on, that would recurse without end).
    static thread_local bool telling = false;

    // The exchange clears the flag, so one flagged round leads to one comparison pass. The render
    // thread never notifies.
    if (telling || isRenderThread() || ! renderChangedValues.exchange (false, std::memory_order_acq_rel))
        return;

    const juce::ScopedValueSetter<bool> scope (telling, true);

    for (int i = 0; i < numParameters; ++i)
        if (juceFilter->getParameters()[i]->getValue() != knownByHost[(size_t) i].load (std::memory_order_relaxed))
            notifyParameter (i);
}

OSStatus JuceAU::GetPresets (CFArrayRef* outData) const
{
    // A null pointer only asks whether presets are supported.
    if (outData == nullptr)
        return noErr;

    std::vector<const void*> entries;
    for (auto& preset : presets)
        entries.push_back (&preset);
    *outData = CFArrayCreate (nullptr, entries.data(), (CFIndex) entries.size(), nullptr);
    return noErr;
}

OSStatus JuceAU::NewFactoryPresetSet (const AUPreset& preset)
{
    if (preset.presetNumber < 0 || preset.presetNumber >= (SInt32) presets.size())
        return kAudioUnitErr_InvalidPropertyValue;

    juceFilter->setCurrentProgram (preset.presetNumber);

    const auto& chosen = presets[(size_t) preset.presetNumber];
    // Retained before the old name is released, so choosing the current preset again cannot free
    // the name it keeps.
    CFRetain (chosen.presetName);
    if (mCurrentPreset.presetName != nullptr)
        CFRelease (mCurrentPreset.presetName);
    mCurrentPreset = chosen;
    return noErr;
}

Float64 JuceAU::GetLatency()
{
    const double rate = GetOutput (0)->GetStreamFormat().mSampleRate;
    // Converts latency from samples to seconds: 441 samples at 44100 Hz is 0.01 s. An unset rate
    // gives 0.
    return rate > 0 ? juceFilter->getLatencySamples() / rate : 0.0;
}

Float64 JuceAU::GetTailTime()
{
    return juceFilter->getTailLengthSeconds();
}

bool JuceAU::StreamFormatWritable (AudioUnitScope, AudioUnitElement)
{
    // Formats can change only while the unit is uninitialised, because Initialize passes the
    // channel counts and rate to the processor.
    return ! IsInitialized();
}

UInt32 JuceAU::SupportedNumChannels (const AUChannelInfo** outInfo)
{
    if (outInfo != nullptr)
        *outInfo = channelConfigurations;
    // The number of configurations, 2.
    return (UInt32) std::size (channelConfigurations);
}
