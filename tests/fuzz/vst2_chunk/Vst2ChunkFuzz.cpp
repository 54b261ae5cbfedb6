// Chunks a host hands to the VST2 plug-in: any bytes through effSetChunk. Invariants: what the
// plug-in saves afterwards is a whole state blob; every parameter stays within 0..1; a chunk
// that is not a whole blob changes nothing.
#include "JuceVSTWrapper.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
int64_t quietHost (AEffect*, int32_t opcode, int32_t, int64_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

struct Instance
{
    Instance()
    {
        effect = (new JuceVSTWrapper (quietHost))->getAeffect();
        dispatch (effOpen, 0, 0);
        dispatch (effSetBlockSize, 0, 64);
        dispatch (effMainsChanged, 0, 1);
        defaults = chunk();
    }

    ~Instance() { dispatch (effClose, 0, 0); }

    int64_t dispatch (int32_t opcode, int32_t index, int64_t value, void* ptr = nullptr)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, 0.0f);
    }

    std::vector<uint8_t> chunk()
    {
        void* data = nullptr;
        const auto size = dispatch (effGetChunk, 0, 0, &data);
        require (size > 0 && data != nullptr, "a chunk is handed out");
        const auto* bytes = static_cast<const uint8_t*> (data);
        return { bytes, bytes + size };
    }

    AEffect* effect = nullptr;
    std::vector<uint8_t> defaults;
};

bool isWholeBlob (const uint8_t* data, size_t size)
{
    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return false;

    uint32_t length = 0;
    std::memcpy (&length, data + 4, 4);
    return length > 0 && length <= size - 8;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Instance instance;

    std::vector<uint8_t> input (data, data + size);  // the host's buffer, exactly this long
    const bool programOnly = size % 2 == 1;
    instance.dispatch (effSetChunk, programOnly ? 1 : 0, (int64_t) input.size(), input.data());

    const auto saved = instance.chunk();
    require (isWholeBlob (saved.data(), saved.size()), "the saved chunk is a whole blob");

    uint32_t length = 0;
    std::memcpy (&length, saved.data() + 4, 4);
    require ((size_t) length + 9 == saved.size() && saved.back() == 0, "the saved length matches the text");

    if (! isWholeBlob (data, size))
        require (saved == instance.defaults, "a chunk that is not a whole blob changes nothing");

    for (int32_t i = 0; i < instance.effect->numParams; ++i)
    {
        const float v = instance.effect->getParameter (instance.effect, i);
        require (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "parameters stay within 0..1");
    }

    // The next input starts from the defaults again.
    instance.dispatch (effSetChunk, 0, (int64_t) instance.defaults.size(), instance.defaults.data());
    require (instance.chunk() == instance.defaults, "the defaults restore");
    return 0;
}
