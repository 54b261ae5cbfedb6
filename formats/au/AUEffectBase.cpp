/*
 * Runs an audio effect with one kernel per output channel. Initialize checks the channel counts,
 * builds the kernels, caches bus 0 on each side and sorts the output format into Float32, 8.24
 * fixed, SInt16 or other. Render pulls the input and then either copies it straight through on
 * bypass or hands each channel to its kernel in the matching sample type. When parameter events
 * are scheduled, the render is cut into slices: each slice moves the buffer pointers forward, and
 * Render moves them back afterwards. A silence timer lets kernels learn when input has been silent
 * for longer than latency plus tail.
 */
#include "formats/au/AUEffectBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// These default overloads throw. A kernel overrides only the sample types it supports, so a format
// whose overload is left alone fails when Render reaches it.
void AUKernelBase::Process (const Float32*, Float32*, UInt32, UInt32, bool&) { throw CAException ("Process", kAudio_UnimplementedError); }
void AUKernelBase::Process (const SInt32*, SInt32*, UInt32, UInt32, bool&) { throw CAException ("Process", kAudio_UnimplementedError); }
void AUKernelBase::Process (const SInt16*, SInt16*, UInt32, UInt32, bool&) { throw CAException ("Process", kAudio_UnimplementedError); }

// Returns true only once silent input has lasted seconds × sampleRate frames. For example, 44100
// Hz × 0.01 s gives 441 frames: a first silent 512-frame block drops the counter to 0 but still
// returns false, and the next silent block returns true.
bool AUSilentTimeout::Process (UInt32 frames, Float64 seconds, Float64 sampleRate, bool inputSilent) noexcept
{
    if (! inputSilent)
    {
        // Any non-silent block re-arms the timer, so the next silent run counts from the full
        // length again.
        mResetTimer = true;
        return false;
    }

    if (mResetTimer)
    {
        const Float64 count = sampleRate * seconds;
        // The count is clamped to the SInt32 range. A count of zero or less means the same call
        // already returns true.
        mTimeoutCounter = count > 0 ? (SInt32) std::min (count, (Float64) INT32_MAX) : 0; // NaN gives 0
        mResetTimer = false;
    }

    if (mTimeoutCounter > 0)
    {
        // Subtracting at most the remaining count keeps the counter from going negative.
        mTimeoutCounter -= (SInt32) std::min<UInt32> (frames, (UInt32) mTimeoutCounter);
        return false;
    }
    return true;
}

// The base is built with exactly one input element and one output element.
AUEffectBase::AUEffectBase (AudioComponentInstance instance, bool inProcessesInPlace)
    : AUBase (instance, 1, 1), mProcessesInPlace (inProcessesInPlace)
{
}

AUEffectBase::~AUEffectBase()
{
    deleteKernels();
}

void AUEffectBase::deleteKernels() noexcept
{
    for (auto* kernel : mKernelList)
        delete kernel;
    // Clearing the list means the destructor after Cleanup deletes nothing twice, and a later
    // Initialize rebuilds every kernel.
    mKernelList.clear();
}

