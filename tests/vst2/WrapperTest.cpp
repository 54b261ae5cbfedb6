// The strip behind AudioEffectX in this process: what reaches the host from the processor side,
// and an audio path that allocates nothing.
#include "AllocationCounter.h"
#include "MessageLoop.h"
#include "JuceVSTWrapper.h"
#include "Vst2TestSupport.h"

using namespace vst2_test;
using allocation_counter::ScopedAllocationCount;

namespace
{
// Builds the JuceVSTWrapper in this process through an entry function, so the test host records
// every audioMaster call while the test reaches the processor directly through the AEffect's
// object pointer. The first test drives a parameter gesture and display and latency changes from
// the processor side. It waits on the message loop for calls that arrive posted, and checks their
// opcodes, indices and values. The second feeds a VstTimeInfo through the host's answers and reads
// it back through the processor's play head. The third counts heap allocations around
// setParameter, each processing entry and bypass toggles over many block sizes.
AEffect* inProcessEntry (audioMasterCallback host)
{
    return (new JuceVSTWrapper (host))->getAeffect();
}

std::unique_ptr<vst2host::Vst2Plugin> createWrapper()
{
    std::string error;
    // On failure the host's error text is attached to the failed expectation.
    auto plugin = vst2host::Vst2Plugin::create (inProcessEntry, error, offlineHost());
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

juce::AudioProcessor& processorOf (vst2host::Vst2Plugin& plugin)
{
    // The cast holds only for effects created through inProcessEntry, whose object pointer is the
    // wrapper.
    return static_cast<JuceVSTWrapper*> (plugin.effect()->object)->getProcessor();
}
} // namespace

TEST (Vst2Wrapper, ProcessorGesturesAndChangesReachTheHost)
{
    auto plugin = createWrapper();
    plugin->start (kSampleRate, 256);
    auto& processor = processorOf (*plugin);
    // Calls made while loading and starting are dropped, so only the three gesture calls below are
    // counted.
    plugin->clearCalls();

    // Per the check below, index 20 reads back 1.0 after being set to 0.75, so the host must be
    // sent the stepped value.
    auto* parameter = processor.getParameters()[20];
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (0.75f);
    parameter->endChangeGesture();

    const auto calls = plugin->calls();
    // Exactly three calls, in order: begin edit, automate, end edit, all for index 20.
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ (calls[0].index, 20);
    EXPECT_EQ (calls[1].opcode, audioMasterAutomate);
    EXPECT_EQ (calls[1].index, 20);
    // The host is told the value the parameter reads: a switch's step, not the value given.
    EXPECT_EQ (calls[1].opt, parameter->getValue());
    EXPECT_EQ (calls[1].opt, 1.0f);
    EXPECT_EQ (calls[2].opcode, audioMasterEndEdit);
    EXPECT_EQ (calls[2].index, 20);

    // A change of latency: the record's delay, a display update, then (on the message thread)
    // a change of inputs and outputs. Other changes only update the display.
    plugin->clearCalls();
    processor.updateHostDisplay();
    // The display update can arrive asynchronously, so the loop runs until it shows up.
    // deliverPosted then flushes anything still queued, so a stray IOChanged would be caught.
    testloop::runUntil ([&] { return ! plugin->callsWithOpcode (audioMasterUpdateDisplay).empty(); });
    testloop::deliverPosted();
    EXPECT_EQ (plugin->callsWithOpcode (audioMasterUpdateDisplay).size(), 1u);
    EXPECT_TRUE (plugin->callsWithOpcode (audioMasterIOChanged).empty());

    // initialDelay is updated at once, but the IO change is still pending until the message thread
    // runs.
    processor.setLatencySamples (32);
    EXPECT_EQ (plugin->effect()->initialDelay, 32);
    EXPECT_TRUE (plugin->callsWithOpcode (audioMasterIOChanged).empty());
    testloop::runUntil ([&] { return ! plugin->callsWithOpcode (audioMasterIOChanged).empty(); });
    testloop::deliverPosted();
    // Exactly one IOChanged call follows the latency change.
    EXPECT_EQ (plugin->callsWithOpcode (audioMasterIOChanged).size(), 1u);
}

TEST (Vst2Wrapper, PlayHeadReadsTheHostsTimeInfo)
{
    VstTimeInfo info {};
    // 96000 samples at 48000 Hz gives the 2.0 seconds expected from getTimeInSeconds below.
    info.samplePos = 96000.0;
    info.sampleRate = 48000.0;
    info.tempo = 120.0;
    info.ppqPos = 4.0;
    info.timeSigNumerator = 3;
    info.timeSigDenominator = 4;
    // No cycle flag is set, so the play head is expected to report no loop points.
    info.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;

    auto answers = offlineHost();
    // The host answers time requests with this struct, which must outlive every getPosition call
    // below.
    answers.timeInfo = &info;
    std::string error;
    auto plugin = vst2host::Vst2Plugin::create (inProcessEntry, error, answers);
    ASSERT_NE (plugin, nullptr);
    plugin->start (kSampleRate, 256);

    auto* playHead = processorOf (*plugin).getPlayHead();
    ASSERT_NE (playHead, nullptr);
    const auto position = playHead->getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_EQ (*position->getTimeInSamples(), 96000);
    EXPECT_EQ (*position->getTimeInSeconds(), 2.0);
    EXPECT_EQ (*position->getBpm(), 120.0);
    EXPECT_EQ (*position->getPpqPosition(), 4.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 3);
    EXPECT_FALSE (position->getLoopPoints().hasValue());

    const auto asked = plugin->callsWithOpcode (audioMasterGetTime);
    ASSERT_FALSE (asked.empty());
    // The value sent with the last time request must equal this exact constant.
    EXPECT_EQ (asked.back().value, 0xFE00);

    answers.timeInfo = nullptr;
    // The answers are read again at each request, so clearing timeInfo after creation makes the
    // next query return nothing.
    plugin->answers = answers;
    EXPECT_FALSE (playHead->getPosition().hasValue());
}

// Every way a host runs audio through the record, with parameters moving between blocks.
TEST (Vst2Wrapper, AudioPathAllocatesNothingAfterResume)
{
    // Blocks up to 1024 are run, twice the prepared size. The buffers are sized 2 * maxBlock so
    // that the largest block fits.
    constexpr int maxBlock = 512;
    auto plugin = createWrapper();
    plugin->start (kSampleRate, maxBlock);
    // Call recording is off for the counted loop; callCount still has to advance, as the last
    // check requires.
    plugin->recording = false;

    auto* effect = plugin->effect();
    juce::AudioBuffer<float> input (2, 2 * maxBlock), output (2, 2 * maxBlock);
    input.clear();
    for (int n = 0; n < input.getNumSamples(); ++n)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, n, 0.5f * std::sin (0.05f * (float) (n + 7 * c)));

