#pragma once

// Runs corvex_lifetime_host (LifetimeHost.cpp) as a process of its own: its exit code and all
// it printed, standard output and standard error together.
#include <juce_core/juce_core.h>

namespace lifetime_host
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

inline Run run (const char* format, const char* path, const char* sequence, bool unload)
{
    juce::StringArray args { CORVEX_LIFETIME_HOST, format, path, sequence };

    if (unload)
        args.add ("unload");

    juce::ChildProcess process;
    Run result;

    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace lifetime_host
