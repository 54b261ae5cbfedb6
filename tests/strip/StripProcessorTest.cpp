/*
 * Checks the strip processor, which runs three module processors (pre, comp, eq) in an order
 * picked by host parameter 61 and passes their parameter traffic to the host at offset indices.
 * Each test builds a fresh strip, sets host parameters by index and calls prepareToPlay before any
 * processBlock. It then feeds blocks of the two-sine signal and compares the result with hand-run
 * modules, a second strip or a recording host listener. Other cases cover fixed answers, program
 * names and selection, the half-second guard after a state restore, channel-count copying per
 * wrapper format and ramp lengths.
 */
#include "StripTestSupport.h"

using namespace strip_test;

namespace
{
// Shared audio settings: a 64-sample block at 48 kHz lasts about 1.33 ms.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

// Largest absolute sample difference over all of a's channels and samples; b must be at least as
// large. Identical buffers give exactly 0, which the order test demands.
float maxDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    float d = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int k = 0; k < a.getNumSamples(); ++k)
            d = juce::jmax (d, std::abs (a.getSample (c, k) - b.getSample (c, k)));

    return d;
}

// Module ids as stored in the chain table: 1 is the compressor, 2 the equaliser, and 0 or any
// other id the preamplifier.
juce::AudioProcessor& moduleOf (Strip& strip, int id)
{
    if (id == 1) return strip.compProcessor;
    if (id == 2) return strip.eqProcessor;
    return strip.preProcessor;
}

// Engages all three modules hard enough that the chain order changes the result.
void engageModules (Strip& strip)
{
    setValue (strip, 0, 0.8f);   // pre input gain +14.4 dB (Link mirrors the output)
    setValue (strip, 3, 0.7f);   // pre hi boost
    setValue (strip, 17, 0.8f);  // comp input
    setValue (strip, 32, 0.6f);  // eq hi attenuation
    setValue (strip, 36, 0.8f);  // eq low boost
}
} // namespace

