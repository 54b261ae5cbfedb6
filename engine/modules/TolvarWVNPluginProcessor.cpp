/*
 * Maps host parameters to and from the settings of a three-set equaliser: a normal set, a mid set
 * and a side set of nine fields each, plus a channel mode, an Analog switch and an EQ In switch.
 * The audio path runs in sections: drive, optional noise and hum, the normal and/or mid/side
 * filter path, then clipping and the transformer. Ramped switches crossfade through scratch lanes
 * of rampBuffer. prepareToPlay must run first: it sets preparedBlockSize, and restartEffects does
 * nothing while that is zero. parameterSetValue and programApplied keep the filter coefficients in
 * step with eqSettings.
 */
#include "engine/modules/TolvarWVNPluginProcessor.h"

#include "Accelerate.h"

#include <cmath>

namespace TolvarWVN
{

namespace
{
const char* const settingsTag = "VRTWVN500SETTINGS";
constexpr float padRangeDb = 20.0f;
constexpr double padFloorDb = -100.0;
constexpr float clipLevel = 16.0f;

const juce::String* cHiAttenFreq()
{
    static const juce::String table[] { "10kHz", "15kHz", "20kHz" };
    return table;
}

const juce::String* cHiFreq()
{
    static const juce::String table[] { "3kHz", "4kHz", "5kHz", "6kHz", "8kHz", "10kHz", "16kHz" };
    return table;
}

const juce::String* cLoFreq()
{
    static const juce::String table[] { "30Hz", "60Hz", "100Hz" };
    return table;
}

const juce::String* cChannel()
{
    static const juce::String table[] { "Normal", "Mid", "Side" };
    return table;
}

// Set parameters fill indices 0..26, three sets of nine fields; i / parametersPerSet picks the set
// and i % parametersPerSet the field.
bool isSetIndex (int i) noexcept { return i >= 0 && i < 27; }

bool isTaperedAmount (int field) noexcept
{
    // These are the fields stored through amountFromValue and read back through valueFromAmount;
    // parameterHasOldTaper reports the same fields.
    return field == TolvarWvnAudioProcessor::kHiBoost
        || field == TolvarWvnAudioProcessor::kLoBoost
        || field == TolvarWvnAudioProcessor::kLoAtten;
}

// Host values are normalised; anything else (restored text, a careless host) is pulled in.
float normalised (float v, float fallback) noexcept
{
    // NaN or infinity falls back to the field's default; a finite value outside 0..1 is clamped.
    if (! std::isfinite (v))
        return fallback;

    return juce::jlimit (0.0f, 1.0f, v);
}

}

//==============================================================================
double TolvarWvnAudioProcessor::padGainFromNormalised (double v) noexcept
{
    // The normalised value spans 20 dB of cut: v = 1 gives 0 dB (gain 1), v = 0 gives -20 dB (gain
    // 0.1), v = 0.876 gives -2.48 dB (about 0.752). Only inputs below the 0..1 range can reach the
    // -100 dB floor, which then gives a gain of exactly 0.
    const double d = (1.0 - v) * -(double) padRangeDb;
    return d > padFloorDb ? std::pow (10.0, d / 20.0) : 0.0;
}

double TolvarWvnAudioProcessor::normalisedFromPadGain (double g) noexcept
{
    // A zero or negative gain maps to -100 / 20 + 1 = -4, below the 0..1 range.
    if (g <= 0.0)
        return padFloorDb / padRangeDb + 1.0;

    // Inverse of padGainFromNormalised: g = 0.1 gives -20 dB, so -20 / 20 + 1 = 0.
    return std::max (20.0 * std::log10 (g), padFloorDb) / padRangeDb + 1.0;
}

//==============================================================================
TolvarWvnAudioProcessor::TolvarWvnAudioProcessor()
{
    // Read before the program records and parameters are built, because storeValue consults
    // numInputChannels when it handles the channel mode.
    numInputChannels = getTotalNumInputChannels();
    fillProgramRecords();
    addModuleParameters();
}

TolvarWvnAudioProcessor::~TolvarWvnAudioProcessor() = default;

void TolvarWvnAudioProcessor::fillProgramRecords()
{
    static const char* const names[numPrograms] {
        "Default", "BASS- Guitar", "DRUMS- Bright Overheads", "DRUMS- Kick Rock", "DRUMS- Snare Deep",
        "MIX- Drum Bus", "MIX- Master Bus Enhancer", "MIX- Stereo High Spread", "VOCALS- Airy Lead",
        "VOCALS- Female", "VOCALS- Male"
    };

    for (int p = 0; p < numPrograms; ++p)
        programNames[(size_t) p] = names[p];

    // hiAttenFreq, hiAtten, hiBoost, hiFreq, hiQ, loBoost, loFreq, loAtten (internal amounts),
    // then the normalised "Pad" value.
    struct Row { int set; int hiAttenFreq; float hiAtten, hiBoost; int hiFreq; float hiQ, loBoost; int loFreq; float loAtten, pad; };

    // Each row writes into one set only, chosen by its first column; the other sets of that
    // program keep their constructed values. Boost and attenuation columns are internal amounts
    // and are stored as they are, not through amountFromValue.
    static const Row rows[numPrograms] {
        { 0, 1, 0.0f,        0.0f,        3, 0.5f,        0.0f,        1, 0.0f,        1.0f },
        { 0, 1, 1.0f,        1.0f,        0, 0.268f,      0.524f,      1, 0.022f,      0.876f },
        { 0, 1, 0.636f,      0.643f,      3, 1.0f,        0.2679707f,  1, 0.07f,       1.0f },
        { 0, 1, 0.636f,      0.643f,      3, 1.0f,        0.2679707f,  1, 0.07f,       1.0f },
        { 0, 1, 0.671875f,   0.8015117f,  3, 0.772f,      1.0f,        1, 0.6658438f,  1.0f },
        { 0, 0, 0.212f,      0.592f,      1, 0.8328281f,  0.17550005f, 1, 0.068f,      0.98f },
        { 0, 1, 0.212f,      0.592f,      1, 0.8328281f,  0.17550005f, 0, 0.068f,      0.98f },
        { 2, 1, 0.064140625f, 0.388f,     5, 0.7806406f,  0.010253906f, 0, 0.0f,       1.0f },
        { 0, 2, 0.12890625f, 1.0f,        6, 0.34040624f, 0.018f,      1, 0.0f,        1.0f },
        { 0, 1, 0.28304687f, 0.41349995f, 4, 0.90000004f, 0.108f,      1, 0.08528906f, 1.0f },
        { 0, 1, 0.572f,      0.439f,      3, 1.0f,        0.126f,      1, 0.058f,      1.0f },
    };

    for (int p = 0; p < numPrograms; ++p)
    {
        const auto& row = rows[p];
        auto& s = programs[(size_t) p].eqSettings[row.set];

        s.hiAttenFreq = row.hiAttenFreq;
        s.hiAtten = row.hiAtten;
        s.hiBoost = row.hiBoost;
        s.hiFreq = row.hiFreq;
        s.hiQ = row.hiQ;
        s.loBoost = row.loBoost;
        s.loFreq = row.loFreq;
        s.loAtten = row.loAtten;
        // The pad column is normalised and is converted to a linear gain here, e.g. 0.98 gives
        // -0.4 dB, about 0.955.
        s.pad.setTarget (padGainFromNormalised ((double) row.pad));
    }

    // Its row fills set 2 (side), so this program also selects the Side channel mode and a
    // mid/side mix of 1.
    auto& spread = programs[7];
    spread.activeChannel = 2;
    spread.midSideMix.setTarget (1.0);
}

//==============================================================================
juce::String TolvarWvnAudioProcessor::parameterGetName (int i, int) const
{
    static const char* const fieldNames[parametersPerSet] {
        "Hi atten. freq.", "Hi attenuation", "Hi boost", "Hi frequency", "Hi bandwidth",
        "Low boost", "Low frequency", "Low attenuation", "Pad"
    };
    static const char* const setSuffix[TolvarWVNProgram::numSets] { "", " mid", " side" };

    // For example, i = 10 is field 1 of set 1, giving "Hi attenuation mid".
    if (isSetIndex (i))
        return juce::String (fieldNames[i % parametersPerSet]) + setSuffix[i / parametersPerSet];

    switch (i)
    {
        case kActiveChannel: return "Mid / Side";
        case kAnalog:        return "Analog";
        case kEqIn:          return "EQ In";
        default:             return {};
    }
}

juce::String TolvarWvnAudioProcessor::getParameterShortName (int i) const
{
    static const char* const fieldNames[parametersPerSet] {
        "HiAttenFreq", "HiAtten", "HiBoost", "HiFreq", "HiQ", "LoBoost", "LoFreq", "LoAtten", "Pad"
    };
    static const char* const setSuffix[TolvarWVNProgram::numSets] { "", "M", "S" };

    if (isSetIndex (i))
        return juce::String (fieldNames[i % parametersPerSet]) + setSuffix[i / parametersPerSet];

    switch (i)
    {
        case kActiveChannel: return "ActiveChannel";
        case kAnalog:        return "Analog";
        case kEqIn:          return "On";
        default:             return {};
    }
}

int TolvarWvnAudioProcessor::parameterGetNumSteps (int i) const
{
    if (isSetIndex (i))
    {
        switch (i % parametersPerSet)
        {
            // List fields pass their number of choices to stepCount; continuous fields pass 0.
            case kHiAttenFreq: return stepCount (3);
            case kHiFreq:      return stepCount (7);
            case kLoFreq:      return stepCount (3);
            default:           return stepCount (0);
        }
    }

    switch (i)
    {
        case kActiveChannel: return stepCount (3);
        case kAnalog:
        case kEqIn:          return stepCount (2);
        default:             return stepCount (0);
    }
}

float TolvarWvnAudioProcessor::parameterGetDefaultValue (int i) const
{
    if (isSetIndex (i))
    {
        switch (i % parametersPerSet)
        {
            // 0.5 selects the middle list entry, e.g. 15kHz or 6kHz; Pad's 1.0 is 0 dB, i.e. unity
            // gain.
            case kHiAttenFreq:
            case kHiFreq:
            case kHiQ:
            case kLoFreq:      return 0.5f;
            case kPad:         return 1.0f;
            default:           return 0.0f;
        }
    }

    switch (i)
    {
        case kAnalog:
        case kEqIn:          return 1.0f;
        default:             return 0.0f;
    }
}

float TolvarWvnAudioProcessor::valueIn (const TolvarWVNProgram& p, int i) const
{
    if (isSetIndex (i))
    {
        const auto& s = p.eqSettings[i / parametersPerSet];

        switch (i % parametersPerSet)
        {
            // List indices map to index / (count - 1): a three-entry list gives 0, 0.5 or 1, and
            // the seven-entry hi frequency index 3 gives 0.5.
            case kHiAttenFreq: return (float) s.hiAttenFreq * 0.5f;
            case kHiAtten:     return (float) s.hiAtten;
            case kHiBoost:     return (float) valueFromAmount (s.hiBoost);
            case kHiFreq:      return (float) s.hiFreq / 6.0f;
            case kHiQ:         return (float) s.hiQ;
            case kLoBoost:     return (float) valueFromAmount (s.loBoost);
            case kLoFreq:      return (float) s.loFreq * 0.5f;
            case kLoAtten:     return (float) valueFromAmount (s.loAtten);
            // Reports the pad's target rather than its current ramp position, so the host sees the
            // value being ramped to.
            case kPad:         return (float) normalisedFromPadGain (s.pad.target);
            default:           return 0.0f;
        }
    }

    switch (i)
    {
        // Normal, Mid and Side give 0, 0.5 and 1.
        case kActiveChannel: return (float) p.activeChannel * 0.5f;
        case kAnalog:        return p.analog.switchValue();
        case kEqIn:          return p.eqIn.switchValue();
        default:             return 0.0f;
    }
}

void TolvarWvnAudioProcessor::storeValue (TolvarWVNProgram& p, int i, float v) const
{
    if (i < 0 || i >= numParameters)
        return;

    // Normalising here means a non-finite host value stores the field's default instead.
    v = normalised (v, parameterGetDefaultValue (i));

    if (isSetIndex (i))
    {
        auto& s = p.eqSettings[i / parametersPerSet];

        switch (i % parametersPerSet)
        {
            case kHiAttenFreq: s.hiAttenFreq = listIndex (v, 3); break;
            case kHiAtten:     s.hiAtten = v; break;
            case kHiBoost:     s.hiBoost = amountFromValue (v); break;
            case kHiFreq:      s.hiFreq = listIndex (v, 7); break;
            case kHiQ:         s.hiQ = v; break;
            case kLoBoost:     s.loBoost = amountFromValue (v); break;
            case kLoFreq:      s.loFreq = listIndex (v, 3); break;
            case kLoAtten:     s.loAtten = amountFromValue (v); break;
            case kPad:         s.pad.setTarget (padGainFromNormalised (v)); break;
            default:           break;
        }

        return;
    }

    switch (i)
    {
        case kActiveChannel:
            // Mid and Side are only selectable with exactly two input channels; otherwise the mode
            // is forced to Normal. Both Mid and Side set the mid/side mix target to 1.
            p.activeChannel = numInputChannels == 2 ? listIndex (v, 3) : 0;
            p.midSideMix.setTarget (p.activeChannel >= 1 ? 1.0 : 0.0);
            break;

        // Switches latch at 0.5 and ramp between 0 and 1 instead of jumping.
        case kAnalog: p.analog.setTarget (v >= 0.5f ? 1.0 : 0.0); break;
        case kEqIn:   p.eqIn.setTarget (v >= 0.5f ? 1.0 : 0.0); break;
        default:      break;
    }
}

void TolvarWvnAudioProcessor::parameterSetValue (int i, float v)
{
    if (i < 0 || i >= numParameters)
        return;

    storeValue (parameterBlock(), i, v);

    // Boost saturation follows the Analog switch, so it is refreshed whenever that switch changes.
    if (i == kAnalog)
        updateBoostSaturation();

    if (! isSetIndex (i))
        return;

    const int set = i / parametersPerSet;
    const auto& s = eqSettings[set];
    // Only the filters of the changed set are retuned, and only the band that the field belongs
    // to.
    auto& filters = filterSet (set);

    // Without stereo input the mid and side filters stay untouched; retuneAllSets brings them up
    // to date on restart or when a program is applied.
    if (set != 0 && numInputChannels != 2)
        return;

    switch (i % parametersPerSet)
    {
        case kHiAttenFreq:
        case kHiAtten:  filters.setHiAtten (s.hiAttenFreq, s.hiAtten); break;
        case kHiBoost:
        case kHiFreq:
        case kHiQ:      filters.setHi (s.hiFreq, s.hiBoost, s.hiQ); break;
        // Pad is a ramped gain applied per sample in processSection, so no filter needs retuning.
        case kPad:      break;
        // The remaining fields (low boost, low frequency, low attenuation) all drive the low band.
        default:        filters.setLo (s.loFreq, s.loBoost, s.loAtten); break;
    }
}

juce::String TolvarWvnAudioProcessor::parameterGetText (int i, float v, int) const
{
    if (isSetIndex (i))
    {
        switch (i % parametersPerSet)
        {
            case kHiAttenFreq: return textList (v, cHiAttenFreq(), 3);
            case kHiFreq:      return textList (v, cHiFreq(), 7);
            case kLoFreq:      return textList (v, cLoFreq(), 3);
            // Undoes the pad mapping in dB: v = 0.876 displays as "-2.5dB".
            case kPad:         return juce::String ((double) ((v - 1.0f) * padRangeDb), 1) + "dB";
            default:           return textAmount (v);
        }
    }

    switch (i)
    {
        case kActiveChannel: return textList (v, cChannel(), 3);
        case kAnalog:
        case kEqIn:          return textSwitch (v, cOffOn());
        default:             return {};
    }
}

float TolvarWvnAudioProcessor::parameterGetValueForText (int i, const juce::String& text) const
{
    if (isSetIndex (i))
    {
        switch (i % parametersPerSet)
        {
            // Each fallback equals that field's default from parameterGetDefaultValue.
            case kHiAttenFreq: return parseList (text, cHiAttenFreq(), 3, 0.5f);
            case kHiFreq:      return parseList (text, cHiFreq(), 7, 0.5f);
            case kLoFreq:      return parseList (text, cLoFreq(), 3, 0.5f);
            // "-2.5dB" gives -2.5 / 20 + 1 = 0.875. Out-of-range text is clamped later by
            // storeValue.
            case kPad:         return readNumber (text.replace ("dB", "")) / padRangeDb + 1.0f;
            default:           return parseAmount (text);
        }
    }

    switch (i)
    {
        case kActiveChannel: return parseList (text, cChannel(), 3, 0.0f);
        case kAnalog:
        case kEqIn:          return parseOnOff (text, true);
        default:             return 0.0f;
    }
}

//==============================================================================
TolvarWVNFilters& TolvarWvnAudioProcessor::filterSet (int set) noexcept
{
    switch (set)
    {
        case 1:  return midFilters;
        case 2:  return sideFilters;
        // Set 1 is mid and set 2 is side; set 0 and any other value select the normal filters.
        default: return stereoFilters;
    }
}

void TolvarWvnAudioProcessor::retuneSet (int set)
{
    const auto& s = eqSettings[set];
    auto& filters = filterSet (set);
    filters.setLo (s.loFreq, s.loBoost, s.loAtten);
    filters.setHi (s.hiFreq, s.hiBoost, s.hiQ);
    filters.setHiAtten (s.hiAttenFreq, s.hiAtten);
}

void TolvarWvnAudioProcessor::retuneAllSets()
{
    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
        retuneSet (set);
}

void TolvarWvnAudioProcessor::updateBoostSaturation() noexcept
{
    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
        filterSet (set).boostSaturation = analog.target >= 0.5;
}

void TolvarWvnAudioProcessor::applyProgram (int index)
{
    // An out-of-range program index is clamped, e.g. 20 selects the last program.
    const auto& record = programs[(size_t) juce::jlimit (0, numPrograms - 1, index)];

    // The live pad ramps are kept across applyProgramRecord and only their targets are taken from
    // the record. A program change then fades each pad from its current gain instead of jumping to
    // the record's ramp state.
    RampedValue livePads[TolvarWVNProgram::numSets];
    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
        livePads[set] = eqSettings[set].pad;

    applyProgramRecord (record);

    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
    {
        eqSettings[set].pad = livePads[set];
        eqSettings[set].pad.setTarget (record.eqSettings[set].pad.target);
    }

    // Retunes every filter set and the saturation flag to match the new settings.
    programApplied();
}

void TolvarWvnAudioProcessor::programApplied()
{
    retuneAllSets();
    updateBoostSaturation();
}

void TolvarWvnAudioProcessor::numChannelsChanged()
{
    numInputChannels = getTotalNumInputChannels();
}

void TolvarWvnAudioProcessor::prepareRamps (double sampleRate) noexcept
{
    // The pads inside every stored program record are prepared too, because applying a record
    // copies its ramped values into the live block.
    prepareRampedValues (sampleRate);

    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
    {
        eqSettings[set].pad.prepare (sampleRate);

        for (auto& record : programs)
            record.eqSettings[set].pad.prepare (sampleRate);
    }
}

//==============================================================================
void TolvarWvnAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    numInputChannels = getTotalNumInputChannels();
    const int blockSize = juce::jmax (1, samplesPerBlock);

