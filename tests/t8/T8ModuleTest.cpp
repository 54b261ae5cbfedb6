// The compressor module: parameter interface, storing rules, programs, block processing, meter
// and settings element.
#include "T8TestSupport.h"
#include "ClockedModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace t8test;
using TolvarT8::Nqet8AudioProcessor;

namespace
{
// Sets the channel layout before prepareToPlay, so the processor knows its channel counts when it
// prepares. Several tests prepare again after changing Analog, so that the change is settled
// before audio runs.
std::unique_ptr<Nqet8AudioProcessor> makePrepared (int channels = 2, double fs = 48000.0, int block = 512)
{
    auto m = std::make_unique<Nqet8AudioProcessor>();
    m->setPlayConfigDetails (channels, channels, fs, block);
    m->prepareToPlay (fs, block);
    return m;
}

// Runs one block with an empty MIDI buffer.
void process (Nqet8AudioProcessor& m, juce::AudioSampleBuffer& buffer)
{
    juce::MidiBuffer midi;
    m.processBlock (buffer, midi);
}

// Parallel resistance 1 / (1/x + 1/y).
double parallel (double x, double y) { return x == 0.0 ? 0.0 : 1.0 / (1.0 / x + 1.0 / y); }

// Compares exactly against zero, so any residue left in a channel, however small, makes this
// false.
bool allZero (const juce::AudioSampleBuffer& b, int channel)
{
    const float* p = b.getReadPointer (channel);
    return std::all_of (p, p + b.getNumSamples(), [] (float v) { return v == 0.0f; });
}
} // namespace

TEST (T8Module, ParameterTables)
{
    Nqet8AudioProcessor m;

    struct Row { const char* name; const char* shortName; int steps; float defaultValue; };
    // Rows follow parameter index order. A step count of 0 marks a continuous parameter, which
    // reports 0x7fffffff steps.
    const Row rows[] {
        { "Input", "Input", 0, 0.3f }, { "Output", "Output", 0, 0.3f }, { "Attack", "Attack", 3, 1.0f },
        { "Release", "Release", 3, 0.0f }, { "Mix", "Mix", 0, 1.0f }, { "Ratio", "Ratio", 3, 0.0f },
        { "SC High Pass Filter", "HPF", 3, 0.0f }, { "Continuous Attack", "ContAttack", 0, 0.5f },
        { "Continuous Release", "ContRelease", 0, 0.5f }, { "Stereo Link", "StereoLink", 0, 0.5f },
        { "Bypass", "Bypass", 2, 0.0f }, { "Continuous ON", "ContOn", 2, 0.0f }, { "Link ON", "LinkOn", 2, 0.0f },
        { "Analog ON", "AnalogOn", 2, 1.0f },
    };

    ASSERT_EQ (m.getNumModuleParameters(), 14);
    ASSERT_EQ (m.getParameters().size(), 14);

    for (int i = 0; i < 14; ++i)
    {
        const auto& r = rows[i];
        EXPECT_EQ (m.parameterGetName (i, 5), r.name);
        EXPECT_EQ (m.getParameterShortName (i), r.shortName);
        EXPECT_EQ (m.parameterGetNumSteps (i), r.steps == 0 ? 0x7fffffff : r.steps) << i;
        EXPECT_EQ (m.parameterGetDefaultValue (i), r.defaultValue) << i;
        // A freshly built processor already reports every default, with no prepareToPlay needed.
        EXPECT_NEAR (m.parameterGetValue (i), r.defaultValue, 1.0e-6) << i; // construction = defaults
        EXPECT_FALSE (m.parameterIsMeta (i));
        EXPECT_EQ (m.getParameters()[i]->getName (100), r.name);
    }

    // Indices below 0 and from 14 upward are out of range. They give empty text, zero values and
    // the continuous step count instead of failing.
    for (int i : { -1, 14, 100 })
    {
        EXPECT_EQ (m.parameterGetName (i, 10), juce::String());
        EXPECT_EQ (m.getParameterShortName (i), juce::String());
        EXPECT_EQ (m.parameterGetText (i, 0.5f, 10), juce::String());
        EXPECT_EQ (m.parameterGetValue (i), 0.0f);
        EXPECT_EQ (m.parameterGetValueForText (i, "On"), 0.0f);
        EXPECT_EQ (m.parameterGetDefaultValue (i), 0.0f);
        EXPECT_EQ (m.parameterGetNumSteps (i), 0x7fffffff);
    }
}

