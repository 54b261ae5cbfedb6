/*
 * Gives each test a fresh reference-counted recording host, starts the loaded module with it and
 * registers the plug-in, so host->registration holds what later instances are built from. TearDown
 * destroys the instances before shutting the module down and then checks that no module object
 * outlives them. saveChunk copies a chunk out in one block, header first, and asChunk views that
 * block again.
 */
#pragma once

// A fixture that registers the built AAX module with a fresh recording host for each test and
// makes its instances.
#include "AAXModule.h"

#include <gtest/gtest.h>

namespace aax_module
{
constexpr float kSampleRate = 48000.0f;

class AAXModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp stops it, and gtest then skips the test body; dlerror is read
        // only when this assertion fails.
        ASSERT_NE (module().handle, nullptr) << dlerror();
        host = new Host();
        host->AddRef();
        ASSERT_EQ (module().startup (host), AAX_SUCCESS);
        IACFPluginDefinition* definition = nullptr;
        ASSERT_EQ (module().registerPlugin (host, &definition), AAX_SUCCESS);
        ASSERT_NE (definition, nullptr);
        // Only the registration's effect on the host is kept; the returned definition's reference
        // is dropped at once.
        definition->Release();
    }

    void TearDown() override
    {
        // The instances go first, so the last module objects are released before shutdown and
        // canUnloadNow can reach zero.
        instances.clear();
        module().shutdown (host);
        host->Release();
        EXPECT_EQ (module().canUnloadNow (nullptr), 0) << "objects are still alive after the last release";
    }

    Instance& newInstance (AAX_EStemFormat stem = AAX_eStemFormat_Stereo)
    {
        instances.push_back (std::make_unique<Instance> (host->registration, stem, kSampleRate));
        return *instances.back();
    }

    Host* host = nullptr;
    std::vector<std::unique_ptr<Instance>> instances;
};

// A chunk as the host saves it: header and data in one block.
inline std::vector<unsigned char> saveChunk (AAX_IACFEffectParameters_V2& e, AAX_CTypeID id)
{
    uint32_t size = 0;
    EXPECT_EQ (e.GetChunkSize (id, &size), AAX_SUCCESS);
    // fSize tells GetChunk how much room follows the header, and after the call it must still
    // equal the size reported before it.
    std::vector<unsigned char> storage (AAX_SPlugInChunkHeaderSize + size + 1);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
    chunk->fSize = (int32_t) size;
    chunk->fChunkID = id;
    EXPECT_EQ (e.GetChunk (id, chunk), AAX_SUCCESS);
    EXPECT_EQ ((uint32_t) chunk->fSize, size);
    return storage;
}

inline const AAX_SPlugInChunk* asChunk (const std::vector<unsigned char>& storage)
{
    return reinterpret_cast<const AAX_SPlugInChunk*> (storage.data());
}
} // namespace aax_module
