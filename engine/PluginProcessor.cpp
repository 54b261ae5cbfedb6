/*
 * Host-facing processor that runs three module processors (pre, comp, EQ) in series, in one of
 * numOrders orders, and presents their parameters to the host as one flat list. Host indices are
 * split by compOffset and eqOffset into module-local ones, and the modules' parameter events are
 * shifted back by offsetOf before they are forwarded. State is saved as a single settings tag
 * holding every host parameter by short name. It is restored with conversion of old tapers and a
 * guard that ignores program changes for a short time after a load.
 */
#include "engine/PluginProcessor.h"
#include "engine/TolvarCorvexParameter.h"

#include <cmath>

namespace
{
// The tag of the single element that createSettingsText writes and that readSettings requires,
// ignoring case.
constexpr const char* settingsTag = "CORVEXSETTINGS";
// The host index of Link, which restoreParameters turns off before its loop.
constexpr int linkParameter = 2;

// Position 5v + 0.5 of an "Order" value, as every stepped value: the product in float, the
// addition in double; its truncation toward zero is the step k.
double orderPosition (float v) noexcept
{
    // Example: v = 0.6 gives 3.0 + 0.5 = 3.5, so k = 3; v = -0.1 gives 0.0, so k = 0.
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

    // The processor listens to each module so that the modules' value changes and gestures reach
    // the host under shifted indices.
    for (auto* module : modules())
        module->addListener (this);

    // The three hum generators are each given the one humRender, which prepareToPlay prepares for
    // the block size.
    for (auto* hum : { &preProcessor.hum, &compProcessor.hum, &eqProcessor.hum })
        hum->shareRendersWith (&humRender);

    // One wrapper parameter per host index, each referring back to this processor by its index.
    for (int i = 0; i < numHostParameters; ++i)
        addParameter (new TolvarCorvexParameter (*this, i));
}

DedodorOzideAudioProcessor::~DedodorOzideAudioProcessor() = default;

// Maps a host index to its module by offset bands: [0, compOffset) is pre, [compOffset, eqOffset)
// is comp, [eqOffset, orderParameter) is EQ. Example: index eqOffset + 2 gives EQ with local index
// 2. Order and any out-of-range index give null and leave localIndex untouched.
VRTModuleProcessor* DedodorOzideAudioProcessor::moduleForParameter (int index, int& localIndex) noexcept
{
    if (index < 0 || index >= orderParameter)
        return nullptr;

    static constexpr int offsets[] { 0, compOffset, eqOffset };
    const auto id = index < compOffset ? pre : (index < eqOffset ? comp : eq);
    localIndex = index - offsets[id];
    return modules()[(size_t) id];
}

bool DedodorOzideAudioProcessor::governsOthers (int index) const noexcept
{
    auto local = 0;
    const auto* module = moduleForParameter (index, local);
    return module != nullptr && module->governsOthers (local);
}

// Splits the 64-bit host mask into one 32-bit local mask per module: the mask is shifted down by
// the module's first index and then keeps only that module's width of bits. Example: host bit
// compOffset + 2 reaches comp as local bit 2.
void DedodorOzideAudioProcessor::holdAgainstMirrors (juce::uint64 mask, bool held) noexcept
{
    static constexpr int offsets[] { 0, compOffset, eqOffset, orderParameter };

    for (size_t m = 0; m < 3; ++m)
    {
        const auto width = offsets[m + 1] - offsets[m];
        modules()[m]->holdAgainstMirrors ((juce::uint32) ((mask >> offsets[m]) & ((juce::uint64 (1) << width) - 1)), held);
    }
}

int DedodorOzideAudioProcessor::offsetOf (const juce::AudioProcessor* processor) const noexcept
{
    if (processor == &compProcessor)
        return compOffset;

    if (processor == &eqProcessor)
        return eqOffset;

    // Pre, and any processor that is neither comp nor EQ, takes offset 0.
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

    // Each pass finishes for all modules before the next one starts: first all end, then all
    // prepare, then all begin.
    for (auto* module : modules())
        module->prepareToPlay (sampleRate, samplesPerBlock);

    for (auto* module : modules())
        module->beginAudio();

    // Asks the next non-empty processBlock to restart every module's effects once; bypassed blocks
    // neither consume nor clear this request.
    restartPending.store (true, std::memory_order_release);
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

    // The relaxed load skips the read-modify-write on most blocks. Only the exchange that finds
    // true restarts, so exactly one block acts on a request; an empty block leaves the flag set.
    const bool restart = buffer.getNumSamples() > 0
                      && restartPending.load (std::memory_order_relaxed)
                      && restartPending.exchange (false, std::memory_order_acq_rel);

    runChain (buffer, midi, &juce::AudioProcessor::processBlock, restart);

    const auto numSamples = buffer.getNumSamples();
    // Output channels beyond the inputs are cleared after the chain. Example: one input and two
    // outputs leave channel 1 silent.
    const auto lastChannel = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int c = getTotalNumInputChannels(); c < lastChannel; ++c)
        buffer.clear (c, 0, numSamples);
}

