// The audio path allocates nothing once prepared: malloc and friends are counted while
// processBlock runs.
#include "AllocationCounter.h"
#include "T8TestSupport.h"

#include <gtest/gtest.h>


using allocation_counter::ScopedAllocationCount;

TEST (T8Allocation, ProcessBlockAllocatesNothing)
{
    using t8test::sine;

    // The counter sees allocations made while counting.
    {
        size_t seen = 0;
        {
            ScopedAllocationCount count;
            auto* probe = new std::vector<float> (100);
            seen = count.count();
            delete probe;
        }
        ASSERT_GE (seen, 1u);
    }

    for (bool analog : { false, true })
    {
        TolvarT8::Nqet8AudioProcessor m;
        m.setPlayConfigDetails (2, 2, 48000.0, 256);
        m.parameterSetValue (13, analog ? 1.0f : 0.0f);
        m.parameterSetValue (6, 0.5f);
        m.prepareToPlay (48000.0, 256);

        auto x = sine (0.8, 220.0, 48000.0, 256);
        juce::AudioSampleBuffer buffer (2, 1024);
        juce::MidiBuffer midi;

        size_t allocations = 0;
        for (int b = 0; b < 40; ++b)
        {
            const int n = b % 4 == 3 ? 1024 : 256 - b; // varying, and longer than prepared
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, x.data(), std::min (n, 256));

            if (b == 10) m.parameterSetValue (10, 1.0f);                 // bypass crossfade
            if (b == 20) m.parameterSetValue (10, 0.0f);
            if (b == 25) m.parameterSetValue (13, analog ? 0.0f : 1.0f); // Analog crossfade
            if (b == 30) m.parameterSetValue (6, 1.0f);                  // side-chain retune

            ScopedAllocationCount count;
            m.processBlock (buffer, midi);
            m.processBlockBypassed (buffer, midi);
            allocations += count.count();
        }

        EXPECT_EQ (allocations, 0u) << "analog " << analog;
    }
}