TEST (T8Module, ConstructionState)
{
    Nqet8AudioProcessor m;

    for (auto* r : { &m.inputLevel, &m.outputLevel })
    {
        EXPECT_EQ (r->current, 0.0);
        EXPECT_NEAR (r->target, 0.075, 1.0e-8);   // the amount its normalised value 0.3 stores
        // The step is the target spread over 100 remaining steps: 0.075 / 100 = 0.00075, ramping
        // up from a current of 0.
        EXPECT_NEAR (r->step, 0.00075, 1.0e-10);
        EXPECT_EQ (r->rampRemaining, 100);
    }
    for (auto* r : { &m.mix, &m.analogOn })
    {
        EXPECT_EQ (r->current, 0.0);
        EXPECT_EQ (r->target, 1.0);
        // Here the step is 1.0 / 100. Stereo Link below ramps to its 0.5 default, which gives 0.5
        // / 100 = 0.005.
        EXPECT_NEAR (r->step, 0.01, 1.0e-15);
    }
    EXPECT_NEAR (m.stereoLink.step, 0.005, 1.0e-15);
    // Bypass defaults to 0, which already equals its current value, so no ramp is pending.
    EXPECT_EQ (m.bypass.rampRemaining, 0);
    EXPECT_EQ (m.linkOn.target, 0.0);
    // Attack's default normalised value of 1.0 maps to position 2, and Release's 0.0 maps to
    // position 0.
    EXPECT_EQ (m.attack, 2);
    EXPECT_EQ (m.release, 0);
    EXPECT_EQ (m.biasTrim, 0.544);
    EXPECT_EQ (m.driveFactor, 7.65);
    EXPECT_EQ (m.gainReductionDb, 0.0);
    EXPECT_EQ (m.getCurrentProgram(), 0);

    // The compressor is set up as under the "Default" program; the meter's coefficient is
    // usable before prepareToPlay.
    EXPECT_EQ (m.compressor.trim, 0.544);
    EXPECT_TRUE (std::isfinite (m.meterCoefficient));
    EXPECT_GT (m.meterCoefficient, 0.0);
    EXPECT_LT (m.meterCoefficient, 1.0);
    EXPECT_GT (m.compressor.gainRiseLimit, 1.0);
    EXPECT_GT (m.compressor.gainFallLimit, 1.0);

    // The first compression update retargets the ratio voltages for the module's trim.
    m.updateCompression();
    // The trim set at construction stays as it is; only the ratio voltage targets change.
    EXPECT_EQ (m.compressor.trim, 0.544);
    EXPECT_NEAR (m.compressor.detectorOffset.target, -2.25541993, 1.0e-8);
    EXPECT_NEAR (m.compressor.restVoltage.target, -1.6577584, 1.0e-8);
}

TEST (T8Module, InputAndOutputFollowTheLevelTaper)
{
    struct Case { float v; double amount; };
    // The taper is a quarter of the value up to 0.6 (0.3 gives 0.075, 0.6 gives 0.15). Above that
    // it is 2.125 * v - 1.125, which also gives 0.15 at 0.6 and reaches 1.0 at 1.0.
    const Case cases[] { { 0.0f, 0.0 }, { 0.3f, 0.075 }, { 0.6f, 0.15 }, { 0.8f, 2.125 * 0.8 - 1.125 }, { 1.0f, 1.0 } };

    for (int index : { 0, 1 })
    {
        for (const auto& k : cases)
        {
            Nqet8AudioProcessor m;
            m.parameterSetValue (index, k.v);
            const auto& level = index == 0 ? m.inputLevel : m.outputLevel;
            EXPECT_NEAR (level.target, k.amount, 1.0e-7) << k.v;
            // Reading the value back inverts the taper to within float precision.
            EXPECT_NEAR (m.parameterGetValue (index), k.v, 1.0e-6) << k.v;
        }
    }
}

TEST (T8Module, ThreePositionParametersStoreWhatTheirTextShows)
{
    struct Case { float v; int position; };
    // Values below a quarter store position 0, values from just above a quarter to just below
    // three quarters store 1, and values above three quarters store 2. Out-of-range inputs clamp,
    // so 1.7 gives 2 and -0.3 gives 0.
    const Case cases[] { { 0.0f, 0 }, { 0.2f, 0 }, { 0.26f, 1 }, { 0.49f, 1 }, { 0.5f, 1 }, { 0.74f, 1 },
                         { 0.76f, 2 }, { 0.99f, 2 }, { 1.0f, 2 }, { 1.7f, 2 }, { -0.3f, 0 } };

    // A pointer to member lets one loop check four different position fields, each together with
    // its text table.
    struct Param { int index; Relaxed<int> Nqet8AudioProcessor::* member; const juce::String* table; };
    const Param params[] { { 2, &Nqet8AudioProcessor::attack, Nqet8AudioProcessor::cTiming() },
                           { 3, &Nqet8AudioProcessor::release, Nqet8AudioProcessor::cTiming() },
                           { 5, &Nqet8AudioProcessor::ratio, Nqet8AudioProcessor::cRatio() },
                           { 6, &Nqet8AudioProcessor::scHpf, Nqet8AudioProcessor::cHPF() } };

    for (const auto& p : params)
    {
        for (const auto& k : cases)
        {
            Nqet8AudioProcessor m;
            m.parameterSetValue (p.index, k.v);
            EXPECT_EQ ((int) (m.*p.member), k.position) << p.index << " " << k.v;
            EXPECT_EQ (m.parameterGetText (p.index, k.v, 20), p.table[k.position]) << p.index << " " << k.v;
            // The value reads back as half the stored position rather than the value that was set;
            // for example, 0.2 reads back as 0.0 and 0.76 as 1.0.
            EXPECT_EQ (m.parameterGetValue (p.index), 0.5f * (float) k.position);
        }
    }

    Nqet8AudioProcessor m;
    // Setting Ratio to position 2 first makes it visible that the NaN which follows leaves the
    // stored position untouched.
    m.parameterSetValue (5, 1.0f);
    m.parameterSetValue (5, std::nanf (""));
    EXPECT_EQ (m.ratio, 2); // not a number stores nothing
}

