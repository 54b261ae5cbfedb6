/*
 * Checks the module's parameter surface: its names, steps and defaults, text formatting and
 * parsing, and how normalised values map to internal fields such as inputGain.target, hiBoost and
 * the list indices. It also covers linked gains mirroring each other with host notification,
 * factory programs, and the saved state in both its binary layout and XML form, including
 * migration. The threaded tests show the ordering rule: once processBlock has run on another
 * thread, changes made on this thread are parked and applied by the next block, in the order they
 * were made. CountingListener records host notifications, and ClockedModule supplies a settable
 * clock for the program guard.
 */
#include "R4TestSupport.h"
#include "ClockedModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

using TolvarR4::Tr4500AudioProcessor;

namespace
{
// One expected row per parameter index. A steps value of 0 marks a continuous parameter, which the
// module reports as 0x7fffffff steps.
struct ParameterCase
{
    const char* name;
    const char* shortName;
    int steps;        // 0 = continuous
    float defaultValue;
};

// Row i describes parameter index i, for 0 to 16.
const ParameterCase parameterTable[] {
    { "Input gain", "Gain", 0, 0.5f },           { "Output level", "Output", 0, 0.5f },
    { "Link", "Link", 2, 1.0f },                 { "Hi boost", "HiBoost", 0, 0.0f },
    { "Hi frequency", "HiFreq", 3, 0.5f },       { "Low boost", "LowBoost", 0, 0.0f },
    { "Low frequency", "LowFreq", 3, 0.5f },     { "EQ on", "Eq", 2, 1.0f },
    { "Polarity", "Pol", 2, 0.0f },              { "Analog", "Analog", 2, 1.0f },
    { "Lowpass frequency", "LP", 0, 1.0f },      { "Lowpass slope", "LPSlope", 5, 0.25f },
    { "Low filter on", "LPOn", 2, 0.0f },        { "Highpass frequency", "HP", 0, 0.0f },
    { "Highpass slope", "HPSlope", 5, 0.25f },   { "High filter on", "HPOn", 2, 0.0f },
    { "Bypass", "Bypass", 2, 0.0f },
};

// Records each parameter-change notification as an (index, value) pair, so a test can tell which
// change reached the host and how often.
struct CountingListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        calls.push_back ({ index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> calls;
};
} // namespace

TEST (R4Parameters, NamesShortNamesStepsDefaultsAndMetaFlags)
{
    Tr4500AudioProcessor m;
    ASSERT_EQ (m.getNumModuleParameters(), 17);
    ASSERT_EQ (m.getParameters().size(), 17);

    for (int i = 0; i < 17; ++i)
    {
        const auto& c = parameterTable[i];
        SCOPED_TRACE (i);
        EXPECT_EQ (m.parameterGetName (i, 100), c.name);
        EXPECT_EQ (m.getParameterShortName (i), c.shortName);
        EXPECT_EQ (m.parameterGetNumSteps (i), c.steps == 0 ? 0x7fffffff : c.steps);
        EXPECT_EQ (m.parameterGetDefaultValue (i), c.defaultValue);
        // Construction state equals the defaults.
        EXPECT_FLOAT_EQ (m.getParameter (i), c.defaultValue);
        // Only the two gains, indices 0 and 1, are meta parameters, since through Link each can
        // move the other.
        EXPECT_EQ (m.getParameters()[i]->isMetaParameter(), i <= 1);
    }

    // Indices outside 0 to 16 give empty texts, zero values and 0x7fffffff steps, and setting one
    // changes nothing.
    for (int i : { -1, 17, 100 })
    {
        EXPECT_EQ (m.parameterGetName (i, 100), juce::String());
        EXPECT_EQ (m.getParameterShortName (i), juce::String());
        EXPECT_EQ (m.parameterGetText (i, 0.5f, 100), juce::String());
        EXPECT_EQ (m.parameterGetValue (i), 0.0f);
        EXPECT_EQ (m.parameterGetValueForText (i, "1"), 0.0f);
        EXPECT_EQ (m.parameterGetNumSteps (i), 0x7fffffff);
        m.parameterSetValue (i, 1.0f); // ignored
    }
}

TEST (R4Parameters, ValueTexts)
{
    struct Case { int index; float v; const char* text; };
    // Gains and boosts show 10 · v with one decimal. Switches turn On from 0.5, so 0.49 reads Off.
    // Lists and slopes show their step label.
    const Case cases[] {
        { 0, 0.5f, "5.0" },  { 1, 0.25f, "2.5" },   { 3, 1.0f, "10.0" }, { 5, 0.03f, "0.3" },
        { 2, 0.0f, "Off" },  { 2, 0.5f, "On" },     { 7, 1.0f, "On" },   { 8, 0.49f, "Off" },
        { 9, 1.0f, "On" },   { 12, 1.0f, "On" },    { 15, 0.0f, "Off" },
        { 16, 0.0f, "In" },  { 16, 1.0f, "Byp" },
        { 4, 0.0f, "6kHz" }, { 4, 0.5f, "10kHz" },  { 4, 1.0f, "16kHz" },
        { 6, 0.0f, "30Hz" }, { 6, 0.5f, "60Hz" },   { 6, 1.0f, "100Hz" },
        { 11, 0.0f, "6dB" }, { 11, 0.25f, "12dB" }, { 11, 0.5f, "18dB" }, { 14, 0.75f, "24dB" }, { 14, 1.0f, "36dB" },
        { 10, 1.0f, "20.0kHz" }, { 13, 0.0f, "20Hz" }, { 10, 0.5f, "632Hz" },
    };

    Tr4500AudioProcessor m;
    for (const auto& c : cases)
        EXPECT_EQ (m.parameterGetText (c.index, c.v, 100), c.text) << "index " << c.index << " v " << c.v;

    // Frequency text: 10^(3v + log10 20) Hz, kHz with one decimal from 1000 Hz.
    for (float v : { 0.3f, 0.6667f, 0.9f })
    {
        // For example, v = 0.3 gives 158.9 Hz, shown as "159Hz", and v = 0.9 gives about 10024 Hz,
        // shown as "10.0kHz".
        const double f = std::pow (10.0, 3.0 * v + 1.3010299957);
        char text[32];
        if (f >= 1000.0)
            std::snprintf (text, sizeof (text), "%.1fkHz", f / 1000.0);
        else
            std::snprintf (text, sizeof (text), "%.0fHz", f);
        const juce::String expected (text);
        EXPECT_EQ (m.parameterGetText (10, v, 100), expected);
    }
}

TEST (R4Parameters, TextParsing)
{
    // Inverse of the frequency law: (log10 f − log10 20) / 3, so 2000 Hz maps to 0.6667.
    const auto freq = [] (double f) { return (float) ((std::log10 (f) - 1.3010299957) / 3.0); };

    struct Case { int index; const char* text; float expected; };
    // Numbers may carry leading spaces and units and are not clamped ("12" gives 1.2), and
    // unreadable text gives 0. Switches need exactly "on" in any case. Bypass accepts text
    // starting with b. Unlisted list texts such as "7kHz" and "90Hz" give the middle step, and
    // unreadable slope text gives 0.25. A continuous frequency takes only "kHz" in that exact
    // case: "2KHZ" reads as 2 Hz, and a bare number as Hz.
    const Case cases[] {
        { 0, "5.0", 0.5f },  { 0, " 7.5 dB", 0.75f }, { 3, "abc", 0.0f }, { 5, "12", 1.2f },
        { 2, "On", 1.0f },   { 2, "on", 1.0f },  { 2, "ON", 1.0f },  { 2, "On ", 0.0f }, { 2, "Onx", 0.0f }, { 2, "Off", 0.0f },
        { 16, "Byp", 1.0f }, { 16, "b", 1.0f },  { 16, "bypass", 1.0f }, { 16, "In", 0.0f }, { 16, "xb", 0.0f },
        { 4, "10kHz", 0.5f }, { 4, "10KHZ", 0.5f }, { 4, "6khz", 0.0f }, { 4, "16kHz", 1.0f }, { 4, "7kHz", 0.5f },
        { 6, "30hz", 0.0f }, { 6, "100Hz", 1.0f }, { 6, "90Hz", 0.5f },
        { 11, "6dB", 0.0f }, { 11, "36DB", 1.0f }, { 14, "24dB", 0.75f }, { 14, "nonsense", 0.25f },
        { 10, "2kHz", freq (2000.0) }, { 13, "20Hz", freq (20.0) }, { 10, "2KHZ", freq (2.0) },
        { 13, "500", freq (500.0) },
    };

    Tr4500AudioProcessor m;
    for (const auto& c : cases)
        EXPECT_NEAR (m.parameterGetValueForText (c.index, c.text), c.expected, 1.0e-6f) << "index " << c.index << " text " << c.text;

    EXPECT_NEAR (m.parameterGetValueForText (10, "2kHz"), 0.6667f, 1.0e-4f);
}

TEST (R4Parameters, StoringLawsAndReadBack)
{
    Tr4500AudioProcessor m;
    // Link off, so that setting the input gain leaves the output untouched.
    m.setParameter (2, 0.0f); // link off

    // Gains: target 10^((48v - 24)/20), read back through the dB law.
    for (float v : { 0.0f, 0.1f, 0.5f, 0.75f, 1.0f })
    {
        m.setParameter (0, v);
        // The law is computed through float and then floored at 0.01; at v = 0 it gives 0.063.
        EXPECT_NEAR (m.inputGain.target, std::max (0.01, (double) (float) std::pow (10.0, (48.0 * v - 24.0) / 20.0)), 1.0e-6);
        EXPECT_NEAR (m.getParameter (0), v, 1.0e-6f);
    }

    // Boost taper: stored min(max(2.125v - 1.125, 0.25v), v), read back exactly.
    for (float v : { 0.0f, 0.1f, 0.15f, 0.5f, 0.9f, 1.0f })
    {
        m.setParameter (3, v);
        // The taper is 0.25v below v = 0.6, where 2.125v − 1.125 takes over and reaches 1 at v =
        // 1. For example, 0.5 stores 0.125 and 0.9 stores 0.7875.
        const double expected = std::min (std::max (2.125 * v - 1.125, 0.25 * v), (double) v);
        EXPECT_NEAR (m.hiBoost, expected, 1.0e-9);
        EXPECT_NEAR (m.getParameter (3), v, 1.0e-6f);
        m.setParameter (5, v);
        EXPECT_NEAR (m.lowBoost, expected, 1.0e-9);
    }

    struct ListCase { int index; float v; int expected; float readBack; };
    // Lists store round(v · (steps − 1)): on the 5-step slope, 0.12 gives 0.48 and so step 0,
    // while 0.13 gives 0.52 and so step 1. Read-back is step / (steps − 1).
    const ListCase lists[] {
        { 4, 0.0f, 0, 0.0f }, { 4, 0.3f, 1, 0.5f }, { 4, 0.76f, 2, 1.0f },
        { 6, 0.24f, 0, 0.0f }, { 6, 0.26f, 1, 0.5f },
        { 11, 0.12f, 0, 0.0f }, { 11, 0.13f, 1, 0.25f }, { 14, 0.9f, 4, 1.0f }, { 14, 0.6f, 2, 0.5f },
    };

    for (const auto& c : lists)
    {
        m.setParameter (c.index, c.v);
        const int stored = c.index == 4 ? m.hiFreq : c.index == 6 ? m.lowFreq : c.index == 11 ? m.lpSlope : m.hpSlope;
        EXPECT_EQ (stored, c.expected) << c.index << " " << c.v;
        EXPECT_EQ (m.getParameter (c.index), c.readBack);
    }

    for (int i : { 7, 8, 9, 16 })
    {
        m.setParameter (i, 0.6f);
        EXPECT_EQ (m.getParameter (i), 1.0f);
        m.setParameter (i, 0.4f);
        EXPECT_EQ (m.getParameter (i), 0.0f);
    }

    m.setParameter (10, 0.3f);
    // The lowpass frequency is stored as the normalised value, not in hertz.
    EXPECT_EQ (m.lpFreq, (double) 0.3f);
    m.setParameter (12, 0.5f);
    EXPECT_TRUE (m.lpOn);
}

TEST (R4Parameters, LinkMirrorsTheOtherGainAndTellsTheHostOnce)
{
    Tr4500AudioProcessor m;
    CountingListener listener;
    m.addListener (&listener);

    // Link is on by default, so the output gain moves to the mirrored value.
    m.setParameter (0, 0.75f); // +12 dB in
    EXPECT_NEAR (m.getParameter (1), 0.25f, 1.0e-6f);
    EXPECT_NEAR (m.outputGain.target, std::pow (10.0, -12.0 / 20.0), 1.0e-6);
    // Only the mirrored parameter, index 1, is reported to the listener; the gain set directly is
    // not.
    ASSERT_EQ (listener.calls.size(), 1u);
    EXPECT_EQ (listener.calls[0].first, 1);
    EXPECT_FLOAT_EQ (listener.calls[0].second, 0.25f);

    // Already mirrored: nothing further reaches the host.
    m.setParameter (1, 0.25f);
    EXPECT_EQ (listener.calls.size(), 1u);

    // Output moved: the input follows.
    m.setParameter (1, 0.5f);
    EXPECT_NEAR (m.getParameter (0), 0.5f, 1.0e-6f);
    ASSERT_EQ (listener.calls.size(), 2u);
    EXPECT_EQ (listener.calls[1].first, 0);

    // Link off: the other gain stays.
    m.setParameter (2, 0.0f);
    m.setParameter (0, 1.0f);
    EXPECT_NEAR (m.getParameter (1), 0.5f, 1.0e-6f);
    EXPECT_EQ (listener.calls.size(), 2u);

    m.removeListener (&listener);
}

TEST (R4Parameters, ProgramsCarryTheirValuesRampAndNeverNotify)
{
    // Each row holds the program index and name, the input gain as a linear factor, the stored hi
    // boost, the list indices, the lowpass switch and the normalised highpass frequency.
    struct Case { int index; const char* name; float input; float hiBoost; int hiFreq; int lpSlope; bool lpOn; float hpFreq; int hpSlope; };
    const Case cases[] {
        { 0, "Default", 1.0f, 0.0f, 1, 1, false, 0.0f, 1 },
        { 1, "BASS- Overdrive And Fat", 1.0452015f, 0.6515f, 0, 0, true, 0.048f, 2 },
        { 5, "FILTER-  Automated LPF and HPF", 1.0f, 0.0f, 1, 4, true, 0.0f, 4 },
        { 6, "GUITAR- Overdrive", 15.848933f, 1.0f, 0, 0, true, 0.268f, 2 },
        { 9, "VOCALS- Overdriven Telephone", 15.848933f, 0.949f, 1, 3, true, 0.48799998f, 3 },
        { 10, "VOCALS- Warm", 3.0874505f, 0.15f, 1, 0, true, 0.27199998f, 2 },
    };

    Tr4500AudioProcessor m;
    r4test::prepareModule (m);
    CountingListener listener;
    m.addListener (&listener);

    // Programs 0 to 10 exist, and an out-of-range program has an empty name.
    EXPECT_EQ (m.getNumPrograms(), 11);
    EXPECT_EQ (m.getProgramName (11), juce::String());
    EXPECT_EQ (m.getProgramName (-1), juce::String());
    EXPECT_EQ (m.getProgramName (4), "DRUMS- Use me on every channel");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (m.getProgramName (c.index), c.name);
        m.setCurrentProgram (c.index);
        EXPECT_EQ (m.getCurrentProgram(), c.index);
        // Each setting is the one its reported value stores, within float rounding of the record.
        EXPECT_EQ (m.inputGain.target, (double) Tr4500AudioProcessor::gainForValue (m.getParameter (0)));
        EXPECT_NEAR (m.inputGain.target, (double) c.input, 1.0e-6 * c.input);
        // With Link on, the output gain is always the reciprocal of the input gain.
        EXPECT_NEAR (m.outputGain.target * m.inputGain.target, 1.0, 1.0e-6); // linked reciprocals
        EXPECT_NEAR (m.hiBoost, (double) c.hiBoost, 1.0e-7);
        EXPECT_EQ (m.hiFreq, c.hiFreq);
        EXPECT_EQ (m.lpSlope, c.lpSlope);
        EXPECT_EQ (m.lpOn, c.lpOn);
        EXPECT_EQ (m.hpFreq, (double) c.hpFreq);
        EXPECT_EQ (m.hpSlope, c.hpSlope);
        EXPECT_TRUE (m.link);
        EXPECT_EQ (m.driveFactor, 7.65);
        EXPECT_EQ (m.analog.target, 1.0);
        EXPECT_EQ (m.bypass.target, 0.0);
    }

