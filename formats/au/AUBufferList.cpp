/*
 * Manages one element's sample memory and the AudioBufferList that describes it. Allocate grows
 * the stream slots in mPtrs and a 16-byte-aligned block holding one stride per stream, and it
 * invalidates the list. PrepareBuffer, PrepareNullBuffer or SetBufferList then fill the list and
 * record in mPtrState whether its pointers go into that block or to memory owned elsewhere.
 * GetBufferList and both copy methods throw while the state is invalid. UseExternalBuffer swaps
 * caller memory in for the block, and releaseMemory then leaves it unfreed.
 */
#include "formats/au/AUBufferList.h"

#include "formats/au/CAException.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// Upper bound on the stream count. ensureStreams throws std::bad_alloc for this many streams or
// more.
constexpr UInt32 maxStreams = 1u << 28;

// frames × bytes per frame rounded up to 16; throws on 32-bit overflow.
UInt32 strideOf (UInt32 frames, UInt32 bytesPerFrame)
{
    // Rounds up to a multiple of 16. For example, 101 frames × 4 bytes = 404; adding 16 gives 420,
    // and 419 masked to 16 gives 416. A zero product gives 0.
    const UInt64 bytes = (UInt64) frames * bytesPerFrame + 16;
    if (bytes > 0xFFFFFFFFull)
        throw std::bad_alloc();
    return (UInt32) ((bytes - 1) & ~(UInt64) 15);
}
} // namespace

AUBufferList::~AUBufferList()
{
    releaseMemory();
    // mPtrs comes from realloc and is freed apart from the sample memory.
    std::free (mPtrs);
}

