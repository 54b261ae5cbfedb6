/*
 * Implements a per-channel filter bank: a high peak, a switchable low band with its own gain, and
 * a low-pass and high-pass whose orders can change without clicks. processSamples runs each block
 * in two passes, the high peak plus low band first and then the low-pass and high-pass, each gated
 * and mixed by its own switch ramp. When a filter's order changes, setFilter either builds a fresh
 * state and crossfades to it from the old one, or stages it as pending while a crossfade is still
 * running; runFilter promotes it once that crossfade ends. Cutoff changes at the same order glide
 * per sample. Where two adjacent channels are in the same condition, they are processed together
 * as two-lane vectors, with the same arithmetic as the single-channel path.
 */
#include "engine/dsp/TolvarR4Filters.h"

#include "Accelerate.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
// Upper bound on the low band corner in setLo, as a fraction of the sample rate.
constexpr double maximumFrequencyRatio = 0.49;

// Butterworth dampings 2 sin ((2k - 1) pi / 2n) of the sections.
constexpr double dampingOrder2 = 1.4142271248762552;
constexpr double dampingOrder4[] { 1.8477457501847745, 0.7654037504783774 };
constexpr double dampingOrder6[] { 1.9319938176197837, 1.4142271248762552, 0.5176251358765982 };

// Low band: RC network of the 30 / 60 / 100 Hz positions.
constexpr double lowCapacitanceF[] { 0.69e-6, 0.47e-6, 0.22e-6 };
// setLo scales this by amount to get the pot resistance, so amount 0.5 gives 5000 ohms.
constexpr double lowPotentiometerOhms = 10000.0;
constexpr double lowShuntSiemens = 5.0e-5;      // 20 kOhm in parallel
constexpr double lowSeriesOhms = 11000.0;
constexpr double lowGainScale = 0.5 * 25.11886431509581;
constexpr double lowFixedTerm = 31415.926535897932; // 2 pi 5 kOhm
// An amount at or below this, or a NaN amount, disables the low band in setLo.
constexpr double lowBandThreshold = 0.025;

// Starts a linear fade of t from 0 to 1 over rampLength samples, which must be nonzero; with
// rampLength 441 the step is about 0.00227.
void startCrossfade (RampedValue& crossfade) noexcept
{
    crossfade.current = 0.0;
    crossfade.target = 1.0;
    crossfade.step = 1.0 / crossfade.rampLength;
    crossfade.rampRemaining = crossfade.rampLength;
}

// TolvarR4Biquad::processPair of the sections of two cascades in turn.
void processSectionPairs (TolvarR4Biquad (&first)[3], float* firstSamples,
                          TolvarR4Biquad (&second)[3], float* secondSamples, int numSamples) noexcept
{
    for (size_t s = 0; s < 3; ++s)
        TolvarR4Biquad::processPair (first[s], firstSamples, second[s], secondSamples, numSamples);
}

using lanes::Doubles;
using lanes::Floats;
using lanes::splat;

// Convert two float lanes to two double lanes and back, so the one-pole recursions run in double
// precision with single-precision inputs, as in the scalar code.
Doubles widen (Floats x) noexcept { return __builtin_convertvector (x, Doubles); }
Floats narrow (Doubles x) noexcept { return __builtin_convertvector (x, Floats); }

// The poles of a low-pass (four) or high-pass (one).
TolvarR4OnePole* polesOf (TolvarR4LowPassState& state) noexcept { return state.poles; }
TolvarR4OnePole* polesOf (TolvarR4HiPassState& state) noexcept { return &state.pole; }
const TolvarR4OnePole* polesOf (const TolvarR4LowPassState& state) noexcept { return state.poles; }
const TolvarR4OnePole* polesOf (const TolvarR4HiPassState& state) noexcept { return &state.pole; }
constexpr int numPolesOf (const TolvarR4LowPassState&) noexcept { return 4; }
constexpr int numPolesOf (const TolvarR4HiPassState&) noexcept { return 1; }

// Whether two states run the same glide: the same cutoff ramp, order and rate, and the same
// coefficients bit for bit; each step of the glide then gives both the same coefficients.
template <class State>
bool glidesAgree (const State& a, const State& b) noexcept
{
    // target and step must match as well as current and remaining, because glidePair advances only
    // the first ramp and copies just current and rampRemaining into the second.
    if (! (a.cutoff.current == b.cutoff.current && a.cutoff.target == b.cutoff.target
           && a.cutoff.step == b.cutoff.step && a.cutoff.rampRemaining == b.cutoff.rampRemaining
           && a.order == b.order && a.sampleRate == b.sampleRate))
        return false;

    for (size_t s = 0; s < 3; ++s)
    {
        // coefficients() returns an array by value, so sizeof (ca) covers all the coefficients
        // being compared.
        const auto ca = a.biquads[s].coefficients(), cb = b.biquads[s].coefficients();

        if (a.biquads[s].active != b.biquads[s].active || std::memcmp (ca.data(), cb.data(), sizeof (ca)) != 0)
            return false;
    }

    // Compares each pole's a and b through a double array, so the memcmp sees both values.
    for (int p = 0; p < numPolesOf (a); ++p)
    {
        const double pa[] { polesOf (a)[p].a, polesOf (a)[p].b }, pb[] { polesOf (b)[p].a, polesOf (b)[p].b };

        if (std::memcmp (pa, pb, sizeof (pa)) != 0)
            return false;
    }

    return true;
}

