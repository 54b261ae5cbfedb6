/*
 * Holds the elements of an AudioUnit's scopes: parameter storage, stream formats with their
 * buffers, input pulling, a replay copy of rendered output, and element names. An AUElement keeps
 * its parameters either in an id-keyed map or, after UseIndexedParameters, in a vector indexed
 * from 0. AUIOElement adds a stream format and an AUBufferList that is sized only once the unit
 * has begun initializing. AUInputElement fetches audio from a connected unit, through a fast
 * render proc when one is available, or from a host callback. AUOutputElement copies each rendered
 * slice so that a second render at the same sample time can hand it out again. AUScope owns its
 * elements, can forward all of its work to a delegate, and saves or restores element names as
 * CoreFoundation dictionaries keyed by decimal strings.
 */
#include "formats/au/AUScopeElement.h"

#include "formats/au/AUBase.h"

#include <algorithm>
#include <cstring>
#include <cstdio>

//==============================================================================
AUElement::AUElement (AUBase& audioUnit) : mAudioUnit (&audioUnit) {}

AUElement::~AUElement()
{
    // Drops the reference that SetName took.
    if (mElementName != nullptr)
        CFRelease (mElementName);
}

UInt32 AUElement::GetNumberOfParameters()
{
    return (UInt32) (mUseIndexedParameters ? mIndexedParameters.size() : mParameters.size());
}

void AUElement::GetParameterList (AudioUnitParameterID* outList)
{
    if (mUseIndexedParameters)
    {
        for (size_t i = 0; i < mIndexedParameters.size(); ++i)
            outList[i] = (AudioUnitParameterID) i;
    }
    else
    {
        // std::map iterates in ascending key order, so ids come out sorted; outList needs
        // GetNumberOfParameters slots.
        for (auto& entry : mParameters)
            *outList++ = entry.first;
    }
}

void AUElement::UseIndexedParameters (int numberOfParameters)
{
    // A negative count becomes 0. Entries already present keep their values, new ones start at 0,
    // and the map is kept but ignored from now on.
    mIndexedParameters.resize ((size_t) std::max (0, numberOfParameters));
    mUseIndexedParameters = true;
}

AudioUnitParameterValue AUElement::GetParameter (AudioUnitParameterID id) const
{
    if (mUseIndexedParameters)
    {
        // Errors are thrown as the bare OSStatus value, not returned.
        if (id >= mIndexedParameters.size())
            throw kAudioUnitErr_InvalidParameter;
        return mIndexedParameters[id].mValue1;
    }

    auto it = mParameters.find (id);
    if (it == mParameters.end())
        throw kAudioUnitErr_InvalidParameter;
    return it->second.mValue1;
}

// The third argument is ignored: whatever it says, a new map id is never added once the unit is
// initialized.
void AUElement::SetParameter (AudioUnitParameterID id, AudioUnitParameterValue value, bool)
{
    if (mUseIndexedParameters)
    {
        if (id >= mIndexedParameters.size())
            throw kAudioUnitErr_InvalidParameter;
        mIndexedParameters[id].SetValue (value);
        return;
    }

    auto it = mParameters.find (id);
    // Once the unit is initialized an unknown map id is dropped with no error, unlike the indexed
    // path, which throws.
    if (it != mParameters.end())
        it->second.SetValue (value);
    else if (! mAudioUnit->IsInitialized())
        mParameters.emplace (id, ParameterMapEvent (value));
}

ParameterMapEvent* AUElement::RecordForScheduledEvent (AudioUnitParameterID id)
{
    if (mUseIndexedParameters)
    {
        if (id >= mIndexedParameters.size())
            throw kAudioUnitErr_InvalidParameter;
        return &mIndexedParameters[id];
    }

    auto it = mParameters.find (id);
    if (it != mParameters.end())
        return &it->second;
    if (mAudioUnit->IsInitialized())
        return nullptr;
    // operator[] creates a default record: value 0, immediate event type.
    return &mParameters[id];
}

void AUElement::SetName (CFStringRef name)
{
    // Retains the new name before releasing the old one, so passing in the name already held does
    // not free it in between.
    if (name != nullptr)
        CFRetain (name);
    if (mElementName != nullptr)
        CFRelease (mElementName);
    mElementName = name;
}

