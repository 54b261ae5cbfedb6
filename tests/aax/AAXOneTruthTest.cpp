// What an AAX host reads, saves and is told agree at once with what the strip holds, through
// the built module: after a program change, a restore and a Link mirror, with no audio ever,
// with audio stopped after one block, and with audio running on its own thread. The host
// answers the plug-in's set-value requests later, as a host may: every view agrees before the
// answers and after them.
#include "AAXModuleHost.h"
#include "EngineSupport.h"
#include "BlockThread.h"
#include "JuceAAXWrapper.h"

#include "AAX_CChunkDataParser.h"

#include <atomic>
#include <chrono>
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
