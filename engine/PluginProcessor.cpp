#include "engine/PluginProcessor.h"
#include "engine/TolvarCorvexParameter.h"

#include <cmath>

namespace
{
constexpr const char* settingsTag = "CORVEXSETTINGS";
constexpr int linkParameter = 2;

thread_local bool insideProcessCall = false;
thread_local bool insideHostCall = false;       // a program change or a restore
thread_local bool insideHostValueSet = false;   // a host's value set (the audio thread's too)

// Position 5v + 0.5 of an "Order" value, as every stepped value: the product in float, the
// addition in double; its truncation toward zero is the step k.
double orderPosition (float v) noexcept
{
    return (double) (5.0f * v) + 0.5;
}
} // namespace

//==============================================================================
DedodorOzideAudioProcessor::DedodorOzideAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The modules start with the strip's channel counts; numChannelsChanged keeps them so.
    configureModules();

    for (auto* module : modules())
        module->addListener (this);

    for (auto* hum : { &preProcessor.hum, &compProcessor.hum, &eqProcessor.hum })
        hum->shareRendersWith (&humRender);

    for (int i = 0; i < numHostParameters; ++i)
        addParameter (new TolvarCorvexParameter (*this, i));
}

DedodorOzideAudioProcessor::~DedodorOzideAudioProcessor()
{
    cancelPendingUpdate();
}

VRTModuleProcessor* DedodorOzideAudioProcessor::moduleForParameter (int index, int& localIndex) noexcept
{
    if (index < 0 || index >= orderParameter)
        return nullptr;

    static constexpr int offsets[] { 0, compOffset, eqOffset };
    const auto id = index < compOffset ? pre : (index < eqOffset ? comp : eq);
    localIndex = index - offsets[id];
    return modules()[(size_t) id];
}

int DedodorOzideAudioProcessor::offsetOf (const juce::AudioProcessor* processor) const noexcept
{
    if (processor == &compProcessor)
        return compOffset;

    if (processor == &eqProcessor)
        return eqOffset;

    return 0;
}

//==============================================================================
void DedodorOzideAudioProcessor::configureModules()
{
    for (auto* module : modules())
        module->setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(),
                                      getSampleRate(), getBlockSize());
}

void DedodorOzideAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    humRender.prepare (samplesPerBlock);

    for (auto* module : modules())
    {
        // Elsewhere channel counts reach the modules through numChannelsChanged; the rate and
        // block size must reach them too, or a module reading its own rate would see none.
        if (wrapperType == wrapperType_VST)
            module->setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(),
                                          sampleRate, samplesPerBlock);
        else
            module->setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    }

    // What the host set while audio was stopped is in force before the ramps settle.
    for (auto* module : modules())
        module->endAudio();

    for (auto* module : modules())
        module->prepareToPlay (sampleRate, samplesPerBlock);

    for (auto* module : modules())
        module->beginAudio();
}

void DedodorOzideAudioProcessor::numChannelsChanged()
{
    configureModules();
}

void DedodorOzideAudioProcessor::releaseResources()
{
    for (auto* module : modules())
    {
        module->endAudio();
        module->releaseResources();
    }
}

void DedodorOzideAudioProcessor::reset()
{
    for (auto* module : modules())
        module->reset();
}

//==============================================================================
void DedodorOzideAudioProcessor::processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const ScopedProcessCall processCall (*this);

    runChain (buffer, midi, &juce::AudioProcessor::processBlock);

    const auto numSamples = buffer.getNumSamples();
    const auto lastChannel = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int c = getTotalNumInputChannels(); c < lastChannel; ++c)
        buffer.clear (c, 0, numSamples);
}

void DedodorOzideAudioProcessor::processBlockBypassed (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    const ScopedProcessCall processCall (*this);

    // The audio passes unchanged, but never as Inf or NaN (nor beyond the modules' input limit).
    VRTModuleProcessor::sanitiseInput (buffer, buffer.getNumChannels());
    runChain (buffer, midi, &juce::AudioProcessor::processBlockBypassed);
}

void DedodorOzideAudioProcessor::runChain (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi, ModuleCall call)
{
    // One load per block: the slots of one permutation, never a mix of two.
    const auto& order = orderPermutations[getOrderIndex()];

    for (auto id : order)
    {
        auto& module = *modules()[(size_t) id];
        const VRTModuleProcessor::ScopedAudioThread audioThread (module);
        module.applyPendingChanges();
        (module.*call) (buffer, midi);
    }
}

