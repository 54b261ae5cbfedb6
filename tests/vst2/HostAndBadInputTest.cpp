// The plug-in file's calls to the host, and its answers to input a host should not send.
#include "JuceVSTWrapper.h"
#include "Vst2TestSupport.h"

#include <cmath>
#include <limits>

using namespace vst2_test;

namespace
{
constexpr int kBlockSize = 256;

std::unique_ptr<vst2host::Vst2Plugin> startedPlugin()
{
    auto plugin = loadPluginFile();
    plugin->start (kSampleRate, kBlockSize);
    return plugin;
}
} // namespace

TEST (Vst2HostCalls, ChangesTheStripMakesItselfReachTheHostButTheHostsOwnDoNot)
{
    auto plugin = startedPlugin();
    // Clears the calls recorded during load and start, so only the calls caused by the next set
    // are counted.
    plugin->clearCalls();

    // "Link" is on: the input gain moves the output level the other way.
    plugin->setParameter (0, 0.8f);

    // Exactly one automate call is expected, for index 1 (the output level the plug-in moved
    // itself), not for the input gain the host set; its value must equal what the plug-in now
    // reports.
    const auto automated = plugin->callsWithOpcode (audioMasterAutomate);
    ASSERT_EQ (automated.size(), 1u);
    EXPECT_EQ (automated[0].index, 1);
    EXPECT_EQ (automated[0].opt, plugin->getParameter (1));
    // Confirms that the output level really moved away from 0.5, so the check above is not met by
    // an unchanged value.
    EXPECT_NE (plugin->getParameter (1), 0.5f);
}

TEST (Vst2HostCalls, ProcessLevelIsAskedAtResumeAndBeforeTheFirstBlock)
{
    auto plugin = loadPluginFile();
    // There is no effOpen or start call, so the single process-level query is the one made at
    // effMainsChanged.
    plugin->dispatch (effSetBlockSize, 0, kBlockSize);
    plugin->dispatch (effMainsChanged, 0, 1);
    EXPECT_EQ (plugin->callsWithOpcode (audioMasterGetCurrentProcessLevel).size(), 1u);

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    buffer.clear();
    renderPlugin (*plugin, buffer, kBlockSize, true);
    renderPlugin (*plugin, buffer, kBlockSize, true);
    // Two blocks add only one more query, so the level is asked before the first block and not on
    // every block.
    EXPECT_EQ (plugin->callsWithOpcode (audioMasterGetCurrentProcessLevel).size(), 2u);

    // close() must return 1 and clear the effect pointer, so no later call can reach the closed
    // instance.
    EXPECT_EQ (plugin->close(), 1);
    EXPECT_EQ (plugin->effect(), nullptr);
}

TEST (Vst2BadInput, UnknownOpcodesAndMissingBuffersAnswerZero)
{
    auto plugin = startedPlugin();
    char buffer[256] {};

    // Both ends of the 32-bit range are included; each opcode gets a valid buffer and must still
    // answer 0.
    for (int32_t opcode : { -1, 9, 16, 17, 18, 20, 21, 28, 30, 36, 46, 53, 57, 80, 1000,
                            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max() })
        EXPECT_EQ (plugin->dispatch (opcode, 0, 0, buffer), 0) << opcode;

    // Opcodes that take a pointer are sent null with value 1, and each must answer 0.
    for (int32_t opcode : { effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                            effGetParamName, effEditGetRect, effEditOpen, effGetChunk, effSetChunk,
                            effString2Parameter, effGetProgramNameIndexed, effGetInputProperties,
                            effGetOutputProperties, effGetEffectName, effGetVendorString, effGetProductString,
                            effCanDo, effGetParameterProperties, effGetSpeakerArrangement, effShellGetNextPlugin })
        EXPECT_EQ (plugin->dispatch (opcode, 0, 1, nullptr), 0) << opcode;

    // Out-of-range parameters read 0 and take nothing.
    const auto before = plugin->getChunk();
    // -1 lies below and 62 one past the 62 parameters; INT32_MAX checks that no index arithmetic
    // wraps into range.
    for (int32_t index : { -1, 62, std::numeric_limits<int32_t>::max() })
    {
        plugin->setParameter (index, 0.3f);
        EXPECT_EQ (plugin->getParameter (index), 0.0f);
        EXPECT_EQ (plugin->dispatchText (effGetParamName, index), "");
        EXPECT_EQ (plugin->dispatch (effCanBeAutomated, index), 0);
    }
    // An identical chunk shows that none of the out-of-range sets reached a parameter.
    EXPECT_EQ (plugin->getChunk(), before);

    // A value that is not a number is ignored; values outside 0..1 are clamped.
    plugin->setParameter (0, std::numeric_limits<float>::quiet_NaN());
    // Parameter 0 must still read 0.5, so NaN was dropped rather than stored or clamped.
    EXPECT_EQ (plugin->getParameter (0), 0.5f);
    plugin->setParameter (3, 7.0f);
    EXPECT_EQ (plugin->getParameter (3), 1.0f);
}