// The coefficients (not the states) of one state's sections and poles given to another.
template <class State>
void copyCoefficients (const State& from, State& to) noexcept
{
    // The filter memories of the target are left untouched: only b0 to a2, the active flags and
    // each pole's a and b are taken over.
    for (size_t s = 0; s < 3; ++s)
    {
        const auto& f = from.biquads[s];
        auto& t = to.biquads[s];
        t.b0 = f.b0; t.b1 = f.b1; t.b2 = f.b2; t.a1 = f.a1; t.a2 = f.a2;
        t.active = f.active;
    }

    for (int p = 0; p < numPolesOf (from); ++p)
        polesOf (to)[p].set (polesOf (from)[p].a, polesOf (from)[p].b);
}

// step() of two low-passes as lanes, both with the coefficients last loaded.
struct LowPassLanes
{
    // The lanes start from the biquad memories and pole states of both filters; the coefficients
    // come only from a later load.
    LowPassLanes (const TolvarR4LowPassState& a, const TolvarR4LowPassState& b) noexcept
        : sections { { a.biquads[0], b.biquads[0] }, { a.biquads[1], b.biquads[1] }, { a.biquads[2], b.biquads[2] } }
    {
        for (int p = 0; p < 4; ++p)
            state[p] = Doubles { a.poles[p].state, b.poles[p].state };
    }

    // Both lanes take the coefficients of one state.
    void load (const TolvarR4LowPassState& source) noexcept
    {
        for (size_t s = 0; s < 3; ++s)
            sections[s].setCoefficients (source.biquads[s]);

        for (int p = 0; p < 4; ++p)
        {
            a[p] = splat (source.poles[p].a);
            b[p] = splat (source.poles[p].b);
        }
    }

    // Same order as TolvarR4LowPassState::run: three sections, then four poles, with the lane
    // rounded to float after each pole, as the scalar cast does.
    Floats step (Floats x) noexcept
    {
        for (auto& section : sections)
            x = section.step (x);

        for (int p = 0; p < 4; ++p)
        {
            state[p] = a[p] * widen (x) + b[p] * state[p];
            x = narrow (state[p]);
        }

        return x;
    }

    // Writes one lane's section memories and pole states back, 0 for the first filter and 1 for
    // the second.
    void store (TolvarR4LowPassState& target, int lane) const noexcept
    {
        for (size_t s = 0; s < 3; ++s)
            sections[s].storeState (target.biquads[s], lane);

        for (int p = 0; p < 4; ++p)
            target.poles[p].state = state[p][lane];
    }

    // a and b hold the splatted pole coefficients and state holds each lane's pole memory, in
    // double precision.
    TolvarR4BiquadLanes sections[3];
    Doubles a[4], b[4], state[4];
};

// step() of two high-passes as lanes, both with the coefficients last loaded.
struct HiPassLanes
{
    // The single pole's state is taken from both filters, lane 0 first.
    HiPassLanes (const TolvarR4HiPassState& a, const TolvarR4HiPassState& b) noexcept
        : sections { { a.biquads[0], b.biquads[0] }, { a.biquads[1], b.biquads[1] }, { a.biquads[2], b.biquads[2] } },
          state { a.pole.state, b.pole.state } {}

    // Both lanes take the coefficients of one state.
    void load (const TolvarR4HiPassState& source) noexcept
    {
        for (size_t s = 0; s < 3; ++s)
            sections[s].setCoefficients (source.biquads[s]);

        a = splat (source.pole.a);
        b = splat (source.pole.b);
    }

    // The pole output is a low-pass of the section output; subtracting it from that output u gives
    // the high-pass, as in TolvarR4HiPassState::run.
    Floats step (Floats x) noexcept
    {
        for (auto& section : sections)
            x = section.step (x);

        const Doubles u = widen (x);
        state = a * u + b * state;
        return narrow (u - state);
    }

    void store (TolvarR4HiPassState& target, int lane) const noexcept
    {
        for (size_t s = 0; s < 3; ++s)
            sections[s].storeState (target.biquads[s], lane);

        target.pole.state = state[lane];
    }

    TolvarR4BiquadLanes sections[3];
    Doubles a, b, state;
};

// A cutoff that glides from the source's position to its target over a full ramp.
void restartGlide (RampedValue& cutoff, const RampedValue& source, double sampleRate) noexcept
{
    // Used by the assignment operators: the copy keeps the source's current position but restarts
    // the glide to the source's target, so it takes a full ramp however far along the source was.
    cutoff.current = cutoff.target = source.current;
    cutoff.prepare (sampleRate);
    cutoff.setTarget (source.target);
}
} // namespace

//==============================================================================
void TolvarR4Design::lowPass (TolvarR4Biquad& section, double K, double damping) noexcept
{
    // The bilinear Butterworth section taken with k = 1 / K. Both b0 + b1 + b2 and 1 + a1 + a2
    // come to 4 norm, so the two sums match at z = 1.
    const double k = 1.0 / K;
    const double norm = 1.0 / (1.0 + damping * k + k * k);
    section.setCoefficients (norm, 2.0 * norm, norm, 2.0 * (1.0 - k * k) * norm, (1.0 - damping * k + k * k) * norm);
}

void TolvarR4Design::highPass (TolvarR4Biquad& section, double K, double damping) noexcept
{
    // At z = -1 both b0 - b1 + b2 and 1 - a1 + a2 come to 4 norm, mirroring the low-pass design at
    // DC.
    const double norm = 1.0 / (1.0 + damping * K + K * K);
    section.setCoefficients (norm, -2.0 * norm, norm, 2.0 * (K * K - 1.0) * norm, (1.0 - damping * K + K * K) * norm);
}