//==============================================================================
AUIOElement::AUIOElement (AUBase& audioUnit) : AUElement (audioUnit)
{
    // API version 1 selects one interleaved buffer; any other version selects one buffer per
    // channel.
    const bool interleaved = audioUnit.AudioUnitAPIVersion() == 1;
    mStreamFormat.mSampleRate = AUBase::kAUDefaultSampleRate;
    mStreamFormat.mFormatID = kAudioFormatLinearPCM;
    mStreamFormat.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked
                                 | (interleaved ? 0u : (UInt32) kAudioFormatFlagIsNonInterleaved);
    mStreamFormat.mFramesPerPacket = 1;
    mStreamFormat.mChannelsPerFrame = 2;
    mStreamFormat.mBitsPerChannel = 32;
    // Stereo Float32: interleaved is 2 channels × 4 bytes = 8 bytes per frame; non-interleaved
    // buffers hold one channel each, so 4.
    mStreamFormat.mBytesPerFrame = mStreamFormat.mBytesPerPacket = interleaved ? 8 : 4;
}

OSStatus AUIOElement::SetStreamFormat (const AudioStreamBasicDescription& format)
{
    mStreamFormat = format;
    return noErr;
}

void AUIOElement::AllocateBuffer (UInt32 frames)
{
    auto& unit = GetAudioUnit();
    // Before initialization begins nothing is allocated, so format changes made during setup cost
    // no memory.
    if (! unit.HasBegunInitializing())
        return;

    if (frames == 0)
        frames = unit.GetMaxFramesPerSlice();
    // Memory is asked for only when the element will allocate and needs space; otherwise the call
    // asks for 0 frames.
    mIOBuffer.Allocate (mStreamFormat, mWillAllocate && NeedsBufferSpace() ? frames : 0);
}

// The defaults have no channel layouts: no tags, no layout, and setting or removing one is
// refused.
UInt32 AUIOElement::GetChannelLayoutTags (AudioChannelLayoutTag*) { return 0; }
UInt32 AUIOElement::GetAudioChannelLayout (AudioChannelLayout*, Boolean&) { return 0; }
OSStatus AUIOElement::SetAudioChannelLayout (const AudioChannelLayout&) { return kAudioUnitErr_InvalidProperty; }
OSStatus AUIOElement::RemoveAudioChannelLayout() { return kAudioUnitErr_InvalidPropertyValue; }

//==============================================================================
OSStatus AUInputElement::SetStreamFormat (const AudioStreamBasicDescription& format)
{
    // Reallocates so the buffers match the new format's frame size and buffer count.
    AUIOElement::SetStreamFormat (format);
    AllocateBuffer();
    return noErr;
}

void AUInputElement::SetConnection (const AudioUnitConnection& connection)
{
    // A null source disconnects the input and frees its buffer.
    if (connection.sourceAudioUnit == nullptr)
    {
        mInputType = kNoInput;
        mIOBuffer.Deallocate();
        return;
    }

    // The type is set before AllocateBuffer so NeedsBufferSpace, false for a connection, keeps it
    // to 0 frames.
    mInputType = kFromConnection;
    mConnection = connection;
    AllocateBuffer();
    // Cleared first, so if the fast-proc lookup fails, PullInput falls back to
    // au_host::AudioUnitRender.
    mConnInstanceStorage = nullptr;
    mConnRenderProc = nullptr;

    UInt32 size = sizeof (AudioUnitRenderProc);
    AudioUnitRenderProc proc = nullptr;
    // The fast proc is used only if the call succeeds, the returned size matches a function
    // pointer and the pointer is not null.
    if (au_host::AudioUnitGetProperty (connection.sourceAudioUnit, kAudioUnitProperty_FastDispatch,
                                       kAudioUnitScope_Global, kAudioUnitRenderSelect, &proc, &size) == noErr
        && size == sizeof (proc) && proc != nullptr)
    {
        // The storage lookup may be unavailable; without it, or if it returns null, the fast proc
        // is dropped.
        if (auto getStorage = CSInitOnce().getComponentInstanceStorage)
        {
            mConnInstanceStorage = getStorage (connection.sourceAudioUnit);
            mConnRenderProc = mConnInstanceStorage != nullptr ? proc : nullptr;
        }
    }
}