    // The normal set runs every input channel; mid and side run one each.
    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
    {
        filterSet (set).setMaximumBlockSize (blockSize);
        // Set 0 processes every input channel; the mid and side sets each process the one derived
        // signal.
        filterSet (set).prepareToPlay (sampleRate, set == 0 ? numInputChannels : 1);
    }

    transfo.setMaximumBlockSize (blockSize);
    hum.setMaximumBlockSize (blockSize);
    transfo.prepareToPlay (sampleRate, numInputChannels);
    hum.prepareToPlay (sampleRate, numInputChannels);

    // Thirteen scratch lanes (0..12) plus one dry lane per input channel at 13 + c; the lane map
    // is given in processSection.
    rampBuffer.setSize (numInputChannels + 13, blockSize, false, false, true);
    // Set before restartEffects, which returns early while preparedBlockSize is still 0.
    preparedBlockSize = blockSize;

    restartEffects();
}

void TolvarWvnAudioProcessor::restartEffects() noexcept
{
    if (preparedBlockSize == 0)
        return;

    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
        filterSet (set).restart();

    // Stereo-only modes fall back to Normal whenever the channel count is not two.
    if (numInputChannels != 2)
    {
        activeChannel = 0;
        midSideMix.setTarget (0.0);
    }

    // The normal filters' sample rate comes from the prepareToPlay call above.
    prepareRamps (stereoFilters.sampleRate);
    retuneAllSets();
    updateBoostSaturation();

    // settle runs last, after the coefficients have been recomputed by retuneAllSets.
    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
        filterSet (set).settle();
}