//==============================================================================
int DedodorOzideAudioProcessor::getCurrentProgram()
{
    return preProcessor.currentProgram;
}

const juce::String DedodorOzideAudioProcessor::getProgramName (int index)
{
    if (index < 0 || index >= VRTModuleProcessor::numPrograms)
        return {};

    return preProcessor.programNames[(size_t) index];
}

void DedodorOzideAudioProcessor::setCurrentProgram (int index)
{
    const ScopedHostCall hostCall;

    {
        const ScopedHostChange change (*this);
        const auto now = juce::Time::getMillisecondCounter();

        if (stateRestored && now - lastStateLoadTime < programGuardMs)
            return;

        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        setParameter (orderParameter, 0.0f);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

        for (auto* module : modules())
            module->setCurrentProgram (index);

        // Every value reads as the program's now, parked or not: the host hears them at once.
        reportToHost (~juce::uint64 (0), true);
    }

    awaitReports();
}

void DedodorOzideAudioProcessor::awaitReports()
{
    if (wrapperType != wrapperType_VST3 || isAudioThread())
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return;

    // The host's call returns once the message thread has told it, so that a host reading its
    // values right after the call reads the program's; a message thread that cannot run now
    // (waiting for this thread) sends them later.
    reportsSent.reset();
    triggerAsyncUpdate();
    reportsSent.wait (reportWaitMs);
}

void DedodorOzideAudioProcessor::noteSentReports (juce::uint64 parameters, const float* sent) noexcept
{
    const auto now = juce::Time::getMillisecondCounter();

    for (int i = 0; i < numHostParameters; ++i)
    {
        if ((parameters & (juce::uint64 (1) << i)) != 0)
        {
            sentValues[(size_t) i] = sent[i];
            sentTimes[(size_t) i] = now;
        }
    }
}

void DedodorOzideAudioProcessor::expectStaleEchoes() noexcept
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto& parameters = getParameters();
    juce::uint64 stale = 0;

    for (int i = 0; i < numHostParameters; ++i)
    {
        if (now - sentTimes[(size_t) i] < sentBeforeRestoreMs && parameters[i]->getValue() != sentValues[(size_t) i])
        {
            staleEchoValues[(size_t) i] = sentValues[(size_t) i];
            stale |= juce::uint64 (1) << i;
        }
    }

    staleEchoTime.store (now, std::memory_order_relaxed);
    staleEchoParameters.store (stale, std::memory_order_release);
}

bool DedodorOzideAudioProcessor::isStaleEcho (int index, float v) noexcept
{
    // Only a host's value set from a host thread can be one; a restore's and a program's own
    // sets are not the host's.
    if (insideHostCall || isAudioThread())
        return false;

    const auto bit = juce::uint64 (1) << index;
    const bool expected = (staleEchoParameters.load (std::memory_order_acquire) & bit) != 0;

    // Whatever the host sets now supersedes what was sent before: it is not expected back.
    sentTimes[(size_t) index] = 0u;

    if (! expected)
        return false;

    staleEchoParameters.fetch_and (~bit, std::memory_order_acq_rel);
    return v == staleEchoValues[(size_t) index]
        && juce::Time::getMillisecondCounter() - staleEchoTime.load (std::memory_order_relaxed) < staleEchoMs;
}

DedodorOzideAudioProcessor::ScopedHostCall::ScopedHostCall() noexcept
    : previous (insideHostCall)
{
    insideHostCall = true;
}

DedodorOzideAudioProcessor::ScopedHostCall::~ScopedHostCall() noexcept
{
    insideHostCall = previous;
}

DedodorOzideAudioProcessor::ScopedHostValueSet::ScopedHostValueSet() noexcept
    : previous (insideHostValueSet)
{
    insideHostValueSet = true;
}

DedodorOzideAudioProcessor::ScopedHostValueSet::~ScopedHostValueSet() noexcept
{
    insideHostValueSet = previous;
}

DedodorOzideAudioProcessor::ScopedProcessCall::ScopedProcessCall (DedodorOzideAudioProcessor& strip) noexcept
    : previous (insideProcessCall)
{
    insideProcessCall = true;
    strip.audioThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
}

DedodorOzideAudioProcessor::ScopedProcessCall::~ScopedProcessCall() noexcept
{
    insideProcessCall = previous;
}