//==============================================================================
TolvarR4LowPassState::TolvarR4LowPassState() noexcept
{
    // A new state has all three sections inactive, so setup must run before the state filters
    // anything.
    for (auto& section : biquads)
        section.active = false;
}

// The filter memories and poles are copied, and then setup rebuilds the coefficients from the
// restarted cutoff. sampleRate must be assigned before restartGlide, which prepares the ramp with
// it, and order before setup, which branches on it.
TolvarR4LowPassState& TolvarR4LowPassState::operator= (const TolvarR4LowPassState& other) noexcept
{
    if (this == &other)
        return *this;

    std::copy (std::begin (other.biquads), std::end (other.biquads), std::begin (biquads));
    std::copy (std::begin (other.poles), std::end (other.poles), std::begin (poles));
    sampleRate = other.sampleRate;
    restartGlide (cutoff, other.cutoff, sampleRate);
    order = other.order;
    setup (cutoff.current);
    return *this;
}

// Back to default memories, cutoff and order at the new rate; the coefficients are rebuilt from
// the default cutoff.
void TolvarR4LowPassState::restart (double rate) noexcept
{
    const TolvarR4LowPassState fresh;
    std::copy (std::begin (fresh.biquads), std::end (fresh.biquads), std::begin (biquads));
    std::copy (std::begin (fresh.poles), std::end (fresh.poles), std::begin (poles));
    cutoff = fresh.cutoff;
    order = fresh.order;
    sampleRate = rate;
    cutoff.prepare (rate);
    setup (cutoff.current);
}

TolvarR4Tuning TolvarR4LowPassState::tuning (double frequency) const noexcept
{
    TolvarR4Tuning values;

    // Order 6 uses only K, for the biquads; every other order uses only a, for the one-poles, so
    // the unused field keeps its default.
    if (order == 6)
        values.K = VRTDesign::prewarp (frequency, sampleRate);
    else
        values.a = VRTDesign::onePole (frequency, sampleRate);

    return values;
}

void TolvarR4LowPassState::setup (const TolvarR4Tuning& values) noexcept
{
    // Order 6 is three Butterworth sections; all four poles become pass-through (a 1, b 0, so each
    // state simply equals its input).
    if (order == 6)
    {
        for (int s = 0; s < 3; ++s)
            TolvarR4Design::lowPass (biquads[s], values.K, dampingOrder6[s]);

        for (auto& pole : poles)
            pole.set (1.0, 0.0);
        return;
    }

    for (auto& section : biquads)
        section.makeInactive();

    // Orders 1 to 4 chain that many identical one-poles with b = 1 - a. Any other order, such as 0
    // or 5, leaves every pole pass-through and every section inactive, so the filter passes its
    // input.
    const int numPoles = order >= 1 && order <= 4 ? order : 0;
    const double a = values.a;

    for (int p = 0; p < 4; ++p)
    {
        if (p < numPoles)
            poles[p].set (a, 1.0 - a);
        else
            poles[p].set (1.0, 0.0);
    }
}

float TolvarR4LowPassState::run (float x) noexcept
{
    // While the cutoff ramps, the coefficients are recomputed every sample from the next ramp
    // value.
    if (cutoff.rampRemaining != 0)
        setup (cutoff.getNextValue());

    // Per sample all three sections run, identities included (they snap tiny values to 0).
    for (auto& section : biquads)
        x = section.processSample (x);

    for (auto& pole : poles)
    {
        pole.state = pole.a * (double) x + pole.b * pole.state;
        x = (float) pole.state;
    }

    return x;
}

// No ramp is read here, so runFilter uses this path only when the state is not gliding.
void TolvarR4LowPassState::processBlock (float* samples, int numSamples) noexcept
{
    for (auto& section : biquads)
        section.processSamples (samples, numSamples);

    processPoles (samples, numSamples);
}

// The three sections run as pairs, then the poles as two lanes where both pole layouts match.
void TolvarR4LowPassState::processPair (TolvarR4LowPassState& first, float* firstSamples,
                                        TolvarR4LowPassState& second, float* secondSamples, int numSamples) noexcept
{
    processSectionPairs (first.biquads, firstSamples, second.biquads, secondSamples, numSamples);
    processPolePair (first, firstSamples, second, secondSamples, numSamples);
}

void TolvarR4LowPassState::processPolePair (TolvarR4LowPassState& first, float* firstSamples,
                                            TolvarR4LowPassState& second, float* secondSamples, int numSamples) noexcept
{
    bool identity[4];

    for (int p = 0; p < 4; ++p)
    {
        identity[p] = first.poles[p].isIdentity();

        // If any pole is pass-through in one filter but not the other, or there are no samples,
        // each filter runs its poles alone.
        if (identity[p] != second.poles[p].isIdentity() || numSamples < 1)
        {
            first.processPoles (firstSamples, numSamples);
            second.processPoles (secondSamples, numSamples);
            return;
        }
    }

    Doubles a[4], b[4], state[4];

    for (int p = 0; p < 4; ++p)
    {
        a[p] = Doubles { first.poles[p].a, second.poles[p].a };
        b[p] = Doubles { first.poles[p].b, second.poles[p].b };
        state[p] = Doubles { first.poles[p].state, second.poles[p].state };
    }

    // Same per-sample recursion as processPoles, with both channels side by side.
    for (int k = 0; k < numSamples; ++k)
    {
        Floats x { firstSamples[k], secondSamples[k] };

        for (int p = 0; p < 4; ++p)
        {
            if (identity[p])
            {
                state[p] = widen (x);
                continue;
            }

            state[p] = a[p] * widen (x) + b[p] * state[p];
            x = narrow (state[p]);
        }

        firstSamples[k] = x[0];
        secondSamples[k] = x[1];
    }

    // The final pole memories go back to each filter, lane 0 to first and lane 1 to second.
    for (int p = 0; p < 4; ++p)
    {
        first.poles[p].state = state[p][0];
        second.poles[p].state = state[p][1];
    }
}

