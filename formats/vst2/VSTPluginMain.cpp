// The plug-in file's only exported entry points (see exports.map).
#include "JuceVSTWrapper.h"

namespace
{
// Null when there is no host callback or the host answers its version with 0.
AEffect* createEffect (audioMasterCallback host)
{
    if (host == nullptr || host (nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    try
    {
        return (new JuceVSTWrapper (host))->getAeffect();
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback host)
{
    return createEffect (host);
}

// Older hosts look for "main"; C++ reserves that name, so the symbol is named by its label.
extern "C" __attribute__ ((visibility ("default"))) AEffect* corvexLegacyMain (audioMasterCallback host) __asm__ ("main");

AEffect* corvexLegacyMain (audioMasterCallback host)
{
    return createEffect (host);
}