TEST (T8Module, SwitchesAreOnOnlyAboveOneHalfAndSaySo)
{
    struct Param { int index; const juce::String* table; };
    const Param params[] { { 10, Nqet8AudioProcessor::cBypass() }, { 11, VRTModuleProcessor::cOffOn() },
                           { 12, VRTModuleProcessor::cOffOn() }, { 13, VRTModuleProcessor::cOffOn() } };

    for (const auto& p : params)
    {
        for (float v : { 0.0f, 0.4f, 0.5f, 0.51f, 1.0f })
        {
            Nqet8AudioProcessor m;
            m.parameterSetValue (p.index, v);
            // Only values strictly above 0.5 switch on, so 0.5 itself reads back as off.
            const int on = v > 0.5f ? 1 : 0;
            EXPECT_EQ (m.parameterGetValue (p.index), (float) on) << p.index << " " << v;
            EXPECT_EQ (m.parameterGetText (p.index, v, 10), p.table[on]) << p.index << " " << v;
        }
    }

    Nqet8AudioProcessor m;
    // Each switch also sets the state it drives: Continuous sets contOn, while Analog and Bypass
    // set their ramp targets to 0 or 1.
    m.parameterSetValue (11, 1.0f);
    EXPECT_TRUE (m.contOn);
    m.parameterSetValue (13, 0.0f);
    EXPECT_EQ (m.analogOn.target, 0.0);
    m.parameterSetValue (10, 0.9f);
    EXPECT_EQ (m.bypass.target, 1.0);
}

TEST (T8Module, ValueTexts)
{
    Nqet8AudioProcessor m;

    struct Case { int index; float v; const char* text; };
    // Input, Output, Mix and the continuous controls show ten times the value to one decimal
    // place. Stereo Link shows a rounded percentage, so 0.333 gives 33%.
    const Case cases[] {
        { 0, 0.3f, "3.0" }, { 1, 1.0f, "10.0" }, { 4, 0.25f, "2.5" }, { 7, 0.0f, "0.0" }, { 8, 0.55f, "5.5" },
        { 9, 0.5f, "50%" }, { 9, 1.0f, "100%" }, { 9, 0.0f, "0%" }, { 9, 0.25f, "25%" }, { 9, 0.333f, "33%" },
        { 5, 0.0f, "4:1" }, { 5, 0.5f, "12:1" }, { 5, 1.0f, "100:1" },
        { 6, 0.0f, "OFF" }, { 6, 0.5f, "100Hz" }, { 6, 1.0f, "300Hz" },
        { 2, 0.0f, "Fast" }, { 2, 0.5f, "Medium" }, { 3, 1.0f, "Slow" },
        { 10, 0.0f, "In" }, { 10, 1.0f, "Byp" }, { 12, 1.0f, "On" }, { 13, 0.0f, "Off" },
    };

    for (const auto& k : cases)
        EXPECT_EQ (m.parameterGetText (k.index, k.v, 100), k.text) << k.index << " " << k.v;
}

TEST (T8Module, TextParsing)
{
    Nqet8AudioProcessor m;

    struct Case { int index; const char* text; float expected; };
    // Numbers are parsed as ten times the value without clamping, so "12" for Mix gives 1.2. A
    // percent sign may be missing or come first. Choice texts match without regard to case, but
    // "12:2", "200Hz", "On " and "Onward" match nothing.
    const Case cases[] {
        { 9, "75%", 0.75f }, { 9, "75", 0.75f }, { 9, "%50", 0.5f }, { 9, "abc", 0.0f },
        { 0, "3.0", 0.3f }, { 1, " 7.5", 0.75f }, { 4, "12", 1.2f }, { 7, "x", 0.0f },
        { 5, "12:1", 0.5f }, { 5, "12:2", 0.0f }, { 5, "100:1", 1.0f },
        { 6, "100hz", 0.5f }, { 6, "off", 0.0f }, { 6, "200Hz", 0.0f },
        { 2, "slow", 1.0f }, { 2, "Fast", 0.0f }, { 2, "none", 1.0f }, { 3, "MEDIUM", 0.5f }, { 3, "none", 0.0f },
        { 10, "Byp", 1.0f }, { 10, "b", 1.0f }, { 10, "In", 0.0f },
        { 11, "On", 1.0f }, { 12, "ON", 1.0f }, { 13, "on", 1.0f }, { 13, "On ", 0.0f }, { 13, "Onward", 0.0f },
        { 13, "Off", 0.0f },
    };

    for (const auto& k : cases)
        EXPECT_FLOAT_EQ (m.parameterGetValueForText (k.index, k.text), k.expected) << k.index << " '" << k.text << "'";
}

