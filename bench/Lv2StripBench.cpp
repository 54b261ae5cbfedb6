// The engaged strip beside an open-source LV2 strip, in one process: Debian's lsp-plugins-lv2
// parametric equaliser -> compressor (4:1, about 10 dB on the same pink noise) -> parametric
// equaliser, hosted through lilv. Both report the time per stereo frame at 64 and 512-sample
// blocks. Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=11.
#include "EngagedStrip.h"

#include <lilv/lilv.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <map>
#include <stdexcept>
#include <string>

namespace
{
using namespace engaged_strip;

// Prefix joined with each plug-in name in Lv2Plugin to form the URI looked up in the world.
constexpr const char* pluginBase = "http://lsp-plug.in/plugins/lv2/";
// The block bound advertised to the plug-ins as maximum and nominal length, and the size of
// OpenStrip's scratch buffer, so no processed block may exceed it.
constexpr int maximumBlock = 512;

//==============================================================================
// The host side of the LV2 features the plug-ins ask for: URID mapping and the block options.
struct Lv2Host
{
    Lv2Host()
    {
        // Loads every installed bundle description so that plug-ins can then be found by URI.
        lilv_world_load_all (world);

        mapFeatureData.handle = this;
        // A captureless lambda converts to the plain function pointer the feature needs; the
        // handle carries this host back into map.
        mapFeatureData.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Host*> (h)->map (uri); };

        sampleRateValue = (float) sampleRate;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &minBlock };
        // Nominal also points at maxBlock, so plug-ins see 512 as nominal and maximum with 1 as
        // minimum.
        options[2] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), map (LV2_ATOM__Float), &sampleRateValue };
        // The zero-filled entry terminates the options array.
        options[4] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    }

    ~Lv2Host() { lilv_world_free (world); }

    LV2_URID map (const char* uri)
    {
        // emplace keeps an existing entry, so a URI mapped twice returns its first ID, while new
        // URIs get size + 1: the first gets 1, the next 2, and 0 is not handed out.
        auto [it, added] = urids.emplace (uri, (LV2_URID) urids.size() + 1);
        return it->second;
    }

    // The world is created in the member initialiser, before the constructor body loads it, and is
    // freed in the destructor.
    LilvWorld* world = lilv_world_new();
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map mapFeatureData {};
    int32_t maxBlock = maximumBlock, minBlock = 1;
    float sampleRateValue = 0.0f;
    LV2_Options_Option options[5] {};
    LV2_Feature mapFeature { LV2_URID__map, &mapFeatureData };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Null-terminated feature list passed to every instantiation.
    const LV2_Feature* features[4] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
};

// One stereo plug-in instance: control ports at their defaults unless set, audio ports on the
// given buffers, atom ports on empty sequences.
struct Lv2Plugin
{
    // Settings are taken by value because matched entries are erased while ports are scanned.
    Lv2Plugin (Lv2Host& host, const std::string& name, std::map<std::string, float> settings)
    {
        LilvNode* uri = lilv_new_uri (host.world, (pluginBase + name).c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (host.world), uri);
        lilv_node_free (uri);

        if (plugin == nullptr)
            throw std::runtime_error ("LV2 plug-in not installed: " + name + " (package lsp-plugins-lv2)");

        instance = lilv_plugin_instantiate (plugin, sampleRate, host.features);

        if (instance == nullptr)
            throw std::runtime_error ("LV2 plug-in did not instantiate: " + name);

        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        // controls is sized once, before any connect and not resized afterwards, so the addresses
        // handed to the plug-in stay valid.
        controls.assign (numPorts, 0.0f);
        std::vector<float> defaults (numPorts);
        // Ports without a default come back as NaN and are set to 0 below.
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

        LilvNode* audio = lilv_new_uri (host.world, LV2_CORE__AudioPort);
        LilvNode* input = lilv_new_uri (host.world, LV2_CORE__InputPort);
        LilvNode* control = lilv_new_uri (host.world, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri (host.world, LV2_ATOM__AtomPort);
        // Sized to every port; only atom ports fill their entry, and the outer vector is not
        // resized later, so the connected buffers keep their addresses.
        atoms.resize (numPorts);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            const bool isInput = lilv_port_is_a (plugin, port, input);
            ports[symbol] = i;

            if (lilv_port_is_a (plugin, port, audio))
            {
                (isInput ? audioIn : audioOut).push_back (i);
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];

                if (auto it = settings.find (symbol); it != settings.end())
                {
                    controls[i] = it->second;
                    // Erasing each matched entry lets the leftover check below report a misspelt
                    // symbol instead of ignoring it.
                    settings.erase (it);
                }

                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                auto& sequence = atoms[i];
                // 4096 bytes as 512 uint64_t, so the buffer is 8-byte aligned for the atom header.
                sequence.assign (4096 / sizeof (uint64_t), 0);
                auto* header = reinterpret_cast<LV2_Atom_Sequence*> (sequence.data());
                header->atom.type = host.map (isInput ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
                // An input gets an empty sequence whose size covers only the body header; an
                // output gets a Chunk whose size is the capacity left after the atom header, for
                // the plug-in to write into.
                header->atom.size = isInput ? (uint32_t) sizeof (LV2_Atom_Sequence_Body) : (uint32_t) (4096 - sizeof (LV2_Atom));
                lilv_instance_connect_port (instance, i, sequence.data());
            }
        }

        for (auto* node : { audio, input, control, atom })
            lilv_node_free (node);

        // Any setting still left named no control port on this plug-in.
        if (! settings.empty())
            throw std::runtime_error ("no control port " + settings.begin()->first + " on " + name);

        if (audioIn.size() != 2 || audioOut.size() != 2)
            throw std::runtime_error ("not a stereo plug-in: " + name);

        // Activated only after every control and atom port is connected.
        lilv_instance_activate (instance);
    }