TEST (StripProcessor, IdentityAndFixedAnswers)
{
    auto strip = createStrip();

    EXPECT_EQ (strip->getName(), juce::String ("Tolvar Corvex"));
    EXPECT_FALSE (strip->acceptsMidi());
    EXPECT_FALSE (strip->producesMidi());
    EXPECT_EQ (strip->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (strip->hasEditor());
    // Programs are indexed 0 to 10, as the name and clamping tests rely on.
    EXPECT_EQ (strip->getNumPrograms(), 11);

    // These channel queries are deprecated in JUCE, so their warnings are muted just for this
    // block.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (strip->getInputChannelName (0), juce::String ("1"));
    EXPECT_EQ (strip->getOutputChannelName (1), juce::String ("2"));
    EXPECT_TRUE (strip->isInputChannelStereoPair (0));
    EXPECT_TRUE (strip->isOutputChannelStereoPair (3));
    EXPECT_FALSE (strip->silenceInProducesSilenceOut());
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST (StripProcessor, EveryOrderRunsTheModulesInItsSlotOrder)
{
    // Three modules give 3! = 6 orders, k = 0 to 5.
    for (int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE (k);
        auto strip = createStrip();
        // Both strips get the same settings and preparation, so their modules start in identical
        // states.
        auto reference = createStrip();   // its modules are run by hand

        for (auto* s : { strip.get(), reference.get() })
        {
            engageModules (*s);
            s->prepareToPlay (sampleRate, blockSize);
        }

        // Value k/5 must select permutation k, e.g. k = 2 sends 0.4 and k = 5 sends 1.0.
        setValue (*strip, 61, (float) k / 5.0f);
        const auto& slots = Strip::orderPermutations[k];

        juce::AudioSampleBuffer a (2, blockSize), b (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 40; ++block)
        {
            // The start sample advances by one block each time, so the sines continue without
            // phase jumps.
            fillSignal (a, block * blockSize, sampleRate);
            // The copy must be taken before a is processed in place.
            b.makeCopyOf (a);

            strip->processBlock (a, midi);

            // slots[s] is the module id in slot s, so the reference runs its modules in exactly
            // the order the strip should use.
            for (int s = 0; s < 3; ++s)
                moduleOf (*reference, slots[s]).processBlock (b, midi);

            // Exact equality holds only if the strip does the same arithmetic in the same order;
            // ASSERT stops this k at the first mismatch.
            ASSERT_EQ (maxDifference (a, b), 0.0f) << "block " << block;
        }
    }
}

TEST (StripProcessor, ReversedOrderDiffersFromDefaultOrder)
{
    auto forward = createStrip();
    auto reversed = createStrip();

    for (auto* s : { forward.get(), reversed.get() })
    {
        engageModules (*s);
        s->prepareToPlay (sampleRate, blockSize);
    }

    // 1.0 selects the last permutation, which must be the fully reversed chain.
    setValue (*reversed, 61, 1.0f);
    EXPECT_EQ (chainOf (*reversed), (std::vector<int> { 2, 1, 0 }));

    juce::AudioSampleBuffer a (2, blockSize), b (2, blockSize);
    juce::MidiBuffer midi;
    float difference = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        fillSignal (a, block * blockSize, sampleRate);
        b.makeCopyOf (a);
        forward->processBlock (a, midi);
        reversed->processBlock (b, midi);
        difference = juce::jmax (difference, maxDifference (a, b));
    }

    // With the modules engaged, swapping the order must move some sample by more than 1e-4 over
    // the 40 blocks.
    EXPECT_GT (difference, 1.0e-4f);
}

TEST (StripProcessor, SurplusOutputChannelsAreCleared)
{
    auto strip = createStrip();
    // One input and two outputs, so output channel 1 has no input behind it.
    strip->setPlayConfigDetails (1, 2, sampleRate, blockSize);

    EXPECT_EQ (strip->getTotalNumInputChannels(), 1);
    EXPECT_EQ (strip->getTotalNumOutputChannels(), 2);

    // numChannelsChanged copies the strip's counts into every module.
    for (int id = 0; id < 3; ++id)
    {
        EXPECT_EQ (moduleOf (*strip, id).getTotalNumInputChannels(), 1);
        EXPECT_EQ (moduleOf (*strip, id).getTotalNumOutputChannels(), 2);
    }

    strip->prepareToPlay (sampleRate, blockSize);

    // The buffer is stereo, but only channel 0 is input; channel 1 holds test signal the strip
    // must clear every block.
    juce::AudioSampleBuffer buffer (2, blockSize);
    juce::MidiBuffer midi;
    float inputEnergy = 0.0f;

    for (int block = 0; block < 8; ++block)
    {
        fillSignal (buffer, block * blockSize, sampleRate);
        strip->processBlock (buffer, midi);

        for (int k = 0; k < blockSize; ++k)
        {
            // The surplus channel must be exactly zero, not merely quiet.
            ASSERT_EQ (buffer.getSample (1, k), 0.0f);
            // Channel 0's energy is summed so the test fails if the strip clears every channel.
            inputEnergy += std::abs (buffer.getSample (0, k));
        }
    }

    EXPECT_GT (inputEnergy, 0.0f);
}

TEST (StripProcessor, BypassedBlockPassesAudioAndDecaysTheCompressorMeterOnce)
{
    auto strip = createStrip();
    strip->prepareToPlay (sampleRate, blockSize);

    juce::AudioSampleBuffer buffer (2, blockSize), original (2, blockSize);
    fillSignal (buffer, 0, sampleRate);
    original.makeCopyOf (buffer);
    juce::MidiBuffer midi;

    // Preset the meter so that its decay is measurable.
    strip->compProcessor.gainReductionDb = -12.0;
    const double t = blockSize / sampleRate;
    // t = 64 / 48000 ≈ 1.333 ms, so c = t / (t + 0.25) ≈ 0.00531 and the expected meter is about
    // −11.936 dB.
    const double c = t / (t + 0.25);

    strip->processBlockBypassed (buffer, midi);

    EXPECT_EQ (maxDifference (buffer, original), 0.0f);
    // The 1e-12 tolerance accepts exactly one decay step of this formula; a second step or none
    // would fail.
    EXPECT_NEAR (strip->compProcessor.gainReductionDb, -12.0 * (1.0 - c), 1.0e-12);
}

TEST (StripProcessor, ProgramNames)
{
    auto strip = createStrip();

    EXPECT_EQ (strip->getProgramName (0), juce::String ("Default"));
    EXPECT_EQ (strip->getProgramName (5), juce::String ("FILTER-  Automated LPF and HPF"));
    // The strip's name for program 10 must match the preamplifier's name table.
    EXPECT_EQ (strip->getProgramName (10), strip->preProcessor.programNames[10]);
    // Unlike setCurrentProgram, name lookups are not clamped: 11 and −1 give empty names.
    EXPECT_TRUE (strip->getProgramName (11).isEmpty());
    EXPECT_TRUE (strip->getProgramName (-1).isEmpty());

    // Renaming is ignored; the name stays "Default".
    strip->changeProgramName (0, "Renamed");
    EXPECT_EQ (strip->getProgramName (0), juce::String ("Default"));
}

TEST (StripProcessor, ProgramChangeResetsOrderTellsTheHostAndSelectsInEveryModule)
{
    auto strip = createStrip();
    HostListener host;
    strip->addListener (&host);

    // 0.6 selects order 3, moving the chain away from the default before the program change.
    setValue (*strip, 61, 0.6f);
    strip->setCurrentProgram (3);   // never refused before any restore

    // A program change must reset the chain to the default order 0, 1, 2.
    EXPECT_EQ (chainOf (*strip), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (strip->getCurrentProgram(), 3);
    EXPECT_EQ (strip->compProcessor.currentProgram, 3);
    EXPECT_EQ (strip->eqProcessor.currentProgram, 3);
    // The preamplifier must now hold program 3's stored values.
    EXPECT_EQ (strip->preProcessor.inputGain.target, strip->preProcessor.programs[3].inputGain.target);
    EXPECT_EQ (strip->preProcessor.hiBoost, strip->preProcessor.programs[3].hiBoost);

    // The host learns the reset "Order" value.
    bool orderReported = false;

    // The last report for index 61 decides; 0.0 is the normalised value of order 0.
    for (const auto& change : host.changes)
        if (change.index == 61)
            orderReported = change.value == 0.0f;

    EXPECT_TRUE (orderReported);
    strip->removeListener (&host);
}

TEST (StripProcessor, ProgramChangeWithinHalfASecondOfARestoreIsIgnored)
{
    struct Case { juce::uint32 msSinceRestore; bool applied; };
    // The boundary is 500 ms: 499 is refused and 500 is applied.
    const Case cases[] { { 0, false }, { 200, false }, { 499, false }, { 500, true }, { 600, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.msSinceRestore);
        auto strip = createClockedStrip();
        // 0xffffff00 is 256 ms before the 32-bit counter wraps, so adding 499, 500 or 600 wraps
        // past zero while 200 does not.
        strip->now = 0xffffff00u; // the guard survives the counter wrapping

        juce::MemoryBlock state;
        // Saving and restoring the strip's own state starts the guard at the current clock.
        strip->getStateInformation (state);
        strip->setStateInformation (state.getData(), (int) state.getSize());

        // The order is set after the restore, so an applied change shows up as a reset to 0 and a
        // refused one leaves 3.
        setValue (*strip, 61, 0.6f);
        strip->now += c.msSinceRestore;
        strip->setCurrentProgram (3);

        // A refused change leaves program 0 in place after the restore.
        EXPECT_EQ (strip->getCurrentProgram(), c.applied ? 3 : 0);
        EXPECT_EQ (strip->getOrderIndex(), c.applied ? 0 : 3);
        EXPECT_EQ (strip->compProcessor.currentProgram, c.applied ? 3 : 0);
    }
}

TEST (StripProcessor, ProgramIndicesOutsideTheRangeAreClampedByTheModules)
{
    struct Case { int index; int expected; };
    // Cases below, just above and far above the 0 to 10 range.
    const Case cases[] { { 11, 10 }, { -3, 0 }, { 1000000, 10 } };

    for (const auto& c : cases)
    {
        auto strip = createStrip();
        strip->setCurrentProgram (c.index);
        // The strip reports the clamped value, and so does the equaliser.
        EXPECT_EQ (strip->getCurrentProgram(), c.expected);
        EXPECT_EQ (strip->eqProcessor.currentProgram, c.expected);
    }
}

TEST (StripProcessor, ModuleChangesReachTheHostWithTheModuleOffset)
{
    auto strip = createStrip();
    HostListener host;
    strip->addListener (&host);

    struct Case { juce::AudioProcessor* module; int local; float v; int expectedHostIndex; };
    // These cases imply the offsets: compressor 17 (5 → 22), equaliser 31 (0 → 31, and its local
    // 29 → 60, just below Order at 61), preamplifier 0.
    const Case cases[] {
        { &strip->compProcessor, 5, 0.5f, 22 },
        { &strip->eqProcessor, 0, 1.0f, 31 },
        { &strip->preProcessor, 16, 1.0f, 16 },
        { &strip->eqProcessor, 29, 0.0f, 60 },
    };

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedHostIndex);
        // Each case starts with an empty recorder, so counts refer to this case only.
        host = HostListener();

        c.module->beginParameterChangeGesture (c.local);
        c.module->setParameterNotifyingHost (c.local, c.v);
        c.module->endParameterChangeGesture (c.local);

        // Exactly one change is allowed, so forwarding must not duplicate it.
        ASSERT_EQ (host.changes.size(), 1u);
        EXPECT_EQ (host.changes[0].index, c.expectedHostIndex);
        EXPECT_EQ (host.changes[0].value, c.v);
        EXPECT_EQ (host.gestureBegins, (std::vector<int> { c.expectedHostIndex }));
        EXPECT_EQ (host.gestureEnds, (std::vector<int> { c.expectedHostIndex }));
    }

    // Link mirroring made by the preamplifier itself reaches the host as parameter 1.
    host = HostListener();
    // With Link on, input 0.75 mirrors the output to 1 − 0.75 = 0.25, which the host sees at index
    // 1 because the preamplifier's offset is 0.
    strip->preProcessor.setParameterNotifyingHost (0, 0.75f);

    bool outputReported = false;

    for (const auto& change : host.changes)
        if (change.index == 1)
            outputReported = std::abs (change.value - 0.25f) < 1.0e-6f;

    EXPECT_TRUE (outputReported);

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    host = HostListener();
    // A module's display update must reach the host as exactly one audioProcessorChanged call.
    strip->eqProcessor.updateHostDisplay();
    EXPECT_EQ (host.displayUpdates, 1);

    strip->removeListener (&host);
}

