/*
 * Holds an ordered list of named, typed entries and converts it to and from the bytes of a state
 * chunk. The list is filled by the Add calls or replaced by LoadChunk, and read back by the Find
 * calls. Those go through FindName, which resumes after the previous hit, so looking names up in
 * stored order costs one step each. GetChunkDataSize and GetChunkData use the same layout
 * arithmetic, roundUp4 of the name length plus 3 followed by valueRoom, so the size given to the
 * host matches what is written. lastFoundIndex is the only search state, and Clear and LoadChunk
 * reset it.
 */
#include "AAX_CChunkDataParser.h"
#include "AAX_VHostWrappers.h"

#include <cstring>
#include <stdexcept>

namespace
{
// GetChunkData writes this word first, and LoadChunk rejects data that does not start with it.
constexpr unsigned char header[4] { 1, 1, 1, 1 };
// LoadChunk stops at a tag-and-name text longer than this.
constexpr size_t maxNameBytes = 255;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr size_t roundUp4 (size_t n) noexcept { return (n + 3) & ~(size_t) 3; }

// Value bytes before padding, and the room they take.
size_t valueBytes (const AAX_CChunkDataParser::DataValue& e)
{
    // Float and Int32 fall to the default of 4 bytes. A string counts its terminating zero.
    switch (e.kind)
    {
        case AAX_CChunkDataParser::kDouble: return 8;
        case AAX_CChunkDataParser::kInt16:  return 2;
        case AAX_CChunkDataParser::kString: return e.stringValue.Length() + 1;
        default:                            return 4;
    }
}

size_t valueRoom (const AAX_CChunkDataParser::DataValue& e)
{
    // Int16 writes 2 bytes but takes 4. Example: string "abcd" has 5 bytes and takes 8 of room.
    return e.kind == AAX_CChunkDataParser::kInt16 ? 4 : roundUp4 (valueBytes (e));
}

// LoadChunk switches on the first character. kNone writes "n_", which LoadChunk reads back as an
// entry with no value.
const char* tagOf (int32_t kind)
{
    switch (kind)
    {
        case AAX_CChunkDataParser::kFloat:  return "f_";
        case AAX_CChunkDataParser::kInt32:  return "l_";
        case AAX_CChunkDataParser::kDouble: return "d_";
        case AAX_CChunkDataParser::kInt16:  return "s_";
        case AAX_CChunkDataParser::kString: return "r_";
        default:                            return "n_";
    }
}

// Writes the low `bytes` bytes of bits, most significant first. Example: bits 0x1234 with bytes 2
// gives 12 34. For Int16 only the low 16 bits are written.
void writeBigEndian (unsigned char* to, uint64_t bits, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        to[i] = (unsigned char) (bits >> (8 * (bytes - 1 - i)));
}

// Inverse of writeBigEndian. The value lands in the low bytes of the result.
uint64_t readBigEndian (const unsigned char* from, size_t bytes)
{
    uint64_t bits = 0;

    for (size_t i = 0; i < bytes; ++i)
        bits = (bits << 8) | from[i];

    return bits;
}

// Length of the 0-terminated text at `from`, or `room` when no 0 byte comes before the end.
size_t boundedLength (const unsigned char* from, size_t room)
{
    // memchr never looks past room bytes, so the scan stays inside the chunk.
    const void* end = std::memchr (from, 0, room);
    return end != nullptr ? (size_t) (static_cast<const unsigned char*> (end) - from) : room;
}
} // namespace

//==============================================================================
void AAX_CChunkDataParser::Clear()
{
    // With lastFoundIndex at -1, the next FindName starts at index 0.
    entries.clear();
    lastFoundIndex = -1;
    chunkVersion = -1;
}

void AAX_CChunkDataParser::AddDouble (const char* name, double value)
{
    DataValue e;
    e.kind = kDouble;
    e.name = name;
    // Stores the double's bit pattern. FindDouble copies it back, and GetChunkData writes it as 8
    // big-endian bytes.
    std::memcpy (&e.value, &value, sizeof (value));
    entries.push_back (std::move (e));
}

