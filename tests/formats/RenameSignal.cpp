// Preloaded into corvex-render by its tests, to send a signal amid the renames that publish a
// run's files: CORVEX_RENAME_SIGNAL="SIGNAL:N:before" (or ":after") sends SIGNAL to the process
// just before (or just after) its N-th rename of a hidden temporary file.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" [[gnu::visibility ("default")]] int rename (const char* from, const char* to)
{
    using Rename = int (*) (const char*, const char*);
    static const auto real = reinterpret_cast<Rename> (::dlsym (RTLD_NEXT, "rename"));
    static int temporaries = 0;

    const char* slash = std::strrchr (from, '/');
    const bool temporary = (slash != nullptr ? slash[1] : from[0]) == '.';
    const char* setting = std::getenv ("CORVEX_RENAME_SIGNAL");
    int signal = 0, n = 0;
    char when[8] {};

    const bool armed = temporary && ++temporaries > 0 && setting != nullptr
                       && std::sscanf (setting, "%d:%d:%7s", &signal, &n, when) == 3 && temporaries == n;
    const bool before = std::strcmp (when, "before") == 0;

    if (armed && before)
        ::kill (::getpid(), signal);

    const int result = real (from, to);
    const int error = errno;

    if (armed && ! before)
        ::kill (::getpid(), signal);

    errno = error;
    return result;
}
