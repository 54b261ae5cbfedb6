/*
 * Builds a minimal module on the program frame, with 11 programs and two parameters: a three-entry
 * list at index 0 and a ramped mix at index 1. It then checks the frame's behaviour against it:
 * program selection with clamping and ramps, and a guard that keeps only the program index for 500
 * ms after a state restore. It also checks that changes from non-audio threads are parked until
 * the audio thread applies them, and that parameter objects forward to the module. The remaining
 * tests cover step counts per wrapper and the static helpers for texts, parsing, versions, the
 * taper mapping and the noise floor.
 */
#include "engine/modules/VRTModuleProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
struct TestProgram
{
    RampedValue gain { RampedValue::Law::multiplicative, 1.0 };
    RampedValue mix { RampedValue::Law::linear, 0.0 };
    int choice = 0;

    // These pointers mark the fields whose targets ramp when a program is applied; fields not
    // listed, such as choice, are copied directly.
    static constexpr std::array<RampedValue TestProgram::*, 2> rampedMembers()
    {
        return { &TestProgram::gain, &TestProgram::mix };
    }
};

class TestModule : public VRTProgramModule<TestProgram>
{
public:
    // Program p gets gain target 1 + p, mix p / 10 and choice p % 3, so every program can be told
    // apart by the values the tests check.
    TestModule()
    {
        for (int p = 0; p < numPrograms; ++p)
        {
            programNames[(size_t) p] = "Program " + juce::String (p);
            programs[(size_t) p].gain.target = 1.0 + p;
            programs[(size_t) p].mix.target = p / 10.0;
            programs[(size_t) p].choice = p % 3;
        }

        addModuleParameters();
    }

    juce::String parameterGetName (int i, int) const override { return i == 0 ? "Choice" : juce::String(); }
    // The list index maps to 0, 0.5 or 1, and listIndex in storeValue turns those same values back
    // into 0, 1 or 2.
    float valueIn (const TestProgram& p, int i) const override { return i == 0 ? (float) p.choice * 0.5f : (float) p.mix.target; }
    void storeValue (TestProgram& p, int i, float v) const override
    {
        if (i == 0)
            p.choice = listIndex (v, 3);
        else
            p.mix.setTarget (v);
    }
    // Each applied index is recorded in order before it is stored, so tests can check which
    // changes ran and in what sequence.
    void parameterSetValue (int i, float v) override { applied.push_back (i); storeValue (parameterBlock(), i, v); }
    juce::String parameterGetText (int i, float v, int) const override { return i == 0 ? textList (v, table(), 3) : juce::String(); }
    float parameterGetValueForText (int i, const juce::String& t) const override { return i == 0 ? parseList (t, table(), 3, 0.5f) : 0.0f; }
    juce::String getParameterShortName (int i) const override { return i == 0 ? "Choice" : juce::String(); }
    // The list parameter reports 3 steps, while the continuous one takes its count from the
    // wrapper type, as ContinuousStepCountFollowsTheWrapper shows.
    int parameterGetNumSteps (int i) const override { return stepCount (i == 0 ? 3 : 0); }
    float parameterGetDefaultValue (int i) const override { return i == 0 ? 0.5f : 0.0f; }
    int getNumModuleParameters() const override { return 2; }

    void prepareToPlay (double sampleRate, int) override { prepareRampedValues (sampleRate); }
    void releaseResources() override {}
    void processBlock (juce::AudioSampleBuffer&, juce::MidiBuffer&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    // Records the restore time that the program-change guard measures from.
    void setStateInformation (const void*, int) override { noteStateLoaded(); }

    void programApplied() override { ++retunes; }
    // Replaces the clock, so tests step time by hand through now.
    juce::uint32 currentTimeMs() const noexcept override { return now; }
    void restoreState() { setStateInformation (nullptr, 0); }

    static const juce::String* table()
    {
        static const juce::String names[] { "6kHz", "10kHz", "16kHz" };
        return names;
    }

    int retunes = 0;
    juce::uint32 now = 1000;
    std::vector<int> applied;
};
}

