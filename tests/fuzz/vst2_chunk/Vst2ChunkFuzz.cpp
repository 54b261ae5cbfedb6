// Chunks a host hands to the VST2 plug-in file: any bytes through effSetChunk, as a bank (index
// 0) and as a program (index 1), to an instance made by the file's VSTPluginMain and driven
// through its dispatcher. Invariants: what the plug-in saves afterwards is a whole state blob;
// every parameter stays within 0..1; a chunk that is not a whole blob changes nothing.
#include "../support/FuzzSupport.h"
#include "Vst2Host.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using fuzz::check;

struct Instance
{
    Instance()
    {
        std::string error;
        plugin = vst2host::Vst2Plugin::load (CORVEX_VST2_PLUGIN, error);

        if (plugin == nullptr)
            std::fprintf (stderr, "%s\n", error.c_str());

        check (plugin != nullptr, "the plug-in file loads");
        plugin->recording = false;
        plugin->start (48000.0f, 64);
        defaults = chunk();
    }

    std::vector<uint8_t> chunk()
    {
        const auto bytes = plugin->getChunk();
        check (! bytes.empty(), "a chunk is handed out");
        return bytes;
    }

    std::unique_ptr<vst2host::Vst2Plugin> plugin;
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

void readChunk (Instance& instance, const uint8_t* data, size_t size, bool programOnly)
{
    auto& plugin = *instance.plugin;
    const std::vector<uint8_t> input (data, data + size);  // the host's buffer, exactly this long
    plugin.setChunk (input, programOnly);

    const auto saved = instance.chunk();
    check (isWholeBlob (saved.data(), saved.size()), "the saved chunk is a whole blob");

    uint32_t length = 0;
    std::memcpy (&length, saved.data() + 4, 4);
    check ((size_t) length + 9 == saved.size() && saved.back() == 0, "the saved length matches the text");

    if (! isWholeBlob (data, size))
        check (saved == instance.defaults, "a chunk that is not a whole blob changes nothing");

    for (int32_t i = 0; i < plugin.effect()->numParams; ++i)
    {
        const float v = plugin.getParameter (i);
        check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "parameters stay within 0..1");
    }

    // The next chunk starts from the defaults again.
    plugin.setChunk (instance.defaults);
    check (instance.chunk() == instance.defaults, "the defaults restore");
}
} // namespace

CORVEX_FUZZ_SUBJECT_AT_START (Instance)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& instance = fuzz::subject<Instance>();

    readChunk (instance, data, size, false);
    readChunk (instance, data, size, true);
    return 0;
}