void AAX_CChunkDataParser::AddInt32 (const char* name, int32_t value)
{
    DataValue e;
    e.kind = kInt32;
    e.name = name;
    // Stores the two's-complement bits in the low 32 bits. FindInt32 casts back, so -1
    // round-trips.
    e.value = (uint32_t) value;
    entries.push_back (std::move (e));
}

void AAX_CChunkDataParser::AddString (const char* name, const AAX_CString& value)
{
    DataValue e;
    e.kind = kString;
    e.name = name;
    e.stringValue = value;
    entries.push_back (std::move (e));
}

// Searches in a circle starting just after the last hit. Example: 5 entries with lastFoundIndex 2
// checks 3, 4, 0, 1, 2. If the last hit was the final index, or out of range after the list
// shrank, the search starts at 0 and the second loop is empty. A miss returns -1 and keeps
// lastFoundIndex.
int32_t AAX_CChunkDataParser::FindName (const AAX_CString& name)
{
    const auto n = (int32_t) entries.size();

    if (lastFoundIndex >= n - 1)
        lastFoundIndex = -1;

    const int32_t start = lastFoundIndex;

    for (int32_t i = start + 1; i < n; ++i)
        if (entries[(size_t) i].name == name)
            return lastFoundIndex = i;

    for (int32_t i = 0; i <= start; ++i)
        if (entries[(size_t) i].name == name)
            return lastFoundIndex = i;

    return -1;
}

const AAX_CChunkDataParser::DataValue* AAX_CChunkDataParser::find (const char* name, int32_t kind)
{
    const auto index = FindName (AAX_CString (name));

    // A name found with a different kind counts as absent, for example an Int32 entry read through
    // FindDouble.
    if (index < 0 || entries[(size_t) index].kind != kind)
        return nullptr;

    return &entries[(size_t) index];
}

bool AAX_CChunkDataParser::FindDouble (const char* name, double* value)
{
    const auto* e = find (name, kDouble);

    if (e == nullptr || value == nullptr)
        return false;

    std::memcpy (value, &e->value, sizeof (double));
    return true;
}

bool AAX_CChunkDataParser::FindInt32 (const char* name, int32_t* value)
{
    const auto* e = find (name, kInt32);

    if (e == nullptr || value == nullptr)
        return false;

    *value = (int32_t) (uint32_t) e->value;
    return true;
}

bool AAX_CChunkDataParser::FindString (const char* name, AAX_CString* value)
{
    const auto* e = find (name, kString);

    if (e == nullptr || value == nullptr)
        return false;

    value->Set (e->stringValue.Get());
    return true;
}

//==============================================================================
int32_t AAX_CChunkDataParser::GetChunkDataSize() const
{
    // Each entry takes its tag (2 bytes), name and terminator, padded to 4 bytes, then its value
    // room. Example: "gain" takes 7 bytes, padded to 8; a double adds 8; with the 4-byte header
    // that totals 20.
    size_t size = sizeof (header);

    for (const auto& e : entries)
        size += roundUp4 (e.name.Length() + 3) + valueRoom (e);

    // -1 means the data would be too large. GetChunkData, and the callers of this method, treat a
    // negative size as failure.
    return size > (size_t) INT32_MAX ? -1 : (int32_t) size;
}

