#include "engine/dsp/VRTHum.h"

#include "Accelerate.h"

#include <cmath>

namespace
{
// Second-order Butterworth high-pass, bilinear: k = tan (pi f / fs).
juce::IIRCoefficients butterworthHighPass (double sampleRate, double frequency)
{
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
    const double a = (double) std::sqrt ((float) std::pow (10.0, gainDb / 20.0));
    const double n = 1.0 / (1.0 + alpha / a);
    const double b1 = -2.0 * std::cos (w) * n;
    return juce::IIRCoefficients ((1.0 + alpha * a) * n, b1, (1.0 - alpha * a) * n, 1.0, b1, (1.0 - alpha / a) * n);
}
}

VRTHum::VRTHumChannel::VRTHumChannel (double sampleRate)
{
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
    inverseSampleRate = 1.0 / newSampleRate;

    channels.clear();

    for (int c = 0; c < newNumChannels; ++c)
        channels.push_back (std::make_unique<VRTHumChannel> (newSampleRate));

    scratch.setSize (1, maximumBlockSize);
}

void VRTHum::releaseResources()
{
    channels.clear();
}

const float* VRTHum::renderBlock (VRTHumChannel& state, int numSamples) noexcept
{
    scratch.setSize (1, numSamples, false, false, true);
    auto* hum = scratch.getWritePointer (0);

    const double increment = inverseSampleRate * humFrequency;
    double phase = state.phase;

    for (int k = 0; k < numSamples; ++k)
    {
        phase += increment;
        phase -= std::floor (phase);
        hum[k] = phase < 0.5 ? humAmplitude : -humAmplitude;
    }

    state.phase = phase;

    for (auto& filter : state.filters)
        filter.processSamples (hum, numSamples);

    return hum;
}

void VRTHum::processSamples (float* const* signal, int numSamples)
{
    if (numSamples <= 0 || channels.empty())
        return;

    const float* hum = renderBlock (*channels[0], numSamples);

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
