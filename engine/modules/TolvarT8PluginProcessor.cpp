/*
 * Runs a compressor module. Its program block of ramped and plain fields is filled from a factory
 * table, and every parameter change writes into the block and then pushes resistances, ratio,
 * side-chain filter and bias trim to the compression engine through updateCompression.
 * processBlock cuts the buffer into sections of the prepared size. processSection drives the
 * signal, optionally adds noise and hum, compresses, then clips and runs the transformer when
 * Analog is on, removes the drive, updates a gain-reduction meter and crossfades with the input
 * while bypass ramps. Nothing is processed until prepareToPlay has seen a positive sample rate;
 * until then sections pass audio unchanged.
 */
#include "engine/modules/TolvarT8PluginProcessor.h"

#include "Accelerate.h"

#include <cmath>
#include <cstdlib>

namespace TolvarT8
{

namespace
{
// Every three-way switch (attack, release, ratio, side-chain filter) has valid indices 0..2 only.
constexpr int numPositions = 3;

// Attack and release resistances (ohms) of the three switch positions.
constexpr double attackPositionOhms[numPositions] { 467.73, 22467.07, 97000.0 };
// Both resistance tables follow cTiming's order, from index 0 "Fast" to index 2 "Slow", with
// resistance rising in that order.
constexpr double releasePositionOhms[numPositions] { 255000.0, 942517.99, 4590000.0 };

// Continuous controls: a potentiometer of Rpot (wiper part x Rpot in parallel with Rpar)
// in series with the rest of the track.
constexpr double contAttackPotOhms = 100000.0, contAttackParallelOhms = 470.0;
// Release uses the same network as attack. At r = 0.5, 2.5 MΩ in parallel with 270 kΩ is about
// 243.7 kΩ, and adding the remaining 2.5 MΩ gives about 2.744 MΩ.
constexpr double contReleasePotOhms = 5000000.0, contReleaseParallelOhms = 270000.0;

// Index 0 has no corner; updateCompression disables the filter for it instead of designing one.
// Indices 1 and 2 match cHPF's texts.
constexpr double sideChainCornersHz[numPositions] { 0.0, 100.0, 300.0 };

// 1 / (1/x + 1/y); an open branch (x = 0) shorts the pair.
double parallel (double x, double y) noexcept
{
    if (x == 0.0 || y == 0.0)
        return 0.0;

    return 1.0 / (1.0 / x + 1.0 / y);
}

// Entries follow the parameter index order; inRange guards every lookup into these tables.
const char* const parameterNames[Nqet8AudioProcessor::numParameters] {
    "Input", "Output", "Attack", "Release", "Mix", "Ratio", "SC High Pass Filter",
    "Continuous Attack", "Continuous Release", "Stereo Link", "Bypass", "Continuous ON",
    "Link ON", "Analog ON"
};

const char* const shortNames[Nqet8AudioProcessor::numParameters] {
    "Input", "Output", "Attack", "Release", "Mix", "Ratio", "HPF",
    "ContAttack", "ContRelease", "StereoLink", "Bypass", "ContOn", "LinkOn", "AnalogOn"
};

// Defaults in index order: attack 1.0 is Slow, release 0 is Fast, ratio 0 is 4:1, the side-chain
// filter is off, Analog is on, and the continuous controls and link amount sit at 0.5.
constexpr float defaultValues[Nqet8AudioProcessor::numParameters] {
    0.3f, 0.3f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f
};

// Steps of the stepped parameters; 0 = continuous.
constexpr int positionsOf[Nqet8AudioProcessor::numParameters] {
    // 2 marks the on/off switches, 3 the three-position switches, and 0 the continuous values.
    0, 0, 3, 3, 0, 3, 3, 0, 0, 0, 2, 2, 2, 2
};

bool inRange (int i) noexcept { return i >= 0 && i < Nqet8AudioProcessor::numParameters; }

// A three-position switch: the nearest of 0, 0.5 and 1, the same rule as its text.
int positionOf (float v) noexcept { return VRTModuleProcessor::listIndex (v, numPositions); }

// Switch-like members are on only strictly above one half; their texts follow the same rule.
double switchOf (float v) noexcept { return v > 0.5f ? 1.0 : 0.0; }

// One factory row. Its fields map one to one onto the program record, with linkOn becoming a 0 or
// 1 ramp target.
struct ProgramValues
{
    const char* name;
    double inputLevel, outputLevel;
    int attack, release;
    double mix;
    int ratio, scHpf;
    double contAttack, contRelease, stereoLink;
    bool contOn, linkOn;
};

// Factory programs 1..10 (program 0 is the construction block). Values are single precision.
const ProgramValues factoryPrograms[] {
    { "BASS GUITAR- Clean",          0.11100001f, 0.05600001f,  2, 0, 0.8f,        0, 1, 0.468f,       1.0f,        0.5f,   true,  false },
    { "BASS GUITAR- Dist",           0.20100005f, 0.047000006f, 2, 0, 1.0f,        2, 1, 0.848f,       1.0f,        0.5f,   true,  false },
    { "DRUMS- Parallel Compression", 0.149f,      0.069000006f, 2, 0, 0.252f,      1, 1, 0.112f,       0.892f,      0.608f, true,  true  },
    { "DRUMS- Room Ala Kolvan",      0.43050003f, 0.061000004f, 2, 0, 0.708f,      0, 1, 0.0f,         0.86596876f, 0.5f,   true,  false },
    { "DRUMS- Snappy Snare",         0.14600001f, 0.049000002f, 2, 0, 1.0f,        0, 0, 0.212f,       0.88f,       0.5f,   true,  false },
    { "MIX- Master Mix",             0.03595704f, 0.12832423f,  1, 1, 0.26128125f, 0, 1, 0.412f,       0.7200001f,  0.5f,   true,  false },
    { "MIX- Pumpy Drum Bus",         0.46450007f, 0.035000004f, 1, 0, 0.888f,      1, 1, 0.0f,         0.672f,      1.0f,   true,  true  },
    { "VOCALS- Basic",               0.121f,      0.075f,       2, 0, 0.696f,      0, 0, 0.5f,         1.0f,        0.5f,   true,  false },
    { "VOCALS- Rock All In",         0.26900008f, 0.10200001f,  2, 0, 1.0f,        2, 0, 0.37600002f,  1.0f,        0.5f,   true,  false },
    { "VOCALS- Smooth",              0.127f,      0.081f,       1, 0, 0.504f,      0, 1, 0.5145781f,   1.0f,        0.5f,   false, false },
};
} // namespace

//==============================================================================
TolvarT8Program::TolvarT8Program() noexcept
{
    // Construction state: levels, mix, link amount and Analog ramp in from 0 over 100 samples.
    inputLevel.setTarget (0.075);
    outputLevel.setTarget (0.075);
    mix.setTarget (1.0);
    stereoLink.setTarget (0.5);
    analogOn.setTarget (1.0);
}

//==============================================================================
const char* const Nqet8AudioProcessor::settingsTag = "VRTT8500SETTINGS";

// The compressor is given a pointer to the live parameter block.
Nqet8AudioProcessor::Nqet8AudioProcessor()
    : compressor (&parameterBlock()),
      meterCoefficient (0.0)
{
    // Until prepareToPlay tells the block length, the meter falls as for 512-sample blocks
    // at 44.1 kHz.
    const double t = 512.0 / 44100.0;
    // t is about 0.01161 s, which is the coefficient used until prepareToPlay or processSection
    // replaces it.
    meterCoefficient = t / (t + meterTimeSeconds);

    programNames[0] = "Default";

    for (size_t p = 0; p < std::size (factoryPrograms); ++p)
    {
        const auto& values = factoryPrograms[p];
        // Factory row p fills program p + 1, leaving program 0 as the constructed record.
        auto& record = programs[p + 1];

        programNames[p + 1] = values.name;
        record.inputLevel.jumpTo (values.inputLevel);
        record.outputLevel.jumpTo (values.outputLevel);
        record.attack = values.attack;
        record.release = values.release;
        record.mix.jumpTo (values.mix);
        record.ratio = values.ratio;
        record.scHpf = values.scHpf;
        record.contAttack = values.contAttack;
        record.contRelease = values.contRelease;
        record.stereoLink.jumpTo (values.stereoLink);
        // Every factory program gets bypass off and Analog on, whatever its table row holds.
        record.bypass.jumpTo (0.0);
        record.contOn = values.contOn;
        record.linkOn.jumpTo (values.linkOn ? 1.0 : 0.0);
        record.analogOn.jumpTo (1.0);
    }

    addModuleParameters();
    // The compressor set up as a program would leave it: a fresh module and one under the
    // "Default" program are the same.
    updateCompression();
}

Nqet8AudioProcessor::~Nqet8AudioProcessor() = default;

//==============================================================================
const juce::String* Nqet8AudioProcessor::cTiming()
{
    static const juce::String table[] { "Fast", "Medium", "Slow" };
    return table;
}

const juce::String* Nqet8AudioProcessor::cRatio()
{
    static const juce::String table[] { "4:1", "12:1", "100:1" };
    return table;
}

const juce::String* Nqet8AudioProcessor::cHPF()
{
    static const juce::String table[] { "OFF", "100Hz", "300Hz" };
    return table;
}

double Nqet8AudioProcessor::continuousAttackOhms (double a) noexcept
{
    // Wiper fraction a: a·Rpot shunted by 470 Ω, plus the remaining (1 - a)·Rpot. a = 0 gives 100
    // kΩ, since parallel returns 0; a = 0.5 gives about 50.47 kΩ; a = 1 gives about 467.8 Ω.
    return parallel (contAttackPotOhms * a, contAttackParallelOhms) + contAttackPotOhms * (1.0 - a);
}

double Nqet8AudioProcessor::continuousReleaseOhms (double r) noexcept
{
    // Same network as attack: r = 0 gives 5 MΩ and r = 1 about 256.2 kΩ.
    return parallel (contReleasePotOhms * r, contReleaseParallelOhms) + contReleasePotOhms * (1.0 - r);
}

//==============================================================================
juce::String Nqet8AudioProcessor::parameterGetName (int i, int) const
{
    return inRange (i) ? juce::String (parameterNames[i]) : juce::String();
}

juce::String Nqet8AudioProcessor::getParameterShortName (int i) const
{
    return inRange (i) ? juce::String (shortNames[i]) : juce::String();
}

float Nqet8AudioProcessor::parameterGetDefaultValue (int i) const
{
    return inRange (i) ? defaultValues[i] : 0.0f;
}

int Nqet8AudioProcessor::parameterGetNumSteps (int i) const
{
    return stepCount (inRange (i) ? positionsOf[i] : 0);
}

float Nqet8AudioProcessor::valueIn (const TolvarT8Program& p, int i) const
{
    // Positions are read back as index·0.5 (0, 0.5 or 1), the inverse of positionOf. Ramped fields
    // report their target, not the current ramp position.
    switch (i)
    {
        case inputIndex:        return (float) valueFromAmount (p.inputLevel.target);
        case outputIndex:       return (float) valueFromAmount (p.outputLevel.target);
        case attackIndex:       return (float) p.attack * 0.5f;
        case releaseIndex:      return (float) p.release * 0.5f;
        case mixIndex:          return (float) p.mix.target;
        case ratioIndex:        return (float) p.ratio * 0.5f;
        case scHpfIndex:        return (float) p.scHpf * 0.5f;
        case contAttackIndex:   return (float) p.contAttack;
        case contReleaseIndex:  return (float) p.contRelease;
        case stereoLinkIndex:   return (float) p.stereoLink.target;
        case bypassIndex:       return p.bypass.switchValue();
        case contOnIndex:       return p.contOn ? 1.0f : 0.0f;
        case linkOnIndex:       return p.linkOn.switchValue();
        case analogOnIndex:     return p.analogOn.switchValue();
        default:                return 0.0f;
    }
}

void Nqet8AudioProcessor::storeValue (TolvarT8Program& p, int i, float v) const
{
    // A value that is not a number stores nothing.
    if (std::isnan (v))
        return;

    // Positions are stored as the nearest index, and switches turn on only above 0.5. So exactly
    // 0.5 stores off for bypass, contOn, link and analog.
    switch (i)
    {
        case inputIndex:        p.inputLevel.setTarget (amountFromValue ((double) v)); break;
        case outputIndex:       p.outputLevel.setTarget (amountFromValue ((double) v)); break;
        case attackIndex:       p.attack = positionOf (v); break;
        case releaseIndex:      p.release = positionOf (v); break;
        case mixIndex:          p.mix.setTarget ((double) v); break;
        case ratioIndex:        p.ratio = positionOf (v); break;
        case scHpfIndex:        p.scHpf = positionOf (v); break;
        case contAttackIndex:   p.contAttack = (double) v; break;
        case contReleaseIndex:  p.contRelease = (double) v; break;
        case stereoLinkIndex:   p.stereoLink.setTarget ((double) v); break;
        case bypassIndex:       p.bypass.setTarget (switchOf (v)); break;
        case contOnIndex:       p.contOn = v > 0.5f; break;
        case linkOnIndex:       p.linkOn.setTarget (switchOf (v)); break;
        case analogOnIndex:     p.analogOn.setTarget (switchOf (v)); break;
        default: break;
    }
}

void Nqet8AudioProcessor::parameterSetValue (int i, float v)
{
    storeValue (parameterBlock(), i, v);
    // Every change, even one the compressor does not use, re-runs updateCompression. That call
    // redesigns the side-chain filter or rebuilds the trim only when those have changed.
    updateCompression();
}

juce::String Nqet8AudioProcessor::parameterGetText (int i, float v, int) const
{
    switch (i)
    {
        case inputIndex:
        case outputIndex:
        case mixIndex:
        case contAttackIndex:
        case contReleaseIndex:  return textAmount (v);
        case attackIndex:
        case releaseIndex:      return textList (v, cTiming(), numPositions);
        case ratioIndex:        return textList (v, cRatio(), numPositions);
        case scHpfIndex:        return textList (v, cHPF(), numPositions);
        case stereoLinkIndex:   return juce::String (juce::roundToInt ((double) v * 100.0)) + "%"; // whole percent
        // Uses the same strictly-above-half rule as storeValue, so the text always matches the
        // stored state.
        case bypassIndex:       return cBypass()[switchOf (v) > 0.0 ? 1 : 0];
        case contOnIndex:
        case linkOnIndex:
        case analogOnIndex:     return cOffOn()[switchOf (v) > 0.0 ? 1 : 0];
        default:                return {};
    }
}

float Nqet8AudioProcessor::parameterGetValueForText (int i, const juce::String& text) const
{
    switch (i)
    {
        case inputIndex:
        case outputIndex:
        case mixIndex:
        case contAttackIndex:
        case contReleaseIndex:  return parseAmount (text);
        case attackIndex:
        case releaseIndex:      return parseList (text, cTiming(), numPositions, defaultValues[i]);
        case ratioIndex:        return parseList (text, cRatio(), numPositions, defaultValues[i]);
        case scHpfIndex:        return parseList (text, cHPF(), numPositions, defaultValues[i]);
        // Inverse of the percent text: "60%" becomes 60 and then 0.6.
        case stereoLinkIndex:   return readNumber (text.removeCharacters ("%")) / 100.0f;
        case bypassIndex:       return parseBypass (text);
        case contOnIndex:
        case linkOnIndex:
        case analogOnIndex:     return parseOnOff (text);
        default:                return 0.0f;
    }
}

//==============================================================================
void Nqet8AudioProcessor::updateCompression() noexcept
{
    // Continuous mode takes resistances from the potentiometer networks. Otherwise the switch
    // positions index the tables, and a position outside 0..2 leaves the previous target in place.
    if (contOn)
    {
        compressor.attackResistance.setTarget (continuousAttackOhms (contAttack));
        compressor.releaseResistance.setTarget (continuousReleaseOhms (contRelease));
    }
    else
    {
        if (attack >= 0 && attack < numPositions)
            compressor.attackResistance.setTarget (attackPositionOhms[attack]);

        if (release >= 0 && release < numPositions)
            compressor.releaseResistance.setTarget (releasePositionOhms[release]);
    }

    compressor.setRatio (ratio, false);

    // sideChainMode records the position last applied, so the filters are redesigned or disabled
    // only when the position changes.
    if (scHpf != compressor.sideChainMode)
    {
        if (scHpf == 0)
        {
            for (auto& channel : compressor.channels)
                channel->sideChainFilter.disable();
        }
        else if (scHpf > 0 && scHpf < numPositions)
        {
            const auto coefficients = TolvarT8Compression::sideChainHighPass (sideChainCornersHz[scHpf],
                                                                               compressor.sampleRate);
            for (auto& channel : compressor.channels)
                channel->sideChainFilter.setCoefficients (coefficients);
        }

        // Recorded even for a position outside 0..2, so that position is not checked again on
        // later calls.
        compressor.sideChainMode = scHpf;
    }

    // A changed trim, or a NaN on either side, copies the trim into the compressor and rebuilds
    // its current ratio with the second argument true.
    if (biasTrim != compressor.trim || std::isnan (biasTrim) || std::isnan (compressor.trim))
    {
        compressor.trim = biasTrim;
        compressor.setRatio (compressor.ratioIndex, true);
    }
}

void Nqet8AudioProcessor::programApplied()
{
    // Programs take effect at once: the seven ramps settle on the record's values.
    const double fs = getSampleRate();

    // rampedMembers lists the record's ramped fields, and each one is applied to this object
    // through a member pointer.
    for (auto member : TolvarT8Program::rampedMembers())
    {
        // The ramps changed here are the processor's own fields, the same ones processSection
        // reads, such as bypass and analogOn.
        auto& value = this->*member;

        if (fs > 0.0)
        {
            value.prepare (fs);
        }
        else
        {
            // Not prepared yet: keep the ramp length, settle on the target.
            value.finish();
        }
    }

    updateCompression();
}

//==============================================================================
void Nqet8AudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Without a rate nothing can be prepared; blocks pass unchanged until a valid call.
    if (! (sampleRate > 0.0))
        return;

