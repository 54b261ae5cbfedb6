#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// Files written all or nothing: the bytes go to a hidden temporary file beside the target (the
// final target of a symbolic link), are flushed to the disk and only then renamed over it. A
// replaced file keeps its permission bits (and owner, where the process may set it); a new one
// gets 0666 less the umask. The temporary file is removed when the writer is destroyed before
// commit(), and when the process is stopped by a signal (see stopCleanlyOnSignals), through its
// folder held open since it was made, wherever that folder has been moved. Every failure throws
// a RenderError naming the file and the system's reason ("No space left on device").
// The temporary file is named ".NAME.XXXXXX", NAME cut short where the folder's limit on names
// requires it.
namespace renderhost
{
// Makes every signal that would end the process and that it may catch (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals and the rest) remove the temporary
// files in the making, say on one line that the run was stopped and by what, and stop the process
// by that signal; a signal ignored when the process started stays ignored. SIGPIPE and SIGXFSZ
// raised by a write of the process itself fail that write instead (EPIPE, EFBIG); a fault signal
// the process raises itself (a crash, abort()) removes the temporary files and then takes its
// course. Done by the first AtomicFile; a program calls it first to say so for a stop at any time.
void stopCleanlyOnSignals();

// Between holdSignals() and releaseSignals() (the renames that publish a run's files), a signal
// that would stop the run waits: releaseSignals() then acts on it, its line naming the files
// renamed over their targets (`stopped by SIGTERM; "a" and "b" were written`). Calls nest; a
// release without a hold does nothing.
void holdSignals();
void releaseSignals();

// Whether stderr ends in an unfinished line (a progress line on a terminal): the line saying a
// run was stopped, or any other, then starts on a line of its own.
void setLineOpen (bool open);

// Ends an unfinished line on stderr, if there is one.
void endOpenLine();

// Refuses what an AtomicFile would not replace, and what would make its final rename fail, with
// the system's reason: a folder, an existing file other than a regular file, a name leading to a
// file by a link that cannot be followed by name (a deleted file's entry in /proc), a file the
// user may not write (the rename would bypass its protection), a folder the user may not add a
// file to (the temporary file is made there, even for a writable target), a mount point, an
// immutable or append-only file or folder, another user's file in a sticky folder the user does
// not own (unless privileged).
void checkReplaceable (const juce::File& file);

// The file a write to `path` really replaces: symbolic links followed to their last target
// (which may not exist yet), its folder made absolute and free of links.
std::string writeTarget (const juce::File& path);

// Whether writes to `a` and `b` replace one file: the same name in the same folder, however the
// folder is reached (a bind mount, links), whether the file exists or not.
bool sameWriteTarget (const juce::File& a, const juce::File& b);

class AtomicFile
{
public:
    explicit AtomicFile (const juce::File& target);
    ~AtomicFile();

    AtomicFile (const AtomicFile&) = delete;
    AtomicFile& operator= (const AtomicFile&) = delete;

    // Buffered writes; a failure is kept and thrown by finish().
    bool write (const void* data, size_t size);
    bool setPosition (juce::int64 position);
    juce::int64 getPosition() const { return position; }

    // Writes out the buffer, syncs and closes the temporary file; throws on any earlier or
    // present failure.
    void finish();

    // Renames the finished temporary file over the target, by the names the writer was given
    // (so a folder moved meanwhile fails it), with signals held. When that fails, the temporary
    // file is removed through the folder held open; the error names it, where it is now, if it
    // cannot be.
    void commit();

    // Removes the temporary file of a write that is not to be committed. Empty when it is gone,
    // else a clause for an error naming it and why it is left ("; the temporary file ... is
    // left: Permission denied").
    std::string discard();

    // An OutputStream writing into this file (for the framework's audio writers); it does not
    // own the file.
    std::unique_ptr<juce::OutputStream> createStream();

    const juce::File& getTarget() const { return displayed; }

private:
    bool flushBuffer();
    [[noreturn]] void failWith (int error);
    std::string temporaryPath() const;

    juce::File displayed;
    std::string target, folder, temporaryName; // the temporary file is temporaryName in folder
    int fd = -1, folderFd = -1, slot = -1, error = 0;
    juce::int64 position = 0, bufferStart = 0;
    juce::MemoryBlock buffer;
    size_t buffered = 0;
    bool committed = false;
};
} // namespace renderhost
