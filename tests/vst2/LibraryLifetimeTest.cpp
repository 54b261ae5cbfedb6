// The plug-in file in a host process of its own that makes instances one after another and then
// exits, with the file still loaded or after unloading it: the framework the plug-in set up is
// gone by then, so the process ends without a word (no framework assertion, no leak report).
#include "LifetimeHost.h"

#include <gtest/gtest.h>

TEST (Vst2LibraryLifetime, HostProcessEndsWithoutAWord)
{
    struct Case { const char* sequence; bool unload; };

    // close-each: scanned, then loaded (played, its editor built) and closed. leave-unopened:
    // scanned, then a second instance asked its category only and never closed, as Qtractor's
    // scanner leaves it.
    for (auto c : { Case { "close-each", false }, Case { "close-each", true },
                    Case { "leave-unopened", false }, Case { "leave-unopened", true } })
    {
        SCOPED_TRACE (std::string (c.sequence) + (c.unload ? ", unloaded" : ", left loaded"));
        const auto run = lifetime_host::run ("vst2", CORVEX_VST2_PLUGIN, c.sequence, c.unload);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_EQ (run.output.toStdString(), "");
    }
}