void TolvarR4LowPassState::processPoles (float* samples, int numSamples) noexcept
{
    if (numSamples < 1)
        return;

    // The one-poles, each sample through all of them (their recursions overlap); each
    // pole's input is rounded to single precision. An identity pole passes its input and
    // keeps the last one as its state.
    double state[4];
    bool identity[4];

    for (int p = 0; p < 4; ++p)
    {
        state[p] = poles[p].state;
        identity[p] = poles[p].isIdentity();
    }

    for (int k = 0; k < numSamples; ++k)
    {
        float x = samples[k];

        for (int p = 0; p < 4; ++p)
        {
            if (identity[p])
            {
                state[p] = x;
                continue;
            }

            state[p] = poles[p].a * (double) x + poles[p].b * state[p];
            x = (float) state[p];
        }

        samples[k] = x;
    }

    for (int p = 0; p < 4; ++p)
        poles[p].state = state[p];
}

//==============================================================================
TolvarR4HiPassState::TolvarR4HiPassState() noexcept
{
    for (auto& section : biquads)
        section.active = false;
}

TolvarR4HiPassState& TolvarR4HiPassState::operator= (const TolvarR4HiPassState& other) noexcept
{
    if (this == &other)
        return *this;

    std::copy (std::begin (other.biquads), std::end (other.biquads), std::begin (biquads));
    pole = other.pole;
    sampleRate = other.sampleRate;
    restartGlide (cutoff, other.cutoff, sampleRate);
    order = other.order;
    setup (cutoff.current);
    return *this;
}

void TolvarR4HiPassState::restart (double rate) noexcept
{
    const TolvarR4HiPassState fresh;
    std::copy (std::begin (fresh.biquads), std::end (fresh.biquads), std::begin (biquads));
    pole = fresh.pole;
    cutoff = fresh.cutoff;
    order = fresh.order;
    sampleRate = rate;
    cutoff.prepare (rate);
    setup (cutoff.current);
}

TolvarR4Tuning TolvarR4HiPassState::tuning (double frequency) const noexcept
{
    TolvarR4Tuning values;

    // Every order except 1 needs K for its biquads; orders 1 and 3 also need a for the one-pole.
    if (order != 1)
        values.K = VRTDesign::prewarp (frequency, sampleRate);

    if (order == 1 || order == 3)
        values.a = VRTDesign::onePole (frequency, sampleRate);

    return values;
}

void TolvarR4HiPassState::setup (const TolvarR4Tuning& values) noexcept
{
    const double K = values.K;
    const auto setOnePole = [this, &values] { pole.set (values.a, 1.0 - values.a); };

    // Even orders use only biquads and zero the pole (a 0, b 0), so the pole's state stays 0 and
    // run returns x - 0. Order 3 is one section with damping 2 sin (pi / 6) = 1 plus the one-pole;
    // order 1 is the one-pole alone.
    switch (order)
    {
        case 1:
            for (auto& section : biquads) section.makeInactive();
            setOnePole();
            break;
        case 2:
            TolvarR4Design::highPass (biquads[0], K, dampingOrder2);
            biquads[1].makeInactive();
            biquads[2].makeInactive();
            pole.set (0.0, 0.0);
            break;
        case 3:
            TolvarR4Design::highPass (biquads[0], K, 1.0);
            biquads[1].makeInactive();
            biquads[2].makeInactive();
            setOnePole();
            break;
        case 4:
            TolvarR4Design::highPass (biquads[0], K, dampingOrder4[0]);
            TolvarR4Design::highPass (biquads[1], K, dampingOrder4[1]);
            biquads[2].makeInactive();
            pole.set (0.0, 0.0);
            break;
        case 6:
            for (int s = 0; s < 3; ++s)
                TolvarR4Design::highPass (biquads[s], K, dampingOrder6[s]);
            pole.set (0.0, 0.0);
            break;
        // Any other order leaves the sections and pole exactly as they were.
        default:
            break;
    }
}

float TolvarR4HiPassState::run (float x) noexcept
{
    if (cutoff.rampRemaining != 0)
        setup (cutoff.getNextValue());

    // Per sample all three sections run, identities included (they snap tiny values to 0).
    for (auto& section : biquads)
        x = section.processSample (x);

    // Low-pass state of the section output; the return value is that output minus it.
    pole.state = pole.a * (double) x + pole.b * pole.state;
    return (float) ((double) x - pole.state);
}

void TolvarR4HiPassState::processBlock (float* samples, int numSamples) noexcept
{
    for (auto& section : biquads)
        section.processSamples (samples, numSamples);

    processPole (samples, numSamples);
}

// The sections run as pairs; the single pole runs per filter.
void TolvarR4HiPassState::processPair (TolvarR4HiPassState& first, float* firstSamples,
                                       TolvarR4HiPassState& second, float* secondSamples, int numSamples) noexcept
{
    processSectionPairs (first.biquads, firstSamples, second.biquads, secondSamples, numSamples);
    first.processPole (firstSamples, numSamples);
    second.processPole (secondSamples, numSamples);
}