TEST (T8Module, ResistancesFollowPositionsOrContinuousControls)
{
    Nqet8AudioProcessor m;
    // These are the attack and release resistances for the three switch positions, in ohms.
    const double attackOhms[] { 467.73, 22467.07, 97000.0 };
    const double releaseOhms[] { 255000.0, 942517.99, 4590000.0 };

    for (int p = 0; p < 3; ++p)
    {
        m.parameterSetValue (2, 0.5f * (float) p);
        m.parameterSetValue (3, 0.5f * (float) p);
        EXPECT_EQ (m.compressor.attackResistance.target, attackOhms[p]);
        EXPECT_EQ (m.compressor.releaseResistance.target, releaseOhms[p]);
    }

    // Once Continuous is on, resistances come from the continuous controls instead of the
    // switches.
    m.parameterSetValue (11, 1.0f);

    struct Case { float a; double approx; };
    for (const auto& k : { Case { 0.0f, 100000.0 }, Case { 0.5f, 50470.0 }, Case { 1.0f, 467.8 } })
    {
        m.parameterSetValue (7, k.a);
        const double a = (double) k.a;
        // Attack is 470 ohms in parallel with the used part of a 100 kOhm control, plus the unused
        // part. At a = 0.5: 470 ∥ 50000 ≈ 465.6, plus 50000, gives about 50466. At a = 0 parallel
        // returns 0, which leaves 100000.
        EXPECT_NEAR (m.compressor.attackResistance.target, parallel (100000.0 * a, 470.0) + 100000.0 * (1.0 - a), 1.0e-6);
        EXPECT_NEAR (m.compressor.attackResistance.target, k.approx, 10.0);
    }

    for (const auto& k : { Case { 0.0f, 5000000.0 }, Case { 0.5f, 2744000.0 }, Case { 1.0f, 256200.0 } })
    {
        m.parameterSetValue (8, k.a);
        const double r = (double) k.a;
        // Release follows the same form with 5 MOhm and 270 kOhm. At r = 0.5: 270000 ∥ 2500000 ≈
        // 243682, plus 2500000, gives about 2743682.
        EXPECT_NEAR (m.compressor.releaseResistance.target, parallel (5000000.0 * r, 270000.0) + 5000000.0 * (1.0 - r), 1.0e-3);
        EXPECT_NEAR (m.compressor.releaseResistance.target, k.approx, 500.0);
    }

    // With the continuous controls in use the switches change nothing.
    const double before = m.compressor.attackResistance.target;
    // Moving the attack switch to Fast while Continuous is on must leave the continuous resistance
    // as it was.
    m.parameterSetValue (2, 0.0f);
    EXPECT_EQ (m.compressor.attackResistance.target, before);
}

TEST (T8Module, SideChainModeFollowsTheParameter)
{
    auto m = makePrepared();
    m->parameterSetValue (6, 1.0f);
    // Position 2 of parameter 6 selects side-chain mode 2 and enables each channel's side-chain
    // filter.
    EXPECT_EQ (m->compressor.sideChainMode, 2);
    for (auto& c : m->compressor.channels)
        EXPECT_GE (c->sideChainFilter.enable.target, 0.5);

    m->parameterSetValue (6, 0.0f);
    EXPECT_EQ (m->compressor.sideChainMode, 0);
    for (auto& c : m->compressor.channels)
        EXPECT_LT (c->sideChainFilter.enable.target, 0.5);

    // Re-preparing keeps the chosen filter, settled.
    m->parameterSetValue (6, 0.5f);
    // Mode 1 is chosen before preparing again at a new rate. Preparing then leaves the filter
    // enabled with its enable and crossfade ramps already finished.
    m->prepareToPlay (44100.0, 256);
    EXPECT_EQ (m->compressor.sideChainMode, 1);
    for (auto& c : m->compressor.channels)
    {
        EXPECT_EQ (c->sideChainFilter.enable.target, 1.0);
        EXPECT_EQ (c->sideChainFilter.enable.rampRemaining, 0);
        EXPECT_EQ (c->sideChainFilter.crossfade.rampRemaining, 0);
    }
}

