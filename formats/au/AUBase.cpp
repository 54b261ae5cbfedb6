/*
 * Provides the base behaviour of an Audio Unit. It keeps the global, input, output and group
 * scopes with their elements. It answers the host's property info, get, set and remove calls by
 * handling the well-known property IDs itself and passing any other ID to the overridable
 * GetPropertyInfo/GetProperty/SetProperty/RemovePropertyValue hooks. DoInitialize runs the
 * subclass Initialize, allocates element buffers and only then publishes the initialized flag, and
 * DoCleanup undoes that. Property listeners live in copy-on-write lists published through an
 * atomic pointer, and parameter events from ScheduleParameter pass through a thread-safe list into
 * DoRender. DoRender checks the buffers, sends pre- and post-render notifications and replays the
 * kept output when the same sample time is asked for again.
 */
#include "formats/au/AUBase.h"

#include <algorithm>
#include <cstring>

namespace
{
// Zeroes every field, including the flags, then sets the sample time to -1 so that no real render
// time equals it: after a reset, a valid time stamp at sample 0 is not treated as a repeat.
void resetTimeStamp (AudioTimeStamp& t) noexcept
{
    std::memset (&t, 0, sizeof (t));
    t.mSampleTime = -1.0;
}

// Creates a caller-owned CFString (the null allocator means the default one); the keys made here
// sit in a function-local static and are never released, so they last as long as the process.
CFStringRef makeKey (const char* text) { return CFStringCreateWithCString (nullptr, text, kCFStringEncodingASCII); }

} // namespace

// Builds the key strings once, on the first call (C++ guarantees one initialisation of a
// function-local static, even with concurrent callers); the strings are listed in the order
// StateKeys takes them, so reordering them here changes which key each member holds.
const AUBase::StateKeys& AUBase::Keys()
{
    static const StateKeys keys {
        makeKey ("Untitled"), makeKey ("version"), makeKey ("type"), makeKey ("subtype"), makeKey ("manufacturer"),
        makeKey ("data"), makeKey ("name"), makeKey ("render-quality"), makeKey ("cpu-load"), makeKey ("element-name"),
        makeKey ("part")
    };
    return keys;
}

// Only records the requested input, output and group counts; those elements are made later by
// CreateElements, and only the global scope is given its single element here.
AUBase::AUBase (AudioComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements, UInt32 numGroupElements)
    : ComponentBase (instance),
      mInitNumInputEls (numInputElements),
      mInitNumOutputEls (numOutputElements),
      mInitNumGroupEls (numGroupElements)
{
    // Starting at -1 keeps the first DoRender from being mistaken for a repeated render time.
    resetTimeStamp (mCurrentRenderTime);
    // Builds the key table during construction, before the preset name below takes its retain on
    // the untitled key.
    Keys();
    mAudioUnitAPIVersion = 2;
    // Goes through the setter rather than the field so that the MaximumFramesPerSlice change is
    // announced the same way as any later change.
    SetMaxFramesPerSlice (kAUDefaultMaxFramesPerSlice);
    mScopes[kAudioUnitScope_Global].Initialize (this, kAudioUnitScope_Global, 1);
    // Presizing the render-time event list and the scheduled-event queue lets the render path add
    // events without first growing these containers.
    mParamList.reserve (24);
    mScheduledEvents.Reserve (24);
    // A negative preset number marks a user preset; DispatchSetProperty treats a number of 0 or
    // more as a factory preset.
    mCurrentPreset.presetNumber = -1;
    // The current preset holds its own retain on the shared untitled key, balanced by the release
    // in the destructor or when a new PresentPreset replaces it.
    mCurrentPreset.presetName = (CFStringRef) CFRetain (Keys().untitled);
}

// Releases the two CF strings this object retains; either can be null, because the context name is
// null until set or after removal, and the preset name is guarded the same way.
AUBase::~AUBase()
{
    // A preset name set through PresentPreset was retained in DispatchSetProperty, so this release
    // balances whichever name is current.
    if (mCurrentPreset.presetName != nullptr)
        CFRelease (mCurrentPreset.presetName);
    if (mContextName != nullptr)
        CFRelease (mContextName);
}

// Creates the input, output and group elements from the counts given at construction, only once:
// the flag turns later calls into no-ops, which lets ReallocateBuffers call it each time.
// CreateExtendedElements is the hook for scopes beyond these.
void AUBase::CreateElements()
{
    if (mElementsCreated)
        return;

    Inputs().Initialize (this, kAudioUnitScope_Input, mInitNumInputEls);
    Outputs().Initialize (this, kAudioUnitScope_Output, mInitNumOutputEls);
    Groups().Initialize (this, kAudioUnitScope_Group, mInitNumGroupEls);
    CreateExtendedElements();
    mElementsCreated = true;
}

// Picks the element class by scope. Global, group and part elements are plain, while input and
// output get I/O elements, which GetIOElement and the casts in GetInput/GetOutput depend on. Any
// other scope throws the status code, which the C entry points catch and return.
AUElement* AUBase::CreateElement (AudioUnitScope scope, AudioUnitElement)
{
    switch (scope)
    {
        case kAudioUnitScope_Global:
        case kAudioUnitScope_Group:
        case kAudioUnitScope_Part:   return new AUElement (*this);
        case kAudioUnitScope_Input:  return new AUInputElement (*this);
        case kAudioUnitScope_Output: return new AUOutputElement (*this);
        default: throw kAudioUnitErr_InvalidScope;
    }
}

// Ensures the elements exist, then allocates the buffers of every output element and every input
// element, outputs first. Setting mBuffersAllocated makes later SetMaxFramesPerSlice calls
// reallocate.
void AUBase::ReallocateBuffers()
{
    CreateElements();

    // GetOutput and GetInput throw if an element is missing or is not an I/O element, so a failed
    // element creation surfaces here as an exception.
    for (UInt32 i = 0; i < Outputs().GetNumberOfElements(); ++i)
        GetOutput (i)->AllocateBuffer();
    for (UInt32 i = 0; i < Inputs().GetNumberOfElements(); ++i)
        GetInput (i)->AllocateBuffer();

    mBuffersAllocated = true;
}

