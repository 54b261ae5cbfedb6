/*
 * Runs a preamp and equaliser module on top of the shared module frame. Parameter values live in a
 * TolvarR4Program block that valueIn and storeValue read and write. Each setter also raises bits
 * in an atomic retune mask, and the audio thread takes those bits at the start of a block and
 * recomputes only the affected filter sections. processBlock cuts the buffer into sections no
 * longer than the prepared block size and runs processChunk on each one. processChunk applies
 * drive, optional noise and hum, input gain, filters, saturation and transformer, output gain with
 * polarity, and finally the bypass crossfade. prepareToPlay must run first; until it does, audio
 * passes through unchanged.
 */
#include "engine/modules/TolvarR4PluginProcessor.h"

#include "Accelerate.h"

#include <cmath>

namespace TolvarR4
{

namespace
{
// Used by frequencyForValue as 10^(3v + offset), so normalised 0 maps to 20 Hz and 1 maps to
// 10^4.301, about 20 kHz: three decades in all.
constexpr double frequencyLogOffset = 1.3010299957; // log10 (20 Hz)
// At hiBoost 1 the peak gain g is 1 + this, about 2.113; setupHiPeak passes sqrt(g), about 1.454,
// to the design.
constexpr double hiPeakGainRange = 1.1134890398366468;  // 10^(6.5/20) - 1
// Fixed Q of the high peaking section, the same for every frequency position and every boost
// amount.
constexpr double hiPeakQ = 0.44;
// Upper bound on the magnitude of saturate's output: tanh tends to 1 and cbrt(1) is 1, so large
// inputs approach plus or minus 16.
constexpr double saturationCeiling = 16.0;
// One-pole meter smoothing uses the coefficient t/(t + 0.25) for a block of t seconds. For
// example, 512 samples at 48 kHz gives t of about 0.01067 and a coefficient of about 0.0409.
constexpr double meterTimeConstant = 0.25; // seconds
// The same tag is passed to both writeModuleSettings and readModuleSettings.
constexpr const char* settingsTag = "VRTR4500SETTINGS";

// Program record from single-precision table values (widened to double).
TolvarR4Program makeProgram (float input, float output, float hiBoost, int hiFreq, float lowBoost, int lowFreq,
                             float lpFreq, int lpSlope, bool lpOn, float hpFreq, int hpSlope, bool hpOn)
{
    // Every program gets Link on, EQ on, Analog on, normal polarity, bypass off and the same drive
    // factor; only the table arguments differ between rows.
    TolvarR4Program p;
    // Gains are stored as linear factors on multiplicative ramps; valueIn converts them back to
    // normalised values through valueForGain.
    p.inputGain = RampedValue { RampedValue::Law::multiplicative, (double) input };
    p.outputGain = RampedValue { RampedValue::Law::multiplicative, (double) output };
    p.link = true;
    p.hiBoost = hiBoost;
    p.hiFreq = hiFreq;
    p.lowBoost = lowBoost;
    p.lowFreq = lowFreq;
    p.eqOn = RampedValue { RampedValue::Law::linear, 1.0 };
    p.polarity = RampedValue { RampedValue::Law::linear, 0.0 };
    p.analog = RampedValue { RampedValue::Law::linear, 1.0 };
    p.lpFreq = lpFreq;
    p.lpSlope = lpSlope;
    p.lpOn = lpOn;
    p.hpFreq = hpFreq;
    p.hpSlope = hpSlope;
    p.hpOn = hpOn;
    p.bypass = RampedValue { RampedValue::Law::linear, 0.0 };
    p.driveFactor = 7.65;
    return p;
}


// Saturation y = 16 sign(x) cbrt (tanh (|x / 16|^3)), over a block in two passes: the first
// leaves sign(x) tanh (|x / 16|^3), the second its root. Each pass's calls are short and
// independent, so more of them overlap than of the two chained per sample.
void saturate (float* x, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        // u is |x|/16, so x = 16 gives u = 1 and tanh(1), about 0.7616, in the next line.
        const float u = std::abs (x[k] / (float) saturationCeiling);
        // Only the sign of x is kept from the input; the magnitude tanh(u^3) lies in [0, 1].
        x[k] = std::copysign (std::tanh (u * u * u), x[k]);
    }

    // x now holds sign·tanh(u^3), and 16·cbrt of its magnitude restores the scale. An input of 16
    // gives cbrt(0.7616), about 0.9132, so about 14.61. Small inputs come out close to unchanged,
    // because cbrt(tanh(u^3)) is about u.
    for (int k = 0; k < n; ++k)
        x[k] = std::copysign ((float) saturationCeiling, x[k]) * std::pow (std::abs (x[k]), 1.0f / 3.0f);
}
} // namespace

