// The plug-in file and the VST3 bundle, each in a host process of its own that makes instances
// one after another and then exits, with the library still loaded or after unloading it: the
// framework the plug-in set up is gone by then, so the process ends without a word (no framework
// assertion, no leak report).
#include "LifetimeHost.h"

#include <gtest/gtest.h>

struct LifetimeCase
{
    const char* sequence;
    bool unload;
};

TEST (Vst2LibraryLifetime, HostProcessEndsWithoutAWord)
{
    // close-each: scanned, then loaded (played, its editor built) and closed. leave-unopened:
    // scanned, then a second instance asked its category only and never closed, as Qtractor's
    // scanner leaves it.
    for (auto c : { LifetimeCase { "close-each", false }, LifetimeCase { "close-each", true },
                    LifetimeCase { "leave-unopened", false }, LifetimeCase { "leave-unopened", true } })
    {
        SCOPED_TRACE (std::string (c.sequence) + (c.unload ? ", unloaded" : ", left loaded"));
        const auto run = lifetime_host::run ("vst2", CORVEX_VST2_PLUGIN, c.sequence, c.unload);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_EQ (run.output.toStdString(), "");
    }
}

// Through the module's entry points: ModuleEntry, GetPluginFactory, then ModuleExit once the
// instances are released.
TEST (Vst3LibraryLifetime, HostProcessEndsWithoutAWord)
{
    // An instance scanned, then another loaded (played, its editor made) and released.
    for (auto c : { LifetimeCase { "close-each", false }, LifetimeCase { "close-each", true } })
    {
        SCOPED_TRACE (std::string (c.sequence) + (c.unload ? ", unloaded" : ", left loaded"));
        const auto run = lifetime_host::run ("vst3", CORVEX_VST3_BUNDLE, c.sequence, c.unload);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_EQ (run.output.toStdString(), "");
    }
}
