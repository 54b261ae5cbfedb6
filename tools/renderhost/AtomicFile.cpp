#include "AtomicFile.h"

#include "RenderHost.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace renderhost
{
namespace
{
// The signals that stop a run cleanly.
constexpr int stopSignals[] { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

// Temporary files in the making, for the signal handler: fixed buffers, as a handler may only
// call async-signal-safe functions (unlink, write, signal, raise).
constexpr int maxSlots = 4;
char slotPaths[maxSlots][PATH_MAX + 1];
std::atomic<bool> slotUsed[maxSlots];

// Until a file is renamed over its target, a stopped run has changed no file.
std::atomic<bool> anyCommitted { false };

std::atomic<bool> lineOpen { false };

void writeToStderr (const char* text)
{
    size_t length = 0;

    while (text[length] != 0)
        ++length;

    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, length);
}

extern "C" void removeTemporariesAndStop (int signal)
{
    for (int i = 0; i < maxSlots; ++i)
        if (slotUsed[i].load())
            ::unlink (slotPaths[i]);

    if (lineOpen.load())
        writeToStderr ("\n");

    writeToStderr ("corvex-render: stopped by ");
    writeToStderr (signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGQUIT ? "SIGQUIT" : "SIGHUP");
    writeToStderr (anyCommitted.load() ? "\n" : "; no file was changed\n");

    // The run is over and cleaned up: SIGQUIT ends it without a core file.
    const struct rlimit noCore {};
    ::setrlimit (RLIMIT_CORE, &noCore);

    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

int takeSlot (const std::string& path)
{
    stopCleanlyOnSignals();

    if (path.size() > PATH_MAX)
        return -1;

    for (int i = 0; i < maxSlots; ++i)
    {
        if (! slotUsed[i].load())
        {
            std::memcpy (slotPaths[i], path.c_str(), path.size() + 1);
            slotUsed[i].store (true);
            return i;
        }
    }

    return -1;
}

void releaseSlot (int slot)
{
    if (slot >= 0)
        slotUsed[slot].store (false);
}

[[noreturn]] void fail (const juce::String& message)
{
    throw RenderError (message.toStdString());
}

juce::String reason (int error)
{
    return juce::String (std::strerror (error));
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

// The target's name as its temporary file's name holds it: whole when ".NAME.XXXXXX" fits the
// folder's limit on names, else cut to fit at a character boundary (still unique by its six
// random characters).
std::string temporaryStem (const std::string& target)
{
    const auto name = nameOf (target);
    const auto limit = ::pathconf (folderOf (target).c_str(), _PC_NAME_MAX);
    const auto room = (size_t) std::max (1L, (limit > 0 ? limit : NAME_MAX) - (long) std::strlen (".." "XXXXXX"));

    if (name.size() <= room)
        return name;

    // Not inside a UTF-8 character: back off over its continuation bytes (three at most).
    auto length = room;

    for (int backed = 0; backed < 3 && length > 1 && (name[length] & 0xc0) == 0x80; ++backed)
        --length;

    return name.substr (0, length);
}

class Stream final : public juce::OutputStream
{
public:
    explicit Stream (AtomicFile& f) : file (f) {}

    void flush() override {}
    bool setPosition (juce::int64 p) override { return file.setPosition (p); }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool write (const void* data, size_t size) override { return file.write (data, size); }

private:
    AtomicFile& file;
};
} // namespace

void stopCleanlyOnSignals()
{
    static const bool installed = []
    {
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndStop;
        sigemptyset (&action.sa_mask);

        // One stop at a time: a second signal waits until the first has cleaned up and ended
        // the process.
        for (int s : stopSignals)
            sigaddset (&action.sa_mask, s);

        for (int s : stopSignals)
        {
            // A signal ignored when the tool started (under nohup, or SIGINT for a background
            // job of a script) stays ignored.
            struct sigaction old {};

            if (sigaction (s, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN)
                continue;

            sigaction (s, &action, nullptr);
        }

        // A closed pipe and the file-size limit fail the write (EPIPE, EFBIG) instead of ending
        // the process: the run then fails like on a full disk, with one line and no file left.
        std::signal (SIGPIPE, SIG_IGN);
        std::signal (SIGXFSZ, SIG_IGN);
        return true;
    }();
    juce::ignoreUnused (installed);
}

void setLineOpen (bool open)
{
    lineOpen.store (open);
}

void endOpenLine()
{
    if (lineOpen.exchange (false))
        writeToStderr ("\n");
}

void checkReplaceable (const juce::File& file)
{
    const auto target = writeTarget (file);
    const auto cannotWrite = [&file] (int error) { fail ("cannot write \"" + file.getFullPathName() + "\": " + reason (error)); };
    struct stat existing {};

    if (::stat (target.c_str(), &existing) == 0)
    {
        if (S_ISDIR (existing.st_mode))
            fail ("\"" + file.getFullPathName() + "\" is a folder; give the name of a file to write");

        if (! S_ISREG (existing.st_mode))
            fail ("cannot write \"" + file.getFullPathName() + "\": it is not a regular file, and the tool replaces files whole");

        if (::access (target.c_str(), W_OK) != 0)
            cannotWrite (errno);
    }
    else if (errno != ENOENT)
    {
        cannotWrite (errno);
    }

    if (::access (folderOf (target).c_str(), W_OK | X_OK) != 0)
        cannotWrite (errno);
}

std::string writeTarget (const juce::File& path)
{
    std::string current = path.getFullPathName().toStdString();

    // Follow the links one by one: the last target may not exist yet.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info {};

        if (::lstat (current.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;

        char link[PATH_MAX + 1];
        const auto length = ::readlink (current.c_str(), link, PATH_MAX);

        if (length <= 0)
            break;

        const std::string next (link, (size_t) length);
        current = next.front() == '/' ? next : folderOf (current) + "/" + next;
    }

    char folder[PATH_MAX + 1];

    if (::realpath (folderOf (current).c_str(), folder) == nullptr)
        fail ("cannot write \"" + path.getFullPathName() + "\": there is no folder \""
              + fromBytes (folderOf (current)) + "\"");

    const std::string base (folder);
    return (base == "/" ? "" : base) + "/" + nameOf (current);
}

AtomicFile::AtomicFile (const juce::File& file)
    : displayed (file), target (writeTarget (file))
{
    buffer.setSize (1 << 16);
    checkReplaceable (file);

    struct stat existing {};
    const bool exists = ::stat (target.c_str(), &existing) == 0;

    auto pattern = folderOf (target) + "/." + temporaryStem (target) + ".XXXXXX";
    fd = ::mkstemp (pattern.data());

    if (fd < 0)
        failWith (errno);

    temporary = pattern;
    slot = takeSlot (temporary);

    if (exists)
    {
        [[maybe_unused]] const auto owner = ::fchown (fd, existing.st_uid, existing.st_gid);
        ::fchmod (fd, existing.st_mode & 07777);
    }
    else
    {
        const auto mask = ::umask (0);
        ::umask (mask);
        ::fchmod (fd, 0666 & ~mask);
    }
}

AtomicFile::~AtomicFile()
{
    if (fd >= 0)
        ::close (fd);

    if (! committed)
        discard();

    releaseSlot (slot);
}

std::string AtomicFile::discard()
{
    if (temporary.empty() || ::unlink (temporary.c_str()) == 0 || errno == ENOENT)
    {
        temporary.clear();
        return {};
    }

    return "; the temporary file \"" + temporary + "\" is left: " + std::strerror (errno);
}

void AtomicFile::failWith (int e)
{
    fail ("cannot write \"" + displayed.getFullPathName() + "\": " + reason (e));
}

bool AtomicFile::flushBuffer()
{
    auto* data = static_cast<const char*> (buffer.getData());
    size_t done = 0;

    while (error == 0 && done < buffered)
    {
        const auto n = ::pwrite (fd, data + done, buffered - done, (off_t) (bufferStart + (juce::int64) done));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += (size_t) n;
    }

    bufferStart += (juce::int64) buffered;
    buffered = 0;
    return error == 0;
}

bool AtomicFile::write (const void* data, size_t size)
{
    if (error != 0 || fd < 0)
        return false;

    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        if (buffered == buffer.getSize() && ! flushBuffer())
            return false;

        const auto n = juce::jmin (size, buffer.getSize() - buffered);
        std::memcpy (static_cast<char*> (buffer.getData()) + buffered, bytes, n);
        buffered += n;
        bytes += n;
        size -= n;
        position += (juce::int64) n;
    }

    return true;
}

bool AtomicFile::setPosition (juce::int64 p)
{
    // Seeking never fails: a write failure is kept for finish() to report.
    flushBuffer();
    position = bufferStart = p;
    return true;
}

void AtomicFile::finish()
{
    if (fd < 0)
        return;

    flushBuffer();

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;

    if (::close (fd) != 0 && error == 0)
        error = errno;

    fd = -1;

    if (error != 0)
        failWith (error);
}

void AtomicFile::commit()
{
    finish();

    if (::rename (temporary.c_str(), target.c_str()) != 0)
    {
        const auto error = errno;
        fail ("cannot write \"" + displayed.getFullPathName() + "\": " + reason (error) + fromBytes (discard()));
    }

    committed = true;
    anyCommitted.store (true);
}

std::unique_ptr<juce::OutputStream> AtomicFile::createStream()
{
    return std::make_unique<Stream> (*this);
}
} // namespace renderhost