TEST (ModuleFrame, ProgramIndexIsClampedAndAppliedWithRamps)
{
    TestModule m;
    m.prepareToPlay (1000.0, 64);

    struct Case { int requested, selected; };
    // 11 is one past the last program and clamps to 10, and -3 clamps to 0. Each selection sets
    // gain to 1 + index and choice to index % 3.
    for (auto c : { Case { 11, 10 }, Case { -3, 0 }, Case { 4, 4 } })
    {
        m.setCurrentProgram (c.requested);
        EXPECT_EQ (m.getCurrentProgram(), c.selected);
        EXPECT_EQ (m.gain.target, 1.0 + c.selected);
        EXPECT_EQ (m.choice, c.selected % 3);
    }

    EXPECT_TRUE (m.gain.isRamping());       // targets ramp, plain fields copy
    // At 1000 Hz a ramp lasts a tenth of a second, which is 100 samples.
    EXPECT_EQ (m.gain.rampLength, 100);      // the live ramp keeps its prepared length
    EXPECT_EQ (m.retunes, 3);
}

TEST (ModuleFrame, ProgramChangeSoonAfterAStateRestoreKeepsOnlyTheIndex)
{
    TestModule m;
    // The clock starts 16 below its maximum, so adding 499 wraps it through zero. The elapsed time
    // must still count as 499 ms.
    m.now = 0xfffffff0u; // the guard survives the counter wrapping
    m.restoreState();

    m.now += 499;
    m.setCurrentProgram (3);
    EXPECT_EQ (m.getCurrentProgram(), 3);
    // At 499 ms after the restore, only the index changes and nothing is applied.
    EXPECT_EQ (m.retunes, 0);

    m.now += 1;
    m.setCurrentProgram (3);
    EXPECT_EQ (m.retunes, 1);
    // At 500 ms the program applies, giving gain 1 + 3.
    EXPECT_EQ (m.gain.target, 4.0);
}

TEST (ModuleFrame, ProgramChangesApplyBeforeAnyStateRestore)
{
    TestModule m;
    // A clock of 0 equals the unset restore time, yet the change still applies, so a module never
    // restored is not held back.
    m.now = 0; // equal to the unset restore time
    m.setCurrentProgram (2);
    EXPECT_EQ (m.retunes, 1);
}

TEST (ModuleFrame, ChangesFromOtherThreadsWaitForTheAudioThread)
{
    TestModule m;
    m.prepareToPlay (1000.0, 64);

    const auto onAudioThread = [&m] (auto&& fn)
    {
        // ScopedAudioThread marks the spawned thread as the audio thread for the duration of fn.
        std::thread audio ([&] { VRTModuleProcessor::ScopedAudioThread scope (m); fn(); });
        audio.join();
    };

    // No audio thread has run yet, so the value applies at once: 1.0 selects list index 2.
    m.setParameter (0, 1.0f); // nothing runs audio yet: applies at once
    EXPECT_EQ (m.choice, 2);
    m.applied.clear();
    m.setParameter (0, 1.0f); // the value it already reports: nothing to do
    EXPECT_TRUE (m.applied.empty());

    // Once any audio thread has run, changes from other threads are parked instead.
    onAudioThread ([] {});
    m.setParameter (0, 0.0f);
    EXPECT_EQ (m.choice, 2);                     // parked
    EXPECT_EQ (m.getParameter (0), 0.0f);        // but readers see it
    EXPECT_EQ (m.getParameters()[0]->getValue(), 0.0f);
    EXPECT_TRUE (m.hasPendingChanges());

    m.setCurrentProgram (4);
    EXPECT_EQ (m.getCurrentProgram(), 4);
    EXPECT_EQ (m.retunes, 0);
    // Reads follow the newly selected program at once: choice 4 % 3 = 1 reads as 0.5, and mix
    // reads as 0.4.
    EXPECT_EQ (m.getParameter (0), 0.5f);        // the program reads at once: choice 4 % 3
    EXPECT_EQ (m.getParameter (1), 0.4f);

    // A parameter set after a program change overrides that program's value when the parked
    // changes run.
    m.setParameter (0, 0.5f); // after the program: wins over it
    onAudioThread ([&m] { m.applyPendingChanges(); });
    EXPECT_EQ (m.retunes, 1);
    // Applying the parked program gives gain 1 + 4 = 5, while the later parameter leaves choice at
    // 1.
    EXPECT_EQ (m.gain.target, 5.0);
    EXPECT_EQ (m.choice, 1);
    EXPECT_FALSE (m.hasPendingChanges());

    EXPECT_EQ (m.getParameter (1), 0.4f);        // the program's value, now in force
    // mix.target ends at the float 0.4f widened to double rather than the program's double 0.4, so
    // the value in force equals what getParameter reports.
    EXPECT_EQ (m.mix.target, (double) 0.4f);     // and exactly what that value sets

    m.applied.clear();
    m.setParameter (1, 1.0f);
    m.setParameter (0, 0.0f); // parked changes apply in the order made
    onAudioThread ([&m] { m.applyPendingChanges(); });
    EXPECT_EQ (m.applied, (std::vector<int> { 1, 0 }));

    onAudioThread ([&m] { m.setParameter (0, 1.0f); }); // the audio thread applies directly
    EXPECT_EQ (m.choice, 2);

    // Indices outside 0 and 1 are dropped without parking anything.
    m.setParameter (-1, 1.0f);
    m.setParameter (99, 1.0f);
    EXPECT_FALSE (m.hasPendingChanges());
}

