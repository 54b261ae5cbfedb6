/*
 * Makes a 50 Hz square wave for each channel, filters it through five biquads in series one sample
 * at a time, and adds the result to the audio. renderBlock renders into a private scratch buffer,
 * or, when a SharedRender is attached, reuses the held block if the channel's starting state,
 * phase step and length match it bit for bit; in that case it copies the stored end state into the
 * channel. processEachChannel renders once for a run of channels whose states are identical.
 * FilterFields reaches the framework filter's protected coefficients, memories and active flag.
 */
#include "engine/dsp/VRTHum.h"

#include "Accelerate.h"

#include <cmath>
#include <cstring>

namespace
{
// Second-order Butterworth high-pass, bilinear: k = tan (pi f / fs).
juce::IIRCoefficients butterworthHighPass (double sampleRate, double frequency)
{
    // The gain is normalised by n = 1 / (1 + sqrt2 k + k^2). For 150 Hz at 48 kHz, k is about
    // 0.00982. Passing a0 = 1 leaves the framework constructor nothing further to divide out.
    const double k = std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const double root2 = juce::MathConstants<double>::sqrt2;
    const double n = 1.0 / (1.0 + root2 * k + k * k);
    return juce::IIRCoefficients (n, -2.0 * n, n, 1.0, 2.0 * n * (k * k - 1.0), n * (1.0 - root2 * k + k * k));
}

// Cookbook peaking filter; A is the single-precision square root of the single-precision gain.
juce::IIRCoefficients peak (double sampleRate, double frequency, double q, float gainDb)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q);
    // The gain and then its root are each rounded to float before widening back to double. For 10
    // dB the gain is about 3.1623 and A about 1.7783.
    const double a = (double) std::sqrt ((float) std::pow (10.0, gainDb / 20.0));
    const double n = 1.0 / (1.0 + alpha / a);
    const double b1 = -2.0 * std::cos (w) * n;
    return juce::IIRCoefficients ((1.0 + alpha * a) * n, b1, (1.0 - alpha * a) * n, 1.0, b1, (1.0 - alpha / a) * n);
}
}

VRTHum::VRTHumChannel::VRTHumChannel (double sampleRate)
{
    // filterInSeries applies the filters in this array order: the high-pass first, then the peaks.
    filters[0].setCoefficients (butterworthHighPass (sampleRate, 150.0));
    filters[1].setCoefficients (peak (sampleRate, 200.0, 1.0, 10.0f));
    filters[2].setCoefficients (peak (sampleRate, 600.0, 5.0, 10.0f));
    filters[3].setCoefficients (peak (sampleRate, 1000.0, 5.0, 9.0f));
    filters[4].setCoefficients (peak (sampleRate, 1400.0, 5.0, 7.0f));
}

void VRTHum::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    // renderBlock multiplies this by 50 Hz to get the phase step per sample.
    inverseSampleRate = 1.0 / newSampleRate;

    channels.clear();

    for (int c = 0; c < newNumChannels; ++c)
        channels.push_back (std::make_unique<VRTHumChannel> (newSampleRate));

    // The buffer is sized for the expected maximum block, so the unshared path of renderBlock
    // normally writes without allocating; a longer block still resizes it.
    scratch.setSize (1, maximumBlockSize);
}

void VRTHum::SharedRender::prepare (int maximumBlockSize)
{
    // A negative size becomes an empty buffer, so every block then takes renderBlock's unshared
    // path.
    samples.assign ((size_t) juce::jmax (0, maximumBlockSize), 0.0f);
    // The process calls return early on zero samples, so a held length of 0 can never match a
    // request.
    numSamples = 0;
}

void VRTHum::releaseResources()
{
    // With no channels left, both process forms return at once until prepareToPlay runs again.
    channels.clear();
}

namespace
{
// Member pointers to the framework filter's protected state.
struct FilterFields : juce::IIRFilter
{
    // Naming a member inherited from juce::IIRFilter yields a pointer to an IIRFilter member,
    // which can then be applied to any plain IIRFilter.
    static auto coefficientsField() noexcept { return &FilterFields::coefficients; }
    static auto v1Field() noexcept           { return &FilterFields::v1; }
    static auto v2Field() noexcept           { return &FilterFields::v2; }
    static auto activeField() noexcept       { return &FilterFields::active; }
};
} // namespace

