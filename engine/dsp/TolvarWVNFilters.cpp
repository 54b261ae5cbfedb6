/*
 * Designs the coefficients of the passive equaliser's four filters from selector and amount
 * settings, hands them to every channel's smoothed filters, and runs the chain over blocks: high
 * shelf, high peak (optionally soft-saturated), low shelf, plus a parallel low boost band
 * (one-pole low-pass times a gain ramp shared by all channels) added after the low shelf. Channels
 * run two at a time; a pair whose filters are all settled and whose low bands agree in or out
 * takes processSettledPair's per-sample register path, any other pair the block-wise path through
 * scratch rows. The setters do nothing until prepareToPlay has built channel states, and a pair
 * with one channel repeats it in both lanes.
 */
#include "engine/dsp/TolvarWVNFilters.h"
#include "engine/dsp/VRTDesign.h"

#include "Accelerate.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// High attenuation: shelf depth and corner per selector (10, 15, 20 kHz).
struct HiAttenEntry { double depthDb; double frequencyHz; };
constexpr HiAttenEntry kHiAtten[] { { -15.0, 10000.0 }, { -12.0, 15000.0 }, { -5.0, 20000.0 } };

constexpr double kHiBoostFrequencyHz[] { 3000.0, 4000.0, 5000.0, 6000.0, 8000.0, 10000.0, 16000.0 };

// Low band network: boost capacitor C1 and attenuation capacitor C2 per selector (30, 60, 100 Hz).
struct LowEntry { double boostCapacitanceF; double attenCapacitanceF; };
constexpr LowEntry kLow[] { { 0.69e-6, 66.0e-9 }, { 0.47e-6, 33.0e-9 }, { 0.22e-6, 15.0e-9 } };

constexpr double kBoostScaleOhm = 10000.0;          // boost pot, R = 10 kOhm * amount
constexpr double kBoostShuntSiemens = 5.0e-5;       // 20 kOhm in parallel with R
constexpr double kBoostSeriesOhm = 11000.0;         // divider against R'
constexpr double kBoostSourceOhm = 5000.0;          // fixed part of the boost corner
constexpr double kBoostCornerScale = (double) 0.9f;
constexpr double kBoostMakeUp = 25.11886431509581;  // +28 dB
constexpr double kAttenScaleOhm = 100000.0;         // attenuation pot
constexpr double kAttenSeriesOhm = 4000.0;
constexpr double kAttenShuntOhm = 6900.0;

// A selector outside the table falls back to entry 0, e.g. selector 5 on the three-entry high
// attenuation table gives the -15 dB, 10 kHz entry.
template <class Table, size_t N>
const Table& entryFor (const Table (&table)[N], int selector) noexcept
{
    return (selector >= 0 && selector < (int) N) ? table[selector] : table[0];
}

// The root is taken in single precision and widened back; zero or negative input gives 0, not NaN.
double singleSqrt (double x) noexcept
{
    return x > 0.0 ? (double) std::sqrt ((float) x) : 0.0;
}

// Every filter plain, the low bands possibly out: no crossfade or enable fade running.
bool isSettled (const TolvarWVNFilters::TolvarWVNFiltersChannel& state) noexcept
{
    return state.hiAttenShelf.isSettledIn() && state.hiBoostPeak.isSettledIn()
        && (state.loBoostLowPass.isSettledIn() || state.loBoostLowPass.isOut())
        && (state.loAttenShelf.isSettledIn() || state.loAttenShelf.isOut());
}

// x + the soft-saturated difference d of the boosted signal from it.
float saturatedBoost (float x, float d) noexcept
{
    // 90% of the difference passes linearly and 10% goes through padeClip, offset by 0.01 before
    // the clip and by -0.01 after.
    return x + (0.9f * d + 0.1f * (padeClip (d + 0.01f) - 0.01f));
}

// Callers have already divided by a0; the five values are narrowed to float in the b0, b1, b2, a1,
// a2 order.
juce::IIRCoefficients narrowed (double b0, double b1, double b2, double a1, double a2)
{
    juce::IIRCoefficients c;
    c.coefficients[0] = (float) b0;
    c.coefficients[1] = (float) b1;
    c.coefficients[2] = (float) b2;
    c.coefficients[3] = (float) a1;
    c.coefficients[4] = (float) a2;
    return c;
}
}

TolvarWVNFilters::TolvarWVNFilters() = default;
TolvarWVNFilters::~TolvarWVNFilters() = default;