// An amount as a program or the defaults hold it: stored from the normalised value it reports.
double settledAmount (double amount)
{
    // Passes the amount through the normalised value and float precision and back, so expected
    // amounts carry the same rounding as amounts stored from a program.
    return VRTModuleProcessor::amountFromValue ((double) (float) VRTModuleProcessor::valueFromAmount (amount));
}

TEST (T8Module, ProgramsApplyAtOnce)
{
    auto m = makePrepared();
    const char* names[] { "Default", "BASS GUITAR- Clean", "BASS GUITAR- Dist", "DRUMS- Parallel Compression",
                          "DRUMS- Room Ala Kolvan", "DRUMS- Snappy Snare", "MIX- Master Mix", "MIX- Pumpy Drum Bus",
                          "VOCALS- Basic", "VOCALS- Rock All In", "VOCALS- Smooth" };
    for (int p = 0; p < 11; ++p)
        EXPECT_EQ (m->getProgramName (p), names[p]);

    // The meter is set to a reading beforehand, so the test can show that changing program resets
    // it to 0.
    m->gainReductionDb = -12.0;
    m->setCurrentProgram (2);

    EXPECT_EQ (m->getCurrentProgram(), 2);
    EXPECT_EQ (m->inputLevel.target, settledAmount (0.20100005f));
    EXPECT_EQ (m->outputLevel.target, settledAmount (0.047000006f));
    EXPECT_EQ (m->ratio, 2);
    EXPECT_EQ (m->scHpf, 1);
    EXPECT_TRUE (m->contOn);
    EXPECT_EQ (m->contAttack, (double) 0.848f);
    EXPECT_EQ (m->gainReductionDb, 0.0);

    // A program change jumps every ramped member to its target. The ramp length of 4800 samples is
    // 100 ms at 48 kHz.
    for (auto member : TolvarT8::TolvarT8Program::rampedMembers())
    {
        const auto& r = (*m).*member;
        EXPECT_EQ (r.current, r.target);
        EXPECT_EQ (r.rampRemaining, 0);
        EXPECT_EQ (r.rampLength, 4800);
    }

    EXPECT_EQ (m->compressor.ratioIndex, 2);
    EXPECT_EQ (m->compressor.sideChainMode, 1);
    EXPECT_NEAR (m->compressor.detectorOffset.target, -3.60093077, 1.0e-8);
    // With Continuous on, the program's 0.848 attack gives 470 ∥ 84800 plus 100000 * 0.152.
    EXPECT_NEAR (m->compressor.attackResistance.target, parallel (84800.0 * 1.0, 470.0) + 100000.0 * (1.0 - (double) 0.848f), 0.01);

    m->setCurrentProgram (3);
    EXPECT_EQ (m->linkOn.target, 1.0);
    EXPECT_EQ (m->stereoLink.target, (double) 0.608f);
    EXPECT_EQ (m->mix.current, (double) 0.252f);

    // Program numbers outside 0 to 10 clamp: 11 selects 10 and -3 selects 0. Program 0 brings back
    // the 0.075 input default.
    m->setCurrentProgram (11);
    EXPECT_EQ (m->getCurrentProgram(), 10);
    EXPECT_FALSE (m->contOn);
    m->setCurrentProgram (-3);
    EXPECT_EQ (m->getCurrentProgram(), 0);
    EXPECT_EQ (m->inputLevel.current, settledAmount (0.075));

    // Before any preparation a program still lands at once, with usable ramp lengths.
    Nqet8AudioProcessor fresh;
    // An unprepared processor still applies the program at once and keeps its ramp lengths at 1 or
    // more.
    fresh.setCurrentProgram (7);
    EXPECT_EQ (fresh.inputLevel.current, settledAmount (0.46450007f));
    EXPECT_GE (fresh.inputLevel.rampLength, 1);
    EXPECT_EQ (fresh.attack, 1);
}

TEST (T8Module, SilenceInGivesSilenceOutWithAnalogOff)
{
    auto m = makePrepared();
    m->parameterSetValue (13, 0.0f);
    // Preparing again after turning Analog off settles its crossfade, so exact silence can be
    // expected from the first block.
    m->prepareToPlay (48000.0, 512);

    juce::AudioSampleBuffer buffer (2, 512);
    for (int b = 0; b < 50; ++b)
    {
        buffer.clear();
        process (*m, buffer);
        ASSERT_TRUE (allZero (buffer, 0));
        ASSERT_TRUE (allZero (buffer, 1));
    }
    EXPECT_NEAR (m->gainReductionDb, 0.0, 1.0e-5);

    // With Analog on, the noise floor and hum appear, far below full scale.
    m->parameterSetValue (13, 1.0f);
    m->prepareToPlay (48000.0, 512);
    double level = 0.0;
    for (int b = 0; b < 20; ++b)
    {
        buffer.clear();
        process (*m, buffer);
        level = std::max (level, rms (buffer.getReadPointer (0), 512));
    }
    EXPECT_GT (level, 0.0);
    // With Analog on, silent input gives a nonzero output whose RMS stays below -70 dB.
    EXPECT_LT (db (level), -70.0);
}

