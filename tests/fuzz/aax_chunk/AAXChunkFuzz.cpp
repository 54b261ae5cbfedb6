// Chunks a host hands to the AAX module: any bytes as the data of each of its two chunks (the
// strip's state and the controls chunk), through CompareActiveChunk and SetChunk of an instance
// made through the module's ACF exports, as the recording test host makes it. Invariants: both
// calls succeed and every parameter stays within 0..1; a strip-state chunk that is not a
// settings blob changes nothing; what the instance saves afterwards restores to itself.
#include "../support/FuzzSupport.h"
#include "AAXModule.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using fuzz::check;

using namespace aax_test;
using Storage = std::vector<unsigned char>;

constexpr AAX_CTypeID stateChunk = 0x6A756365;     // 'juce'
constexpr AAX_CTypeID controlsChunk = 0x656C636B;  // 'elck'
constexpr AAX_CTypeID chunkIDs[] { stateChunk, controlsChunk };

// A chunk as the host keeps it: header and data in one block exactly as long as the data.
Storage makeChunk (AAX_CTypeID id, const unsigned char* data, size_t size)
{
    Storage storage (AAX_SPlugInChunkHeaderSize + size);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
    chunk->fSize = (int32_t) size;
    chunk->fChunkID = id;

    if (size > 0)
        std::memcpy (storage.data() + AAX_SPlugInChunkHeaderSize, data, size);

    return storage;
}

const AAX_SPlugInChunk* asChunk (const Storage& storage)
{
    return reinterpret_cast<const AAX_SPlugInChunk*> (storage.data());
}

struct Subject
{
    Subject()
    {
        auto& m = aax_module::module();
        check (m.handle != nullptr, "the module loads");
        host = new Host();
        host->AddRef();
        IACFPluginDefinition* definition = nullptr;
        check (m.startup (host) == AAX_SUCCESS && m.registerPlugin (host, &definition) == AAX_SUCCESS && definition != nullptr,
               "the module registers");
        definition->Release();
        instance = std::make_unique<Instance> (host->registration, AAX_eStemFormat_Stereo, 48000.0f);
        check (instance->initResult == AAX_SUCCESS, "the instance initialises");

        for (auto id : chunkIDs)
            defaults.push_back (save (id));
    }

    AAX_IACFEffectParameters_V2& effect() { return *instance->effect; }

    Storage save (AAX_CTypeID id)
    {
        uint32_t size = 0;
        check (effect().GetChunkSize (id, &size) == AAX_SUCCESS, "the chunk size is told");
        Storage storage (AAX_SPlugInChunkHeaderSize + size);
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
        chunk->fSize = (int32_t) size;
        chunk->fChunkID = id;
        check (effect().GetChunk (id, chunk) == AAX_SUCCESS && (uint32_t) chunk->fSize == size, "the chunk is saved");
        return storage;
    }

    bool matches (const Storage& chunk)
    {
        AAX_CBoolean equal = 2;
        check (effect().CompareActiveChunk (asChunk (chunk), &equal) == AAX_SUCCESS && equal <= 1, "chunks compare");
        return equal == 1;
    }

    std::vector<double> values()
    {
        std::vector<double> v;

        for (int i = 0; i <= 62; ++i)
        {
            const auto id = i < 62 ? std::to_string (i) : std::string ("MasterBypassID");
            double value = -1.0;
            check (effect().GetParameterNormalizedValue (id.c_str(), &value) == AAX_SUCCESS, "every parameter reads");
            v.push_back (value);
        }

        return v;
    }

    Host* host = nullptr;
    std::unique_ptr<Instance> instance;
    std::vector<Storage> defaults;  // in chunkIDs order
};
} // namespace

CORVEX_FUZZ_SUBJECT_AT_START (Subject)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& subject = fuzz::subject<Subject>();

    if (size > (1u << 20))
        return 0;

    for (auto id : chunkIDs)
    {
        const auto before = subject.values();
        const auto chunk = makeChunk (id, data, size);
        subject.matches (chunk);
        check (subject.effect().SetChunk (id, asChunk (chunk)) == AAX_SUCCESS, "a chunk is taken");

        const auto after = subject.values();

        for (const double v : after)
            check (std::isfinite (v) && v >= 0.0 && v <= 1.0, "parameters stay within 0..1");

        if (id == stateChunk && (size < 4 || std::memcmp (data, "VC2!", 4) != 0))
            check (after == before, "a chunk that is no settings blob changes nothing");

        // What the instance saves now restores to itself.
        const auto state = subject.save (stateChunk);
        const auto controls = subject.save (controlsChunk);
        check (subject.effect().SetChunk (stateChunk, asChunk (state)) == AAX_SUCCESS && subject.save (stateChunk) == state,
               "the saved state restores to the same bytes");
        check (subject.effect().SetChunk (controlsChunk, asChunk (controls)) == AAX_SUCCESS && subject.matches (controls),
               "the saved controls restore to the same values");

        // The next chunk starts from the defaults again; the host's records are not kept.
        for (size_t i = 0; i < std::size (chunkIDs); ++i)
            check (subject.effect().SetChunk (chunkIDs[i], asChunk (subject.defaults[i])) == AAX_SUCCESS, "the defaults restore");

        check (subject.save (stateChunk) == subject.defaults[0] && subject.matches (subject.defaults[1]), "the defaults restore exactly");
        subject.instance->services->automation.clear();
        subject.instance->services->packets.clear();
    }

    return 0;
}
