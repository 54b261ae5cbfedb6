/*
 * Tests the WVN processor's parameter interface: 30 parameters, three blocks of nine (stereo, mid,
 * side) plus the mid/side switch, Analog and EQ In. The tests cover names, step counts and
 * defaults, the taper that turns amounts into stored values, list fields stored as table indices,
 * limiting of values out of range, text formatting and parsing, the pad law, the switch
 * thresholds, the mid/side switch on stereo and mono buses, and the factory programs. The two
 * local helpers restate the expected amount taper and pad law so stored values can be checked
 * against them.
 */
#include "engine/modules/TolvarWVNPluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using TolvarWVN::TolvarWvnAudioProcessor;

namespace
{
double taper (double v) { return std::min (std::max (2.125 * v - 1.125, 0.25 * v), v); }
// Linear in dB from −20 dB at 0 to 0 dB at 1, e.g. 0.7 gives −6 dB.
double padDb (double v) { return (1.0 - v) * -20.0; }
}

TEST (WVNParameters, NamesAndShortNamesPerSet)
{
    TolvarWvnAudioProcessor p;
    const char* names[] { "Hi atten. freq.", "Hi attenuation", "Hi boost", "Hi frequency", "Hi bandwidth",
                          "Low boost", "Low frequency", "Low attenuation", "Pad" };
    const char* shorts[] { "HiAttenFreq", "HiAtten", "HiBoost", "HiFreq", "HiQ", "LoBoost", "LoFreq", "LoAtten", "Pad" };
    const char* nameSuffix[] { "", " mid", " side" };
    const char* shortSuffix[] { "", "M", "S" };

    for (int i = 0; i < 27; ++i)
    {
        // The field comes from i % 9 and the suffix from i / 9, e.g. 12 is field 3 of the mid set.
        EXPECT_EQ (p.parameterGetName (i, 100), juce::String (names[i % 9]) + nameSuffix[i / 9]);
        EXPECT_EQ (p.getParameterShortName (i), juce::String (shorts[i % 9]) + shortSuffix[i / 9]);
    }

    // A length limit of 3 still returns the full name.
    EXPECT_EQ (p.parameterGetName (12, 3), "Hi frequency mid");
    EXPECT_EQ (p.getParameterShortName (26), "PadS");

    struct Case { int i; const char* name; const char* shortName; };
    // Indices 30 and −1 lie outside the parameter list and give empty names.
    for (const auto& c : { Case { 27, "Mid / Side", "ActiveChannel" }, Case { 28, "Analog", "Analog" }, Case { 29, "EQ In", "On" },
                           Case { 30, "", "" }, Case { -1, "", "" } })
    {
        EXPECT_EQ (p.parameterGetName (c.i, 100), c.name);
        EXPECT_EQ (p.getParameterShortName (c.i), c.shortName);
    }

    EXPECT_EQ (p.getParameters().size(), 30);
    // The host-facing parameter object reports the same name as parameterGetName.
    EXPECT_EQ (p.getParameters()[12]->getName (100), "Hi frequency mid");
}