    // The gains ramp towards the program's values over 0.1 s (4800 samples) instead of jumping.
    m.setCurrentProgram (0);
    juce::AudioSampleBuffer buffer (2, 4800);
    juce::MidiBuffer midi;
    buffer.clear();
    // One 4800-sample block completes the ramp to program 0's unity gain, so the next ramp starts
    // from 1.0.
    m.processBlock (buffer, midi);
    EXPECT_NEAR (m.inputGain.current, 1.0, 1.0e-6);

    m.setCurrentProgram (6);
    juce::AudioSampleBuffer half (2, 2400);
    half.clear();
    m.processBlock (half, midi);
    EXPECT_EQ (m.inputGain.rampRemaining, 2400);
    // The ramp is linear in dB, so halfway to 15.85 (+24 dB) it sits at √15.85 ≈ 3.98 (+12 dB).
    EXPECT_NEAR (m.inputGain.current, std::sqrt (15.848933), 1.0e-3); // halfway on the dB scale
    half.clear();
    m.processBlock (half, midi);
    EXPECT_EQ (m.inputGain.rampRemaining, 0);
    EXPECT_NEAR (m.inputGain.current, 15.848933, 1.0e-3);

    EXPECT_TRUE (listener.calls.empty());
    m.removeListener (&listener);
}

