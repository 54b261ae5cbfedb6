#pragma once

// The framework's message system inside a plug-in: while any instance holds a lease, JUCE is
// initialised and, when the host process had no message thread of this JUCE's own, one runs on
// a thread of its own. The last lease stops the thread and shuts the message system down.
class PluginMessageThread
{
public:
    PluginMessageThread();
    ~PluginMessageThread();

    PluginMessageThread (const PluginMessageThread&) = delete;
    PluginMessageThread& operator= (const PluginMessageThread&) = delete;

    // Runs fn on the message thread and waits for it (directly when already there).
    template <typename Fn>
    static void call (Fn&& fn)
    {
        callOnMessageThread ([] (void* f) -> void* { (*static_cast<Fn*> (f))(); return nullptr; }, &fn);
    }

private:
    static void callOnMessageThread (void* (*function) (void*), void* data);
};
