// The editor opcodes of the plug-in file: the 940 x 589 editor is embedded in a window the
// host made, and goes away again on close.
#include "Vst2Host.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool) clash with names in gtest's headers: included after them.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
// As a host does: Xlib ready for threads, and X errors reported rather than ending the process
// (without a window manager the framework asks for window-manager atoms that do not exist).
int reportXError (Display* display, XErrorEvent* event)
{
    char text[256] {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error: %s (request %d, resource 0x%lx)\n", text, event->request_code, event->resourceid);
    return 0;
}

struct HostWindow
{
    HostWindow()
    {
        XInitThreads();
        XSetErrorHandler (reportXError);
        display = XOpenDisplay (nullptr);

        if (display != nullptr)
        {
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 700, 0, 0, 0);
            XMapWindow (display, window);
            XSync (display, False);
        }
    }

    ~HostWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    // Sizes of the parent's child windows, once the count is as expected (the bound only ends a
    // hang).
    std::vector<std::pair<int, int>> childrenWhenThereAre (size_t expected)
    {
        std::vector<std::pair<int, int>> sizes;

        for (int attempt = 0; attempt < 12000; ++attempt)
        {
            sizes.clear();
            XSync (display, False);
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
            {
                for (unsigned int i = 0; i < count; ++i)
                {
                    XWindowAttributes attributes {};
                    if (XGetWindowAttributes (display, children[i], &attributes) != 0)
                        sizes.emplace_back (attributes.width, attributes.height);
                }

                if (children != nullptr)
                    XFree (children);
            }

            if (sizes.size() == expected)
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return sizes;
    }

    Display* display = nullptr;
    Window window = 0;
};

std::unique_ptr<vst2host::Vst2Plugin> loadPlugin()
{
    std::string error;
    auto plugin = vst2host::Vst2Plugin::load (CORVEX_VST2_PLUGIN, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}
} // namespace

TEST (Vst2Editor, OpensInTheHostsWindowAtItsSizeAndCloses)
{
    HostWindow host;
    ASSERT_NE (host.display, nullptr);

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->start (48000.0f, 512);
    EXPECT_EQ (plugin->effect()->flags & effFlagsHasEditor, effFlagsHasEditor);

    ERect* rect = nullptr;
    ASSERT_EQ (plugin->dispatch (effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (rect->right - rect->left, 940);
    EXPECT_EQ (rect->bottom - rect->top, 589);

    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ (plugin->dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (host.window)), 1);
        EXPECT_EQ (host.childrenWhenThereAre (1), (std::vector<std::pair<int, int>> { { 940, 589 } }));
        EXPECT_EQ (plugin->dispatch (effEditIdle), 0);

        plugin->dispatch (effEditClose);
        EXPECT_TRUE (host.childrenWhenThereAre (0).empty());
    }

    // Closed by the host while the editor is open: the instance takes its editor with it.
    EXPECT_EQ (plugin->dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (host.window)), 1);
    EXPECT_EQ (host.childrenWhenThereAre (1).size(), 1u);
    EXPECT_EQ (plugin->close(), 1);
    EXPECT_TRUE (host.childrenWhenThereAre (0).empty());
}

TEST (Vst2Editor, WithoutAHostWindowNothingOpens)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->dispatch (effEditOpen, 0, 0, nullptr), 0);
    EXPECT_EQ (plugin->dispatch (effEditGetRect, 0, 0, nullptr), 0);
    plugin->dispatch (effEditClose);
}
