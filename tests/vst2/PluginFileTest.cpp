// The plug-in file loaded with dlopen, as a VST2 host loads it, compared with the strip driven
// directly.
#include "JuceVSTWrapper.h"
#include "Vst2TestSupport.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

using namespace vst2_test;
using vst2host::Vst2Plugin;

namespace
{
// Like the helpers in the other tests, but with a block size chosen by the caller and optional
// settings applied in order after start.
std::unique_ptr<Vst2Plugin> startedPlugin (int blockSize, const Settings& settings = {})
{
    auto plugin = loadPluginFile();
    plugin->start (kSampleRate, blockSize);

    for (auto [index, value] : settings)
        plugin->setParameter (index, value);

    return plugin;
}

juce::AudioBuffer<float> demo (double seconds)
{
    return renderhost::makeDemoSignal (kSampleRate, seconds).buffer;
}
} // namespace

TEST (Vst2PluginFile, ExportsOnlyItsTwoEntryPoints)
{
    // Lists the dynamic symbols the shared object defines by running nm through the shell; the
    // quotes keep a path with spaces in one piece.
    const auto command = std::string ("nm -D --defined-only '") + CORVEX_VST2_PLUGIN + "'";
    auto* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);

    std::set<std::string> symbols;
    char line[512];

    while (std::fgets (line, sizeof (line), pipe) != nullptr)
    {
        char address[64], type[8], name[400];

        // Each nm line is read as address, type and name, and lines with fewer fields are skipped;
        // the width limits keep sscanf inside its buffers.
        if (std::sscanf (line, "%63s %7s %399s", address, type, name) == 3)
            symbols.insert (name);
    }

    // nm must exit with 0, and the defined dynamic symbols must be exactly the two entry names.
    EXPECT_EQ (pclose (pipe), 0);
    EXPECT_EQ (symbols, (std::set<std::string> { "VSTPluginMain", "main" }));
}