    const int numIn = getTotalNumInputChannels();
    const int blockSize = juce::jmax (1, samplesPerBlock);

    compressor.setMaximumBlockSize (blockSize);
    compressor.prepareToPlay (sampleRate, numIn);
    transfo.prepareToPlay (sampleRate, numIn);

    // Uses samplesPerBlock as passed; processSection recomputes the coefficient from each
    // section's length.
    const double t = (double) samplesPerBlock / sampleRate;
    meterCoefficient = t / (meterTimeSeconds + t);

    hum.setMaximumBlockSize (blockSize);
    hum.prepareToPlay (sampleRate, numIn);

    // The first rampBufferExtraChannels rows hold the per-sample weights, followed by one row per
    // input for the weighted bypass input.
    rampBuffer.setSize (numIn + rampBufferExtraChannels, blockSize, false, false, true);
    // restartEffects treats a nonzero preparedBlockSize as prepared.
    preparedBlockSize = blockSize;

    restartEffects();
}

void Nqet8AudioProcessor::restartEffects() noexcept
{
    if (preparedBlockSize == 0)
        return;

    // The order here: restart the compressor, push all settings, then prepare the ramps and settle
    // the side-chain filters at the compressor's rate.
    compressor.restart();
    updateCompression();
    prepareRampedValues (compressor.sampleRate);

    for (auto& channel : compressor.channels)
        channel->sideChainFilter.settle();

    // The compressor's own ramped internals are also prepared at its sample rate.
    for (auto* r : { &compressor.detectorGain, &compressor.detectorOffset, &compressor.restVoltage,
                     &compressor.attackResistance, &compressor.releaseResistance })
        r->prepare (compressor.sampleRate);
}