TEST (Vst2BadInput, TextsStayWithinTheirCapsAndAreTerminated)
{
    auto plugin = startedPlugin();

    // Fills a 256-byte buffer with 0x55, lets the opcode write into it, then steps back from the
    // end past the untouched 0x55 bytes; n counts up to the last written byte, which must be a
    // zero. Writing "Gain" plus its zero, for example, gives n = 5.
    auto writtenBytes = [&] (int32_t opcode, int32_t index, int64_t value)
    {
        unsigned char text[256];
        std::memset (text, 0x55, sizeof (text));
        plugin->dispatch (opcode, index, value, text);
        int n = (int) sizeof (text);
        while (n > 0 && text[n - 1] == 0x55)
            --n;
        EXPECT_GT (n, 0);
        EXPECT_EQ (text[n - 1], 0) << "not terminated, opcode " << opcode;
        return n;  // characters and the terminating zero
    };

    for (int i = 0; i < 62; ++i)
    {
        // Each text may use its cap plus one byte for the terminator.
        EXPECT_LE (writtenBytes (effGetParamName, i, 0), JuceVSTWrapper::maxNameLength + 1);
        EXPECT_LE (writtenBytes (effGetParamDisplay, i, 0), JuceVSTWrapper::maxParameterTextLength + 1);
        EXPECT_LE (writtenBytes (effGetParamLabel, i, 0), JuceVSTWrapper::maxParameterTextLength + 1);
    }

    for (int i = 0; i < 11; ++i)
        EXPECT_LE (writtenBytes (effGetProgramNameIndexed, i, 0), JuceVSTWrapper::maxNameLength + 1);

    // A host text without a terminating zero is read up to the cap only.
    std::vector<char> longName (4096, 'x');
    // Sends 4096 'x' bytes with no zero; the stored name must then read back within the cap and be
    // terminated.
    plugin->dispatch (effSetProgramName, 0, 0, longName.data());
    EXPECT_LE (writtenBytes (effGetProgramName, 0, 0), JuceVSTWrapper::maxNameLength + 1);
}

TEST (Vst2BadInput, RatesAndBlockSizesThatCannotBeAreIgnored)
{
    auto plugin = loadPluginFile();
    plugin->dispatch (effOpen);
    plugin->dispatch (effSetSampleRate, 0, 0, nullptr, kSampleRate);
    plugin->dispatch (effSetBlockSize, 0, kBlockSize);

    for (float rate : { 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        plugin->dispatch (effSetSampleRate, 0, 0, nullptr, rate);

    // -4294967040 is -2^32 + 256, so its low 32 bits give 256; 1 << 40 has low bits of 0. None of
    // the four values may change the 256-sample preparation.
    for (int64_t size : { 0LL, -1LL, -4294967040LL, 1LL << 40 })
        plugin->dispatch (effSetBlockSize, 0, size);

    plugin->dispatch (effMainsChanged, 0, 1);

    // Still prepared at 48 kHz with 256-sample blocks: the output is the strip's.
    for (auto [index, value] : busySettings())
        plugin->setParameter (index, value);

    auto strip = referenceStrip (kBlockSize, busySettings());
    auto expected = renderhost::makeDemoSignal (kSampleRate, 0.3).buffer;
    auto actual = expected;
    // The strip is prepared directly at the test rate with 256-sample blocks, so a bit-exact match
    // shows that no bad rate or size took hold.
    formats_test::renderEngine (*strip, expected, kBlockSize);
    renderPlugin (*plugin, actual, kBlockSize, false);
    EXPECT_EQ (firstDifference (actual, expected), -1);
}

TEST (Vst2BadInput, ProcessCallsWithoutBuffersDoNothing)
{
    auto plugin = startedPlugin();
    std::vector<float> left (64, 0.5f), right (64, 0.5f);
    float* outs[] { left.data(), right.data() };
    // Only the second output pointer is null, to check that a half-missing output array is refused
    // as a whole.
    float* halfOuts[] { left.data(), nullptr };

    // Null inputs, a null output channel, zero and negative lengths, and the accumulating entry
    // without outputs must all write nothing, so left keeps its 0.5 fill.
    plugin->processReplacing (outs, nullptr, 64);
    plugin->processReplacing (outs, halfOuts, 64);
    plugin->processReplacing (outs, outs, 0);
    plugin->processReplacing (outs, outs, -64);
    plugin->effect()->process (plugin->effect(), outs, nullptr, 64);
    EXPECT_EQ (left, std::vector<float> (64, 0.5f));

    // Without inputs the strip processes silence.
    plugin->processReplacing (nullptr, outs, 64);
    for (float v : left)
        EXPECT_TRUE (std::isfinite (v));
}

// Outputs that are the other channel's inputs (channels swapped by the host) still read the
// untouched input.
TEST (Vst2BadInput, OutputsAliasingOtherInputsReadTheOriginalInput)
{
    auto swapped = startedPlugin();
    auto plain = startedPlugin();
    const auto input = renderhost::makeDemoSignal (kSampleRate, 0.1).buffer;

    auto expected = input;
    renderPlugin (*plain, expected, kBlockSize, false);

    auto buffer = input;
    std::srand (1);
    for (int start = 0; start < buffer.getNumSamples(); start += kBlockSize)
    {
        const int n = juce::jmin (kBlockSize, buffer.getNumSamples() - start);
        float* in[] { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        // Each output pointer is the other channel's input, so writing channel 0's output
        // overwrites channel 1's input; the plug-in must read every input before it writes.
        float* out[] { in[1], in[0] };
        swapped->processReplacing (in, out, n);
    }

    // Channel 0's output landed in channel 1's buffer and the other way round.
    juce::AudioBuffer<float> unswapped (2, buffer.getNumSamples());
    // Swaps the channels back, so the result can be compared with the plain in-place render.
    unswapped.copyFrom (0, 0, buffer, 1, 0, buffer.getNumSamples());
    unswapped.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    EXPECT_EQ (firstDifference (unswapped, expected), -1);
}