TEST (R4Parameters, SettingsElementRoundTrip)
{
    Tr4500AudioProcessor source;
    // Link off first, so all 17 values, gains included, are stored as set.
    source.setParameter (2, 0.0f);
    const float values[] { 0.3f, 0.62f, 0.0f, 0.2f, 1.0f, 0.7f, 0.0f, 0.0f, 1.0f, 0.0f, 0.81f, 1.0f, 1.0f, 0.123f, 0.5f, 1.0f, 1.0f };
    for (int i = 0; i < 17; ++i)
        source.setParameter (i, values[i]);

    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    // The blob is a 4-byte tag, then a 4-byte little-endian text length, then the XML text, then a
    // zero byte. Its size is therefore text length + 9.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String ((const char*) blob.getData(), 4), "VC2!");
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    const auto text = juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<VRTR4500SETTINGS Version=\"1.2.0\" Gain=\"")) << text;
    // Values are written with %.20g of the stored float, so 0.2f appears with its exact binary
    // expansion.
    EXPECT_TRUE (text.contains (" HiBoost=\"0.20000000298023223877\"")); // %.20g of the float 0.2
    EXPECT_TRUE (text.contains (" Link=\"0\""));
    EXPECT_TRUE (text.contains (" HiFreq=\"1\""));
    EXPECT_TRUE (text.endsWith (" Bypass=\"1\"/>"));

    ClockedModule<Tr4500AudioProcessor> restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (restored.getParameter (i), source.getParameter (i)) << i;

    // A program change within the guard after a restore is held off.
    restored.now += VRTModuleProcessor::programGuardMs - 1;
    restored.setCurrentProgram (6);
    EXPECT_EQ (restored.getCurrentProgram(), 6);
    // The program number changes, but the restored gain is kept.
    EXPECT_EQ (restored.getParameter (0), source.getParameter (0));
}