//==============================================================================
Tr4500AudioProcessor::Tr4500AudioProcessor()
{
    // "EQ on" and "Analog" ramp in from 0 over the first 100 samples.
    eqOn = RampedValue { RampedValue::Law::linear, 0.0 };
    eqOn.setTarget (1.0);
    analog = RampedValue { RampedValue::Law::linear, 0.0 };
    analog.setTarget (1.0);

    // Entry i names program i, so this order must match the rows of programs below.
    static const char* const names[numPrograms] {
        "Default",
        "BASS- Overdrive And Fat",
        "DRUMS- Beefy Drum Room",
        "DRUMS- Snare Overdrive",
        "DRUMS- Use me on every channel",
        "FILTER-  Automated LPF and HPF",
        "GUITAR- Overdrive",
        "KEYS- Tb 303 Overdrive",
        "MIX- Master Mix",
        "VOCALS- Overdriven Telephone",
        "VOCALS- Warm"
    };

    for (int i = 0; i < numPrograms; ++i)
        programNames[(size_t) i] = names[i];

    // Arguments follow makeProgram's order: input and output gain factors, hi boost and frequency
    // index, low boost and frequency index, then the low-pass value, slope and switch, and the
    // high-pass value, slope and switch. Row 0 is neutral, with unity gains, no boost and both
    // filters off. In every row the input factor times the output factor comes to about 1.
    programs = { {
        makeProgram (1.0f,       1.0f,        0.0f,        1, 0.0f,         1, 1.0f,        slope12dB, false, 0.0f,        slope12dB, false),
        makeProgram (1.0452015f, 0.9567535f,  0.6515f,     0, 0.082f,       0, 0.832f,      slope6dB,  true,  0.048f,      slope18dB, true),
        makeProgram (3.1564584f, 0.31681082f, 0.074f,      1, 0.030000001f, 1, 1.0f,        slope12dB, false, 0.088f,      slope12dB, true),
        makeProgram (8.348337f,  0.11978433f, 0.24350001f, 1, 0.12645313f,  2, 1.0f,        slope12dB, false, 0.272f,      slope6dB,  true),
        makeProgram (2.7039583f, 0.36982816f, 0.054515626f,1, 0.018242192f, 1, 1.0f,        slope12dB, false, 0.10400001f, slope12dB, true),
        makeProgram (1.0f,       1.0f,        0.0f,        1, 0.0f,         1, 1.0f,        slope36dB, true,  0.0f,        slope36dB, true),
        makeProgram (15.848933f, 0.06309571f, 1.0f,        0, 1.0f,         2, 0.852f,      slope6dB,  true,  0.268f,      slope18dB, true),
        makeProgram (15.848933f, 0.06309571f, 0.5495f,     0, 0.091f,       1, 1.0f,        slope12dB, false, 0.06f,       slope12dB, true),
        makeProgram (0.3951845f, 2.530464f,   0.04f,       0, 0.018f,       0, 1.0f,        slope12dB, false, 0.06f,       slope18dB, true),
        makeProgram (15.848933f, 0.06309571f, 0.949f,      1, 1.0f,         1, 0.76399994f, slope24dB, true,  0.48799998f, slope24dB, true),
        makeProgram (3.0874505f, 0.32389182f, 0.15f,       1, 0.051f,       1, 0.988f,      slope6dB,  true,  0.27199998f, slope18dB, true)
    } };

    addModuleParameters();
}

Tr4500AudioProcessor::~Tr4500AudioProcessor() = default;

//==============================================================================
const juce::String* Tr4500AudioProcessor::cHiFreq()
{
    // Indices 0..2 match the hiFreq positions and the frequency table in setupHiPeak.
    static const juce::String table[] { "6kHz", "10kHz", "16kHz" };
    return table;
}

const juce::String* Tr4500AudioProcessor::cLowFreq()
{
    // Indices 0..2 match the lowFreq positions handed to filters.setLo.
    static const juce::String table[] { "30Hz", "60Hz", "100Hz" };
    return table;
}

const juce::String* Tr4500AudioProcessor::cSlope()
{
    // Indices 0..4 match FilterSlopeValues and the order table in orderForSlope.
    static const juce::String table[] { "6dB", "12dB", "18dB", "24dB", "36dB" };
    return table;
}