bool DedodorOzideAudioProcessor::isAudioThread() const noexcept
{
    if (VRTModuleProcessor::isAudioThread() || insideProcessCall)
        return true;

    // A program change or a restore is a host's call, never made inside a block. The VST3
    // wrapper sets the host's automation on the audio thread before the block.
    return ! insideHostCall
        && wrapperType == wrapperType_VST3
        && audioThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void DedodorOzideAudioProcessor::reportToHost (juce::uint64 parameters, bool program)
{
    if (program)
        unreportedProgram.store (true, std::memory_order_release);

    unreportedParameters.fetch_or (parameters, std::memory_order_acq_rel);

    if (isAudioThread())
        return;

    const auto pending = unreportedParameters.load (std::memory_order_acquire);
    const bool pendingProgram = unreportedProgram.load (std::memory_order_acquire);
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        unreportedParameters.fetch_and (~pending, std::memory_order_acq_rel);

        if (pendingProgram)
            unreportedProgram.store (false, std::memory_order_release);

        sendReports (pending, pendingProgram);

        // A VST3 controller drops a report made inside a host's call to it (the value set that
        // a Link mirror follows, a program, a restore): the message thread sends the values
        // again, as they read then, once the host's call has returned.
        if (wrapperType == wrapperType_VST3 && messageManager != nullptr && (insideHostCall || insideHostValueSet))
        {
            unreportedParameters.fetch_or (pending, std::memory_order_acq_rel);
            triggerAsyncUpdate();
        }

        return;
    }

    unreportedProgram.store (false, std::memory_order_release);

    // A VST3 controller holds a report from a thread other than the message thread back, with
    // the value of the moment, until it can hand it on with an audio block, after any newer
    // change: the message thread sends the values instead, as they read then. A program
    // change goes out as its values only: the display update behind it would reach the host
    // from a thread not its own. Other formats take the report on the host's own thread.
    if (wrapperType == wrapperType_VST3)
    {
        triggerAsyncUpdate();
        return;
    }

    unreportedParameters.fetch_and (~pending, std::memory_order_acq_rel);
    sendReports (pending, false);
}

void DedodorOzideAudioProcessor::handleAsyncUpdate()
{
    // Values are read and sent whole between a host's program changes and restores, so a
    // value read before one never reaches the host after it.
    {
        const std::lock_guard<std::recursive_mutex> lock (hostChangeMutex);
        const auto parameters = unreportedParameters.exchange (0, std::memory_order_acq_rel);
        std::array<float, numHostParameters> sent {};
        sendReports (parameters, false, sent.data());

        noteSentReports (parameters, sent.data());
    }

    reportsSent.signal();
}

DedodorOzideAudioProcessor::ScopedHostChange::ScopedHostChange (DedodorOzideAudioProcessor& s, bool mayWait)
    : strip (s), locked (! s.isAudioThread() && (mayWait ? (s.hostChangeMutex.lock(), true) : s.hostChangeMutex.try_lock()))
{
}

DedodorOzideAudioProcessor::ScopedHostChange::~ScopedHostChange()
{
    if (locked)
        strip.hostChangeMutex.unlock();
}

void DedodorOzideAudioProcessor::sendReports (juce::uint64 parameters, bool program, float* sent)
{
    const auto& all = getParameters();

    for (int i = 0; i < juce::jmin (64, all.size()); ++i)
    {
        if ((parameters & (juce::uint64 (1) << i)) != 0)
        {
            const float v = all[i]->getValue();
            sendParamChangeMessageToListeners (i, v);

            if (sent != nullptr && i < numHostParameters)
                sent[i] = v;
        }
    }

    if (program)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

//==============================================================================
void DedodorOzideAudioProcessor::audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float)
{
    const int hostIndex = index + offsetOf (processor);

    if (hostIndex >= 0 && hostIndex < numHostParameters)
        reportToHost (juce::uint64 (1) << hostIndex, false);
}

void DedodorOzideAudioProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details)
{
    updateHostDisplay (details);
}

void DedodorOzideAudioProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    beginParameterChangeGesture (index + offsetOf (processor));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void DedodorOzideAudioProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    endParameterChangeGesture (index + offsetOf (processor));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

//==============================================================================
juce::String DedodorOzideAudioProcessor::getParameterShortName (int index) const
{
    int local = 0;

    if (const auto* module = moduleForParameter (index, local))
        return TolvarCorvexParameter::keyPrefix (index) + module->getParameterShortName (local);

    return index == orderParameter ? juce::String ("Order") : juce::String();
}

float DedodorOzideAudioProcessor::getOrderValue() const noexcept
{
    return (float) getOrderIndex() / 5.0f;
}