void TolvarWvnAudioProcessor::releaseResources()
{
    // Under the VST3 wrapper the filters and hum keep their resources.
    if (wrapperType == wrapperType_VST3)
        return;

    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
        filterSet (set).releaseResources();

    hum.releaseResources();
}

void TolvarWvnAudioProcessor::processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const ScopedAudioThread audioThread (*this);
    // Queued parameter changes are applied before any sample is processed, so the ramps and
    // targets read below are current.
    applyPendingChanges();

    sanitiseInput (buffer, numInputChannels);
    // Passing preparedBlockSize keeps each section within the rampBuffer length allocated in
    // prepareToPlay.
    processInSections (buffer, buffer.getNumChannels(), preparedBlockSize,
                       [this] (juce::AudioSampleBuffer& section) { processSection (section); });
    checkOutput (buffer, numInputChannels);
}

void TolvarWvnAudioProcessor::resetSignalState() noexcept
{
    for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
        filterSet (set).reset();

    // The hum generator is left as it is; only the filters and the transformer lose their signal
    // history.
    transfo.reset();
}

void TolvarWvnAudioProcessor::processSection (juce::AudioSampleBuffer& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    // Channels beyond the input count are never processed; they are cleared at the end.
    const int numChannels = juce::jmin (numInputChannels, buffer.getNumChannels());
    const auto len = (vDSP_Length) juce::jmax (0, n);

    // Mid/side needs exactly two channels.
    if ((midSideMix.isRamping() || midSideMix.target >= 0.5) && numChannels != 2)
    {
        // Mid/side is collapsed to Normal at once whenever the section does not have exactly two
        // channels.
        midSideMix.jumpTo (0.0);
    }

    // With EQ In fully off and not fading, the whole chain is skipped (drive, Analog stage and
    // filters included) and the input passes through unchanged.
    if (n > 0 && ! (eqIn.target < 0.5 && ! eqIn.isRamping()))
    {
        // Lane map: 0 mid, 1 side, 2 EQ In ramp, 3 its complement, 4 Analog ramp, 5 its
        // complement, 6..8 pad gains of the normal, mid and side sets, 9 mid/side ramp, 10 its
        // complement, 11 and 12 input copies and scratch, 13 + c the dry signal weighted for the
        // EQ In crossfade.
        rampBuffer.setSize (numChannels + 13, n, false, false, true);

        auto ch = [this] (int index) { return rampBuffer.getWritePointer (index); };
        auto x = [&buffer] (int c) { return buffer.getWritePointer (c); };
        const float one = 1.0f, minusOne = -1.0f;

        auto complement = [&] (int from, int to)
        {
            // Writes 1 - from into to: a ramp value of 0.25 gives 0.75.
            vDSP_vsmul (ch (from), 1, &minusOne, ch (to), 1, len);
            vDSP_vsadd (ch (to), 1, &one, ch (to), 1, len);
        };

        for (int set = 0; set < TolvarWVNProgram::numSets; ++set)
            eqSettings[set].pad.fillBlock (ch (6 + set), n);

        const bool midSideRamping = midSideMix.isRamping();
        if (midSideRamping)
        {
            midSideMix.fillBlock (ch (9), n);
            complement (9, 10);
        }

        const bool analogRamping = analog.isRamping();
        if (analogRamping)
        {
            analog.fillBlock (ch (4), n);
            complement (4, 5);
        }

        const bool eqInRamping = eqIn.isRamping();
        if (eqInRamping)
        {
            eqIn.fillBlock (ch (2), n);
            complement (2, 3);

            // The dry share x * (1 - eqIn) is taken before the drive and is added back after the
            // undrive, completing the crossfade.
            for (int c = 0; c < numChannels; ++c)
                vDSP_vmul (x (c), 1, ch (3), 1, ch (13 + c), 1, len);
        }

        const bool analogOn = analog.target >= 0.5;
        const float drive = (float) driveFactor;

        // The signal is scaled up by driveFactor for the Analog stage and the filters, and divided
        // back down at the end.
        for (int c = 0; c < numChannels; ++c)
            vDSP_vsmul (x (c), 1, &drive, x (c), 1, len);

        if (analogOn)
        {
            // Noise and hum follow the Analog target, so they are added from the first section of
            // a fade-in.
            addAnalogNoise (buffer, numChannels, n);

            hum.processEachChannel (buffer.getArrayOfWritePointers(), numChannels, n);
        }

        const bool midSideOn = midSideMix.target >= 0.5;

        // During a Normal <-> Mid/Side fade both paths run on the same input and are mixed.
        if (midSideRamping)
        {
            // The raw inputs are kept because the normal path below overwrites x in place and the
            // mid/side path needs the same input.
            std::copy (x (0), x (0) + n, ch (11));
            std::copy (x (1), x (1) + n, ch (12));
        }

        if (! midSideOn || midSideRamping)
        {
            // The normal path is scaled by the normal set's pad (lane 6) before filtering.
            for (int c = 0; c < numChannels; ++c)
                vDSP_vmul (x (c), 1, ch (6), 1, x (c), 1, len);

            stereoFilters.processChannels (buffer.getArrayOfWritePointers(), numChannels, n);

            if (midSideRamping)
                for (int c = 0; c < numChannels; ++c)
                    vDSP_vmul (x (c), 1, ch (10), 1, x (c), 1, len);
        }

        if (midSideOn || midSideRamping)
        {
            const float* left = midSideRamping ? ch (11) : x (0);
            const float* right = midSideRamping ? ch (12) : x (1);
            const float half = 0.5f;
            float* mid = ch (0);
            float* side = ch (1);

            // Mid is half the sum and side half the difference (right minus left); each is scaled
            // by its own set's pad gain.
            vDSP_vadd (left, 1, right, 1, mid, 1, len);
            vDSP_vsmul (mid, 1, &half, mid, 1, len);
            vDSP_vmul (mid, 1, ch (7), 1, mid, 1, len);
            vDSP_vsub (right, 1, left, 1, side, 1, len);
            vDSP_vsmul (side, 1, &half, side, 1, len);
            vDSP_vmul (side, 1, ch (8), 1, side, 1, len);

            midFilters.processSamples (mid, n, 0);
            sideFilters.processSamples (side, n, 0);

            if (midSideRamping)
            {
                // x += (M +- S) * weight, with channel 11 free again as scratch.
                float* work = ch (11);
                vDSP_vadd (mid, 1, side, 1, work, 1, len);
                vDSP_vmul (work, 1, ch (9), 1, work, 1, len);
                vDSP_vadd (x (0), 1, work, 1, x (0), 1, len);
                vDSP_vsub (side, 1, mid, 1, work, 1, len);
                vDSP_vmul (work, 1, ch (9), 1, work, 1, len);
                vDSP_vadd (x (1), 1, work, 1, x (1), 1, len);
            }
            else
            {
                // Without a fade the mid/side result overwrites x directly.
                vDSP_vadd (mid, 1, side, 1, x (0), 1, len);
                vDSP_vsub (side, 1, mid, 1, x (1), 1, len);
            }
        }

        if (analogOn || analogRamping)
        {
            const float low = -clipLevel, high = clipLevel;

            if (analogRamping)
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    // The dry share x * (1 - analog) is saved to lane 11, free again by now,
                    // before clipping. The processed signal is then weighted by analog and the dry
                    // share added back.
                    vDSP_vmul (x (c), 1, ch (5), 1, ch (11), 1, len);
                    // Clips at ±clipLevel on the driven signal: a driven sample of 20 becomes 16.
                    vDSP_vclip (x (c), 1, &low, &high, x (c), 1, len);
                    transfo.processSamples (x (c), n, c);
                    vDSP_vmul (x (c), 1, ch (4), 1, x (c), 1, len);
                    vDSP_vadd (x (c), 1, ch (11), 1, x (c), 1, len);
                }
            }
            else
            {
                for (int c = 0; c < numChannels; ++c)
                    vDSP_vclip (x (c), 1, &low, &high, x (c), 1, len);

                transfo.processChannels (buffer.getArrayOfWritePointers(), numChannels, n);
            }
        }

        // Reverses the drive gain applied before the Analog stage.
        const float undrive = (float) (1.0 / driveFactor);

        for (int c = 0; c < numChannels; ++c)
        {
            vDSP_vsmul (x (c), 1, &undrive, x (c), 1, len);

            if (eqInRamping)
            {
                vDSP_vmul (x (c), 1, ch (2), 1, x (c), 1, len);
                // Wet * eqIn plus the stored dry * (1 - eqIn) completes the EQ In crossfade.
                vDSP_vadd (x (c), 1, ch (13 + c), 1, x (c), 1, len);
            }
        }
    }

    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    // Output channels past the input count are cleared on every path, including the skipped chain
    // above.
    for (int c = juce::jmax (0, numInputChannels); c < numOutputs; ++c)
        buffer.clear (c, 0, n);
}

//==============================================================================
void TolvarWvnAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The settings tag marks this module's data in the saved state, and the same tag is passed
    // back when the state is read.
    writeModuleSettings (settingsTag, destData);
}

void TolvarWvnAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    readModuleSettings (data, sizeInBytes, settingsTag);
}

bool TolvarWvnAudioProcessor::parameterHasOldTaper (int i) const
{
    // Only the tapered amount fields (hi boost, low boost, low attenuation) of each set use the
    // old taper.
    return isSetIndex (i) && isTaperedAmount (i % parametersPerSet);
}

} // namespace TolvarWVN