void AUBase::SetMaxFramesPerSlice (UInt32 frames)
{
    // The listener notification below is sent even when the new size equals the old one.
    mMaxFramesPerSlice = frames;
    // Buffers that already exist (from ReallocateBuffers in DoInitialize) are reallocated so they
    // match the new maximum.
    if (mBuffersAllocated)
        ReallocateBuffers();
    PropertyChanged (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
}

// DispatchSetProperty asks this first, so the host can change the maximum slice size only while
// the unit is uninitialized.
OSStatus AUBase::CanSetMaxFrames() const
{
    return IsInitialized() ? kAudioUnitErr_Initialized : noErr;
}

// Bus counts likewise change only while uninitialized; GetScope throws for a scope it cannot find.
OSStatus AUBase::SetBusCount (AudioUnitScope scope, UInt32 count)
{
    if (IsInitialized())
        return kAudioUnitErr_Initialized;
    GetScope (scope).SetNumberOfElements (count);
    return noErr;
}

// Forgetting the render time makes the next render at any valid sample time a new one rather than
// a repeat.
void AUBase::ResetRenderTime() noexcept { resetTimeStamp (mCurrentRenderTime); }

// Scope and element are ignored: the base reset clears only the render time, and subclasses
// override it to clear their own state.
OSStatus AUBase::Reset (AudioUnitScope, AudioUnitElement)
{
    ResetRenderTime();
    return noErr;
}

// Cleanup is reached through this call rather than from the destructor, because once ~AUBase runs,
// virtual calls no longer reach a subclass's Cleanup.
void AUBase::PreDestructor()
{
    DoCleanup();
}

// Calling it on an initialized unit does nothing. If the subclass Initialize fails, its status is
// returned and neither the flags nor the buffers change.
OSStatus AUBase::DoInitialize()
{
    if (IsInitialized())
        return noErr;

    const OSStatus result = Initialize();
    if (result != noErr)
        return result;

    // Marks that initialization has passed the subclass step before the buffers are allocated for
    // it.
    mHasBegunInitializing = true;
    ReallocateBuffers();
    // The barrier and the release store make the allocated buffers visible before the flag is, so
    // a render thread that reads the flag with acquire ordering and sees true also sees the
    // buffers.
    au_host::OSMemoryBarrier();
    mInitialized.store (true, std::memory_order_release);
    return noErr;
}

// The subclass Cleanup runs only for an initialized unit, but the render time and both flags are
// reset either way, so this can also be called on a unit that never initialized.
void AUBase::DoCleanup()
{
    if (IsInitialized())
        Cleanup();

    ResetRenderTime();
    mInitialized.store (false, std::memory_order_release);
    mHasBegunInitializing = false;
}

//==============================================================================
AUScope& AUBase::GetScope (AudioUnitScope scope)
{
    // Scope IDs below kNumScopes index the fixed array directly; larger IDs go to the
    // GetScopeExtended hook, and a null from it becomes a thrown InvalidScope.
    if (scope < kNumScopes)
        return mScopes[scope];

    auto* extended = GetScopeExtended (scope);
    if (extended == nullptr)
        throw kAudioUnitErr_InvalidScope;
    return *extended;
}

// Turns a missing element into a thrown InvalidElement, so callers such as GetParameter and
// SetParameter need no null checks and the error reaches the host through the entry point's catch.
AUElement* AUBase::SafeGetElement (AudioUnitScope scope, AudioUnitElement element)
{
    auto* found = GetScope (scope).GetElement (element);
    if (found == nullptr)
        throw kAudioUnitErr_InvalidElement;
    return found;
}

// Also requires an I/O element: asking for the channel layout of global element 0 finds a plain
// AUElement, AsIOElement returns null, and InvalidElement is thrown.
AUIOElement* AUBase::GetIOElement (AudioUnitScope scope, AudioUnitElement element)
{
    auto* io = SafeGetElement (scope, element)->AsIOElement();
    if (io == nullptr)
        throw kAudioUnitErr_InvalidElement;
    return io;
}

// The static_cast depends on CreateElement making an AUInputElement for every input-scope element.
AUInputElement* AUBase::GetInput (AudioUnitElement element)
{
    return static_cast<AUInputElement*> (GetIOElement (kAudioUnitScope_Input, element));
}

// Likewise, every output-scope element is an AUOutputElement.
AUOutputElement* AUBase::GetOutput (AudioUnitElement element)
{
    return static_cast<AUOutputElement*> (GetIOElement (kAudioUnitScope_Output, element));
}

//==============================================================================
OSStatus AUBase::GetPropertyInfo (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, Boolean&)
{
    // The base publishes no extra properties; subclasses override these hooks, and the dispatchers
    // fall through to them for any ID they do not handle.
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::RemovePropertyValue (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement)
{
    // Removing a property that the base does not know about reports an invalid value rather than
    // an invalid property.
    return kAudioUnitErr_InvalidPropertyValue;
}

// Decides whether a stream format may be set. The global scope stands for output bus 0, while an
// input bus with a connection is not writable because its format comes from the source unit. Any
// other scope cannot be written, and GetInput throws for a missing input bus.
bool AUBase::streamFormatWritability (AudioUnitScope scope, AudioUnitElement element)
{
    switch (scope)
    {
        case kAudioUnitScope_Global: return StreamFormatWritable (kAudioUnitScope_Output, 0);
        case kAudioUnitScope_Output: return StreamFormatWritable (kAudioUnitScope_Output, element);
        case kAudioUnitScope_Input:
            if (GetInput (element)->HasConnection())
                return false;
            return StreamFormatWritable (kAudioUnitScope_Input, element);
        default: return false;
    }
}

// Reports the size and writability of a property. Cases that break fall through to the closing
// check that the element exists, while cases that return skip it (for example ParameterList and
// ParameterInfo, whose element argument is not a bus).
OSStatus AUBase::DispatchGetPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                          UInt32& outDataSize, Boolean& outWritable)
{
    const bool global = scope == kAudioUnitScope_Global;

    switch (id)
    {
        // ClassInfo is exchanged as a single property-list reference, so its size is that of a
        // pointer.
        case kAudioUnitProperty_ClassInfo:
            if (! global) return kAudioUnitErr_InvalidScope;
            outDataSize = sizeof (CFPropertyListRef);
            outWritable = true;
            break;

        case kAudioUnitProperty_MakeConnection:
        case kAudioUnitProperty_SetRenderCallback:
            // Connections and render callbacks apply only to the global and input scopes, which
            // have the two lowest scope IDs.
            if (scope > kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
            outDataSize = id == kAudioUnitProperty_MakeConnection ? sizeof (AudioUnitConnection) : sizeof (AURenderCallbackStruct);
            outWritable = true;
            break;

        case kAudioUnitProperty_SampleRate:
            outDataSize = sizeof (Float64);
            // A sample rate is written by rewriting the whole stream format, so it has the same
            // writability.
            outWritable = streamFormatWritability (scope, element);
            break;

        case kAudioUnitProperty_StreamFormat:
            outDataSize = sizeof (AudioStreamBasicDescription);
            outWritable = streamFormatWritability (scope, element);
            break;

        case kAudioUnitProperty_ParameterList:
        {
            UInt32 count = 0;
            // A null list asks only for the count; the size is the count times the ID size, e.g. 5
            // parameters with 4-byte IDs give 20 bytes.
            const OSStatus result = GetParameterList (scope, nullptr, count);
            outDataSize = count * sizeof (AudioUnitParameterID);
            outWritable = false;
            return result;
        }

        case kAudioUnitProperty_ParameterInfo:
            outDataSize = sizeof (AudioUnitParameterInfo);
            outWritable = false;
            return noErr;

        // FastDispatch exists only for Component Manager instances and hands out a single function
        // pointer.
        case kAudioUnitProperty_FastDispatch:
            if (! global) return kAudioUnitErr_InvalidScope;
            if (InstanceType() != kComponentMgrInstance) return kAudioUnitErr_InvalidProperty;
            outDataSize = sizeof (void*);
            outWritable = false;
            return noErr;

        case kAudioUnitProperty_ElementCount:
            outDataSize = sizeof (UInt32);
            outWritable = BusCountWritable (scope);
            return noErr;

        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_MaximumFramesPerSlice:
        case kAudioUnitProperty_LastRenderError:
        case kAudioUnitProperty_ContextName:
        case kAudioUnitProperty_HostCallbacks:
        case kAudioUnitProperty_PresentPreset:
            if (! global) return kAudioUnitErr_InvalidScope;
            // The size is chosen by ID: Float64 for latency, a CFString reference for the context
            // name, the callback and preset structures for their IDs, and a UInt32 for the last
            // render error and maximum frames.
            outDataSize = id == kAudioUnitProperty_Latency ? sizeof (Float64)
                        : id == kAudioUnitProperty_ContextName ? sizeof (CFStringRef)
                        : id == kAudioUnitProperty_HostCallbacks ? sizeof (HostCallbackInfo)
                        : id == kAudioUnitProperty_PresentPreset ? sizeof (AUPreset)
                        : sizeof (UInt32);
            // Latency and the last render error are read-only; the other four in this group can be
            // set by the host.
            outWritable = id != kAudioUnitProperty_Latency && id != kAudioUnitProperty_LastRenderError;
            break;

        case kAudioUnitProperty_SupportedNumChannels:
        {
            if (! global) return kAudioUnitErr_InvalidScope;
            // A null pointer asks only for the number of channel configurations; zero means the
            // unit does not publish this property.
            const UInt32 n = SupportedNumChannels (nullptr);
            if (n == 0) return kAudioUnitErr_InvalidProperty;
            outDataSize = n * sizeof (AUChannelInfo);
            outWritable = false;
            break;
        }

        case kAudioUnitProperty_ParameterValueStrings:
        {
            // The element argument carries the parameter ID here, and a null output asks only
            // whether value strings exist.
            const OSStatus result = GetParameterValueStrings (scope, element, nullptr);
            if (result != noErr) return result;
            outDataSize = sizeof (CFArrayRef);
            outWritable = false;
            return noErr;
        }

        case kAudioUnitProperty_GetUIComponentList:
        {
            if (! global) return kAudioUnitErr_InvalidScope;
            // Without custom views the property does not exist; otherwise its size is one
            // component description per view.
            const UInt32 n = GetNumCustomUIComponents();
            if (n == 0) return kAudioUnitErr_InvalidProperty;
            outDataSize = n * sizeof (AudioComponentDescription);
            outWritable = false;
            break;
        }

        case kAudioUnitProperty_AudioChannelLayout:
        {
            outWritable = false;
            // A null layout asks only for the size of the current layout.
            outDataSize = GetAudioChannelLayout (scope, element, nullptr, outWritable);
            if (outDataSize != 0) return noErr;
            // When no layout is set, a unit that still lists supported tags answers
            // InvalidPropertyValue, meaning a layout could be set but none is, while one without
            // tags answers InvalidProperty.
            return GetChannelLayoutTags (scope, element, nullptr) > 0 ? kAudioUnitErr_InvalidPropertyValue
                                                                      : kAudioUnitErr_InvalidProperty;
        }

        case kAudioUnitProperty_TailTime:
            if (! global) return kAudioUnitErr_InvalidScope;
            // The tail property exists only for units that report a tail.
            if (! SupportsTail()) return kAudioUnitErr_InvalidProperty;
            outDataSize = sizeof (Float64);
            outWritable = false;
            break;

        case kAudioUnitProperty_FactoryPresets:
        {
            if (! global) return kAudioUnitErr_InvalidScope;
            // A null output asks only whether factory presets exist; the base GetPresets answers
            // InvalidProperty.
            const OSStatus result = GetPresets (nullptr);
            if (result != noErr) return result;
            outDataSize = sizeof (CFArrayRef);
            outWritable = false;
            break;
        }

        case kAudioUnitProperty_ElementName:
            // Names can be set on an element of any scope; the closing check still requires that
            // the element exists.
            outDataSize = sizeof (CFStringRef);
            outWritable = true;
            break;

        case kAudioUnitProperty_SupportedChannelLayoutTags:
        {
            // Zero supported tags means the property does not exist for this element.
            const UInt32 n = GetChannelLayoutTags (scope, element, nullptr);
            if (n == 0) return kAudioUnitErr_InvalidProperty;
            outDataSize = n * sizeof (AudioChannelLayoutTag);
            outWritable = false;
            return noErr;
        }

        case kAudioUnitProperty_ParameterClumpName:
            // The caller fills in the clump ID and desired length inside this structure, and the
            // name comes back in the same structure.
            outDataSize = sizeof (AudioUnitParameterNameInfo);
            outWritable = false;
            break;

        case kAudioUnitProperty_IconLocation:
        {
            if (! global) return kAudioUnitErr_InvalidScope;
            // CopyIconLocation returns an owned reference, so the copy taken only to test for an
            // icon is released at once.
            CFURLRef location = CopyIconLocation();
            if (location == nullptr) return kAudioUnitErr_InvalidProperty;
            CFRelease (location);
            outDataSize = sizeof (CFURLRef);
            outWritable = false;
            break;
        }

        case kAudioUnitProperty_ShouldAllocateBuffer:
            // Only input and output elements can be told whether to allocate buffers.
            if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
            outDataSize = sizeof (UInt32);
            outWritable = true;
            break;

        case kAudioUnitProperty_ParameterHistoryInfo:
            outDataSize = sizeof (AudioUnitParameterHistoryInfo);
            outWritable = false;
            return noErr;

        case kAudioUnitProperty_LastRenderSampleTime:
            outDataSize = sizeof (Float64);
            outWritable = false;
            break;

        default:
            // Any other ID is left to the subclass, whose answer is returned as is, without the
            // element check.
            return GetPropertyInfo (id, scope, element, outDataSize, outWritable);
    }

    // Shared ending for cases that break: GetScope may throw for an unknown scope, and a missing
    // element gives InvalidElement.
    return GetScope (scope).GetElement (element) != nullptr ? noErr : kAudioUnitErr_InvalidElement;
}

// Writes a property value into the caller's untyped buffer, sized by the info step. Values are
// mostly copied with memcpy, which assumes nothing about the buffer's alignment. Any ID not
// handled here goes to the subclass GetProperty.
OSStatus AUBase::DispatchGetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    switch (id)
    {
        case kAudioUnitProperty_ClassInfo:
            *static_cast<CFPropertyListRef*> (outData) = nullptr;
            // The output is cleared first so that a failing SaveState leaves the caller with a
            // null reference.
            return SaveState (static_cast<CFPropertyListRef*> (outData));

        case kAudioUnitProperty_SampleRate:
        {
            // The rate comes from the stream format, so the global scope reports output bus 0's
            // rate.
            const Float64 rate = GetStreamFormat (scope, element).mSampleRate;
            std::memcpy (outData, &rate, sizeof (rate));
            return noErr;
        }

        case kAudioUnitProperty_ParameterList:
        {
            UInt32 count = 0;
            // The count is discarded because the caller sized the buffer from the info step.
            return GetParameterList (scope, static_cast<AudioUnitParameterID*> (outData), count);
        }

        case kAudioUnitProperty_ParameterInfo:
            return GetParameterInfo (scope, element, *static_cast<AudioUnitParameterInfo*> (outData));

        case kAudioUnitProperty_FastDispatch:
        {
            // As in the info step, only Component Manager instances hand out fast-dispatch
            // functions.
            if (InstanceType() != kComponentMgrInstance)
                return kAudioUnitErr_InvalidProperty;

            void* function = nullptr;
            // The element carries the selector, and each of the three known selectors maps to a C
            // entry point below; any other selector is left to the subclass.
            switch (element)
            {
                case kAudioUnitRenderSelect:       function = reinterpret_cast<void*> (&CMgr_AudioUnitBaseRender); break;
                case kAudioUnitSetParameterSelect: function = reinterpret_cast<void*> (&CMgr_AudioUnitBaseSetParameter); break;
                case kAudioUnitGetParameterSelect: function = reinterpret_cast<void*> (&CMgr_AudioUnitBaseGetParameter); break;
                default: return GetProperty (id, scope, element, outData);
            }
            std::memcpy (outData, &function, sizeof (function));
            return noErr;
        }

        case kAudioUnitProperty_StreamFormat:
        {
            const auto format = GetStreamFormat (scope, element);
            std::memcpy (outData, &format, sizeof (format));
            return noErr;
        }

        case kAudioUnitProperty_ElementCount:
        {
            const UInt32 count = GetScope (scope).GetNumberOfElements();
            std::memcpy (outData, &count, sizeof (count));
            return noErr;
        }

        case kAudioUnitProperty_Latency:
        {
            const Float64 latency = GetLatency();
            std::memcpy (outData, &latency, sizeof (latency));
            return noErr;
        }

        case kAudioUnitProperty_SupportedNumChannels:
        {
            const AUChannelInfo* info = nullptr;
            // With no table, nothing is copied and noErr is still returned; the info step already
            // reports InvalidProperty in that case.
            const UInt32 n = SupportedNumChannels (&info);
            if (n > 0 && info != nullptr)
                std::memcpy (outData, info, n * sizeof (AUChannelInfo));
            return noErr;
        }

        case kAudioUnitProperty_MaximumFramesPerSlice:
            std::memcpy (outData, &mMaxFramesPerSlice, sizeof (UInt32));
            return noErr;

        case kAudioUnitProperty_ParameterValueStrings:
            // The element argument is passed on as the parameter ID.
            return GetParameterValueStrings (scope, element, static_cast<CFArrayRef*> (outData));

        case kAudioUnitProperty_GetUIComponentList:
            GetUIComponentDescs (static_cast<ComponentDescription*> (outData));
            return noErr;

        case kAudioUnitProperty_AudioChannelLayout:
        {
            Boolean writable = false;
            // A zero size from the element means no layout is set.
            return GetAudioChannelLayout (scope, element, static_cast<AudioChannelLayout*> (outData), writable) == 0
                       ? kAudioUnitErr_InvalidProperty : noErr;
        }

        case kAudioUnitProperty_TailTime:
        {
            if (! SupportsTail())
                return kAudioUnitErr_InvalidProperty;
            const Float64 tail = GetTailTime();
            std::memcpy (outData, &tail, sizeof (tail));
            return noErr;
        }

        case kAudioUnitProperty_LastRenderError:
        {
            // Exchanging with noErr reports each error once and reopens the slot, since
            // recordRenderError stores a new error only while the slot holds noErr.
            const OSStatus error = mLastRenderError.exchange (noErr);
            std::memcpy (outData, &error, sizeof (error));
            return noErr;
        }

        case kAudioUnitProperty_FactoryPresets:
            *static_cast<CFArrayRef*> (outData) = nullptr;
            // Cleared first so that a failing GetPresets leaves a null array.
            return GetPresets (static_cast<CFArrayRef*> (outData));

        case kAudioUnitProperty_ContextName:
            // The caller receives its own retain on the name and must release it.
            if (mContextName == nullptr)
                return kAudioUnitErr_InvalidPropertyValue;
            *static_cast<CFStringRef*> (outData) = (CFStringRef) CFRetain (mContextName);
            return noErr;

        case kAudioUnitProperty_HostCallbacks:
            std::memcpy (outData, &mHostCallbackInfo, sizeof (mHostCallbackInfo));
            return noErr;

        case kAudioUnitProperty_ElementName:
        {
            auto* found = SafeGetElement (scope, element);
            // Elements without a name answer InvalidPropertyValue, and a named one hands the
            // caller its own retained reference.
            if (! found->HasName())
                return kAudioUnitErr_InvalidPropertyValue;
            *static_cast<CFStringRef*> (outData) = (CFStringRef) CFRetain (found->GetName());
            return noErr;
        }

        case kAudioUnitProperty_SupportedChannelLayoutTags:
            return GetChannelLayoutTags (scope, element, static_cast<AudioChannelLayoutTag*> (outData)) == 0
                       ? kAudioUnitErr_InvalidProperty : noErr;

        case kAudioUnitProperty_ParameterClumpName:
        {
            auto& info = *static_cast<AudioUnitParameterNameInfo*> (outData);
            // The system clump has no name here; a negative desired length becomes 0. If the
            // subclass answers InvalidProperty, the subclass GetProperty gets a chance instead.
            if (info.inID == kAudioUnitClumpID_System)
                return kAudioUnitErr_InvalidPropertyValue;
            const OSStatus result = CopyClumpName (scope, info.inID, (UInt32) std::max<SInt32> (info.inDesiredLength, 0), &info.outName);
            return result == kAudioUnitErr_InvalidProperty ? GetProperty (id, scope, element, outData) : result;
        }

        case kAudioUnitProperty_PresentPreset:
        {
            // The copied preset carries an extra retain on its name, so the caller owns one
            // reference while this object keeps its own.
            AUPreset preset = mCurrentPreset;
            if (preset.presetName != nullptr)
                CFRetain (preset.presetName);
            std::memcpy (outData, &preset, sizeof (preset));
            return noErr;
        }

        case kAudioUnitProperty_IconLocation:
        {
            // The copied URL is handed over as is, so the caller owns it.
            CFURLRef location = CopyIconLocation();
            if (location == nullptr)
                return kAudioUnitErr_InvalidProperty;
            *static_cast<CFURLRef*> (outData) = location;
            return noErr;
        }

        case kAudioUnitProperty_ShouldAllocateBuffer:
        {
            // Reported as 1 or 0 in a UInt32.
            const UInt32 value = GetIOElement (scope, element)->WillAllocateBuffer() ? 1 : 0;
            std::memcpy (outData, &value, sizeof (value));
            return noErr;
        }

        case kAudioUnitProperty_ParameterHistoryInfo:
        {
            auto& info = *static_cast<AudioUnitParameterHistoryInfo*> (outData);
            return GetParameterHistoryInfo (scope, element, info.updatesPerSecond, info.historyDurationInSeconds);
        }

        case kAudioUnitProperty_LastRenderSampleTime:
            // Holds -1 until the first render after construction or a reset.
            std::memcpy (outData, &mCurrentRenderTime.mSampleTime, sizeof (Float64));
            return noErr;

        default:
            return GetProperty (id, scope, element, outData);
    }
}

// Applies a stream format in a fixed order: the element must exist, the format must be valid, an
// unchanged format returns noErr before writability is checked, and only a real change needs a
// writable bus. For example, re-sending the current format to a connected input succeeds.
OSStatus AUBase::setStreamFormatProperty (AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& format)
{
    if (GetScope (scope).GetElement (element) == nullptr)
        return kAudioUnitErr_InvalidElement;

    const auto previous = GetStreamFormat (scope, element);
    if (! ValidFormat (scope, element, format))
        return kAudioUnitErr_FormatNotSupported;
    // Compares every field before mReserved, so a difference in the reserved field alone does not
    // count as a change.
    if (std::memcmp (&previous, &format, offsetof (AudioStreamBasicDescription, mReserved)) == 0)
        return noErr;
    if (! streamFormatWritability (scope, element))
        return kAudioUnitErr_PropertyNotWritable;
    return ChangeStreamFormat (scope, element, previous, format);
}

// Applies a property from the host. Cases that break end with the shared PropertyChanged below,
// while cases that return either notify themselves or leave it to the method they call.
OSStatus AUBase::DispatchSetProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      const void* inData, UInt32 inDataSize)
{
    const bool global = scope == kAudioUnitScope_Global;

    switch (id)
    {
        case kAudioUnitProperty_ClassInfo:
        {
            // The payload must be exactly one property-list reference, and the list is handed to
            // RestoreState.
            if (inDataSize != sizeof (CFPropertyListRef)) return kAudioUnitErr_InvalidPropertyValue;
            if (! global) return kAudioUnitErr_InvalidScope;
            CFPropertyListRef plist;
            std::memcpy (&plist, inData, sizeof (plist));
            return RestoreState (plist);
        }

        case kAudioUnitProperty_MakeConnection:
        {
            // Larger payloads are accepted, but only the connection structure is read.
            if (inDataSize < sizeof (AudioUnitConnection)) return kAudioUnitErr_InvalidPropertyValue;
            AudioUnitConnection connection;
            std::memcpy (&connection, inData, sizeof (connection));
            return SetConnection (connection);
        }

        case kAudioUnitProperty_SampleRate:
        {
            if (inDataSize != sizeof (Float64)) return kAudioUnitErr_InvalidPropertyValue;
            if (GetScope (scope).GetElement (element) == nullptr) return kAudioUnitErr_InvalidElement;
            // The current format is read, only its rate is replaced, and the result goes through
            // the same checks as a full format: setting 48000 on output 0 is accepted only if the
            // new format is valid and the bus is writable.
            auto format = GetStreamFormat (scope, element);
            std::memcpy (&format.mSampleRate, inData, sizeof (Float64));
            return setStreamFormatProperty (scope, element, format);
        }

        case kAudioUnitProperty_StreamFormat:
        {
            // Only the fields before mReserved are taken from the caller, so mReserved stays zero,
            // and a payload shorter than those fields is rejected.
            const size_t used = offsetof (AudioStreamBasicDescription, mReserved);
            if (inDataSize < used) return kAudioUnitErr_InvalidPropertyValue;
            if (GetScope (scope).GetElement (element) == nullptr) return kAudioUnitErr_InvalidElement;
            AudioStreamBasicDescription format {};
            std::memcpy (&format, inData, used);
            return setStreamFormatProperty (scope, element, format);
        }

        case kAudioUnitProperty_ElementCount:
        {
            if (inDataSize != sizeof (UInt32)) return kAudioUnitErr_InvalidPropertyValue;
            if (! BusCountWritable (scope)) return kAudioUnitErr_PropertyNotWritable;
            UInt32 count;
            std::memcpy (&count, inData, sizeof (count));
            // A successful bus-count change reaches the shared notification through the break.
            if (const OSStatus result = SetBusCount (scope, count); result != noErr) return result;
            break;
        }

        case kAudioUnitProperty_MaximumFramesPerSlice:
        {
            if (inDataSize != sizeof (UInt32)) return kAudioUnitErr_InvalidPropertyValue;
            if (const OSStatus result = CanSetMaxFrames(); result != noErr) return result;
            UInt32 frames;
            std::memcpy (&frames, inData, sizeof (frames));
            // SetMaxFramesPerSlice sends its own notification, so this case returns directly.
            SetMaxFramesPerSlice (frames);
            return noErr;
        }

        case kAudioUnitProperty_SetExternalBuffer:
        {
            if (inDataSize < sizeof (AudioUnitExternalBuffer)) return kAudioUnitErr_InvalidPropertyValue;
            // External buffers can only be given to an initialized unit.
            if (! IsInitialized()) return kAudioUnitErr_Uninitialized;
            AudioUnitExternalBuffer buffer;
            std::memcpy (&buffer, inData, sizeof (buffer));
            // The buffer address must be 16-byte aligned (its low four bits zero).
            if ((reinterpret_cast<uintptr_t> (buffer.buffer) & 15) != 0) return kAudio_ParamError;
            // Any scope other than input is treated as output; GetInput and GetOutput throw for a
            // missing bus.
            auto* io = scope == kAudioUnitScope_Input ? static_cast<AUIOElement*> (GetInput (element))
                                                      : static_cast<AUIOElement*> (GetOutput (element));
            io->UseExternalBuffer (buffer);
            return noErr;
        }

        case kAudioUnitProperty_AudioChannelLayout:
        {
            // First the fixed header must fit, then the header plus the declared descriptions: 2
            // descriptions need the header plus twice sizeof (AudioChannelDescription).
            constexpr size_t header = offsetof (AudioChannelLayout, mChannelDescriptions);
            if (inDataSize < header) return kAudioUnitErr_InvalidPropertyValue;
            const auto* layout = static_cast<const AudioChannelLayout*> (inData);
            // The count is widened to size_t before multiplying, so a large count is not wrapped
            // in 32-bit arithmetic.
            if (inDataSize < header + (size_t) layout->mNumberChannelDescriptions * sizeof (AudioChannelDescription))
                return kAudioUnitErr_InvalidPropertyValue;
            if (const OSStatus result = SetAudioChannelLayout (scope, element, layout); result != noErr) return result;
            break;
        }

        case kAudioUnitProperty_SetRenderCallback:
        {
            if (inDataSize < sizeof (AURenderCallbackStruct)) return kAudioUnitErr_InvalidPropertyValue;
            AURenderCallbackStruct callback;
            std::memcpy (&callback, inData, sizeof (callback));
            // The element is the input bus whose callback is replaced, and SetInputCallback sends
            // the notification.
            return SetInputCallback (kAudioUnitProperty_SetRenderCallback, element, callback.inputProc, callback.inputProcRefCon);
        }

        case kAudioUnitProperty_ContextName:
        {
            if (inDataSize != sizeof (CFStringRef)) return kAudioUnitErr_InvalidPropertyValue;
            if (! global) return kAudioUnitErr_InvalidScope;
            CFStringRef name;
            std::memcpy (&name, inData, sizeof (name));
            // A null name clears the context name, while any other object must be a CFString.
            if (name != nullptr && ! cfIsA (name, CFStringGetTypeID())) return kAudioUnitErr_InvalidPropertyValue;
            // The new name is retained before the old one is released, so setting the current name
            // again does not free it.
            if (name != nullptr) CFRetain (name);
            if (mContextName != nullptr) CFRelease (mContextName);
            mContextName = name;
            PropertyChanged (id, kAudioUnitScope_Global, element);
            return noErr;
        }

        case kAudioUnitProperty_HostCallbacks:
        {
            if (! global) return kAudioUnitErr_InvalidScope;
            // A shorter structure is accepted and its missing fields stay zero; listeners are told
            // only when the stored callbacks change.
            const UInt32 n = std::min<UInt32> (inDataSize, sizeof (HostCallbackInfo));
            HostCallbackInfo info {};
            std::memcpy (&info, inData, n);
            const bool changed = std::memcmp (&info, &mHostCallbackInfo, sizeof (info)) != 0;
            mHostCallbackInfo = info;
            if (changed)
                PropertyChanged (id, kAudioUnitScope_Global, element);
            return noErr;
        }

        case kAudioUnitProperty_ElementName:
        {
            // The element lookup throws before the size is checked, so a missing element reports
            // InvalidElement.
            auto* found = SafeGetElement (scope, element);
            if (inDataSize != sizeof (CFStringRef)) return kAudioUnitErr_InvalidPropertyValue;
            CFStringRef name;
            std::memcpy (&name, inData, sizeof (name));
            if (name != nullptr && ! cfIsA (name, CFStringGetTypeID())) return kAudioUnitErr_InvalidPropertyValue;
            found->SetName (name);
            break;
        }

        case kAudioUnitProperty_PresentPreset:
        {
            if (inDataSize != sizeof (AUPreset)) return kAudioUnitErr_InvalidPropertyValue;
            if (! global) return kAudioUnitErr_InvalidScope;
            AUPreset preset;
            std::memcpy (&preset, inData, sizeof (preset));
            // A preset number of 0 or more selects a factory preset through NewFactoryPresetSet,
            // which the base answers with InvalidProperty.
            if (preset.presetNumber >= 0)
                return NewFactoryPresetSet (preset);
            // A user preset needs a CFString name; the new name is retained before the old is
            // released, and the preset structure is stored as given.
            if (! cfIsA (preset.presetName, CFStringGetTypeID())) return kAudioUnitErr_InvalidPropertyValue;
            CFRetain (preset.presetName);
            if (mCurrentPreset.presetName != nullptr) CFRelease (mCurrentPreset.presetName);
            mCurrentPreset = preset;
            PropertyChanged (id, kAudioUnitScope_Global, element);
            return noErr;
        }

        case kAudioUnitProperty_ShouldAllocateBuffer:
        {
            // The checks run in order: scope, then element, then size, then initialization, so the
            // setting can change only before DoInitialize allocates buffers.
            if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
            auto* io = GetScope (scope).GetIOElement (element);
            if (io == nullptr) return kAudioUnitErr_InvalidElement;
            if (inDataSize != sizeof (UInt32)) return kAudioUnitErr_InvalidPropertyValue;
            if (IsInitialized()) return kAudioUnitErr_Initialized;
            UInt32 value;
            std::memcpy (&value, inData, sizeof (value));
            io->SetWillAllocateBuffer (value != 0);
            return noErr;
        }

        default:
            // The subclass handles any other ID; only on its success do the shared notifications
            // follow.
            if (const OSStatus result = SetProperty (id, scope, element, inData, inDataSize); result != noErr)
                return result;
            break;
    }

    // Shared notification for every case that reaches the end of the switch.
    PropertyChanged (id, scope, element);
    return noErr;
}