TEST (R4Parameters, SettingsElementRejectsOtherTagsAndMigratesOldBoosts)
{
    const auto blobFor = [] (const juce::String& xmlText)
    {
        juce::MemoryBlock blob;
        // Wraps XML text in the same binary framing that getStateInformation produces.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), blob);
        return blob;
    };

    {
        Tr4500AudioProcessor m;
        // A different root tag is ignored, so HiBoost keeps its default of 0.
        const auto blob = blobFor ("<CORVEXSETTINGS Version=\"1.2.0\" HiBoost=\"0.5\"/>");
        m.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (m.getParameter (3), 0.0f);
        m.setStateInformation ("junk", 4);
        EXPECT_EQ (m.getParameter (3), 0.0f);
        m.setStateInformation (nullptr, 100); // a size without data reads nothing
        EXPECT_EQ (m.getParameter (3), 0.0f);
    }

    // Maps an old boost value onto the current taper. 0.1 gives max(0.1, min(0.582, 0.4)) = 0.4,
    // and 0.5 gives about 0.765.
    const auto migrate = [] (float v) { return (float) std::max ((double) v, std::min ((v + 1.125) / 2.125, 4.0 * v)); };

    struct Case { const char* version; float stored; float expected; };
    const Case cases[] {
        { "Version=\"1.0.9\"", 0.1f, 0.4f },
        { "Version=\"1.0.9\"", 0.5f, migrate (0.5f) },
        { "", 0.5f, migrate (0.5f) },
        { "Version=\"1.1.0\"", 0.5f, 0.5f },
        { "Version=\"1.2.0\"", 0.1f, 0.1f },
    };

    for (const auto& c : cases)
    {
        Tr4500AudioProcessor m;
        const auto blob = blobFor (juce::String ("<vrtr4500settings ") + c.version + " HiBoost=\"" + juce::String (c.stored)
                                   + "\" LowBoost=\"" + juce::String (c.stored) + "\" Gain=\"0.75\"/>");
        m.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (m.getParameter (3), c.expected, 1.0e-6f) << c.version;
        EXPECT_NEAR (m.getParameter (5), c.expected, 1.0e-6f) << c.version;
        // Link is cleared first, so the gains are restored as stored (missing -> default).
        EXPECT_NEAR (m.getParameter (0), 0.75f, 1.0e-6f);
        EXPECT_NEAR (m.getParameter (1), 0.5f, 1.0e-6f);
        // Attributes that are missing fall back to their defaults: Output 0.5, Link on and LP
        // slope 0.25.
        EXPECT_EQ (m.getParameter (2), 1.0f);
        EXPECT_EQ (m.getParameter (11), 0.25f);
    }
}

