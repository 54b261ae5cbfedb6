#pragma once

#include "engine/modules/TolvarR4PluginProcessor.h"

#include <complex>
#include <cmath>
#include <functional>
#include <vector>

namespace r4test
{
constexpr double pi = 3.14159265358979323846;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// |H (e^jw)| of a normalised biquad whose coefficients are held in single precision.
inline double biquadMagnitude (const double (&c)[5], double f, double fs)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const auto q = [] (double v) { return (double) (float) v; };
    const auto num = q (c[0]) + q (c[1]) * z1 + q (c[2]) * z1 * z1;
    const auto den = 1.0 + q (c[3]) * z1 + q (c[4]) * z1 * z1;
    return std::abs (num / den);
}

// One-pole y = a x + (1 - a) y, a = 1 - exp (-2 pi fc / fs).
inline std::complex<double> onePole (double fc, double f, double fs)
{
    const double a = 1.0 - std::exp (-2.0 * pi * fc / fs);
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    return a / (1.0 - (1.0 - a) * z1);
}

// Bilinear second-order sections with damping d, K = tan (pi fc / fs).
inline void lowPassSection (double (&c)[5], double fc, double fs, double d)
{
    const double k = 1.0 / std::tan (pi * fc / fs);
    const double n = 1.0 / (1.0 + d * k + k * k);
    c[0] = n; c[1] = 2 * n; c[2] = n; c[3] = 2 * (1 - k * k) * n; c[4] = (1 - d * k + k * k) * n;
}

inline void highPassSection (double (&c)[5], double fc, double fs, double d)
{
    const double K = std::tan (pi * fc / fs);
    const double n = 1.0 / (1.0 + d * K + K * K);
    c[0] = n; c[1] = -2 * n; c[2] = n; c[3] = 2 * (K * K - 1) * n; c[4] = (1 - d * K + K * K) * n;
}

// Expected low-pass / high-pass magnitude for an order 1, 2, 3, 4 or 6.
inline double lowPassMagnitude (int order, double fc, double f, double fs)
{
    if (order == 6)
    {
        double m = 1.0;
        for (double d : { 1.9319938176197837, 1.4142271248762552, 0.5176251358765982 })
        {
            double c[5];
            lowPassSection (c, fc, fs, d);
            m *= biquadMagnitude (c, f, fs);
        }
        return m;
    }

    return std::pow (std::abs (onePole (fc, f, fs)), order);
}

inline double highPassMagnitude (int order, double fc, double f, double fs)
{
    std::vector<double> dampings;
    bool withPole = false;

    switch (order)
    {
        case 1: withPole = true; break;
        case 2: dampings = { 1.4142271248762552 }; break;
        case 3: dampings = { 1.0 }; withPole = true; break;
        case 4: dampings = { 1.8477457501847745, 0.7654037504783774 }; break;
        case 6: dampings = { 1.9319938176197837, 1.4142271248762552, 0.5176251358765982 }; break;
        default: break;
    }

    double m = 1.0;
    for (double d : dampings)
    {
        double c[5];
        highPassSection (c, fc, fs, d);
        m *= biquadMagnitude (c, f, fs);
    }

    if (withPole)
        m *= std::abs (1.0 - onePole (fc, f, fs));

    return m;
}

// Amplitude of the component at f (an integer number of cycles over the window).
inline double amplitudeAt (const float* y, int n, double f, double fs)
{
    double s = 0.0, c = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double w = 2.0 * pi * f * k / fs;
        s += y[k] * std::sin (w);
        c += y[k] * std::cos (w);
    }
    return 2.0 / n * std::sqrt (s * s + c * c);
}

// Runs a sine of frequency f through `process` (in blocks) for `settle` + `window` samples
// and returns the output amplitude over the window divided by the input amplitude.
inline double measureGain (const std::function<void (float* const*, int, int)>& process, int numChannels,
                           double f, double amplitude, double fs = sampleRate,
                           int settle = 24000, int window = 48000)
{
    const int total = settle + window;
    std::vector<std::vector<float>> data ((size_t) numChannels, std::vector<float> ((size_t) total));

    for (auto& channel : data)
        for (int k = 0; k < total; ++k)
            channel[(size_t) k] = (float) (amplitude * std::sin (2.0 * pi * f * k / fs));

    std::vector<float*> pointers ((size_t) numChannels);

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        for (int c = 0; c < numChannels; ++c)
            pointers[(size_t) c] = data[(size_t) c].data() + start;
        process (pointers.data(), numChannels, n);
    }

    return amplitudeAt (data[0].data() + settle, window, f, fs) / amplitude;
}

// A module set up for stereo at 48 kHz, blocks of 512.
inline void prepareModule (TolvarR4::Tr4500AudioProcessor& m, double fs = sampleRate, int block = blockSize, int channels = 2)
{
    m.setPlayConfigDetails (channels, channels, fs, block);
    m.prepareToPlay (fs, block);
}

inline std::function<void (float* const*, int, int)> moduleProcess (TolvarR4::Tr4500AudioProcessor& m)
{
    return [&m] (float* const* channels, int numChannels, int n)
    {
        juce::AudioSampleBuffer buffer (channels, numChannels, n);
        juce::MidiBuffer midi;
        m.processBlock (buffer, midi);
    };
}
} // namespace r4test