//==============================================================================
// The high shelf is the low shelf mirrored about fs / 4: cos w and the odd coefficients
// change sign.
juce::IIRCoefficients TolvarWVNFilters::shelfCoefficients (bool high, double A, double w, double slopeTerm)
{
    const double sign = high ? -1.0 : 1.0;
    const double cs = sign * std::cos (w);
    // With slopeTerm 1 (S = 0.5) the root is A + 1, so beta = (A + 1) sin w.
    const double beta = std::sin (w) * std::sqrt ((A * A + 1.0) * slopeTerm + 2.0 * A);
    const double a0 = (A + 1.0) + (A - 1.0) * cs + beta;

    return narrowed (A * ((A + 1.0) - (A - 1.0) * cs + beta) / a0,
                     sign * 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / a0,
                     A * ((A + 1.0) - (A - 1.0) * cs - beta) / a0,
                     sign * -2.0 * ((A - 1.0) + (A + 1.0) * cs) / a0,
                     ((A + 1.0) + (A - 1.0) * cs - beta) / a0);
}

// High shelf cut, slope S = 0.5.
juce::IIRCoefficients TolvarWVNFilters::hiAttenCoefficients (int selector, double amount, double rate)
{
    const auto& entry = entryFor (kHiAtten, selector);
    // The shelf gain moves linearly from 1 at amount 0 to the table depth at amount 1; selector 0,
    // amount 0.5 gives g = 1 + (0.178 - 1) * 0.5 = 0.589 and the shelf amplitude sqrt (0.589) =
    // 0.767.
    const double g = 1.0 + (std::pow (10.0, entry.depthDb / 20.0) - 1.0) * amount;
    return shelfCoefficients (true, singleSqrt (g), twoPi * VRTDesign::limitFrequency (entry.frequencyHz, rate) / rate, 1.0);
}

// Cookbook peak; the peak level and Q follow the frequency and the bandwidth control.
juce::IIRCoefficients TolvarWVNFilters::hiBoostCoefficients (int selector, double boost, double bandwidth, double rate)
{
    const double f = entryFor (kHiBoostFrequencyHz, selector);
    // k falls as the frequency rises: 0.994 at 3 kHz, 0.862 at 16 kHz.
    const double k = 1.0 / (1.0 + (2.5e-5 * f) * (2.5e-5 * f));
    // At bandwidth 0 and 3 kHz the peak is 6.5 * (1 + 0.85 * 0.994) = 12.0 dB; at bandwidth 1 it
    // is 6.5 dB at any frequency.
    const double peakDb = 6.5 * (1.0 + 0.85 * k * (1.0 - bandwidth));
    const double G = std::pow (10.0, peakDb / 20.0);
    // boost 0 gives A = 1, a flat peak; boost 1 gives the full peak level.
    const double A = singleSqrt (1.0 + (G - 1.0) * boost);
    // Q widens with bandwidth: 0.754 at 3 kHz and bandwidth 0, 0.43 / k at bandwidth 1.
    const double Q = (0.75 - 0.32 * bandwidth) / k;

    const auto d = VRTDesign::peak (f, rate, A, Q);
    return narrowed (d.b0, d.b1, d.b2, d.a1, d.a2);
}

TolvarWVNFilters::LowNetwork TolvarWVNFilters::lowNetwork (int selector, double boost, double attenuation) noexcept
{
    const auto& entry = entryFor (kLow, selector);
    const double c1 = entry.boostCapacitanceF, c2 = entry.attenCapacitanceF;

    // The boost pot's resistance is linear in boost; boost 0 gives a parallel resistance of 0 and
    // so a boost gain of 0.
    const double r = kBoostScaleOhm * boost;
    const double rParallel = r > 0.0 ? 1.0 / (1.0 / r + kBoostShuntSiemens) : 0.0;

    LowNetwork net;
    // The attenuation corner falls as attenuation rises: selector 0 gives 2 / (2 pi * 66 nF * 4
    // kOhm) = 1206 Hz at attenuation 0 and 4 / (2 pi * 66 nF * 104 kOhm) = 92.7 Hz at attenuation
    // 1.
    net.attenCornerHz = (2.0 * attenuation + 2.0) / (twoPi * c2 * (kAttenScaleOhm * attenuation + kAttenSeriesOhm));
    net.boostCornerHz = kBoostCornerScale * (1.0 / (twoPi * kBoostSourceOhm * c1) + 1.0 / (twoPi * r * c1));
    // Boost 1: R = 10 kOhm, R' = 1 / (1e-4 + 5e-5) = 6667 Ohm, gain = 0.5 * 25.12 * 6667 / 17667 =
    // 4.74.
    net.boostGain = 0.5 * kBoostMakeUp * rParallel / (rParallel + kBoostSeriesOhm);
    // Attenuation 0 gives A = 1 (no cut); attenuation 1 gives sqrt (6900 / 106900) = 0.254.
    net.shelfA = singleSqrt (kAttenShuntOhm / (kAttenScaleOhm * attenuation + kAttenShuntOhm));
    return net;
}