void AUInputElement::SetInputCallback (AURenderCallback proc, void* refCon)
{
    if (proc == nullptr)
    {
        mInputType = kNoInput;
        mIOBuffer.Deallocate();
        return;
    }

    // Set before AllocateBuffer so NeedsBufferSpace returns true and memory is sized for the
    // callback to fill.
    mInputType = kFromCallback;
    mInputProc = proc;
    mInputProcRefCon = refCon;
    AllocateBuffer();
}

OSStatus AUInputElement::PullInput (AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                                    AudioUnitElement element, UInt32 frames)
{
    if (mInputType == kNoInput)
        return kAudioUnitErr_NoConnection;

    // A connection, or an element that does not allocate, gets a list with null data, so the
    // source supplies its own pointers; a callback otherwise writes into this element's memory.
    AudioBufferList& list = (HasConnection() || ! WillAllocateBuffer()) ? PrepareNullBuffer (frames) : PrepareBuffer (frames);

    OSStatus result;
    if (HasConnection())
    {
        result = mConnRenderProc != nullptr
                     ? mConnRenderProc (mConnInstanceStorage, &ioActionFlags, &timeStamp, mConnection.sourceOutputNumber, frames, &list)
                     : au_host::AudioUnitRender (mConnection.sourceAudioUnit, &ioActionFlags, &timeStamp,
                                                 mConnection.sourceOutputNumber, frames, &list);
    }
    else
    {
        result = mInputProc (mInputProcRefCon, &ioActionFlags, &timeStamp, element, frames, &list);
    }

    // Checked again because the input may have been cleared while the source ran; this takes
    // priority over the source's result.
    if (mInputType == kNoInput)
        return kAudioUnitErr_NoConnection;
    if (result != noErr)
        return result;

    // A source must hand back audio in every buffer, of the size asked for.
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i)
        if (list.mBuffers[i].mData == nullptr || list.mBuffers[i].mDataByteSize < frames * mStreamFormat.mBytesPerFrame)
            return kAudio_ParamError;

    return noErr;
}

//==============================================================================
AUOutputElement::AUOutputElement (AUBase& audioUnit) : AUIOElement (audioUnit)
{
    // Has effect only if the unit has already begun initializing; otherwise AllocateBuffer returns
    // at once.
    AllocateBuffer();
}

OSStatus AUOutputElement::SetStreamFormat (const AudioStreamBasicDescription& format)
{
    AUIOElement::SetStreamFormat (format);
    AllocateBuffer();
    return noErr;
}

void AUOutputElement::AllocateBuffer (UInt32 frames)
{
    AUIOElement::AllocateBuffer (frames);
    // Any reallocation drops the kept slice, since its memory is about to be replaced.
    mKeptFrames = 0;

    auto& unit = GetAudioUnit();
    if (! unit.HasBegunInitializing())
        return;

    // The kept copy is sized even when the element itself will not allocate, so replay works with
    // external buffers too.
    mKeptOutput.Allocate (mStreamFormat, frames != 0 ? frames : unit.GetMaxFramesPerSlice());
}

const AudioBufferList* AUOutputElement::keptList (UInt32 frames) noexcept
{
    try
    {
        // Any exception from PrepareBuffer becomes a null result, keeping this path noexcept.
        return &mKeptOutput.PrepareBuffer (mStreamFormat, frames);
    }
    catch (...)
    {
        return nullptr;
    }
}

void AUOutputElement::KeepRenderedOutput (Float64 sampleTime, UInt32 frames) noexcept
{
    // Cleared first, so every early return leaves nothing kept rather than a stale slice.
    mKeptFrames = 0;
    // A slice larger than the kept memory, or a list without valid pointers, is not kept.
    if (frames > mKeptOutput.GetAllocatedFrames() || mIOBuffer.GetPtrState() == AUBufferList::kPtrsInvalid)
        return;

    const auto& source = mIOBuffer.GetBufferList();
    const auto* prepared = keptList (frames);
    if (prepared == nullptr || source.mNumberBuffers != prepared->mNumberBuffers)
        return;

    const auto& kept = *prepared;
    // E.g. 512 frames of non-interleaved Float32 at 4 bytes per frame is 2048 bytes per buffer.
    const UInt32 bytes = frames * mStreamFormat.mBytesPerFrame;
    for (UInt32 i = 0; i < kept.mNumberBuffers; ++i)
    {
        // A short or null source buffer aborts the copy; mKeptFrames stays 0, so partly copied
        // data is never restored.
        if (source.mBuffers[i].mData == nullptr || source.mBuffers[i].mDataByteSize < bytes)
            return;
        std::memcpy (kept.mBuffers[i].mData, source.mBuffers[i].mData, bytes);
    }

    // Time and count are set only after every buffer has been copied.
    mKeptSampleTime = sampleTime;
    mKeptFrames = frames;
}