TEST (T8Module, SmallSignalGainThroughTheModule)
{
    for (bool analog : { false, true })
    {
        auto m = makePrepared (1);
        m->parameterSetValue (13, analog ? 1.0f : 0.0f);
        m->prepareToPlay (48000.0, 512);

        const double peak = 0.001;
        auto x = sine (peak, 1000.0, 48000.0, 48000);
        juce::AudioSampleBuffer buffer (1, 512);
        std::vector<float> out;
        for (int start = 0; start < 48000; start += 512)
        {
            // A second at 48 kHz is 93 full blocks of 512 followed by one block of 384.
            const int n = std::min (512, 48000 - start);
            buffer.setSize (1, n, false, false, true);
            buffer.copyFrom (0, 0, x.data() + start, n);
            process (*m, buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }

        // Drive in and out cancel; the compressor's small-signal gain remains, plus +0.4 dB of
        // transformer with Analog on.
        const double expected = db (0.5 * 0.075 * 22.249992 * 5.3 * 0.075 * (1.0 + 4300.0 / 1692.3)) + (analog ? 0.4 : 0.0);
        // Only the second half is measured, after the level has settled. Its RMS divided by the
        // sine's RMS of peak / sqrt(2) gives the gain.
        EXPECT_NEAR (db (rms (out.data() + 24000, 24000) / (peak / std::sqrt (2.0))), expected, 0.05) << analog;
    }
}

TEST (T8Module, MixZeroReturnsTheInput)
{
    auto m = makePrepared();
    m->parameterSetValue (13, 0.0f);
    m->parameterSetValue (4, 0.0f);
    // Full input drive with Mix at 0 must still return the dry input to within 1e-7 on every
    // sample.
    m->parameterSetValue (0, 1.0f);
    m->prepareToPlay (48000.0, 512);

    auto x = sine (0.9, 300.0, 48000.0, 512);
    juce::AudioSampleBuffer buffer (2, 512);
    for (int b = 0; b < 20; ++b)
    {
        buffer.copyFrom (0, 0, x.data(), 512);
        buffer.copyFrom (1, 0, x.data(), 512);
        process (*m, buffer);
        for (int k = 0; k < 512; ++k)
            ASSERT_NEAR (buffer.getSample (0, k), x[(size_t) k], 1.0e-7f);
    }
    // The detector keeps running on the driven signal, so the meter shows reduction even though
    // the output is dry.
    EXPECT_LT (m->gainReductionDb, -6.0); // the meter still shows the reduction
}

TEST (T8Module, MeterShowsReductionAndFallsBackWhileBypassed)
{
    auto m = makePrepared (2, 48000.0, 480);
    m->parameterSetValue (13, 0.0f);
    m->parameterSetValue (0, 1.0f);
    m->prepareToPlay (48000.0, 480);

    auto x = sine (0.5, 500.0, 48000.0, 480);
    juce::AudioSampleBuffer buffer (2, 480);
    for (int b = 0; b < 50; ++b)
    {
        buffer.copyFrom (0, 0, x.data(), 480);
        buffer.copyFrom (1, 0, x.data(), 480);
        process (*m, buffer);
    }

    // For 480-sample blocks at 48 kHz (0.01 s each), the meter's per-block coefficient is 0.01 /
    // 0.26, about 0.0385.
    const double c = 0.01 / (0.01 + 0.25);
    EXPECT_NEAR (m->meterCoefficient, c, 1.0e-12);
    const double minGainDb = db (m->compressor.channels[0]->minGain / 22.25);
    EXPECT_LT (m->gainReductionDb, -10.0);
    // The reading should sit within 1 dB of the deepest gain the first channel reached.
    EXPECT_NEAR (m->gainReductionDb, minGainDb, 1.0); // deeper reduction shows at once

    // Bypass: after its 100 ms crossfade the audio passes untouched and the meter decays.
    m->parameterSetValue (10, 1.0f);
    // Eleven blocks of 480 make 5280 samples, which is longer than the 4800-sample crossfade, so
    // the bypass is complete after them.
    for (int b = 0; b < 11; ++b)
    {
        buffer.copyFrom (0, 0, x.data(), 480);
        buffer.copyFrom (1, 0, x.data(), 480);
        process (*m, buffer);
    }

    for (int b = 0; b < 5; ++b)
    {
        const double before = m->gainReductionDb;
        buffer.copyFrom (0, 0, x.data(), 480);
        buffer.copyFrom (1, 0, x.data(), 480);
        process (*m, buffer);
        // Each bypassed block scales the reading by exactly 1 - c, with nothing added from the
        // signal.
        EXPECT_EQ (m->gainReductionDb, before * (1.0 - c));
        for (int k = 0; k < 480; ++k)
            ASSERT_EQ (buffer.getSample (1, k), x[(size_t) k]);
    }

    // Host bypass decays the meter the same way and leaves the audio alone.
    const double before = m->gainReductionDb;
    juce::MidiBuffer midi;
    // The host bypass path applies the same single decay step to the meter.
    m->processBlockBypassed (buffer, midi);
    EXPECT_EQ (m->gainReductionDb, before * (1.0 - c));

    // A block of no samples holds the meter.
    juce::AudioSampleBuffer empty (2, 0);
    m->parameterSetValue (10, 0.0f);
    process (*m, empty);
    // A block with no samples leaves the coefficient at 0, so no decay step is applied to the
    // meter.
    EXPECT_EQ (m->meterCoefficient, 0.0);
}

TEST (T8Module, AnalogCrossfadeKeepsChannelsApart)
{
    auto m = makePrepared (2, 48000.0, 256);
    m->parameterSetValue (13, 0.0f);
    m->prepareToPlay (48000.0, 256);
    // Analog is switched on after preparing, so its crossfade is still in progress while these
    // blocks run.
    m->parameterSetValue (13, 1.0f); // ramps over 100 ms

    auto x = sine (0.5, 700.0, 48000.0, 256);
    juce::AudioSampleBuffer buffer (2, 256);
    double rightLevel = 0.0;
    for (int b = 0; b < 20; ++b)
    {
        buffer.copyFrom (0, 0, x.data(), 256);
        buffer.clear (1, 0, 256);
        process (*m, buffer);
        // Only the left channel carries signal. Twenty blocks of 256 (5120 samples) cover the
        // whole crossfade.
        rightLevel = std::max (rightLevel, rms (buffer.getReadPointer (1), 256));
    }
    EXPECT_LT (db (rightLevel), -70.0); // only noise and hum, nothing of the left channel
}

TEST (T8Module, SurplusOutputChannelsAreCleared)
{
    auto m = std::make_unique<Nqet8AudioProcessor>();
    // One input and two outputs, so channel 1 is a surplus output that arrives holding 0.7.
    m->setPlayConfigDetails (1, 2, 44100.0, 128);
    m->prepareToPlay (44100.0, 128);

    juce::AudioSampleBuffer buffer (2, 128);
    for (int k = 0; k < 128; ++k)
    {
        buffer.setSample (0, k, 0.1f);
        buffer.setSample (1, k, 0.7f);
    }
    process (*m, buffer);
    EXPECT_TRUE (allZero (buffer, 1));
    EXPECT_FALSE (allZero (buffer, 0));
}

TEST (T8Module, UnpreparedOrReleasedBlocksPassUnchanged)
{
    Nqet8AudioProcessor m;
    auto x = sine (0.5, 700.0, 44100.0, 64);
    juce::AudioSampleBuffer buffer (2, 64);
    buffer.copyFrom (0, 0, x.data(), 64);
    buffer.copyFrom (1, 0, x.data(), 64);
    // An unprepared processor leaves the samples exactly as they came in.
    process (m, buffer);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ (buffer.getSample (0, k), x[(size_t) k]);

    m.setPlayConfigDetails (2, 2, 44100.0, 64);
    m.prepareToPlay (44100.0, 64);
    m.releaseResources();
    // releaseResources drops the compressor's channels, and blocks after that pass through
    // untouched too.
    EXPECT_TRUE (m.compressor.channels.empty());
    process (m, buffer);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ (buffer.getSample (1, k), x[(size_t) k]);
}

TEST (T8Module, SettingsElementRoundTrip)
{
    Nqet8AudioProcessor a;
    // The Ratio value is 1.0, which stores position 2. The same position, not the raw value, is
    // what is saved.
    const float values[] { 0.7f, 0.2f, 0.5f, 1.0f, 0.3f, 1.0f, 0.5f, 0.1f, 0.9f, 0.25f, 1.0f, 1.0f, 1.0f, 0.0f };
    for (int i = 0; i < 14; ++i)
        a.parameterSetValue (i, values[i]);

    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    ASSERT_GT (blob.getSize(), 9u);
    // The blob begins with these four bytes and holds more than a bare header, and JUCE reads it
    // back as XML.
    EXPECT_EQ (juce::String (static_cast<const char*> (blob.getData()), 4), "VC2!");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VRTT8500SETTINGS");
    EXPECT_EQ (xml->getStringAttribute ("Version"), "1.2.0");
    EXPECT_EQ (xml->getAttributeName (0), "Version");
    EXPECT_EQ (xml->getAttributeName (7), "HPF");
    // The Mix attribute holds the float 0.3 written as a double with 20 decimals, and Ratio holds
    // the normalised value that the stored position reports.
    EXPECT_EQ (xml->getStringAttribute ("Mix"), "0.30000001192092895508");
    EXPECT_EQ (xml->getStringAttribute ("Ratio"), "1");

    Nqet8AudioProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (b.getParameter (i), a.getParameter (i)) << i;

    // Program changes are held off right after a restore.
    b.setCurrentProgram (1);
    EXPECT_EQ (b.getCurrentProgram(), 1);
    EXPECT_EQ (b.ratio, 2);
}

TEST (T8Module, OldSettingsConvertTheLevelTaper)
{
    // The lower-case tag of the older version is accepted, and a version before the taper has its
    // levels read as amounts.
    juce::XmlElement xml ("vrtt8500settings");
    xml.setAttribute ("Version", "1.0.9");
    xml.setAttribute ("Input", "0.3");
    xml.setAttribute ("Output", "0.1");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);

    Nqet8AudioProcessor m;
    // Mix is changed before the restore to show that attributes missing from the settings fall
    // back to defaults, not to the previous values.
    m.parameterSetValue (4, 0.2f);
    m.setStateInformation (blob.getData(), (int) blob.getSize());

    // Before the taper the stored value was the amount itself.
    EXPECT_NEAR (m.inputLevel.target, 0.3, 1.0e-6);
    EXPECT_NEAR (m.outputLevel.target, 0.1, 1.0e-6);
    EXPECT_EQ (m.mix.target, 1.0); // missing attributes take their defaults

    juce::XmlElement current ("VRTT8500SETTINGS");
    current.setAttribute ("Version", "1.2.0");
    current.setAttribute ("Input", "0.3");
    juce::AudioProcessor::copyXmlToBinary (current, blob);
    m.setStateInformation (blob.getData(), (int) blob.getSize());
    // From the current version onward, Input is a normalised value, so 0.3 passes through the
    // taper and gives 0.075.
    EXPECT_NEAR (m.inputLevel.target, 0.075, 1.0e-7);
}

