#pragma once

namespace editortest
{
// While it lives, X errors are ignored, as a host's own handler does. Without one, Xlib ends
// the process on the window-manager properties that a bare virtual display lacks.
class IgnoredXErrors
{
public:
    IgnoredXErrors();
    ~IgnoredXErrors();

    IgnoredXErrors (const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator= (const IgnoredXErrors&) = delete;

private:
    void* previous;
};
} // namespace editortest