TEST (R4Parameters, LinkSurvivesHostsThatEchoChangesBack)
{
    // A host that sets the reported value again from inside the notification.
    struct EchoingHost : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
        {
            ++calls;
            // Echoes the value back into the module from inside the notification, as some hosts
            // do.
            static_cast<Tr4500AudioProcessor*> (p)->setParameter (index, value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int calls = 0;
    };

    Tr4500AudioProcessor m;
    EchoingHost host;
    m.addListener (&host);
    m.setParameter (0, 0.9f);
    // The echo causes no second notification and no loop between the two gains.
    EXPECT_EQ (host.calls, 1);
    EXPECT_NEAR (m.getParameter (1), 0.1f, 1.0e-6f);
    m.removeListener (&host);
}

TEST (R4Parameters, LinkedChangesFromAnotherThreadWhileAudioRuns)
{
    Tr4500AudioProcessor m;
    r4test::prepareModule (m);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            m.processBlock (buffer, midi);
            ++blocks;
        }
    });

    juce::Random random (7);
    // Alternates between the two linked gains, 2000 times in all.
    for (int i = 0; i < 2000; ++i)
        m.setParameter (i % 2, random.nextFloat());

    // The last change: the output at 0.3 mirrors the input to 0.7.
    m.setParameter (1, 0.3f);

    // A block that starts after the last change has taken it.
    for (const int target = blocks.load() + 2; blocks.load() < target;)
        std::this_thread::yield();

    running = false;
    audio.join();

    // Every change was applied on the audio thread and the two gains end mirrored.
    EXPECT_NEAR (m.getParameter (1), 0.3f, 1.0e-5f);
    EXPECT_NEAR (m.getParameter (0), 0.7f, 1.0e-5f);
    // No mirroring is left pending once audio has caught up.
    EXPECT_FALSE (m.linkMirroring);
}