// Removes a property value. Host callbacks are reset to zeros, with a notification only if any
// were set; the context name is dropped without a notification; a channel layout removal is passed
// to the element and announced.
OSStatus AUBase::DispatchRemovePropertyValue (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    switch (id)
    {
        case kAudioUnitProperty_HostCallbacks:
        {
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            const HostCallbackInfo empty {};
            if (std::memcmp (&empty, &mHostCallbackInfo, sizeof (empty)) == 0) return noErr;
            mHostCallbackInfo = empty;
            PropertyChanged (id, kAudioUnitScope_Global, element);
            return noErr;
        }

        case kAudioUnitProperty_ContextName:
            if (mContextName != nullptr) CFRelease (mContextName);
            mContextName = nullptr;
            return noErr;

        case kAudioUnitProperty_AudioChannelLayout:
            if (const OSStatus result = RemoveAudioChannelLayout (scope, element); result != noErr) return result;
            PropertyChanged (id, scope, element);
            return noErr;

        default:
            return RemovePropertyValue (id, scope, element);
    }
}

//==============================================================================
void AUBase::publishListeners (std::unique_ptr<ListenerList> list)
{
    // The new list is published with release ordering, and keeping every published list in
    // mListenerLists means that a PropertyChanged still walking an older list never finds it
    // freed. The callers reserve room first, so this push_back cannot throw after the pointer is
    // published.
    mPropertyListeners.store (list.get(), std::memory_order_release);
    mListenerLists.push_back (std::move (list));
}

