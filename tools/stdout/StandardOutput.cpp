/*
 * Fills closed standard streams with /dev/null and writes to standard output in full, returning
 * the error number rather than dropping a failure. guardStandardStreams records a closed standard
 * output, which makes every later write return EBADF.
 */
#include "StandardOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace standardoutput
{
namespace
{
bool stdoutClosed = false;
} // namespace

void guardStandardStreams()
{
    for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
    {
        // Only a descriptor that fcntl reports as EBADF is closed.
        if (::fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;

        stdoutClosed = stdoutClosed || fd == STDOUT_FILENO;
        const int null = ::open ("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);

        // open takes the lowest free number, often fd itself, which then needs no dup2.
        if (null >= 0 && null != fd)
        {
            ::dup2 (null, fd);
            ::close (null);
        }
    }
}

int write (const std::string& bytes)
{
    if (stdoutClosed)
        return EBADF;

    for (size_t done = 0; done < bytes.size();)
    {
        const auto n = ::write (STDOUT_FILENO, bytes.data() + done, bytes.size() - done);

        if (n < 0 && errno == EINTR)
            continue;

        // A write of zero bytes returns EIO so the loop cannot spin.
        if (n <= 0)
            return n < 0 ? errno : EIO;

        done += (size_t) n;
    }

    return 0;
}
} // namespace standardoutput
