#include "engine/dsp/TolvarT8Compression.h"

#include "engine/dsp/Lanes.h"
#include "engine/modules/TolvarT8PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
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

// Relative distance of the probes either side of a curve edge.
constexpr double edgeMargin = 1.0e-12;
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

void TolvarT8Compression::TolvarT8CompressionChannel::Solve::learn (double y, double g) noexcept
{
    const double p = detected * g;

    if (p < y)
    {
        trueAbove = juce::jmin (trueAbove, y);
        falseUpTo = juce::jmax (falseUpTo, p);
    }
    else
    {
        falseUpTo = juce::jmax (falseUpTo, y);
        trueAbove = juce::jmin (trueAbove, p);
    }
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

double TolvarT8Compression::indexEdgeLevel (int index, double S1, double S2, double u, double A, double B, double kAttack) const noexcept
{
    if (index < 1 || index > curveSize - 1 || ! (A > 0.0) || ! (kAttack > 0.0))
        return -1.0;

    const double shift = signalToVoltage * u;
    const auto reaches = [this, shift, index] (float f) { return curveIndex ((double) f - shift) >= index; };
    constexpr float up = std::numeric_limits<float>::infinity();

    // The largest float of (V1 + S2) / 2 that still reaches the index: the index falls where
    // the sum rounds past the midpoint to the next float.
    float f = (float) ((double) index / curveScale + shift);

    for (int i = 0; i < 4 && ! reaches (f); ++i)
        f = std::nextafter (f, -up);

    for (int i = 0; i < 4 && reaches (std::nextafter (f, up)); ++i)
        f = std::nextafter (f, up);

    const float next = std::nextafter (f, up);

    if (! reaches (f) || reaches (next) || ! std::isfinite (next))
        return -1.0;

    // Back through the attack branch and the detector, where neither is at its limit.
    const double V1 = ((double) f + (double) next) - S2;
    const double D = S1 + (V1 - S1) / kAttack;

    if (! (V1 > S1) || ! (D - B < detectorLimitV))
        return -1.0;

    const double y = (D - B) / (A * detectorScale);
    return y > 0.0 && std::isfinite (y) ? y : -1.0;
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

    for (int c = 0; c < newNumChannels; ++c)
        channels.push_back (std::make_unique<TolvarT8CompressionChannel>());

    workBuffer.setSize (5, maximumBlockSize, false, false, true);
    restart();
}

void TolvarT8Compression::restart() noexcept
{
    const int rampLength = (int) (0.1 * sampleRate);

    for (auto& state : channels)
    {
        state->sideChainFilter.prepare (rampLength);
        state->sideChainFilter.reset();
        state->stage1 = {};
        state->stage1.init (timingCapacitanceF, 467.73, sampleRate, restVoltage.target);
        state->stage2 = {};
        state->stage2.init (timingCapacitanceF, secondStageExtraOhm, sampleRate, restVoltage.target);
        state->outputStage = {};
        state->outputStage.init (sampleRate);
        state->minGain = curveTop;
        state->lastGain = 1.0;
        state->kRelease1 = state->kRelease2 = 0.0;
        state->solve = {};
    }

    for (auto& state : channels)
        state->sideChainFilter.disable();

    sideChainMode = 0;

    gainFallLimit = gainLimit (gainFallDbPerSecond, sampleRate);
    gainRiseLimit = gainLimit (gainRiseDbPerSecond, sampleRate);
    couplingCoefficient = 1.0 - (double) std::exp ((float) (-(1.0 / sampleRate) / (couplingResistanceOhm * timingCapacitanceF)));

    for (auto* r : { &detectorGain, &detectorOffset, &restVoltage, &attackResistance, &releaseResistance })
        r->prepare (sampleRate);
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
    {
        // Stereo, the usual case, with its loops over the channels unrolled.
        if (numChannels == 2)
            processChunk<2> (data, offset, juce::jmin (chunk, numSamples - offset));
        else
            processChunk<0> (data, offset, juce::jmin (chunk, numSamples - offset));
    }
}

namespace
{
using Lanes = lanes::Doubles;
using LaneMask = lanes::DoubleMask;
using lanes::select;

std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

double fromBits (std::uint64_t b) noexcept
{
    double x;
    std::memcpy (&x, &b, sizeof (x));
    return x;
}

constexpr std::uint64_t exponentMask = 0x7ff0000000000000ull;

// Bounds that are positive, finite, normal, in order and of one binade [2^e, 2^(e+1)).
bool shareBinade (double lo, double hi) noexcept
{
    const auto e = bitsOf (lo) & exponentMask;
    return lo > 0.0 && lo <= hi && e != 0 && e != exponentMask && e == (bitsOf (hi) & exponentMask);
}

// floor (solveTolerance / q) for the ulp q of the biased exponent, saturated: the tolerance
// scaled by 2^(1075 - exponent), exact since that power of two and the product are normal.
std::uint64_t ulpsWithinTolerance (int exponent) noexcept
{
    const int scale = 1075 - exponent;

    if (scale > 80)   // beyond 2^63 ulps: no width exceeds it
        return ~std::uint64_t (0);

    // Positive: the conversion truncates as floor would, and floor (x) < 9e18 exactly when x is.
    const double limit = TolvarT8Compression::solveTolerance * fromBits ((std::uint64_t) (scale + 1023) << 52);
    return limit < 9.0e18 ? (std::uint64_t) limit : ~std::uint64_t (0);
}

// A threshold as a bit pattern that positive doubles compare against like the value itself.
std::uint64_t thresholdBits (double x) noexcept { return x > 0.0 ? bitsOf (x) : 0; }

using PatternHalving = TolvarT8Compression::PatternHalving;
using Solve = TolvarT8Compression::TolvarT8CompressionChannel::Solve;

// A lane of the late halvings (see halve), its test decided by thresholds on the patterns'
// sum: false up to falseSum, true above trueSum, open (to be evaluated) between.
struct IntegerLane
{
    std::uint64_t a, b, m;
    std::uint64_t falseSum, trueSum;   // the thresholds on the sum
    std::uint64_t widthLimit;          // ulps within the tolerance
    int steps;                         // halvings certain to run
    bool running;

    void learn (const Solve& v) noexcept
    {
        falseSum = PatternHalving::sumThreshold (thresholdBits (v.falseUpTo));
        trueSum = PatternHalving::sumThreshold (thresholdBits (v.trueAbove));
    }

    bool evaluate (bool below, const Solve& v) noexcept
    {
        learn (v);
        return below;
    }

    // No later sum, in [2a, 2b], can be open: the test is the threshold alone.
    bool thresholdOnly() const noexcept
    {
        return falseSum == trueSum || (falseSum < trueSum && (trueSum < 2 * a || falseSum >= 2 * b));
    }

    void halve (std::uint64_t s, bool below) noexcept
    {
        m = PatternHalving::midpoint (s);
        b = below ? m : b;
        a = below ? a : m;
    }

    void halve() noexcept
    {
        const std::uint64_t s = a + b;
        halve (s, s > trueSum);
    }

    // Branches only on an open midpoint: the outcome itself is as often one way as the other.
    template <class Evaluate>
    void halveChecked (Evaluate& evaluate) noexcept
    {
        const std::uint64_t s = a + b;
        bool below = s > trueSum;

        if (s - falseSum - 1 < trueSum - falseSum)   // falseSum < s <= trueSum
        {
            m = PatternHalving::midpoint (s);
            below = evaluate (*this);
        }

        halve (s, below);
    }

    // The halvings left after the first `done`: the certain ones, then any while the width
    // still exceeds the limit.
    template <class Evaluate>
    void finish (bool tight, int done, int cap, Evaluate& evaluate) noexcept
    {
        if (tight)
            for (int n = steps - done; n > 0; --n)
                halve();
        else
            for (int n = steps - done; n > 0; --n)
                halveChecked (evaluate);

        done = juce::jmax (done, steps);

        for (; running && done < cap && b - a > widthLimit; ++done)
            halveChecked (evaluate);
    }
};

// n halvings of two lanes side by side, their dependency chains overlapping.
template <bool check0, bool check1, class Evaluate0, class Evaluate1>
void halveSideBySide (IntegerLane (&w)[2], int n, Evaluate0& evaluate0, Evaluate1& evaluate1) noexcept
{
    for (; n > 0; --n)
    {
        if constexpr (check0) w[0].halveChecked (evaluate0); else w[0].halve();
        if constexpr (check1) w[1].halveChecked (evaluate1); else w[1].halve();
    }
}
} // namespace

int TolvarT8Compression::PatternHalving::certainSteps (std::uint64_t d, std::uint64_t limit) noexcept
{
    if (d <= limit)
        return 0;

    // The first candidate is bit width (d) - bit width (limit), limit 0 taken as 1: d >> n has
    // the bit width of that limit, one fewer shift would leave a wider value.
    int n = __builtin_clzll (limit | 1) - __builtin_clzll (d);
    return (d >> n) > limit ? n + 1 : n;
}

bool TolvarT8Compression::evaluateMidpoint (TolvarT8CompressionChannel& state, double m, double A, double B) noexcept
{
    auto& v = state.solve;
    v.gain = trialGain (m, state.stage1.voltage, state.stage2.voltage, v.detected, A, B, v.kAttack);

    if (v.monotone)
        v.learn (m, v.gain);

    v.constFrom = v.constTo = m;
    v.constGain = v.gain;
    return v.detected * v.gain < m;
}

void TolvarT8Compression::halve (TolvarT8CompressionChannel& first, TolvarT8CompressionChannel& second,
                                 double A, double B) noexcept
{
    TolvarT8CompressionChannel* lane[2] { &first, &second };
    auto& v0 = first.solve;
    auto& v1 = second.solve;
    v0.thresholdOnly = v1.thresholdOnly = false;

    Lanes lo { v0.lo, v1.lo }, hi { v0.hi, v1.hi }, mid { v0.mid, v1.mid };
    Lanes falseUpTo { v0.falseUpTo, v1.falseUpTo }, trueAbove { v0.trueAbove, v1.trueAbove };
    const Lanes half { 0.5, 0.5 }, tolerance { solveTolerance, solveTolerance };
    // One channel in both lanes runs in the first alone; the results are written lane 1 first.
    LaneMask running { v0.settled ? 0LL : -1LL, v1.settled || &first == &second ? 0LL : -1LL };
    int pass = 0;

    for (; pass < maxSolvePasses; ++pass)
    {
        if (pass > 0)
            running = running & (hi - lo > tolerance);

        if ((running[0] | running[1]) == 0)
            break;

        if (pass > 0 && (running[0] == 0 || shareBinade (lo[0], hi[0])) && (running[1] == 0 || shareBinade (lo[1], hi[1])))
            break;

        const Lanes m = (lo + hi) * half;
        LaneMask below = m > trueAbove;
        const LaneMask open = running & ~((m <= falseUpTo) | below);

        // A midpoint not yet decided by earlier evaluations: evaluate it.
        if ((open[0] | open[1]) != 0)
        {
            long long decided[2] { below[0], below[1] };

            for (int i = 0; i < 2; ++i)
                if (open[i] != 0)
                    decided[i] = evaluateMidpoint (*lane[i], m[i], A, B) ? -1LL : 0LL;

            below = LaneMask { decided[0], decided[1] };
            falseUpTo = Lanes { v0.falseUpTo, v1.falseUpTo };
            trueAbove = Lanes { v0.trueAbove, v1.trueAbove };
        }

        mid = select (running, m, mid);
        hi = select (running & below, m, hi);
        lo = select (running & ~below, m, lo);
    }

    TolvarT8CompressionChannel::Solve* solves[2] { &v0, &v1 };

    for (int i = 1; i >= 0; --i)   // lane 0 last: a channel in both lanes keeps its own results
    {
        solves[i]->lo = lo[i];
        solves[i]->hi = hi[i];
        solves[i]->mid = mid[i];
    }

    if (pass >= maxSolvePasses || (running[0] | running[1]) == 0)
        return;

    // The remaining halvings on the bounds' bit patterns. Within one binade of ulp q the bounds
    // are a q and b q with a, b integers, and so are their bit patterns up to a common offset:
    // lo + hi = (a + b) q rounds to even in steps of 2q, so (lo + hi) * 0.5 is (a + b) / 2
    // rounded half to even; hi - lo = (b - a) q is exact, and exceeds the tolerance exactly
    // when b - a exceeds floor (tolerance / q). Positive doubles order like their patterns.
    IntegerLane w[2];

    for (int i = 0; i < 2; ++i)
    {
        auto& v = *solves[i];
        w[i] = { bitsOf (v.lo), bitsOf (v.hi), bitsOf (v.mid), 0, 0, 0, 0, running[i] != 0 };

        if (! w[i].running)   // no halvings, and no open range
            continue;

        const int exponent = (int) ((bitsOf (v.lo) & exponentMask) >> 52);
        w[i].widthLimit = ulpsWithinTolerance (exponent);
        w[i].learn (v);
        w[i].steps = juce::jmin (PatternHalving::certainSteps (w[i].b - w[i].a, w[i].widthLimit), maxSolvePasses - pass);
    }

    // An open midpoint: evaluated, and what the evaluation proves joins the lane's thresholds.
    const auto evaluate0 = [&] (IntegerLane& l) { return l.evaluate (evaluateMidpoint (first, fromBits (l.m), A, B), v0); };
    const auto evaluate1 = [&] (IntegerLane& l) { return l.evaluate (evaluateMidpoint (second, fromBits (l.m), A, B), v1); };
    const bool tight0 = w[0].thresholdOnly(), tight1 = w[1].thresholdOnly();
    const int together = juce::jmin (w[0].steps, w[1].steps);

    // The certain halvings of both lanes side by side, then those of the longer one alone.
    if (tight0 && tight1)
        halveSideBySide<false, false> (w, together, evaluate0, evaluate1);
    else if (tight0)
        halveSideBySide<false, true> (w, together, evaluate0, evaluate1);
    else if (tight1)
        halveSideBySide<true, false> (w, together, evaluate0, evaluate1);
    else
        halveSideBySide<true, true> (w, together, evaluate0, evaluate1);

    w[0].finish (tight0, together, maxSolvePasses - pass, evaluate0);
    w[1].finish (tight1, together, maxSolvePasses - pass, evaluate1);

    for (int i = 1; i >= 0; --i)
    {
        solves[i]->lo = fromBits (w[i].a);
        solves[i]->hi = fromBits (w[i].b);
        solves[i]->mid = fromBits (w[i].m);
        solves[i]->thresholdOnly = w[i].steps > 0 && (i == 0 ? tight0 : tight1);
    }
}

template <int fixedChannels>
void TolvarT8Compression::processChunk (float* const* data, int offset, int numSamples) noexcept
{
    auto& p = *parameterBlock;
    const int numStates = fixedChannels > 0 ? fixedChannels : numChannels;

    TolvarT8CompressionChannel* fixedStates[juce::jmax (1, fixedChannels)] {};

    if constexpr (fixedChannels > 0)
        for (int k = 0; k < fixedChannels; ++k)
            fixedStates[k] = channels[(size_t) k].get();

    const auto stateAt = [&] (int k) -> TolvarT8CompressionChannel&
    {
        if constexpr (fixedChannels > 0)
            return *fixedStates[k];
        else
            return *channels[(size_t) k];
    };

    workBuffer.setSize (5, numSamples, false, false, true);
    float* ramps[5];

    for (int r = 0; r < 5; ++r)
        ramps[r] = workBuffer.getWritePointer (r);

    // The capacitors' coefficients depend on the resistances alone: while these hold still,
    // they are looked up once for the chunk.
    const bool resistancesMoving = attackResistance.isRamping() || releaseResistance.isRamping();

    detectorGain.fillBlock (ramps[0], numSamples);
    detectorOffset.fillBlock (ramps[1], numSamples);
    restVoltage.fillBlock (ramps[2], numSamples);
    attackResistance.fillBlock (ramps[3], numSamples);
    releaseResistance.fillBlock (ramps[4], numSamples);

    if (! resistancesMoving)
    {
        for (int k = 0; k < numStates; ++k)
        {
            auto& state = stateAt (k);
            state.solve.kAttack = state.stage1.coefficientFor ((double) ramps[3][0]);
            state.kRelease1 = state.stage1.coefficientFor ((double) ramps[4][0]);
            state.kRelease2 = state.stage2.coefficientFor ((double) ramps[4][0] + secondStageExtraOhm);
        }
    }

    // Settled parameters hold their value: they are read once for the chunk.
    const bool parametersMoving = p.inputLevel.isRamping() || p.outputLevel.isRamping() || p.linkOn.isRamping()
                                  || p.stereoLink.isRamping() || p.mix.isRamping();
    double inputAmount = p.inputLevel.current;
    double outputAmount = p.outputLevel.current;
    double link = p.linkOn.current * p.stereoLink.current;
    double wet = p.mix.current;

    for (int j = 0; j < numSamples; ++j)
    {
        if (parametersMoving)
        {
            inputAmount = p.inputLevel.getNextValue();
            outputAmount = p.outputLevel.getNextValue();
            const double linkSwitch = p.linkOn.getNextValue();
            link = linkSwitch * p.stereoLink.getNextValue();
            wet = p.mix.getNextValue();
        }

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
            auto& state = stateAt (k);
            auto& v = state.solve;
            const double x = (double) data[k][idx];

            float s = (float) (((1.0 - link) * x + link * mean) * inputScale * inputAmount);
            v.level = x * inputScale * inputAmount;
            if (! state.sideChainFilter.isOut())
                s = state.sideChainFilter.processSample (s);
            v.detected = std::abs ((double) s);

            if (resistancesMoving)
                v.kAttack = state.stage1.coefficientFor (Ra);

            // The output level y that the curve reproduces lies within the rise and fall limits
            // of the gain.
            v.lo = juce::jmax (state.lastGain / gainFallLimit - solveTolerance, curveMin) * v.detected;
            v.hi = juce::jmin (state.lastGain * gainRiseLimit + solveTolerance, curveMax) * v.detected;
            v.mid = 0.0;
            v.gain = state.lastGain;

            // While the detector stays below the first capacitor for every output level the
            // bisection can reach, the capacitor holds whatever y it finds, and g(y) is the
            // gain at V1 = S1: the solve has nothing to decide.
            const double S1 = state.stage1.voltage;
            v.settled = A >= 0.0 && B + A * juce::jmax (v.lo, v.hi) * detectorScale < S1;

            if (v.settled)
            {
                v.mid = v.lo;
                v.gain = (double) curveTable[curveIndex ((double) (float) ((S1 + state.stage2.voltage) * 0.5) - signalToVoltage * v.detected)];
            }
        }

        // Solve the feedback loop by bisection: the output level y lies where u g(y) < y starts
        // to hold. The result is that of plain halving, but most halvings need no evaluation
        // of g. g never rises with y (each step from y to the curve index is monotone and the
        // curve rises with the index), so the test is monotone, and an evaluation g(m) gives,
        // with p = u g(m): if p < m, true for y >= m and false for y <= p; otherwise false for
        // y <= m and true for y > p. Beside the first midpoint, a guess at u times the last
        // gain is evaluated (the two independently), then a probe at u g(guess); a probe that
        // finds the guess's gain (g is flat between them, which holds whenever the attack is not
        // moving the detector) leaves no open range, so every halving is a comparison. Otherwise
        // two probes either side of the nearest edge of the curve's steps narrow the open range
        // to a sliver. Every probe only adds what its evaluation proves, so however many there
        // are, the halvings are replayed exactly and evaluate g only for a midpoint still inside
        // the open range: the result is bit for bit that of evaluating every midpoint.
        for (int k = 0; k < numStates; ++k)
        {
            auto& state = stateAt (k);
            auto& v = state.solve;

            if (v.settled)
                continue;

            const double S1 = state.stage1.voltage;
            const double S2 = state.stage2.voltage;
            const double u = v.detected;

            v.falseUpTo = -std::numeric_limits<double>::infinity();
            v.trueAbove = std::numeric_limits<double>::infinity();
            v.constFrom = v.stepFrom = 1.0;
            v.constTo = v.stepTo = 0.0;

            // Far outside these ranges the curve index could wrap to 0 and g rise again.
            v.monotone = u < 1.0e6 && S1 > -1.0e5 && S2 > -1.0e5 && A >= 0.0 && v.kAttack >= 0.0 && curveScale < 0.0;

            if (! v.monotone)
                continue;

            const double m = (v.lo + v.hi) * 0.5;
            const int mIndex = trialIndex (m, S1, S2, u, A, B, v.kAttack);
            const double guess = juce::jmax (v.lo, juce::jmin (v.hi, u * state.lastGain));
            const int guessIndex = trialIndex (guess, S1, S2, u, A, B, v.kAttack);
            const double g = (double) curveTable[mIndex];
            const double guessGain = (double) curveTable[guessIndex];
            v.learn (m, g);
            v.learn (guess, guessGain);

            const double probe = juce::jmax (v.lo, juce::jmin (v.hi, u * guessGain));
            const int probeIndex = trialIndex (probe, S1, S2, u, A, B, v.kAttack);
            const double probeGain = (double) curveTable[probeIndex];
            v.learn (probe, probeGain);

            if (probeGain == guessGain)
            {
                v.constFrom = juce::jmin (guess, probe);
                v.constTo = juce::jmax (guess, probe);
                v.constGain = guessGain;
                continue;
            }

            // Where y crosses u g(y) at an edge of the curve's staircase, the halvings home in
            // on the edge and every late midpoint is open. Probes just either side of the edge
            // below the lowest level found true tell the gains of the steps on both sides:
            // the test is then decided on all but a sliver at the edge, or everywhere when
            // the crossing lies inside a step.
            struct Trial { double y; int index; };
            Trial trials[5] { { m, mIndex }, { guess, guessIndex }, { probe, probeIndex } };
            int edge = -1;
            double lowestTrue = std::numeric_limits<double>::infinity();

            for (int t = 0; t < 3; ++t)
            {
                if (u * (double) curveTable[trials[t].index] < trials[t].y && trials[t].y <= lowestTrue)
                {
                    lowestTrue = trials[t].y;
                    edge = trials[t].index + 1;
                }
            }

            const double yEdge = indexEdgeLevel (edge, S1, S2, u, A, B, v.kAttack);

            if (yEdge <= 0.0)
                continue;

            const double below = yEdge * (1.0 - edgeMargin);
            const double above = yEdge * (1.0 + edgeMargin);
            trials[3] = Trial { below, trialIndex (below, S1, S2, u, A, B, v.kAttack) };
            trials[4] = Trial { above, trialIndex (above, S1, S2, u, A, B, v.kAttack) };
            v.stepGain = (double) curveTable[trials[3].index];
            v.constGain = (double) curveTable[trials[4].index];
            v.learn (below, v.stepGain);
            v.learn (above, v.constGain);

            // g never rises with y, so it is constant between trials of equal gain: on the
            // steps either side of the edge, as far as the trials reach.
            v.constFrom = v.stepFrom = std::numeric_limits<double>::infinity();
            v.constTo = v.stepTo = -std::numeric_limits<double>::infinity();

            for (const auto& t : trials)
            {
                const double tGain = (double) curveTable[t.index];

                if (tGain == v.constGain)
                {
                    v.constFrom = juce::jmin (v.constFrom, t.y);
                    v.constTo = juce::jmax (v.constTo, t.y);
                }

                if (tGain == v.stepGain)
                {
                    v.stepFrom = juce::jmin (v.stepFrom, t.y);
                    v.stepTo = juce::jmax (v.stepTo, t.y);
                }
            }
        }

        for (int k = 0; k < numStates; k += 2)
        {
            auto& first = stateAt (k);
            auto& second = stateAt (juce::jmin (k + 1, numStates - 1));

            if (! (first.solve.settled && second.solve.settled))
                halve (first, second, A, B);
        }

        // The gain at the last midpoint, as the plain bisection leaves it.
        for (int k = 0; k < numStates; ++k)
        {
            auto& state = stateAt (k);
            auto& v = state.solve;

            if (v.settled)
                continue;

            if (v.mid >= v.constFrom && v.mid <= v.constTo)
                v.gain = v.constGain;
            else if (v.mid >= v.stepFrom && v.mid <= v.stepTo)
                v.gain = v.stepGain;
            else
                v.gain = trialGain (v.mid, state.stage1.voltage, state.stage2.voltage, v.detected, A, B, v.kAttack);
        }

        for (int k = 0; k < numStates; ++k)
        {
            auto& state = stateAt (k);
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

            if (resistancesMoving)
            {
                state.kRelease1 = state.stage1.coefficientFor (Rr);
                state.kRelease2 = state.stage2.coefficientFor (Rr + secondStageExtraOhm);
            }

            const double S1n = V1 + T + (C - S1) * state.kRelease1;
            const double S2n = S2 - T + (C - S2) * state.kRelease2;
            state.stage1.voltage = S1n;
            state.stage2.voltage = S2n;

            const double G2 = (double) curveTable[curveIndex ((double) (float) ((S2n + S1n) * 0.5) - signalToVoltage * a)];
            state.minGain = juce::jmin (state.minGain, G2);

            const double out = state.outputStage.process (outputAmount * (a * G2) * outputScale);
            data[k][idx] = (float) (x * (1.0 - wet) + out * wet);
        }
    }
}