int32_t AAX_CChunkDataParser::GetChunkData (AAX_SPlugInChunk* chunk) const
{
    if (chunk == nullptr)
        return AAX_ERROR_PLUGIN_CHUNK_WRITE;

    try
    {
        // The size is recomputed here instead of trusting the chunk's own fSize.
        const auto size = GetChunkDataSize();

        if (size < 0)
            throw std::length_error ("chunk data too large");

        chunk->fSize = size;
        auto* data = chunk->fData;
        // Zeroing first fills all padding with zeros, so the same entries always produce the same
        // bytes.
        std::memset (data, 0, (size_t) size);
        std::memcpy (data, header, sizeof (header));

        size_t p = sizeof (header);

        for (const auto& e : entries)
        {
            const size_t valueAt = p + roundUp4 (e.name.Length() + 3);

            // Checks each entry against the size computed above. A throw is caught below, traced,
            // and reported as the write error.
            if (valueAt + valueRoom (e) > (size_t) size)
                throw std::out_of_range ("aborting: chunk data will overflow buffer");

            std::memcpy (data + p, tagOf (e.kind), 2);
            // Copies the name with its terminator. The padding after it is already zero.
            std::memcpy (data + p + 2, e.name.Get(), e.name.Length() + 1);

            if (e.kind == kString)
                std::memcpy (data + valueAt, e.stringValue.Get(), e.stringValue.Length() + 1);
            else
                writeBigEndian (data + valueAt, e.value, valueBytes (e));

            // The next entry starts at the padded offset, which is the same step GetChunkDataSize
            // counted.
            p = valueAt + valueRoom (e);
        }

        return AAX_SUCCESS;
    }
    catch (const std::exception& error)
    {
        AAX_CHostServices::Trace (0x8000000, "AAX_CChunkDataParser::GetChunkData ERROR: %s", error.what());
    }
    catch (...)
    {
    }

    return AAX_ERROR_PLUGIN_CHUNK_WRITE;
}

void AAX_CChunkDataParser::LoadChunk (const AAX_SPlugInChunk* chunk)
{
    Clear();

    if (chunk == nullptr)
        return;

    // The version is taken before any data checks, so it is kept even when the data is rejected.
    chunkVersion = chunk->fVersion;

    const auto size = chunk->fSize;

    // Needs the 4-byte header plus at least one more byte.
    if (size < 5 || std::memcmp (chunk->fData, header, sizeof (header)) != 0)
        return;

    const unsigned char* data = chunk->fData;
    const auto end = (size_t) size;
    size_t p = sizeof (header);

    while (p < end)
    {
        // Scans at most 256 bytes. If no zero is found, the length comes back as 256, which fails
        // the check below.
        const size_t textLength = boundedLength (data + p, std::min (end - p, maxNameBytes + 1));

        // A tag-and-name that is too long or runs to the end cannot be followed by a value.
        if (textLength > maxNameBytes || p + textLength >= end)
            break;

        DataValue e;
        const char tag = (char) data[p];

        // A text shorter than 2 bytes, a bare tag or nothing, leaves the name empty.
        if (textLength >= 2)
            e.name = std::string (reinterpret_cast<const char*> (data + p + 2), textLength - 2);

        // Skips the terminator and the padding. Example: "l_gain" at p = 4 has textLength 6, so p
        // becomes roundUp4(11) = 12.
        p = roundUp4 (p + textLength + 1);

        // Fails only if the value bytes would run past the end. p advances by room, which can go
        // past end for an Int16 near the end; the loop test then stops.
        auto readValue = [&] (int32_t kind, size_t bytes, size_t room) {
            if (p + bytes > end)
                return false;

            e.kind = kind;
            e.value = readBigEndian (data + p, bytes);
            p += room;
            return true;
        };

        bool complete = true;

        // An unknown tag keeps the entry with kind kNone and value 0. No value bytes are consumed.
        switch (tag)
        {
            case 'f': complete = readValue (kFloat, 4, 4); break;
            case 'l': complete = readValue (kInt32, 4, 4); break;
            case 'd': complete = readValue (kDouble, 8, 8); break;
            case 's': complete = readValue (kInt16, 2, 4); break;

            case 'r':
            {
                // After padding, p may already be at or past the end.
                if (p >= end)
                {
                    complete = false;
                    break;
                }

                const size_t length = boundedLength (data + p, end - p);

                // The string must have its terminating zero inside the chunk, otherwise the entry
                // is incomplete.
                if (p + length >= end)
                {
                    complete = false;
                    break;
                }

                e.kind = kString;
                e.stringValue = std::string (reinterpret_cast<const char*> (data + p), length);
                p = roundUp4 (p + length + 1);
                break;
            }

            default:
                break;
        }

        // An incomplete last entry is dropped, and every entry read before it is kept.
        if (! complete)
            break;

        entries.push_back (std::move (e));
    }
}