TEST (ModuleFrame, ProgramNamesOutsideTheRangeAreEmptyAndCannotBeRenamed)
{
    TestModule m;
    // Only indices 0 to 10 have names; anything else reads empty, and renaming has no effect.
    EXPECT_EQ (m.getProgramName (11), juce::String());
    EXPECT_EQ (m.getProgramName (-1), juce::String());
    m.changeProgramName (0, "Other");
    EXPECT_EQ (m.getProgramName (0), "Program 0");
}

TEST (ModuleFrame, PrepareSettlesBlockAndRecords)
{
    TestModule m;
    m.mix.setTarget (1.0);
    m.prepareToPlay (48000.0, 64);
    // Preparing ends the running mix ramp at its target and sets a 4800-sample ramp at 48 kHz,
    // both for the live values and for the stored programs.
    EXPECT_EQ (m.mix.current, 1.0);
    EXPECT_EQ (m.mix.rampLength, 4800);
    EXPECT_EQ (m.programs[5].gain.rampLength, 4800);
}

TEST (ModuleFrame, ParameterObjectsForwardToTheModule)
{
    TestModule m;
    const auto& params = m.getParameters();
    ASSERT_EQ (params.size(), 2);

    params[0]->setValue (1.0f);
    EXPECT_EQ (m.choice, 2);
    EXPECT_EQ (params[0]->getValue(), 1.0f);
    EXPECT_EQ (params[0]->getName (100), "Choice");
    EXPECT_EQ (params[0]->getText (0.0f, 100), "6kHz");
    // Text matching is case-insensitive, and text that matches no entry falls back to 0.5, the
    // default passed to parseList.
    EXPECT_EQ (params[0]->getValueForText ("16KHZ"), 1.0f);
    EXPECT_EQ (params[0]->getValueForText ("nothing"), 0.5f);
    EXPECT_EQ (params[0]->getLabel(), juce::String());
    EXPECT_EQ (params[0]->getDefaultValue(), 0.5f);
    EXPECT_FALSE (params[0]->isMetaParameter());
}

TEST (ModuleFrame, ContinuousStepCountFollowsTheWrapper)
{
    struct Case { juce::AudioProcessor::WrapperType type; int steps; };
    for (auto c : { Case { juce::AudioProcessor::wrapperType_VST, 0x7fffffff },
                    Case { juce::AudioProcessor::wrapperType_VST3, 0x7fffffff },
                    Case { juce::AudioProcessor::wrapperType_AudioUnit, 0x7fffffff },
                    Case { juce::AudioProcessor::wrapperType_AAX, 10000 } })
    {
        // The wrapper type applies to the next module constructed, so it is reset straight away to
        // keep later tests on the undefined wrapper.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.type);
        TestModule m;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        // A continuous parameter reports 0x7fffffff steps, which is INT_MAX, except under AAX,
        // where it reports 10000.
        EXPECT_EQ (m.parameterGetNumSteps (1), c.steps) << (int) c.type;
        EXPECT_EQ (m.parameterGetNumSteps (0), 3);
    }
}