void Nqet8AudioProcessor::releaseResources()
{
    // Under VST3 the compressor and hum keep their resources.
    if (wrapperType == wrapperType_VST3)
        return;

    compressor.releaseResources();
    hum.releaseResources();
}

void Nqet8AudioProcessor::processBlockBypassed (juce::AudioSampleBuffer&, juce::MidiBuffer&)
{
    const ScopedAudioThread audioThread (*this);
    applyPendingChanges();
    // While the host bypasses the module, the buffer is not touched and the meter only decays.
    decayMeter();
}

void Nqet8AudioProcessor::updateMeter() noexcept
{
    // decayed is the previous reading moved toward 0 by (1 - c), where c is meterCoefficient.
    const double decayed = (1.0 - meterCoefficient) * gainReductionDb;
    const auto numStates = compressor.channels.size();
    double average = 0.0;

    for (auto& channel : compressor.channels)
    {
        // minGain relative to curveTop, in dB and floored at meterFloorDb; a gain that is not
        // positive takes the floor value.
        const double g = channel->minGain / TolvarT8Compression::curveTop;
        const double db = g > 0.0 ? juce::jmax (20.0 * std::log10 (g), meterFloorDb) : meterFloorDb;
        // Each channel has equal weight. With no channels the loop does not run and the average
        // stays at 0 dB.
        average += db * (1.0 / (double) numStates);
    }

    // jmin keeps the deeper reduction. For example, with a previous reading of -6 dB and c = 0.04,
    // decayed is -5.76; if the channels average -3 dB, the meter shows -5.76.
    gainReductionDb = juce::jmin (decayed, average);
}

