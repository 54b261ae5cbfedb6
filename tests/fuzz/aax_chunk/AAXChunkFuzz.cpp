// The controls-state chunk reader and the effect's chunk calls on arbitrary chunk data.
#include "AAX_CEffectParameters.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct Effect final : AAX_CEffectParameters
{
    Effect()
    {
        for (const char* id : { "0", "1", "61" })
            mParameterManager.AddParameter (new AAX_CParameter<float> (id, AAX_CString (id), 0.5f, AAX_CLinearTaperDelegate<float, 0> (0.0f, 1.0f),
                                                                       AAX_CNumberDisplayDelegate<float, 3u, 0u>(), true));

        mParameterManager.AddParameter (new AAX_CParameter<bool> ("b", AAX_CString ("b"), false, AAX_CBinaryTaperDelegate<bool>(),
                                                                  AAX_CBinaryDisplayDelegate<bool> ("off", "on"), true));
    }
};

void require (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    // The data exactly as long as the chunk says, so any read past fSize leaves the buffer.
    std::vector<unsigned char> storage (AAX_SPlugInChunkHeaderSize + size);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
    chunk->fSize = (int32_t) size;
    chunk->fChunkID = cControlsChunkID;
    std::memcpy (storage.data() + AAX_SPlugInChunkHeaderSize, data, size);

    AAX_CChunkDataParser reader;
    reader.LoadChunk (chunk);

    // Whatever loaded writes back and reads again to the same entries (kinds the writer knows).
    AAX_CChunkDataParser writer;

    for (const auto& e : reader.Entries())
    {
        if (e.kind == AAX_CChunkDataParser::kDouble)
        {
            double d;
            std::memcpy (&d, &e.value, sizeof (d));
            writer.AddDouble (e.name.Get(), d);
        }
        else if (e.kind == AAX_CChunkDataParser::kInt32)
            writer.AddInt32 (e.name.Get(), (int32_t) (uint32_t) e.value);
        else if (e.kind == AAX_CChunkDataParser::kString)
            writer.AddString (e.name.Get(), e.stringValue);
    }

    const auto written = writer.GetChunkDataSize();
    require (written >= 4);
    std::vector<unsigned char> copy (AAX_SPlugInChunkHeaderSize + (size_t) written);
    auto* out = reinterpret_cast<AAX_SPlugInChunk*> (copy.data());
    require (writer.GetChunkData (out) == AAX_SUCCESS && out->fSize == written);

    AAX_CChunkDataParser again;
    again.LoadChunk (out);
    require (again.Entries().size() == writer.Entries().size());

    for (size_t i = 0; i < again.Entries().size(); ++i)
    {
        const auto& a = again.Entries()[i];
        const auto& b = writer.Entries()[i];
        require (a.kind == b.kind && a.name == b.name && a.value == b.value && a.stringValue == b.stringValue);
    }

    // The effect takes the chunk without leaving its parameters' range.
    Effect effect;
    require (effect.SetChunk (cControlsChunkID, chunk) == AAX_SUCCESS);
    AAX_CBoolean equal = 2;
    require (effect.CompareActiveChunk (chunk, &equal) == AAX_SUCCESS && equal <= 1);

    for (const char* id : { "0", "1", "61", "b" })
    {
        double v = -1;
        require (effect.GetParameterNormalizedValue (id, &v) == AAX_SUCCESS && v >= 0.0 && v <= 1.0);
    }

    return 0;
}