const float* VRTHum::renderBlock (VRTHumChannel& state, int numSamples) noexcept
{
    // At 48 kHz the step is 1/960, which is one cycle every 960 samples.
    const double increment = inverseSampleRate * humFrequency;

    // With no shared record, or a block longer than its buffer, the hum is rendered into the
    // private scratch buffer.
    if (shared == nullptr || numSamples > (int) shared->samples.size())
    {
        scratch.setSize (1, numSamples, false, false, true);
        auto* hum = scratch.getWritePointer (0);
        renderInto (hum, state, increment, numSamples);
        return hum;
    }

    auto& last = *shared;

    // memcmp compares the step's bit pattern, so only the same sample rate reproduces the held
    // block exactly.
    if (last.numSamples == numSamples && std::memcmp (&last.increment, &increment, sizeof (double)) == 0
        && hasSameState (last.before, state))
    {
        // The channel takes the held end state, so it advances just as if it had rendered the
        // block itself.
        copyState (state, last.after);
        return last.samples.data();
    }

    // The starting state is saved before rendering, because renderInto advances the channel's
    // state.
    copyState (last.before, state);
    renderInto (last.samples.data(), state, increment, numSamples);
    copyState (last.after, state);
    last.numSamples = numSamples;
    last.increment = increment;
    return last.samples.data();
}

void VRTHum::renderInto (float* hum, VRTHumChannel& state, double increment, int numSamples) noexcept
{
    double phase = state.phase;

    // With the phase in [0, 1) and a step below 1, the floor of the sum is 0 or 1.
    const bool belowOneStep = increment >= 0.0 && increment < 1.0 && phase >= 0.0 && phase < 1.0;

    for (int k = 0; k < numSamples; ++k)
    {
        phase += increment;

        // Outside the fast case, floor wraps any phase or step: phase 0.2 plus step 2.5 gives 2.7,
        // which wraps to 0.7.
        if (! belowOneStep)
            phase -= std::floor (phase);
        else if (phase >= 1.0)
            phase -= 1.0;

        // The phase moves before each output, so the first sample of a block already uses phase
        // plus one step.
        hum[k] = phase < 0.5 ? humAmplitude : -humAmplitude;
    }

    state.phase = phase;
    filterInSeries (state.filters, hum, numSamples);
}

void VRTHum::filterInSeries (juce::IIRFilter (&filters)[5], float* samples, int numSamples) noexcept
{
    // Each sample runs through all the active filters before the next: the same arithmetic
    // as the framework's processSamples of each filter over the block in turn (including its
    // snap to zero at the block's end), with the filters' recursions overlapping.
    float c[5][5];
    // Only active filters are gathered, packed into the first n slots of these arrays.
    float s1[5], s2[5];
    int n = 0;

    for (auto& filter : filters)
    {
        if (! (filter.*FilterFields::activeField()))
            continue;

        std::copy_n ((filter.*FilterFields::coefficientsField()).coefficients, 5, c[n]);
        s1[n] = filter.*FilterFields::v1Field();
        s2[n] = filter.*FilterFields::v2Field();
        ++n;
    }

    for (int k = 0; k < numSamples; ++k)
    {
        float x = samples[k];

        for (int f = 0; f < n; ++f)
        {
            // Transposed direct form II with c = b0, b1, b2, a1, a2; each filter's output feeds
            // the next one.
            const float out = c[f][0] * x + s1[f];
            s1[f] = c[f][1] * x - c[f][3] * out + s2[f];
            s2[f] = c[f][2] * x - c[f][4] * out;
            x = out;
        }

        samples[k] = x;
    }

    // Writes back in the same packed order as the gather. This holds only while the active flags
    // are unchanged between the two loops.
    int f = 0;

    for (auto& filter : filters)
    {
        if (! (filter.*FilterFields::activeField()))
            continue;

        // This matches the framework filter's snap of its memories at the end of each block.
        JUCE_SNAP_TO_ZERO (s1[f]);
        JUCE_SNAP_TO_ZERO (s2[f]);
        filter.*FilterFields::v1Field() = s1[f];
        filter.*FilterFields::v2Field() = s2[f];
        ++f;
    }
}

