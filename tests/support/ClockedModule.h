// A module processor with the program guard's clock in the test's hand: it reads `now`, in
// milliseconds.
#pragma once

#include <juce_core/juce_core.h>

template <typename Module>
struct ClockedModule : Module
{
    juce::uint32 currentTimeMs() const noexcept override { return now; }

    juce::uint32 now = 1000;
};