float Tr4500AudioProcessor::gainForValue (float v) noexcept
{
    // Normalised 0..1 maps linearly to -24..+24 dB, so v = 0.5 gives 0 dB and a gain of 1.
    const float dB = 48.0f * v - 24.0f;

    // Written as a negated comparison so that a NaN v also returns 0. Inside 0..1 the level is
    // never below -24 dB, so this branch catches only v below about -1.583, or NaN.
    if (! (dB > -100.0f))
        return 0.0f;

    // For example, v = 1 gives 24 dB, about 15.85; v = 0 gives -24 dB, about 0.0631.
    return (float) std::pow (10.0, (double) dB / 20.0);
}

float Tr4500AudioProcessor::valueForGain (double gain) noexcept
{
    // A zero or negative gain is mapped to -100 dB instead of taking log10 of it.
    const double dB = gain > 0.0 ? 20.0 * std::log10 (gain) : -100.0;
    // Inverse of gainForValue: gain 1 gives 0 dB and so 0.5. A zero gain gives (-100 + 24)/48,
    // about -1.583, which falls outside 0..1.
    return (float) ((std::max (dB, -100.0) + 24.0) / 48.0);
}

int Tr4500AudioProcessor::orderForSlope (int slope) noexcept
{
    // Filter order per slope step, with 6 dB per order and 36 dB as order 6. Any slope index
    // outside 0..4 gets order 2, the same as the 12 dB step.
    static constexpr int orders[] { 1, 2, 3, 4, 6 };
    return slope >= 0 && slope < 5 ? orders[slope] : 2;
}

double Tr4500AudioProcessor::frequencyForValue (double v) noexcept
{
    // Examples: v = 0 gives 20 Hz, v = 0.5 gives about 632 Hz, and v = 1 gives about 20 kHz.
    return std::pow (10.0, 3.0 * v + frequencyLogOffset);
}

//==============================================================================
juce::String Tr4500AudioProcessor::parameterGetName (int i, int) const
{
    // Entries follow ParameterIndex order; an index outside the range returns an empty string.
    static const char* const names[numParameters] {
        "Input gain", "Output level", "Link", "Hi boost", "Hi frequency", "Low boost", "Low frequency",
        "EQ on", "Polarity", "Analog", "Lowpass frequency", "Lowpass slope", "Low filter on",
        "Highpass frequency", "Highpass slope", "High filter on", "Bypass"
    };

    return i >= 0 && i < numParameters ? juce::String (names[i]) : juce::String();
}

juce::String Tr4500AudioProcessor::getParameterShortName (int i) const
{
    static const char* const names[numParameters] {
        "Gain", "Output", "Link", "HiBoost", "HiFreq", "LowBoost", "LowFreq", "Eq", "Pol", "Analog",
        "LP", "LPSlope", "LPOn", "HP", "HPSlope", "HPOn", "Bypass"
    };

    return i >= 0 && i < numParameters ? juce::String (names[i]) : juce::String();
}

int Tr4500AudioProcessor::parameterGetNumSteps (int i) const
{
    // Switches get 2 steps, the frequency choices 3 and the slopes 5. The remaining parameters
    // pass 0 to stepCount, the value used for continuous parameters.
    switch (i)
    {
        case linkParam: case eqOnParam: case polarityParam: case analogParam:
        case lpOnParam: case hpOnParam: case bypassParam:
            return stepCount (2);
        case hiFreqParam: case lowFreqParam:
            return stepCount (3);
        case lpSlopeParam: case hpSlopeParam:
            return stepCount (5);
        default:
            return stepCount (0);
    }
}

float Tr4500AudioProcessor::parameterGetDefaultValue (int i) const
{
    // Input and output gain at 0.5 give 0 dB, frequency choices at 0.5 give the middle positions
    // (10 kHz and 60 Hz), and slopes at 0.25 give 12 dB. The low-pass default of 1 means 20 kHz
    // and the high-pass default of 0 means 20 Hz.
    switch (i)
    {
        case inputGainParam: case outputGainParam: case hiFreqParam: case lowFreqParam:
            return 0.5f;
        case linkParam: case eqOnParam: case analogParam: case lpFreqParam:
            return 1.0f;
        case lpSlopeParam: case hpSlopeParam:
            return 0.25f;
        default:
            return 0.0f;
    }
}