// Low shelf cut at the network's corner, slope S = 0.45.
juce::IIRCoefficients TolvarWVNFilters::loAttenCoefficients (int selector, double attenuation, double rate)
{
    // Only the attenuation corner and shelf amplitude are read here, so boost is passed as 0.
    const auto net = lowNetwork (selector, 0.0, attenuation);
    // 1.2222 is 1 / 0.45 - 1, the slope term for S = 0.45.
    return shelfCoefficients (false, net.shelfA, twoPi * VRTDesign::limitFrequency (net.attenCornerHz, rate) / rate,
                              1.2222222222222223);
}

//==============================================================================
void TolvarWVNFilters::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    channels.clear();

    for (int c = 0; c < newNumChannels; ++c)
    {
        auto state = std::make_unique<TolvarWVNFiltersChannel>();
        // Each filter gets the block size limit before its ramps are prepared in restart.
        state->forEachFilter ([this] (auto& filter) { filter.setMaximumBlockSize (maximumBlockSize); });
        channels.push_back (std::move (state));
    }

    // Rows: 0 the band gain ramp, 1 and 2 the high boost copies, 3 and 4 the low band copies of
    // one channel pair.
    scratch.setSize (5, maximumBlockSize, false, false, true);
    restart();
}

void TolvarWVNFilters::restart() noexcept
{
    // Crossfades and enable fades last 0.1 s, e.g. 4800 samples at 48 kHz.
    const int rampLength = (int) (0.1 * sampleRate);

    for (auto& state : channels)
    {
        state->forEachFilter ([rampLength] (auto& filter)
        {
            filter.prepare (rampLength);
            filter.reset();
            filter.settle();
        });
    }

    // Where a new set's boost gain starts: a multiplicative target depends on the start.
    loBoostGain = RampedValue { RampedValue::Law::multiplicative, 0.0 };
    loBoostGain.prepare (sampleRate);
}

void TolvarWVNFilters::releaseResources()
{
    channels.clear();
}

void TolvarWVNFilters::reset() noexcept
{
    for (auto& state : channels)
        state->forEachFilter ([] (auto& filter) { filter.reset(); });
}

void TolvarWVNFilters::settle() noexcept
{
    for (auto& state : channels)
        state->forEachFilter ([] (auto& filter) { filter.settle(); });

    loBoostGain.prepare (sampleRate);
}

//==============================================================================
void TolvarWVNFilters::setHiAtten (int selector, double amount)
{
    // Before prepareToPlay or after releaseResources there are no states, and nothing is designed
    // or stored.
    if (channels.empty())
        return;

    const auto coefficients = hiAttenCoefficients (selector, amount, sampleRate);

    for (auto& state : channels)
        state->hiAttenShelf.setCoefficients (coefficients);
}

void TolvarWVNFilters::setHi (int selector, double boost, double bandwidth)
{
    if (channels.empty())
        return;

    const auto coefficients = hiBoostCoefficients (selector, boost, bandwidth, sampleRate);

    for (auto& state : channels)
        state->hiBoostPeak.setCoefficients (coefficients);
}

void TolvarWVNFilters::setLo (int selector, double boost, double attenuation)
{
    if (channels.empty())
        return;

    const auto net = lowNetwork (selector, boost, attenuation);
    const auto shelf = loAttenCoefficients (selector, attenuation, sampleRate);
    const double lowPass = VRTDesign::onePole (net.boostCornerHz, sampleRate);

    for (auto& state : channels)
    {
        // At or below 0.025 the band is switched out instead of given new coefficients; e.g. 0.02
        // disables it, 0.03 installs the shelf.
        if (attenuation <= bandOffThreshold)
            state->loAttenShelf.disable();
        else
            state->loAttenShelf.setCoefficients (shelf);

        if (boost <= bandOffThreshold)
            state->loBoostLowPass.disable();
        else
            state->loBoostLowPass.setCoefficients (lowPass);
    }

    // Band gain, shared by the channels; the attenuation loads the boost network.
    loBoostGain.setTarget (net.boostGain);

    // Read after the first setTarget, so the loading applies to the new gain: 4.74 at attenuation
    // 1 becomes 4.74 / 1.4 = 3.39.
    if (attenuation > 0.0)
        loBoostGain.setTarget (loBoostGain.target / (1.0 + 0.4 * attenuation));
}