void VRTHum::processSamples (float* const* signal, int numSamples)
{
    if (numSamples <= 0 || channels.empty())
        return;

    // Only channel 0's state advances; the other channels keep their own state untouched.
    const float* hum = renderBlock (*channels[0], numSamples);

    // Adds the hum to each buffer in place: signal = hum + signal.
    for (int c = 0; c < numChannels; ++c)
        vDSP_vadd (hum, 1, signal[c], 1, signal[c], 1, (vDSP_Length) numSamples);
}

void VRTHum::processSamples (float* samples, int numSamples, int channel)
{
    if (numSamples <= 0 || channel < 0 || channel >= (int) channels.size())
        return;

    const float* hum = renderBlock (*channels[(size_t) channel], numSamples);
    vDSP_vadd (hum, 1, samples, 1, samples, 1, (vDSP_Length) numSamples);
}

bool VRTHum::hasSameState (VRTHumChannel& a, VRTHumChannel& b) noexcept
{
    // Bitwise comparison, so a match guarantees an identical render.
    if (std::memcmp (&a.phase, &b.phase, sizeof (double)) != 0)
        return false;

    for (int f = 0; f < 5; ++f)
    {
        auto& x = a.filters[f];
        auto& y = b.filters[f];
        const float xs[] { x.*FilterFields::v1Field(), x.*FilterFields::v2Field() };
        const float ys[] { y.*FilterFields::v1Field(), y.*FilterFields::v2Field() };

        // Inactive filters are compared as well, so identical active flags, memories and
        // coefficients are all required.
        if (x.*FilterFields::activeField() != y.*FilterFields::activeField()
            || std::memcmp (xs, ys, sizeof (xs)) != 0
            || std::memcmp ((x.*FilterFields::coefficientsField()).coefficients,
                            (y.*FilterFields::coefficientsField()).coefficients, 5 * sizeof (float)) != 0)
            return false;
    }

    return true;
}

void VRTHum::copyState (VRTHumChannel& to, VRTHumChannel& from) noexcept
{
    // Coefficients and the active flag are copied too, so the target takes on the source's whole
    // filter setup.
    to.phase = from.phase;

    for (int f = 0; f < 5; ++f)
    {
        auto& x = to.filters[f];
        auto& y = from.filters[f];
        x.*FilterFields::coefficientsField() = y.*FilterFields::coefficientsField();
        x.*FilterFields::v1Field() = y.*FilterFields::v1Field();
        x.*FilterFields::v2Field() = y.*FilterFields::v2Field();
        x.*FilterFields::activeField() = y.*FilterFields::activeField();
    }
}

void VRTHum::processEachChannel (float* const* signal, int numChannelsToRun, int numSamples) noexcept
{
    const int n = juce::jmin (numChannelsToRun, (int) channels.size());

    if (numSamples <= 0 || n <= 0)
        return;

    // Channels whose state is bit for bit the previous channel's (as they are when they
    // started together) would render the same hum: it is rendered once.
    bool same[maxSharedChannels] {};

    // Every comparison is made on the starting states before any channel advances. Channels from
    // index 8 on are always rendered.
    for (int c = 1; c < juce::jmin (n, maxSharedChannels); ++c)
        same[c] = hasSameState (*channels[(size_t) c], *channels[(size_t) c - 1]);

    const float* hum = nullptr;

    for (int c = 0; c < n; ++c)
    {
        auto& state = *channels[(size_t) c];

        // The previous channel has already advanced this block, so copying gives this channel its
        // end state. hum still points at the last render, which nothing has overwritten since.
        if (c < maxSharedChannels && same[c])
            copyState (state, *channels[(size_t) c - 1]);
        else
            hum = renderBlock (state, numSamples);

        vDSP_vadd (hum, 1, signal[c], 1, signal[c], 1, (vDSP_Length) numSamples);
    }
}
