/*
 * Transformer model of the preamplifier, run per channel. prepareToPlay builds one
 * TolvarR4TransfoChannel per channel with init, and sizes the `core` scratch to maximumBlockSize;
 * it must run before processing, because with an empty scratch processPair returns and leaves the
 * samples untouched. processChannels pairs the channels, and processPair cuts each block into
 * scratch-sized pieces. processPiece runs each piece in two passes with both channels as SIMD
 * lanes: first the dynamic high-pass, peaks and core integral, then the tanh blend,
 * differentiation and shelf. Each pass copies the channel state into locals and writes it back at
 * the end. reset re-runs init at the stored rate.
 */
#include "engine/dsp/TolvarR4Transfo.h"

#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

constexpr double quietCornerHz = 42.0;       // damping 1
constexpr double loudCornerHz = 18.0;        // Butterworth
constexpr double loudDamping = 1.4142271248762552;
constexpr double envelopeSeconds = 0.005;
constexpr double coreLeakSeconds = 0.0025;
constexpr double coreSaturation = 300.0;     // k = 300 / fs

constexpr double shelfFrequencyRatio = 0.45;
constexpr double shelfSlope = 0.1;
constexpr double shelfReferenceRate = 42000.0;

constexpr double peakHighHz = 15000.0;
constexpr double peakHighGain = 1.0592536926269531; // sqrt of +1 dB
constexpr double peakLowHz = 200.0;
constexpr double peakLowGain = 1.0901844501495361;  // sqrt of +1.5 dB
constexpr double peakQ = 0.5;

// Cookbook high shelf with slope S = 0.1.
void shelfDesign (TolvarR4Biquad& section, double sampleRate) noexcept
{
    // The corner is 0.45 fs, but never below 2 Hz; at 44100 Hz it is 19845 Hz.
    const double f0 = std::max (2.0, shelfFrequencyRatio * sampleRate);
    // The gain in dB is the square of min (fs, 96 kHz) / 42 kHz. At 48 kHz the ratio is about
    // 1.143, giving about 1.31 dB; at 192 kHz the rate is held at 96 kHz, giving about 5.22 dB.
    const double rateRatio = std::min (sampleRate, TolvarR4Transfo::maximumShelfRate) / shelfReferenceRate;
    const double dB = rateRatio * rateRatio;
    // G passes through float before its square root, so A carries float rounding.
    const float G = (float) std::pow (10.0, dB * 0.05);
    const double A = (double) std::sqrt (G);
    const double w0 = 2.0 * pi * f0 / sampleRate;
    const double cw = std::cos (w0);
    const double s = std::sin (w0) * std::sqrt (2.0 * A + (1.0 / shelfSlope - 1.0) * (A * A + 1.0));
    const double d = (A + 1.0) - (A - 1.0) * cw + s;

    // Each term is divided by d, the a0 of the cookbook form. a1 and a2 are the denominator terms
    // that TolvarR4Biquad::processSample subtracts.
    section.setCoefficients (A * ((A + 1.0) + (A - 1.0) * cw + s) / d,
                             -2.0 * A * ((A - 1.0) + (A + 1.0) * cw) / d,
                             A * ((A + 1.0) + (A - 1.0) * cw - s) / d,
                             2.0 * ((A - 1.0) - (A + 1.0) * cw) / d,
                             ((A + 1.0) - (A - 1.0) * cw - s) / d);
}
} // namespace

//==============================================================================
void TolvarR4DynamicHiPass::init (double sampleRate) noexcept
{
    // loudSection exists only to yield the loud coefficients; filter itself starts on the quiet
    // design.
    TolvarR4Biquad loudSection;
    TolvarR4Design::highPass (filter, VRTDesign::prewarp (quietCornerHz, sampleRate), 1.0);
    TolvarR4Design::highPass (loudSection, VRTDesign::prewarp (loudCornerHz, sampleRate), loudDamping);
    filter.reset();

    const auto quiet = filter.coefficients();
    const auto loud = loudSection.coefficients();

    // The coefficients are interpolated as start + t delta, from the quiet set at t = 0 towards
    // the loud set at t = 1. Both sets are taken after float rounding.
    for (size_t i = 0; i < 5; ++i)
    {
        start[i] = quiet[i];
        delta[i] = (double) loud[i] - (double) quiet[i];
    }

    // This is a one-pole smoothing coefficient. At 44100 Hz, 1/fs / 0.005 is about 0.004535, so
    // envAttack is about 0.004525, and envRelease = 1 - envAttack weights the old envelope.
    envAttack = 1.0 - std::exp (-(1.0 / sampleRate) / envelopeSeconds);
    envRelease = 1.0 - envAttack;
    // lastPosition 0 matches the quiet coefficients just loaded, which are the t = 0 end.
    lastPosition = 0.0;
    envelope = 0.0;
}