OSStatus AUBase::AddPropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon)
{
    // Edits are serialised by the mutex, while readers in PropertyChanged take only the atomic
    // pointer.
    std::lock_guard<std::mutex> lock (mListenerEditLock);
    const auto* current = mPropertyListeners.load (std::memory_order_acquire);
    // Copy-on-write: the current list is copied, never changed in place, because a reader may be
    // walking it.
    auto list = current != nullptr ? std::make_unique<ListenerList> (*current) : std::make_unique<ListenerList>();
    // Room for at least 32 listeners is reserved in the copy.
    list->reserve (std::max<size_t> (32, list->size() + 1));
    list->push_back ({ id, proc, refCon });
    mListenerLists.reserve (mListenerLists.size() + 1);
    publishListeners (std::move (list));
    return noErr;
}

// Removes every listener matching the ID and function, and the refCon too when refConSpecified is
// set; with no current list, nothing is done.
OSStatus AUBase::RemovePropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon,
                                         bool refConSpecified)
{
    std::lock_guard<std::mutex> lock (mListenerEditLock);
    const auto* current = mPropertyListeners.load (std::memory_order_acquire);
    if (current == nullptr)
        return noErr;

    auto list = std::make_unique<ListenerList> (*current);
    list->erase (std::remove_if (list->begin(), list->end(),
                                 [&] (const PropertyListener& l) {
                                     return l.propertyID == id && l.listenerProc == proc
                                            && (! refConSpecified || l.listenerRefCon == refCon);
                                 }),
                 list->end());
    // When nothing matched, no new list is published and the copy is discarded.
    if (list->size() == current->size())
        return noErr;

    mListenerLists.reserve (mListenerLists.size() + 1);
    publishListeners (std::move (list));
    return noErr;
}