TEST (Vst2PluginFile, RecordDescribesTheStrip)
{
    auto plugin = loadPluginFile();
    ASSERT_NE (plugin, nullptr);
    const auto* e = plugin->effect();

    EXPECT_EQ (e->magic, fourCharCode ("VstP"));
    // The same flags are checked again after effOpen, so opening must not change them.
    EXPECT_EQ (e->flags, 0x31);
    EXPECT_EQ (e->version, 120);
    EXPECT_EQ (e->uniqueID, fourCharCode ("KDM3"));
    EXPECT_EQ (e->numInputs, 2);
    EXPECT_EQ (e->numOutputs, 2);
    EXPECT_EQ (e->numParams, 62);
    EXPECT_EQ (e->numPrograms, 11);
    EXPECT_EQ (e->initialDelay, 0);
    EXPECT_NE (e->processReplacing, nullptr);

    // The entry asked for the host's version first, before the host knew the record.
    const auto calls = plugin->calls();
    ASSERT_FALSE (calls.empty());
    // The first host call recorded during load must be the version query.
    EXPECT_EQ (calls.front().opcode, audioMasterVersion);

    plugin->dispatch (effOpen);
    EXPECT_EQ (e->flags, 0x31);
    EXPECT_EQ (plugin->dispatchText (effGetEffectName), "Tolvar Corvex");
    EXPECT_EQ (plugin->dispatchText (effGetVendorString), "Brevant");
    EXPECT_EQ (plugin->dispatchText (effGetProductString), "Tolvar Corvex");
    EXPECT_EQ (plugin->dispatch (effGetVendorVersion), 120);
    EXPECT_EQ (plugin->dispatch (effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ (plugin->dispatch (effGetVstVersion), 2400);
    EXPECT_EQ (plugin->dispatch (effGetCurrentMidiProgram), -1);

    struct Case { const char* what; int64_t answer; };
    // The expected canDo answers are 1 for accepted strings, -1 for refused ones and 0 for a
    // string the plug-in does not know.
    for (auto c : { Case { "bypass", 1 }, Case { "receiveVstTimeInfo", 1 }, Case { "receiveVstMidiEvent", -1 },
                    Case { "sendVstEvents", -1 }, Case { "somethingElse", 0 } })
        EXPECT_EQ (plugin->dispatch (effCanDo, 0, 0, const_cast<char*> (c.what)), c.answer) << c.what;

    // Not a synth and no MIDI: resume asks nothing of the host about events.
    plugin->clearCalls();
    plugin->dispatch (effMainsChanged, 0, 1);
    EXPECT_TRUE (plugin->callsWithOpcode (audioMasterWantMidi).empty());

    EXPECT_EQ (plugin->close(), 1);
}

TEST (Vst2PluginFile, EntryGivesNothingWhenTheHostAnswersVersionZero)
{
    std::string error;
    auto answers = offlineHost();
    // With the default answers the "main" entry gives an instance; once the host answers version
    // 0, neither entry name may give one.
    EXPECT_NE (Vst2Plugin::load (CORVEX_VST2_PLUGIN, error, answers, "main"), nullptr) << error;

    answers.version = 0;
    EXPECT_EQ (Vst2Plugin::load (CORVEX_VST2_PLUGIN, error, answers, "VSTPluginMain"), nullptr);
    EXPECT_EQ (Vst2Plugin::load (CORVEX_VST2_PLUGIN, error, answers, "main"), nullptr);
}

TEST (Vst2PluginFile, ParametersAndTheirTextsAreTheStrips)
{
    auto plugin = startedPlugin (256);
    auto strip = referenceStrip (256, {});
    const auto& parameters = strip->getParameters();

    for (float value : { 0.0f, 0.37f, 1.0f })
    {
        for (int i = 0; i < parameters.size(); ++i)
        {
            SCOPED_TRACE ("parameter " + std::to_string (i) + " at " + std::to_string (value));
            auto& p = *parameters[i];
            // The same normalized value goes to the reference strip's parameter and through the
            // host call, so the value, name, display text and label can be compared directly;
            // names and display texts are cut to the wrapper's caps.
            p.setValue (value);
            plugin->setParameter (i, value);

            EXPECT_EQ (plugin->getParameter (i), p.getValue());
            EXPECT_EQ (plugin->dispatchText (effGetParamName, i), p.getName (JuceVSTWrapper::maxNameLength).toStdString());
            EXPECT_EQ (plugin->dispatchText (effGetParamDisplay, i), p.getText (p.getValue(), JuceVSTWrapper::maxParameterTextLength).toStdString());
            EXPECT_EQ (plugin->dispatchText (effGetParamLabel, i), p.getLabel().toStdString());
            EXPECT_EQ (plugin->dispatch (effCanBeAutomated, i), 1);
        }
    }

    // Texts the host types in are parsed by the strip.
    EXPECT_EQ (plugin->dispatch (effString2Parameter, 61, 0, const_cast<char*> ("EQ Comp Pre")), 1);
    EXPECT_EQ (plugin->dispatchText (effGetParamDisplay, 61), "EQ Comp Pre");
    EXPECT_EQ (plugin->getParameter (61), 1.0f);
}

TEST (Vst2PluginFile, ProgramsAreTheStrips)
{
    auto plugin = startedPlugin (256);
    auto strip = referenceStrip (256, {});

    for (int i = 0; i < strip->getNumPrograms(); ++i)
        EXPECT_EQ (plugin->dispatchText (effGetProgramNameIndexed, i, 0), strip->getProgramName (i).substring (0, JuceVSTWrapper::maxNameLength).toStdString());

    char text[64] {};
    // 11 is one past the last program (0..10), so the call must answer 0.
    EXPECT_EQ (plugin->dispatch (effGetProgramNameIndexed, 11, 0, text), 0);

    plugin->dispatch (effSetProgram, 0, 3);
    EXPECT_EQ (plugin->dispatch (effGetProgram), 3);
    EXPECT_EQ (plugin->dispatchText (effGetProgramName), strip->getProgramName (3).toStdString());

    // Out of range, either way: nothing changes.
    for (int64_t bad : { -1LL, 11LL, -4294967293LL, 4294967299LL })
    {
        // -1 and 11 lie just outside 0..10, and the other two values differ from 3 by 2^32 in each
        // direction; the current program must stay 3 for all four.
        plugin->dispatch (effSetProgram, 0, bad);
        EXPECT_EQ (plugin->dispatch (effGetProgram), 3) << bad;
    }
}

// Block sizes from 1 to 8192, in place and from separate inputs: the output is the strip's.
class Vst2MatchesStrip : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P (Vst2MatchesStrip, BitForBit)
{
    // The parameters are the block size and whether input and output share the same buffers.
    const auto [blockSize, inPlace] = GetParam();
    const auto settings = busySettings();

    auto plugin = startedPlugin (blockSize, settings);
    auto strip = referenceStrip (blockSize, settings);

    // Large blocks get one second of signal; at 8192 samples, 0.4 s at 48 kHz (19200 samples)
    // would be fewer than three blocks.
    auto expected = demo (blockSize > 1024 ? 1.0 : 0.4);
    auto actual = expected;

    formats_test::renderEngine (*strip, expected, blockSize);
    renderPlugin (*plugin, actual, blockSize, inPlace);

    EXPECT_EQ (firstDifference (actual, expected), -1);
    // Guards against both renders being silent, which would make them match trivially.
    EXPECT_GT (actual.getMagnitude (0, actual.getNumSamples()), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, Vst2MatchesStrip,
                          ::testing::Combine (::testing::Values (1, 2, 17, 64, 100, 512, 1024, 4096, 8192),
                                              ::testing::Bool()));

TEST (Vst2PluginFile, BypassPassesTheInputUnchanged)
{
    auto plugin = startedPlugin (512, busySettings());
    // effSetBypass must answer 1, and the output must then equal the input sample for sample, even
    // with busy settings.
    EXPECT_EQ (plugin->dispatch (effSetBypass, 0, 2), 1);

    const auto input = demo (0.1);
    auto output = input;
    renderPlugin (*plugin, output, 512, false);
    EXPECT_EQ (firstDifference (output, input), -1);
}

// The deprecated accumulating entry adds the strip's output to what the outputs hold.
TEST (Vst2PluginFile, AccumulatingProcessAddsTheStripsOutput)
{
    constexpr int blockSize = 256;
    auto plugin = startedPlugin (blockSize, busySettings());
    auto strip = referenceStrip (blockSize, busySettings());

    const auto input = demo (0.2);
    auto stripOutput = input;
    formats_test::renderEngine (*strip, stripOutput, blockSize);

    auto in = input;
    juce::AudioBuffer<float> out (2, input.getNumSamples());
    std::srand (1);

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        // Each block's outputs are filled with 0.25 first, so the accumulating entry has a known
        // base to add to.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c, start), 0.25f, n);

        float* ins[] { in.getWritePointer (0, start), in.getWritePointer (1, start) };
        float* outs[] { out.getWritePointer (0, start), out.getWritePointer (1, start) };
        // Calls the record's deprecated process entry directly instead of processReplacing.
        plugin->effect()->process (plugin->effect(), ins, outs, n);
    }

    auto expected = stripOutput;
    // The expected output is 0.25 plus the strip's own output at each sample.
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < expected.getNumSamples(); ++n)
            expected.setSample (c, n, 0.25f + stripOutput.getSample (c, n));

    EXPECT_EQ (firstDifference (out, expected), -1);
}