void TolvarR4HiPassState::processPole (float* samples, int numSamples) noexcept
{
    // A zeroed pole (the even orders) passes the samples unchanged and clears its memory.
    if (pole.a == 0.0 && pole.b == 0.0)
    {
        pole.state = 0.0;
        return;
    }

    double state = pole.state;

    for (int k = 0; k < numSamples; ++k)
    {
        const double u = samples[k];
        state = pole.a * u + pole.b * state;
        samples[k] = (float) (u - state);
    }

    pole.state = state;
}

//==============================================================================
TolvarR4Filters::TolvarR4Filters()
{
    // Defaults until prepareToPlay supplies the real rate and channel count.
    sampleRate = 44100.0;
    numChannels = 1;
}

void TolvarR4Filters::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    // Every channel object is rebuilt, so its filter memories and staged states start fresh.
    channels.clear();

    for (int c = 0; c < newNumChannels; ++c)
    {
        auto channel = std::make_unique<TolvarR4FilterChannel>();
        channel->hiPeak.setMaximumBlockSize (maximumBlockSize);
        channel->lowBand.setMaximumBlockSize (maximumBlockSize);
        channels.push_back (std::move (channel));
    }

    // Ten work rows, one for each buffer named in processSamples; restart then prepares the ramps
    // and states.
    work.setSize (10, maximumBlockSize, false, false, false);
    restart();
}

void TolvarR4Filters::restart() noexcept
{
    // The gain ramps start where a new bank's do: a multiplicative target depends on the start.
    lowGain = RampedValue { RampedValue::Law::multiplicative, 0.0 };

    for (auto* ramp : { &lowGain, &eqRamp, &lpRamp, &hpRamp, &analogRamp })
        ramp->prepare (sampleRate);

    // The gain ramp's length is also used as the smoothing length of each channel's high peak and
    // low band.
    const int length = lowGain.rampLength;

    for (auto& channel : channels)
    {
        // Crossfades start finished at 1, so only the active state is heard until an order change.
        for (auto* crossfade : { &channel->lpCrossfade, &channel->hpCrossfade })
        {
            *crossfade = RampedValue { RampedValue::Law::linear, 1.0 };
            crossfade->prepare (sampleRate);
        }

        // Any staged order change is dropped along with the states.
        channel->lpPending = false;
        channel->hpPending = false;

        channel->hiPeak.prepare (length);
        channel->hiPeak.reset();
        channel->lowBand.prepare (length);
        channel->lowBand.reset();

        for (auto* state : { &channel->lpFading, &channel->lpActive, &channel->lpNext })
            state->restart (sampleRate);

        for (auto* state : { &channel->hpFading, &channel->hpActive, &channel->hpNext })
            state->restart (sampleRate);
    }

    // The new states carry no order yet: the next setLP / setHP builds them whatever the order.
    lpOrder = 0;
    hpOrder = 0;
}

// Frees the channels; prepareToPlay must run again before processing.
void TolvarR4Filters::releaseResources()
{
    channels.clear();
    channels.shrink_to_fit();
}

// Clears filter memories only; coefficients, cutoffs, orders, crossfades and pending flags are
// kept.
void TolvarR4Filters::reset() noexcept
{
    const auto clear = [] (auto& state)
    {
        for (auto& section : state.biquads)
            section.reset();
    };

    for (auto& channel : channels)
    {
        channel->hiPeak.reset();
        channel->lowBand.reset();

        for (auto* state : { &channel->lpFading, &channel->lpActive, &channel->lpNext })
        {
            clear (*state);
            for (auto& pole : state->poles)
                pole.state = 0.0;
        }

        for (auto* state : { &channel->hpFading, &channel->hpActive, &channel->hpNext })
        {
            clear (*state);
            state->pole.state = 0.0;
        }
    }
}

// Pending states are dropped without being promoted, and the active states are rebuilt at their
// current cutoff after their ramps are prepared again.
void TolvarR4Filters::settle() noexcept
{
    for (auto& channel : channels)
    {
        for (auto* crossfade : { &channel->lpCrossfade, &channel->hpCrossfade })
            crossfade->prepare (sampleRate);

        channel->lpPending = false;
        channel->hpPending = false;

        channel->lpActive.cutoff.prepare (sampleRate);
        channel->lpActive.setup (channel->lpActive.cutoff.current);
        channel->hpActive.cutoff.prepare (sampleRate);
        channel->hpActive.setup (channel->hpActive.cutoff.current);

        channel->hiPeak.settle();
        channel->lowBand.settle();
    }

    for (auto* ramp : { &lowGain, &eqRamp, &lpRamp, &hpRamp, &analogRamp })
        ramp->prepare (sampleRate);
}

