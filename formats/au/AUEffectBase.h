/*
 * Declares an effect base built on AUBase, with per-channel AUKernelBase objects that NewKernel
 * may create and that mKernelList holds as raw pointers. Each kernel keeps a reference back to its
 * effect and a channel number, and has one Process overload for each of Float32, SInt32 and SInt16
 * samples, with a silence flag passed in and out by reference. AUSilentTimeout holds a frame
 * countdown and a reset flag for deciding when silent input may give silent output.
 * ScheduledProcessParams carries the flags and buffer lists that one scheduled slice works on, and
 * how far the slices have moved their pointers.
 */
#pragma once

#include "formats/au/AUBase.h"

class AUEffectBase;

// A per-channel processor an effect may supply.
class AUKernelBase
{
public:
    // The kernel stores a reference, not a copy, so the effect must outlive every kernel made for
    // it.
    explicit AUKernelBase (AUEffectBase& effect) : mAudioUnit (effect) {}
    virtual ~AUKernelBase() = default;

    virtual void Reset() {}
    // ioSilence is a reference, so a kernel can both read whether the input is silent and report
    // whether its output is.
    virtual void Process (const Float32* source, Float32* destination, UInt32 frames, UInt32 channelStride, bool& ioSilence);
    virtual void Process (const SInt32* source, SInt32* destination, UInt32 frames, UInt32 channelStride, bool& ioSilence);
    virtual void Process (const SInt16* source, SInt16* destination, UInt32 frames, UInt32 channelStride, bool& ioSilence);

    // The channel starts at 0 until the owner sets it, so every kernel reads as channel 0 until
    // then.
    void SetChannelNum (UInt32 channel) noexcept { mChannel = channel; }
    UInt32 GetChannelNum() const noexcept { return mChannel; }

protected:
    AUEffectBase& mAudioUnit;
    UInt32 mChannel = 0;
};

// Counts down the frames of silent input after which the output may be reported silent.
struct AUSilentTimeout
{
    // Returns true (silent) only once latency plus tail time of silent input has passed.
    bool Process (UInt32 frames, Float64 seconds, Float64 sampleRate, bool inputSilent) noexcept;

    // Signed, so a countdown can be held as a plain integer that may pass below zero.
    SInt32 mTimeoutCounter = 0;
    // Starts true, so the first call to Process begins with a reset countdown.
    bool mResetTimer = true;
};

// One input element and one output element, a channel-configuration check, input pulling,
// bypass and in-place processing, and render slicing at scheduled parameter events.
class AUEffectBase : public AUBase
{
public:
    // kPCMFormatOther is 0 and is also mCommonPCMFormat's starting value, so an unclassified
    // output reads as "other".
    enum CommonPCMFormat : UInt32 { kPCMFormatOther = 0, kPCMFormatFloat32 = 1, kPCMFormatInt16 = 2, kPCMFormatFixed824 = 3 };

    // In-place processing defaults to true here; AUMIDIEffectBase passes false by default instead.
    AUEffectBase (AudioComponentInstance instance, bool inProcessesInPlace = true);
    ~AUEffectBase() override;

    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset (AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData) override;
    OSStatus SetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                          const void* inData, UInt32 inDataSize) override;
    OSStatus ProcessBufferLists (AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                 AudioBufferList& outBuffer, UInt32 frames) override;
    OSStatus Render (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 frames) override;
    bool StreamFormatWritable (AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus ChangeStreamFormat (AudioUnitScope scope, AudioUnitElement element,
                                 const AudioStreamBasicDescription& previous, const AudioStreamBasicDescription& format) override;
    OSStatus ProcessScheduledSlice (void* userData, UInt32 sliceStart, UInt32 sliceFrames, UInt32 totalFrames) override;

    // The default returns null, so a subclass that does not override it gets no kernels.
    virtual AUKernelBase* NewKernel() { return nullptr; }
    // Virtual, so a subclass may answer from its own state instead of mBypassEffect.
    virtual bool ShouldBypassEffect() { return mBypassEffect; }
    virtual void SetBypassEffect (bool bypass) { mBypassEffect = bypass; }

    bool ProcessesInPlace() const noexcept { return mProcessesInPlace; }
    void SetProcessesInPlace (bool inPlace) noexcept { mProcessesInPlace = inPlace; }
    CommonPCMFormat GetCommonPCMFormat() const noexcept { return mCommonPCMFormat; }
    // Read-only view of the kernel list; the pointers are not owned by the caller.
    const std::vector<AUKernelBase*>& Kernels() const noexcept { return mKernelList; }

    // The format class of an output format.
    static CommonPCMFormat ClassifyFormat (const AudioStreamBasicDescription& format) noexcept;

    // What one scheduled slice works on.
    struct ScheduledProcessParams
    {
        // A pointer rather than a reference, so the params struct can be passed through a void*
        // userData.
        AudioUnitRenderActionFlags* actionFlags;
        AudioBufferList* inputBufferList;
        AudioBufferList* outputBufferList;
        // Frames the slices have moved the buffer pointers on.
        UInt32 framesDone;
    };

protected:
    bool IsInputSilent (AudioUnitRenderActionFlags flags, UInt32 frames);
    void SetParamHasSampleRateDependency (bool dependency) noexcept { mParamSRDep = dependency; }

    std::vector<AUKernelBase*> mKernelList;
    bool mBypassEffect = false;
    bool mParamSRDep = false;
    // Has no default initializer; the constructor's inProcessesInPlace argument is what sets it.
    bool mProcessesInPlace;
    AUSilentTimeout mSilentTimeout;
    // Null until set, so code must check it before use.
    AUOutputElement* mMainOutput = nullptr;
    AUInputElement* mMainInput = nullptr;
    CommonPCMFormat mCommonPCMFormat = kPCMFormatOther;
    // Starts at 0 until an output format is known.
    UInt32 mBytesPerFrame = 0;

private:
    void deleteKernels() noexcept;
    // Moves each buffer's data pointer by frames, in the direction given by forward.
    void moveBuffers (AudioBufferList& list, UInt32 frames, bool forward) const noexcept;
};
