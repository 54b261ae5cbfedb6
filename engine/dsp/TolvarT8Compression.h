#pragma once

#include "engine/dsp/SmoothedFilter.h"
#include "engine/dsp/VRTEffect.h"
#include "engine/modules/RampedValue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TolvarT8 { struct TolvarT8Program; }

// Feedback compressor circuit, solved sample by sample: a gain element read from a curve
// indexed by a control voltage, a detector on the compressor's own output, two timing
// capacitors (attack / release resistors), a side-chain high-pass, stereo linking of the
// detector input, an output amplifier with rail and slew limits, and a dry/wet mix.
class TolvarT8Compression : public VRTEffect
{
public:
    static constexpr int curveSize = 32768;
    static constexpr double curveTop = 22.25;               // curve value of the open element (0 dB)
    static constexpr double timingCapacitanceF = 2.2e-7;
    static constexpr double couplingResistanceOhm = 2200000.0;
    static constexpr double secondStageExtraOhm = 4400000.0;
    static constexpr double detectorScale = 6.464480874;
    static constexpr double detectorLimitV = 16.0;
    static constexpr double inputScale = 0.5;
    static constexpr double outputScale = 5.3;
    static constexpr double solveTolerance = 5.0e-6;
    static constexpr int maxSolvePasses = 20;
    static constexpr double signalToVoltage = 0.02;          // audio / detector level shifts the control voltage

    // Timing capacitor; its discharge coefficient k(R) = 1 - exp (-T / (R C)) is cached.
    struct RCStage
    {
        void init (double capacitanceF, double resistanceOhm, double fs, double initialVoltage) noexcept;
        double coefficientFor (double resistanceOhm) noexcept;

        double capacitance = timingCapacitanceF;
        double samplePeriod = 1.0 / 44100.0;
        double voltage = 0.0;
        double cachedResistance = 0.0;
        double cachedCoefficient = 0.0;
        // Second cache slot: the first stage is asked for two resistances in turn every sample.
        double otherResistance = -1.0;
        double otherCoefficient = 0.0;
    };

    // Output amplifier: non-inverting gain 1 + Rf / Rg, rail clip and slew-rate limit.
    struct AmplifierStage
    {
        static constexpr double railV = 15.0;
        static constexpr double slewRateVPerSecond = 3.0e6;
        static constexpr double feedbackOhm = 4300.0;
        static constexpr double groundOhm = 1692.3;

        void init (double fs) noexcept;
        double process (double w) noexcept;

        double output = 0.0;
        double maxStep = slewRateVPerSecond / 44100.0;   // V per sample
        double gain = 1.0 + feedbackOhm / groundOhm;
    };

    struct TolvarT8CompressionChannel
    {
        SmoothedFilter<juce::IIRFilter> sideChainFilter;
        RCStage stage1;
        RCStage stage2;
        AmplifierStage outputStage;
        double minGain = curveTop;
        double lastGain = 1.0;
        double kRelease1 = 0.0, kRelease2 = 0.0;   // the capacitors' discharge coefficients now

        // The current sample's feedback solve: the channels' solves run pass by pass side by
        // side, so that their independent chains overlap.
        struct Solve
        {
            double level = 0.0;        // scaled input a
            double detected = 0.0;     // side-chain magnitude u
            double kAttack = 0.0;
            double lo = 0.0, hi = 0.0, mid = 0.0, gain = 1.0;

            // What the evaluations so far tell about the bisection's test "u g(y) < y": false
            // for every y <= falseUpTo, true for every y > trueAbove.
            double falseUpTo = 0.0, trueAbove = 0.0;
            // g is constGain on [constFrom, constTo] (an empty range when from > to).
            double constFrom = 0.0, constTo = 0.0, constGain = 0.0;
            double stepFrom = 0.0, stepTo = 0.0, stepGain = 0.0;   // likewise, a second range
            bool monotone = false;     // the inputs are in the range where g(y) never rises
            bool settled = false;      // y cannot move the capacitors: no solve needed
            bool thresholdOnly = false;   // the integer halvings ran without an open-range check

            void learn (double y, double g) noexcept;
        };

        Solve solve;
    };

    explicit TolvarT8Compression (TolvarT8::TolvarT8Program* parameterBlock);
    ~TolvarT8Compression() override;

    void prepareToPlay (double newSampleRate, int newNumChannels) override;
    // Back to the state prepareToPlay leaves, for the same rate and channels, without
    // allocating: capacitors at the rest voltage, side-chain filter out and clear.
    void restart() noexcept;
    void releaseResources() override;
    // Capacitors back at the rest voltage, no gain reduction, side-chain filter cleared.
    void reset() noexcept override;