AUEffectBase::CommonPCMFormat AUEffectBase::ClassifyFormat (const AudioStreamBasicDescription& f) noexcept
{
    // Accepts only packed linear PCM with one frame per packet and at least one channel. The
    // zero-channel check also guards the division below.
    if (f.mFormatID != kAudioFormatLinearPCM || f.mFramesPerPacket != 1 || f.mBytesPerFrame != f.mBytesPerPacket
        || f.mBitsPerChannel / 8 > f.mBytesPerFrame || f.mChannelsPerFrame == 0)
        return kPCMFormatOther;

    // For non-interleaved data, mBytesPerFrame already covers one channel. For interleaved data it
    // is split per channel: stereo Float32 has 8 / 2 = 4 bytes per word.
    UInt32 wordSize = f.mBytesPerFrame;
    if ((f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0)
    {
        if (f.mBytesPerFrame % f.mChannelsPerFrame != 0)
            return kPCMFormatOther;
        wordSize = f.mBytesPerFrame / f.mChannelsPerFrame;
    }

    // Big-endian data is rejected, and so are samples padded inside a larger word, such as 24 bits
    // stored in 4 bytes.
    if ((f.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0 || wordSize * 8 != f.mBitsPerChannel)
        return kPCMFormatOther;

    if ((f.mFormatFlags & kAudioFormatFlagIsFloat) != 0)
    {
        const bool plainFloat = (f.mFormatFlags & (kAudioFormatFlagIsSignedInteger | kLinearPCMFormatFlagsSampleFractionMask)) == 0;
        return plainFloat && wordSize == 4 ? kPCMFormatFloat32 : kPCMFormatOther;
    }

    if ((f.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0)
    {
        // Reads the sample-fraction field. Twenty-four fraction bits in a 4-byte signed word is
        // the 8.24 fixed format.
        const UInt32 fractionBits = (f.mFormatFlags >> kLinearPCMFormatFlagsSampleFractionShift) & 63;
        if (wordSize == 4 && fractionBits == 24)
            return kPCMFormatFixed824;
        if (wordSize == 2 && fractionBits == 0)
            return kPCMFormatInt16;
    }
    return kPCMFormatOther;
}

OSStatus AUEffectBase::Initialize()
{
    const auto inChannels = (SInt16) GetInput (0)->NumberChannels();
    const auto outChannels = (SInt16) GetOutput (0)->NumberChannels();

    const AUChannelInfo* table = nullptr;
    // When a channel table is given, at least one entry must match the current input and output
    // counts.
    const UInt32 entries = SupportedNumChannels (&table);
    if (entries > 0 && table != nullptr)
    {
        bool matched = false;
        for (UInt32 i = 0; i < entries && ! matched; ++i)
        {
            const SInt16 in = table[i].inChannels, out = table[i].outChannels;
            // Among all-negative entries, -1/-2 and -2/-1 accept any counts, and -1/-1 requires
            // equal counts. In other entries -1 is a wildcard and any other number must match
            // exactly, so {1, 2} accepts mono in and stereo out.
            if (in < 0 && out < 0)
                matched = (in == -1 && out == -2) || (in == -2 && out == -1) || (in == -1 && out == -1 && inChannels == outChannels);
            else
                matched = (in == -1 || in == inChannels) && (out == -1 || out == outChannels);
        }
        if (! matched)
            return kAudioUnitErr_FormatNotSupported;
    }
    else if (outChannels != inChannels || outChannels == 0)
    {
        // Without a table, the input and output channel counts must be equal and nonzero.
        return kAudioUnitErr_FormatNotSupported;
    }

    // Existing kernels survive a re-initialize. Surplus kernels are deleted and missing ones come
    // from NewKernel.
    const auto kernels = (size_t) (UInt16) outChannels;
    while (mKernelList.size() > kernels)
    {
        delete mKernelList.back();
        mKernelList.pop_back();
    }
    while (mKernelList.size() < kernels)
        mKernelList.push_back (NewKernel());
    // A null kernel from NewKernel is tolerated here, and Reset and processing skip it.
    for (size_t i = 0; i < mKernelList.size(); ++i)
        if (mKernelList[i] != nullptr)
            mKernelList[i]->SetChannelNum ((UInt32) i);

    // Render uses these cached buses and falls back to looking them up only while they are still
    // null.
    mMainOutput = GetOutput (0);
    mMainInput = GetInput (0);

    // The class and frame size come from the output format only, and they are applied to the input
    // buffers as well.
    const auto format = GetStreamFormat (kAudioUnitScope_Output, 0);
    mCommonPCMFormat = ClassifyFormat (format);
    mBytesPerFrame = format.mBytesPerFrame;
    return noErr;
}

void AUEffectBase::Cleanup()
{
    deleteKernels();
}

// Scope and element are ignored: every kernel is reset, along with the render time.
OSStatus AUEffectBase::Reset (AudioUnitScope, AudioUnitElement)
{
    for (auto* kernel : mKernelList)
        if (kernel != nullptr)
            kernel->Reset();
    ResetRenderTime();
    return noErr;
}

OSStatus AUEffectBase::GetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement,
                                        UInt32& outDataSize, Boolean& outWritable)
{
    // Only bypass and in-place processing are handled here, both on global scope as writable
    // UInt32 values.
    if (scope == kAudioUnitScope_Global && (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing))
    {
        outDataSize = sizeof (UInt32);
        outWritable = true;
        return noErr;
    }
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUEffectBase::GetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement, void* outData)
{
    if (scope == kAudioUnitScope_Global && (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing))
    {
        // Both flags are reported as a UInt32 holding 0 or 1.
        const UInt32 value = (id == kAudioUnitProperty_BypassEffect ? ShouldBypassEffect() : mProcessesInPlace) ? 1 : 0;
        std::memcpy (outData, &value, sizeof (value));
        return noErr;
    }
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUEffectBase::SetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement,
                                    const void* inData, UInt32 inDataSize)
{
    if (scope != kAudioUnitScope_Global || (id != kAudioUnitProperty_BypassEffect && id != kAudioUnitProperty_InPlaceProcessing))
        return kAudioUnitErr_InvalidProperty;
    if (inData == nullptr || inDataSize < sizeof (UInt32))
        return kAudioUnitErr_InvalidPropertyValue;

    UInt32 value;
    // Copying into a local avoids reading an unaligned UInt32 straight from the host's data.
    std::memcpy (&value, inData, sizeof (value));
    const bool on = value != 0;

    if (id == kAudioUnitProperty_InPlaceProcessing)
    {
        mProcessesInPlace = on;
        return noErr;
    }

    // Acts only on a real change. On leaving bypass, an initialized unit resets its kernels first,
    // so they don't resume with state from before the bypass.
    if (on != ShouldBypassEffect())
    {
        if (! on && IsInitialized())
            Reset (kAudioUnitScope_Global, 0);
        SetBypassEffect (on);
    }
    return noErr;
}

bool AUEffectBase::StreamFormatWritable (AudioUnitScope, AudioUnitElement)
{
    // A stream format can be changed only while the unit is uninitialized.
    return ! IsInitialized();
}

OSStatus AUEffectBase::ChangeStreamFormat (AudioUnitScope scope, AudioUnitElement element,
                                           const AudioStreamBasicDescription& previous, const AudioStreamBasicDescription& format)
{
    const OSStatus result = AUBase::ChangeStreamFormat (scope, element, previous, format);
    if (result != noErr)
        return result;

    // When mParamSRDep is set, a sample-rate change tells listeners that the parameter list
    // changed.
    if (mParamSRDep && previous.mSampleRate != format.mSampleRate)
        PropertyChanged (kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0);
    return noErr;
}

bool AUEffectBase::IsInputSilent (AudioUnitRenderActionFlags flags, UInt32 frames)
{
    const bool silent = (flags & kAudioUnitRenderAction_OutputIsSilence) != 0;
    const Float64 sampleRate = GetOutput (0)->GetStreamFormat().mSampleRate;
    // The timeout length is latency plus tail time, in seconds, at the output sample rate.
    return mSilentTimeout.Process (frames, GetLatency() + GetTailTime(), sampleRate, silent);
}

void AUEffectBase::moveBuffers (AudioBufferList& list, UInt32 frames, bool forward) const noexcept
{
    // Each buffer moves by channels × frames × mBytesPerFrame bytes. For non-interleaved Float32,
    // 64 frames is 64 × 4 = 256 bytes per buffer. Null buffers are left alone.
    const UInt32 channelBytes = frames * mBytesPerFrame;
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i)
    {
        auto& buffer = list.mBuffers[i];
        const size_t bytes = (size_t) buffer.mNumberChannels * channelBytes;
        if (buffer.mData != nullptr)
            buffer.mData = static_cast<Byte*> (buffer.mData) + (forward ? (ptrdiff_t) bytes : -(ptrdiff_t) bytes);
    }
}

OSStatus AUEffectBase::Render (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 frames)
{
    // A missing or inactive input gives NoConnection, and the same check is repeated after the
    // pull.
    if (Inputs().GetElement (0) == nullptr || ! GetInput (0)->IsActive())
        return kAudioUnitErr_NoConnection;

    auto* input = mMainInput != nullptr ? mMainInput : GetInput (0);
    auto* output = mMainOutput != nullptr ? mMainOutput : GetOutput (0);

    const OSStatus pulled = input->PullInput (ioActionFlags, timeStamp, 0, frames);
    if (pulled != noErr)
        return pulled;
    if (! input->IsActive())
        return kAudioUnitErr_NoConnection;

    // For in-place processing, the output uses the input's buffers whenever it would otherwise
    // allocate its own.
    if (mProcessesInPlace && output->WillAllocateBuffer())
        output->SetBufferList (input->GetBufferList());

    AudioBufferList& inList = input->GetBufferList();
    AudioBufferList& outList = output->GetBufferList();
    OSStatus result = noErr;

    if (ShouldBypassEffect())
    {
        // On bypass without in-place processing, input is copied to output. When there are fewer
        // input buffers, the last one is reused, and each size becomes the smaller of the two.
        if (! mProcessesInPlace && inList.mNumberBuffers > 0)
        {
            for (UInt32 i = 0; i < outList.mNumberBuffers; ++i)
            {
                const auto& source = inList.mBuffers[std::min (i, inList.mNumberBuffers - 1)];
                auto& target = outList.mBuffers[i];
                if (source.mData != target.mData && source.mData != nullptr && target.mData != nullptr)
                {
                    const UInt32 bytes = std::min (source.mDataByteSize, target.mDataByteSize);
                    std::memmove (target.mData, source.mData, bytes);
                    target.mDataByteSize = bytes;
                }
            }
        }
        // Bypass skips the kernels and any scheduled parameter events.
        return noErr;
    }

    auto& events = ParameterEvents();
    if (events.empty())
    {
        result = ProcessBufferLists (ioActionFlags, inList, outList, frames);
    }
    else
    {
        // framesDone starts at 0 and grows with each slice, so it records how far the pointers
        // have moved.
        ScheduledProcessParams params { &ioActionFlags, &inList, &outList, 0 };
        result = ProcessForScheduledParams (events, frames, &params);

        // Slices moved the pointers on by the frames they processed; move them back by as much.
        const UInt32 channelBytes = frames * mBytesPerFrame;
        moveBuffers (inList, params.framesDone, false);
        if (&outList != &inList)
            moveBuffers (outList, params.framesDone, false);
        // Each slice left the byte sizes at its own length, so they are reset to the full render
        // length.
        for (auto* list : { &inList, &outList })
            for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
                list->mBuffers[i].mDataByteSize = list->mBuffers[i].mNumberChannels * channelBytes;
    }

    // Output flagged as silent is zeroed, except in place, where the output buffers are the input.
    if ((ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) != 0 && ! mProcessesInPlace)
        for (UInt32 i = 0; i < outList.mNumberBuffers; ++i)
            if (outList.mBuffers[i].mData != nullptr)
                std::memset (outList.mBuffers[i].mData, 0, outList.mBuffers[i].mDataByteSize);

    return result;
}

// Called once per slice. It sizes the buffers to the slice, processes it, and then moves the
// pointers forward so the next slice starts where this one ended.
OSStatus AUEffectBase::ProcessScheduledSlice (void* userData, UInt32, UInt32 sliceFrames, UInt32)
{
    auto& params = *static_cast<ScheduledProcessParams*> (userData);
    auto& inList = *params.inputBufferList;
    auto& outList = *params.outputBufferList;

    const UInt32 channelBytes = sliceFrames * mBytesPerFrame;
    for (auto* list : { &inList, &outList })
        for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
            list->mBuffers[i].mDataByteSize = list->mBuffers[i].mNumberChannels * channelBytes;

    const OSStatus result = ProcessBufferLists (*params.actionFlags, inList, outList, sliceFrames);

    moveBuffers (inList, sliceFrames, true);
    if (&outList != &inList)
        moveBuffers (outList, sliceFrames, true);
    params.framesDone += sliceFrames;
    return result;
}

OSStatus AUEffectBase::ProcessBufferLists (AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                           AudioBufferList& outBuffer, UInt32 frames)
{
    const bool silentInput = IsInputSilent (ioActionFlags, frames);
    // The flag is set first and cleared as soon as any kernel reports non-silent output.
    ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;

    // A single buffer is treated as interleaved: each kernel starts at its own channel's offset
    // and steps by the channel count, so channel 1 of stereo reads samples 1, 3, 5 and so on.
    const bool interleaved = inBuffer.mNumberBuffers == 1;
    for (size_t channel = 0; channel < mKernelList.size(); ++channel)
    {
        auto* kernel = mKernelList[channel];
        if (kernel == nullptr)
            continue;

        // When there are more kernels than buffers, the index is clamped to the last buffer.
        const auto& in = inBuffer.mBuffers[interleaved ? 0 : std::min<UInt32> ((UInt32) channel, inBuffer.mNumberBuffers - 1)];
        auto& out = outBuffer.mBuffers[interleaved ? 0 : std::min<UInt32> ((UInt32) channel, outBuffer.mNumberBuffers - 1)];
        const UInt32 stride = interleaved ? in.mNumberChannels : 1;
        const size_t offset = interleaved ? channel : 0;
        bool silence = silentInput;

        switch (mCommonPCMFormat)
        {
            case kPCMFormatFloat32:
                kernel->Process (static_cast<const Float32*> (in.mData) + offset, static_cast<Float32*> (out.mData) + offset, frames, stride, silence);
                break;
            case kPCMFormatFixed824:
                kernel->Process (static_cast<const SInt32*> (in.mData) + offset, static_cast<SInt32*> (out.mData) + offset, frames, stride, silence);
                break;
            case kPCMFormatInt16:
                kernel->Process (static_cast<const SInt16*> (in.mData) + offset, static_cast<SInt16*> (out.mData) + offset, frames, stride, silence);
                break;
            default:
                // Any format that ClassifyFormat marked as other throws here on the first kernel
                // that is not null.
                throw CAException ("ProcessBufferLists", kAudio_UnimplementedError);
        }

        if (! silence)
            ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    }
    return noErr;
}
