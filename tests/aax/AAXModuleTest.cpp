// The built AAX module, loaded with dlopen and played by the recording host.
#include "AAXModuleHost.h"
#include "AAX_CParameter.h"
#include "EngineSupport.h"
#include "RenderHost.h"

#include <gtest/gtest.h>

using namespace aax_test;
using aax_module::AAXModule;
using aax_module::asChunk;
using aax_module::kSampleRate;
using aax_module::module;
using aax_module::saveChunk;

namespace
{
// Block length for both the module and the direct renders; the last block of a buffer may be
// shorter.
constexpr int kBlockSize = 256;

// The strip driven directly, configured and prepared once as the module prepares its own.
std::unique_ptr<juce::AudioProcessor> directStrip (int channels)
{
    // The type is set only for this one construction and is reset at once, so later constructions
    // get the undefined wrapper type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<juce::AudioProcessor> strip (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // The maximum block of 1024 is larger than either kBlockSize, so every block rendered later
    // fits the prepared size.
    strip->setPlayConfigDetails (channels, channels, kSampleRate, 1024);
    strip->prepareToPlay (kSampleRate, 1024);
    return strip;
}

juce::AudioBuffer<float> demo (int channels, double seconds)
{
    // The demo signal's first channels are copied, so a mono buffer keeps only its first channel.
    auto signal = renderhost::makeDemoSignal (kSampleRate, seconds).buffer;
    juce::AudioBuffer<float> buffer (channels, signal.getNumSamples());

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, signal, c, 0, signal.getNumSamples());

    return buffer;
}

void renderInstance (Instance& instance, juce::AudioBuffer<float>& buffer)
{
    // Reseeds std::rand before each render, so any use of it while rendering starts from the same
    // sequence every time.
    std::srand (1);

    for (int start = 0; start < buffer.getNumSamples(); start += kBlockSize)
    {
        // For a 48000-sample buffer this gives 187 full blocks and a last one of 48000 - 187 × 256
        // = 128 samples.
        const int n = juce::jmin (kBlockSize, buffer.getNumSamples() - start);
        // For a mono buffer the second slot is null; render always receives a two-slot array.
        float* channels[2] { buffer.getWritePointer (0, start), buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, start) : nullptr };
        instance.render (channels, n);
    }
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A difference in shape means unequal; memcmp then compares raw bits, so +0 and -0 differ and
    // NaNs with the same bits match, unlike float ==.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

std::string text (const AAX_IACFEffectParameters_V2& e, AAX_Result (AAX_IACFEffectParameters::*get) (AAX_CParamID, AAX_IString*) const, const char* id)
{
    // The getter's result code is dropped, so a failing getter shows up only as a mismatch in the
    // returned text.
    HostText out;
    (e.*get) (id, &out);
    return out.s;
}

} // namespace

//==============================================================================
TEST (AAXEntryPoints, AnswerWithoutARegistration)
{
    // This test does not use the fixture, so the entry points are called with no startup and no
    // registration.
    ASSERT_NE (module().handle, nullptr) << dlerror();

    uint64_t version = 0;
    EXPECT_EQ (module().getSDKVersion (&version), AAX_SUCCESS);
    // The reported version must equal this exact 64-bit value.
    EXPECT_EQ (version, 0x00000201007756BFull);
    EXPECT_EQ (module().getSDKVersion (nullptr), AAX_ERROR_NULL_OBJECT);

    // factory and, below, component start out pointing at a local variable, so the checks prove
    // the module writes null into them rather than leaving them as they were.
    void* factory = &version;
    EXPECT_EQ (module().getClassFactory (nullptr, AAXCompID_AAXCollection, IID_IACFUnknown, &factory), AAX_ERROR_UNIMPLEMENTED);
    EXPECT_EQ (factory, nullptr);

    IACFComponentDefinition* component = reinterpret_cast<IACFComponentDefinition*> (&version);
    EXPECT_EQ (module().registerComponent (nullptr, 0, &component), AAX_SUCCESS);
    EXPECT_EQ (component, nullptr);

    // Nothing was created, so nothing keeps the module from unloading.
    EXPECT_EQ (module().canUnloadNow (nullptr), 0);
}

