#pragma once

#include "AAX_CString.h"

#include <vector>

// Named, typed values <-> the data of a state chunk: the word 01 01 01 01, then per entry a
// 2-byte tag and the 0-terminated name padded to 4 bytes, then the big-endian value.
class AAX_CChunkDataParser
{
public:
    enum Kind : int32_t { kNone = 0, kFloat = 1, kInt32 = 2, kDouble = 3, kInt16 = 4, kString = 5 };

    struct DataValue
    {
        int32_t kind = kNone;
        AAX_CString name;
        uint64_t value = 0;
        AAX_CString stringValue;
    };

    AAX_CChunkDataParser() = default;
    virtual ~AAX_CChunkDataParser() = default;

    void Clear();
    void AddDouble (const char* name, double value);
    void AddInt32 (const char* name, int32_t value);
    void AddString (const char* name, const AAX_CString& value);

    bool FindDouble (const char* name, double* value);
    bool FindInt32 (const char* name, int32_t* value);
    bool FindString (const char* name, AAX_CString* value);
    int32_t FindName (const AAX_CString& name);

    int32_t GetChunkDataSize() const;
    // Fills fSize and the data; the chunk's data area must hold GetChunkDataSize() bytes.
    // 0, or AAX_ERROR_PLUGIN_CHUNK_WRITE.
    int32_t GetChunkData (AAX_SPlugInChunk* chunk) const;
    // Replaces the entries with those of `chunk`, reading no byte past its fSize.
    void LoadChunk (const AAX_SPlugInChunk* chunk);

    int32_t GetChunkVersion() const noexcept             { return chunkVersion; }
    const std::vector<DataValue>& Entries() const noexcept { return entries; }

private:
    int32_t lastFoundIndex = -1;
    int32_t chunkVersion = -1;
    std::vector<DataValue> entries;

    const DataValue* find (const char* name, int32_t kind);
};
