// corvex-render as a user runs it: a separate process loading the built bundle.
#include "EngineSupport.h"
#include "RenderHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::File tool { CORVEX_RENDER_EXE };
const juce::File bundle { CORVEX_VST3_BUNDLE };

struct Run
{
    int exitCode = -1;
    juce::String output; // stdout and stderr
};

Run runTool (const juce::StringArray& args)
{
    juce::StringArray command { tool.getFullPathName() };
    command.addArray (args);

    juce::ChildProcess process;
    Run run;

    if (! process.start (command))
        return run;

    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// The demo signal through the engine; the tool's process starts with the C library's default
// seed for the Analog noise.
juce::AudioBuffer<float> renderDemoDirectly (juce::AudioProcessor& engine, int blockSize)
{
    auto buffer = renderhost::makeDemoSignal (48000.0, 1.0).buffer;
    formats_test::renderEngine (engine, buffer, blockSize);
    return buffer;
}

void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
            ASSERT_EQ (a.getSample (c, n), b.getSample (c, n)) << c << " " << n;
}

class RenderTool : public testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return dir.getFile().getChildFile (name); }

    juce::TemporaryFile dir { "corvex-render-test" };

    void SetUp() override
    {
        ASSERT_TRUE (tool.existsAsFile()) << tool.getFullPathName();
        ASSERT_TRUE (dir.getFile().createDirectory());
    }

    void TearDown() override { dir.getFile().deleteRecursively(); }

    juce::AudioBuffer<float> readWav (const juce::File& f) const { return renderhost::readWav (f).buffer; }
};
} // namespace

TEST_F (RenderTool, RendersTheDemoSignalLikeAnInProcessHost)
{
    const auto out = file ("demo.wav");
    const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--output", out.getFullPathName(),
                                "--seconds", "1", "--bits", "32" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto rendered = renderhost::readWav (out);
    EXPECT_EQ (rendered.sampleRate, 48000.0);
    ASSERT_EQ (rendered.buffer.getNumChannels(), 2);
    ASSERT_EQ (rendered.buffer.getNumSamples(), 48000);

    auto expected = renderhost::makeDemoSignal (48000.0, 1.0).buffer;
    auto plugin = renderhost::loadVst3 (bundle, 48000.0, 512);
    std::srand (1); // the tool's process starts with the C library's default seed
    renderhost::render (*plugin, expected, 512);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < expected.getNumSamples(); ++n)
            ASSERT_EQ (rendered.buffer.getSample (c, n), expected.getSample (c, n)) << c << " " << n;
}

TEST_F (RenderTool, SavesStateAndRendersFromIt)
{
    const auto state = file ("strip.state");
    const auto rendered = file ("restored.wav");

    const auto first = runTool ({ "--plugin", bundle.getFullPathName(), "--program", "VOCALS- Warm",
                                  "--param", "Pre. Link=0", "--param", "Pre. Output level=0.3",
                                  "--param-text", "Order=EQ Comp Pre", "--param-text", "Comp. Ratio=12:1",
                                  "--save-state", state.getFullPathName(), "--list" });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    EXPECT_TRUE (first.output.contains ("61  Order = 1.000000 (EQ Comp Pre)")) << first.output;
    EXPECT_TRUE (first.output.contains ("22  Comp. Ratio = 0.500000 (12:1)")) << first.output;
    EXPECT_TRUE (first.output.contains ("current 10")) << first.output;

    const auto second = runTool ({ "--plugin", bundle.getFullPathName(), "--load-state", state.getFullPathName(),
                                   "--seconds", "1", "--bits", "32", "--output", rendered.getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    // The strip's own blob inside the saved file holds what was set, and the rendering is the
    // strip's (driven directly) after restoring that blob.
    juce::MemoryBlock saved;
    ASSERT_TRUE (state.loadFileAsData (saved));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("IComponent"), nullptr);
    juce::MemoryBlock blob;
    blob.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

    const auto strip = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getStringAttribute ("EQLink"), "0");
    EXPECT_EQ (strip->getStringAttribute ("EQOutput"), "0.30000001192092895508");
    EXPECT_EQ (strip->getStringAttribute ("CompRatio"), "0.5");
    EXPECT_EQ (strip->getStringAttribute ("Order"), "1");

    auto engine = formats_test::createEngine (48000.0, 512);
    engine->setStateInformation (blob.getData(), (int) blob.getSize());
    expectSameSamples (readWav (rendered), renderDemoDirectly (*engine, 512));
}

