#include "AtomicFile.h"

#include "RenderHost.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace renderhost
{
namespace
{
// Signals that only report a fault of the process itself when it raises them (a crash, abort()),
// and signals that report a failed write of its own (which then fails with EPIPE or EFBIG).
constexpr int faultSignals[] { SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS };
constexpr int writeSignals[] { SIGPIPE, SIGXFSZ };

// Every signal whose default action ends the process and that a program may catch; the
// real-time signals SIGRTMIN to SIGRTMAX as well.
constexpr int endingSignals[] { SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                                SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS };

constexpr const char* signalNames[] { "SIGHUP",  "SIGINT",  "SIGQUIT", "SIGILL",  "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE",
                                      "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGXCPU",
                                      "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR", "SIGSYS" };

static_assert (std::size (endingSignals) == std::size (signalNames));

bool isIn (int signal, const int* begin, const int* end)
{
    return std::find (begin, end, signal) != end;
}

// What the signal handler uses, set up before it is installed: it may only call async-signal-safe
// functions (unlinkat, write, sigaction, raise) and read fixed buffers.
char names[NSIG][24];
struct sigaction previousActions[NSIG];

// Temporary files in the making: the folder each is made in, held open, and its name there.
constexpr int maxSlots = 4;

struct Slot
{
    std::atomic<bool> used { false };
    int folder = -1;
    char name[NAME_MAX + 1] {};
};

Slot slots[maxSlots];

// What a signal that would end the run finds: free to stop it, renames under way (with the
// signal that arrived meanwhile, if any, to be acted on once they are done), or a stop under way
// (another signal arriving meanwhile, on another thread, waits for the process to end).
constexpr int signalsFree = 0, signalsHeld = -1, stopUnderWay = -2;
std::atomic<int> signalState { signalsFree };
int holdDepth = 0; // holdSignals() calls not yet released, on the thread that renames

// "; "A" and "B" were written" for the files renamed over their targets so far, each shown on
// one line; empty while none is. Changed only while signals are held.
char writtenClause[1 << 16] {};
std::vector<std::string> writtenFiles;

std::atomic<bool> lineOpen { false };

void writeToStderr (const char* text)
{
    size_t length = 0;

    while (text[length] != 0)
        ++length;

    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, length);
}

void removeTemporaries()
{
    for (auto& slot : slots)
        if (slot.used.load())
            ::unlinkat (slot.folder, slot.name, 0);
}

// Removes the temporary files, says what the run changed and ends the process by the signal.
// Called with signalState at stopUnderWay.
[[noreturn]] void stopBy (int signal)
{
    removeTemporaries();

    if (lineOpen.load())
        writeToStderr ("\n");

    writeToStderr ("corvex-render: stopped by ");
    writeToStderr (names[signal]);
    writeToStderr (writtenClause[0] != 0 ? writtenClause : "; no file was changed");
    writeToStderr ("\n");

    // The run is over and cleaned up: SIGQUIT and the like end it without a core file.
    const struct rlimit noCore {};
    ::setrlimit (RLIMIT_CORE, &noCore);

    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction (signal, &byDefault, nullptr);
    ::raise (signal);

    // Raised inside the handler, the signal is blocked until the handler returns.
    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signal);
    ::pthread_sigmask (SIG_UNBLOCK, &only, nullptr);

    for (;;)
        ::pause();
}

extern "C" void removeTemporariesAndStop (int signal, siginfo_t* info, void*)
{
    const auto savedErrno = errno;

    // Sent by another process (kill), not by this one's own write or fault.
    const bool sentFromOutside = info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();

    if (isIn (signal, std::begin (writeSignals), std::end (writeSignals)) && ! sentFromOutside)
    {
        // The write that raised it fails with EPIPE or EFBIG, and the run with it.
        errno = savedErrno;
        return;
    }

    if (isIn (signal, std::begin (faultSignals), std::end (faultSignals)) && ! sentFromOutside)
    {
        // A crash: the temporary files go, and the fault takes its course as it would have
        // (the faulting instruction runs again; a raised signal is raised again).
        removeTemporaries();
        ::sigaction (signal, &previousActions[signal], nullptr);

        if (info == nullptr || info->si_code <= 0)
            ::raise (signal);

        errno = savedErrno;
        return;
    }

    for (auto state = signalState.load();;)
    {
        // Amid the renames the signal waits for them; a second one adds nothing.
        if (state == signalsHeld && signalState.compare_exchange_weak (state, signal))
            break;

        if (state > 0)
            break;

        if (state == stopUnderWay)
            for (;;)
                ::pause();

        if (state == signalsFree && signalState.compare_exchange_weak (state, stopUnderWay))
            stopBy (signal);
    }

    errno = savedErrno;
}