float Tr4500AudioProcessor::valueIn (const TolvarR4Program& p, int i) const
{
    // Inverse of storeValue. A list index is read back as index/(n-1), so hiFreq 2 and slope 4
    // both read 1.0. Both gains report their ramp target, not the current ramp position.
    switch (i)
    {
        case inputGainParam:  return valueForGain (p.inputGain.target);
        case outputGainParam: return valueForGain (p.outputGain.target);
        case linkParam:       return p.link ? 1.0f : 0.0f;
        case hiBoostParam:    return (float) valueFromAmount (p.hiBoost);
        case hiFreqParam:     return (float) p.hiFreq * 0.5f;
        case lowBoostParam:   return (float) valueFromAmount (p.lowBoost);
        case lowFreqParam:    return (float) p.lowFreq * 0.5f;
        case eqOnParam:       return p.eqOn.switchValue();
        case polarityParam:   return p.polarity.switchValue();
        case analogParam:     return p.analog.switchValue();
        case lpFreqParam:     return (float) p.lpFreq;
        case lpSlopeParam:    return (float) p.lpSlope * 0.25f;
        case lpOnParam:       return p.lpOn ? 1.0f : 0.0f;
        case hpFreqParam:     return (float) p.hpFreq;
        case hpSlopeParam:    return (float) p.hpSlope * 0.25f;
        case hpOnParam:       return p.hpOn ? 1.0f : 0.0f;
        case bypassParam:     return p.bypass.switchValue();
        default:              return 0.0f;
    }
}

void Tr4500AudioProcessor::storeValue (TolvarR4Program& p, int i, float v) const
{
    // Switches count as on at 0.5 and above.
    const bool on = v >= 0.5f;
    // Rounds v·(n-1) to the nearest index. With n = 3: v = 0.3 gives 0.6 + 0.5 and so 1, v = 0.74
    // gives 1, and v = 0.75 gives 2. setupHiPeak and orderForSlope fall back to a default for
    // indices outside their tables.
    const auto position = [v] (int n) { return (int) ((double) (v * (float) (n - 1)) + 0.5); };

    switch (i)
    {
        case inputGainParam:  p.inputGain.setTarget (gainForValue (v)); break;
        case outputGainParam: p.outputGain.setTarget (gainForValue (v)); break;
        case linkParam:       p.link = on; break;
        case polarityParam:   p.polarity.setTarget (on ? 1.0 : 0.0); break;
        case bypassParam:     p.bypass.setTarget (on ? 1.0 : 0.0); break;
        case hiBoostParam:    p.hiBoost = amountFromValue ((double) v); break;
        case hiFreqParam:     p.hiFreq = position (3); break;
        case lowBoostParam:   p.lowBoost = amountFromValue ((double) v); break;
        case lowFreqParam:    p.lowFreq = position (3); break;
        case eqOnParam:       p.eqOn.setTarget (on ? 1.0 : 0.0); break;
        case analogParam:     p.analog.setTarget (on ? 1.0 : 0.0); break;
        case lpFreqParam:     p.lpFreq = v; break;
        case lpSlopeParam:    p.lpSlope = position (5); break;
        case lpOnParam:       p.lpOn = on; break;
        case hpFreqParam:     p.hpFreq = v; break;
        case hpSlopeParam:    p.hpSlope = position (5); break;
        case hpOnParam:       p.hpOn = on; break;
        default: break;
    }
}

void Tr4500AudioProcessor::parameterSetValue (int i, float v)
{
    // The live block is written first, so that when the audio thread sees the retune flag,
    // applyRetune reads the new field value.
    storeValue (parameterBlock(), i, v);

    // Retune flags in ParameterIndex order. A 0 marks a parameter that processChunk or the link
    // logic reads directly, so it needs no filter recomputation.
    static constexpr juce::uint32 retunes[numParameters] {
        0, 0, 0, retuneHiPeak, retuneHiPeak, retuneLow, retuneLow, retuneEq, 0, retuneAnalog,
        retuneLP, retuneLP, retuneLPOn, retuneHP, retuneHP, retuneHPOn, 0
    };

    // The bounds check keeps the table lookup inside the array for any index the host passes.
    if (i >= 0 && i < numParameters && retunes[i] != 0)
        requestRetune (retunes[i]);
}