TEST (ModuleFrame, CommonAnswers)
{
    TestModule m;
    EXPECT_EQ (m.getName(), "Tolvar Corvex");
    EXPECT_EQ (m.getNumPrograms(), 11);
    // No editor object is built here, even though the module answers that it has one.
    EXPECT_EQ (m.createEditor(), nullptr);
    EXPECT_TRUE (m.hasEditor());
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (m.getInputChannelName (0), "1");
    EXPECT_EQ (m.getOutputChannelName (1), "2");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST (ModuleFrame, StoredVersionsReadAsNumbers)
{
    struct Case { const char* text; int number; };
    const Case cases[] {
        { "1.2.0", 120 },
        { "1.0.9", 109 },
        { "", 0 },
        { "garbage", 0 },
        { "  1.1.0", 110 },
        { "-1.0", -10 },
        { "1.0.4beta", 104 },
        { "99999999999999999999999", INT_MAX },
        { "-99999999999999999999999", INT_MIN },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The dotted parts are read as one run of digits: "1.0.9" gives 109 and "-1.0" gives -10.
        // Leading blanks are skipped, reading stops at the first other character, and overflow
        // saturates to INT_MAX or INT_MIN.
        EXPECT_EQ (VRTModuleProcessor::settingsVersionNumber (c.text), c.number);
    }

    EXPECT_EQ (VRTModuleProcessor::settingsVersionNumber (VRTModuleProcessor::settingsVersion), 120);
}

TEST (ModuleFrame, OldTaperValuesMapOntoTheCurrentTaper)
{
    // Four times the value up to 0.15, then the line (v + 1.125) / 2.125 up to 1; never below v.
    struct Case { double v; double mapped; };
    // Both pieces meet at 0.15, since 4 × 0.15 = 0.6 and (0.15 + 1.125) / 2.125 = 0.6. Values
    // below 0 or above 1 pass through unchanged.
    const Case cases[] {
        { -0.5, -0.5 },
        { 0.0, 0.0 },
        { 0.05, 0.2 },
        { 0.1, 0.4 },
        { 0.15, 0.6 },
        { 0.5, 1.625 / 2.125 },
        { 1.0, 1.0 },
        { 1.5, 1.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.v);
        EXPECT_DOUBLE_EQ (VRTModuleProcessor::valueFromAmount (c.v), c.mapped);
    }
}

//==============================================================================
TEST (ValueTexts, AmountsSwitchesAndFrequencies)
{
    using M = VRTModuleProcessor;
    // An amount is shown as ten times its value with one decimal place.
    EXPECT_EQ (M::textAmount (0.75f), "7.5");
    EXPECT_EQ (M::textAmount (0.0f), "0.0");
    EXPECT_EQ (M::textAmount (1.0f), "10.0");
    // 0.5 already selects the second name, while 0.49 stays on the first.
    EXPECT_EQ (M::textSwitch (0.5f, M::cOffOn()), "On");
    EXPECT_EQ (M::textSwitch (0.49f, M::cBypass()), "In");
    EXPECT_EQ (M::textSwitch (1.0f, M::cBypass()), "Byp");

    struct Case { float v; const char* text; };
    // The scale is logarithmic from 20 Hz to 20 kHz: 2/3 gives 20 × 10^2 = 2000 Hz, and 0.5 gives
    // 20 × 10^1.5, about 632 Hz.
    for (auto c : { Case { 0.0f, "20Hz" }, Case { 1.0f, "20.0kHz" }, Case { 2.0f / 3.0f, "2.0kHz" },
                    Case { 0.5f, "632Hz" } })
        EXPECT_EQ (M::textFrequency (c.v), c.text) << c.v;
}

TEST (ValueTexts, ListIndexStaysInsideTheTable)
{
    using M = VRTModuleProcessor;
    struct Case { float v; int n, index; };
    // The index is v × (n - 1) rounded half up and clamped to 0..n-1. For example 0.25 × 2 = 0.5
    // gives 1, and 0.375 × 4 = 1.5 gives 2. NaN gives 0 and a huge value gives the last entry.
    for (auto c : { Case { 0.0f, 3, 0 }, Case { 0.24f, 3, 0 }, Case { 0.25f, 3, 1 }, Case { 1.0f, 3, 2 },
                    Case { 0.375f, 5, 2 }, Case { 7.0f, 3, 2 }, Case { -2.0f, 3, 0 },
                    Case { std::nanf (""), 3, 0 }, Case { 1.0e30f, 7, 6 } })
        EXPECT_EQ (M::listIndex (c.v, c.n), c.index) << c.v;
}

TEST (ValueParsing, SwitchesAndNumbers)
{
    using M = VRTModuleProcessor;
    struct Case { const char* text; float onOff, onOffPrefix, bypass; };
    // On its own, "on" must match whole in any case. With the prefix flag, any text starting with
    // "on", such as "Only" or "On ", reads as on. For bypass, "b", "Byp" and "bypass" all read as
    // 1.
    for (auto c : { Case { "on", 1, 1, 0 }, Case { "ON", 1, 1, 0 }, Case { "On", 1, 1, 0 },
                    Case { "On ", 0, 1, 0 }, Case { "Only", 0, 1, 0 }, Case { "Off", 0, 0, 0 },
                    Case { "bypass", 0, 0, 1 }, Case { "b", 0, 0, 1 }, Case { "Byp", 0, 0, 1 },
                    Case { "In", 0, 0, 0 }, Case { "", 0, 0, 0 } })
    {
        EXPECT_EQ (M::parseOnOff (c.text), c.onOff) << c.text;
        EXPECT_EQ (M::parseOnOff (c.text, true), c.onOffPrefix) << c.text;
        EXPECT_EQ (M::parseBypass (c.text), c.bypass) << c.text;
    }

    // The leading number is read after blanks and divided by 10, and any trailing text is ignored.
    EXPECT_FLOAT_EQ (M::parseAmount ("  7.5 dB"), 0.75f);
    EXPECT_FLOAT_EQ (M::parseAmount ("x"), 0.0f);
    EXPECT_FLOAT_EQ (M::parseAmount ("12"), 1.2f); // not clamped
}

TEST (ValueParsing, FrequenciesReadKiloHertzOnlyInExactCase)
{
    using M = VRTModuleProcessor;
    // Maps hertz to the 0..1 scale, where 20 Hz is 0 and 20 kHz is 1.
    const auto expected = [] (double hz) { return (float) ((std::log10 (hz) - 1.3010299957) / 3.0); };

    EXPECT_NEAR (M::parseFrequency ("2kHz"), expected (2000.0), 1e-6);
    EXPECT_NEAR (M::parseFrequency ("2kHz"), 0.6667f, 1e-4);
    EXPECT_NEAR (M::parseFrequency ("20Hz"), 0.0f, 1e-6);
    // Only the exact spelling "kHz" multiplies by 1000; any other case reads as 2 Hz, which falls
    // below 0 on the scale.
    EXPECT_NEAR (M::parseFrequency ("2khz"), expected (2.0), 1e-6);
    EXPECT_NEAR (M::parseFrequency ("2KHZ"), expected (2.0), 1e-6);
}

TEST (AnalogNoise, StaysWithinTheFloorAndDiffersPerSample)
{
    TestModule m;
    juce::AudioSampleBuffer buffer (2, 4096);
    buffer.clear();
    m.addAnalogNoise (buffer, 2, 4096);

    double sumSquares = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4096; ++k)
        {
            const float x = buffer.getSample (c, k);
            // No sample may exceed an amplitude of 3.5e-5.
            ASSERT_LE (std::abs (x), 3.5e-5f);
            sumSquares += (double) x * x;
        }

    // Uniform noise of amplitude a has an RMS of a / sqrt (3).
    EXPECT_NEAR (std::sqrt (sumSquares / 8192.0), 3.5e-5 / std::sqrt (3.0), 2.0e-6);
    // Each channel must get its own noise.
    EXPECT_NE (buffer.getSample (0, 0), buffer.getSample (1, 0));
}
