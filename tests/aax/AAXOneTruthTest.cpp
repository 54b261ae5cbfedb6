// What an AAX host reads, saves and is told agree at once with what the strip holds, through
// the built module: after a program change, a restore and a Link mirror, with no audio ever,
// with audio stopped after one block, and with audio running on its own thread. The host
// answers the plug-in's set-value requests later, as a host may: every view agrees before the
// answers and after them.
#include "AAXModuleHost.h"
#include "EngineSupport.h"
#include "BlockThread.h"
#include "JuceAAXWrapper.h"
#include "RenderHost.h"

#include "AAX_CChunkDataParser.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace aax_module;

namespace
{
constexpr int kBlockSize = 512;
constexpr AAX_CTypeID juceChunk = 0x6A756365, controlsChunk = 0x656C636B;

using Values = std::vector<float>;

std::string idOf (int index)
{
    return std::to_string (index);
}

// Runs the module's algorithm callback for one instance on another thread, as the mode asks.
struct AudioThread
{
    AudioThread (Instance& i, Audio mode)
        : instance (i), blocks (mode, [this] {
              juce::AudioBuffer<float> buffer (2, kBlockSize);
              buffer.clear();
              int32_t length = kBlockSize, bypass = 0;
              auto** channels = const_cast<float**> (buffer.getArrayOfWritePointers());
              Instance::JUCEContext context { channels, channels, &length, &bypass, instance.privateData };
              void* contexts[] { &context };
              instance.process (contexts, contexts + 1);
          })
    {}

    // Runs one more block: on another thread, or waits for the running thread's next ones.
    void nextBlock() { blocks.runABlock(); }

    Instance& instance;
    BlockThread blocks;
};

// The strip inside the module, for a change the plug-in makes itself (as its editor would),
// reached through the module's own processor object and called on the host's thread.
juce::AudioProcessor& stripOf (Instance& i)
{
    return static_cast<AAXClasses::JuceAAX_Processor*> (static_cast<AAX_IEffectParameters*> (i.effect))->getStrip();
}

// What the host reads.
Values hostReads (Instance& i)
{
    Values values;

    for (int k = 0; k < 62; ++k)
    {
        double v = -1.0;
        i.effect->GetParameterNormalizedValue (idOf (k).c_str(), &v);
        values.push_back ((float) v);
    }

    return values;
}

// What the AAX parameter objects hold.
Values objectsHold (Instance& i)
{
    Values values;

    for (int k = 0; k < 62; ++k)
    {
        AAX_IParameter* parameter = nullptr;
        i.effect->GetParameter (idOf (k).c_str(), &parameter);
        values.push_back (parameter != nullptr ? (float) parameter->GetNormalizedValue() : -1.0f);
    }

    return values;
}

// What the automation delegate was last told of each value, over what the host read first.
Values hostWasTold (Instance& i, Values firstRead)
{
    for (int k = 0; k < 62; ++k)
        if (const auto told = i.services->currentValues.find (idOf (k)); told != i.services->currentValues.end())
            firstRead[(size_t) k] = (float) told->second;

    return firstRead;
}

// What the 'elck' chunk holds.
Values controlsChunkHolds (Instance& i)
{
    const auto chunk = saveChunk (*i.effect, controlsChunk);
    AAX_CChunkDataParser parser;
    parser.LoadChunk (asChunk (chunk));
    Values values;

    for (int k = 0; k < 62; ++k)
    {
        double v = -1.0;
        parser.FindDouble (idOf (k).c_str(), &v);
        values.push_back ((float) v);
    }

    return values;
}

class AAXOneTruth : public AAXModule, public testing::WithParamInterface<Audio>
{
protected:
    void SetUp() override
    {
        AAXModule::SetUp();
        plugin = &newInstance();
        plugin->services->confirmAtOnce = false;
        firstRead = hostReads (*plugin);
    }

    // A value the user sets in the host: requested, then confirmed.
    void hostSets (const char* id, double v)
    {
        plugin->effect->SetParameterNormalizedValue (id, v);
        plugin->services->confirmPending();
    }