void AUBase::PropertyChanged (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    // Lock-free read of the list published last; listeners registered for other IDs are skipped,
    // and each match is called with this unit's component instance.
    const auto* listeners = mPropertyListeners.load (std::memory_order_acquire);
    if (listeners == nullptr)
        return;

    for (const auto& listener : *listeners)
        if (listener.propertyID == id)
            listener.listenerProc (listener.listenerRefCon, GetComponentInstance(), id, scope, element);
}

//==============================================================================
OSStatus AUBase::SetRenderNotification (AURenderCallback proc, void* refCon)
{
    // A null function cannot be added.
    if (proc == nullptr)
        return kAudio_ParamError;

    // Once set, the flag stays true here; until the first notification is added, DoRender skips
    // the list work entirely.
    mRenderCallbacksTouched.store (true, std::memory_order_release);
    // The addition is only posted; it takes effect at the next render's Update, on the render
    // thread.
    mRenderCallbacks.PostEvent (TThreadSafeList<RenderCallback>::kAdd, { proc, refCon });
    return noErr;
}

OSStatus AUBase::RemoveRenderNotification (AURenderCallback proc, void* refCon)
{
    // Removal is posted the same way and also takes effect at the next render.
    mRenderCallbacks.PostEvent (TThreadSafeList<RenderCallback>::kRemove, { proc, refCon });
    return noErr;
}