void DedodorOzideAudioProcessor::setOrderValue (float v) noexcept
{
    // k = (int) (5v + 0.5), truncated toward zero; a k outside 0..5 (NaN included) is ignored.
    const double position = orderPosition (v);

    if (! (position > -1.0 && position < (double) numOrders))
        return;

    const int k = (int) position;
    orderIndex.store (k, std::memory_order_release);

    for (int s = 0; s < 3; ++s)
        moduleOrder[s] = orderPermutations[k][s];
}

juce::String DedodorOzideAudioProcessor::orderText (float v)
{
    static const juce::String cModule[] { "Pre", "Comp", "EQ" };

    const double position = orderPosition (v);
    const int k = (position >= 1.0 && position < (double) numOrders) ? (int) position : 0;
    const auto& order = orderPermutations[k];

    return cModule[order[0]] + " " + cModule[order[1]] + " " + cModule[order[2]];
}

float DedodorOzideAudioProcessor::orderValueForText (const juce::String& text)
{
    for (int k = 0; k < numOrders; ++k)
        if (text.equalsIgnoreCase (orderText ((float) k / 5.0f)))
            return (float) k / 5.0f;

    return 0.0f;
}

//==============================================================================
bool DedodorOzideAudioProcessor::isMigratedParameter (int index) const noexcept
{
    int local = 0;
    const auto* module = moduleForParameter (index, local);
    return module != nullptr && module->parameterHasOldTaper (local);
}

juce::String DedodorOzideAudioProcessor::createSettingsText() const
{
    std::string text = "<";
    text += settingsTag;
    text += " Version=\"";
    text += VRTModuleProcessor::settingsVersion;
    text += '"';

    for (int i = 0; i < numHostParameters; ++i)
    {
        text += ' ';
        text += getParameterShortName (i).toStdString();
        text += "=\"";
        text += VRTModuleProcessor::settingsNumber ((double) getParameters()[i]->getValue()).toStdString();
        text += '"';
    }

    text += "/>";
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

void DedodorOzideAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    VRTModuleProcessor::writeSettingsBlob (createSettingsText(), destData);
}

std::optional<VRTSettingsElement> DedodorOzideAudioProcessor::readSettings (const void* data, int sizeInBytes)
{
    auto settings = VRTSettingsElement::fromBlob (data, sizeInBytes);

    if (settings && ! settings->hasTagIgnoringCase (settingsTag))
        settings.reset();

    return settings;
}

bool DedodorOzideAudioProcessor::restoresState (const void* data, int sizeInBytes)
{
    return readSettings (data, sizeInBytes).has_value();
}

void DedodorOzideAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const ScopedHostCall hostCall;
    const ScopedHostChange change (*this);

    if (const auto settings = readSettings (data, sizeInBytes))
    {
        const auto& parameters = getParameters();
        std::array<float, numHostParameters> before {};

        for (int i = 0; i < numHostParameters; ++i)
            before[(size_t) i] = parameters[i]->getValue();

        restoreParameters (*settings);

        juce::uint64 changed = 0;

        for (int i = 0; i < numHostParameters; ++i)
            if (parameters[i]->getValue() != before[(size_t) i])
                changed |= juce::uint64 (1) << i;

        reportToHost (changed, false);
    }

    expectStaleEchoes();

    lastStateLoadTime = juce::Time::getMillisecondCounter();
    stateRestored = true;
}

void DedodorOzideAudioProcessor::restoreParameters (const VRTSettingsElement& settings)
{
    const int version = VRTModuleProcessor::settingsVersionNumber (settings);
    const bool migrate = version < VRTModuleProcessor::firstCurrentTaperVersion;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

    if (version <= 104)
        setParameter (orderParameter, 0.0f);

    // Link off first, so that restoring the two gains does not mirror one onto the other;
    // the stored Link value follows in the loop.
    setParameter (linkParameter, 0.0f);

    const auto& parameters = getParameters();

    for (int i = 0; i < getNumParameters(); ++i)
    {
        auto* parameter = parameters[i];
        const auto* stored = settings.find (getParameterShortName (i).toStdString());
        float v = (float) VRTModuleProcessor::storedNumber (stored, (double) parameter->getDefaultValue());

        if (migrate && isMigratedParameter (i))
            v = (float) VRTModuleProcessor::valueFromAmount ((double) v);

        setParameter (i, v);
    }

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DedodorOzideAudioProcessor();
}