//==============================================================================
void TolvarWVNFilters::processSamples (float* samples, int numSamples, int)
{
    // Only state 0 runs: a set with more states must not read past the one-entry list.
    float* one[] { samples };
    processChannels (one, 1, numSamples);
}

void TolvarWVNFilters::processSamples (float* const* channelData, int numSamples)
{
    processChannels (channelData, (int) channels.size(), numSamples);
}

void TolvarWVNFilters::processChannels (float* const* channelData, int numChannelsAvailable, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Reallocation is avoided, so the buffer keeps its memory for any block up to the size set in
    // prepareToPlay.
    scratch.setSize (5, numSamples, false, false, true);
    auto* gain = scratch.getWritePointer (0);
    const auto n = (vDSP_Length) numSamples;

    // One gain curve per block, filled once and read by every channel pair, so all channels follow
    // the same ramp.
    loBoostGain.fillBlock (gain, numSamples);

    const int numToRun = juce::jmax (0, juce::jmin ((int) channels.size(), numChannelsAvailable));

    // Channels two at a time, each filter over both blocks side by side.
    for (int c = 0; c < numToRun; c += 2)
    {
        // With an odd count the last pair has one lane, and both state and sample pointers name
        // that same channel.
        const int lanes = juce::jmin (2, numToRun - c);
        TolvarWVNFiltersChannel* state[2] { channels[(size_t) c].get(), channels[(size_t) (c + lanes - 1)].get() };
        float* x[2] { channelData[c], channelData[c + lanes - 1] };

        // processSettledPair reads the low bands' in or out state from the first channel only, so
        // both must agree to take it.
        if (isSettled (*state[0]) && isSettled (*state[1])
            && state[0]->loBoostLowPass.isOut() == state[1]->loBoostLowPass.isOut()
            && state[0]->loAttenShelf.isOut() == state[1]->loAttenShelf.isOut())
        {
            processSettledPair (*state[0], x[0], *state[1], x[1], gain, numSamples);
            continue;
        }

        float* boostWork[2] { scratch.getWritePointer (1), scratch.getWritePointer (2) };
        float* lowWork[2] { scratch.getWritePointer (3), scratch.getWritePointer (4) };

        // The pointer to member picks the same filter in both states; with one lane only state 0
        // is run, once.
        auto run = [&] (auto TolvarWVNFiltersChannel::* filter, float* const* samples)
        {
            if (lanes == 2)
                SmoothedFilter<juce::IIRFilter>::processPair (state[0]->*filter, samples[0], state[1]->*filter, samples[1], numSamples);
            else
                (state[0]->*filter).processSamples (samples[0], numSamples);
        };

        run (&TolvarWVNFiltersChannel::hiAttenShelf, x);

        // The peak runs on a copy so its difference from the shelf output can be saturated and
        // added back to the original.
        if (boostSaturation)
        {
            for (int l = 0; l < lanes; ++l)
                std::copy (x[l], x[l] + numSamples, boostWork[l]);

            run (&TolvarWVNFiltersChannel::hiBoostPeak, boostWork);

            for (int l = 0; l < lanes; ++l)
            {
                for (int k = 0; k < numSamples; ++k)
                    x[l][k] = saturatedBoost (x[l][k], boostWork[l][k] - x[l][k]);
            }
        }
        else
        {
            run (&TolvarWVNFiltersChannel::hiBoostPeak, x);
        }

        // Parallel low boost band: gain * LowPass (x), fading to nothing when switched off.
        bool bandIn[2] {};

        for (int l = 0; l < lanes; ++l)
        {
            auto& lowPass = state[l]->loBoostLowPass;
            bandIn[l] = ! lowPass.isOut();

            // The band takes its input after the high bands but before the low shelf, and its
            // low-pass runs only while it is in or fading.
            if (bandIn[l])
            {
                std::copy (x[l], x[l] + numSamples, lowWork[l]);
                lowPass.processBand (lowWork[l], numSamples);
                vDSP_vmul (lowWork[l], 1, gain, 1, lowWork[l], 1, n);
            }
        }

        // The low shelf changes only the main path; the band computed above is added to its
        // output.
        run (&TolvarWVNFiltersChannel::loAttenShelf, x);

        for (int l = 0; l < lanes; ++l)
            if (bandIn[l])
                vDSP_vadd (x[l], 1, lowWork[l], 1, x[l], 1, n);
    }
}

