// Settings handed over after prepareToPlay but before the first block are in force from that
// block's first sample, exactly as if the strip had been prepared after them; once a block has
// run, the same settings ramp in.
#include "StripTestSupport.h"

#include <functional>
#include <limits>

using namespace strip_test;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 40;   // 0.46 s: past every ramp

using Settings = std::function<void (Strip&)>;

std::unique_ptr<Strip> configuredStrip()
{
    auto strip = createStrip();
    strip->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    return strip;
}

juce::AudioSampleBuffer signal()
{
    juce::AudioSampleBuffer buffer (2, numBlocks * blockSize);
    fillSignal (buffer, 0, sampleRate);
    return buffer;
}

// Renders the signal block by block; `beforeBlock (k)` runs before block k.
juce::AudioSampleBuffer render (Strip& strip, const std::function<void (int)>& beforeBlock = [] (int) {})
{
    auto buffer = signal();
    juce::MidiBuffer midi;

    for (int k = 0; k < numBlocks; ++k)
    {
        beforeBlock (k);
        juce::AudioSampleBuffer block (buffer.getArrayOfWritePointers(), 2, k * blockSize, blockSize);
        strip.processBlock (block, midi);
    }

    return buffer;
}

juce::AudioSampleBuffer preparedAfter (const Settings& settings)
{
    auto strip = configuredStrip();
    settings (*strip);
    strip->prepareToPlay (sampleRate, blockSize);
    return render (*strip);
}

int firstDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    for (int n = 0; n < a.getNumSamples(); ++n)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c, n), b.getReadPointer (c, n), sizeof (float)) != 0)
                return n;

    return -1;
}

float maxDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b, int start, int length)
{
    float most = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = start; n < start + length; ++n)
            most = std::max (most, std::abs (a.getSample (c, n) - b.getSample (c, n)));

    return most;
}

juce::MemoryBlock busyState()
{
    auto source = configuredStrip();
    source->setCurrentProgram (10);

    for (auto [index, v] : { std::pair { 0, 0.7f }, { 12, 1.0f }, { 10, 0.35f }, { 19, 0.2f }, { 33, 0.9f }, { 61, 0.6f } })
        setValue (*source, index, v);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    return state;
}

struct Case
{
    std::string what;
    Settings settings;
};

std::vector<Case> cases()
{
    std::vector<Case> list;

    for (int p = 1; p < VRTModuleProcessor::numPrograms; ++p)
        list.push_back ({ "program " + std::to_string (p), [p] (Strip& s) { s.setCurrentProgram (p); } });

    const auto state = busyState();
    list.push_back ({ "state", [state] (Strip& s) { s.setStateInformation (state.getData(), (int) state.getSize()); } });
    list.push_back ({ "one parameter (EQ high boost)", [] (Strip& s) { setValue (s, 33, 0.9f); } });
    list.push_back ({ "one parameter (input gain)", [] (Strip& s) { setValue (s, 0, 0.9f); } });
    list.push_back ({ "program, then a parameter", [] (Strip& s) { s.setCurrentProgram (10); setValue (s, 17, 0.9f); } });
    return list;
}
} // namespace

TEST (StripSettingsBeforeFirstBlock, AreInForceFromTheFirstSampleAsIfPreparedAfterThem)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        const auto expected = preparedAfter (c.settings);

        auto strip = configuredStrip();
        strip->prepareToPlay (sampleRate, blockSize);
        c.settings (*strip);

        EXPECT_EQ (firstDifference (render (*strip), expected), -1);
    }
}

TEST (StripSettingsBeforeFirstBlock, AfterABlockTheyRampAsBefore)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        const auto expected = preparedAfter (c.settings);

        // The same settings made before the second block, and once more with the strip
        // re-prepared right after them: the difference between the two is the ramp.
        auto ramped = configuredStrip();
        ramped->prepareToPlay (sampleRate, blockSize);
        const auto output = render (*ramped, [&] (int k) { if (k == 1) c.settings (*ramped); });

        auto settled = configuredStrip();
        settled->prepareToPlay (sampleRate, blockSize);
        const auto reference = render (*settled, [&] (int k) {
            if (k == 1)
            {
                c.settings (*settled);
                settled->prepareToPlay (sampleRate, blockSize);
            }
        });

        EXPECT_NE (firstDifference (output, expected), -1);
        EXPECT_GT (maxDifference (output, reference, blockSize, blockSize), 1.0e-4f)
            << "the settings were in force at once";
    }
}

// Neither a bypassed block nor an empty one runs the effects: settings handed over after them
// are still in force from the first processed sample. A new prepareToPlay starts over.
TEST (StripSettingsBeforeFirstBlock, OnlyAProcessedBlockEndsTheWait)
{
    const Settings settings = [] (Strip& s) { s.setCurrentProgram (10); };
    juce::MidiBuffer midi;

    struct Step
    {
        const char* what;
        std::function<void (Strip&)> before;   // after prepareToPlay, before the settings
    };

    const Step steps[] {
        { "an empty block", [&] (Strip& s) { juce::AudioSampleBuffer none (2, 0); s.processBlock (none, midi); } },
        { "a bypassed block", [&] (Strip& s) {
              auto input = signal();
              juce::AudioSampleBuffer block (input.getArrayOfWritePointers(), 2, 0, blockSize);
              s.processBlockBypassed (block, midi); } },
    };

    const auto expected = preparedAfter (settings);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        auto strip = configuredStrip();
        strip->prepareToPlay (sampleRate, blockSize);
        step.before (*strip);
        settings (*strip);
        EXPECT_EQ (firstDifference (render (*strip), expected), -1);
    }

    // Blocks, then a new prepareToPlay: the settings after it equal the settings before it.
    auto rePrepared = [&] (bool settingsFirst)
    {
        auto strip = configuredStrip();
        strip->prepareToPlay (sampleRate, blockSize);
        render (*strip);

        if (settingsFirst)
            settings (*strip);

        strip->prepareToPlay (sampleRate, blockSize);

        if (! settingsFirst)
            settings (*strip);

        return render (*strip);
    };

    EXPECT_EQ (firstDifference (rePrepared (false), rePrepared (true)), -1);
}
