/*
 * Declares the Audio Unit base class that host entry points and fast-dispatch functions drive. The
 * host's property, render and initialise requests go through the public Dispatch and Do methods,
 * which sit in front of the virtual operations a subclass overrides. Elements are not built in the
 * constructor; PostConstructor builds them once the full object exists. Scheduled parameter events
 * cross from host threads to the render thread through a thread-safe list. Property listeners are
 * read through an atomic pointer to a list that is never edited after it is published.
 */
#pragma once

#include "formats/au/AUScopeElement.h"
#include "formats/au/CAException.h"
#include "formats/au/ComponentBase.h"
#include "formats/au/ThreadSafeList.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// An Audio Unit instance: four scopes of elements, parameters, properties and listeners, the
// render path and the saved state. The effect base and the plug-in's wrapper override its
// virtual operations.
class AUBase : public ComponentBase
{
public:
    static constexpr UInt32 kAUDefaultMaxFramesPerSlice = 1156;
    static constexpr Float64 kAUDefaultSampleRate = 44100.0;
    // Sizes mScopes. The Globals, Inputs, Outputs and Groups accessors index it with the four
    // standard Core Audio scope constants, the highest being the group scope at 3, so this count
    // must cover index 3.
    static constexpr UInt32 kNumScopes = 4;

    // The element counts given here are not turned into elements at this point; CreateElements
    // builds them later, from PostConstructor.
    AUBase (AudioComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements, UInt32 numGroupElements = 0);
    ~AUBase() override;

    // Runs after construction is complete, so the virtual CreateElement and CreateExtendedElements
    // calls reach a subclass's overrides. Called from a base constructor, they would only reach
    // AUBase's own versions.
    void PostConstructor() override { CreateElements(); }
    void PreDestructor() override;

    void CreateElements();
    // Empty by default; it is a hook for a subclass to add elements beyond those the three
    // constructor counts describe.
    virtual void CreateExtendedElements() {}

    //==============================================================================
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset (AudioUnitScope scope, AudioUnitElement element);

