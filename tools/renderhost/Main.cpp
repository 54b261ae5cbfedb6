// corvex-render: loads the Tolvar Corvex VST3 bundle like a host does and renders audio with it.
#include "RenderHost.h"

#include <iostream>
#include <thread>

namespace
{
constexpr auto usage = R"(usage: corvex-render [options]
  --plugin PATH          the .vst3 bundle (default: the one built with this tool)
  --list                 print the parameters and programs (after the settings below)
  --input FILE.wav       audio to process (default: a built-in demo signal)
  --output FILE.wav      where to write the processed audio
  --load-state FILE      restore a state saved with --save-state
  --program NAME|INDEX   select a factory program
  --param NAME|INDEX=V   set a parameter to the normalised value V (0..1); repeatable
  --param-text NAME|INDEX=TEXT
                         set a parameter from its text, as the plug-in parses it; repeatable
  --save-state FILE      save the plug-in's state after the settings
  --block-size N         samples per processing block (default 512)
  --sample-rate HZ       sample rate of the demo signal (default 48000)
  --seconds S            length of the demo signal (default 8)
  --bits 16|24|32        output sample format (32 = float; default 24)
Settings apply in this order: state, program, parameters.
)";

struct Options
{
    juce::File plugin;
    juce::File input, output, loadState, saveState;
    bool list = false;
    juce::String program;
    juce::StringArray settings; // "n:key=value" or "t:key=text", in command-line order
    int blockSize = 512;
    double sampleRate = 48000.0;
    double seconds = 8.0;
    int bits = 24;
};

struct UsageError : renderhost::RenderError
{
    using RenderError::RenderError;
};

double parseNumber (const juce::String& option, const juce::String& text, double min, double max)
{
    const auto value = renderhost::readNumber (text, min, max);

    if (! value)
        throw UsageError ((option + " needs a number from " + juce::String (min) + " to " + juce::String (max)
                           + ", got \"" + text + "\"").toStdString());

    return *value;
}

juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

Options parse (const juce::StringArray& args)
{
    Options o;
   #ifdef CORVEX_DEFAULT_VST3_BUNDLE
    o.plugin = juce::File (CORVEX_DEFAULT_VST3_BUNDLE);
   #endif
    bool pluginGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw UsageError ((arg + " needs a value").toStdString());

            return args[++i];
        };

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            std::exit (0);
        }
        else if (arg == "--plugin")          { o.plugin = fileArgument (value()); pluginGiven = true; }
        else if (arg == "--list")            { o.list = true; }
        else if (arg == "--input")           { o.input = fileArgument (value()); }
        else if (arg == "--output")          { o.output = fileArgument (value()); }
        else if (arg == "--load-state")      { o.loadState = fileArgument (value()); }
        else if (arg == "--save-state")      { o.saveState = fileArgument (value()); }
        else if (arg == "--program")         { o.program = value(); }
        else if (arg == "--param")           { o.settings.add ("n:" + value()); }
        else if (arg == "--param-text")      { o.settings.add ("t:" + value()); }
        else if (arg == "--block-size")      { o.blockSize = (int) parseNumber (arg, value(), 1, 65536); }
        else if (arg == "--sample-rate")     { o.sampleRate = parseNumber (arg, value(), 8000, 384000); }
        else if (arg == "--seconds")         { o.seconds = parseNumber (arg, value(), 0.01, 3600); }
        else if (arg == "--bits")
        {
            const auto text = value();

            if (text != "16" && text != "24" && text != "32")
                throw UsageError (("--bits must be 16, 24 or 32, got \"" + text + "\"").toStdString());

            o.bits = text.getIntValue();
        }
        else
            throw UsageError (("unknown option \"" + arg + "\" (--help lists the options)").toStdString());
    }

    if (! pluginGiven && o.plugin == juce::File())
        throw UsageError ("--plugin is required");

    if (! o.list && o.output == juce::File() && o.saveState == juce::File())
        throw UsageError ("nothing to do: give --output, --list or --save-state (--help lists the options)");

    return o;
}

void run (const Options& o)
{
    using namespace renderhost;

    const bool wantsAudio = o.output != juce::File();

    // Refuse what cannot be written before any work is done.
    for (const auto& file : { o.output, o.saveState })
        if (file != juce::File())
            checkOutputFile (file);

    // Open the input first: its sample rate is the rate the plug-in is prepared for.
    std::unique_ptr<AudioSource> source;

    if (o.input != juce::File())
        source = openWav (o.input);
    else if (wantsAudio)
        source = openDemoSignal (o.sampleRate, o.seconds);

    if (source != nullptr)
        for (const auto& note : source->notes)
            std::cerr << "corvex-render: " << note << std::endl;

    auto plugin = loadVst3 (o.plugin, source != nullptr ? source->sampleRate : o.sampleRate, o.blockSize);

    if (o.loadState != juce::File())
    {
        restoreState (*plugin, o.loadState);

        // The strip ignores program changes for 500 ms after a state restore.
        if (o.program.isNotEmpty())
            std::this_thread::sleep_for (std::chrono::milliseconds (600));
    }

    if (o.program.isNotEmpty())
        selectProgram (*plugin, o.program);

    for (const auto& setting : o.settings)
    {
        if (setting.startsWith ("n:"))
            setParameterNormalised (*plugin, setting.substring (2));
        else
            setParameterText (*plugin, setting.substring (2));
    }

    if (o.list)
        std::cout << describe (*plugin) << std::flush;

    if (o.saveState != juce::File())
        saveState (*plugin, o.saveState);

    if (wantsAudio)
    {
        // A progress line on stderr for inputs longer than a minute.
        int shownPercent = -1;
        const bool isLong = (double) source->length > 60.0 * source->sampleRate;
        const auto showProgress = [&] (double done)
        {
            const int percent = (int) (done * 100.0);

            if (! isLong || percent == shownPercent)
                return;

            shownPercent = percent;
            std::cerr << "\rcorvex-render: rendering " << percent << "%" << (percent == 100 ? "\n" : "") << std::flush;
        };

        const auto result = renderToWav (*plugin, *source, o.output, o.bits, o.blockSize, showProgress);
        std::cout << "wrote " << o.output.getFullPathName() << " (" << result.samples << " samples, "
                  << source->sampleRate << " Hz, peak " << juce::String (juce::Decibels::gainToDecibels (result.peak), 1)
                  << " dBFS" << (result.peak > 1.0f && o.bits != 32 ? ", clipped: --bits 32 keeps the peaks" : "") << ")"
                  << std::endl;
    }

    plugin->releaseResources();
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = parse (args);
        juce::ScopedJuceInitialiser_GUI juce;
        run (options);
        return 0;
    }
    catch (const UsageError& e)
    {
        std::cerr << "corvex-render: " << e.what() << std::endl;
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "corvex-render: " << e.what() << std::endl;
        return 1;
    }
    catch (...)
    {
        std::cerr << "corvex-render: unexpected failure" << std::endl;
        return 1;
    }
}