    ~Lv2Plugin()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    // Audio ports are reconnected on each call because OpenStrip passes different buffers as input
    // and output to successive plug-ins.
    void run (float* const* in, float* const* out, int numSamples)
    {
        for (int c = 0; c < 2; ++c)
        {
            lilv_instance_connect_port (instance, audioIn[(size_t) c], in[c]);
            lilv_instance_connect_port (instance, audioOut[(size_t) c], out[c]);
        }

        lilv_instance_run (instance, (uint32_t) numSamples);
    }

    // ports.at throws std::out_of_range for an unknown symbol.
    float control (const std::string& symbol) const { return controls[ports.at (symbol)]; }

    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::map<std::string, uint32_t> ports;
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atoms;
    std::vector<uint32_t> audioIn, audioOut;
};

// Equaliser -> compressor -> equaliser, settings in the plug-ins' own units (Hz, dB as gain).
struct OpenStrip
{
    // Values are in the plug-ins' own units; a symbol missing from a plug-in throws from
    // Lv2Plugin, which BM_OpenLv2Strip turns into a skipped run.
    explicit OpenStrip (Lv2Host& host)
        : first (host, "para_equalizer_x16_stereo",
                 { { "ft_0", 2.0f }, { "f_0", 40.0f },                      // high-pass
                   { "ft_1", 5.0f }, { "f_1", 100.0f }, { "g_1", 1.6f },    // low shelf
                   { "ft_2", 1.0f }, { "f_2", 3000.0f }, { "g_2", 1.4f },   // bell
                   { "ft_3", 4.0f }, { "f_3", 16000.0f } }),                // low-pass
          compressor (host, "compressor_stereo", { { "al", 0.016f }, { "cr", 4.0f } }),
          second (host, "para_equalizer_x16_stereo",
                  { { "ft_0", 5.0f }, { "f_0", 60.0f }, { "g_0", 1.5f },
                    { "ft_1", 1.0f }, { "f_1", 200.0f }, { "g_1", 0.8f },
                    { "ft_2", 3.0f }, { "f_2", 8000.0f }, { "g_2", 1.5f } })
    {
    }

    // Ping-pongs between the buffer and scratch, first into work, compressor back into io, second
    // into work, then copies the result back; n must not exceed maximumBlock.
    void process (juce::AudioSampleBuffer& buffer)
    {
        const int n = buffer.getNumSamples();
        float* io[2] { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        float* work[2] { scratch.getWritePointer (0), scratch.getWritePointer (1) };
        first.run (io, work, n);
        compressor.run (work, io, n);
        second.run (io, work, n);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, work[c], n);
    }

    Lv2Plugin first, compressor, second;
    juce::AudioSampleBuffer scratch { 2, maximumBlock };
};

template <class Strip>
void runEngaged (benchmark::State& state, Strip& strip)
{
    const int block = (int) state.range (0);
    juce::AudioSampleBuffer buffer (numChannels, block);
    PinkSource source;

    // One second of warm-up blocks: 48000 / 64 gives 750 and 48000 / 512 gives 93 by integer
    // division.
    for (int k = 0; k < (int) sampleRate / block; ++k)
    {
        source.fill (buffer);
        strip (buffer);
    }

    for (auto _ : state)
    {
        source.fill (buffer);
        strip (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    reportTimePerFrame (state, block);
}

void BM_OpenLv2Strip (benchmark::State& state)
{
    // Static, so the world is loaded once; the plug-ins are instantiated afresh for each run.
    static Lv2Host host;

    try
    {
        OpenStrip open (host);
        auto process = [&] (juce::AudioSampleBuffer& b) { open.process (b); };
        runEngaged (state, process);
        // Reads rlm after the timed blocks and converts it as a linear gain, so 0.316 reports
        // about -10 dB.
        state.counters["reduction_dB"] = 20.0 * std::log10 (open.compressor.control ("rlm"));
    }
    catch (const std::exception& e)
    {
        // Errors from a missing or failing plug-in mark the run skipped with the message.
        state.SkipWithError (e.what());
    }
}

// Arguments: block size, Analog on (1) or off (0).
void BM_CorvexStrip (benchmark::State& state)
{
    // range(0) is the block size and also the prepared maximum; range(1) selects Analog.
    auto strip = createEngagedStrip ((int) state.range (0), state.range (1) != 0);
    juce::MidiBuffer midi;
    auto process = [&] (juce::AudioSampleBuffer& b) { strip->processBlock (b, midi); };
    runEngaged (state, process);
}
} // namespace

BENCHMARK (BM_OpenLv2Strip)->Arg (64)->Arg (512);
// Four cases: block 64 and 512, each with Analog on and off.
BENCHMARK (BM_CorvexStrip)->ArgsProduct ({ { 64, 512 }, { 1, 0 } });