TEST (AAXEntryPoints, RegistrationRefusesMissingHostsAndPassesHostErrorsOn)
{
    IACFPluginDefinition* definition = nullptr;
    // A null host is refused with the null-object error.
    EXPECT_EQ (module().registerPlugin (nullptr, &definition), AAX_ERROR_NULL_OBJECT);

    auto* host = new Host();
    host->AddRef();
    EXPECT_EQ (module().registerPlugin (host, nullptr), AAX_ERROR_NULL_OBJECT);

    // A host whose AddName fails: its error comes back and the out pointer keeps its value.
    host->registration.failName = -7;
    // The host pointer serves only as a recognisable non-null value, to show that the out pointer
    // keeps what it held.
    auto* sentinel = reinterpret_cast<IACFPluginDefinition*> (host);
    definition = sentinel;
    EXPECT_EQ (module().registerPlugin (host, &definition), -7);
    EXPECT_EQ (definition, sentinel);

    // A host that makes no collection: nothing is described into nowhere.
    host->registration = {};
    host->registration.makeCollection = false;
    EXPECT_EQ (module().registerPlugin (host, &definition), AAX_ERROR_NULL_OBJECT);
    EXPECT_TRUE (host->registration.transcript.empty());

    // A host that refuses the plug-in-definition query.
    host->registration = {};
    host->registration.offerPluginDefinition = false;
    EXPECT_EQ (module().registerPlugin (host, &definition), AAX_ERROR_NULL_OBJECT);
    // Unlike the failing AddName case, here the out pointer is cleared.
    EXPECT_EQ (definition, nullptr);

    host->Release();
    // Every object the module made during these refused registrations must be released by now.
    EXPECT_EQ (module().canUnloadNow (nullptr), 0);
}

TEST_F (AAXModule, DescribesTheEffectInTheRegisteredOrder)
{
    // The expected transcript follows call order: effect-level calls first, then, for each
    // configuration, its component and property-map calls ending in AddComponent, then the
    // collection calls.
    Transcript expected {
        "effect.AddName \"Tolvar Corvex\"",
        "effect.AddName \"Tolvar Corvex\"",
        "effect.AddCategory 3",
        "effect.AddResourceInfo 1 \"Tolvar Corvex.xml\"",
        "effect.AddProcPtr procedure 1",
        "effect.AddProcPtr procedure 0",
    };

    // The two configurations differ only in the stem value and in the two four-character IDs of
    // their property maps.
    const struct { const char* stem; const char* native; const char* suite; } configurations[] {
        { "0x00010002", "jcaa", "jyaa" }, { "0x00000001", "jcab", "jyab" }
    };

    for (int c = 0; c < 2; ++c)
    {
        // Prefixes match how the transcript names the c-th component and property map.
        const auto component = "component" + std::to_string (c) + ".";
        const auto map = "map" + std::to_string (c) + ".";
        const auto& config = configurations[c];

        for (const auto& line : {
                 component + "AddAudioIn 0", component + "AddAudioOut 1", component + "AddAudioBufferLength 2",
                 component + "AddDataInPort 3 4 1", component + "AddPrivateData 4 8 0",
                 map + "AddProperty 11 'Zqmt'", map + "AddProperty 12 'KDM3'", map + "AddProperty 60 0x00000001",
                 map + "AddProperty 51 " + config.stem, map + "AddProperty 52 " + config.stem,
                 map + "AddProperty 13 '" + config.native + "'", map + "AddProperty 14 '" + config.suite + "'",
                 map + "AddProperty 304 0x00000001",
                 component + "AddProcessProc_Native callback map" + std::to_string (c) + " null null null",
                 "effect.AddComponent component" + std::to_string (c) })
            expected.push_back (line);
    }

    for (const auto* line : { "collection.AddEffect \"com.brevant.Corvex\" effect", "collection.SetManufacturerName \"Brevant\"",
                              "collection.AddPackageName \"Tolvar Corvex\"", "collection.AddPackageName \"Tolvar Corvex\"",
                              "collection.SetPackageVersion 0x10200" })
        expected.push_back (line);

    // Whole vectors are compared, so any extra, missing or reordered call fails.
    EXPECT_EQ (host->registration.transcript, expected);
}