//==============================================================================
OSStatus AUBase::GetParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue& outValue)
{
    // The element lookup throws for a missing element, and the element itself reads the value.
    outValue = SafeGetElement (scope, element)->GetParameter (id);
    return noErr;
}

OSStatus AUBase::SetParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, UInt32)
{
    // The buffer offset is ignored; the value goes straight to the element.
    SafeGetElement (scope, element)->SetParameter (id, value);
    return noErr;
}

OSStatus AUBase::ScheduleParameter (const AudioUnitParameterEvent* events, UInt32 numEvents)
{
    // A null array is allowed only with a count of zero.
    if (events == nullptr && numEvents > 0)
        return kAudio_ParamError;

    for (UInt32 i = 0; i < numEvents; ++i)
    {
        const auto& event = events[i];
        // An immediate event at the start of the call applies now; one later in the call waits
        // for its slice, so the frames before it keep the previous value.
        if (event.eventType == kParameterEvent_Immediate && event.eventValues.immediate.bufferOffset == 0)
        {
            try
            {
                // Errors from the immediate set are dropped, and the event is queued below either
                // way.
                SetParameter (event.parameter, event.scope, event.element, event.eventValues.immediate.value, 0);
            }
            catch (...)
            {
            }
        }
        // Every event, immediate or ramped, is queued for the next render, where
        // takeScheduledEvents moves it into mParamList.
        mScheduledEvents.PostEvent (TThreadSafeList<AudioUnitParameterEvent>::kAdd, event);
    }
    return noErr;
}

// Moves the pending events into mParamList and frees each node. Events past
// kMaxScheduledEventsPerRender, or any that fail to be added, are dropped, and exceptions cannot
// escape this noexcept function.
void AUBase::takeScheduledEvents() noexcept
{
    for (auto* node = mScheduledEvents.TakePending(); node != nullptr;)
    {
        auto* next = node->mNext;
        if (mParamList.size() < kMaxScheduledEventsPerRender)
        {
            try
            {
                mParamList.push_back (node->mObject);
            }
            catch (...)
            {
            }
        }
        mScheduledEvents.FreeNode (node);
        node = next;
    }
}

// Sorts the events by their start offset, then renders in slices cut at each event start and each
// ramp end. With 512 frames and one ramp starting at 100 for 200 frames, the slices are 0–100,
// 100–300 and 300–512, and only the middle one has the ramp with offset 0 and duration 200.
OSStatus AUBase::ProcessForScheduledParams (std::vector<AudioUnitParameterEvent>& events, UInt32 frames, void* userData)
{
    const auto startOf = [] (const AudioUnitParameterEvent& e) { return e.eventValues.ramp.startBufferOffset; };
    std::sort (events.begin(), events.end(), [&] (const auto& a, const auto& b) { return startOf (a) < startOf (b); });

    // With zero frames, the events are sorted but no slice is processed.
    if ((SInt32) frames < 1)
        return noErr;

    SInt32 remaining = (SInt32) frames;
    SInt32 sliceStart = 0;

    for (;;)
    {
        SInt32 sliceEnd = (SInt32) frames;
        // Sorting lets the scan stop at the first start past the slice start; a ramp end before
        // that start can shorten the slice first.
        for (const auto& event : events)
        {
            const SInt32 start = startOf (event);
            if (start > sliceStart && start < sliceEnd)
            {
                sliceEnd = start;
                break;
            }
            if (event.eventType == kParameterEvent_Ramped)
            {
                const SInt32 end = start + (SInt32) event.eventValues.ramp.durationInFrames;
                if (end > sliceStart && end < sliceEnd)
                    sliceEnd = end;
            }
        }

        const SInt32 sliceFrames = sliceEnd - sliceStart;

        for (const auto& event : events)
        {
            // A ramp touches the slice when its frame range overlaps it; an immediate event
            // touches every slice at or after its offset.
            const bool touches = event.eventType == kParameterEvent_Ramped
                                     ? (startOf (event) < sliceEnd
                                        && (UInt32) (startOf (event) + (SInt32) event.eventValues.ramp.durationInFrames) > (UInt32) sliceStart)
                                     : event.eventValues.immediate.bufferOffset <= (UInt32) sliceStart;
            if (! touches)
                continue;

            // Events whose element or parameter record cannot be found are skipped without an
            // error.
            auto* element = GetScope (event.scope).GetElement (event.element);
            if (element == nullptr)
                continue;
            auto* record = element->RecordForScheduledEvent (event.parameter);
            if (record == nullptr)
                continue;

            record->mEventType = event.eventType;
            record->mSliceDurationFrames = (UInt32) sliceFrames;
            if (event.eventType == kParameterEvent_Immediate)
            {
                // An immediate event is a constant across the whole slice: both values are equal
                // and the duration is the slice length.
                record->mValue1 = record->mValue2 = event.eventValues.immediate.value;
                record->mDurationInFrames = (UInt32) sliceFrames;
                record->mBufferOffset = 0;
            }
            else
            {
                record->mDurationInFrames = event.eventValues.ramp.durationInFrames;
                // A ramp's offset is taken from the start of the current slice, and its full
                // duration and both end values are kept.
                record->mBufferOffset = startOf (event) - sliceStart;
                record->mValue1 = event.eventValues.ramp.startValue;
                record->mValue2 = event.eventValues.ramp.endValue;
            }
        }

        // The subclass processes the slice, and its first error ends the render with that status.
        if (const OSStatus result = ProcessScheduledSlice (userData, (UInt32) sliceStart, (UInt32) sliceFrames, frames); result != noErr)
            return result;

        // Slices are taken until the remaining frame count reaches zero, each one starting where
        // the last ended.
        remaining -= sliceFrames;
        if (remaining <= 0)
            return noErr;
        sliceStart = sliceEnd;
    }
}

// The base does nothing for a slice and reports success.
OSStatus AUBase::ProcessScheduledSlice (void*, UInt32, UInt32, UInt32) { return noErr; }