void Tr4500AudioProcessor::parameterValueSet (int index, float v)
{
    // Only the two gains are linked, and only while Link reads 0.5 or more.
    if ((index != inputGainParam && index != outputGainParam) || getParameter (linkParam) < 0.5f)
        return;

    // inputGainParam is 0 and outputGainParam is 1, so 1 - index picks the partner gain.
    const int other = 1 - index;

    // A gain the host sets together with this one (in one block) stands as the host set it.
    if (isHeldAgainstMirrors (other))
        return;

    // Link moves the other gain the opposite way; the mirror itself is not mirrored back.
    bool expected = false;

    // The exchange fails while any mirror is in progress, on this thread or another, and that call
    // then returns without touching either gain.
    if (! linkMirroring.compare_exchange_strong (expected, true))
        return;

    // The partner moves the opposite way in normalised terms. Input at 0.7 puts output at 0.3,
    // which through gainForValue is +9.6 dB against -9.6 dB.
    const float mirrored = 1.0f - v;

    // A partner already within 0.0001 of the mirrored value is neither set nor announced to
    // listeners.
    if (std::abs (getParameter (other) - mirrored) > 0.0001f)
    {
        setParameter (other, mirrored);
        sendParamChangeMessageToListeners (other, getParameter (other));
    }

    // Cleared last, so the next host change can mirror again.
    linkMirroring = false;
}

juce::String Tr4500AudioProcessor::parameterGetText (int i, float v, int) const
{
    switch (i)
    {
        case inputGainParam: case outputGainParam: case hiBoostParam: case lowBoostParam:
            return textAmount (v);
        case linkParam: case eqOnParam: case polarityParam: case analogParam: case lpOnParam: case hpOnParam:
            return textSwitch (v, cOffOn());
        case bypassParam:
            return textSwitch (v, cBypass());
        case hiFreqParam:   return textList (v, cHiFreq(), 3);
        case lowFreqParam:  return textList (v, cLowFreq(), 3);
        case lpSlopeParam: case hpSlopeParam:
            return textList (v, cSlope(), 5);
        case lpFreqParam: case hpFreqParam:
            return textFrequency (v);
        default:
            return {};
    }
}

float Tr4500AudioProcessor::parameterGetValueForText (int i, const juce::String& text) const
{
    switch (i)
    {
        case inputGainParam: case outputGainParam: case hiBoostParam: case lowBoostParam:
            return parseAmount (text);
        case linkParam: case eqOnParam: case polarityParam: case analogParam: case lpOnParam: case hpOnParam:
            return parseOnOff (text);
        case bypassParam:
            return parseBypass (text);
        // For the list parameters the last argument equals parameterGetDefaultValue: 0.5 for
        // frequencies and 0.25 for slopes.
        case hiFreqParam:   return parseList (text, cHiFreq(), 3, 0.5f);
        case lowFreqParam:  return parseList (text, cLowFreq(), 3, 0.5f);
        case lpSlopeParam: case hpSlopeParam:
            return parseList (text, cSlope(), 5, 0.25f);
        case lpFreqParam: case hpFreqParam:
            return parseFrequency (text);
        default:
            return 0.0f;
    }
}

//==============================================================================
void Tr4500AudioProcessor::requestRetune (juce::uint32 flags) noexcept
{
    // fetch_or merges the new bits into the mask, so several changes made before the next block
    // are all applied there. It is safe to race with the audio thread's exchange.
    pendingRetune.fetch_or (flags);
}

void Tr4500AudioProcessor::setupHiPeak() noexcept
{
    static constexpr double frequencies[] { 6000.0, 10000.0, 16000.0 };
    // An index outside 0..2 falls back to 6 kHz.
    const double f0 = hiFreq >= 0 && hiFreq < 3 ? frequencies[hiFreq] : 6000.0;

    // Cookbook peaking EQ, Q 0.44, up to +6.5 dB.
    const double g = 1.0 + hiPeakGainRange * hiBoost;
    // The design is computed in a TolvarR4Biquad, and its coefficients are then copied into JUCE
    // IIRCoefficients for each channel's hiPeak filter.
    TolvarR4Biquad section;
    // The gain argument is sqrt(g), taken in single precision. With hiBoost 1, g is about 2.113
    // and the argument about 1.454.
    section.setCoefficients (VRTDesign::peak (f0, filters.sampleRate, (double) std::sqrt ((float) g), hiPeakQ));

    juce::IIRCoefficients c;
    const auto set = section.coefficients();
    // The coefficient set is copied element by element into IIRCoefficients, so both must hold the
    // same number of values in the same order.
    std::copy (set.begin(), set.end(), c.coefficients);

    for (auto& channel : filters.channels)
        channel->hiPeak.setCoefficients (c);
}