TEST (StripProcessor, PrepareCopiesChannelCountsIntoModulesOnlyUnderVst2)
{
    struct Case { WrapperType type; bool copies; };
    const Case cases[] {
        { juce::AudioProcessor::wrapperType_VST, true },
        { juce::AudioProcessor::wrapperType_VST3, false },
        { juce::AudioProcessor::wrapperType_AudioUnit, false },
        { juce::AudioProcessor::wrapperType_AAX, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        auto strip = createStrip (c.type);

        // A module whose counts differ from the strip's (stereo).
        strip->compProcessor.setPlayConfigDetails (1, 1, 44100.0, 32);
        // The strip itself is stereo, so under VST2 the compressor is expected to become 2-in,
        // 2-out.
        strip->prepareToPlay (48000.0, 512);

        // In other formats the module keeps its own 1/1 counts.
        EXPECT_EQ (strip->compProcessor.getTotalNumInputChannels(), c.copies ? 2 : 1);
        EXPECT_EQ (strip->compProcessor.getTotalNumOutputChannels(), c.copies ? 2 : 1);

        // Every module runs at the strip's rate and block size, whatever the format.
        for (int id = 0; id < 3; ++id)
        {
            // The rate and block size come from this prepareToPlay call, not from the module's
            // earlier 44100 Hz / 32 settings.
            EXPECT_EQ (moduleOf (*strip, id).getSampleRate(), 48000.0);
            EXPECT_EQ (moduleOf (*strip, id).getBlockSize(), 512);
        }
    }
}

TEST (StripProcessor, ProgramChangeAfterPrepareKeepsHundredMillisecondRampsInEveryFormat)
{
    const WrapperType types[] { juce::AudioProcessor::wrapperType_VST, juce::AudioProcessor::wrapperType_VST3,
                                juce::AudioProcessor::wrapperType_AudioUnit, juce::AudioProcessor::wrapperType_AAX };

    for (auto type : types)
    {
        SCOPED_TRACE ((int) type);
        auto strip = createStrip (type);
        strip->prepareToPlay (48000.0, 256);
        // The program change comes after prepare, so it must not reset the ramps to another rate.
        strip->setCurrentProgram (2);

        // The compressor settles its program at its own rate: ramps stay 0.1 s long.
        EXPECT_EQ (strip->compProcessor.inputLevel.rampLength, (int) (0.1 * 48000.0));
        // 0.1 s at 48 kHz is 4800 samples in both modules.
        EXPECT_EQ (strip->preProcessor.inputGain.rampLength, (int) (0.1 * 48000.0));
    }
}
