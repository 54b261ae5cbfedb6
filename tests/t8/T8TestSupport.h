/*
 * Shared helpers for the T8 tests: a sine generator, RMS and decibel measures, a way to jump a
 * ramped value straight to its end, and a rig that runs the compression stage alone. The rig gives
 * the compressor the address of its own parameter block. set writes that block directly and
 * setResistances writes the compressor's resistance ramps, both settled, so a test can change
 * levels, link or resistances between run calls without waiting for ramps. run feeds a single
 * channel in blocks and relies on the preparation done in the constructor.
 */
#pragma once

#include "engine/dsp/TolvarT8Compression.h"
#include "engine/modules/TolvarT8PluginProcessor.h"

#include <cmath>
#include <vector>

namespace t8test
{
constexpr double pi = 3.14159265358979323846;

// A gain of 0 gives negative infinity.
inline double db (double gain) { return 20.0 * std::log10 (gain); }

inline std::vector<float> sine (double amplitude, double frequency, double fs, int n, double phase = 0.0)
{
    std::vector<float> x ((size_t) n);
    for (int k = 0; k < n; ++k)
        x[(size_t) k] = (float) (amplitude * std::sin (2.0 * pi * frequency * k / fs + phase));
    return x;
}

inline double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += (double) x[k] * x[k];
    return std::sqrt (sum / n);
}

// Sets current and target together and clears the remaining steps, so the value holds from the
// very next sample.
inline void settle (RampedValue& r, double value)
{
    r.target = r.current = value;
    r.rampRemaining = 0;
}

// A compressor on its own parameter block, prepared and with every ramp settled.
struct CompressorRig
{
    // The block size and sample rate are given before the trim and ratio are set. The five ramps
    // are then prepared for the rate, and both detector stages start at the rest voltage so
    // processing begins from rest.
    explicit CompressorRig (double fs = 48000.0, int channels = 1, int blockSize = 512)
        : sampleRate (fs), compressor (&block)
    {
        compressor.setMaximumBlockSize (blockSize);
        compressor.prepareToPlay (fs, channels);
        compressor.trim = 0.544;
        compressor.setRatio (0, true);
        for (auto* r : { &compressor.detectorGain, &compressor.detectorOffset, &compressor.restVoltage,
                         &compressor.attackResistance, &compressor.releaseResistance })
            r->prepare (fs);
        for (auto& c : compressor.channels)
        {
            c->stage1.voltage = c->stage2.voltage = compressor.restVoltage.target;
            c->sideChainFilter.settle();
        }
        // Level defaults match the module's 0.075 amount, with full mix and no stereo link.
        set (0.075, 0.075, 1.0, 0.0, 0.0);
    }

    void set (double input, double output, double mix, double link, double linkOn)
    {
        settle (block.inputLevel, input);
        settle (block.outputLevel, output);
        settle (block.mix, mix);
        settle (block.stereoLink, link);
        settle (block.linkOn, linkOn);
    }

    void setRatio (int ratio)
    {
        // This takes the ratio without the immediate flag. The three ratio ramps are then prepared
        // again, and both stages return to the new rest voltage.
        compressor.setRatio (ratio, false);
        for (auto* r : { &compressor.detectorGain, &compressor.detectorOffset, &compressor.restVoltage })
            r->prepare (sampleRate);
        for (auto& c : compressor.channels)
            c->stage1.voltage = c->stage2.voltage = compressor.restVoltage.target;
    }

    void setResistances (double attackOhms, double releaseOhms)
    {
        settle (compressor.attackResistance, attackOhms);
        settle (compressor.releaseResistance, releaseOhms);
    }

    // Runs mono data through in blocks of the prepared size.
    void run (std::vector<float>& x, int blockSize = 512)
    {
        // The last block takes whatever remains; for example, 1000 samples in blocks of 512 run as
        // 512 and then 488.
        for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
        {
            float* p[1] { x.data() + start };
            compressor.processSamples (p, (int) std::min ((size_t) blockSize, x.size() - start));
        }
    }

    double sampleRate;
    TolvarT8::TolvarT8Program block;
    TolvarT8Compression compressor;
};
} // namespace t8test
