#pragma once

#include "au/AudioUnitTypes.h"

// The sample memory of one input or output element and the buffer list that points into it or
// into buffers a caller provided.
class AUBufferList
{
public:
    enum PtrState : UInt32 { kPtrsInvalid = 0, kPtrsToMyMemory = 1, kPtrsToExternalMemory = 2 };

    AUBufferList() = default;
    ~AUBufferList();
    AUBufferList (const AUBufferList&) = delete;
    AUBufferList& operator= (const AUBufferList&) = delete;

    // Streams of a format: one per channel for non-interleaved linear PCM, else one.
    static UInt32 NumberOfStreams (const AudioStreamBasicDescription& format) noexcept;
    static UInt32 ChannelsPerStream (const AudioStreamBasicDescription& format) noexcept;

    // Grows the list and the memory for `frames` per stream; never shrinks. Throws
    // std::bad_alloc on failure or 32-bit overflow.
    void Allocate (const AudioStreamBasicDescription& format, UInt32 frames);
    void Deallocate() noexcept;

    // Points the list into the element's memory for `frames` (-10874 for more than allocated,
    // -10868 for more streams than the list holds).
    AudioBufferList& PrepareBuffer (const AudioStreamBasicDescription& format, UInt32 frames);
    // A list of the format's shape with no memory, for a source that supplies its own.
    AudioBufferList& PrepareNullBuffer (const AudioStreamBasicDescription& format, UInt32 frames);
    // Takes the caller's buffers (-1 for more buffers than the list holds).
    AudioBufferList& SetBufferList (const AudioBufferList& list);

    // Hands the caller the list's pointers; the caller's buffer count is kept.
    void CopyBufferListTo (AudioBufferList& destination) const;
    // Moves the samples into the caller's buffers, each within its capacity.
    void CopyBufferContentsTo (AudioBufferList& destination) const;

    void InvalidateBufferList() noexcept { mPtrState = kPtrsInvalid; }
    void UseExternalBuffer (const AudioStreamBasicDescription& format, const AudioUnitExternalBuffer& buffer);

    // The list in use; -1 while it is invalid.
    AudioBufferList& GetBufferList() const;
    PtrState GetPtrState() const noexcept { return (PtrState) mPtrState; }

    UInt32 GetAllocatedFrames() const noexcept { return mAllocatedFrames; }
    UInt32 GetAllocatedBytes() const noexcept { return mAllocatedBytes; }
    UInt32 GetAllocatedStreams() const noexcept { return mAllocatedStreams; }
    bool HasMemory() const noexcept { return mMemory != nullptr; }

private:
    UInt32 mPtrState = kPtrsInvalid;
    bool mExternalMemory = false;
    AudioBufferList* mPtrs = nullptr;
    Byte* mMemory = nullptr;
    UInt32 mAllocatedStreams = 0;
    UInt32 mAllocatedFrames = 0;
    UInt32 mAllocatedBytes = 0;

    void ensureStreams (UInt32 streams);
    // Points the list's buffers at `base` + i × stride (null data when base is null).
    void fillList (const AudioStreamBasicDescription& format, UInt32 frames, Byte* base, UInt32 stride) noexcept;
    void releaseMemory() noexcept;
};