void DedodorOzideAudioProcessor::processBlockBypassed (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    // The audio passes unchanged, but never as Inf or NaN (nor beyond the modules' input limit).
    VRTModuleProcessor::sanitiseInput (buffer, buffer.getNumChannels());
    runChain (buffer, midi, &juce::AudioProcessor::processBlockBypassed, false);
}

void DedodorOzideAudioProcessor::runChain (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi, ModuleCall call, bool restart)
{
    // One load per block: the slots of one permutation, never a mix of two.
    const auto& order = orderPermutations[getOrderIndex()];

    // The modules run in the permutation's slot order, each working in place on the same buffer.
    for (auto id : order)
    {
        auto& module = *modules()[(size_t) id];
        // The scope lasts for the rest of this iteration, so pending changes, the restart and the
        // processing call all run inside it.
        const VRTModuleProcessor::ScopedAudioThread audioThread (module);
        module.applyPendingChanges();

        if (restart)
            module.restartEffects();

        (module.*call) (buffer, midi);
    }
}

//==============================================================================
int DedodorOzideAudioProcessor::getCurrentProgram()
{
    // The program number is taken from the pre module alone; setCurrentProgram keeps all modules
    // on the same index.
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
    // A program change within programGuardMs of a guarded state load is ignored, so it cannot
    // overwrite the values just restored.
    if (stateRestored && currentTimeMs() - lastStateLoadTime < programGuardMs)
        return;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    setParameter (orderParameter, 0.0f);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    for (auto* module : modules())
        module->setCurrentProgram (index);

    // Every value reads as the program's now, parked or not: the host hears them at once.
    reportToHost (~juce::uint64 (0), true);
}

void DedodorOzideAudioProcessor::reportToHost (juce::uint64 parameters, bool program)
{
    const auto& all = getParameters();

    // Only the first 64 parameters fit in the mask; each set bit sends that parameter's current
    // value to the host listeners.
    for (int i = 0; i < juce::jmin (64, all.size()); ++i)
        if ((parameters & (juce::uint64 (1) << i)) != 0)
            sendParamChangeMessageToListeners (i, all[i]->getValue());

    if (program)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

//==============================================================================
void DedodorOzideAudioProcessor::audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float)
{
    // The module-local index is shifted to its host index; a result outside the host range is not
    // reported.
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
    // Gesture indices are shifted the same way, but without the range check used for value
    // changes.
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

    // The host short name is keyPrefix for the host index followed by the module's own short name;
    // Order gets its fixed name and any other index an empty one.
    if (const auto* module = moduleForParameter (index, local))
        return TolvarCorvexParameter::keyPrefix (index) + module->getParameterShortName (local);

    return index == orderParameter ? juce::String ("Order") : juce::String();
}