TEST_F (AAXModule, ListsTheStripParametersAndMasterBypass)
{
    auto& instance = newInstance();
    ASSERT_EQ (instance.initResult, AAX_SUCCESS);
    auto& e = *instance.effect;

    int32_t count = 0;
    ASSERT_EQ (e.GetNumberOfParameters (&count), AAX_SUCCESS);
    // 62 strip parameters plus the master bypass.
    ASSERT_EQ (count, 63);

    auto reference = directStrip (2);
    const auto& parameters = reference->getParameters();

    for (int i = 0; i < 62; ++i)
    {
        SCOPED_TRACE (i);
        // Parameter IDs are the decimal index with no padding.
        const auto id = std::to_string (i);
        HostText idText;
        ASSERT_EQ (e.GetParameterIDFromIndex (i, &idText), AAX_SUCCESS);
        EXPECT_EQ (idText.s, id);
        EXPECT_EQ (text (e, &AAX_IACFEffectParameters::GetParameterName, id.c_str()), parameters[i]->getName (1024).toStdString());

        // Continuous parameters have the low-resolution count under this wrapper.
        const int directSteps = parameters[i]->getNumSteps();
        int32_t steps = 0;
        EXPECT_EQ (e.GetParameterNumberOfSteps (id.c_str(), &steps), AAX_SUCCESS);
        EXPECT_EQ (steps, directSteps == 0x7fffffff ? 10000 : directSteps);

        double defaultValue = -1;
        EXPECT_EQ (e.GetParameterDefaultNormalizedValue (id.c_str(), &defaultValue), AAX_SUCCESS);
        // Compared as float because the strip holds a float default and the host reads a double.
        EXPECT_EQ ((float) defaultValue, parameters[i]->getDefaultValue());

        for (double v : { 0.0, 0.37, 1.0 })
        {
            HostText valueText;
            // Both sides get the same maximum length of 32, so any truncation must match as well.
            EXPECT_EQ (e.GetParameterStringFromValue (id.c_str(), v, &valueText, 32), AAX_SUCCESS);
            EXPECT_EQ (valueText.s, parameters[i]->getText ((float) v, 32).toStdString());
        }
    }

    HostText bypass;
    EXPECT_EQ (e.GetMasterBypassParameter (&bypass), AAX_SUCCESS);
    EXPECT_EQ (bypass.s, "MasterBypassID");
    EXPECT_EQ (text (e, &AAX_IACFEffectParameters::GetParameterName, "MasterBypassID"), "Master Bypass");
    EXPECT_EQ (instance.services->registered.size(), 63u);
}

