// The audio path allocates nothing once prepared: malloc and friends are counted while
// processBlock runs.
#include "AllocationCounter.h"
#include "engine/modules/TolvarWVNPluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using allocation_counter::ScopedAllocationCount;

// Checks that TolvarWvnAudioProcessor's processBlock allocates nothing once prepared. The counter
// is first shown to notice a known allocation. Then each channel count (1, 2 and 4) with the
// Analog option off and on runs 48 blocks of changing lengths, some longer than prepared, with
// parameter changes at fixed blocks. Only the processBlock call itself is counted. A second test
// feeds the same 1024 samples to two processors, once as one long block and once as four
// 256-sample views, and requires identical output.
TEST (WVNAllocation, ProcessBlockAllocatesNothing)
{
    {
        // This guards against a counter that sees nothing: the vector's allocation must register
        // at least once.
        size_t seen = 0;
        {
            ScopedAllocationCount count;
            auto* probe = new std::vector<float> (100);
            seen = count.count();
            delete probe;
        }
        ASSERT_GE (seen, 1u);
    }

    for (int channels : { 1, 2, 4 })
        for (bool analog : { false, true })
        {
            TolvarWVN::TolvarWvnAudioProcessor m;
            m.setPlayConfigDetails (channels, channels, 48000.0, 256);
            // Parameter 28 is set before prepareToPlay and flipped at block 30, so both starting
            // states get a fade.
            m.parameterSetValue (28, analog ? 1.0f : 0.0f);
            for (int set = 0; set < 3; ++set)
            {
                // For sets 0, 1 and 2 this touches indices 2, 5, 7, then 11, 14, 16, then 20, 23,
                // 25.
                m.parameterSetValue (set * 9 + 2, 0.7f);
                m.parameterSetValue (set * 9 + 5, 0.6f);
                m.parameterSetValue (set * 9 + 7, 0.4f);
            }
            m.prepareToPlay (48000.0, 256);

            juce::AudioSampleBuffer buffer (channels, 1024);
            juce::MidiBuffer midi;

            size_t allocations = 0;
            for (int b = 0; b < 48; ++b)
            {
                // Example: b = 0, 1, 2 give 256, 255, 254, then b = 3 gives 1024, and b = 4 gives
                // 252.
                const int n = b % 4 == 3 ? 1024 : 256 - b;   // varying, and longer than prepared
                // Resizing happens outside the counted span, and avoidReallocating keeps it inside
                // the 1024-sample storage the buffer was built with.
                buffer.setSize (channels, n, false, false, true);
                for (int c = 0; c < channels; ++c)
                    for (int k = 0; k < n; ++k)
                        buffer.setSample (c, k, 0.3f * std::sin (0.05f * (float) k + (float) c));

                if (b == 8)  m.parameterSetValue (27, 0.5f);                  // Normal -> Mid fade
                if (b == 16) m.parameterSetValue (29, 0.0f);                  // EQ In fade out
                if (b == 24) m.parameterSetValue (29, 1.0f);
                if (b == 30) m.parameterSetValue (28, analog ? 0.0f : 1.0f);  // Analog fade
                if (b == 36) m.parameterSetValue (5, 0.0f);                   // low band fades out
                if (b == 40) m.parameterSetValue (27, 0.0f);

                // Filling the buffer and setting parameters above are excluded; only processBlock
                // is counted.
                ScopedAllocationCount count;
                m.processBlock (buffer, midi);
                allocations += count.count();
            }

            // The message names the failing combination, since all six run in one test.
            EXPECT_EQ (allocations, 0u) << "channels " << channels << " analog " << analog;
        }
}

TEST (WVNAllocation, LongBlocksMatchPreparedSizeBlocks)
{
    // A block longer than prepared gives the same result as the same samples in prepared-size blocks.
    TolvarWVN::TolvarWvnAudioProcessor a, b;
    for (auto* m : { &a, &b })
    {
        m->setPlayConfigDetails (2, 2, 48000.0, 256);
        m->parameterSetValue (28, 0.0f);
        m->parameterSetValue (1, 1.0f);
        m->parameterSetValue (5, 0.8f);
        m->prepareToPlay (48000.0, 256);
        // Parameter 29 is set after prepareToPlay on both processors, so each starts the same fade
        // from the same state.
        m->parameterSetValue (29, 0.0f);
    }

    juce::AudioSampleBuffer x (2, 1024);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1024; ++k)
            x.setSample (c, k, 0.3f * std::sin (0.01f * (float) k * (float) (c + 1)));
    auto y = x;
    juce::MidiBuffer midi;

    a.processBlock (x, midi);
    for (int start = 0; start < 1024; start += 256)
    {
        // The view points into y's channels at start, so processing writes straight back into y.
        juce::AudioSampleBuffer view (y.getArrayOfWritePointers(), 2, start, 256);
        b.processBlock (view, midi);
    }

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1024; ++k)
            ASSERT_EQ (x.getSample (c, k), y.getSample (c, k));
}
