/*
 * Checks that Strip's processBlock and processBlockBypassed make no heap allocations once
 * prepareToPlay has run. Each case configures and prepares a strip, then feeds it six rounds of
 * mixed block sizes. A ScopedAllocationCount lives only around the processing calls, so parameter
 * changes and signal filling are not counted. Between rounds a bypassed block and a change of
 * chain order are measured as well.
 */
#include "AllocationCounter.h"
#include "StripTestSupport.h"

using namespace strip_test;
using allocation_counter::ScopedAllocationCount;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;

// Changes every host parameter between blocks, as automation or an editor would.
void moveAllParameters (Strip& strip, int block)
{
    // fmod keeps every value in [0, 1), and the value differs per index and per block: index 0 at
    // block 1 gets 0.13 + 0.29 = 0.42.
    for (int i = 0; i < Strip::numHostParameters; ++i)
        setValue (strip, i, std::fmod (0.13f * (float) (i + 1) + 0.29f * (float) block, 1.0f));
}
} // namespace

TEST (StripAllocation, CounterSeesAnAllocationWhenArmed)
{
    // A volatile static target keeps the new and delete from being optimised away, so the counter
    // must report exactly one allocation.
    static int* volatile sink = nullptr;
    ScopedAllocationCount counter;
    sink = new int (3);
    delete sink;
    EXPECT_EQ (counter.count(), 1u);
}

TEST (StripAllocation, ProcessBlockAllocatesNothingAfterPrepare)
{
    struct Case { const char* what; int numChannels; bool moveParameters; bool analogOff; };
    const Case cases[] {
        { "stereo, settled", 2, false, false },
        { "stereo, every parameter moving", 2, true, false },
        { "stereo, analog off", 2, false, true },
        { "mono", 1, true, false },
    };

    // The sizes include 1, the full 512 and sizes that do not divide 512. None is larger than the
    // maxBlock given to prepareToPlay.
    const int blockSizes[] { 64, 512, 1, 100, 333, 512, 17 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto strip = createStrip();
        strip->setPlayConfigDetails (c.numChannels, c.numChannels, sampleRate, maxBlock);

        // Host indices 9, 30 and 59 are the Analog switches of the preamp, compressor and EQ
        // modules.
        if (c.analogOff)
            for (int index : { 9, 30, 59 })
                setValue (*strip, index, 0.0f);

        strip->prepareToPlay (sampleRate, maxBlock);

        juce::AudioSampleBuffer buffer (c.numChannels, maxBlock);
        juce::MidiBuffer midi;
        size_t allocations = 0;
        int position = 0;

        for (int round = 0; round < 6; ++round)
        {
            for (int n : blockSizes)
            {
                if (c.moveParameters)
                    moveAllParameters (*strip, position);

                // The view points into buffer's channel storage with n samples, so no block buffer
                // is allocated. It is built before the counter is armed.
                juce::AudioSampleBuffer view (buffer.getArrayOfWritePointers(), c.numChannels, n);
                fillSignal (view, position, sampleRate);
                position += n;

                // The counter is armed after the parameter moves and the fill, so only
                // processBlock is measured.
                ScopedAllocationCount counter;
                strip->processBlock (view, midi);
                allocations += counter.count();
            }

            // Bypassed blocks and order changes between blocks.
            juce::AudioSampleBuffer view (buffer.getArrayOfWritePointers(), c.numChannels, 64);
            // Index 61 is Order. round % 6 / 5 steps through all six chain permutations over the
            // six rounds.
            setValue (*strip, 61, (float) (round % 6) / 5.0f);
            {
                ScopedAllocationCount counter;
                strip->processBlockBypassed (view, midi);
                strip->processBlock (view, midi);
                allocations += counter.count();
            }
        }

        EXPECT_EQ (allocations, 0u);
    }
}
