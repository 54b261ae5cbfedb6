#pragma once

// Filter designs shared by the equalising effects. Design frequencies are held in
// 2 Hz .. 0.49 fs so that every section stays stable at any sample rate.
namespace VRTDesign
{
// Normalised biquad (a0 = 1), in double precision.
struct Biquad
{
    double b0, b1, b2, a1, a2;
};

double limitFrequency (double frequency, double sampleRate) noexcept;

// Bilinear pre-warping K = tan (pi f / fs) of the limited frequency.
double prewarp (double frequency, double sampleRate) noexcept;

// Cookbook peaking section at quality q; A is the square root of the linear gain.
Biquad peak (double frequency, double sampleRate, double A, double q) noexcept;

// Impulse-invariant one-pole coefficient a = 1 - exp (-2 pi f / fs) of the limited frequency.
double onePole (double frequency, double sampleRate) noexcept;
} // namespace VRTDesign