    using VRTEffect::processSamples;
    void processSamples (float*, int, int) override {}  // needs all channels at once
    void processSamples (float* const* data, int numSamples) override;

    // Ratio positions 0 (4:1), 1 (12:1), 2 (100:1); retargets the detector gain and offset and
    // the rest voltage from `trim`.
    void setRatio (int ratio, bool force) noexcept;

    // Curve index of a control voltage: truncation of V * curveScale, kept in the table;
    // NaN and values beyond the int range fall to 0.
    int curveIndex (double voltage) const noexcept;
    double curveAt (double voltage) const noexcept { return (double) curveTable[curveIndex (voltage)]; }

    // Curve index and gain g(y) of the feedback solve for a trial output level y.
    int trialIndex (double y, double S1, double S2, double u, double A, double B, double kAttack) const noexcept
    {
        const double D = B + juce::jmin (detectorLimitV, A * y * detectorScale);
        const double V1 = D > S1 ? S1 + (D - S1) * kAttack : S1;
        return curveIndex ((double) (float) ((V1 + S2) * 0.5) - signalToVoltage * u);
    }

    double trialGain (double y, double S1, double S2, double u, double A, double B, double kAttack) const noexcept
    {
        return (double) curveTable[trialIndex (y, S1, S2, u, A, B, kAttack)];
    }

    // The late halvings run on the bounds' bit patterns (see halve): within one binade, the
    // pattern of (lo + hi) * 0.5 is half the patterns' sum s, rounded half to even: s / 2 plus
    // one where s is odd and s / 2 (rounded down) odd, as adding bit 1 to s carries exactly then
    // (s < 2^64 - 1, so the addition does not wrap).
    struct PatternHalving
    {
        static std::uint64_t midpoint (std::uint64_t s) noexcept { return (s + ((s >> 1) & 1)) >> 1; }

        // midpoint (s) > t exactly when s > sumThreshold (t): s <= 2t gives at most t, s >= 2t + 2
        // at least t + 1, and s = 2t + 1 rounds to t + 1 exactly when t is odd. Patterns of
        // positive doubles are below 2^63, so neither s nor the threshold wraps.
        static std::uint64_t sumThreshold (std::uint64_t t) noexcept { return 2 * t + 1 - (t & 1); }

        // A halving leaves floor (d / 2) or ceil (d / 2) of the width d, so after n of them it is
        // within [floor (d / 2^n), ceil (d / 2^n)]: the halvings that run while the width exceeds
        // `limit` number at least the first n with floor (d / 2^n) <= limit (and at most one more
        // where limit > 0).
        static int certainSteps (std::uint64_t d, std::uint64_t limit) noexcept;
    };

    // Second-order Butterworth high-pass of the side chain, bilinear with pre-warping.
    static juce::IIRCoefficients sideChainHighPass (double frequencyHz, double fs) noexcept;

    TolvarT8::TolvarT8Program* parameterBlock;
    std::vector<std::unique_ptr<TolvarT8CompressionChannel>> channels;
    float curveTable[curveSize];
    double curveScale = -16383.5;
    int ratioIndex = 0;
    int sideChainMode = 0;
    double trim = 0.6;
    RampedValue detectorGain { RampedValue::Law::linear, 0.0 };
    RampedValue detectorOffset { RampedValue::Law::linear, 0.0 };
    RampedValue restVoltage { RampedValue::Law::linear, 0.0 };
    RampedValue attackResistance { RampedValue::Law::linear, 467.73 };
    RampedValue releaseResistance { RampedValue::Law::linear, 255000.0 };
    double curveMin = 0.0;
    double curveMax = 0.0;
    double gainRiseLimit;
    double gainFallLimit;
    double couplingCoefficient = 0.0;   // charge shared between the capacitors per sample
    juce::AudioSampleBuffer workBuffer;

private:
    // fixedChannels: the channel count where it is known at compile time, else 0.
    template <int fixedChannels>
    void processChunk (float* const* data, int offset, int numSamples) noexcept;

    // The halvings of two channels' solves (the same channel twice for an odd one out).
    void halve (TolvarT8CompressionChannel& first, TolvarT8CompressionChannel& second, double A, double B) noexcept;

    // Evaluates the bisection's test at a midpoint the solve's knowledge leaves open.
    bool evaluateMidpoint (TolvarT8CompressionChannel& state, double m, double A, double B) noexcept;

    // About the output level y at which trialIndex falls from `index` to below it while the
    // attack charges the first capacitor, or -1 where no such level is found.
    double indexEdgeLevel (int index, double S1, double S2, double u, double A, double B, double kAttack) const noexcept;
    static double gainLimit (double dbPerSecond, double fs) noexcept;
};