TEST_F (AAXModule, AutomationReachesTheStripOnlyWhenTheHostConfirms)
{
    auto& instance = newInstance();
    auto& e = *instance.effect;
    // With confirmAtOnce off, services hold each set-value request until confirmPending, which the
    // checks below rely on.
    instance.services->confirmAtOnce = false;
    // Drops whatever was recorded while the instance was being made.
    instance.services->automation.clear();

    double before = 0;
    e.GetParameterNormalizedValue ("5", &before);
    ASSERT_EQ (e.SetParameterNormalizedValue ("5", 0.25), AAX_SUCCESS);
    // A host-side set arrives at the automation delegate as a touch, set and release, with the
    // value printed to six decimals.
    EXPECT_EQ (instance.services->automation, (std::vector<std::string> { "touch 5", "set 5 0.250000", "release 5" }));

    double value = -1;
    e.GetParameterNormalizedValue ("5", &value);
    EXPECT_EQ (value, before) << "the value moved before the host confirmed it";

    // Delivering the held request is what moves the value to 0.25.
    instance.services->confirmPending();
    e.GetParameterNormalizedValue ("5", &value);
    EXPECT_FLOAT_EQ ((float) value, 0.25f);

    // Confirmed at once, as most hosts do; the strip quantises a stepped value as it would
    // when driven directly.
    instance.services->confirmAtOnce = true;
    // The reference strip takes the same 0.75, so its getValue shows the step the strip itself
    // chooses.
    auto reference = directStrip (2);

    for (int index : { 7, 20, 61 })
    {
        const auto id = std::to_string (index);
        e.SetParameterNormalizedValue (id.c_str(), 0.75);
        reference->getParameters()[index]->setValue (0.75f);
        e.GetParameterNormalizedValue (id.c_str(), &value);
        // Exact float equality, not a tolerance: the module must hold the very same step.
        EXPECT_EQ ((float) value, reference->getParameters()[index]->getValue()) << index;

        // The parameter object, which 'elck' saves, holds the same step.
        AAX_IParameter* parameter = nullptr;
        ASSERT_EQ (e.GetParameter (id.c_str(), &parameter), AAX_SUCCESS);
        EXPECT_EQ ((float) parameter->GetNormalizedValue(), (float) value) << index;
    }

    // 62 is one past the last strip index and is not the bypass ID, and "05" is refused although
    // it reads as 5, so IDs are matched as exact text.
    EXPECT_EQ (e.SetParameterNormalizedValue ("62", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ (e.SetParameterNormalizedValue ("05", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
}

TEST_F (AAXModule, StereoAndMonoAudioEqualTheStripDrivenDirectly)
{
    // Four settings spread across the parameter list, including 61, the parameter the order test
    // below uses.
    const std::vector<std::pair<const char*, double>> settings { { "3", 0.8 }, { "21", 0.6 }, { "40", 0.3 }, { "61", 0.6 } };

    for (auto stem : { AAX_eStemFormat_Stereo, AAX_eStemFormat_Mono })
    {
        const int channels = stem == AAX_eStemFormat_Mono ? 1 : 2;
        SCOPED_TRACE (channels);
        auto& instance = newInstance (stem);
        // A fresh reference for each stem, prepared for the same channel count as the instance.
        auto reference = directStrip (channels);

        for (auto [id, v] : settings)
        {
            instance.effect->SetParameterNormalizedValue (id, v);
            // atoi turns the ID back into its index, which works because IDs are decimal indices.
            reference->getParameters()[std::atoi (id)]->setValue ((float) v);
        }

        auto viaModule = demo (channels, 1.0);
        // Both renders start from identical copies of the same input.
        auto direct = viaModule;
        renderInstance (instance, viaModule);
        formats_test::renderEngine (*reference, direct, kBlockSize);

        // Bit-for-bit equality: the module must add nothing to the strip's arithmetic.
        EXPECT_TRUE (sameBits (viaModule, direct));
    }
}

TEST_F (AAXModule, OrderParameterMovesTheChain)
{
    auto& instance = newInstance();
    auto first = demo (2, 0.5);
    auto second = first;

    // The first instance renders with parameter 61 at its default.
    renderInstance (instance, first);
    // Parameter 61 is set only after that render, so first keeps the default-order output.
    instance.effect->SetParameterNormalizedValue ("61", 1.0);

    auto reference = directStrip (2);
    reference->getParameters()[61]->setValue (1.0f);
    auto direct = second;
    formats_test::renderEngine (*reference, direct, kBlockSize);

    // Does the same as newInstance(), adding the instance to the fixture's list, and parameter 61
    // is set before this instance's first render.
    auto& moved = *instances.emplace_back (std::make_unique<Instance> (host->registration, AAX_eStemFormat_Stereo, kSampleRate));
    moved.effect->SetParameterNormalizedValue ("61", 1.0);
    renderInstance (moved, second);

    EXPECT_TRUE (sameBits (second, direct));
    // first was rendered at the default value of 61, so moving it to 1.0 must change the output.
    EXPECT_FALSE (sameBits (first, second)) << "the last order renders like the first";
}

TEST_F (AAXModule, MasterBypassArrivesAsAPacketAndPassesAudioUnchanged)
{
    auto& instance = newInstance();
    // Parameter 3 is moved, so that unbypassed audio differs from the input, which the last check
    // relies on.
    instance.effect->SetParameterNormalizedValue ("3", 1.0);
    instance.effect->SetParameterNormalizedValue ("MasterBypassID", 1.0);
    // Clears packets posted while the parameters were set, so the packet read next comes from
    // rendering.
    instance.services->packets.clear();

    auto buffer = demo (2, 0.25);
    const auto input = buffer;
    renderInstance (instance, buffer);

    ASSERT_FALSE (instance.services->packets.empty());
    const auto& packet = instance.services->packets.front();
    // Field 3 is the data-in port that the transcript records as AddDataInPort 3 4 1.
    EXPECT_EQ (packet.field, 3);
    EXPECT_EQ (packet.bytes, (std::vector<unsigned char> { 1, 0, 0, 0 })) << "the port was declared with 4 bytes";
    EXPECT_TRUE (sameBits (buffer, input));

    instance.effect->SetParameterNormalizedValue ("MasterBypassID", 0.0);
    // Rendering continues on the buffer already processed once, and the result is still compared
    // with the original input.
    renderInstance (instance, buffer);
    EXPECT_FALSE (sameBits (buffer, input));
}

TEST_F (AAXModule, ChunksRestoreEveryValueInAFreshInstanceWithoutWritingAutomation)
{
    auto& source = newInstance();

    // Example values: i = 0 gives 0.137, and i = 7 gives fmod(1.096, 1.0) = 0.096, so the values
    // spread across the range.
    for (int i = 0; i < 62; ++i)
        source.effect->SetParameterNormalizedValue (std::to_string (i).c_str(), std::fmod (0.137 * (i + 1), 1.0));

    // Bypass is switched on, so the last check shows that a restore leaves it at 0.
    source.effect->SetParameterNormalizedValue ("MasterBypassID", 1.0);

    // Both chunk IDs the module offers; fourCC only labels the trace.
    for (AAX_CTypeID id : { (AAX_CTypeID) 0x6A756365, (AAX_CTypeID) 0x656C636B })
    {
        SCOPED_TRACE (fourCC ((int32_t) id));
        const auto chunk = saveChunk (*source.effect, id);
        // Each ID is restored into its own fresh instance, still at its defaults.
        auto& restored = newInstance();
        restored.services->automation.clear();

        AAX_CBoolean equal = 1;
        EXPECT_EQ (restored.effect->CompareActiveChunk (asChunk (chunk), &equal), AAX_SUCCESS);
        // Before the restore the fresh state differs from the chunk, so equal, which started at 1,
        // must be set to 0.
        EXPECT_EQ (equal, 0);

        ASSERT_EQ (restored.effect->SetChunk (id, asChunk (chunk)), AAX_SUCCESS);
        EXPECT_TRUE (restored.services->automation.empty()) << "a restore wrote automation";

        for (int i = 0; i < 62; ++i)
        {
            double a = -1, b = -2;
            source.effect->GetParameterNormalizedValue (std::to_string (i).c_str(), &a);
            restored.effect->GetParameterNormalizedValue (std::to_string (i).c_str(), &b);
            EXPECT_EQ ((float) a, (float) b) << "parameter " << i;
        }

        EXPECT_EQ (restored.effect->CompareActiveChunk (asChunk (chunk), &equal), AAX_SUCCESS);
        // After the restore the same chunk must compare equal.
        EXPECT_EQ (equal, 1);

        double bypass = -1;
        restored.effect->GetParameterNormalizedValue ("MasterBypassID", &bypass);
        EXPECT_EQ (bypass, 0.0) << "the master bypass travelled in a chunk";
    }
}

TEST_F (AAXModule, JuceChunkEqualsTheStateTheVst3BundleSaves)
{
    auto& instance = newInstance();
    // The VST3 bundle is loaded as a separate plug-in from its file, not built from the strip
    // class in this process.
    auto plugin = renderhost::loadVst3 (juce::File (CORVEX_VST3_BUNDLE), kSampleRate, kBlockSize);
    ASSERT_NE (plugin, nullptr);

    for (auto [index, v] : std::vector<std::pair<int, float>> { { 2, 1.0f }, { 9, 0.0f }, { 25, 0.4f }, { 61, 0.4f } })
    {
        instance.effect->SetParameterNormalizedValue (std::to_string (index).c_str(), v);
        // Set with setValueNotifyingHost, as a host-driven change reaches a loaded plug-in.
        plugin->getParameters()[index]->setValueNotifyingHost (v);
    }

    const auto chunk = saveChunk (*instance.effect, 0x6A756365);
    const auto* c = asChunk (chunk);
    // At least the four bytes of the magic compared next.
    ASSERT_GE (c->fSize, 4);
    EXPECT_EQ (std::memcmp (c->fData, "VC2!", 4), 0) << "not the strip's state blob";

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock component;
    // The VST3 state is XML with the component state base64-encoded under IComponent; decoded, it
    // must start with exactly the AAX chunk's bytes.
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

    // The component state may be longer, so only its prefix of fSize bytes is compared.
    ASSERT_GE (component.getSize(), (size_t) c->fSize);
    EXPECT_EQ (std::memcmp (component.getData(), c->fData, (size_t) c->fSize), 0);
}

TEST_F (AAXModule, ChunkCallsRefuseBadInput)
{
    auto& instance = newInstance();
    auto& e = *instance.effect;

    int32_t chunks = 0;
    e.GetNumberOfChunks (&chunks);
    // Two chunks: index 1 answers with the ID checked next, and index 2 is out of range.
    EXPECT_EQ (chunks, 2);
    AAX_CTypeID id = 1;
    EXPECT_EQ (e.GetChunkIDFromIndex (1, &id), AAX_SUCCESS);
    EXPECT_EQ (id, 0x6A756365u);
    EXPECT_EQ (e.GetChunkIDFromIndex (2, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
    // A null size pointer is refused even for an ID the module does not list.
    EXPECT_EQ (e.GetChunkSize ('abcd', nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (e.GetChunk (0x656C636B, nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (e.SetChunk (0x6A756365, nullptr), AAX_ERROR_NULL_OBJECT);

    // Room smaller than the data: refused, nothing written past it.
    for (AAX_CTypeID type : { (AAX_CTypeID) 0x6A756365, (AAX_CTypeID) 0x656C636B })
    {
        uint32_t size = 0;
        e.GetChunkSize (type, &size);
        // The storage holds exactly the smaller fSize after the header, so any write past the
        // declared room would fall outside the vector.
        std::vector<unsigned char> storage (AAX_SPlugInChunkHeaderSize + size - 1);
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
        chunk->fSize = (int32_t) size - 1;
        EXPECT_EQ (e.GetChunk (type, chunk), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    }

    // Garbage and negative sizes change nothing.
    double before = 0, after = 0;
    e.GetParameterNormalizedValue ("4", &before);
    // 16 bytes of 0xAB: garbage is accepted with success under both IDs but must change no value.
    std::vector<unsigned char> garbage (AAX_SPlugInChunkHeaderSize + 16, 0xAB);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (garbage.data());
    chunk->fSize = 16;
    EXPECT_EQ (e.SetChunk (0x6A756365, chunk), AAX_SUCCESS);
    EXPECT_EQ (e.SetChunk (0x656C636B, chunk), AAX_SUCCESS);
    // A negative size is refused under one ID and answered with success under the other; either
    // way parameter 4 must stay as it was.
    chunk->fSize = -5;
    EXPECT_EQ (e.SetChunk (0x6A756365, chunk), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    EXPECT_EQ (e.SetChunk (0x656C636B, chunk), AAX_SUCCESS);
    e.GetParameterNormalizedValue ("4", &after);
    EXPECT_EQ (before, after);
}

TEST_F (AAXModule, EditorViewAttachesAndDetaches)
{
    // A minimal view container that records each size the editor asks for and answers every other
    // call with success.
    struct View final : HostObject<AAX_IACFViewContainer>
    {
        View() { interfaces = { IID_IAAXViewContainerV1 }; }
        int32_t GetType() override { return AAX_eViewContainer_Type_NULL; }
        void* GetPtr() override { return nullptr; }
        AAX_Result GetModifiers (uint32_t* m) override { *m = 0; return 0; }
        AAX_Result SetViewSize (AAX_Point& s) override { sizes.push_back (format ("%gx%g", s.horz, s.vert)); return 0; }
        AAX_Result HandleParameterMouseDown (AAX_CParamID, uint32_t) override { return 0; }
        AAX_Result HandleParameterMouseDrag (AAX_CParamID, uint32_t) override { return 0; }
        AAX_Result HandleParameterMouseUp (AAX_CParamID, uint32_t) override { return 0; }
        std::vector<std::string> sizes;
    };

    auto& instance = newInstance();
    void* answer = nullptr;
    // createGUI is the creation proc the recording host captured during registration; its result
    // is queried for the editor interface.
    auto* unknown = reinterpret_cast<AAX_CreateObjectProc> (host->registration.createGUI)();
    ASSERT_EQ (unknown->QueryInterface (IID_IAAXEffectGUIV1, &answer), ACF_OK);
    auto* gui = static_cast<AAX_IACFEffectGUI*> (answer);
    ASSERT_EQ (gui->Initialize (instance.services), AAX_SUCCESS);

    auto* view = new View();
    view->AddRef();

    // Two rounds show that the editor attaches to the same container again after detaching from
    // it.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ (gui->SetViewContainer (view), AAX_SUCCESS);
        AAX_Point size {};
        EXPECT_EQ (gui->GetViewSize (&size), AAX_SUCCESS);
        EXPECT_EQ (size.horz, 940.0f);
        EXPECT_EQ (size.vert, 589.0f);
        EXPECT_EQ (gui->SetControlHighlightInfo ("12", 1, AAX_eHighlightColor_Blue), AAX_SUCCESS);
        EXPECT_EQ (gui->SetViewContainer (nullptr), AAX_SUCCESS);
    }

    // One SetViewSize per attach, none on detach.
    EXPECT_EQ (view->sizes, (std::vector<std::string> { "940x589", "940x589" }));
    EXPECT_EQ (gui->Uninitialize(), AAX_SUCCESS);
    gui->Release();
    // A count of 0 means the test's reference was the last one, so the editor let go of the
    // container.
    EXPECT_EQ (view->Release(), 0u) << "the module kept the host's view";
}
