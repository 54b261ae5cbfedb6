/*
 * Sends each of the first numChannels buffers, in index order, through the one-channel form.
 */
#include "engine/dsp/VRTEffect.h"

void VRTEffect::processSamples (float* const* channels, int numSamples)
{
    for (int c = 0; c < numChannels; ++c)
        processSamples (channels[c], numSamples, c);
}
