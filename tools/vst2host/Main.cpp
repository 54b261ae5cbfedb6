// corvex-vst2-host: loads a VST2 plug-in file as a host does, runs one second of silence
// through it and prints what it offers and every call it made to the host.
//
// usage: corvex-vst2-host [path/to/plug-in.so]
#include "Vst2Host.h"

#include <cstdio>
#include <vector>

namespace
{
const char* hostOpcodeName (int32_t opcode)
{
    switch (opcode)
    {
        case audioMasterAutomate:               return "automate";
        case audioMasterVersion:                return "version";
        case audioMasterIdle:                   return "idle";
        case audioMasterWantMidi:               return "wantMidi";
        case audioMasterGetTime:                return "getTime";
        case audioMasterIOChanged:              return "ioChanged";
        case audioMasterSizeWindow:             return "sizeWindow";
        case audioMasterGetCurrentProcessLevel: return "getCurrentProcessLevel";
        case audioMasterCanDo:                  return "canDo";
        case audioMasterUpdateDisplay:          return "updateDisplay";
        case audioMasterBeginEdit:              return "beginEdit";
        case audioMasterEndEdit:                return "endEdit";
        default:                                return "other";
    }
}
} // namespace

int main (int argc, char** argv)
{
#ifdef CORVEX_DEFAULT_VST2_PLUGIN
    const char* path = argc > 1 ? argv[1] : CORVEX_DEFAULT_VST2_PLUGIN;
#else
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s path/to/plug-in.so\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
#endif

    std::string error;
    auto plugin = vst2host::Vst2Plugin::load (path, error);

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "corvex-vst2-host: %s\n", error.c_str());
        return 1;
    }

    constexpr int blockSize = 512;
    plugin->start (48000.0f, blockSize);
    const auto* e = plugin->effect();

    std::printf ("%s by %s, id 0x%08x, version %d, flags 0x%x, %d in / %d out\n",
                 plugin->dispatchText (effGetEffectName).c_str(), plugin->dispatchText (effGetVendorString).c_str(),
                 (unsigned) e->uniqueID, e->version, (unsigned) e->flags, e->numInputs, e->numOutputs);

    std::printf ("%d parameters:\n", e->numParams);
    for (int32_t i = 0; i < e->numParams; ++i)
        std::printf ("  %2d %-24s %s %s\n", i, plugin->dispatchText (effGetParamName, i).c_str(),
                     plugin->dispatchText (effGetParamDisplay, i).c_str(), plugin->dispatchText (effGetParamLabel, i).c_str());

    std::printf ("%d programs:\n", e->numPrograms);
    for (int32_t i = 0; i < e->numPrograms; ++i)
        std::printf ("  %2d %s\n", i, plugin->dispatchText (effGetProgramNameIndexed, i).c_str());

    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] { left.data(), right.data() };
    for (int block = 0; block < 48000 / blockSize; ++block)
        plugin->processReplacing (channels, channels, blockSize);

    plugin->close();

    std::printf ("host calls:\n");
    for (const auto& call : plugin->calls())
        std::printf ("  %2d %-24s index %d value %lld opt %g %s\n", call.opcode, hostOpcodeName (call.opcode),
                     call.index, (long long) call.value, (double) call.opt, call.text.c_str());

    return 0;
}