    // The sizes include a single sample, odd lengths and a block longer than the prepared maximum.
    const int blockSizes[] { 64, 512, 1, 100, 333, 1024, 17 };
    size_t allocations = 0;

    // Eight rounds take each of the four processing forms twice. round % 2 alternates bypass off
    // and on.
    for (int round = 0; round < 8; ++round)
    {
        for (int n : blockSizes)
        {
            float* in[] { input.getWritePointer (0), input.getWritePointer (1) };
            float* out[] { output.getWritePointer (0), output.getWritePointer (1) };
            // The outputs are the inputs crossed over, so channel 0 writes into input 1 and
            // channel 1 into input 0.
            float* swapped[] { in[1], in[0] };

            // The counted span covers the 62 parameter changes, the processing call and the bypass
            // dispatch.
            ScopedAllocationCount counter;

            for (int i = 0; i < 62; ++i)
                effect->setParameter (effect, i, std::fmod (0.13f * (float) (i + 1) + 0.29f * (float) (round + n), 1.0f));

            switch (round % 4)
            {
                // Case 0 runs in place, case 1 into separate outputs, case 2 through the legacy
                // process entry, and the default case into crossed channels.
                case 0: effect->processReplacing (effect, in, in, n); break;
                case 1: effect->processReplacing (effect, in, out, n); break;
                case 2: effect->process (effect, in, out, n); break;
                default: effect->processReplacing (effect, in, swapped, n); break;
            }

            effect->dispatcher (effect, effSetBypass, 0, round % 2, nullptr, 0.0f);
            allocations += counter.count();
        }
    }

    EXPECT_EQ (allocations, 0u);
    // The host must still have been called during the run, even though no calls were recorded.
    EXPECT_GT (plugin->callCount.load(), 0);
}
