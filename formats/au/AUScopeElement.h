#pragma once

#include "formats/au/AUBufferList.h"

#include <map>
#include <vector>

class AUBase;
class AUIOElement;

// One parameter's value record, as the scheduled-parameter slicing writes it.
struct ParameterMapEvent
{
    ParameterMapEvent() = default;
    explicit ParameterMapEvent (AudioUnitParameterValue value) : mValue1 (value), mValue2 (value) {}

    void SetValue (AudioUnitParameterValue value) noexcept
    {
        mEventType = kParameterEvent_Immediate;
        mValue1 = mValue2 = value;
    }

    UInt32 mEventType = kParameterEvent_Immediate;
    SInt32 mBufferOffset = 0;
    UInt32 mDurationInFrames = 0;
    AudioUnitParameterValue mValue1 = 0;
    AudioUnitParameterValue mValue2 = 0;
    UInt32 mSliceDurationFrames = 0;
};

// Parameter values and an optional name of one element of a scope.
class AUElement
{
public:
    explicit AUElement (AUBase& audioUnit);
    virtual ~AUElement();
    AUElement (const AUElement&) = delete;
    AUElement& operator= (const AUElement&) = delete;

    virtual UInt32 GetNumberOfParameters();
    // Fills GetNumberOfParameters ids: 0..n-1 when indexed, else the map's ids ascending.
    virtual void GetParameterList (AudioUnitParameterID* outList);
    virtual void UseIndexedParameters (int numberOfParameters);
    virtual AUIOElement* AsIOElement() { return nullptr; }

    bool UsesIndexedParameters() const noexcept { return mUseIndexedParameters; }
    // -10878 when the parameter does not exist.
    AudioUnitParameterValue GetParameter (AudioUnitParameterID id) const;
    // Indexed: -10878 past the list. Map: a new id is added only while not initialised.
    void SetParameter (AudioUnitParameterID id, AudioUnitParameterValue value, bool okWhenInitialized = false);
    // The record of `id` for the slicing: indexed ids past the list throw -10878; a new map id
    // is created unless the unit is initialised, when null is returned.
    ParameterMapEvent* RecordForScheduledEvent (AudioUnitParameterID id);

    // Values of every parameter in list order (GetParameterList), for saving.
    template <typename Fn>
    void ForEachParameter (Fn&& fn) const
    {
        if (mUseIndexedParameters)
            for (size_t i = 0; i < mIndexedParameters.size(); ++i)
                fn ((AudioUnitParameterID) i, mIndexedParameters[i].mValue1);
        else
            for (auto& [id, event] : mParameters)
                fn (id, event.mValue1);
    }

    bool HasName() const noexcept { return mElementName != nullptr; }
    CFStringRef GetName() const noexcept { return mElementName; }
    void SetName (CFStringRef name);

    AUBase& GetAudioUnit() const noexcept { return *mAudioUnit; }

private:
    AUBase* const mAudioUnit;
    std::map<AudioUnitParameterID, ParameterMapEvent> mParameters;
    bool mUseIndexedParameters = false;
    std::vector<ParameterMapEvent> mIndexedParameters;
    CFStringRef mElementName = nullptr;
};

// An element that carries audio: its stream format and buffers.
class AUIOElement : public AUElement
{
public:
    explicit AUIOElement (AUBase& audioUnit);

    AUIOElement* AsIOElement() override { return this; }

    const AudioStreamBasicDescription& GetStreamFormat() const noexcept { return mStreamFormat; }
    virtual OSStatus SetStreamFormat (const AudioStreamBasicDescription& format);
    // Grows the buffers for `frames` (0: the unit's maximum) once the unit has begun initialising.
    virtual void AllocateBuffer (UInt32 frames = 0);
    virtual bool NeedsBufferSpace() const = 0;

    virtual UInt32 GetChannelLayoutTags (AudioChannelLayoutTag* outTags);
    virtual UInt32 GetAudioChannelLayout (AudioChannelLayout* outLayout, Boolean& outWritable);
    virtual OSStatus SetAudioChannelLayout (const AudioChannelLayout& layout);
    virtual OSStatus RemoveAudioChannelLayout();

    AudioBufferList& PrepareBuffer (UInt32 frames) { return mIOBuffer.PrepareBuffer (mStreamFormat, frames); }
    AudioBufferList& PrepareNullBuffer (UInt32 frames) { return mIOBuffer.PrepareNullBuffer (mStreamFormat, frames); }
    AudioBufferList& SetBufferList (const AudioBufferList& list) { return mIOBuffer.SetBufferList (list); }
    AudioBufferList& GetBufferList() const { return mIOBuffer.GetBufferList(); }
    void CopyBufferListTo (AudioBufferList& list) const { mIOBuffer.CopyBufferListTo (list); }
    void CopyBufferContentsTo (AudioBufferList& list) const { mIOBuffer.CopyBufferContentsTo (list); }
    void InvalidateBufferList() noexcept { mIOBuffer.InvalidateBufferList(); }
    void UseExternalBuffer (const AudioUnitExternalBuffer& buffer) { mIOBuffer.UseExternalBuffer (mStreamFormat, buffer); }
    void DeallocateBuffer() noexcept { mIOBuffer.Deallocate(); }
    AUBufferList& IOBuffer() noexcept { return mIOBuffer; }

