/*
 * Checks that VRTHum's SharedRender, through which hums reuse one rendered buffer, never changes
 * their output. Hums that share are compared with identically set-up hums that render alone, both
 * by their samples and by the bit pattern of their phase. The first test gives the second hum one
 * differing input per case. The second runs whole strips, one with the module hums sharing and a
 * reference whose hums are detached with shareRendersWith (nullptr). The compressor's Analog
 * switch is toggled in the middle of the run so that its hum state moves apart from the others'.
 */
#include "StripTestSupport.h"

#include "engine/dsp/VRTHum.h"

#include <cstring>

using namespace strip_test;

namespace
{
// memcmp compares bit patterns, so 0.0 and -0.0 differ, and equal NaNs count as equal, unlike with
// ==.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

// Pink-ish test signal that differs per channel and block.
void fill (juce::AudioSampleBuffer& buffer, int numSamples, juce::Random& random)
{
    // Assuming nextFloat lies in [0, 1), each sample lies in [-0.05, 0.05).
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int k = 0; k < numSamples; ++k)
            buffer.setSample (c, k, 0.1f * (random.nextFloat() - 0.5f));
}
} // namespace

// Two hums sharing renders give what each gives alone, whatever part of the render's input differs.
TEST (HumSharing, SecondHumTakesTheRenderOnlyWhenEverythingItDependsOnAgrees)
{
    // Each drift changes one input of the second hum in each pair: block length, sample step,
    // phase or filter state.
    enum class Drift { none, length, step, phase, filterState };

    for (const auto drift : { Drift::none, Drift::length, Drift::step, Drift::phase, Drift::filterState })
    {
        SCOPED_TRACE ((int) drift);
        VRTHum::SharedRender render;
        // The shared render has room for 64 samples, so the later 100-sample block cannot use it.
        render.prepare (64);

        VRTHum shared[2], alone[2];

        for (auto* hum : { &shared[0], &shared[1], &alone[0], &alone[1] })
            hum->prepareToPlay (48000.0, 1);

        for (auto& hum : shared)
            hum.shareRendersWith (&render);

        // The drift is applied to shared[1] and alone[1] alike, so each shared hum keeps a
        // reference set up exactly like it.
        for (auto* hum : { &shared[1], &alone[1] })
        {
            if (drift == Drift::step)
                hum->inverseSampleRate = 1.0 / 44100.0;
            else if (drift == Drift::phase)
                hum->channels[0]->phase = 0.25;
            else if (drift == Drift::filterState)
            {
                float x = 0.0f;
                // Running one sample changes the hum's internal state. Phase is then reset, so of
                // the checked inputs only that state differs from the first hum.
                hum->processSamples (&x, 1, 0);
                hum->channels[0]->phase = 0.0;
            }
        }

        // With the length drift, the second hum asks for 32 samples while the first asks for 64.
        const int secondLength = drift == Drift::length ? 32 : 64;

        for (int block = 0; block < 3; ++block)
        {
            std::vector<float> a0 (64), a1 (64), b0 (64), b1 (64);
            shared[0].processSamples (a0.data(), 64, 0);
            shared[1].processSamples (a1.data(), secondLength, 0);
            alone[0].processSamples (b0.data(), 64, 0);
            alone[1].processSamples (b1.data(), secondLength, 0);

            // ASSERT ends the case at the first mismatch, since the differences would carry over
            // into later blocks.
            ASSERT_EQ (a0, b0);
            ASSERT_EQ (a1, b1);

            // The filter states show in the next block's samples.
            for (int h = 0; h < 2; ++h)
                ASSERT_TRUE (sameBits (shared[h].channels[0]->phase, alone[h].channels[0]->phase));
        }

        // Blocks longer than the shared room are rendered alone.
        std::vector<float> a (100), b (100);
        // 100 samples is more than the 64-sample room.
        shared[0].processSamples (a.data(), 100, 0);
        alone[0].processSamples (b.data(), 100, 0);
        EXPECT_EQ (a, b);
    }
}

// The strip's modules share hum renders; one module's Analog switch turned off and on again
// moves its hum state apart from the others'. The output stays that of modules rendering alone.
TEST (HumSharing, StripMatchesModulesRenderingTheirHumAlone)
{
    constexpr int maxBlock = 96;
    const int blockSizes[] { 64, 17, 96, 1, 64, 130 };

    for (int order = 0; order < Strip::numOrders; ++order)
    {
        for (const int numChannels : { 1, 2 })
        {
            SCOPED_TRACE ("order " + std::to_string (order) + ", channels " + std::to_string (numChannels));
            auto strip = createStrip();
            auto reference = createStrip();

            // The reference's three module hums stop sharing, so each renders alone.
            reference->preProcessor.hum.shareRendersWith (nullptr);
            reference->compProcessor.hum.shareRendersWith (nullptr);
            reference->eqProcessor.hum.shareRendersWith (nullptr);

            for (auto* s : { strip.get(), reference.get() })
            {
                // Order k / 5 selects each chain in turn, and host 17 sets the compressor's input.
                setValue (*s, 61, (float) order / 5.0f);
                setValue (*s, 17, 0.55f);

                // Indices 9, 30 and 59 are the three modules' Analog switches, all turned on.
                for (const int analogSwitch : { 9, 30, 59 })
                    setValue (*s, analogSwitch, 1.0f);

                s->setPlayConfigDetails (numChannels, numChannels, 48000.0, maxBlock);
                s->prepareToPlay (48000.0, maxBlock);
            }

            // The seed differs per case, and makeCopyOf gives both strips the same input in each
            // block.
            juce::Random random (order * 2 + numChannels);
            juce::AudioSampleBuffer a (numChannels, 130), b (numChannels, 130);
            juce::MidiBuffer midi;

            for (int block = 0; block < 60; ++block)
            {
                // The compressor's Analog switch is off for blocks 20..29.
                if (block == 20 || block == 30)
                    for (auto* s : { strip.get(), reference.get() })
                        setValue (*s, 30, block == 20 ? 0.0f : 1.0f);

                // The sizes cycle through 1 sample, 96 samples and a size of 130, which is larger
                // than the 96 passed to prepareToPlay.
                const int n = blockSizes[block % std::size (blockSizes)];
                fill (a, n, random);
                b.makeCopyOf (a);

                juce::AudioSampleBuffer viewA (a.getArrayOfWritePointers(), numChannels, n);
                juce::AudioSampleBuffer viewB (b.getArrayOfWritePointers(), numChannels, n);
                strip->processBlock (viewA, midi);
                reference->processBlock (viewB, midi);

                // memcmp requires the outputs to match bit for bit, not merely within a tolerance.
                for (int c = 0; c < numChannels; ++c)
                    ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) n), 0)
                        << "block " << block << ", channel " << c;
            }

            // After the compressor's Analog switch goes off and on again, its hum phase differs
            // from the preamp's, while the EQ's still matches the preamp's.
            EXPECT_FALSE (sameBits (strip->compProcessor.hum.channels[0]->phase, strip->preProcessor.hum.channels[0]->phase));
            EXPECT_TRUE (sameBits (strip->eqProcessor.hum.channels[0]->phase, strip->preProcessor.hum.channels[0]->phase));
        }
    }
}