void Tr4500AudioProcessor::applyRetune (juce::uint32 flags) noexcept
{
    // Each set bit recomputes only its own section from the current fields. The EQ, LP and HP
    // switches and Analog only move the target of a ramp inside the filter bank.
    if (flags & retuneHiPeak)  setupHiPeak();
    if (flags & retuneLow)     filters.setLo (lowFreq, lowBoost);
    // The block's switch ramp target is turned into a clean 0 or 1 target for the filter bank's
    // own ramp, using the 0.5 threshold.
    if (flags & retuneEq)      filters.eqRamp.setTarget (eqOn.target >= 0.5 ? 1.0 : 0.0);
    if (flags & retuneLP)      filters.setLP (frequencyForValue (lpFreq), orderForSlope (lpSlope));
    if (flags & retuneLPOn)    filters.lpRamp.setTarget (lpOn ? 1.0 : 0.0);
    if (flags & retuneHP)      filters.setHP (frequencyForValue (hpFreq), orderForSlope (hpSlope));
    if (flags & retuneHPOn)    filters.hpRamp.setTarget (hpOn ? 1.0 : 0.0);
    if (flags & retuneAnalog)  filters.analogRamp.setTarget (analog.target >= 0.5 ? 1.0 : 0.0);
}

void Tr4500AudioProcessor::setupFilters() noexcept
{
    // Pending bits are cleared before the full setup, so bits already covered by it are not
    // applied a second time in the next block.
    pendingRetune.store (0);
    applyRetune (retuneAll);
}

//==============================================================================
void Tr4500AudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Cleared while the effects are resized, so that restartEffects and processBlock skip them
    // until setup below has finished.
    prepared = false;

    // jmax keeps a negative channel count from reaching the effects and rampBuffer.
    const int numChannels = juce::jmax (0, getTotalNumInputChannels());
    const int blockSize = juce::jmax (1, samplesPerBlock);

    // All three effects get the same maximum block, and processBlock cuts host buffers into
    // sections no longer than this.
    for (VRTEffect* effect : { (VRTEffect*) &hum, (VRTEffect*) &filters, (VRTEffect*) &transfo })
        effect->setMaximumBlockSize (blockSize);

    hum.prepareToPlay (sampleRate, numChannels);
    filters.prepareToPlay (sampleRate, numChannels);
    transfo.prepareToPlay (sampleRate, numChannels);

    // Uses samplesPerBlock as passed; processChunk recomputes the coefficient from each section's
    // real length.
    const double t = samplesPerBlock / sampleRate;
    meterCoefficient = (float) (t / (t + meterTimeConstant));
    meterLevel = 0.0f;

    // Eight rows hold the per-sample curves (gains, polarity, analog and bypass weights, dry
    // copies), plus one row per channel for the weighted bypass input.
    rampBuffer.setSize (numChannels + 8, blockSize, false, false, false);
    // processBlock runs the effects only when its input count equals this value.
    preparedChannels = numChannels;
    preparedBlockSize = blockSize;
    prepared = true;

    // Runs now, because prepared was set just above; restartEffects returns at once otherwise.
    restartEffects();
}

void Tr4500AudioProcessor::restartEffects() noexcept
{
    if (! prepared)
        return;

    // Order matters here: ramps are set for the filter bank's rate, the bank is restarted, all
    // parameters are pushed, and settle runs last so it sees the final coefficients.
    prepareRampedValues (filters.sampleRate);
    filters.restart();
    setupFilters();
    filters.settle();
}

void Tr4500AudioProcessor::releaseResources()
{
    // Under VST3 nothing is released and the module stays prepared.
    if (wrapperType == wrapperType_VST3)
        return;

    // Cleared before the effects release their resources, so that processBlock lets audio pass
    // unchanged from then on.
    prepared = false;
    hum.releaseResources();
    filters.releaseResources();
}

void Tr4500AudioProcessor::processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const ScopedAudioThread audioThread (*this);
    applyPendingChanges();

    buffer.setNotClear();
    const int numSamples = buffer.getNumSamples();

    // An empty buffer returns before any ramp, filter or meter update.
    if (numSamples < 1)
        return;

    // Only channels that are both inputs and present in the buffer are processed.
    const int numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    sanitiseInput (buffer, numInputs);

    // Unprepared (or released) effects have no state to run: the audio passes unchanged.
    if (prepared && numInputs == preparedChannels && numInputs > 0)
    {
        // exchange(0) takes all pending bits at once; bits raised while this block runs wait for
        // the next one.
        if (const auto flags = pendingRetune.exchange (0))
            applyRetune (flags);

        // Sections no longer than preparedBlockSize keep every chunk within the length that
        // rampBuffer and the effects were prepared for.
        processInSections (buffer, numInputs, preparedBlockSize,
                           [this, numInputs] (juce::AudioSampleBuffer& piece) { processChunk (piece, numInputs); });
        checkOutput (buffer, numInputs);
    }

    // Output channels beyond the inputs are cleared whether or not the effects ran.
    for (int c = numInputs; c < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, numSamples);
}

