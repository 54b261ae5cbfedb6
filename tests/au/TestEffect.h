#pragma once

// A small effect on the base classes alone: global parameters 0..7, a map parameter on the
// output, and processing that copies input to output and records its slices.
#include "formats/au/AUEffectBase.h"

#include <cstring>
#include <vector>

class TestEffect : public AUEffectBase
{
public:
    TestEffect() : AUEffectBase (nullptr, false)
    {
        CreateElements();
        Globals().GetElement (0)->UseIndexedParameters (8);
        Outputs().GetElement (0)->SetParameter (100, 0.5f);
    }

    bool StreamFormatWritable (AudioUnitScope, AudioUnitElement) override { return ! IsInitialized(); }

    OSStatus ProcessBufferLists (AudioUnitRenderActionFlags&, const AudioBufferList& in, AudioBufferList& out, UInt32 frames) override
    {
        slices.push_back (frames);
        if (failOnSlice == (int) slices.size())
            return -99;
        for (UInt32 c = 0; c < out.mNumberBuffers; ++c)
            if (in.mBuffers[c].mData != out.mBuffers[c].mData)
                std::memcpy (out.mBuffers[c].mData, in.mBuffers[c].mData, frames * sizeof (float));
        return noErr;
    }

    std::vector<UInt32> slices;
    int failOnSlice = 0;
};