int takeSlot (int folder, const std::string& name)
{
    stopCleanlyOnSignals();

    if (name.size() > NAME_MAX)
        return -1;

    for (int i = 0; i < maxSlots; ++i)
    {
        if (! slots[i].used.load())
        {
            slots[i].folder = folder;
            std::memcpy (slots[i].name, name.c_str(), name.size() + 1);
            slots[i].used.store (true);
            return i;
        }
    }

    return -1;
}

void releaseSlot (int slot)
{
    if (slot >= 0)
        slots[slot].used.store (false);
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
    const auto limit = std::min ((long) NAME_MAX, ::pathconf (folderOf (target).c_str(), _PC_NAME_MAX));
    const auto room = (size_t) std::max (1L, (limit > 0 ? limit : NAME_MAX) - (long) std::strlen (".." "XXXXXX"));

    if (name.size() <= room)
        return name;

    // Not inside a UTF-8 character: back off over its continuation bytes (three at most).
    auto length = room;

    for (int backed = 0; backed < 3 && length > 1 && (name[length] & 0xc0) == 0x80; ++backed)
        --length;

    return name.substr (0, length);
}

// Whether the process holds a capability in its effective set (CAP_FOWNER: root's leave to
// replace another user's file in a sticky folder).
bool hasCapability (int capability)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};

    return ::syscall (SYS_capget, &header, data) == 0 && (data[capability / 32].effective & (1u << (capability % 32))) != 0;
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
        std::vector<int> signals (std::begin (endingSignals), std::end (endingSignals));

        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
            signals.push_back (s);

        for (size_t i = 0; i < std::size (endingSignals); ++i)
            std::snprintf (names[endingSignals[i]], sizeof (names[0]), "%s", signalNames[i]);

        // As kill -l names them: SIGRTMIN, SIGRTMIN+1 ... SIGRTMAX-1, SIGRTMAX.
        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        {
            const auto fromMin = s - SIGRTMIN, toMax = SIGRTMAX - s;

            if (fromMin == 0 || toMax == 0)
                std::snprintf (names[s], sizeof (names[0]), fromMin == 0 ? "SIGRTMIN" : "SIGRTMAX");
            else if (fromMin <= toMax)
                std::snprintf (names[s], sizeof (names[0]), "SIGRTMIN+%d", fromMin);
            else
                std::snprintf (names[s], sizeof (names[0]), "SIGRTMAX-%d", toMax);
        }

        struct sigaction action {};
        action.sa_sigaction = removeTemporariesAndStop;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset (&action.sa_mask);

        // One stop at a time: a second signal waits until the first has cleaned up and ended
        // the process.
        for (int s : signals)
            sigaddset (&action.sa_mask, s);

        for (int s : signals)
        {
            // A signal ignored when the tool started (under nohup, or SIGINT for a background
            // job of a script) stays ignored. A closed pipe and the file-size limit then fail the
            // write (EPIPE, EFBIG) as they do when the handler hears them from the write itself.
            if (sigaction (s, nullptr, &previousActions[s]) == 0 && (previousActions[s].sa_flags & SA_SIGINFO) == 0
                && previousActions[s].sa_handler == SIG_IGN)
                continue;

            sigaction (s, &action, nullptr);
        }

        return true;
    }();
    juce::ignoreUnused (installed);
}

void holdSignals()
{
    if (holdDepth++ > 0)
        return;

    // A stop already under way on another thread ends the process before any rename.
    for (auto state = signalsFree; ! signalState.compare_exchange_weak (state, signalsHeld); state = signalsFree)
        if (state == stopUnderWay)
            for (;;)
                ::pause();
}

