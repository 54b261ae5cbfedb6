// Waits on the message thread for what the message loop delivers. The verdict comes from the
// delivery; the bound only ends a hang and is far above any loaded machine's delay.
#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace testloop
{
constexpr juce::uint32 hangGuardMs = 120000;

// Runs the message loop until done() holds, or the hang guard runs out. Returns done().
template <typename Done>
bool runUntil (Done&& done)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() - start > hangGuardMs)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

// Runs the message loop until every message posted before the call has been delivered.
inline bool deliverPosted()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return runUntil ([&] { return *delivered; });
}
} // namespace testloop