void TolvarR4TransfoChannel::init (double sampleRate) noexcept
{
    dynamicHiPass.init (sampleRate);

    shelfDesign (shelf, sampleRate);
    peakHigh.setCoefficients (VRTDesign::peak (peakHighHz, sampleRate, peakHighGain, peakQ));
    peakLow.setCoefficients (VRTDesign::peak (peakLowHz, sampleRate, peakLowGain, peakQ));

    // setCoefficients leaves s1 and s2 alone, so the memories are cleared separately.
    for (auto* section : { &shelf, &peakHigh, &peakLow })
        section->reset();

    coreIntegral = 0.0;
    coreLast = 0.0;
    // The integrator and the differentiator use the same leak. At 44100 Hz it is about 0.00903, so
    // each sample keeps about 0.99097 of the previous value.
    coreLeak = coreLeakOut = 1.0 - std::exp (-(1.0 / sampleRate) / coreLeakSeconds);
}

//==============================================================================
void TolvarR4Transfo::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;

    // Every prepare discards the old channels; the new ones start from init, with no memory
    // carried over.
    channels.clear();

    for (int c = 0; c < newNumChannels; ++c)
    {
        auto channel = std::make_unique<TolvarR4TransfoChannel>();
        channel->init (newSampleRate);
        channels.push_back (std::move (channel));
    }

    // This is the k of the tanh blend; at 44100 Hz, k = 300 / 44100, about 0.0068.
    coreScale = coreSaturation / newSampleRate;
    core.resize ((size_t) maximumBlockSize);
}

void TolvarR4Transfo::processSamples (float* x, int n, int channel)
{
    // An out-of-range channel index, or an empty block, leaves the samples unchanged.
    if (n < 1 || channel < 0 || channel >= (int) channels.size())
        return;

    auto& state = *channels[(size_t) channel];
    // The channel is passed as both lanes; processPiece sees the alias and evaluates tanh once.
    processPair (state, x, state, x, n);
}

void TolvarR4Transfo::processSamples (float* const* x, int n)
{
    processChannels (x, numChannels, n);
}

void TolvarR4Transfo::processChannels (float* const* x, int numChannelsToRun, int n)
{
    // Channels beyond those prepared are left untouched.
    const int count = juce::jmin (numChannelsToRun, (int) channels.size());

    if (n < 1)
        return;

    int c = 0;

    // With 3 channels, channels 0 and 1 run as a pair and channel 2 runs alone.
    for (; c + 1 < count; c += 2)
        processPair (*channels[(size_t) c], x[c], *channels[(size_t) c + 1], x[c + 1], n);

    if (c < count)
        processSamples (x[c], n, c);
}

void TolvarR4Transfo::processPair (TolvarR4TransfoChannel& first, float* firstSamples,
                                   TolvarR4TransfoChannel& second, float* secondSamples, int n) noexcept
{
    const int piece = (int) core.size();

    if (piece < 1)
        return;

    // With a 512-sample scratch, a 1300-sample block runs as pieces of 512, 512 and 276.
    for (int done = 0; done < n; done += piece)
        processPiece (first, firstSamples + done, second, secondSamples + done, juce::jmin (piece, n - done));
}

