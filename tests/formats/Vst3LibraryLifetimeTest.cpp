// The bundle in a host process of its own that enters the module (ModuleEntry, GetPluginFactory),
// makes instances one after another, leaves it (ModuleExit) and then exits, with the library
// still loaded or after unloading it: the process ends without a word (no framework assertion,
// no leak report).
#include "LifetimeHost.h"

#include <gtest/gtest.h>

TEST (Vst3LibraryLifetime, HostProcessEndsWithoutAWord)
{
    // An instance scanned, then another loaded (played, its editor made) and released.
    for (bool unload : { false, true })
    {
        SCOPED_TRACE (unload ? "unloaded" : "left loaded");
        const auto run = lifetime_host::run ("vst3", CORVEX_VST3_BUNDLE, "close-each", unload);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_EQ (run.output.toStdString(), "");
    }
}
