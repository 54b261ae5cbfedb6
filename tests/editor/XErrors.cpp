// Xlib kept out of the test sources: its macros clash with JUCE's names.
#include "XErrors.h"

#include <X11/Xlib.h>

namespace editortest
{
namespace
{
int ignoreError (Display*, XErrorEvent*) { return 0; }
} // namespace

IgnoredXErrors::IgnoredXErrors() : previous ((void*) XSetErrorHandler (ignoreError)) {}

IgnoredXErrors::~IgnoredXErrors() { XSetErrorHandler ((XErrorHandler) previous); }
} // namespace editortest
