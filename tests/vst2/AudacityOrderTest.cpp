// The plug-in file driven in the order Audacity's offline apply uses: the processing instance is
// opened at 44.1 kHz with blocks of 8192, resumed, given its settings (the program chunk, then
// every parameter's value) and only then told the track's rate, without a suspend. Its effect
// command stores the current settings as the program chunk just before it selects a factory
// program.
#include "Vst2TestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace vst2_test;
using vst2host::Vst2Plugin;

namespace
{
constexpr float kOpenRate = 44100.0f;
constexpr int kBlockSize = 8192;

// What the host hands a processing instance.
struct HostSettings
{
    std::vector<uint8_t> chunk;   // the program chunk
    std::vector<float> values;    // every parameter's value
};

HostSettings settingsOf (Vst2Plugin& plugin)
{
    HostSettings settings { plugin.getChunk (true), {} };

    for (int i = 0; i < plugin.effect()->numParams; ++i)
        settings.values.push_back (plugin.getParameter (i));

    return settings;
}

HostSettings busyHostSettings()
{
    auto source = loadPluginFile();
    source->start (kOpenRate, kBlockSize);

    for (auto [index, value] : busySettings())
        source->setParameter (index, value);

    return settingsOf (*source);
}

void handOver (Vst2Plugin& plugin, const HostSettings& settings)
{
    plugin.setChunk (settings.chunk, true);

    for (int i = 0; i < (int) settings.values.size(); ++i)
        plugin.setParameter (i, settings.values[(size_t) i]);
}

// Opened at `rate`, resumed and processing, with nothing handed over yet.
std::unique_ptr<Vst2Plugin> resumedInstance (float rate)
{
    auto plugin = loadPluginFile();
    plugin->start (rate, kBlockSize);
    plugin->dispatch (effStartProcess);
    return plugin;
}

// Prepared at `rate` from the start: everything `before` does is in force when it is resumed.
template <typename Setup>
std::unique_ptr<Vst2Plugin> preparedInstance (float rate, Setup before)
{
    auto plugin = loadPluginFile();
    plugin->dispatch (effOpen);
    plugin->dispatch (effSetSampleRate, 0, 0, nullptr, rate);
    plugin->dispatch (effSetBlockSize, 0, kBlockSize);
    before (*plugin);
    plugin->dispatch (effMainsChanged, 0, 1);
    plugin->dispatch (effStartProcess);
    return plugin;
}

void setRate (Vst2Plugin& plugin, float rate)
{
    plugin.dispatch (effSetSampleRate, 0, 0, nullptr, rate);
}

juce::AudioBuffer<float> render (Vst2Plugin& plugin, int blocks = 6)
{
    auto buffer = renderhost::makeDemoSignal (kSampleRate, blocks * kBlockSize / (double) kSampleRate).buffer;
    renderPlugin (plugin, buffer, kBlockSize, true);
    return buffer;
}

float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float most = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
            most = std::max (most, std::abs (a.getSample (c, n) - b.getSample (c, n)));

    return most;
}

std::vector<float> valuesOf (Vst2Plugin& plugin)
{
    std::vector<float> values;

    for (int i = 0; i < plugin.effect()->numParams; ++i)
        values.push_back (plugin.getParameter (i));

    return values;
}
} // namespace

TEST (Vst2AudacityOrder, RateSetWhileResumedIsInForceFromTheNextBlock)
{
    const auto settings = busyHostSettings();

    auto applied = resumedInstance (kOpenRate);
    handOver (*applied, settings);
    setRate (*applied, kSampleRate);

    auto at48k = preparedInstance (kSampleRate, [&] (Vst2Plugin& p) { handOver (p, settings); });
    auto at44k = preparedInstance (kOpenRate, [&] (Vst2Plugin& p) { handOver (p, settings); });

    const auto output = render (*applied);
    const auto expected = render (*at48k);
    const auto difference = maxAbsDifference (output, expected);
    RecordProperty ("maxAbsDifference", std::to_string (difference));

    EXPECT_EQ (firstDifference (output, expected), -1) << "max abs difference " << difference;
    EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.01f);

    // The settings do depend on the rate: the strip left at 44.1 kHz would be heard.
    EXPECT_GT (maxAbsDifference (render (*at44k), expected), 1.0e-3f);
}

// Once blocks have run, the rate takes effect at the next block as if the host had suspended
// the plug-in around it.
TEST (Vst2AudacityOrder, RateSetBetweenBlocksActsAsASuspendAndResume)
{
    const auto settings = busyHostSettings();
    auto input = renderhost::makeDemoSignal (kSampleRate, 6 * kBlockSize / (double) kSampleRate).buffer;

    auto renderAround = [&] (auto changeRate)
    {
        auto plugin = resumedInstance (kOpenRate);
        handOver (*plugin, settings);

        auto buffer = input;
        juce::AudioBuffer<float> head (buffer.getArrayOfWritePointers(), 2, 0, 2 * kBlockSize);
        juce::AudioBuffer<float> tail (buffer.getArrayOfWritePointers(), 2, 2 * kBlockSize, 4 * kBlockSize);
        renderPlugin (*plugin, head, kBlockSize, true);
        changeRate (*plugin);
        renderPlugin (*plugin, tail, kBlockSize, true);
        return buffer;
    };

    const auto output = renderAround ([] (Vst2Plugin& p) { setRate (p, kSampleRate); });
    const auto expected = renderAround ([] (Vst2Plugin& p)
    {
        p.dispatch (effStopProcess);
        p.dispatch (effMainsChanged, 0, 0);
        setRate (p, kSampleRate);
        p.dispatch (effMainsChanged, 0, 1);
        p.dispatch (effStartProcess);
    });

    EXPECT_EQ (firstDifference (output, expected), -1) << "max abs difference " << maxAbsDifference (output, expected);
}

