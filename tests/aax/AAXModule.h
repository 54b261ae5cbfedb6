/*
 * Opens the built AAX module once and looks up its ACF entry points by name, so tests can call
 * them through module(). If the load fails, handle and every entry point stay null.
 */
#pragma once

// The built AAX module, loaded once with dlopen: its ACF entry points.
#include "AAXTestInstance.h"

#include <dlfcn.h>

namespace aax_module
{
using namespace aax_test;

struct Module
{
    Module()
    {
        // RTLD_NOW resolves every symbol at load time, so a module with an unresolved dependency
        // fails here rather than at its first call.
        handle = dlopen (CORVEX_AAX_MODULE, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        // A name the module does not export leaves its pointer null.
        registerPlugin = (ACFRegisterPluginProc) dlsym (handle, "ACFRegisterPlugin");
        registerComponent = (ACFRegisterComponentProc) dlsym (handle, "ACFRegisterComponent");
        getClassFactory = (ACFGetClassFactoryProc) dlsym (handle, "ACFGetClassFactory");
        canUnloadNow = (ACFCanUnloadNowProc) dlsym (handle, "ACFCanUnloadNow");
        startup = (ACFStartupProc) dlsym (handle, "ACFStartup");
        shutdown = (ACFShutdownProc) dlsym (handle, "ACFShutdown");
        getSDKVersion = (ACFGetSDKVersionProc) dlsym (handle, "ACFGetSDKVersion");
    }

    void* handle = nullptr;
    ACFRegisterPluginProc registerPlugin = nullptr;
    ACFRegisterComponentProc registerComponent = nullptr;
    ACFGetClassFactoryProc getClassFactory = nullptr;
    ACFCanUnloadNowProc canUnloadNow = nullptr;
    ACFStartupProc startup = nullptr;
    ACFShutdownProc shutdown = nullptr;
    ACFGetSDKVersionProc getSDKVersion = nullptr;
};

inline Module& module()
{
    // Built on the first call and never closed, so module-level state carries from one test to the
    // next.
    static Module m;
    return m;
}
} // namespace aax_module