void AUOutputElement::RestoreRenderedOutput (Float64 sampleTime, UInt32 frames) noexcept
{
    if (mIOBuffer.GetPtrState() == AUBufferList::kPtrsInvalid)
        return;

    // Replay needs an exact sample-time match with a non-empty kept slice.
    const bool kept = mKeptFrames > 0 && mKeptSampleTime == sampleTime;
    // Nothing kept and the list in own memory: left untouched.
    if (! kept && mIOBuffer.GetPtrState() == AUBufferList::kPtrsToMyMemory)
        return;

    auto& target = mIOBuffer.GetBufferList();
    const UInt32 bytes = frames * mStreamFormat.mBytesPerFrame;
    // E.g. 512 frames asked for, 256 kept, 4 bytes per frame: bytes 2048, keptBytes 1024, so 1024
    // bytes are copied and 1024 zeroed.
    const UInt32 keptBytes = kept ? std::min (frames, mKeptFrames) * mStreamFormat.mBytesPerFrame : 0;
    // If the kept list cannot be prepared, source is null and every buffer becomes silence.
    const AudioBufferList* source = kept ? keptList (mKeptFrames) : nullptr;

    for (UInt32 i = 0; i < target.mNumberBuffers; ++i)
    {
        auto* data = static_cast<Byte*> (target.mBuffers[i].mData);
        if (data == nullptr)
            continue;

        // Clamped to the buffer's own size, so a short buffer is never written past its end.
        const UInt32 size = std::min (bytes, target.mBuffers[i].mDataByteSize);
        const UInt32 copied = source != nullptr && i < source->mNumberBuffers ? std::min (keptBytes, size) : 0;
        if (copied > 0)
            std::memmove (data, source->mBuffers[i].mData, copied);
        std::memset (data + copied, 0, size - copied);
    }
}

//==============================================================================
AUScope::~AUScope()
{
    // The scope owns its elements through raw pointers and deletes each one here.
    for (auto* element : mElements)
        delete element;
}

void AUScope::Initialize (AUBase* creator, AudioUnitScope scope, UInt32 numElements)
{
    // With a delegate, the scope's own creator, scope and element list stay unset.
    if (mDelegate != nullptr)
    {
        mDelegate->Initialize (creator, scope);
        mDelegate->SetNumberOfElements (numElements);
        return;
    }

    mCreator = creator;
    mScope = scope;
    SetNumberOfElements (numElements);
}

void AUScope::SetNumberOfElements (UInt32 n)
{
    if (mDelegate != nullptr)
    {
        mDelegate->SetNumberOfElements (n);
        return;
    }

    if (n > mElements.size())
    {
        mElements.reserve (n);
        while (mElements.size() < n)
        {
            // New elements get the next index; the unique_ptr frees the element if push_back
            // throws.
            std::unique_ptr<AUElement> element (mCreator->CreateElement (mScope, (AudioUnitElement) mElements.size()));
            mElements.push_back (element.get());
            element.release();
        }
    }
    else
    {
        // Shrinking deletes from the end; pointers to removed elements held elsewhere become
        // dangling.
        while (mElements.size() > n)
        {
            delete mElements.back();
            mElements.pop_back();
        }
    }
}

UInt32 AUScope::GetNumberOfElements() const
{
    return mDelegate != nullptr ? mDelegate->GetNumberOfElements() : (UInt32) mElements.size();
}

