#pragma once

// Runs corvex_lifetime_host (LifetimeHost.cpp) as a process of its own: its exit code and all
// it printed, standard output and standard error together.
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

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

    // In a sanitizer build, the leak checker's tally of the findings its suppressions matched
    // (the plug-in's thread-local blocks, where the sanitizer run has it skip those) is no
    // report: the host runs without that tally. Anything the checker reports is printed still.
    const std::string leakOptions = std::getenv ("LSAN_OPTIONS") != nullptr ? std::getenv ("LSAN_OPTIONS") : "";

    if (leakOptions.find ("print_suppressions") == std::string::npos)
        setenv ("LSAN_OPTIONS", (leakOptions + (leakOptions.empty() ? "" : ":") + "print_suppressions=0").c_str(), 1);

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