TEST (WVNParameters, StepsAndDefaults)
{
    TolvarWvnAudioProcessor p;
    // List fields report their positions (3, 7, 3); continuous fields report 0x7fffffff.
    const int steps[] { 3, 0, 0, 7, 0, 0, 3, 0, 0 };
    const float defaults[] { 0.5f, 0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 1.0f };

    for (int i = 0; i < 27; ++i)
    {
        EXPECT_EQ (p.parameterGetNumSteps (i), steps[i % 9] == 0 ? 0x7fffffff : steps[i % 9]) << i;
        EXPECT_EQ (p.parameterGetDefaultValue (i), defaults[i % 9]) << i;
        // Construction state equals the defaults.
        EXPECT_FLOAT_EQ (p.parameterGetValue (i), defaults[i % 9]) << i;
    }

    EXPECT_EQ (p.parameterGetNumSteps (27), 3);
    EXPECT_EQ (p.parameterGetNumSteps (28), 2);
    EXPECT_EQ (p.parameterGetNumSteps (29), 2);
    EXPECT_EQ (p.parameterGetNumSteps (40), 0x7fffffff);
    EXPECT_EQ (p.parameterGetDefaultValue (27), 0.0f);
    EXPECT_EQ (p.parameterGetDefaultValue (28), 1.0f);
    EXPECT_EQ (p.parameterGetDefaultValue (29), 1.0f);
    EXPECT_EQ (p.parameterGetValue (28), 1.0f);
    EXPECT_EQ (p.parameterGetValue (29), 1.0f);
    // An index outside the list reads as 0.
    EXPECT_EQ (p.parameterGetValue (99), 0.0f);
    EXPECT_EQ (p.driveFactor, 7.65);
    EXPECT_EQ (p.activeChannel, 0);
    EXPECT_EQ (p.midSideMix.target, 0.0);
    EXPECT_FALSE (p.getParameters()[3]->isMetaParameter());

    // pad, analog and eqIn ramp from 0 toward 1 after construction (step 0.01, 100 steps).
    for (const auto* r : { &p.eqSettings[0].pad, &p.eqSettings[2].pad, &p.analog, &p.eqIn })
    {
        EXPECT_EQ (r->current, 0.0);
        EXPECT_EQ (r->target, 1.0);
        EXPECT_EQ (r->rampRemaining, 100);
        EXPECT_DOUBLE_EQ (r->step, 0.01);
    }
}

TEST (WVNParameters, AmountTaperStoresInternalAndReadsBack)
{
    struct Case { float v; double stored; };
    // The stored hi boost follows taper: 0.6 gives 0.15, 0.1 gives 0.025 and 0.9 gives 0.7875,
    // while reading back returns the normalised value.
    const Case cases[] { { 0.6f, 0.15 }, { 0.5f, 0.125 }, { 1.0f, 1.0 }, { 0.0f, 0.0 }, { 0.9f, 2.125 * 0.9f - 1.125 }, { 0.1f, 0.025 } };

    for (int set = 0; set < 3; ++set)
        for (const auto& c : cases)
        {
            TolvarWvnAudioProcessor p;
            p.parameterSetValue (set * 9 + 2, c.v);
            p.parameterSetValue (set * 9 + 5, c.v);
            p.parameterSetValue (set * 9 + 7, c.v);
            EXPECT_NEAR (p.eqSettings[set].hiBoost, c.stored, 1e-7);
            EXPECT_NEAR (p.eqSettings[set].loBoost, taper (c.v), 1e-12);
            EXPECT_NEAR (p.eqSettings[set].loAtten, taper (c.v), 1e-12);
            EXPECT_NEAR (p.parameterGetValue (set * 9 + 2), c.v, 1e-6);
            EXPECT_NEAR (p.parameterGetValue (set * 9 + 7), c.v, 1e-6);
        }
}

TEST (WVNParameters, ListsStoreIndicesAndReadBack)
{
    TolvarWvnAudioProcessor p;
    struct Case { int field; int positions; float v; int index; };
    const Case cases[] { { 0, 3, 0.0f, 0 }, { 0, 3, 0.74f, 1 }, { 0, 3, 0.76f, 2 }, { 3, 7, 0.5f, 3 }, { 3, 7, 1.0f, 6 },
                         { 3, 7, 4.0f / 6.0f, 4 }, { 6, 3, 0.2f, 0 }, { 6, 3, 1.0f, 2 } };

    for (const auto& c : cases)
    {
        p.parameterSetValue (9 + c.field, c.v);
        const auto& s = p.eqSettings[1];
        const int stored = c.field == 0 ? s.hiAttenFreq : c.field == 3 ? s.hiFreq : s.loFreq;
        EXPECT_EQ (stored, c.index);
        // Reading back gives index / (positions − 1), so 4/6 on the hi frequency list returns 4/6
        // again.
        EXPECT_FLOAT_EQ (p.parameterGetValue (9 + c.field), (float) c.index / (float) (c.positions - 1));
    }
}