    // What a fresh instance restored from the instance's chunk reads.
    Values restoredFrom (Instance& source, AAX_CTypeID id)
    {
        const auto chunk = saveChunk (*source.effect, id);
        auto& fresh = newInstance();
        EXPECT_EQ (fresh.effect->SetChunk (id, asChunk (chunk)), AAX_SUCCESS);
        return hostReads (fresh);
    }

    void expectEveryViewReads (const Values& expected)
    {
        EXPECT_EQ (hostReads (*plugin), expected) << "host";
        EXPECT_EQ (objectsHold (*plugin), expected) << "parameter objects";
        EXPECT_EQ (hostWasTold (*plugin, firstRead), expected) << "automation delegate";
        EXPECT_EQ (controlsChunkHolds (*plugin), expected) << "'elck' chunk";
        EXPECT_EQ (restoredFrom (*plugin, juceChunk), expected) << "'juce' chunk";
        EXPECT_EQ (plugin->services->callsOffHostThread.load(), 0) << "the host was called from the audio thread";
    }

    Instance* plugin = nullptr;
    Values firstRead;
};
} // namespace

TEST_P (AAXOneTruth, ProgramReadsSavesAndRestoresAsTheProgram)
{
    AudioThread audio (*plugin, GetParam());
    hostSets ("0", 0.2);
    stripOf (*plugin).setCurrentProgram (5);

    const auto expected = formats_test::programValues (5);
    expectEveryViewReads (expected);
    EXPECT_EQ (restoredFrom (*plugin, controlsChunk), expected) << "'elck' restored";
    plugin->services->confirmPending();
    expectEveryViewReads (expected);

    const auto state = saveChunk (*plugin->effect, juceChunk);
    hostSets ("0", 0.9);
    ASSERT_EQ (plugin->effect->SetChunk (juceChunk, asChunk (state)), AAX_SUCCESS);
    expectEveryViewReads (expected);
}

TEST_P (AAXOneTruth, RestoredGainsStayAsStoredWhateverLinkIs)
{
    auto& source = newInstance();

    for (auto [id, v] : std::vector<std::pair<const char*, double>> { { "2", 0.0 }, { "0", 0.3 }, { "1", 0.3 }, { "2", 1.0 } })
        source.effect->SetParameterNormalizedValue (id, v);

    const auto expected = hostReads (source);
    ASSERT_EQ (Values (expected.begin(), expected.begin() + 3), (Values { 0.3f, 0.3f, 1.0f }));
    AudioThread audio (*plugin, GetParam());

    // Into an instance whose Link is on, from either chunk.
    for (auto id : { juceChunk, controlsChunk })
    {
        SCOPED_TRACE (id == juceChunk ? "'juce' chunk" : "'elck' chunk");
        const auto state = saveChunk (*source.effect, id);
        plugin->effect->SetParameterNormalizedValue ("2", 1.0);
        plugin->services->confirmPending();
        plugin->services->automation.clear();

        ASSERT_EQ (plugin->effect->SetChunk (id, asChunk (state)), AAX_SUCCESS);
        expectEveryViewReads (expected);
        EXPECT_TRUE (plugin->services->automation.empty()) << "a restore wrote automation";
        EXPECT_TRUE (plugin->services->pending.empty());

        audio.nextBlock();
        expectEveryViewReads (expected);
    }
}

TEST_P (AAXOneTruth, LinkMirrorReachesTheObjectTheHostAndTheChunks)
{
    AudioThread audio (*plugin, GetParam());
    auto& services = *plugin->services;
    ASSERT_EQ (firstRead[2], 1.0f) << "Link is on";

    // The host confirms Input; the mirrored Output is in force before the host answers.
    ASSERT_EQ (plugin->effect->UpdateParameterNormalizedValue ("0", 0.75, 0), AAX_SUCCESS);
    auto expected = firstRead;
    expected[0] = 0.75f;
    expected[1] = 0.25f;

    EXPECT_EQ (services.automation, (std::vector<std::string> { "touch 1", "set 1 0.250000", "release 1" }));
    expectEveryViewReads (expected);
    EXPECT_EQ (restoredFrom (*plugin, controlsChunk), expected) << "'elck' restored";

    services.confirmPending();
    expectEveryViewReads (expected);
    EXPECT_EQ (services.automation.size(), 3u) << "the host's answer was mirrored again";
}