//==============================================================================
void TolvarR4Filters::setLo (int frequencyIndex, double amount) noexcept
{
    // An index outside 0 to 2 falls back to the first capacitor.
    const double capacitance = frequencyIndex >= 0 && frequencyIndex < 3 ? lowCapacitanceF[frequencyIndex]
                                                                         : lowCapacitanceF[0];
    const double resistance = lowPotentiometerOhms * amount;
    // Worked example: amount 0.5 with the first capacitor gives R = 5000; each term is about 46.1
    // Hz, so corner is about 92.3 Hz. At amount 0 the first term divides by zero.
    const double corner = 1.0 / (2.0 * pi * resistance * capacitance) + 1.0 / (capacitance * lowFixedTerm);
    // Parallel of R and the 20 kOhm shunt: at R = 5000, 1 / (2e-4 + 5e-5) = 4000 ohms. At R = 0 it
    // is 0, so the gain is 0.
    const double parallel = resistance > 0.0 ? 1.0 / (1.0 / resistance + lowShuntSiemens) : 0.0;
    // For amount 0.5 the gain is lowGainScale × 4000 / 15000, about 3.35.
    const double gain = lowGainScale * parallel / (parallel + lowSeriesOhms);

    for (auto& channel : channels)
    {
        // The test is repeated per channel, but every channel gets the same decision and
        // coefficient.
        if (! (amount > lowBandThreshold))
        {
            channel->lowBand.disable();
        }
        else
        {
            const double limited = std::min (corner, maximumFrequencyRatio * sampleRate);
            // One-pole coefficient from the corner: at 92.3 Hz and 44100 Hz it is 1 -
            // exp(-0.01315), about 0.0131.
            channel->lowBand.setCoefficients (1.0 - std::exp (-2.0 * pi * limited / sampleRate));
        }
    }

    // The gain changes through its ramp even when the band is being disabled.
    lowGain.setTarget (gain);
}

// Shared body of setLP and setHP; the member pointers pick that filter's three states, its
// crossfade and its pending flag in each channel.
template <class State>
void TolvarR4Filters::setFilter (double frequency, int order, int& bankOrder,
                                 State TolvarR4FilterChannel::* fading, State TolvarR4FilterChannel::* active,
                                 State TolvarR4FilterChannel::* next, RampedValue TolvarR4FilterChannel::* crossfade,
                                 bool TolvarR4FilterChannel::* pending) noexcept
{
    for (auto& channelPointer : channels)
    {
        auto& channel = *channelPointer;
        // Taken before any change, so it decides between staging and starting a new crossfade.
        const bool crossfading = (channel.*crossfade).isRamping() || channel.*pending;

        // Same order: only the cutoff targets move, and the active state glides there.
        if (order == bankOrder)
        {
            (channel.*active).cutoff.setTarget (frequency);

            // While fading out, the old state glides to the same cutoff, so the two do not drift
            // apart in the mix.
            if ((channel.*crossfade).isRamping())
                (channel.*fading).cutoff.setTarget (frequency);

            // A staged state of this order takes the new cutoff too, so the change is not lost.
            if (channel.*pending)
            {
                auto& staged = channel.*next;
                staged.cutoff.jumpTo (frequency);
                staged.setup (frequency);
            }

            continue;
        }

        // A different order gets a fresh state already at the new cutoff, with no glide.
        State fresh;
        fresh.sampleRate = sampleRate;
        fresh.cutoff.current = fresh.cutoff.target = frequency;
        fresh.cutoff.prepare (sampleRate);
        fresh.order = order;
        fresh.setup (frequency);

        // During a crossfade the fresh state waits as next; a later call replaces any state
        // already staged.
        if (crossfading)
        {
            channel.*next = fresh;
            channel.*pending = true;
        }
        else
        {
            // These assignments go through the custom operator=, which restarts each copied glide
            // and rebuilds coefficients from the copied cutoff.
            channel.*fading = channel.*active;
            channel.*active = fresh;
            startCrossfade (channel.*crossfade);
        }
    }

    // Stored after the loop, so a second call with the same order only moves cutoffs.
    bankOrder = order;
}

void TolvarR4Filters::setLP (double frequency, int order) noexcept
{
    setFilter (frequency, order, lpOrder, &TolvarR4FilterChannel::lpFading, &TolvarR4FilterChannel::lpActive,
               &TolvarR4FilterChannel::lpNext, &TolvarR4FilterChannel::lpCrossfade, &TolvarR4FilterChannel::lpPending);
}

void TolvarR4Filters::setHP (double frequency, int order) noexcept
{
    setFilter (frequency, order, hpOrder, &TolvarR4FilterChannel::hpFading, &TolvarR4FilterChannel::hpActive,
               &TolvarR4FilterChannel::hpNext, &TolvarR4FilterChannel::hpCrossfade, &TolvarR4FilterChannel::hpPending);
}

//==============================================================================
template <class State, class Lanes>
void TolvarR4Filters::glidePair (State& first, float* firstSamples, State& second, float* secondSamples, int n) noexcept
{
    // Works in pieces of glidePiece samples. Say glidePiece is 64, n is 100 and 80 ramp samples
    // remain: the first piece glides all 64 samples, and the second glides 16 of its 36, holding
    // the final coefficients for the last 20.
    for (int done = 0; done < n; done += glidePiece)
    {
        const int m = juce::jmin (glidePiece, n - done);
        // Only the first state's ramp advances; callers ensure through glidesAgree that the
        // second's would give the same values.
        const int gliding = juce::jmin (m, (int) first.cutoff.rampRemaining);

        for (int k = 0; k < gliding; ++k)
            glideTunings[k] = first.tuning (first.cutoff.getNextValue());

        // The lanes are rebuilt each piece from the memories stored back at the end of the
        // previous one.
        Lanes lanes (first, second);
        // Samples after the ramp ends keep the first state's current coefficients.
        lanes.load (first);
        float* x[] { firstSamples + done, secondSamples + done };

        for (int k = 0; k < m; ++k)
        {
            // Each gliding sample takes its own tuning before it is filtered, as run does with
            // getNextValue.
            if (k < gliding)
            {
                first.setup (glideTunings[k]);
                lanes.load (first);
            }

            const Floats y = lanes.step (Floats { x[0][k], x[1][k] });
            x[0][k] = y[0];
            x[1][k] = y[1];
        }

        lanes.store (first, 0);
        lanes.store (second, 1);
    }

    // The second state took the same steps: its ramp and coefficients are now the first's.
    second.cutoff.current = first.cutoff.current;
    // The second ramp's target and step already match, so only current and rampRemaining need
    // copying.
    second.cutoff.rampRemaining = first.cutoff.rampRemaining;
    copyCoefficients (first, second);
}

