/*
 * For each program, one strip has the program selected and a second strip is built from the
 * first's saved state. The two are compared parameter by parameter, then by rendering 40 blocks of
 * the same signal through each. renderOf calls prepareToPlay itself, so both strips start from a
 * fresh prepare with their settings already in place, and any difference comes from the settings
 * alone.
 */
#include "StripTestSupport.h"

using namespace strip_test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioSampleBuffer renderOf (Strip& strip, int blocks)
{
    strip.prepareToPlay (sampleRate, blockSize);
    juce::AudioSampleBuffer out (2, blocks * blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioSampleBuffer block (2, blockSize);
        fillSignal (block, b * blockSize, sampleRate, 0.7f);
        strip.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, b * blockSize, block, c, 0, blockSize);
    }

    return out;
}

int samplesThatDiffer (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    int n = 0;

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < a.getNumSamples(); ++k)
            n += a.getSample (c, k) != b.getSample (c, k) ? 1 : 0;

    return n;
}
} // namespace

// A program selected before audio and the state saved right after it render the same.
TEST (ProgramStateIdentity, ProgramAndItsSavedStateRenderBitIdentically)
{
    for (int program = 0; program < VRTModuleProcessor::numPrograms; ++program)
    {
        auto withProgram = createStrip();
        withProgram->setCurrentProgram (program);
        juce::MemoryBlock state;
        withProgram->getStateInformation (state);

        auto restored = createStrip();
        restored->setStateInformation (state.getData(), (int) state.getSize());

        for (int i = 0; i < Strip::numHostParameters; ++i)
            EXPECT_EQ (value (*withProgram, i), value (*restored, i)) << "program " << program << " parameter " << i;

        const auto a = renderOf (*withProgram, 40);
        const auto b = renderOf (*restored, 40);
        EXPECT_EQ (samplesThatDiffer (a, b), 0) << "program " << program;
    }
}

