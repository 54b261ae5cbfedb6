#include "engine/dsp/TolvarT8Compression.h"

#include "engine/modules/TolvarT8PluginProcessor.h"

#include <cmath>
#include <limits>

namespace
{
// Gain element: 0.6 / s in parallel with 22.25, s a soft knee of the control voltage.
constexpr double curveVoltageStep = -2.0 / 32768.0;
constexpr double curveVoltageScale = -1.1;
constexpr double curveKneeSharpness = 30.0;
constexpr double curveElementScale = 0.6;
constexpr double curveParallelConductance = 0.0449438202247191; // 1 / 22.25

struct RatioVoltages { double detectorGain, offsetBase, offsetDivisor, restPerTrim; };

// Detector gain A, offset B = -10 (base + 2000 trim) / (divisor + 2000 trim), rest C = k trim.
constexpr RatioVoltages ratioVoltages[3] {
    { 0.348717949, 150.0, 4401.0, -3.04735 },  // 4:1
    { 0.364102564, 201.0, 4401.0, -3.04735 },  // 12:1
    { 0.548387097, 150.0, 2350.0, -4.16949 },  // 100:1
};

constexpr double gainFallDbPerSecond = 200000.0;
constexpr double gainRiseDbPerSecond = 400.0;
} // namespace

//==============================================================================
void TolvarT8Compression::RCStage::init (double capacitanceF, double resistanceOhm, double fs, double initialVoltage) noexcept
{
    capacitance = capacitanceF;
    samplePeriod = 1.0 / fs;
    voltage = initialVoltage;
    otherResistance = -1.0;
    cachedResistance = resistanceOhm;
    cachedCoefficient = 1.0 - (double) std::exp ((float) (-samplePeriod / (resistanceOhm * capacitance)));
}

double TolvarT8Compression::RCStage::coefficientFor (double resistanceOhm) noexcept
{
    if (resistanceOhm == cachedResistance)
        return cachedCoefficient;

    std::swap (cachedResistance, otherResistance);
    std::swap (cachedCoefficient, otherCoefficient);

    if (resistanceOhm != cachedResistance)
    {
        cachedResistance = resistanceOhm;
        cachedCoefficient = 1.0 - (double) std::exp ((float) (-samplePeriod / (resistanceOhm * capacitance)));
    }

    return cachedCoefficient;
}

void TolvarT8Compression::AmplifierStage::init (double fs) noexcept
{
    output = 0.0;
    maxStep = slewRateVPerSecond / fs;
    gain = 1.0 + feedbackOhm / groundOhm;
}

double TolvarT8Compression::AmplifierStage::process (double w) noexcept
{
    const double change = juce::jlimit (-maxStep, maxStep, w * gain - output);
    output = juce::jlimit (-railV, railV, output + change);
    return output;
}

//==============================================================================
TolvarT8Compression::TolvarT8Compression (TolvarT8::TolvarT8Program* block)
    : parameterBlock (block)
{
    for (int i = 0; i < curveSize; ++i)
    {
        const double v = (double) i * curveVoltageStep / curveVoltageScale;
        const double exponent = v <= 0.0 ? curveKneeSharpness : curveKneeSharpness * (1.0 - v);
        const double s = std::log (std::exp (exponent) + 1.0) / curveKneeSharpness;
        const double element = curveElementScale / (1.0 - ((1.0 - s) * curveVoltageScale) / curveVoltageScale);
        curveTable[i] = (float) (1.0 / (1.0 / element + curveParallelConductance));
    }

    curveMin = (double) curveTable[0];
    curveMax = (double) curveTable[curveSize - 1];

    // 4:1 voltages for the construction trim 0.6, reached over 100 samples.
    detectorGain.setTarget (0.348717949);
    detectorOffset.setTarget (-2.41028387787895);
    restVoltage.setTarget (-1.82841);

    gainRiseLimit = gainLimit (gainRiseDbPerSecond, sampleRate);
    gainFallLimit = gainLimit (gainFallDbPerSecond, sampleRate);
}

TolvarT8Compression::~TolvarT8Compression() = default;

double TolvarT8Compression::gainLimit (double dbPerSecond, double fs) noexcept
{
    const double exponent = 0.05 * dbPerSecond / fs;
    return exponent <= -100.0 ? 0.0 : std::pow (10.0, exponent);
}