TEST_F (RenderTool, ProgramThenSettingsRenderLikeTheEngine)
{
    // "Order" right after a program change: the strip's report of the program's order reset must
    // not overtake the order set after it.
    const auto out = file ("program.wav");
    const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--program", "10", "--param", "Pre. Link=0",
                                "--param", "1=0.3", "--param-text", "Order=eq comp pre", "--seconds", "1",
                                "--bits", "32", "--block-size", "256", "--output", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto engine = formats_test::createEngine (48000.0, 256);
    engine->setCurrentProgram (10);

    // The wrapper sets each value on the edit controller, then hands it to the processor again
    // with the next block; only changed values are set.
    for (int pass = 0; pass < 2; ++pass)
        for (auto [index, value] : { std::pair { 2, 0.0f }, std::pair { 1, 0.3f }, std::pair { 61, 1.0f } })
            if (engine->getParameters()[index]->getValue() != value)
                engine->getParameters()[index]->setValueNotifyingHost (value);

    expectSameSamples (readWav (out), renderDemoDirectly (*engine, 256));
}

TEST_F (RenderTool, FailsWithOneClearLine)
{
    const auto notWav = file ("text.wav");
    notWav.replaceWithText ("this is not audio\n");
    const auto out = file ("out.wav").getFullPathName();
    const auto plugin = bundle.getFullPathName();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    const Case cases[] {
        { { "--plugin", plugin, "--input", file ("missing.wav").getFullPathName(), "--output", out }, "no input file" },
        { { "--plugin", plugin, "--input", notWav.getFullPathName(), "--output", out }, "is not a readable WAV file" },
        { { "--plugin", plugin, "--param", "No such knob=0.5", "--list" }, "unknown parameter \"No such knob\"" },
        { { "--plugin", plugin, "--param", "64=0.5", "--list" }, "unknown parameter index 64" },
        { { "--plugin", plugin, "--param", "Order=2", "--list" }, "must be a number from 0 to 1" },
        { { "--plugin", plugin, "--param", "Order", "--list" }, "expected NAME=VALUE" },
        { { "--plugin", plugin, "--program", "Polka", "--list" }, "unknown program \"Polka\"" },
        { { "--plugin", plugin, "--program", "11", "--list" }, "unknown program index 11" },
        { { "--plugin", plugin, "--load-state", notWav.getFullPathName(), "--list" }, "is not a state file" },
        { { "--plugin", file ("nowhere.vst3").getFullPathName(), "--list" }, "no plug-in at" },
        { { "--plugin", dir.getFile().getFullPathName(), "--list" }, "is not a loadable VST3 plug-in" },
        { { "--plugin", plugin, "--output" }, "--output needs a value" },
        { { "--plugin", plugin, "--block-size", "0", "--list" }, "--block-size needs a number" },
        { { "--plugin", plugin, "--bits", "20", "--output", out }, "--bits must be 16, 24 or 32" },
        { { "--plugin", plugin }, "nothing to do" },
        { { "--frobnicate" }, "unknown option" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args);
        EXPECT_NE (run.exitCode, 0);

        const auto text = run.output.trim();
        EXPECT_FALSE (text.containsChar ('\n')) << text;
        EXPECT_TRUE (text.startsWith ("corvex-render: ")) << text;
        EXPECT_TRUE (text.contains (c.message)) << text;
    }

    EXPECT_FALSE (file ("out.wav").exists());
}