TEST (T8Module, UnrecognisedSettingsChangeNothingButStartTheGuard)
{
    ClockedModule<Nqet8AudioProcessor> m;
    m.parameterSetValue (5, 1.0f);

    // Settings under another tag, a blob that has the right header but no usable settings after
    // it, and a null pointer are each rejected.
    juce::XmlElement other ("CORVEXSETTINGS");
    other.setAttribute ("Ratio", "0");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (other, blob);

    const char garbage[] { 'V', 'C', '2', '!', 5, 0, 0, 0, 'x' };
    m.setStateInformation (blob.getData(), (int) blob.getSize());
    m.setStateInformation (garbage, (int) sizeof (garbage));
    m.setStateInformation (nullptr, 0);
    EXPECT_EQ (m.ratio, 2);
    // Even a rejected load stamps the load time, which starts the guard against program changes.
    EXPECT_EQ (m.lastStateLoadTime, m.now);

    // One millisecond before the guard ends, a program change is still refused, so Ratio stays at
    // position 2.
    m.now += VRTModuleProcessor::programGuardMs - 1;
    m.setCurrentProgram (1);
    EXPECT_EQ (m.ratio, 2);
}

TEST (T8Module, LongerBlocksThanPreparedRunAsPreparedBlocks)
{
    auto a = makePrepared (2, 48000.0, 256);
    auto b = makePrepared (2, 48000.0, 256);
    for (auto* m : { a.get(), b.get() })
    {
        m->parameterSetValue (13, 0.0f);
        m->parameterSetValue (0, 0.8f);
        m->prepareToPlay (48000.0, 256);
    }

    auto x = sine (0.7, 330.0, 48000.0, 1000);
    juce::AudioSampleBuffer whole (2, 1000);
    whole.copyFrom (0, 0, x.data(), 1000);
    whole.copyFrom (1, 0, x.data(), 1000);
    // Both copies start identical. One goes through in a single call, the other in prepared-size
    // sections.
    auto chunked = whole;

    const float* scratch = a->rampBuffer.getReadPointer (0);
    process (*a, whole);
    // The 1000-sample block is handled without reallocating the scratch ramp buffer, which keeps
    // the pointer the same.
    EXPECT_EQ (a->rampBuffer.getReadPointer (0), scratch);

    for (int start = 0; start < 1000; start += 256)
    {
        // Each section points into the copy's own memory, so processing writes straight back into
        // it. The sections hold 256, 256, 256 and 232 samples.
        juce::AudioSampleBuffer section (chunked.getArrayOfWritePointers(), 2, start, std::min (256, 1000 - start));
        process (*b, section);
    }

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1000; ++k)
            ASSERT_EQ (whole.getSample (c, k), chunked.getSample (c, k)) << c << " " << k;
    // The outputs and the meter must match exactly, so splitting a long block has to behave like
    // separate prepared-size calls.
    EXPECT_EQ (a->gainReductionDb, b->gainReductionDb);
}