int TolvarT8Compression::curveIndex (double voltage) const noexcept
{
    const double position = voltage * curveScale;

    // NaN, negative and unrepresentable positions read the bottom of the table.
    if (! (position > 0.0) || position >= 2147483648.0)
        return 0;

    return juce::jmin ((int) position, curveSize - 1);
}

juce::IIRCoefficients TolvarT8Compression::sideChainHighPass (double frequencyHz, double fs) noexcept
{
    // H(s) = s^2 / (s^2 + sqrt2 s + 1), bilinear with pre-warping at the corner.
    const double k = std::tan (juce::MathConstants<double>::pi * frequencyHz / fs);
    const double root2 = juce::MathConstants<double>::sqrt2;
    const double n = 1.0 / (1.0 + root2 * k + k * k);
    return juce::IIRCoefficients (n, -2.0 * n, n, 1.0, 2.0 * (k * k - 1.0) * n, (1.0 - root2 * k + k * k) * n);
}

//==============================================================================
void TolvarT8Compression::setRatio (int ratio, bool force) noexcept
{
    if (ratio == ratioIndex && ! force)
        return;

    if (ratio < 0 || ratio > 2)
    {
        ratioIndex = ratio;
        return;
    }

    const auto& r = ratioVoltages[ratio];
    const double x = trim;
    const double bias = 2000.0 * x;

    detectorGain.setTarget (r.detectorGain);
    detectorOffset.setTarget (-10.0 * (r.offsetBase + bias) / (r.offsetDivisor + bias));
    restVoltage.setTarget (r.restPerTrim * x);
    ratioIndex = ratio;
}

//==============================================================================
void TolvarT8Compression::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    channels.clear();
    channels.shrink_to_fit();

    const int rampLength = (int) (0.1 * newSampleRate);

    for (int c = 0; c < newNumChannels; ++c)
    {
        auto state = std::make_unique<TolvarT8CompressionChannel>();
        state->sideChainFilter.prepare (rampLength);
        state->stage1.init (timingCapacitanceF, 467.73, newSampleRate, restVoltage.target);
        state->stage2.init (timingCapacitanceF, secondStageExtraOhm, newSampleRate, restVoltage.target);
        state->outputStage.init (newSampleRate);
        state->minGain = curveTop;
        state->lastGain = 1.0;
        channels.push_back (std::move (state));
    }

    for (auto& state : channels)
        state->sideChainFilter.disable();

    sideChainMode = 0;

    gainFallLimit = gainLimit (gainFallDbPerSecond, newSampleRate);
    gainRiseLimit = gainLimit (gainRiseDbPerSecond, newSampleRate);
    couplingCoefficient = 1.0 - (double) std::exp ((float) (-(1.0 / newSampleRate) / (couplingResistanceOhm * timingCapacitanceF)));

    for (auto* r : { &detectorGain, &detectorOffset, &restVoltage, &attackResistance, &releaseResistance })
        r->prepare (newSampleRate);

    workBuffer.setSize (5, maximumBlockSize, false, false, true);
}

void TolvarT8Compression::reset() noexcept
{
    for (auto& state : channels)
    {
        state->sideChainFilter.reset();
        state->stage1.voltage = state->stage2.voltage = restVoltage.current;
        state->outputStage.output = 0.0;
        state->minGain = curveTop;
        state->lastGain = 1.0;
        state->solve = {};
    }
}

void TolvarT8Compression::releaseResources()
{
    channels.clear();
    channels.shrink_to_fit();
}

void TolvarT8Compression::processSamples (float* const* data, int numSamples)
{
    if ((int) channels.size() < numChannels || numSamples <= 0)
        return;

    for (auto& state : channels)
        state->minGain = curveTop;

    // Blocks longer than prepared run in chunks so that the work buffer never grows.
    const int chunk = juce::jmax (1, workBuffer.getNumSamples());

    for (int offset = 0; offset < numSamples; offset += chunk)
        processChunk (data, offset, juce::jmin (chunk, numSamples - offset));
}