void releaseSignals()
{
    if (holdDepth == 0 || --holdDepth > 0)
        return;

    for (auto state = signalState.load();;)
    {
        if (state == signalsHeld && signalState.compare_exchange_weak (state, signalsFree))
            return;

        if (state > 0 && signalState.compare_exchange_weak (state, stopUnderWay))
            stopBy (state);
    }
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
    const auto shown = file.getFullPathName();
    const auto target = writeTarget (file);
    const auto folder = folderOf (target);
    const auto cannotWrite = [&shown] (int error, const char* why = nullptr)
    {
        fail ("cannot write \"" + shown + "\": " + reason (error) + (why != nullptr ? " (" + juce::String (why) + ")" : juce::String()));
    };

    // What the name leads to as the system follows it, through links in /proc too ("/dev/stdout").
    struct stat followed {};

    if (::stat (shown.toRawUTF8(), &followed) == 0)
    {
        if (S_ISDIR (followed.st_mode))
            fail ("\"" + shown + "\" is a folder; give the name of a file to write");

        if (! S_ISREG (followed.st_mode))
            fail ("cannot write \"" + shown + "\": it is not a regular file, and the tool replaces files whole");

        // The file is replaced by its name: a link in /proc to a file that has no name (a deleted
        // one) or another one cannot be written through.
        struct stat named {};

        if (::stat (target.c_str(), &named) != 0 || named.st_dev != followed.st_dev || named.st_ino != followed.st_ino)
            fail ("cannot write \"" + shown + "\": "
                  + (followed.st_nlink == 0 ? juce::String ("it leads to a deleted file, which has no name to replace")
                                            : "it leads to a file by a link the tool cannot follow by name; give the file's own name"));
    }
    else if (errno != ENOENT)
    {
        cannotWrite (errno);
    }

    // What would make the final rename fail is refused now, before the run reads or writes
    // anything: the rename fails as the system says.
    struct statx existing {};
    const bool exists = ::statx (AT_FDCWD, target.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &existing) == 0;

    if (! exists && errno != ENOENT)
        cannotWrite (errno);
    const auto has = [] (const struct statx& info, juce::uint64 attribute)
    {
        return (info.stx_attributes_mask & attribute) != 0 && (info.stx_attributes & attribute) != 0;
    };

    struct statx folderInfo {};

    if (::statx (AT_FDCWD, folder.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &folderInfo) != 0)
        cannotWrite (errno);

    if (exists)
    {
        // A file mounted on the target ("Device or resource busy").
        if (has (existing, STATX_ATTR_MOUNT_ROOT))
            cannotWrite (EBUSY, "it is a mount point");

        if (has (existing, STATX_ATTR_IMMUTABLE))
            cannotWrite (EPERM, "it is immutable");

        if (has (existing, STATX_ATTR_APPEND))
            cannotWrite (EPERM, "it is append-only");

        // The user may write the file itself: the rename would bypass its protection.
        if (::access (target.c_str(), W_OK) != 0)
            cannotWrite (errno);
    }

    if (has (folderInfo, STATX_ATTR_IMMUTABLE))
        cannotWrite (EPERM, "its folder is immutable");

    // The temporary file is made in the folder and renamed there.
    if (::access (folder.c_str(), W_OK | X_OK) != 0)
        cannotWrite (errno);

    // An append-only folder lets a file be made in it, but not renamed or removed.
    if (has (folderInfo, STATX_ATTR_APPEND))
        cannotWrite (EPERM, "its folder is append-only");

    // In a sticky folder (such as /tmp) only the file's owner, the folder's or a privileged user
    // may replace a file.
    const auto user = ::geteuid();

    if (exists && (folderInfo.stx_mode & S_ISVTX) != 0 && existing.stx_uid != user && folderInfo.stx_uid != user
        && ! hasCapability (CAP_FOWNER))
        cannotWrite (EPERM, "its folder is sticky and the file is another user's");
}