void Nqet8AudioProcessor::processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const ScopedAudioThread audioThread (*this);
    applyPendingChanges();

    buffer.setNotClear();
    const int numIn = getTotalNumInputChannels();
    sanitiseInput (buffer, numIn);
    // Sections span every buffer channel; processSection limits the work to inputs and clears any
    // extra outputs.
    processInSections (buffer, buffer.getNumChannels(), preparedBlockSize,
                       [this] (juce::AudioSampleBuffer& section) { processSection (section); });
    checkOutput (buffer, numIn);
}

void Nqet8AudioProcessor::resetSignalState() noexcept
{
    compressor.reset();
    transfo.reset();
    gainReductionDb = 0.0;
}

void Nqet8AudioProcessor::processSection (juce::AudioSampleBuffer& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int numOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const double fs = getSampleRate();

    buffer.setNotClear();

    // The coefficient follows this section's real length; with no sample rate the previous
    // coefficient is kept.
    if (fs > 0.0)
    {
        const double t = (double) n / fs;
        meterCoefficient = t / (t + meterTimeSeconds);
    }

    // Not prepared (or released) for this channel count: the audio passes unchanged.
    const bool prepared = numIn > 0 && numIn <= buffer.getNumChannels()
                          && (int) compressor.channels.size() == numIn
                          && (int) hum.channels.size() == numIn
                          && (int) transfo.channels.size() == numIn;

    // n > 0 also skips empty sections, so the ramps and meter do not move for them.
    if (prepared && n > 0)
    {
        const bool bypassRamping = bypass.isRamping();
        const bool analogRamping = analogOn.isRamping();
        const auto len = (vDSP_Length) n;
        const float one = 1.0f, minusOne = -1.0f;

        rampBuffer.setSize (numIn + rampBufferExtraChannels, n, false, false, true);
        float* bypassWeight = rampBuffer.getWritePointer (0);
        float* wetWeight = rampBuffer.getWritePointer (1);
        float* analogWeight = rampBuffer.getWritePointer (2);
        float* analogDryWeight = rampBuffer.getWritePointer (3);
        float* analogDry = rampBuffer.getWritePointer (4);

        // Both ramps advance even during a full bypass, so switch changes keep progressing.
        bypass.fillBlock (bypassWeight, n);
        analogOn.fillBlock (analogWeight, n);
        // wetWeight is 1 - bypassWeight and analogDryWeight is 1 - analogWeight: the complementary
        // crossfade curves.
        vDSP_vsmul (bypassWeight, 1, &minusOne, wetWeight, 1, len);
        vDSP_vsadd (wetWeight, 1, &one, wetWeight, 1, len);
        vDSP_vsmul (analogWeight, 1, &minusOne, analogDryWeight, 1, len);
        vDSP_vsadd (analogDryWeight, 1, &one, analogDryWeight, 1, len);

        // When bypass is fully on and steady, the input stays as it is and the meter decays.
        if (bypass.target >= 0.5 && ! bypassRamping)
        {
            decayMeter();
        }
        else
        {
            float* const* channelData = buffer.getArrayOfWritePointers();

            // Rows from rampBufferExtraChannels on receive w·input for the bypass crossfade below.
            if (bypassRamping)
                for (int k = 0; k < numIn; ++k)
                    vDSP_vmul (channelData[k], 1, bypassWeight, 1, rampBuffer.getWritePointer (rampBufferExtraChannels + k), 1, len);

            const bool analog = analogOn.target >= 0.5;
            const float drive = (float) driveFactor;

            for (int k = 0; k < numIn; ++k)
                vDSP_vsmul (channelData[k], 1, &drive, channelData[k], 1, len);

            if (analog)
            {
                addAnalogNoise (buffer, numIn, n);
                hum.processSamples (channelData, n);
            }

            compressor.processSamples (channelData, n);

            // Clips the driven signal to plus or minus driveClip before the transformer.
            const float clipLow = (float) -driveClip, clipHigh = (float) driveClip;
            const float undrive = (float) (1.0 / driveFactor);

            // When Analog is steadily on, all channels are clipped and then sent through the
            // transformer together. When it is steadily off, neither clipping nor the transformer
            // runs.
            if (analog && ! analogRamping)
            {
                for (int k = 0; k < numIn; ++k)
                    vDSP_vclip (channelData[k], 1, &clipLow, &clipHigh, channelData[k], 1, len);

                transfo.processChannels (channelData, numIn, n);
            }

            for (int k = 0; k < numIn; ++k)
            {
                float* x = channelData[k];

                // While Analog ramps, each channel gives analogWeight·transformer(clip(x)) +
                // analogDryWeight·x, with clipping applied only on the processed side.
                if (analogRamping)
                {
                    vDSP_vmul (x, 1, analogDryWeight, 1, analogDry, 1, len);
                    vDSP_vclip (x, 1, &clipLow, &clipHigh, x, 1, len);
                    transfo.processSamples (x, n, k);
                    vDSP_vmul (x, 1, analogWeight, 1, x, 1, len);
                    vDSP_vadd (x, 1, analogDry, 1, x, 1, len);
                }

                // Removes the drive gain on every path, including bypass ramps and Analog on or
                // off.
                vDSP_vsmul (x, 1, &undrive, x, 1, len);
            }

            // Updated after compression, from each channel's minGain.
            updateMeter();

            if (bypassRamping)
            {
                for (int k = 0; k < numIn; ++k)
                {
                    vDSP_vmul (channelData[k], 1, wetWeight, 1, channelData[k], 1, len);
                    vDSP_vadd (channelData[k], 1, rampBuffer.getReadPointer (rampBufferExtraChannels + k), 1,
                               channelData[k], 1, len);
                }
            }
        }
    }

    // Outputs beyond the inputs are cleared whether or not processing ran; jmax keeps a negative
    // input count from starting the loop below 0.
    for (int c = juce::jmax (0, numIn); c < numOut; ++c)
        vDSP_vclr (buffer.getWritePointer (c), 1, (vDSP_Length) n);
}

//==============================================================================
void Nqet8AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    writeModuleSettings (settingsTag, destData);
}

void Nqet8AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    readModuleSettings (data, sizeInBytes, settingsTag);
}

} // namespace TolvarT8