INSTANTIATE_TEST_SUITE_P (Audio, AAXOneTruth,
                          testing::Values (Audio::never, Audio::stoppedAfterOneBlock, Audio::running),
                          [] (const auto& info) { return audioModeName (info.param); });

// Settings handed over after the instance is initialised (the strip prepared) and before the
// first callback are in force from its first sample, as in the strip prepared after them; after
// a callback they ramp in as in the strip driven directly in that order. A program comes
// through the strip, as its editor chooses one: the format has no program of its own.
TEST_F (AAXModule, SettingsBeforeTheFirstCallbackAreInForceAtOnceAndRampAfterIt)
{
    constexpr int blocks = 24;
    using Render = std::function<void (float* const*, int)>;

    const auto renderBlocks = [] (const Render& render, const std::function<void (int)>& beforeBlock)
    {
        auto buffer = renderhost::makeDemoSignal (kSampleRate, blocks * kBlockSize / (double) kSampleRate).buffer;

        for (int k = 0; k < blocks; ++k)
        {
            beforeBlock (k);
            float* channels[] { buffer.getWritePointer (0, k * kBlockSize), buffer.getWritePointer (1, k * kBlockSize) };
            render (channels, kBlockSize);
        }

        return buffer;
    };

    const auto directStrip = []
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<juce::AudioProcessor> strip (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        strip->setPlayConfigDetails (2, 2, kSampleRate, 1024);
        return strip;
    };

    const auto renderStrip = [&] (juce::AudioProcessor& strip, const std::function<void (int)>& beforeBlock)
    {
        return renderBlocks ([&] (float* const* channels, int n)
        {
            juce::AudioBuffer<float> block (channels, 2, n);
            juce::MidiBuffer midi;
            strip.processBlock (block, midi);
        }, beforeBlock);
    };

    const auto renderModule = [&] (Instance& instance, const std::function<void (int)>& beforeBlock)
    {
        return renderBlocks ([&] (float* const* channels, int n) { instance.render (channels, n); }, beforeBlock);
    };

    auto& source = newInstance();
    stripOf (source).setCurrentProgram (10);

    for (auto [id, v] : { std::pair { "0", 0.7 }, { "12", 1.0 }, { "19", 0.2 }, { "33", 0.9 }, { "61", 0.6 } })
        source.effect->SetParameterNormalizedValue (id, v);

    const auto chunk = saveChunk (*source.effect, juceChunk);
    juce::MemoryBlock stripState;
    stripOf (source).getStateInformation (stripState);

    struct Case
    {
        const char* what;
        std::function<void (Instance&)> viaModule;
        std::function<void (juce::AudioProcessor&)> direct;
    };

    const Case cases[] {
        { "program 10", [] (Instance& i) { stripOf (i).setCurrentProgram (10); },
                        [] (juce::AudioProcessor& s) { s.setCurrentProgram (10); } },
        { "a state", [&] (Instance& i) { EXPECT_EQ (i.effect->SetChunk (juceChunk, asChunk (chunk)), AAX_SUCCESS); },
                     [&] (juce::AudioProcessor& s) { s.setStateInformation (stripState.getData(), (int) stripState.getSize()); } },
        { "one parameter", [] (Instance& i) { EXPECT_EQ (i.effect->SetParameterNormalizedValue ("33", 0.9), AAX_SUCCESS); },
                           [] (juce::AudioProcessor& s) { s.getParameters()[33]->setValue (0.9f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        auto preparedAfter = directStrip();
        c.direct (*preparedAfter);
        preparedAfter->prepareToPlay (kSampleRate, 1024);
        const auto expected = renderStrip (*preparedAfter, [] (int) {});

        auto& before = newInstance();
        c.viaModule (before);
        EXPECT_EQ (formats_test::firstDifference (renderModule (before, [] (int) {}), expected), -1);

        auto& after = newInstance();
        const auto ramped = renderModule (after, [&] (int k) { if (k == 1) c.viaModule (after); });

        auto inOrder = directStrip();
        inOrder->prepareToPlay (kSampleRate, 1024);
        const auto direct = renderStrip (*inOrder, [&] (int k) { if (k == 1) c.direct (*inOrder); });

        EXPECT_EQ (formats_test::firstDifference (ramped, direct), -1);
        EXPECT_NE (formats_test::firstDifference (ramped, expected), -1);
    }
}