void Tr4500AudioProcessor::resetSignalState() noexcept
{
    // Clears filter, transformer and meter state; hum and the parameter ramps are not touched
    // here.
    filters.reset();
    transfo.reset();
    meterLevel = 0.0f;
}

void Tr4500AudioProcessor::processChunk (juce::AudioSampleBuffer& buffer, int numChannels) noexcept
{
    const int n = buffer.getNumSamples();
    const auto length = (vDSP_Length) n;
    const double sampleRate = filters.sampleRate;

    // Both flags are read before fillBlock moves the ramps, so they describe the state at the
    // start of the chunk.
    const bool analogRunning = analog.isRamping();
    const bool bypassRunning = bypass.isRamping();
    // Analog counts as on for the whole chunk whenever its target is on, including while it ramps
    // up.
    const bool analogOn = analog.target >= 0.5;

    // The last argument, avoidReallocating, keeps the memory sized in prepareToPlay, since no
    // chunk is longer than that size.
    rampBuffer.setSize (numChannels + 8, n, false, false, true);
    // Rows 0..7 hold per-sample curves; rows from 8 on hold each channel's input weighted by the
    // bypass weight.
    float* inGain = rampBuffer.getWritePointer (0);
    float* outGain = rampBuffer.getWritePointer (1);
    float* polarityFactor = rampBuffer.getWritePointer (2);
    float* analogWeight = rampBuffer.getWritePointer (3);
    float* analogDry = rampBuffer.getWritePointer (4);
    float* bypassWeight = rampBuffer.getWritePointer (5);
    float* bypassDry = rampBuffer.getWritePointer (6);
    float* saturationDry = rampBuffer.getWritePointer (7);

    const float one = 1.0f, minusOne = -1.0f, minusTwo = -2.0f;

    inputGain.fillBlock (inGain, n);
    outputGain.fillBlock (outGain, n);
    polarity.fillBlock (polarityFactor, n);
    // Maps the polarity ramp p to the factor 1 - 2p: 0 gives +1, 1 gives -1, and halfway through a
    // ramp gives 0.
    vDSP_vsmul (polarityFactor, 1, &minusTwo, polarityFactor, 1, length);
    vDSP_vsadd (polarityFactor, 1, &one, polarityFactor, 1, length);
    analog.fillBlock (analogWeight, n);
    // analogDry is 1 - analogWeight, the complementary crossfade weight.
    vDSP_vsmul (analogWeight, 1, &minusOne, analogDry, 1, length);
    vDSP_vsadd (analogDry, 1, &one, analogDry, 1, length);

    // Meter coefficient for this chunk's length. For example, 256 samples at 48 kHz gives t of
    // about 0.00533 and c of about 0.0209.
    const float c = (float) ((n / sampleRate) / (n / sampleRate + meterTimeConstant));

    // When bypass is fully on and steady, the buffer is left as it came in and the meter only
    // decays by (1 - c). The ramps were already advanced above, so they keep moving during bypass.
    if (bypass.target >= 0.5 && ! bypassRunning)
    {
        meterCoefficient = c;
        meterLevel = (1.0f - c) * meterLevel;
        return;
    }

    if (bypassRunning)
    {
        // Stores w·input in rows 8+k. The processed signal later gets 1 - w, giving w·dry + (1 -
        // w)·processed.
        bypass.fillBlock (bypassWeight, n);
        vDSP_vsmul (bypassWeight, 1, &minusOne, bypassDry, 1, length);
        vDSP_vsadd (bypassDry, 1, &one, bypassDry, 1, length);

        for (int k = 0; k < numChannels; ++k)
            vDSP_vmul (buffer.getReadPointer (k), 1, bypassWeight, 1, rampBuffer.getWritePointer (8 + k), 1, length);
    }

    // Drive multiplies the signal before the analogue stages, and applyOutput multiplies by its
    // inverse, so drive alone does not change the level where the chain is linear.
    const float drive = (float) driveFactor;

    for (int k = 0; k < numChannels; ++k)
    {
        float* x = buffer.getWritePointer (k);
        vDSP_vsmul (x, 1, &drive, x, 1, length);
    }

    // Noise and hum follow Analog's target only. While Analog ramps down they stop at once, but
    // the saturation crossfade below keeps running.
    if (analogOn)
    {
        addAnalogNoise (buffer, numChannels, n);
        hum.processSamples (buffer.getArrayOfWritePointers(), n);
    }

    for (int k = 0; k < numChannels; ++k)
    {
        float* x = buffer.getWritePointer (k);
        // Input gain is applied after drive, noise and hum, so it scales all three.
        vDSP_vmul (x, 1, inGain, 1, x, 1, length);
    }

    filters.processSamples (buffer.getArrayOfWritePointers(), n);

    const float inverseDrive = (float) (1.0 / driveFactor);
    float rmsSum = 0.0f;

    // While Analog is steadily on, the transformer takes all channels at once (side by side).
    const bool transfoTogether = analogOn && ! analogRunning;

    // Output gain, polarity and the drive's inverse, in one pass (the products in that order).
    auto applyOutput = [&] (float* x)
    {
        for (int s = 0; s < n; ++s)
            x[s] = x[s] * outGain[s] * polarityFactor[s] * inverseDrive;
    };

    // The level of each channel before the Analog stage; two channels' sums side by side, so
    // that the two serial sums overlap.
    for (int k = 0; k < numChannels; k += 2)
    {
        const float* a = buffer.getReadPointer (k);
        // With an odd channel count the last channel is paired with itself; its second sum is
        // computed but not added.
        const float* b = buffer.getReadPointer (juce::jmin (k + 1, numChannels - 1));
        float sumA = 0.0f, sumB = 0.0f;

        for (int s = 0; s < n; ++s)
        {
            sumA += a[s] * a[s];
            sumB += b[s] * b[s];
        }

        // rmsSum becomes the mean of the per-channel RMS values, measured after the filters and
        // before saturation, and still including the drive factor.
        rmsSum += std::sqrt (sumA / (float) n) / (float) numChannels;

        if (k + 1 < numChannels)
            rmsSum += std::sqrt (sumB / (float) n) / (float) numChannels;
    }

    for (int k = 0; k < numChannels; ++k)
    {
        float* x = buffer.getWritePointer (k);

        // Saturation and transformer run while Analog is on or ramping; when Analog is steadily
        // off, each channel goes straight to applyOutput.
        if (analogOn || analogRunning)
        {
            // Keeps a dry copy weighted by 1 - analogWeight, taken before saturation.
            if (analogRunning)
                vDSP_vmul (x, 1, analogDry, 1, saturationDry, 1, length);

            saturate (x, n);

            // With Analog steadily on, the transformer and output stage are left to the joint pass
            // after this loop.
            if (transfoTogether)
                continue;

            transfo.processSamples (x, n, k);

            if (analogRunning)
            {
                // The crossfade gives analogWeight·processed + (1 - analogWeight)·dry.
                vDSP_vmul (x, 1, analogWeight, 1, x, 1, length);
                vDSP_vadd (x, 1, saturationDry, 1, x, 1, length);
            }
        }

        applyOutput (x);
    }

    if (transfoTogether)
    {
        // Output gain and polarity are applied only after the joint transformer pass, in the same
        // order as on the per-channel path.
        transfo.processChannels (buffer.getArrayOfWritePointers(), numChannels, n);

        for (int k = 0; k < numChannels; ++k)
            applyOutput (buffer.getWritePointer (k));
    }

    meterCoefficient = c;
    // Dividing by driveFactor reports the level without the drive gain.
    meterLevel = (1.0f - c) * meterLevel + c * (float) (rmsSum / driveFactor);

    // Final bypass mix: the processed signal times (1 - w), plus the w·input stored in rows 8+k.
    if (bypassRunning)
    {
        for (int k = 0; k < numChannels; ++k)
        {
            float* x = buffer.getWritePointer (k);
            vDSP_vmul (x, 1, bypassDry, 1, x, 1, length);
            vDSP_vadd (x, 1, rampBuffer.getReadPointer (8 + k), 1, x, 1, length);
        }
    }
}

//==============================================================================
void Tr4500AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    writeModuleSettings (settingsTag, destData);
}

void Tr4500AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    readModuleSettings (data, sizeInBytes, settingsTag);
}

void Tr4500AudioProcessor::beginSettingsRestore()
{
    // Link off first, so that restoring one gain does not mirror it onto the other.
    setParameter (linkParam, 0.0f);
}

} // namespace TolvarR4
