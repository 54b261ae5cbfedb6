/*
 * Builds reference transfer functions for the passive equaliser from its design formulas, plus
 * signal and measurement helpers for the tests. Each builder turns a selector and control settings
 * into normalised biquad coefficients, and response or onePole evaluates them at a frequency on
 * the unit circle. setResponse chains the high-attenuation shelf and the high-boost peak, then
 * feeds that result into the low shelf added to a gain-scaled one-pole low band. magnitudeAt, sine
 * and rms compare processed audio against these references; every function is free of shared
 * state.
 */
#pragma once

// Reference responses written from the equaliser's design formulas, independent of the
// engine's own coefficient code, and measurement helpers.

#include <complex>
#include <cmath>
#include <vector>

namespace wvntest
{
constexpr double pi = 3.14159265358979323846;

struct Biquad { double b0, b1, b2, a1, a2; };

inline std::complex<double> response (const Biquad& c, double f, double fs)
{
    // z^-1 = e^(-jω) with ω = 2πf/fs; for example, f = fs/4 gives z1 = -j.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const auto z2 = z1 * z1;
    // The denominator's leading 1 means the coefficients must already be divided by a0.
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

// One-pole y = c x + (1 - c) y.
inline std::complex<double> onePole (double c, double f, double fs)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    // At f = 0, z1 = 1 and the result is c / c = 1, so the one-pole has unity DC gain.
    return c / (1.0 - (1.0 - c) * z1);
}

inline double dB (double linear) { return 20.0 * std::log10 (linear); }
// Rounds through float so the result carries single-precision error; zero or negative input
// returns 0 rather than NaN.
inline double sqrtSingle (double x) { return x > 0.0 ? (double) std::sqrt ((float) x) : 0.0; }

// High attenuation shelf: (depth, corner) per selector, linear gain 1 + (10^(dB/20) - 1) a.
inline Biquad hiAtten (int selector, double amount, double fs)
{
    const double depth[] { -15.0, -12.0, -5.0 };
    const double corner[] { 10000.0, 15000.0, 20000.0 };
    // The corner is clamped to 0.49 fs so w stays below π; at 32 kHz, selector 2 uses 15680 Hz.
    const double f = std::min (corner[selector], 0.49 * fs);
    const double w = 2.0 * pi * f / fs;
    // amount 0 gives A = 1 (flat) and amount 1 gives the full depth; selector 0 at full amount
    // gives 10^-0.75 ≈ 0.178, so A ≈ 0.422.
    const double A = sqrtSingle (1.0 + (std::pow (10.0, depth[selector] / 20.0) - 1.0) * amount);
    // With slope 1, the square root is A + 1.
    const double cs = std::cos (w), beta = std::sin (w) * std::sqrt (A * A + 1.0 + 2.0 * A);
    const double a0 = (A + 1) - (A - 1) * cs + beta;
    return { A * ((A + 1) + (A - 1) * cs + beta) / a0, -2 * A * ((A - 1) + (A + 1) * cs) / a0,
             A * ((A + 1) + (A - 1) * cs - beta) / a0, 2 * ((A - 1) - (A + 1) * cs) / a0,
             ((A + 1) - (A - 1) * cs - beta) / a0 };
}

inline double hiBoostFrequency (int selector)
{
    // There is no range check, so selector must be 0 to 6.
    const double f[] { 3000, 4000, 5000, 6000, 8000, 10000, 16000 };
    return f[selector];
}

inline double hiBoostPeakDb (int selector, double q)
{
    const double f = hiBoostFrequency (selector);
    // k falls as frequency rises: 4 kHz gives 1/1.01 ≈ 0.990, and 16 kHz gives 1/1.16 ≈ 0.862.
    const double k = 1.0 / (1.0 + (2.5e-5 * f) * (2.5e-5 * f));
    // q = 1 gives exactly 6.5 dB; q = 0 at 3 kHz (k ≈ 0.994) gives about 12.0 dB.
    return 6.5 * (1.0 + 0.85 * k * (1.0 - q));
}

inline Biquad hiBoost (int selector, double b, double q, double fs)
{
    const double f = hiBoostFrequency (selector);
    const double k = 1.0 / (1.0 + (2.5e-5 * f) * (2.5e-5 * f));
    const double G = std::pow (10.0, hiBoostPeakDb (selector, q) / 20.0);
    const double A = sqrtSingle (1.0 + (G - 1.0) * b);
    // Q runs from 0.75 (q = 0) down to 0.43 (q = 1), widened by 1/k at high frequencies.
    const double Q = (0.75 - 0.32 * q) / k;
    const double w = 2.0 * pi * std::min (f, 0.49 * fs) / fs;
    const double alpha = std::sin (w) * 0.5 / Q, n = 1.0 + alpha / A;
    // In a peaking filter b1 equals a1, since both are -2cos(w) / n.
    return { (1 + alpha * A) / n, -2 * std::cos (w) / n, (1 - alpha * A) / n, -2 * std::cos (w) / n, (1 - alpha / A) / n };
}

// Low band network of the equaliser.
struct Network { double fT, fB, gB, shelfA; };

inline Network network (int selector, double b, double t)
{
    const double c1[] { 0.69e-6, 0.47e-6, 0.22e-6 };
    const double c2[] { 66e-9, 33e-9, 15e-9 };
    const double R = 10000.0 * b;
    // Puts R in parallel with 20 kΩ; b = 0 gives R = 0 and Rp = 0, avoiding a division by zero. b
    // = 1 gives Rp ≈ 6667.
    const double Rp = R > 0 ? 1.0 / (1.0 / R + 5e-5) : 0.0;
    Network n;
    n.fT = (2 * t + 2) / (2 * pi * c2[selector] * (100000 * t + 4000));
    n.fB = (double) 0.9f * (1.0 / (2 * pi * 5000 * c1[selector]) + 1.0 / (2 * pi * R * c1[selector]));
    n.gB = 0.5 * std::pow (10.0, 28.0 / 20.0) * Rp / (Rp + 11000.0);
    // t = 0 gives 1 (flat); t = 1 gives sqrt(6900/106900) ≈ 0.254.
    n.shelfA = sqrtSingle (6900.0 / (100000.0 * t + 6900.0));
    return n;
}

inline Biquad loAtten (int selector, double t, double fs)
{
    // Boost is passed as 0 because fT and shelfA do not depend on it.
    const auto net = network (selector, 0.0, t);
    const double A = net.shelfA;
    const double w = 2 * pi * std::min (net.fT, 0.49 * fs) / fs;
    const double cs = std::cos (w), beta = std::sin (w) * std::sqrt ((A * A + 1) * (1.0 / 0.45 - 1.0) + 2 * A);
    const double a0 = (A + 1) + (A - 1) * cs + beta;
    return { A * ((A + 1) - (A - 1) * cs + beta) / a0, 2 * A * ((A - 1) - (A + 1) * cs) / a0,
             A * ((A + 1) - (A - 1) * cs - beta) / a0, -2 * ((A - 1) + (A + 1) * cs) / a0,
             ((A + 1) + (A - 1) * cs - beta) / a0 };
}

// Whole set: y = LoShelf(B) + gain * LowPass(B), B = HighPeak(HighShelf(x)).
inline std::complex<double> setResponse (int hiAttenSel, double hiAttenAmount, int hiSel, double boost, double q,
                                         int loSel, double loBoost, double loAttenAmount, double f, double fs)
{
    auto h = response (hiAtten (hiAttenSel, hiAttenAmount, fs), f, fs) * response (hiBoost (hiSel, boost, q, fs), f, fs);
    const auto net = network (loSel, loBoost, loAttenAmount);
    // Amounts at or below 0.025 count as off, and the shelf becomes unity.
    std::complex<double> shelf = loAttenAmount > 0.025 ? response (loAtten (loSel, loAttenAmount, fs), f, fs) : 1.0;
    std::complex<double> band = 0.0;

    if (loBoost > 0.025)
    {
        // Maps the band corner to a one-pole coefficient by 1 - e^(-ω), with the corner clamped
        // like the others.
        const double c = 1.0 - std::exp (-2 * pi * std::min (net.fB, 0.49 * fs) / fs);
        double gain = std::max (net.gB, 0.01);
        // Full attenuation (t = 1) divides the band gain by 1.4.
        if (loAttenAmount > 0) gain /= (1.0 + 0.4 * loAttenAmount);
        band = gain * onePole (c, f, fs);
    }

    // The high chain multiplies the sum because B feeds both low paths.
    return h * (shelf + band);
}

// Magnitude of the transfer at f from an impulse response (DFT at one frequency).
inline double magnitudeAt (const std::vector<float>& impulseResponse, double impulseAmplitude, double f, double fs)
{
    std::complex<double> sum = 0.0;
    // This is a single-bin DFT; it is exact only if the impulse response has decayed within the
    // vector.
    const double w = -2.0 * pi * f / fs;

    for (size_t k = 0; k < impulseResponse.size(); ++k)
        sum += (double) impulseResponse[k] * std::polar (1.0, w * (double) k);

    return std::abs (sum) / impulseAmplitude;
}

inline std::vector<float> sine (double f, double fs, int n, double amplitude, double phase = 0.0)
{
    std::vector<float> s ((size_t) n);
    for (int k = 0; k < n; ++k)
        s[(size_t) k] = (float) (amplitude * std::sin (2 * pi * f * k / fs + phase));
    return s;
}

// RMS over [from, to).
inline double rms (const float* x, int from, int to)
{
    double acc = 0;
    for (int k = from; k < to; ++k)
        acc += (double) x[k] * x[k];
    // The floor of 1 makes an empty range return 0 instead of dividing by zero.
    return std::sqrt (acc / std::max (1, to - from));
}
} // namespace wvntest