namespace
{
// saturatedBoost on both lanes.
lanes::Floats saturatedBoost (lanes::Floats x, lanes::Floats d) noexcept
{
    using lanes::splat;
    // The same arithmetic as the scalar saturatedBoost, so both paths give the same samples.
    return x + (splat (0.9f) * d + splat (0.1f) * (lanes::padeClip (d + splat (0.01f)) - splat (0.01f)));
}
}

void TolvarWVNFilters::processSettledPair (TolvarWVNFiltersChannel& first, float* firstSamples,
                                           TolvarWVNFiltersChannel& second, float* secondSamples,
                                           const float* gain, int numSamples) noexcept
{
    TolvarWVNFiltersChannel* const state[] { &first, &second };
    SettledBiquad hiAtten[2] {}, hiBoost[2] {}, loAtten[2] {};
    VRTLoPass lowPass[2];
    // Taken from the first channel alone; processChannels has checked that the second agrees.
    const bool bandIn = ! first.loBoostLowPass.isOut();
    const bool shelfIn = ! first.loAttenShelf.isOut();

    for (int l = 0; l < 2; ++l)
    {
        auto& st = *state[l];
        hiAtten[l] = st.hiAttenShelf.beginSettled();
        hiBoost[l] = st.hiBoostPeak.beginSettled();

        if (bandIn)
            lowPass[l] = st.loBoostLowPass.beginSettled();

        if (shelfIn)
            loAtten[l] = st.loAttenShelf.beginSettled();
    }

    using lanes::Floats;
    using lanes::Doubles;
    SettledBiquadPair hiAttenPair (hiAtten[0], hiAtten[1]), hiBoostPair (hiBoost[0], hiBoost[1]);
    SettledBiquadPair loAttenPair (loAtten[0], loAtten[1]);
    // The band's one-pole runs in double per lane, y = a x + b y, as its settled state holds it.
    const Doubles a { lowPass[0].a, lowPass[1].a }, b { lowPass[0].b, lowPass[1].b };
    Doubles y { lowPass[0].y, lowPass[1].y };

    // Two loops, each with its state in registers: the high bands, then the low ones.
    for (int k = 0; k < numSamples; ++k)
    {
        Floats v = hiAttenPair.step (Floats { firstSamples[k], secondSamples[k] });
        v = boostSaturation ? saturatedBoost (v, hiBoostPair.step (v) - v) : hiBoostPair.step (v);
        firstSamples[k] = v[0];
        secondSamples[k] = v[1];
    }

    // The band reads its input before the low shelf changes v, in the block-wise path's order.
    for (int k = 0; k < numSamples; ++k)
    {
        Floats v { firstSamples[k], secondSamples[k] };

        // Parallel low boost band: gain * LowPass (v), added after the low shelf.
        Floats band {};

        if (bandIn)
        {
            y = a * __builtin_convertvector (v, Doubles) + b * y;
            band = __builtin_convertvector (y, Floats) * lanes::splat (gain[k]);
        }

        if (shelfIn)
            v = loAttenPair.step (v);

        if (bandIn)
            v = v + band;

        firstSamples[k] = v[0];
        secondSamples[k] = v[1];
    }

    // Lane 1 is stored first so lane 0's state is the one left when both lanes are the same
    // channel.
    for (int l = 1; l >= 0; --l)
    {
        auto& st = *state[l];
        hiAttenPair.store (hiAtten[l], l);
        hiBoostPair.store (hiBoost[l], l);
        st.hiAttenShelf.endSettled (hiAtten[l]);
        st.hiBoostPeak.endSettled (hiBoost[l]);

        if (bandIn)
        {
            lowPass[l].y = y[l];
            st.loBoostLowPass.endSettled (lowPass[l]);
        }

        if (shelfIn)
        {
            loAttenPair.store (loAtten[l], l);
            st.loAttenShelf.endSettled (loAtten[l]);
        }
    }
}