namespace
{
// One block on a thread of its own: the module then parks changes made on this one.
void processBlockOnAnotherThread (Tr4500AudioProcessor& m)
{
    std::thread audio ([&m]
    {
        juce::AudioSampleBuffer buffer (2, 64);
        juce::MidiBuffer midi;
        buffer.clear();
        m.processBlock (buffer, midi);
    });
    audio.join();
}
} // namespace

TEST (R4Parameters, LinkedChangesParkedForOneBlockApplyInTheOrderMade)
{
    Tr4500AudioProcessor m; // Link on
    r4test::prepareModule (m);
    processBlockOnAnotherThread (m);

    // Both parked for the next block: the later change, to the first gain, leaves the pair.
    m.setParameter (1, 0.3f);
    m.setParameter (0, 0.6f);
    processBlockOnAnotherThread (m);

    EXPECT_NEAR (m.getParameter (0), 0.6f, 1.0e-6f);
    EXPECT_NEAR (m.getParameter (1), 0.4f, 1.0e-6f);
}

TEST (R4Parameters, RestoreWhileAudioRunsDoesNotMirrorTheStoredGains)
{
    Tr4500AudioProcessor source;
    // Link off in the stored state, with gains 0.8 and 0.3 that do not mirror each other.
    source.setParameter (2, 0.0f);
    source.setParameter (0, 0.8f);
    source.setParameter (1, 0.3f);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    Tr4500AudioProcessor m; // Link on
    r4test::prepareModule (m);
    processBlockOnAnotherThread (m);

    // Parked on this thread while audio runs, applied by the next block.
    m.setStateInformation (blob.getData(), (int) blob.getSize());
    processBlockOnAnotherThread (m);

    // The restored gains match the source's instead of being mirrored (0.8 would otherwise force
    // 0.2), and Link comes back off.
    for (int i : { 0, 1, 2 })
        EXPECT_EQ (m.parameterGetValue (i), source.parameterGetValue (i)) << i;
}