void TolvarT8Compression::processChunk (float* const* data, int offset, int numSamples) noexcept
{
    auto& p = *parameterBlock;
    const int numStates = numChannels;

    workBuffer.setSize (5, numSamples, false, false, true);
    float* ramps[5];

    for (int r = 0; r < 5; ++r)
        ramps[r] = workBuffer.getWritePointer (r);

    detectorGain.fillBlock (ramps[0], numSamples);
    detectorOffset.fillBlock (ramps[1], numSamples);
    restVoltage.fillBlock (ramps[2], numSamples);
    attackResistance.fillBlock (ramps[3], numSamples);
    releaseResistance.fillBlock (ramps[4], numSamples);

    for (int j = 0; j < numSamples; ++j)
    {
        const double inputAmount = p.inputLevel.getNextValue();
        const double outputAmount = p.outputLevel.getNextValue();
        const double linkSwitch = p.linkOn.getNextValue();
        const double link = linkSwitch * p.stereoLink.getNextValue();
        const double wet = p.mix.getNextValue();

        if (numStates < 1)
            continue;

        const double A = (double) ramps[0][j];
        const double B = (double) ramps[1][j];
        const double C = (double) ramps[2][j];
        const double Ra = (double) ramps[3][j];
        const double Rr = (double) ramps[4][j];
        const int idx = offset + j;

        double sum = 0.0;
        for (int k = 0; k < numStates; ++k)
            sum += (double) data[k][idx];
        const double mean = sum / numStates;

        for (int k = 0; k < numStates; ++k)
        {
            auto& state = *channels[(size_t) k];
            auto& v = state.solve;
            const double x = (double) data[k][idx];

            float s = (float) (((1.0 - link) * x + link * mean) * inputScale * inputAmount);
            v.level = x * inputScale * inputAmount;
            s = state.sideChainFilter.processSample (s);
            v.detected = std::abs ((double) s);
            v.kAttack = state.stage1.coefficientFor (Ra);

            // The output level y that the curve reproduces lies within the rise and fall limits
            // of the gain.
            v.lo = juce::jmax (state.lastGain / gainFallLimit - solveTolerance, curveMin) * v.detected;
            v.hi = juce::jmin (state.lastGain * gainRiseLimit + solveTolerance, curveMax) * v.detected;
            v.mid = 0.0;
            v.gain = state.lastGain;
            v.running = true;
        }

        // Solve the feedback loop by bisection.
        for (int pass = 0; pass < maxSolvePasses; ++pass)
        {
            bool anyRunning = false;

            for (int k = 0; k < numStates; ++k)
            {
                auto& state = *channels[(size_t) k];
                auto& v = state.solve;

                if (! v.running)
                    continue;

                if (pass > 0 && ! (v.hi - v.lo > solveTolerance))
                {
                    v.running = false;
                    continue;
                }

                anyRunning = true;
                const double S1 = state.stage1.voltage;
                const double S2 = state.stage2.voltage;
                const double u = v.detected;

                v.mid = (v.lo + v.hi) * 0.5;
                const double D = B + juce::jmin (detectorLimitV, A * v.mid * detectorScale);
                const double V1 = D > S1 ? S1 + (D - S1) * v.kAttack : S1;
                v.gain = (double) curveTable[curveIndex ((double) (float) ((V1 + S2) * 0.5) - signalToVoltage * u)];

                if (u * v.gain < v.mid)
                    v.hi = v.mid;
                else
                    v.lo = v.mid;
            }

            if (! anyRunning)
                break;
        }

        for (int k = 0; k < numStates; ++k)
        {
            auto& state = *channels[(size_t) k];
            const auto& v = state.solve;
            const double x = (double) data[k][idx];
            const double a = v.level;
            const double y = v.mid;
            const double S1 = state.stage1.voltage;
            const double S2 = state.stage2.voltage;

            state.lastGain = v.gain;

            // Timing capacitors: attack charges the first, both discharge toward C, and they
            // share charge through the coupling resistor.
            const double Dc = B + A * y * detectorScale;
            const double V1 = Dc >= S1 ? S1 + (Dc - S1) * v.kAttack : S1;
            const double T = (S2 - S1) * couplingCoefficient;
            const double S1n = V1 + T + (C - S1) * state.stage1.coefficientFor (Rr);
            const double S2n = S2 - T + (C - S2) * state.stage2.coefficientFor (Rr + secondStageExtraOhm);
            state.stage1.voltage = S1n;
            state.stage2.voltage = S2n;

            const double G2 = (double) curveTable[curveIndex ((double) (float) ((S2n + S1n) * 0.5) - signalToVoltage * a)];
            state.minGain = juce::jmin (state.minGain, G2);

            const double out = state.outputStage.process (outputAmount * (a * G2) * outputScale);
            data[k][idx] = (float) (x * (1.0 - wet) + out * wet);
        }
    }
}