float DedodorOzideAudioProcessor::getOrderValue() const noexcept
{
    // Inverse of setOrderValue: step k is reported as k / 5, so step 3 reads as 0.6.
    return (float) getOrderIndex() / 5.0f;
}

void DedodorOzideAudioProcessor::setOrderValue (float v) noexcept
{
    // k = (int) (5v + 0.5), truncated toward zero; a k outside 0..5 (NaN included) is ignored.
    const double position = orderPosition (v);

    // Example: v = -0.3 gives -1.5 + 0.5 = -1.0, which is ignored. NaN fails both comparisons and
    // is ignored as well.
    if (! (position > -1.0 && position < (double) numOrders))
        return;

    const int k = (int) position;
    // The index is stored atomically, and moduleOrder is then filled from the same permutation
    // row.
    orderIndex.store (k, std::memory_order_release);

    for (int s = 0; s < 3; ++s)
        moduleOrder[s] = orderPermutations[k][s];
}

juce::String DedodorOzideAudioProcessor::orderText (float v)
{
    static const juce::String cModule[] { "Pre", "Comp", "EQ" };

    const double position = orderPosition (v);
    // Unlike setOrderValue, a position outside 1..numOrders falls back to order 0 instead of being
    // ignored.
    const int k = (position >= 1.0 && position < (double) numOrders) ? (int) position : 0;
    const auto& order = orderPermutations[k];

    // Example: a permutation {comp, pre, eq} reads "Comp Pre EQ".
    return cModule[order[0]] + " " + cModule[order[1]] + " " + cModule[order[2]];
}

float DedodorOzideAudioProcessor::orderValueForText (const juce::String& text)
{
    // Each step's text is compared ignoring case; unknown text gives 0, the first order.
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
    // The text is built as UTF-8: the tag, a Version attribute, then one name="value" attribute
    // per host parameter in index order, each value in its 0..1 form.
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

    // A blob that parses but carries another tag is rejected just like one that does not parse.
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
    restoreState (data, sizeInBytes, true);
}

// A program's state (VST2's program chunk) restores the values without arming the program
// guard: a host may send one just before it selects a program.
void DedodorOzideAudioProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes, false);
}

void DedodorOzideAudioProcessor::restoreState (const void* data, int sizeInBytes, bool armProgramGuard)
{
    if (const auto settings = readSettings (data, sizeInBytes))
    {
        const auto& parameters = getParameters();
        // Values are captured before the restore and compared after it, so the host hears only the
        // parameters the load actually changed.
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

    // The guard is armed even when the data is rejected.
    if (armProgramGuard)
    {
        lastStateLoadTime = currentTimeMs();
        stateRestored = true;
    }
}

void DedodorOzideAudioProcessor::restoreParameters (const VRTSettingsElement& settings)
{
    const int version = VRTModuleProcessor::settingsVersionNumber (settings);
    const bool migrate = version < VRTModuleProcessor::firstCurrentTaperVersion;

    // Settings of version 104 or older first reset Order to the first permutation. Older versions
    // store amounts on the old taper, and valueFromAmount converts those parameters one by one.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

    if (version <= 104)
        setParameter (orderParameter, 0.0f);

    // Link off first, so that restoring the two gains does not mirror one onto the other;
    // the stored Link value follows in the loop.
    setParameter (linkParameter, 0.0f);

    const auto& parameters = getParameters();

    // A name that is not found in the settings loads that parameter's default value.
    for (int i = 0; i < getNumParameters(); ++i)
    {
        auto* parameter = parameters[i];
        const auto* stored = settings.find (getParameterShortName (i).toStdString());
        float v = (float) VRTModuleProcessor::storedNumber (stored, (double) parameter->getDefaultValue());

        if (migrate && isMigratedParameter (i))
            v = (float) VRTModuleProcessor::valueFromAmount ((double) v);

        // Order and Link are set again here from their stored values, after the resets above.
        setParameter (i, v);
    }

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host takes ownership of the returned processor.
    return new DedodorOzideAudioProcessor();
}