void TolvarR4Transfo::processPiece (TolvarR4TransfoChannel& first, float* firstSamples,
                                    TolvarR4TransfoChannel& second, float* secondSamples, int n) noexcept
{
    // The channels as lanes, state in locals (the samples may not alias it). The core's tanh
    // does not feed back, so the block runs in two passes: the filters up to the core's
    // integral; then the tanh blend (its calls independent, so they overlap), the
    // differentiation and the shelf. When first and second are one channel, both lanes hold
    // it. The fixed sections are always active (init sets them).
    using lanes::Doubles;
    using lanes::Floats;
    using lanes::FloatMask;
    using lanes::splat;

    TolvarR4TransfoChannel* const state[] { &first, &second };
    float* const x[] { firstSamples, secondSamples };
    const bool oneChannel = &first == &second;
    auto& hpA = first.dynamicHiPass;
    auto& hpB = second.dynamicHiPass;

    // Level-dependent high-pass: the envelope position t slides the coefficients from A to B;
    // they are recomputed (in single precision) only where t changed.
    Doubles start[5], delta[5];

    for (int i = 0; i < 5; ++i)
    {
        start[i] = Doubles { hpA.start[i], hpB.start[i] };
        delta[i] = Doubles { hpA.delta[i], hpB.delta[i] };
    }

    const Doubles attack { hpA.envAttack, hpB.envAttack }, release { hpA.envRelease, hpB.envRelease };
    Doubles e { hpA.envelope, hpB.envelope }, lastPosition { hpA.lastPosition, hpB.lastPosition };
    TolvarR4BiquadLanes hp (hpA.filter, hpB.filter), peakHigh (first.peakHigh, second.peakHigh),
                        peakLow (first.peakLow, second.peakLow);

    // The integral follows u[k] = in[k] + keep u[k-1].
    const Doubles keep { 1.0 - first.coreLeak, 1.0 - second.coreLeak };
    Doubles u { first.coreIntegral, second.coreIntegral };

    for (int k = 0; k < n; ++k)
    {
        const Floats in { x[0][k], x[1][k] };
        const Doubles wide = __builtin_convertvector (in, Doubles);
        e = attack * lanes::magnitude (wide) + release * e;
        // The coefficients are rebuilt only when t differs from the last position it was built
        // for, so a steady envelope costs no recomputation.
        const Doubles t = lanes::padeClip (splat (5.0) * e);
        const auto moved = t != lastPosition;

        if (moved[0] || moved[1])
        {
            // The mask restricts the update to the lane whose t moved; the other lane keeps its
            // current coefficients.
            const auto movedLanes = __builtin_convertvector (moved, FloatMask);

            for (int i = 0; i < 5; ++i)
            {
                const Floats next = __builtin_convertvector (start[i] + t * delta[i], Floats);
                hp.c[i] = (Floats) (((FloatMask) next & movedLanes) | ((FloatMask) hp.c[i] & ~movedLanes));
            }

            lastPosition = lanes::select ((lanes::DoubleMask) moved, t, lastPosition);
        }

        // The dynamic high-pass runs first, then the 15 kHz peak, then the 200 Hz peak.
        const Floats filtered = peakLow.step (peakHigh.step (hp.step (in)));

        // Core: leaky integration.
        u = __builtin_convertvector (filtered, Doubles) + u * keep;
        // The integral is stored for the second pass; k stays below the piece length, which fits
        // the scratch.
        core[(size_t) k] = u;
    }

    // The tanh blend y = 1.5 u - 0.5 tanh (k u) / k, leaky differentiation, then the shelf.
    const double scale = coreScale;
    const double inverseScale = 1.0 / scale;
    // With one channel in both lanes, tanh is evaluated on lane 0 only and then copied to lane 1.
    const int numLanes = oneChannel ? 1 : 2;
    const Doubles keepOut { 1.0 - first.coreLeakOut, 1.0 - second.coreLeakOut };
    Doubles last { first.coreLast, second.coreLast };
    TolvarR4BiquadLanes shelf (first.shelf, second.shelf);

    for (int k = 0; k < n; ++k)
    {
        Doubles y = core[(size_t) k];

        for (int l = 0; l < numLanes; ++l)
            y[l] = 1.5 * y[l] - 0.5 * std::tanh (scale * y[l]) * inverseScale;

        if (oneChannel)
            y[1] = y[0];

        // This is the leaky differentiation, y[k] - keepOut y[k-1]. Its result goes through the
        // shelf lane by lane.
        const Floats out = shelf.step (__builtin_convertvector (y - last * keepOut, Floats));
        // last keeps the undifferentiated blend, the value the next sample subtracts.
        last = y;
        x[0][k] = out[0];
        x[1][k] = out[1];
    }

    for (int l = 1; l >= 0; --l)   // with one channel in both lanes, the lanes agree
    {
        auto& st = *state[l];
        auto& dynamic = st.dynamicHiPass;
        // The high-pass coefficients may have moved during the piece, so they are written back
        // along with the memories. storeState copies only s1 and s2.
        dynamic.filter.b0 = hp.c[0][l];
        dynamic.filter.b1 = hp.c[1][l];
        dynamic.filter.b2 = hp.c[2][l];
        dynamic.filter.a1 = hp.c[3][l];
        dynamic.filter.a2 = hp.c[4][l];
        hp.storeState (dynamic.filter, l);
        dynamic.lastPosition = lastPosition[l];
        dynamic.envelope = e[l];
        peakHigh.storeState (st.peakHigh, l);
        peakLow.storeState (st.peakLow, l);
        shelf.storeState (st.shelf, l);
        // The integrator and differentiator state carries into the next piece and the next block.
        st.coreIntegral = u[l];
        st.coreLast = last[l];
    }
}

void TolvarR4Transfo::reset() noexcept
{
    // After reset every channel is back on the quiet coefficients, with zero envelope, filter
    // memories and core state, at the last prepared rate.
    for (auto& channel : channels)
        channel->init (sampleRate);
}