    bool WillAllocateBuffer() const noexcept { return mWillAllocate; }
    void SetWillAllocateBuffer (bool willAllocate) noexcept { mWillAllocate = willAllocate; }
    UInt32 NumberChannels() const noexcept { return mStreamFormat.mChannelsPerFrame; }

protected:
    AudioStreamBasicDescription mStreamFormat {};
    AUBufferList mIOBuffer;
    bool mWillAllocate = true;
};

// An input: fed by nothing, a connection to another unit, or a host callback.
class AUInputElement : public AUIOElement
{
public:
    enum EInputType : UInt32 { kNoInput = 0, kFromConnection = 1, kFromCallback = 2 };

    explicit AUInputElement (AUBase& audioUnit) : AUIOElement (audioUnit) {}

    bool NeedsBufferSpace() const override { return mInputType == kFromCallback; }
    OSStatus SetStreamFormat (const AudioStreamBasicDescription& format) override;

    void SetConnection (const AudioUnitConnection& connection);
    void SetInputCallback (AURenderCallback proc, void* refCon);
    bool IsActive() const noexcept { return mInputType != kNoInput; }
    bool IsCallback() const noexcept { return mInputType == kFromCallback; }
    bool HasConnection() const noexcept { return mInputType == kFromConnection; }
    EInputType InputType() const noexcept { return mInputType; }
    const AudioUnitConnection& GetConnection() const noexcept { return mConnection; }

    // Pulls `frames` of input into this element's buffer list.
    OSStatus PullInput (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                        AudioUnitElement element, UInt32 frames);

private:
    EInputType mInputType = kNoInput;
    AURenderCallback mInputProc = nullptr;
    void* mInputProcRefCon = nullptr;
    AudioUnitConnection mConnection {};
    AudioUnitRenderProc mConnRenderProc = nullptr;
    void* mConnInstanceStorage = nullptr;
};

class AUOutputElement : public AUIOElement
{
public:
    explicit AUOutputElement (AUBase& audioUnit);

    bool NeedsBufferSpace() const override { return true; }
    OSStatus SetStreamFormat (const AudioStreamBasicDescription& format) override;
    // Also sizes the copy of the last rendered slice, whatever the will-allocate switch says.
    void AllocateBuffer (UInt32 frames = 0) override;

    // A render at a sample time already rendered hands out the slice it rendered then. The
    // element's own memory cannot be relied on to hold it (the slice may have gone straight into
    // the caller's buffers or the input's), so every render keeps a copy.

    // Copies `frames` of the element's current buffer list, rendered at `sampleTime`.
    void KeepRenderedOutput (Float64 sampleTime, UInt32 frames) noexcept;
    void ForgetRenderedOutput() noexcept { mKeptFrames = 0; }
    // Writes the slice kept for `sampleTime` into the element's current buffer list; frames
    // not kept become silence. With nothing kept for that time, a list in the element's own
    // memory is left as it is (another bus's render may have filled it) and any other list
    // gets silence.
    void RestoreRenderedOutput (Float64 sampleTime, UInt32 frames) noexcept;

private:
    AUBufferList mKeptOutput;
    Float64 mKeptSampleTime = -1.0;
    UInt32 mKeptFrames = 0;

    // The kept copy's list for `frames`, or null when its memory does not fit the format.
    const AudioBufferList* keptList (UInt32 frames) noexcept;
};

// Forwards the element bookkeeping of one scope elsewhere; nothing here installs one.
class AUScopeDelegate
{
public:
    virtual ~AUScopeDelegate() = default;
    void Initialize (AUBase* creator, AudioUnitScope scope) noexcept { mCreator = creator; mScope = scope; }
    virtual void SetNumberOfElements (UInt32 n) = 0;
    virtual UInt32 GetNumberOfElements() = 0;
    virtual AUElement* GetElement (UInt32 index) = 0;

protected:
    AUBase* mCreator = nullptr;
    AudioUnitScope mScope = 0;
};

// The ordered elements of one scope, owned by the scope.
class AUScope
{
public:
    AUScope() = default;
    ~AUScope();
    AUScope (const AUScope&) = delete;
    AUScope& operator= (const AUScope&) = delete;

    void Initialize (AUBase* creator, AudioUnitScope scope, UInt32 numElements);
    void SetNumberOfElements (UInt32 n);
    UInt32 GetNumberOfElements() const;
    // Null past the end.
    AUElement* GetElement (UInt32 index) const;
    AUIOElement* GetIOElement (UInt32 index) const;
    AudioUnitScope GetScope() const noexcept { return mScope; }
    bool HasElementWithName() const;
    void SetDelegate (AUScopeDelegate* delegate) noexcept { mDelegate = delegate; }
    void SetCreator (AUBase* creator, AudioUnitScope scope) noexcept { mCreator = creator; mScope = scope; }

    void AddElementNamesToDict (CFMutableDictionaryRef& names) const;
    // Names the elements of one scope's saved dictionary; true when elements were added.
    bool RestoreElementNames (CFDictionaryRef& scopeNames);

    // Element indices a restored name may address; larger keys are ignored.
    static constexpr UInt32 maxNamedElement = 1023;

private:
    AUBase* mCreator = nullptr;
    AudioUnitScope mScope = 0;
    std::vector<AUElement*> mElements;
    AUScopeDelegate* mDelegate = nullptr;
};