// Reports the parameters of the element with the most of them in the scope: with elements holding
// 3 and 5 parameters, the count is 5 and the list comes from the second. The count is always
// written, and the list is filled only when a buffer is given.
OSStatus AUBase::GetParameterList (AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outNumParameters)
{
    auto& found = GetScope (scope);
    AUElement* widest = nullptr;
    UInt32 most = 0;

    for (UInt32 i = 0; i < found.GetNumberOfElements(); ++i)
    {
        auto* element = found.GetElement (i);
        const UInt32 n = element != nullptr ? element->GetNumberOfParameters() : 0;
        if (n > most)
        {
            most = n;
            widest = element;
        }
    }

    outNumParameters = most;
    if (outList != nullptr && widest != nullptr)
        widest->GetParameterList (outList);
    return noErr;
}

OSStatus AUBase::GetParameterInfo (AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    // The base describes no parameters; these defaults tell the dispatchers that the property or
    // parameter does not exist.
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterHistoryInfo (AudioUnitScope, AudioUnitParameterID, Float32&, Float32&)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetParameterValueStrings (AudioUnitScope, AudioUnitParameterID, CFArrayRef*)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::CopyClumpName (AudioUnitScope, UInt32, UInt32, CFStringRef*) { return kAudioUnitErr_InvalidProperty; }
OSStatus AUBase::GetPresets (CFArrayRef*) const { return kAudioUnitErr_InvalidProperty; }
OSStatus AUBase::NewFactoryPresetSet (const AUPreset&) { return kAudioUnitErr_InvalidProperty; }

//==============================================================================
OSStatus AUBase::ProcessBufferLists (AudioUnitRenderActionFlags&, const AudioBufferList&, AudioBufferList&, UInt32)
{
    // The base offers no processing of its own; subclasses override whichever of these render
    // forms they support.
    return kAudio_UnimplementedError;
}

OSStatus AUBase::ProcessMultipleBufferLists (AudioUnitRenderActionFlags&, UInt32, UInt32, const AudioBufferList**, UInt32, AudioBufferList**)
{
    return kAudio_UnimplementedError;
}

OSStatus AUBase::ComplexRender (AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32, UInt32, UInt32, AudioBufferList**)
{
    return kAudio_UnimplementedError;
}

OSStatus AUBase::StartNote (UInt32, UInt32, UInt32*, UInt32, const void*) { return kAudio_UnimplementedError; }
OSStatus AUBase::StopNote (UInt32, UInt32, UInt32) { return kAudio_UnimplementedError; }

// The base render produces nothing and reports success.
OSStatus AUBase::Render (AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32) { return noErr; }

// After ResetRenderTime the stored sample time is -1, so a valid stamp at 0 renders; two
// successive calls both stamped 1024 render once, and the second is the repeat.
bool AUBase::IsRepeatedRenderTime (const AudioTimeStamp& timeStamp) const noexcept
{
    // A valid repeated time asks for the slice just rendered; a time stamp without a valid
    // sample time always renders.
    return (timeStamp.mFlags & kAudioTimeStampSampleTimeValid) != 0 && timeStamp.mSampleTime == mCurrentRenderTime.mSampleTime;
}

// A repeat skips rendering; otherwise the time is stored before Render, so a nested call at the
// same time sees a repeat.
OSStatus AUBase::RenderBus (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32, UInt32 frames)
{
    if (IsRepeatedRenderTime (timeStamp))
        return noErr;

    mCurrentRenderTime = timeStamp;
    return Render (ioActionFlags, timeStamp, frames);
}

// Keeps only the first error since the host last read LastRenderError: errors A then B give the
// property A and one notification.
void AUBase::recordRenderError (OSStatus status) noexcept
{
    if (status == noErr)
        return;

    OSStatus expected = noErr;
    if (mLastRenderError.compare_exchange_strong (expected, status))
        PropertyChanged (kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0);
}

// Checks the request, then posts scheduled events, pre-render notifications, the render, a kept or
// replayed copy of the output, and post-render notifications. Every failure is thrown inside the
// try and returned as a status, which is also recorded as the last render error.
OSStatus AUBase::DoRender (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                           UInt32 frames, AudioBufferList& ioData) noexcept
{
    // Denormal flushing lasts for the whole call.
    au_host::ScopedFlushDenormals flushDenormals;
    OSStatus result = noErr;

    try
    {
        if (! IsInitialized())
            throw kAudioUnitErr_Uninitialized;
        if (frames > mMaxFramesPerSlice)
            throw kAudioUnitErr_TooManyFramesToProcess;

        auto* output = GetOutput (bus);
        const auto& format = output->GetStreamFormat();
        // The caller must pass exactly as many buffers as the output format has streams.
        if (ioData.mNumberBuffers != AUBufferList::NumberOfStreams (format))
            throw kAudio_ParamError;

        // A null first buffer means the caller wants pointers to the unit's own buffers.
        const bool callerWantsPointers = ioData.mNumberBuffers > 0 && ioData.mBuffers[0].mData == nullptr;
        const UInt32 bytes = frames * format.mBytesPerFrame;
        for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i)
        {
            auto& buffer = ioData.mBuffers[i];
            // Either every buffer has memory or none has.
            if ((buffer.mData == nullptr) != callerWantsPointers)
                throw kAudio_ParamError;
            if (buffer.mData == nullptr)
                continue;
            if (buffer.mDataByteSize < bytes)
                throw kAudio_ParamError;
            // Each byte size is trimmed to the slice: 512 frames at 4 bytes per frame give 2048,
            // so a 4096-byte buffer is reported back as 2048.
            buffer.mDataByteSize = bytes;
        }

        // Events posted since the last render join mParamList before the render uses them.
        takeScheduledEvents();

        // Read once, so the pre- and post-render passes make the same choice.
        const bool notify = mRenderCallbacksTouched.load (std::memory_order_acquire);
        if (notify)
        {
            // Applies the posted additions and removals before the list is walked.
            mRenderCallbacks.Update();
            for (auto* node = mRenderCallbacks.Active(); node != nullptr; node = node->mNext)
            {
                // Each listener gets its own copy of the flags, so its changes reach neither the
                // next listener nor the render.
                AudioUnitRenderActionFlags flags = ioActionFlags | kAudioUnitRenderAction_PreRender;
                node->mObject.mRenderNotify (node->mObject.mRenderNotifyRefCon, &flags, &timeStamp, bus, frames, &ioData);
            }
        }

        if (callerWantsPointers)
        {
            // Handing out pointers needs a bus that allocates its own buffer.
            if (! output->WillAllocateBuffer())
                throw kAudioUnitErr_InvalidPropertyValue;
            output->PrepareBuffer (frames);
        }
        else if (output->WillAllocateBuffer() && Outputs().GetNumberOfElements() > 1)
        {
            // A bus that allocates its own buffer renders into it when the unit has more than one
            // output, and the result is copied into the caller's memory afterwards.
            output->PrepareBuffer (frames);
        }
        else
        {
            // Otherwise the bus renders straight into the caller's buffers.
            output->SetBufferList (ioData);
        }

        // The bus render does nothing for a repeated time; the slice kept from the render at
        // that time is handed out again, wherever the output goes this time.
        const bool repeated = IsRepeatedRenderTime (timeStamp);
        // The kept slice is dropped only for a new render time.
        if (! repeated)
            output->ForgetRenderedOutput();

        result = RenderBus (ioActionFlags, timeStamp, bus, frames);

        // The post-render flags add PostRenderError below when the render failed.
        AudioUnitRenderActionFlags postFlags = ioActionFlags | kAudioUnitRenderAction_PostRender;
        if (result == noErr)
        {
            // On a repeat, the slice kept at this time is restored; otherwise the new output is
            // kept for a later repeat.
            if (repeated)
                output->RestoreRenderedOutput (timeStamp.mSampleTime, frames);
            else
                output->KeepRenderedOutput (timeStamp.mSampleTime, frames);

            if (callerWantsPointers)
            {
                // The caller receives pointers to the bus's buffers.
                output->CopyBufferListTo (ioData);
            }
            else
            {
                // The contents are copied into the caller's memory, and the bus's list is then
                // invalidated.
                output->CopyBufferContentsTo (ioData);
                output->InvalidateBufferList();
            }
        }
        else
        {
            recordRenderError (result);
            postFlags |= kAudioUnitRenderAction_PostRenderError;
        }

        if (notify)
        {
            for (auto* node = mRenderCallbacks.Active(); node != nullptr; node = node->mNext)
            {
                AudioUnitRenderActionFlags flags = postFlags;
                node->mObject.mRenderNotify (node->mObject.mRenderNotifyRefCon, &flags, &timeStamp, bus, frames, &ioData);
            }
        }

        // Scheduled events are used for this render only.
        mParamList.clear();
        return result;
    }
    catch (...)
    {
        // The thrown value becomes the returned status and is recorded as the last render error.
        result = statusOfCurrentException();
        recordRenderError (result);
        return result;
    }
}