AUElement* AUScope::GetElement (UInt32 index) const
{
    if (mDelegate != nullptr)
        return mDelegate->GetElement (index);
    // Returns null past the end rather than throwing.
    return index < mElements.size() ? mElements[index] : nullptr;
}

AUIOElement* AUScope::GetIOElement (UInt32 index) const
{
    auto* element = GetElement (index);
    return element != nullptr ? element->AsIOElement() : nullptr;
}

bool AUScope::HasElementWithName() const
{
    for (UInt32 i = 0; i < GetNumberOfElements(); ++i)
        if (auto* element = GetElement (i); element != nullptr && element->HasName())
            return true;
    return false;
}

void AUScope::AddElementNamesToDict (CFMutableDictionaryRef& names) const
{
    if (! HasElementWithName())
        return;

    char key[32];
    // The dictionary retains keys and values itself, so each key can be released right after
    // insertion.
    auto* scopeNames = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (UInt32 i = 0; i < GetNumberOfElements(); ++i)
    {
        auto* element = GetElement (i);
        if (element == nullptr || ! element->HasName())
            continue;

        // Elements are keyed by decimal index, e.g. element 3 as "3"; unnamed elements are
        // skipped.
        std::snprintf (key, sizeof (key), "%d", (int) i);
        auto keyString = CFStringCreateWithCString (nullptr, key, kCFStringEncodingASCII);
        CFDictionarySetValue (scopeNames, keyString, element->GetName());
        CFRelease (keyString);
    }

    // The scope's dictionary goes into names under its own scope number, e.g. "1"; a scope with no
    // names adds no entry.
    std::snprintf (key, sizeof (key), "%d", (int) mScope);
    auto scopeKey = CFStringCreateWithCString (nullptr, key, kCFStringEncodingASCII);
    CFDictionarySetValue (names, scopeKey, scopeNames);
    CFRelease (scopeKey);
    CFRelease (scopeNames);
}

namespace
{
// A key "0".."maxNamedElement" written plainly in decimal, or -1.
long elementIndexOfKey (CFTypeRef key)
{
    char text[32];
    // Non-strings and strings that do not fit in 31 ASCII characters are rejected.
    if (! cfIsA (key, CFStringGetTypeID()) || ! CFStringGetCString ((CFStringRef) key, text, sizeof (text), kCFStringEncodingASCII))
        return -1;
    // Empty keys and leading zeros are rejected, e.g. "07"; "0" alone is accepted.
    if (text[0] == '\0' || (text[0] == '0' && text[1] != '\0'))
        return -1;

    long value = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c < '0' || *c > '9')
            return -1;
        value = value * 10 + (*c - '0');
        // Stops as soon as the value passes maxNamedElement, so "1024" gives -1 and long digit
        // runs cannot overflow.
        if (value > (long) AUScope::maxNamedElement)
            return -1;
    }
    return value;
}
} // namespace

bool AUScope::RestoreElementNames (CFDictionaryRef& scopeNames)
{
    // A non-dictionary restores nothing and reports no growth.
    if (! cfIsA (scopeNames, CFDictionaryGetTypeID()))
        return false;

    const auto count = (size_t) CFDictionaryGetCount (scopeNames);
    std::vector<CFTypeRef> keys (count), values (count);
    CFDictionaryGetKeysAndValues (scopeNames, keys.data(), values.data());

    long largest = -1;
    // Only string values count, and invalid keys give -1, which never raises largest.
    for (size_t i = 0; i < count; ++i)
        if (cfIsA (values[i], CFStringGetTypeID()))
            largest = std::max (largest, elementIndexOfKey (keys[i]));

    bool added = false;
    // Grows, never shrinks: e.g. a key "5" with 2 elements makes 6.
    if (largest >= 0 && (UInt32) largest >= GetNumberOfElements())
    {
        SetNumberOfElements ((UInt32) largest + 1);
        added = true;
    }

    for (size_t i = 0; i < count; ++i)
    {
        const long index = elementIndexOfKey (keys[i]);
        if (index < 0 || ! cfIsA (values[i], CFStringGetTypeID()))
            continue;
        // GetElement may still return null, e.g. when a delegate handles the scope, and that name
        // is skipped.
        if (auto* element = GetElement ((UInt32) index))
            element->SetName ((CFStringRef) values[i]);
    }
    return added;
}