    virtual OSStatus GetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      UInt32& outDataSize, Boolean& outWritable);
    virtual OSStatus GetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData);
    virtual OSStatus SetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  const void* inData, UInt32 inDataSize);
    virtual OSStatus RemovePropertyValue (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    virtual OSStatus AddPropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
    virtual OSStatus RemovePropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon,
                                             bool refConSpecified);
    virtual OSStatus SetRenderNotification (AURenderCallback proc, void* refCon);
    virtual OSStatus RemoveRenderNotification (AURenderCallback proc, void* refCon);

    virtual OSStatus GetParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                   AudioUnitParameterValue& outValue);
    virtual OSStatus SetParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                   AudioUnitParameterValue value, UInt32 bufferOffset);
    virtual OSStatus ScheduleParameter (const AudioUnitParameterEvent* events, UInt32 numEvents);

    virtual OSStatus ProcessBufferLists (AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                         AudioBufferList& outBuffer, UInt32 frames);
    virtual OSStatus ProcessMultipleBufferLists (AudioUnitRenderActionFlags& ioActionFlags, UInt32 frames,
                                                 UInt32 numInputs, const AudioBufferList** inputs,
                                                 UInt32 numOutputs, AudioBufferList** outputs);
    virtual OSStatus ComplexRender (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                                    UInt32 outputBus, UInt32 frames, UInt32 numOutputs, AudioBufferList** outputs);
    virtual OSStatus RenderBus (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                                UInt32 bus, UInt32 frames);
    virtual OSStatus Render (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 frames);

    virtual bool BusCountWritable (AudioUnitScope) { return false; }
    virtual OSStatus SetBusCount (AudioUnitScope scope, UInt32 count);
    virtual OSStatus SetConnection (const AudioUnitConnection& connection);
    virtual OSStatus SetInputCallback (UInt32 propertyID, AudioUnitElement element, AURenderCallback proc, void* refCon);

    virtual OSStatus GetParameterList (AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outNumParameters);
    virtual OSStatus GetParameterInfo (AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo);
    virtual OSStatus GetParameterHistoryInfo (AudioUnitScope scope, AudioUnitParameterID id,
                                              Float32& outUpdatesPerSecond, Float32& outHistoryDurationInSeconds);
    virtual OSStatus SaveState (CFPropertyListRef* outData);
    virtual OSStatus RestoreState (CFPropertyListRef plist);
    virtual OSStatus GetParameterValueStrings (AudioUnitScope scope, AudioUnitParameterID id, CFArrayRef* outStrings);
    virtual OSStatus CopyClumpName (AudioUnitScope scope, UInt32 clumpID, UInt32 desiredNameLength, CFStringRef* outName);
    virtual OSStatus GetPresets (CFArrayRef* outData) const;
    virtual OSStatus NewFactoryPresetSet (const AUPreset& preset);
    virtual UInt32 GetNumCustomUIComponents() { return 0; }
    virtual void GetUIComponentDescs (ComponentDescription*) {}
    virtual CFURLRef CopyIconLocation() { return nullptr; }
    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }

    // Pure virtual, so AUBase itself cannot be instantiated; every concrete unit must decide which
    // stream formats the host may change.
    virtual bool StreamFormatWritable (AudioUnitScope scope, AudioUnitElement element) = 0;
    virtual UInt32 SupportedNumChannels (const AUChannelInfo** outInfo);
    virtual bool ValidFormat (AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format);
    virtual AudioStreamBasicDescription GetStreamFormat (AudioUnitScope scope, AudioUnitElement element);
    virtual OSStatus ChangeStreamFormat (AudioUnitScope scope, AudioUnitElement element,
                                         const AudioStreamBasicDescription& previous,
                                         const AudioStreamBasicDescription& format);
    // Returns no scope by default; a subclass that defines scopes beyond the four built-in ones
    // returns them here.
    virtual AUScope* GetScopeExtended (AudioUnitScope) { return nullptr; }
    virtual void PropertyChanged (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    virtual AUElement* CreateElement (AudioUnitScope scope, AudioUnitElement element);

    // Start, Stop and the instrument, MIDI and SysEx hooks below all return
    // kAudio_UnimplementedError unless a subclass overrides them.
    virtual OSStatus Start() { return kAudio_UnimplementedError; }
    virtual OSStatus Stop() { return kAudio_UnimplementedError; }
    virtual OSStatus PrepareInstrument (UInt32) { return kAudio_UnimplementedError; }
    virtual OSStatus ReleaseInstrument (UInt32) { return kAudio_UnimplementedError; }
    virtual OSStatus MIDIEvent (UInt32, UInt32, UInt32, UInt32) { return kAudio_UnimplementedError; }
    virtual OSStatus SysEx (const UInt8*, UInt32) { return kAudio_UnimplementedError; }
    virtual OSStatus StartNote (UInt32 instrument, UInt32 group, UInt32* outNoteID, UInt32 offsetFrame, const void* params);
    virtual OSStatus StopNote (UInt32 group, UInt32 noteID, UInt32 offsetFrame);

    virtual void ReallocateBuffers();
    virtual void SetMaxFramesPerSlice (UInt32 frames);
    virtual OSStatus CanSetMaxFrames() const;

    virtual UInt32 GetChannelLayoutTags (AudioUnitScope scope, AudioUnitElement element, AudioChannelLayoutTag* outTags);
    virtual UInt32 GetAudioChannelLayout (AudioUnitScope scope, AudioUnitElement element, AudioChannelLayout* outLayout,
                                          Boolean& outWritable);
    virtual OSStatus SetAudioChannelLayout (AudioUnitScope scope, AudioUnitElement element, const AudioChannelLayout* layout);
    virtual OSStatus RemoveAudioChannelLayout (AudioUnitScope scope, AudioUnitElement element);

    virtual OSStatus ProcessForScheduledParams (std::vector<AudioUnitParameterEvent>& events, UInt32 frames, void* userData);
    virtual OSStatus ProcessScheduledSlice (void* userData, UInt32 sliceStart, UInt32 sliceFrames, UInt32 totalFrames);

    //==============================================================================
    // Property requests of the host.
    OSStatus DispatchGetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      UInt32& outDataSize, Boolean& outWritable);
    OSStatus DispatchGetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData);
    OSStatus DispatchSetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  const void* inData, UInt32 inDataSize);
    OSStatus DispatchRemovePropertyValue (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    // A render request of the host; never throws.
    OSStatus DoRender (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                       UInt32 frames, AudioBufferList& ioData) noexcept;

    // The entry's initialise and uninitialise sequences.
    OSStatus DoInitialize();
    void DoCleanup();

    //==============================================================================
    bool IsInitialized() const noexcept { return mInitialized.load (std::memory_order_acquire); }
    bool HasBegunInitializing() const noexcept { return mHasBegunInitializing; }
    UInt8 AudioUnitAPIVersion() const noexcept { return mAudioUnitAPIVersion; }
    UInt32 GetMaxFramesPerSlice() const noexcept { return mMaxFramesPerSlice; }
    const AudioTimeStamp& CurrentRenderTime() const noexcept { return mCurrentRenderTime; }
    // True for a time stamp with a valid sample time equal to the one rendered last.
    bool IsRepeatedRenderTime (const AudioTimeStamp& timeStamp) const noexcept;
    void ResetRenderTime() noexcept;

    // The scope `scope` (-10866 when it does not exist).
    AUScope& GetScope (AudioUnitScope scope);
    AUScope& Globals() noexcept { return mScopes[kAudioUnitScope_Global]; }
    AUScope& Inputs() noexcept { return mScopes[kAudioUnitScope_Input]; }
    AUScope& Outputs() noexcept { return mScopes[kAudioUnitScope_Output]; }
    AUScope& Groups() noexcept { return mScopes[kAudioUnitScope_Group]; }
    // Goes through GetScope, so a missing scope fails there. What a missing element gives depends
    // on AUScope::GetElement, unlike SafeGetElement, which has a defined error for each case.
    AUElement* GetElement (AudioUnitScope scope, AudioUnitElement element) { return GetScope (scope).GetElement (element); }
    // -10866 for a missing scope, -10877 for a missing element.
    AUElement* SafeGetElement (AudioUnitScope scope, AudioUnitElement element);
    AUIOElement* GetIOElement (AudioUnitScope scope, AudioUnitElement element);
    AUInputElement* GetInput (AudioUnitElement element);
    AUOutputElement* GetOutput (AudioUnitElement element);
    // Element 0 of the global scope.
    AUElement* Globals0() { return Globals().GetElement (0); }

    // Events the coming render call consumes, in arrival order until sorted; render thread only.
    std::vector<AudioUnitParameterEvent>& ParameterEvents() noexcept { return mParamList; }

    // One registration made by AddPropertyListener. listenerRefCon is stored because
    // RemovePropertyListener can be told, through refConSpecified, whether it must match the
    // refCon as well as the proc.
    struct PropertyListener
    {
        AudioUnitPropertyID propertyID;
        AudioUnitPropertyListenerProc listenerProc;
        void* listenerRefCon;
    };

    struct RenderCallback
    {
        AURenderCallback mRenderNotify = nullptr;
        void* mRenderNotifyRefCon = nullptr;
        // Two entries are equal only when both the proc and the refCon match. The same proc
        // registered with two refCons therefore counts as two entries, and removing one needs its
        // exact refCon.
        bool operator== (const RenderCallback& other) const noexcept
        {
            return mRenderNotify == other.mRenderNotify && mRenderNotifyRefCon == other.mRenderNotifyRefCon;
        }
    };

    // Dictionary keys of the saved state.
    struct StateKeys
    {
        CFStringRef untitled, version, type, subtype, manufacturer, data, name, renderQuality, cpuLoad, elementName, part;
    };
    // Returns one shared set of keys through a const reference, so SaveState and RestoreState use
    // the same key objects.
    static const StateKeys& Keys();

    static constexpr UInt32 kMaxScheduledEventsPerRender = 1024;

protected:
    // Set once the scopes hold their elements.
    bool mElementsCreated = false;
    // Atomic, unlike the flags beside it, because IsInitialized reads it with acquire ordering and
    // may run on a thread other than the one that initialises.
    std::atomic<bool> mInitialized { false };
    bool mHasBegunInitializing = false;
    UInt8 mAudioUnitAPIVersion = 0;
    // The element counts passed to the constructor, kept because elements are created after
    // construction.
    UInt32 mInitNumInputEls, mInitNumOutputEls, mInitNumGroupEls;
    AUScope mScopes[kNumScopes];
    // Render notifications added by SetRenderNotification; RenderCallback::operator== decides
    // which entry a removal matches.
    TThreadSafeList<RenderCallback> mRenderCallbacks;
    std::atomic<bool> mRenderCallbacksTouched { false };
    AudioTimeStamp mCurrentRenderTime {};
    UInt32 mMaxFramesPerSlice = 0;
    // Atomic because the render path stores into it through the noexcept recordRenderError, and
    // other threads may read it.
    std::atomic<OSStatus> mLastRenderError { noErr };
    AUPreset mCurrentPreset {};
    // The render thread's own event list, kept separate from mScheduledEvents, which host threads
    // write to.
    std::vector<AudioUnitParameterEvent> mParamList;
    bool mBuffersAllocated = false;
    HostCallbackInfo mHostCallbackInfo {};
    CFStringRef mContextName = nullptr;

private:
    // Events scheduled by host threads, taken over by the render thread.
    TThreadSafeList<AudioUnitParameterEvent> mScheduledEvents;
    // noexcept so the noexcept render path can call it to move pending host events across.
    void takeScheduledEvents() noexcept;

    // Listeners are published as immutable lists, so a notification (the render thread's too)
    // walks a list that no add or remove changes. Replaced lists are kept until destruction.
    using ListenerList = std::vector<PropertyListener>;
    // A non-owning pointer to the list currently published; it starts null, before any listener is
    // added. Readers load it and then walk that list without taking a lock.
    std::atomic<const ListenerList*> mPropertyListeners { nullptr };
    // Owns every list that was ever published, so a pointer a reader loaded from
    // mPropertyListeners stays valid even after a newer list replaces it.
    std::vector<std::unique_ptr<ListenerList>> mListenerLists;
    // Makes listener edits take turns, so two edits cannot both copy the same old list; if they
    // did, one of the two changes would be lost when both were published.
    std::mutex mListenerEditLock;
    // Takes ownership of a finished list, stores it in mListenerLists and makes it the current
    // list.
    void publishListeners (std::unique_ptr<ListenerList> list);

    // Lets DoRender keep a failure status without throwing, which its noexcept contract needs.
    void recordRenderError (OSStatus status) noexcept;
    bool streamFormatWritability (AudioUnitScope scope, AudioUnitElement element);
    OSStatus setStreamFormatProperty (AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format);
    void saveParameterData (CFMutableDataRef data);
    OSStatus restoreParameterData (CFDataRef data);
};

// Fast-dispatch functions for Component Manager hosts; never throw.
OSStatus CMgr_AudioUnitBaseGetParameter (AUBase* This, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue* outValue);
OSStatus CMgr_AudioUnitBaseSetParameter (AUBase* This, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset);
// Takes the flags, time stamp and buffer list as pointers, whereas DoRender takes references to
// them.
OSStatus CMgr_AudioUnitBaseRender (AUBase* This, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                                   UInt32 bus, UInt32 frames, AudioBufferList* ioData);