TEST (WVNParameters, ValuesOutsideTheRangeNeverIndexOutOfTables)
{
    TolvarWvnAudioProcessor p;

    // Large, negative, infinite and NaN values must all read back within [0, 1] and keep the
    // stored indices, amounts, pad gain and mid/side choice inside their tables.
    for (float v : { 10.0f, 2.0f, -3.0f, std::numeric_limits<float>::infinity(), std::nanf ("") })
    {
        for (int i = 0; i < 30; ++i)
        {
            p.parameterSetValue (i, v);
            const float back = p.parameterGetValue (i);
            EXPECT_GE (back, 0.0f) << i << " " << v;
            EXPECT_LE (back, 1.0f) << i << " " << v;
            (void) p.parameterGetText (i, v, 100);
        }

        for (const auto& s : p.eqSettings)
        {
            EXPECT_TRUE (s.hiAttenFreq >= 0 && s.hiAttenFreq <= 2);
            EXPECT_TRUE (s.hiFreq >= 0 && s.hiFreq <= 6);
            EXPECT_TRUE (s.loFreq >= 0 && s.loFreq <= 2);
            EXPECT_TRUE (s.hiBoost >= 0.0 && s.hiBoost <= 1.0);
            EXPECT_TRUE (s.pad.target >= 0.1 - 1e-12 && s.pad.target <= 1.0);
        }

        EXPECT_TRUE (p.activeChannel >= 0 && p.activeChannel <= 2);
    }
}