// The rate in force set again, or a rate that is no rate, changes nothing: settings handed over
// once a block has run ramp in as if no rate had been set, where a re-prepare would end the
// ramps at once.
TEST (Vst2AudacityOrder, SameRateOrNoRateSetWhileResumedChangesNothing)
{
    const auto settings = busyHostSettings();
    const auto input = renderhost::makeDemoSignal (kSampleRate, 6 * kBlockSize / (double) kSampleRate).buffer;

    auto renderWith = [&] (auto afterHandOver)
    {
        auto plugin = resumedInstance (kSampleRate);
        auto buffer = input;
        juce::AudioBuffer<float> head (buffer.getArrayOfWritePointers(), 2, 0, kBlockSize);
        juce::AudioBuffer<float> tail (buffer.getArrayOfWritePointers(), 2, kBlockSize, 5 * kBlockSize);
        renderPlugin (*plugin, head, kBlockSize, true);
        handOver (*plugin, settings);
        afterHandOver (*plugin);
        renderPlugin (*plugin, tail, kBlockSize, true);
        return buffer;
    };

    const auto expected = renderWith ([] (Vst2Plugin&) {});

    const auto rePrepared = renderWith ([] (Vst2Plugin& p)
    {
        p.dispatch (effStopProcess);
        p.dispatch (effMainsChanged, 0, 0);
        p.dispatch (effMainsChanged, 0, 1);
        p.dispatch (effStartProcess);
    });
    ASSERT_NE (firstDifference (rePrepared, expected), -1);

    for (float rate : { kSampleRate, 0.0f, -kSampleRate, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (rate);
        const auto output = renderWith ([rate] (Vst2Plugin& p) { setRate (p, rate); });
        EXPECT_EQ (firstDifference (output, expected), -1) << "max abs difference " << maxAbsDifference (output, expected);
    }
}

// A factory program applied at the rate the instance was opened with: nothing re-prepares the
// strip, and the settings handed over before the first block are in force from its first sample.
TEST (Vst2AudacityOrder, FactoryProgramAtTheOpeningRateIsInForceFromTheFirstSample)
{
    struct Case { int program; bool selectProgram; };
    const Case cases[] { { 5, false }, { 10, false }, { 5, true }, { 10, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("program " + std::to_string (c.program) + (c.selectProgram ? ", selected after the chunk" : ""));

        auto source = loadPluginFile();
        source->start (kOpenRate, kBlockSize);
        source->dispatch (effSetProgram, 0, c.program);
        const auto settings = settingsOf (*source);
        ASSERT_EQ (settings.values, formats_test::programValues (c.program));

        const auto apply = [&] (Vst2Plugin& p)
        {
            handOver (p, settings);

            if (c.selectProgram)
                p.dispatch (effSetProgram, 0, c.program);
        };

        auto applied = resumedInstance (kOpenRate);
        apply (*applied);
        setRate (*applied, kOpenRate);

        auto prepared = preparedInstance (kOpenRate, apply);

        const auto output = render (*applied);
        const auto expected = render (*prepared);
        EXPECT_EQ (firstDifference (output, expected), -1) << "max abs difference " << maxAbsDifference (output, expected);
    }
}

// effSetChunk (1, current settings) -> effSetProgram 2 -> effGetChunk (1); a fresh instance gets
// effSetProgram 0 -> effSetChunk (1, those bytes) and plays program 2.
TEST (Vst2AudacityOrder, FactoryProgramSelectedRightAfterAProgramChunkIsApplied)
{
    constexpr int program = 2;
    const auto programValues = formats_test::programValues (program);

    auto editing = resumedInstance (kOpenRate);
    editing->setChunk (editing->getChunk (true), true);
    editing->dispatch (effSetProgram, 0, program);

    EXPECT_EQ (editing->dispatch (effGetProgram), program);
    EXPECT_EQ (valuesOf (*editing), programValues);
    const auto stored = editing->getChunk (true);

    auto applied = resumedInstance (kOpenRate);
    applied->dispatch (effSetProgram, 0, 0);
    applied->setChunk (stored, true);
    EXPECT_EQ (valuesOf (*applied), programValues);
    setRate (*applied, kSampleRate);

    auto selected = preparedInstance (kSampleRate, [] (Vst2Plugin& p) { p.dispatch (effSetProgram, 0, program); });
    const auto output = render (*applied);
    const auto expected = render (*selected);
    EXPECT_EQ (firstDifference (output, expected), -1) << "max abs difference " << maxAbsDifference (output, expected);
}

// A bank chunk still holds a program change off for half a second; a program chunk neither
// starts that wait nor ends one a bank chunk started.
TEST (Vst2AudacityOrder, OnlyABankChunkHoldsOffAProgramChange)
{
    constexpr int program = 2;
    const auto chunk = busyHostSettings().chunk;

    struct Case { const char* what; std::vector<bool> programChunks; bool applied; };
    const Case cases[] {
        { "bank chunk", { false }, false },
        { "program chunk", { true }, true },
        { "bank chunk, then a program chunk", { false, true }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = resumedInstance (kOpenRate);

        for (bool programOnly : c.programChunks)
            plugin->setChunk (chunk, programOnly);

        const auto restored = valuesOf (*plugin);
        plugin->dispatch (effSetProgram, 0, program);

        EXPECT_EQ (plugin->dispatch (effGetProgram), c.applied ? program : 0);
        EXPECT_EQ (valuesOf (*plugin), c.applied ? formats_test::programValues (program) : restored);
    }
}