//==============================================================================
UInt32 AUBase::SupportedNumChannels (const AUChannelInfo**) { return 0; }

// Accepts only linear PCM with one frame per packet, native-endian 32-bit floats, and a
// bytes-per-frame value that fits the layout. Several channels must be non-interleaved, giving 4
// bytes per frame, while a mono interleaved format also has 4.
bool AUBase::ValidFormat (AudioUnitScope, AudioUnitElement, const AudioStreamBasicDescription& f)
{
    if (f.mFormatID != kAudioFormatLinearPCM || f.mFramesPerPacket != 1 || f.mBytesPerPacket != f.mBytesPerFrame)
        return false;
    if ((f.mFormatFlags & kAudioFormatFlagIsFloat) == 0 || (f.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0)
        return false;

    const bool nonInterleaved = (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0;
    if (f.mChannelsPerFrame > 1 && ! nonInterleaved)
        return false;
    if (f.mBitsPerChannel != 32)
        return false;
    return f.mBytesPerFrame == (nonInterleaved ? 4 : 4 * f.mChannelsPerFrame);
}

// The global scope reports output bus 0; any other scope that is not input or output throws
// InvalidScope.
AudioStreamBasicDescription AUBase::GetStreamFormat (AudioUnitScope scope, AudioUnitElement element)
{
    switch (scope)
    {
        case kAudioUnitScope_Global: return GetIOElement (kAudioUnitScope_Output, 0)->GetStreamFormat();
        case kAudioUnitScope_Input:
        case kAudioUnitScope_Output: return GetIOElement (scope, element)->GetStreamFormat();
        default: throw kAudioUnitErr_InvalidScope;
    }
}

// Stores the new format on the chosen bus and announces it under the caller's scope and element;
// the previous format is not used.
OSStatus AUBase::ChangeStreamFormat (AudioUnitScope scope, AudioUnitElement element,
                                     const AudioStreamBasicDescription&, const AudioStreamBasicDescription& format)
{
    AUIOElement* io;
    switch (scope)
    {
        case kAudioUnitScope_Global: io = GetIOElement (kAudioUnitScope_Output, 0); break;
        case kAudioUnitScope_Input:
        case kAudioUnitScope_Output: io = GetIOElement (scope, element); break;
        default: throw kAudioUnitErr_InvalidScope;
    }

    io->SetStreamFormat (format);
    PropertyChanged (kAudioUnitProperty_StreamFormat, scope, element);
    return noErr;
}

// Forwarded to the I/O element, which throws for a non-I/O scope or a missing bus.
UInt32 AUBase::GetChannelLayoutTags (AudioUnitScope scope, AudioUnitElement element, AudioChannelLayoutTag* outTags)
{
    return GetIOElement (scope, element)->GetChannelLayoutTags (outTags);
}

UInt32 AUBase::GetAudioChannelLayout (AudioUnitScope scope, AudioUnitElement element, AudioChannelLayout* outLayout,
                                      Boolean& outWritable)
{
    // The size returned is zero when the bus has no layout.
    return GetIOElement (scope, element)->GetAudioChannelLayout (outLayout, outWritable);
}

// Checks a channel layout and then stores it on the bus. The element lookup throws before the null
// check.
OSStatus AUBase::SetAudioChannelLayout (AudioUnitScope scope, AudioUnitElement element, const AudioChannelLayout* layout)
{
    auto* io = GetIOElement (scope, element);
    if (layout == nullptr)
        return kAudio_ParamError;

    UInt32 channels;
    // The channel count is worked out from the bitmap's set bits, the description count, or
    // otherwise the low 16 bits of the tag.
    if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap)
        channels = (UInt32) __builtin_popcount (layout->mChannelBitmap);
    else if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions)
        channels = layout->mNumberChannelDescriptions;
    else
        channels = layout->mChannelLayoutTag & 0xFFFF;

    // The count must equal the bus's channel count.
    if (channels != io->NumberChannels())
        return kAudioUnitErr_InvalidPropertyValue;

    const UInt32 count = io->GetChannelLayoutTags (nullptr);
    if (count == 0)
        return kAudioUnitErr_InvalidProperty;

    std::vector<AudioChannelLayoutTag> tags (count);
    io->GetChannelLayoutTags (tags.data());
    // The tag must appear among the bus's supported tags, unless that list includes
    // UseChannelDescriptions, which accepts any layout with the right count.
    for (auto tag : tags)
        if (tag == layout->mChannelLayoutTag || tag == kAudioChannelLayoutTag_UseChannelDescriptions)
            return io->SetAudioChannelLayout (*layout);

    return kAudioUnitErr_InvalidPropertyValue;
}

OSStatus AUBase::RemoveAudioChannelLayout (AudioUnitScope scope, AudioUnitElement element)
{
    auto* io = GetIOElement (scope, element);
    Boolean writable = false;
    // With no layout set, removal succeeds without touching the bus.
    if (io->GetAudioChannelLayout (nullptr, writable) == 0)
        return noErr;
    return io->RemoveAudioChannelLayout();
}

// Connects an input bus to another unit's output, or disconnects it when the source is null. The
// destination lookup throws first.
OSStatus AUBase::SetConnection (const AudioUnitConnection& connection)
{
    auto* input = GetInput (connection.destInputNumber);

    if (connection.sourceAudioUnit != nullptr)
    {
        AudioStreamBasicDescription format {};
        UInt32 size = sizeof (format);
        // The source's output format is read, must cover every field before mReserved, and goes
        // through the full set path, so it is validated and announced before the connection is
        // stored.
        if (const OSStatus result = au_host::AudioUnitGetProperty (connection.sourceAudioUnit, kAudioUnitProperty_StreamFormat,
                                                                   kAudioUnitScope_Output, connection.sourceOutputNumber,
                                                                   &format, &size);
            result != noErr)
            return result;
        if (size < offsetof (AudioStreamBasicDescription, mReserved))
            return kAudioUnitErr_FormatNotSupported;

        if (const OSStatus result = DispatchSetProperty (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                                                         connection.destInputNumber, &format, sizeof (format));
            result != noErr)
            return result;
    }

    input->SetConnection (connection);
    PropertyChanged (kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, connection.destInputNumber);
    return noErr;
}

OSStatus AUBase::SetInputCallback (UInt32 propertyID, AudioUnitElement element, AURenderCallback proc, void* refCon)
{
    // GetInput throws for a missing bus; the property change is announced under the ID the caller
    // gives.
    GetInput (element)->SetInputCallback (proc, refCon);
    PropertyChanged (propertyID, kAudioUnitScope_Input, element);
    return noErr;
}

//==============================================================================
OSStatus CMgr_AudioUnitBaseGetParameter (AUBase* This, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue* outValue)
{
    // Null pointers return ParamError, and any exception thrown below becomes the returned status.
    if (This == nullptr || outValue == nullptr)
        return kAudio_ParamError;
    try
    {
        return This->GetParameter (id, scope, element, *outValue);
    }
    catch (...)
    {
        return statusOfCurrentException();
    }
}

OSStatus CMgr_AudioUnitBaseSetParameter (AUBase* This, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset)
{
    // The buffer offset is passed through, though the base SetParameter ignores it.
    if (This == nullptr)
        return kAudio_ParamError;
    try
    {
        return This->SetParameter (id, scope, element, value, bufferOffset);
    }
    catch (...)
    {
        return statusOfCurrentException();
    }
}

OSStatus CMgr_AudioUnitBaseRender (AUBase* This, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                                   UInt32 bus, UInt32 frames, AudioBufferList* ioData)
{
    // Null flags are allowed: a local zero stands in, so DoRender can always take a reference.
    if (This == nullptr || timeStamp == nullptr || ioData == nullptr)
        return kAudio_ParamError;

    AudioUnitRenderActionFlags localFlags = 0;
    return This->DoRender (ioActionFlags != nullptr ? *ioActionFlags : localFlags, *timeStamp, bus, frames, *ioData);
}