TEST (WVNParameters, TextsPerConvention)
{
    TolvarWvnAudioProcessor p;
    struct Case { int i; float v; const char* text; };
    // Amounts show ten times the value to one decimal (0.37 gives 3.7), and Pad shows padDb, e.g.
    // 0.876 gives −2.48 dB, printed as −2.5dB.
    const Case cases[] {
        { 0, 0.0f, "10kHz" }, { 0, 0.5f, "15kHz" }, { 0, 1.0f, "20kHz" },
        { 1, 0.37f, "3.7" }, { 2, 1.0f, "10.0" }, { 4, 0.0f, "0.0" },
        { 3, 0.0f, "3kHz" }, { 12, 0.5f, "6kHz" }, { 21, 4.0f / 6.0f, "8kHz" }, { 3, 5.0f / 6.0f, "10kHz" }, { 3, 1.0f, "16kHz" },
        { 6, 0.0f, "30Hz" }, { 15, 0.5f, "60Hz" }, { 24, 1.0f, "100Hz" },
        { 8, 0.7f, "-6.0dB" }, { 8, 0.5f, "-10.0dB" }, { 17, 0.0f, "-20.0dB" }, { 26, 1.0f, "0.0dB" }, { 8, 0.876f, "-2.5dB" },
        { 27, 0.0f, "Normal" }, { 27, 0.5f, "Mid" }, { 27, 1.0f, "Side" },
        { 28, 0.4f, "Off" }, { 28, 0.5f, "On" }, { 29, 1.0f, "On" }, { 29, 0.0f, "Off" },
        { 30, 0.5f, "" }, { -2, 0.5f, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.parameterGetText (c.i, c.v, 100), c.text) << c.i << " " << c.v;
}

TEST (WVNParameters, ParsingTexts)
{
    TolvarWvnAudioProcessor p;
    struct Case { int i; const char* text; float value; };
    // Units are matched without regard to case; the switches read as on for text starting with
    // "on" in any case, but a leading space gives off, and unparsable or out-of-range input gives
    // 0.
    const Case cases[] {
        { 3, "8KHZ", 4.0f / 6.0f }, { 3, "16khz", 1.0f }, { 3, "7kHz", 0.5f }, { 0, "20KHZ", 1.0f }, { 0, "12kHz", 0.5f },
        { 6, "100hz", 1.0f }, { 6, "45Hz", 0.5f },
        { 8, "-10.0dB", 0.5f }, { 8, "-6.0dB", 0.7f }, { 8, "0.0dB", 1.0f }, { 26, "-20dB", 0.0f },
        { 1, "3.7", 0.37f }, { 2, " 10", 1.0f }, { 5, "abc", 0.0f },
        { 27, "side", 1.0f }, { 27, "MID", 0.5f }, { 27, "stereo", 0.0f },
        { 28, "On", 1.0f }, { 28, "on", 1.0f }, { 28, "ON air", 1.0f }, { 29, "Onward", 1.0f }, { 29, "Off", 0.0f }, { 29, " On", 0.0f },
        { 30, "On", 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (p.parameterGetValueForText (c.i, c.text), c.value, 1e-6) << c.i << " '" << c.text << "'";

    // Pad text round trip at every tenth.
    for (int k = 0; k <= 10; ++k)
    {
        const float v = (float) k / 10.0f;
        EXPECT_NEAR (p.parameterGetValueForText (8, p.parameterGetText (8, v, 100)), v, 1e-6);
    }
}

TEST (WVNParameters, PadLaw)
{
    TolvarWvnAudioProcessor p;
    for (float v : { 0.0f, 0.5f, 0.7f, 0.876f, 1.0f })
    {
        p.parameterSetValue (8, v);
        // Pad target gain is 10^(padDb/20), e.g. 0.5 gives −10 dB, about 0.3162.
        EXPECT_NEAR (p.eqSettings[0].pad.target, std::pow (10.0, padDb (v) / 20.0), 1e-9);
        EXPECT_NEAR (p.parameterGetValue (8), v, 1e-6);
    }
    p.parameterSetValue (8, 0.0f);
    // At 0 the gain is exactly 0.1, the −20 dB floor.
    EXPECT_NEAR (p.eqSettings[0].pad.target, 0.1, 1e-12);
}

TEST (WVNParameters, SwitchesAndBoostSaturation)
{
    TolvarWvnAudioProcessor p;
    // Analog below 0.5 turns off and clears boost saturation on all three filter sets.
    p.parameterSetValue (28, 0.2f);
    EXPECT_EQ (p.analog.target, 0.0);
    EXPECT_FALSE (p.stereoFilters.boostSaturation);
    EXPECT_FALSE (p.midFilters.boostSaturation);
    EXPECT_FALSE (p.sideFilters.boostSaturation);
    p.parameterSetValue (28, 0.5f);
    EXPECT_EQ (p.analog.target, 1.0);
    EXPECT_TRUE (p.sideFilters.boostSaturation);

    // EQ In switches off below 0.5 and reads back as exactly 0.
    p.parameterSetValue (29, 0.49f);
    EXPECT_EQ (p.eqIn.target, 0.0);
    EXPECT_EQ (p.parameterGetValue (29), 0.0f);
}

TEST (WVNParameters, MidSideSwitchOnStereoAndMonoBuses)
{
    TolvarWvnAudioProcessor stereo;
    stereo.setPlayConfigDetails (2, 2, 48000.0, 512);
    // On a stereo bus the switch is taken: 1.0 gives Side (activeChannel 2) and 0.5 gives Mid (1).
    stereo.parameterSetValue (27, 1.0f);
    EXPECT_EQ (stereo.activeChannel, 2);
    EXPECT_EQ (stereo.midSideMix.target, 1.0);
    stereo.parameterSetValue (27, 0.5f);
    EXPECT_EQ (stereo.activeChannel, 1);
    EXPECT_EQ (stereo.parameterGetValue (27), 0.5f);
    stereo.parameterSetValue (27, 0.0f);
    EXPECT_EQ (stereo.midSideMix.target, 0.0);

    TolvarWvnAudioProcessor mono;
    mono.setPlayConfigDetails (1, 1, 48000.0, 512);
    EXPECT_EQ (mono.numInputChannels, 1);
    // On a mono bus the switch is ignored: activeChannel stays 0 and the parameter reads 0.
    mono.parameterSetValue (27, 0.5f);
    EXPECT_EQ (mono.activeChannel, 0);
    EXPECT_EQ (mono.parameterGetValue (27), 0.0f);
    EXPECT_EQ (mono.midSideMix.target, 0.0);
}

TEST (WVNParameters, ProgramsHoldTheFactoryValues)
{
    TolvarWvnAudioProcessor p;
    const char* names[] { "Default", "BASS- Guitar", "DRUMS- Bright Overheads", "DRUMS- Kick Rock", "DRUMS- Snare Deep",
                          "MIX- Drum Bus", "MIX- Master Bus Enhancer", "MIX- Stereo High Spread", "VOCALS- Airy Lead",
                          "VOCALS- Female", "VOCALS- Male" };
    EXPECT_EQ (p.getNumPrograms(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);
    // Index 11 is past the last of the 11 programs and has no name.
    EXPECT_EQ (p.getProgramName (11), "");

    // Normalised values after selecting each program (stereo block; program 7: side block).
    struct Row { int program; int set; float v[9]; };
    // Each row gives the nine normalised values of the one block the program writes; only program
    // 7 writes the side block.
    const Row rows[] {
        { 0, 0, { 0.5f, 0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 1 } },
        { 1, 0, { 0.5f, 1, 1, 0, 0.268f, 0.776f, 0.5f, 0.088f, 0.876f } },
        { 2, 0, { 0.5f, 0.636f, 0.832f, 0.5f, 1, 0.655516f, 0.5f, 0.28f, 1 } },
        { 3, 0, { 0.5f, 0.636f, 0.832f, 0.5f, 1, 0.655516f, 0.5f, 0.28f, 1 } },
        { 4, 0, { 0.5f, 0.671875f, 0.906594f, 0.5f, 0.772f, 1, 0.5f, 0.84275f, 1 } },
        { 5, 0, { 0, 0.212f, 0.808f, 1.0f / 6, 0.8328281f, 0.612f, 0.5f, 0.272f, 0.98f } },
        { 6, 0, { 0.5f, 0.212f, 0.808f, 1.0f / 6, 0.8328281f, 0.612f, 0, 0.272f, 0.98f } },
        { 7, 2, { 0.5f, 0.064140625f, 0.712f, 5.0f / 6, 0.7806406f, 0.0410156f, 0, 0, 1 } },
        { 8, 0, { 1, 0.12890625f, 1, 1, 0.34040624f, 0.072f, 0.5f, 0, 1 } },
        { 9, 0, { 0.5f, 0.28304687f, 0.724f, 4.0f / 6, 0.90000004f, 0.432f, 0.5f, 0.341156f, 1 } },
        { 10, 0, { 0.5f, 0.572f, 0.736f, 0.5f, 1, 0.504f, 0.5f, 0.232f, 1 } },
    };

    for (const auto& r : rows)
    {
        p.setCurrentProgram (r.program);
        EXPECT_EQ (p.getCurrentProgram(), r.program);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR (p.parameterGetValue (r.set * 9 + k), r.v[k], 2e-5) << "program " << r.program << " field " << k;

        // The other blocks hold the defaults.
        for (int set = 0; set < 3; ++set)
        {
            if (set == r.set)
                continue;
            for (int k = 0; k < 9; ++k)
                EXPECT_FLOAT_EQ (p.parameterGetValue (set * 9 + k), p.parameterGetDefaultValue (k));
        }

        // Only program 7 selects Side; every program keeps drive, Analog and EQ In unchanged.
        EXPECT_EQ (p.activeChannel, r.program == 7 ? 2 : 0);
        EXPECT_EQ (p.midSideMix.target, r.program == 7 ? 1.0 : 0.0);
        EXPECT_EQ (p.driveFactor, 7.65);
        EXPECT_EQ (p.analog.target, 1.0);
        EXPECT_EQ (p.eqIn.target, 1.0);
    }

    // Pad gains stated for programs 1 and 5.
    p.setCurrentProgram (1);
    // Program 1's pad of 0.876 gives (1 − 0.876) × −20 = −2.48 dB.
    EXPECT_NEAR (20 * std::log10 (p.eqSettings[0].pad.target), -2.48, 1e-4);
    p.setCurrentProgram (5);
    // Program 5's pad of 0.98 gives −0.4 dB.
    EXPECT_NEAR (20 * std::log10 (p.eqSettings[0].pad.target), -0.4, 1e-4);

    // Program numbers above the range select the last program, those below it the first.
    p.setCurrentProgram (42);
    EXPECT_EQ (p.getCurrentProgram(), 10);
    p.setCurrentProgram (-3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}