bool sameWriteTarget (const juce::File& a, const juce::File& b)
{
    const auto x = writeTarget (a), y = writeTarget (b);
    struct stat folderX {}, folderY {};

    return x == y
           || (nameOf (x) == nameOf (y) && ::stat (folderOf (x).c_str(), &folderX) == 0 && ::stat (folderOf (y).c_str(), &folderY) == 0
               && folderX.st_dev == folderY.st_dev && folderX.st_ino == folderY.st_ino);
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
    : displayed (file), target (writeTarget (file)), folder (folderOf (target))
{
    buffer.setSize (1 << 16);
    checkReplaceable (file);

    struct stat existing {};
    const bool exists = ::stat (target.c_str(), &existing) == 0;

    // The folder is held from here on: its temporary file is removed from it, or named where it
    // is, even when the folder is moved meanwhile.
    folderFd = ::open (folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

    if (folderFd < 0)
        failWith (errno);

    const auto stem = "." + temporaryStem (target) + ".";
    constexpr char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt)
    {
        unsigned char random[6] {};

        if (::getrandom (random, sizeof (random), 0) != (ssize_t) sizeof (random))
            break;

        auto name = stem;

        for (const auto r : random)
            name += characters[r % (sizeof (characters) - 1)];

        fd = ::openat (folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd >= 0)
            temporaryName = name;
        else if (errno != EEXIST)
            break;
    }

    if (fd < 0)
    {
        const auto error = errno;
        ::close (folderFd);
        folderFd = -1;
        failWith (error);
    }

    slot = takeSlot (folderFd, temporaryName);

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

    // The signal handler no longer uses the folder once the slot is free.
    releaseSlot (slot);

    if (folderFd >= 0)
        ::close (folderFd);
}

std::string AtomicFile::temporaryPath() const
{
    return (folder == "/" ? "" : folder) + "/" + temporaryName;
}

std::string AtomicFile::discard()
{
    if (temporaryName.empty() || ::unlinkat (folderFd, temporaryName.c_str(), 0) == 0 || errno == ENOENT)
    {
        temporaryName.clear();
        return {};
    }

    const auto error = errno;

    // Where the temporary file is now: in its folder, wherever that was moved.
    std::string where = temporaryPath();
    char now[PATH_MAX + 1];
    const auto length = ::readlink (("/proc/self/fd/" + std::to_string (folderFd)).c_str(), now, PATH_MAX);
    const std::string deleted (" (deleted)");

    if (length > 0 && now[0] == '/')
    {
        const std::string moved (now, (size_t) length);

        if (moved.size() < deleted.size() || moved.compare (moved.size() - deleted.size(), deleted.size(), deleted) != 0)
            where = (moved == "/" ? "" : moved) + "/" + temporaryName;
    }

    return "; the temporary file \"" + where + "\" is left: " + std::strerror (error);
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

    // A signal arriving now waits until the rename is done and said.
    struct Held
    {
        Held() { holdSignals(); }
        ~Held() { releaseSignals(); }
    } held;

    // By the names the run was given: a folder moved meanwhile fails the rename.
    if (::rename (temporaryPath().c_str(), target.c_str()) != 0)
    {
        const auto error = errno;
        struct stat held {}, now {};
        juce::String why = reason (error);

        if (::fstat (folderFd, &held) == 0
            && (::stat (folder.c_str(), &now) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino))
            why = "its folder \"" + fromBytes (folder) + "\" was " + (held.st_nlink == 0 ? "deleted" : "moved") + " during the run";

        fail ("cannot write \"" + displayed.getFullPathName() + "\": " + why + fromBytes (discard()));
    }

    committed = true;
    temporaryName.clear();
    releaseSlot (slot);
    slot = -1;

    writtenFiles.push_back ("\"" + oneLine (displayed.getFullPathName().toStdString()) + "\"");
    std::string clause = "; ";

    for (size_t i = 0; i < writtenFiles.size(); ++i)
        clause += (i == 0 ? "" : i + 1 == writtenFiles.size() ? " and " : ", ") + writtenFiles[i];

    clause += writtenFiles.size() == 1 ? " was written" : " were written";
    std::snprintf (writtenClause, sizeof (writtenClause), "%s", clause.c_str());
}

std::unique_ptr<juce::OutputStream> AtomicFile::createStream()
{
    return std::make_unique<Stream> (*this);
}
} // namespace renderhost
