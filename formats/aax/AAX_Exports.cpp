// The module's seven entry points. Each forwards to the AAX function of the same suffix and
// turns any exception into ACF_E_UNEXPECTED.
#include "AAX_VDescriptions.h"
#include "AAX_VHostWrappers.h"
#include "CACFUnknown.h"

namespace
{
// Asks the host to describe the plug-in: effect descriptions are written into a host collection
// object, whose plug-in definition interface is then handed back.
ACFRESULT AAXRegisterPlugin (IACFUnknown* host, IACFPluginDefinition** definition)
{
    if (host == nullptr || definition == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // This is a local wrapper: on return, its destructor deletes the descriptor wrappers made
    // during description and drops its host reference. The interface queried below is what the
    // host keeps.
    AAX_VCollection collection (host);

    // Without the host's collection there is nothing to describe into.
    if (collection.GetIUnknown() == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // A failing description returns its own code and leaves *definition untouched.
    if (const auto result = GetEffectDescriptions (&collection); result != AAX_SUCCESS)
        return result;

    *definition = nullptr;
    void* answer = nullptr;

    // *definition was cleared just above, so a failed query leaves it null.
    if (collection.GetIUnknown()->QueryInterface (IID_IACFPluginDefinition, &answer) != ACF_OK || answer == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *definition = static_cast<IACFPluginDefinition*> (answer);
    return AAX_SUCCESS;
}

// Registers no separate components; it reports success with a null definition.
ACFRESULT AAXRegisterComponent (IACFUnknown*, uint32_t, IACFComponentDefinition** definition)
{
    if (definition != nullptr)
        *definition = nullptr;

    return AAX_SUCCESS;
}

// No class factory is offered; the out pointer is nulled before the unimplemented code is
// returned.
ACFRESULT AAXGetClassFactory (IACFUnknown*, const acfCLSID&, const acfIID&, void** factory)
{
    if (factory != nullptr)
        *factory = nullptr;

    return AAX_ERROR_UNIMPLEMENTED;
}

// Passes the active object count back as the result code, rather than a fixed success value.
ACFRESULT AAXCanUnloadNow (IACFUnknown*)
{
    return CACFUnknown::GetActiveObjectCount();
}

ACFRESULT AAXStartup (IACFUnknown* host)
{
    // Hands the host to AAX_CHostServices; AAXShutdown hands it null again.
    AAX_CHostServices::Set (host);
    return AAX_SUCCESS;
}

ACFRESULT AAXShutdown (IACFUnknown*)
{
    AAX_CHostServices::Set (nullptr);
    return AAX_SUCCESS;
}

ACFRESULT AAXGetSDKVersion (uint64_t* version)
{
    if (version == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *version = 0x00000201007756BFull;
    return AAX_SUCCESS;
}

// Catches every exception inside the noexcept wrapper, so none crosses the C boundary into the
// host.
template <class Function>
ACFRESULT guarded (Function&& f) noexcept
{
    try
    {
        return f();
    }
    catch (...)
    {
        return ACF_E_UNEXPECTED;
    }
}
} // namespace

// extern "C" keeps the names unmangled for lookup by name, and default visibility exports them
// even when the build hides other symbols.
#define AAX_EXPORT extern "C" __attribute__ ((visibility ("default")))

AAX_EXPORT ACFRESULT ACFRegisterPlugin (IACFUnknown* host, IACFPluginDefinition** definition)
{
    return guarded ([&] { return AAXRegisterPlugin (host, definition); });
}

AAX_EXPORT ACFRESULT ACFRegisterComponent (IACFUnknown* host, uint32_t index, IACFComponentDefinition** definition)
{
    return guarded ([&] { return AAXRegisterComponent (host, index, definition); });
}

AAX_EXPORT ACFRESULT ACFGetClassFactory (IACFUnknown* host, const acfCLSID& component, const acfIID& iid, void** factory)
{
    return guarded ([&] { return AAXGetClassFactory (host, component, iid, factory); });
}

AAX_EXPORT ACFRESULT ACFCanUnloadNow (IACFUnknown* host)
{
    return guarded ([&] { return AAXCanUnloadNow (host); });
}

AAX_EXPORT ACFRESULT ACFStartup (IACFUnknown* host)
{
    return guarded ([&] { return AAXStartup (host); });
}

AAX_EXPORT ACFRESULT ACFShutdown (IACFUnknown* host)
{
    return guarded ([&] { return AAXShutdown (host); });
}

AAX_EXPORT ACFRESULT ACFGetSDKVersion (uint64_t* version)
{
    return guarded ([&] { return AAXGetSDKVersion (version); });
}
