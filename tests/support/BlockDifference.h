#pragma once

// The largest difference between two stereo renders within one block.
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

inline float maxDifferenceInBlock (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int block, int blockSize)
{
    float most = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int n = block * blockSize; n < (block + 1) * blockSize; ++n)
            most = std::max (most, std::abs (a.getSample (c, n) - b.getSample (c, n)));

    return most;
}