// Three paths: a per-sample crossfade while one runs or is pending, per-sample run while gliding,
// and otherwise processBlock.
template <class State>
void TolvarR4Filters::runFilter (float* x, int n, State& fading, State& active, State& next,
                                 RampedValue& crossfade, bool& pending) noexcept
{
    if (crossfade.isRamping() || pending)
    {
        for (int k = 0; k < n; ++k)
        {
            // Once a crossfade ends, a pending state is promoted and a new crossfade starts on the
            // same sample; with nothing pending, only the active state runs.
            if (! crossfade.isRamping())
            {
                if (! pending)
                {
                    x[k] = active.run (x[k]);
                    continue;
                }

                // Through operator=, so the promoted and demoted states restart their glides from
                // their current cutoffs.
                fading = active;
                active = next;
                startCrossfade (crossfade);
                pending = false;
            }

            // Both states run every sample to keep their memories current; at t = 0.25 the output
            // is 0.75 of the old state plus 0.25 of the new.
            const double t = crossfade.getNextValue();
            const double yF = fading.run (x[k]);
            const double yA = active.run (x[k]);
            x[k] = (float) (yF * (1.0 - t) + yA * t);
        }
    }
    else if (active.isGliding())
    {
        // run applies the next cutoff each sample, which processBlock would skip.
        for (int k = 0; k < n; ++k)
            x[k] = active.run (x[k]);
    }
    else
    {
        active.processBlock (x, n);
    }
}