UInt32 AUBufferList::NumberOfStreams (const AudioStreamBasicDescription& format) noexcept
{
    // Uses the same test as ChannelsPerStream, so streams × channels per stream always equals
    // mChannelsPerFrame.
    const bool perChannel = format.mFormatID == kAudioFormatLinearPCM && (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0;
    return perChannel ? format.mChannelsPerFrame : 1;
}

UInt32 AUBufferList::ChannelsPerStream (const AudioStreamBasicDescription& format) noexcept
{
    const bool perChannel = format.mFormatID == kAudioFormatLinearPCM && (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0;
    return perChannel ? 1 : format.mChannelsPerFrame;
}

void AUBufferList::releaseMemory() noexcept
{
    // Caller-supplied memory is only dropped, never freed. The flag is cleared so the next block
    // is owned again.
    if (! mExternalMemory)
        std::free (mMemory);
    mMemory = nullptr;
    mExternalMemory = false;
}

void AUBufferList::ensureStreams (UInt32 streams)
{
    // The slot count only grows; a smaller request keeps the larger list.
    if (streams <= mAllocatedStreams)
        return;
    if (streams >= maxStreams)
        throw std::bad_alloc();

    // If realloc fails, the old list stays valid and the counts stay unchanged.
    auto* grown = static_cast<AudioBufferList*> (std::realloc (mPtrs, audioBufferListSize (streams)));
    if (grown == nullptr)
        throw std::bad_alloc();

    mPtrs = grown;
    mAllocatedStreams = streams;
}

void AUBufferList::Allocate (const AudioStreamBasicDescription& format, UInt32 frames)
{
    const UInt32 streams = NumberOfStreams (format);
    ensureStreams (streams);

    // Zero frames or zero bytes per frame leaves the memory as it is but still records the frame
    // count.
    if (frames != 0 && format.mBytesPerFrame != 0)
    {
        const UInt32 stride = strideOf (frames, format.mBytesPerFrame);
        const UInt64 total = (UInt64) stride * streams;
        if (total > 0xFFFFFFFFull)
            throw std::bad_alloc();

        // The new block is obtained before the old one is released, so a failed allocation keeps
        // the old memory. Sample contents are not carried over.
        if (total > mAllocatedBytes)
        {
            void* memory = nullptr;
            if (posix_memalign (&memory, 16, (size_t) total) != 0)
                throw std::bad_alloc();

            releaseMemory();
            mMemory = static_cast<Byte*> (memory);
            mAllocatedBytes = (UInt32) total;
        }
    }

    mAllocatedFrames = frames;
    // The old pointers may now be stale, so a Prepare call must follow before the list is used.
    mPtrState = kPtrsInvalid;
}

void AUBufferList::Deallocate() noexcept
{
    // mPtrs is kept. With the slot count at 0, the next ensureStreams reallocates it.
    mAllocatedStreams = 0;
    mAllocatedFrames = 0;
    mAllocatedBytes = 0;
    releaseMemory();
    mPtrState = kPtrsInvalid;
}

void AUBufferList::fillList (const AudioStreamBasicDescription& format, UInt32 frames, Byte* base, UInt32 stride) noexcept
{
    const UInt32 streams = NumberOfStreams (format);
    mPtrs->mNumberBuffers = streams;
    for (UInt32 i = 0; i < streams; ++i)
    {
        auto& buffer = mPtrs->mBuffers[i];
        buffer.mNumberChannels = ChannelsPerStream (format);
        // Each buffer is sized for the frames requested, not for the allocated capacity.
        buffer.mDataByteSize = frames * format.mBytesPerFrame;
        buffer.mData = base != nullptr ? base + (size_t) i * stride : nullptr;
    }
}

AudioBufferList& AUBufferList::PrepareBuffer (const AudioStreamBasicDescription& format, UInt32 frames)
{
    if (frames > mAllocatedFrames)
        throw kAudioUnitErr_TooManyFramesToProcess;

    const UInt32 streams = NumberOfStreams (format);
    if (streams > mAllocatedStreams)
        throw kAudioUnitErr_FormatNotSupported;

    // Recomputes the stride the way Allocate laid out the block. The size check that follows
    // catches a format with more bytes per frame than the memory was sized for.
    const UInt32 stride = mAllocatedFrames != 0 ? strideOf (mAllocatedFrames, format.mBytesPerFrame) : 0;
    if ((UInt64) streams * stride > mAllocatedBytes)
        throw kAudioUnitErr_TooManyFramesToProcess;

    fillList (format, frames, mMemory, stride);
    mPtrState = kPtrsToMyMemory;
    return *mPtrs;
}

AudioBufferList& AUBufferList::PrepareNullBuffer (const AudioStreamBasicDescription& format, UInt32 frames)
{
    const UInt32 streams = NumberOfStreams (format);
    if (streams > mAllocatedStreams)
        throw kAudioUnitErr_FormatNotSupported;

    fillList (format, frames, nullptr, 0);
    mPtrState = kPtrsToExternalMemory;
    return *mPtrs;
}

AudioBufferList& AUBufferList::SetBufferList (const AudioBufferList& list)
{
    if (list.mNumberBuffers > mAllocatedStreams)
        throw (OSStatus) -1;

    mPtrState = kPtrsToExternalMemory;
    // Copies the header and exactly list.mNumberBuffers buffer entries, which the check above
    // keeps within the slots.
    std::memcpy (mPtrs, &list, audioBufferListSize (list.mNumberBuffers));
    return *mPtrs;
}

void AUBufferList::CopyBufferListTo (AudioBufferList& destination) const
{
    if (mPtrState == kPtrsInvalid)
        throw (OSStatus) -1;

    // The destination's buffer count is left as it is, and at most the smaller of the two counts
    // is copied.
    const UInt32 n = std::min (destination.mNumberBuffers, mPtrs->mNumberBuffers);
    std::memcpy (destination.mBuffers, mPtrs->mBuffers, n * sizeof (AudioBuffer));
}

void AUBufferList::CopyBufferContentsTo (AudioBufferList& destination) const
{
    if (mPtrState == kPtrsInvalid)
        throw (OSStatus) -1;
    if (mPtrs->mNumberBuffers == 0)
        return;

    for (UInt32 i = 0; i < destination.mNumberBuffers; ++i)
    {
        // With fewer sources than targets, the last source repeats; one source and two targets
        // both copy from buffer 0.
        const auto& source = mPtrs->mBuffers[std::min (i, mPtrs->mNumberBuffers - 1)];
        auto& target = destination.mBuffers[i];
        // When both point at the same memory, only the size is carried over.
        if (source.mData == target.mData)
        {
            target.mDataByteSize = source.mDataByteSize;
            continue;
        }
        if (source.mData == nullptr || target.mData == nullptr)
            continue;

        const UInt32 bytes = std::min (source.mDataByteSize, target.mDataByteSize);
        std::memmove (target.mData, source.mData, bytes);
        target.mDataByteSize = bytes;
    }
}

void AUBufferList::UseExternalBuffer (const AudioStreamBasicDescription& format, const AudioUnitExternalBuffer& buffer)
{
    // The size is rounded down to 16. The buffer is taken only when it holds at least the current
    // allocation, and only when memory is already allocated.
    const UInt32 size = buffer.size & ~15u;
    if (mMemory == nullptr || buffer.buffer == nullptr || size < mAllocatedBytes)
        return;

    // Frames that fit with every stream starting on a 16-byte boundary.
    const UInt32 streams = std::max<UInt32> (1, NumberOfStreams (format));
    // For example, 1024 bytes shared by 2 streams gives 512 per stream, which at 8 bytes per frame
    // is 64 frames.
    const UInt32 perStream = (size / streams) & ~15u;
    const UInt32 frames = format.mBytesPerFrame != 0 ? perStream / format.mBytesPerFrame : 0;

    releaseMemory();
    mMemory = buffer.buffer;
    mExternalMemory = true;
    mAllocatedBytes = size;
    mAllocatedFrames = frames;
}

AudioBufferList& AUBufferList::GetBufferList() const
{
    if (mPtrState == kPtrsInvalid)
        throw (OSStatus) -1;
    return *mPtrs;
}
