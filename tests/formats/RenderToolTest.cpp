// corvex-render as a user runs it: a separate process loading the built bundle.
#include "EngineSupport.h"
#include "RenderHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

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

    // A 16-bit WAV of a sine on every channel.
    juce::File writeWav (const juce::String& name, int channels, int samples) const
    {
        const auto f = file (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 48000.0,
                                                                              (unsigned int) channels, 16, {}, 0));
        juce::AudioBuffer<float> audio (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < samples; ++n)
                audio.setSample (c, n, 0.25f * std::sin (0.01f * (float) (n * (c + 1))));

        writer->writeFromAudioSampleBuffer (audio, 0, samples);
        return f;
    }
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
        { { "--plugin", plugin, "--param", "Order=1e-9999999999", "--list" }, "must be a number from 0 to 1" },
        { { "--plugin", plugin, "--param", "Order", "--list" }, "expected NAME=VALUE" },
        { { "--plugin", plugin, "--program", "Polka", "--list" }, "unknown program \"Polka\"" },
        { { "--plugin", plugin, "--program", "11", "--list" }, "unknown program index 11" },
        { { "--plugin", plugin, "--load-state", notWav.getFullPathName(), "--list" }, "is not a state file" },
        { { "--plugin", file ("nowhere.vst3").getFullPathName(), "--list" }, "no plug-in at" },
        { { "--plugin", dir.getFile().getFullPathName(), "--list" }, "is not a loadable VST3 plug-in" },
        { { "--plugin", plugin, "--output" }, "--output needs a value" },
        { { "--plugin", plugin, "--block-size", "0", "--list" }, "--block-size needs a number" },
        { { "--plugin", plugin, "--seconds", "1e99999999999", "--list" }, "--seconds needs a number" },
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

TEST_F (RenderTool, OutputsAreReplacedWholeOrNotAtAll)
{
    // A folder given as a file to write is refused and left as it was.
    const auto folder = file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const char* option : { "--output", "--save-state" })
    {
        SCOPED_TRACE (option);
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--seconds", "0.1", option, folder.getFullPathName() });
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains ("is a folder")) << run.output;
        EXPECT_TRUE (folder.isDirectory());
    }

    // A render that fails part-way keeps the existing file and leaves nothing beside it.
    struct FailingSource final : renderhost::AudioSource
    {
        FailingSource() { numChannels = 2; length = 48000; }

        void read (juce::AudioBuffer<float>& dest, int n) override
        {
            if ((position += n) > 10000)
                throw renderhost::RenderError ("read failed");

            dest.clear();
        }

        juce::int64 position = 0;
    } failing;

    const auto out = file ("kept.wav");
    ASSERT_TRUE (out.replaceWithText ("precious"));
    auto plugin = renderhost::loadVst3 (bundle, 48000.0, 512);
    EXPECT_THROW (renderhost::renderToWav (*plugin, failing, out, 24, 512), renderhost::RenderError);
    EXPECT_EQ (out.loadFileAsString(), "precious");
    EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ (dir.getFile().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);

    // A complete render replaces it.
    auto demo = renderhost::openDemoSignal (48000.0, 0.1);
    const auto result = renderhost::renderToWav (*plugin, *demo, out, 24, 512);
    EXPECT_EQ (result.samples, 4800);
    EXPECT_EQ (readWav (out).getNumSamples(), 4800);
}

TEST_F (RenderTool, InputsAreReadAsLongAsTheyReallyAre)
{
    // 19 KB of samples under a header declaring 512 MiB: rendered at once, the truncation said.
    const auto lying = writeWav ("lying.wav", 2, 4800);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (lying.loadFileAsData (bytes));
        const std::string header (static_cast<const char*> (bytes.getData()), 100);
        const auto data = header.find ("data");
        ASSERT_NE (data, std::string::npos);
        const juce::uint32 declared = 512u << 20;
        std::memcpy (static_cast<char*> (bytes.getData()) + data + 4, &declared, 4);
        ASSERT_TRUE (lying.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    struct Case { const char* name; juce::File input; juce::String note; int samples; };
    const Case cases[] {
        { "declared size past the end", lying, "is truncated: its header declares 134217728 samples, the file holds 4800", 4800 },
        { "four channels", writeWav ("quad.wav", 4, 1000), "the plug-in renders the first two and channels 3 to 4 are dropped", 1000 },
        { "mono", writeWav ("mono.wav", 1, 1000), {}, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = file ("out.wav");
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--input", c.input.getFullPathName(),
                                    "--output", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (c.note.isEmpty(), ! run.output.contains ("corvex-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.note)) << run.output;

        const auto rendered = readWav (out);
        EXPECT_EQ (rendered.getNumChannels(), 2);
        EXPECT_EQ (rendered.getNumSamples(), c.samples);
    }

    // Long renders stream block by block and show their progress.
    const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--sample-rate", "8000", "--seconds", "61",
                                "--output", file ("long.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("rendering 50%")) << run.output;
    EXPECT_TRUE (run.output.contains ("rendering 100%")) << run.output;
    EXPECT_EQ (readWav (file ("long.wav")).getNumSamples(), 488000);
}

TEST_F (RenderTool, RefusesStateFilesItDidNotWrite)
{
    const auto good = file ("good.state");
    ASSERT_EQ (runTool ({ "--plugin", bundle.getFullPathName(), "--save-state", good.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock saved;
    ASSERT_TRUE (good.loadFileAsData (saved));
    const std::string goodBlob (static_cast<const char*> (saved.getData()), saved.getSize());

    const auto blob = [] (const std::string& text)
    {
        const auto n = (juce::uint32) text.size();
        return "VC2!" + std::string (reinterpret_cast<const char*> (&n), 4) + text + std::string (1, '\0');
    };

    const auto withText = [&] (const std::string& from, const std::string& to)
    {
        auto text = goodBlob.substr (8, goodBlob.size() - 9);
        text.replace (text.find (from), from.size(), to);
        return blob (text);
    };

    struct Case { const char* what; std::string bytes; };
    const Case cases[] {
        { "invalid UTF-8", std::string ("VC2!\x30\x02\x00\x00<R V=\"\xff", 15) },
        { "processing instruction", blob ("<A>x<?x?>y</A>") },
        { "instruction inside", withText ("<IComponent>", "<IComponent><?x?>") },
        { "huge stream size", withText ("<IComponent>", "<IComponent>99999999999") },
        { "stream size beyond its text", withText ("<IComponent>", "<IComponent>9") },
        { "attribute", withText ("<VST3PluginState>", "<VST3PluginState a=\"1\">") },
        { "no component", blob ("<VST3PluginState></VST3PluginState>") },
        { "strip state alone", blob ("<CORVEXSETTINGS Version=\"1.2.0\"/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto state = file ("bad.state");
        ASSERT_TRUE (state.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--load-state", state.getFullPathName(), "--list" });
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains ("is not a state file saved by this tool")) << run.output;
    }

    const auto run = runTool ({ "--plugin", bundle.getFullPathName(), "--load-state", good.getFullPathName(), "--list" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
}