void TolvarR4Filters::processSamples (float* const* channelData, int n)
{
    // No samples or no prepared channels: the buffers are left untouched.
    if (n < 1 || channels.empty())
        return;

    // Read before fillBlock advances the ramps, so a ramp that ends within this block still mixes
    // its whole block.
    const bool eqRunning = eqRamp.isRamping();
    const bool lpRunning = lpRamp.isRamping();
    const bool hpRunning = hpRamp.isRamping();
    const auto length = (vDSP_Length) n;
    const float one = 1.0f, minusOne = -1.0f;

    // Resized to this block; with avoidReallocating true, the memory set in prepareToPlay is
    // reused while it is large enough.
    work.setSize (10, n, false, false, true);

    float* lowGains = work.getWritePointer (0);
    float* eqWeights = work.getWritePointer (1);
    float* eqDryWeights = work.getWritePointer (2);
    float* lpWeights = work.getWritePointer (3);
    float* lpDryWeights = work.getWritePointer (4);
    float* hpWeights = work.getWritePointer (5);
    float* hpDryWeights = work.getWritePointer (6);
    float* copy = work.getWritePointer (7);
    float* dry = work.getWritePointer (8);
    float* secondCopy = work.getWritePointer (9);

    const auto render = [&] (RampedValue& ramp, float* weights, float* dryWeights)
    {
        ramp.fillBlock (weights, n);
        // Dry weight 1 - w: a weight of 0.25 mixes 0.25 processed with 0.75 input.
        vDSP_vsmul (weights, 1, &minusOne, dryWeights, 1, length);
        vDSP_vsadd (dryWeights, 1, &one, dryWeights, 1, length);
    };

    lowGain.fillBlock (lowGains, n);
    if (eqRunning) render (eqRamp, eqWeights, eqDryWeights);
    if (lpRunning) render (lpRamp, lpWeights, lpDryWeights);
    if (hpRunning) render (hpRamp, hpWeights, hpDryWeights);

    // The analog peak mode is a plain switch on the ramp's target; its values are not used for
    // mixing.
    const bool analogPeak = analogRamp.target >= 0.5;

    // A section runs while on or fading; while its switch ramps it is mixed with its input.
    const auto runSection = [&] (float* x, const RampedValue& ramp, bool running, const float* weights,
                                 const float* dryWeights, auto&& process)
    {
        // Off and not ramping: the section is skipped and x passes through unchanged.
        if (ramp.target < 0.5 && ! running)
            return;

        // The dry share is taken before process overwrites x in place.
        if (running)
            vDSP_vmul (x, 1, dryWeights, 1, dry, 1, length);

        process();

        if (running)
        {
            // x becomes w × processed + (1 - w) × input, sample by sample.
            vDSP_vmul (x, 1, weights, 1, x, 1, length);
            vDSP_vadd (x, 1, dry, 1, x, 1, length);
        }
    };

    // The peak's contribution (peak holds the filtered x) is soft-clipped, slightly asymmetrically.
    const auto clipPeak = [n] (float* x, const float* peak)
    {
        // 90 percent of the difference d passes linearly and 10 percent through padeClip of d
        // offset by 0.01, with the 0.01 removed afterwards.
        for (int k = 0; k < n; ++k)
        {
            const float d = peak[k] - x[k];
            x[k] += 0.9f * d + 0.1f * (padeClip (d + 0.01f) - 0.01f);
        }
    };

    // The low band adds gain * LowPass (x) and fades to nothing when switched off.
    const auto addLowBand = [&] (TolvarR4FilterChannel& channel, float* x)
    {
        // A band that is out adds nothing and uses no buffers.
        if (channel.lowBand.isOut())
            return;

        // The band filters a copy, so x keeps the signal it is added to; copy is overwritten here,
        // so the peak must already be consumed.
        std::copy (x, x + n, copy);
        channel.lowBand.processBand (copy, n);
        // Each sample's band output is scaled by that sample's gain before the sum.
        vDSP_vmul (copy, 1, lowGains, 1, copy, 1, length);
        vDSP_vadd (x, 1, copy, 1, x, 1, length);
    };

    // Channels before this index were handled in pairs; the loop below handles the rest, including
    // an odd last channel.
    size_t paired = 0;

    // The section on and steady: the high peaks of two channels side by side.
    if (eqRamp.target >= 0.5 && ! eqRunning)
    {
        // Pairing needs the section steady and on, since runSection's ramp mix is not applied
        // here.
        for (; paired + 1 < channels.size(); paired += 2)
        {
            auto& left = *channels[paired];
            auto& right = *channels[paired + 1];
            float* x[] { channelData[paired], channelData[paired + 1] };
            float* peak[] { x[0], x[1] };

            // In analog mode the peak filters copies, and clipPeak folds the difference back into
            // x; otherwise it filters x in place.
            if (analogPeak)
            {
                peak[0] = copy;
                peak[1] = secondCopy;
                std::copy (x[0], x[0] + n, peak[0]);
                std::copy (x[1], x[1] + n, peak[1]);
            }

            // Filters the high peaks of the two channels as one pair.
            SmoothedFilter<juce::IIRFilter>::processPair (left.hiPeak, peak[0], right.hiPeak, peak[1], n);

            if (analogPeak)
            {
                clipPeak (x[0], peak[0]);
                clipPeak (x[1], peak[1]);
            }

            // After clipPeak, because addLowBand reuses copy.
            addLowBand (left, x[0]);
            addLowBand (right, x[1]);
        }
    }

    // Unpaired channels go through runSection, so a ramping switch mixes wet and dry here.
    for (size_t c = paired; c < channels.size(); ++c)
    {
        auto& channel = *channels[c];
        float* x = channelData[c];

        runSection (x, eqRamp, eqRunning, eqWeights, eqDryWeights, [&]
        {
            if (! analogPeak)
            {
                channel.hiPeak.processSamples (x, n);
            }
            else
            {
                std::copy (x, x + n, copy);
                channel.hiPeak.processSamples (copy, n);
                clipPeak (x, copy);
            }

            addLowBand (channel, x);
        });
    }

    // Neither switch ramping and no crossfade: the filters of two channels side by side, steady
    // or gliding alike.
    const auto noCrossfade = [] (const TolvarR4FilterChannel& channel)
    {
        // A channel qualifies only with no crossfade running or pending in either filter.
        return ! (channel.lpCrossfade.isRamping() || channel.lpPending || channel.hpCrossfade.isRamping() || channel.hpPending);
    };

    const auto agree = [] (const auto& a, const auto& b)
    {
        // Both active states must glide identically, or neither may glide.
        return a.isGliding() ? b.isGliding() && glidesAgree (a, b) : ! b.isGliding();
    };

    const auto together = [&] (const TolvarR4FilterChannel& a, const TolvarR4FilterChannel& b)
    {
        return noCrossfade (a) && noCrossfade (b) && agree (a.lpActive, b.lpActive) && agree (a.hpActive, b.hpActive);
    };

    paired = 0;

    if (! lpRunning && ! hpRunning)
    {
        // Pairing stops at the first pair that does not qualify; every later channel then runs
        // alone, even where a later pair would qualify.
        for (; paired + 1 < channels.size() && together (*channels[paired], *channels[paired + 1]); paired += 2)
        {
            auto& left = *channels[paired];
            auto& right = *channels[paired + 1];
            float* x[] { channelData[paired], channelData[paired + 1] };

            // Low-pass before high-pass, the same order as the single-channel path.
            if (lpRamp.target >= 0.5)
            {
                if (left.lpActive.isGliding())
                    glidePair<TolvarR4LowPassState, LowPassLanes> (left.lpActive, x[0], right.lpActive, x[1], n);
                else
                    TolvarR4LowPassState::processPair (left.lpActive, x[0], right.lpActive, x[1], n);
            }

            if (hpRamp.target >= 0.5)
            {
                if (left.hpActive.isGliding())
                    glidePair<TolvarR4HiPassState, HiPassLanes> (left.hpActive, x[0], right.hpActive, x[1], n);
                else
                    TolvarR4HiPassState::processPair (left.hpActive, x[0], right.hpActive, x[1], n);
            }
        }
    }

    // Each remaining channel runs its low-pass and then its high-pass, each through its switch's
    // mix.
    for (size_t c = paired; c < channels.size(); ++c)
    {
        auto& channel = *channels[c];
        float* x = channelData[c];

        // runFilter picks the crossfade, glide or block path for this channel.
        runSection (x, lpRamp, lpRunning, lpWeights, lpDryWeights, [&]
        {
            runFilter (x, n, channel.lpFading, channel.lpActive, channel.lpNext, channel.lpCrossfade, channel.lpPending);
        });

        runSection (x, hpRamp, hpRunning, hpWeights, hpDryWeights, [&]
        {
            runFilter (x, n, channel.hpFading, channel.hpActive, channel.hpNext, channel.hpCrossfade, channel.hpPending);
        });
    }
}
