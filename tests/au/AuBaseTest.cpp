// The instance base classes on their own, through a small effect: buffers, slicing, the state's
// parameter blob and element names, and the silence count-down.
#include "TestEffect.h"

#include "AuHost.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
// Render callback that writes n + 1000 × c into frame n of buffer c, so channel 0 reads 0, 1, 2, …
// and channel 1 reads 1000, 1001, …; a value such as 1511 therefore stands for channel 1, frame
// 511. Each buffer must be float and hold at least frames samples. Flags, time stamp and bus are
// ignored, and every call starts again from frame 0.
OSStatus ramp (void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* data)
{
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        for (UInt32 n = 0; n < frames; ++n)
            static_cast<float*> (data->mBuffers[c].mData)[n] = (float) (n + 1000 * c);
    return noErr;
}

// A TestEffect taken through the order the base classes need: PostConstructor first, then the
// output's buffer-allocation flag and the ramp input, and DoInitialize last, so both properties
// are in place before initialisation. Passing false leaves the output without memory of its own,
// which the repeated-time test relies on.
struct ReadyEffect
{
    explicit ReadyEffect (bool outputAllocates = true)
    {
        effect.PostConstructor();
        const UInt32 allocates = outputAllocates ? 1 : 0;
        // The property takes a UInt32 flag passed by address with its byte size; 1 lets the output
        // allocate, 0 does not.
        EXPECT_EQ (effect.DispatchSetProperty (kAudioUnitProperty_ShouldAllocateBuffer, kAudioUnitScope_Output, 0, &allocates, sizeof (allocates)), noErr);
        // The refCon is null because ramp never reads it.
        const AURenderCallbackStruct input { &ramp, nullptr };
        EXPECT_EQ (effect.DispatchSetProperty (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &input, sizeof (input)), noErr);
        EXPECT_EQ (effect.DoInitialize(), noErr);
    }
    TestEffect effect;
};

// Serialises each word with its most significant byte first, e.g. 3 becomes 00 00 00 03, the byte
// order of the saved parameter blob checked below. The caller owns the returned CFData and must
// release it.
CFDataRef bigEndianBlob (std::initializer_list<UInt32> words)
{
    std::vector<UInt8> bytes;
    for (UInt32 w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back ((UInt8) (w >> shift));
    return CFDataCreate (nullptr, bytes.data(), (CFIndex) bytes.size());
}

// Copies the float's four bytes into an integer so a parameter value can travel as one word of a
// blob; memcpy avoids reading the float through an integer pointer.
UInt32 bits (float f)
{
    UInt32 b;
    std::memcpy (&b, &f, 4);
    return b;
}

// A state dictionary for a zero component description with `data` and optional element names.
CFDictionaryRef stateWith (CFDataRef data, CFDictionaryRef names = nullptr)
{
    auto dict = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const SInt32 zero = 0;
    auto number = CFNumberCreate (nullptr, kCFNumberSInt32Type, &zero);
    for (auto* key : { "version", "subtype", "manufacturer" })
    {
        auto k = CFStringCreateWithCString (nullptr, key, kCFStringEncodingASCII);
        CFDictionarySetValue (dict, k, number);
        CFRelease (k);
    }
    // Released once, after the loop, because the dictionary retained it for each of the three
    // keys.
    CFRelease (number);
    auto k = CFStringCreateWithCString (nullptr, "data", kCFStringEncodingASCII);
    CFDictionarySetValue (dict, k, data);
    CFRelease (k);
    if (names != nullptr)
    {
        k = CFStringCreateWithCString (nullptr, "element-name", kCFStringEncodingASCII);
        CFDictionarySetValue (dict, k, names);
        CFRelease (k);
    }
    return dict;
}

// The status of GetParameter is ignored; v starts at -1, so a call that leaves it unwritten shows
// as -1 rather than as a plausible value.
float globalValue (AUBase& unit, AudioUnitParameterID id)
{
    float v = -1;
    unit.GetParameter (id, kAudioUnitScope_Global, 0, v);
    return v;
}
} // namespace

TEST (AuBufferList, StridesExternalMemoryAndCopiesWithinCapacity)
{
    const auto format = auhost::floatFormat (48000, 2);
    AUBufferList list;

    // Three stereo float frames are 12 bytes a channel, which the allocation rounds up to 16; 512
    // frames are exactly 2048 bytes a channel, 4096 in all.
    list.Allocate (format, 3);
    EXPECT_EQ (list.GetAllocatedBytes(), 2u * 16);
    list.Allocate (format, 512);
    EXPECT_EQ (list.GetAllocatedBytes(), 2u * 2048);
    // The prepared buffers lie back to back in the allocation: the second starts 2048 bytes after
    // the first.
    auto& prepared = list.PrepareBuffer (format, 512);
    EXPECT_EQ (static_cast<Byte*> (prepared.mBuffers[1].mData) - static_cast<Byte*> (prepared.mBuffers[0].mData), 2048);
    // 513 frames exceed the 512 allocated, so PrepareBuffer throws an OSStatus instead of handing
    // out a list.
    EXPECT_THROW (list.PrepareBuffer (format, 513), OSStatus);

    // A smaller external buffer is ignored; a larger one holds the frames its 16-byte strides allow.
    alignas (16) static Byte external[2 * 2048 + 40];
    // 4000 bytes are fewer than the 4096 already allocated, so the list keeps its own memory and
    // its byte count.
    list.UseExternalBuffer (format, { external, 4000 });
    EXPECT_EQ (list.GetAllocatedBytes(), 4096u);
    // The external memory is 2 × 2048 + 40 = 4136 bytes, 2068 per stream, which rounds down to
    // 2064 so that two streams use 4128.
    list.UseExternalBuffer (format, { external, sizeof (external) });
    EXPECT_EQ (list.GetAllocatedBytes(), 4128u);
    EXPECT_EQ (list.GetAllocatedFrames(), 516u) << "each stream starts on 16 bytes: 2064 bytes, 516 frames";
    // Preparing all 516 frames puts the first buffer at the very start of the external memory, not
    // in the list's own allocation.
    auto& onExternal = list.PrepareBuffer (format, list.GetAllocatedFrames());
    EXPECT_EQ (onExternal.mBuffers[0].mData, external);

    // Copies: never past the destination's byte size; extra buffers take the last source buffer.
    float a[4] {}, b[4] {}, c[4] {};
    // An AudioBufferList holds a variable number of buffers, so it is laid out in a byte vector
    // sized for three and then viewed through the struct.
    std::vector<UInt8> memory (audioBufferListSize (3));
    auto& target = *reinterpret_cast<AudioBufferList*> (memory.data());
    target.mNumberBuffers = 3;
    // Each buffer is channels, byte size, data; a can hold four floats but is declared as 8 bytes,
    // two floats, so the copy must stop at the declared size.
    target.mBuffers[0] = { 1, 8, a };
    target.mBuffers[1] = { 1, 16, b };
    target.mBuffers[2] = { 1, 16, c };
    // Re-preparing at 4 frames reuses the external memory; the source channels then hold 1 to 4
    // and 10 to 13.
    auto& source = list.PrepareBuffer (format, 4);
    for (int n = 0; n < 4; ++n)
    {
        static_cast<float*> (source.mBuffers[0].mData)[n] = 1.0f + n;
        static_cast<float*> (source.mBuffers[1].mData)[n] = 10.0f + n;
    }
    // The target has three buffers and the source two, so the third target buffer takes the
    // source's last buffer again.
    list.CopyBufferContentsTo (target);
    EXPECT_EQ (target.mBuffers[0].mDataByteSize, 8u);
    // a takes only 1 and 2, so a[2] keeps its 0; b[3] and c[3] both hold 13 from source channel 1,
    // and the 8-byte size is left as it was.
    EXPECT_EQ (a[1], 2.0f);
    EXPECT_EQ (a[2], 0.0f);
    EXPECT_EQ (b[3], 13.0f);
    EXPECT_EQ (c[3], 13.0f);
}

TEST (AuSilentTimeout, CountsDownLatencyAndTailWithoutOverflow)
{
    AUSilentTimeout timeout;
    // 0.001 s at 48000 Hz is 48 frames; one 64-frame silent block uses them up, so the first call
    // returns false and the second true.
    EXPECT_FALSE (timeout.Process (64, 0.001, 48000, true)) << "48 frames of tail: the first block still counts";
    EXPECT_TRUE (timeout.Process (64, 0.001, 48000, true));
    // With the last argument false the call returns false even after the count reached its end.
    EXPECT_FALSE (timeout.Process (64, 0.001, 48000, false));

    AUSilentTimeout huge;
    // 1.0e9 s at 48000 Hz is 4.8e13 frames, far past INT32_MAX, so the counter is clamped to
    // INT32_MAX and the first 64-frame block leaves INT32_MAX − 64.
    EXPECT_FALSE (huge.Process (64, 1.0e9, 48000, true));
    EXPECT_EQ (huge.mTimeoutCounter, INT32_MAX - 64);
    AUSilentTimeout endless;
    // An infinite time is clamped the same way instead of being converted as it is; two 64-frame
    // blocks leave INT32_MAX − 128.
    EXPECT_FALSE (endless.Process (64, std::numeric_limits<double>::infinity(), 48000, true));
    EXPECT_FALSE (endless.Process (64, std::numeric_limits<double>::infinity(), 48000, true));
    EXPECT_EQ (endless.mTimeoutCounter, INT32_MAX - 128);
}

TEST (AuBaseState, ParameterBlobIsWrittenAndReadSafely)
{
    TestEffect unit;
    unit.PostConstructor();

    CFPropertyListRef saved = nullptr;
    // SaveState hands back a property list that the test must release.
    ASSERT_EQ (unit.SaveState (&saved), noErr);
    auto k = CFStringCreateWithCString (nullptr, "data", kCFStringEncodingASCII);
    auto data = (CFDataRef) CFDictionaryGetValue ((CFDictionaryRef) saved, k);
    CFRelease (k);
    // Global element 0 (8 values) and output element 0 (parameter 100).
    ASSERT_EQ (CFDataGetLength (data), (12 + 8 * 8) + (12 + 8));
    // Skips the 76-byte global record so p points at the output record's header.
    const UInt8* p = CFDataGetBytePtr (data) + 12 + 8 * 8;
    // Scope 2 is the output scope, then element 0, a count of one, parameter id 100 and the
    // value's four bytes.
    const UInt8 output[] { 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 100, 0x3F, 0, 0, 0 };
    EXPECT_EQ (std::memcmp (p, output, sizeof (output)), 0);
    CFRelease (saved);

    // Each blob is scope, element, count, then id and value pairs; parameter3 is the global value
    // of parameter 3 after the restore. It is 0.0 in every refused case, even where a complete
    // record for parameter 3 precedes the fault, so a refused blob applies none of its records.
    struct Case { const char* name; CFDataRef blob; OSStatus expected; float parameter3; };
    // In id past the list the second pair names parameter 8, one past the global values 0 to 7. In
    // missing element ends the blob the second record names output element 7, which does not
    // exist, so reading stops there with noErr, parameter 3 keeps the first record's 0.7 and the
    // trailing 99 is never read. Count past the end asks for 0xFFFFFFFF pairs with one present.
    const Case cases[] {
        { "one value", bigEndianBlob ({ 0, 0, 1, 3, bits (1.0f) }), noErr, 1.0f },
        { "record cut short", bigEndianBlob ({ 0, 0, 2, 3, bits (0.7f), 4 }), kAudioUnitErr_InvalidPropertyValue, 0.0f },
        { "count past the end", bigEndianBlob ({ 0, 0, 0xFFFFFFFF, 3, bits (0.7f) }), kAudioUnitErr_InvalidPropertyValue, 0.0f },
        { "header cut short", bigEndianBlob ({ 0, 0, 1, 3, bits (0.7f), 0, 0 }), kAudioUnitErr_InvalidPropertyValue, 0.0f },
        { "scope 9 after a good record", bigEndianBlob ({ 0, 0, 1, 3, bits (0.7f), 9, 0, 0 }), kAudioUnitErr_InvalidScope, 0.0f },
        { "id past the list", bigEndianBlob ({ 0, 0, 2, 3, bits (0.7f), 8, bits (0.1f) }), kAudioUnitErr_InvalidParameter, 0.0f },
        { "missing element ends the blob", bigEndianBlob ({ 0, 0, 1, 3, bits (0.7f), 2, 7, 1, 3, bits (0.2f), 99 }), noErr, 0.7f },
    };

    // A fresh unit per case, so values left by one case cannot satisfy the next; the state retains
    // the blob, so both are released each round.
    for (auto& c : cases)
    {
        TestEffect fresh;
        fresh.PostConstructor();
        auto state = stateWith (c.blob);
        EXPECT_EQ (fresh.RestoreState (state), c.expected) << c.name;
        EXPECT_EQ (globalValue (fresh, 3), c.parameter3) << c.name;
        CFRelease (state);
        CFRelease (c.blob);
    }
}

TEST (AuBaseState, ElementNameKeysAreCheckedBeforeTheScopeGrows)
{
    TestEffect unit;
    unit.PostConstructor();

    auto inner = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // A negative number, two large numbers, a non-number and an empty string sit beside "3"; each
    // value is its own key, so an accepted name equals its key.
    for (auto* key : { "-1", "100000000", "4294967295", "3", "x", "" })
    {
        auto k = CFStringCreateWithCString (nullptr, key, kCFStringEncodingASCII);
        CFDictionarySetValue (inner, k, k);
        CFRelease (k);
    }
    auto names = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The scope key is kept until the end because it is the lookup key again in the saved state.
    auto scope = CFStringCreateWithCString (nullptr, "1", kCFStringEncodingASCII);
    CFDictionarySetValue (names, scope, inner);
    // An empty data blob carries no parameter records, so the restore changes only element names.
    auto empty = CFDataCreate (nullptr, nullptr, 0);
    auto state = stateWith (empty, names);

    ASSERT_EQ (unit.RestoreState (state), noErr);
    // Only "3" is accepted, so the input scope grows to four elements, 0 to 3, instead of to a
    // count taken from a rejected key.
    EXPECT_EQ (unit.Inputs().GetNumberOfElements(), 4u) << "only \"3\" names an element";
    EXPECT_STREQ (CFStringGetCStringPtr (unit.Inputs().GetElement (3)->GetName(), kCFStringEncodingASCII), "3");
    // Element 1 exists only because the scope grew to reach element 3, and it has no name.
    EXPECT_FALSE (unit.Inputs().GetElement (1)->HasName());

    CFPropertyListRef saved = nullptr;
    ASSERT_EQ (unit.SaveState (&saved), noErr);
    auto k = CFStringCreateWithCString (nullptr, "element-name", kCFStringEncodingASCII);
    auto savedNames = (CFDictionaryRef) CFDictionaryGetValue ((CFDictionaryRef) saved, k);
    auto savedInputs = (CFDictionaryRef) CFDictionaryGetValue (savedNames, scope);
    // Only element 3 has a name, so the saved input scope lists a single entry.
    EXPECT_EQ (CFDictionaryGetCount (savedInputs), 1);

    // The key k, the saved state and every object created in this test are owned here and released
    // together.
    for (CFTypeRef r : { (CFTypeRef) k, (CFTypeRef) saved, (CFTypeRef) state, (CFTypeRef) empty, (CFTypeRef) scope,
                         (CFTypeRef) names, (CFTypeRef) inner })
        CFRelease (r);
}

TEST (AuEffectBase, SlicesAtScheduledEventsAndRestoresTheBufferPointers)
{
    struct Case { const char* name; std::vector<AudioUnitParameterEvent> events; std::vector<UInt32> slices; int failOnSlice; };
    // Builds an immediate event for parameter id at frame offset with value 0.5.
    const auto at = [] (UInt32 offset, AudioUnitParameterID id = 1) {
        AudioUnitParameterEvent e {};
        e.parameter = id;
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate = { offset, 0.5f };
        return e;
    };
    // A ramp starting at frame 100, lasting 200 frames, from 0 to 1.
    AudioUnitParameterEvent rampEvent = at (0);
    rampEvent.eventType = kParameterEvent_Ramped;
    rampEvent.eventValues.ramp = { 100, 200, 0.0f, 1.0f };

    // The render is cut at each event frame in time order: events at 300, 20 and 128 give cuts at
    // 20, 128, 300 and the end at 512, so slices of 20, 108, 172 and 212. The ramp gives 100, its
    // 200 frames, then the last 212. With failOnSlice 2 the second slice is recorded, fails, and
    // no slice follows it.
    const Case cases[] {
        { "three events", { at (300), at (20), at (128) }, { 20, 108, 172, 212 }, 0 },
        { "ramp", { rampEvent }, { 100, 200, 212 }, 0 },
        { "second slice fails", { at (20), at (128) }, { 20, 108 }, 2 },
    };

    for (auto& c : cases)
    {
        ReadyEffect ready;
        auto& effect = ready.effect;
        effect.failOnSlice = c.failOnSlice;
        // Events are scheduled before DoRender so they apply to this render call.
        ASSERT_EQ (effect.ScheduleParameter (c.events.data(), (UInt32) c.events.size()), noErr);

        auhost::Buffers out (2, 512);
        auto& list = out.reset (512);
        // The data pointers are kept to check that they are back in place after slicing moved them
        // forward.
        const std::vector<void*> before { list.mBuffers[0].mData, list.mBuffers[1].mData };
        AudioTimeStamp t {};
        t.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        // Sample time 0 with the valid flag set, bus 0, 512 frames.
        const OSStatus result = effect.DoRender (flags, t, 0, 512, list);

        // A failing slice in TestEffect returns -99, and DoRender passes that status back.
        EXPECT_EQ (result, c.failOnSlice != 0 ? -99 : noErr) << c.name;
        EXPECT_EQ (effect.slices, c.slices) << c.name;
        // Even after a failed slice the list is handed back with its first pointers and the full
        // 512 × 4 bytes.
        EXPECT_EQ (list.mBuffers[0].mData, before[0]) << c.name;
        EXPECT_EQ (list.mBuffers[1].mDataByteSize, 512u * 4) << c.name;
        if (result == noErr)
        {
            // 1511 is the ramp's channel 1 value at frame 511, 511 + 1000.
            EXPECT_EQ (out.samples[1][511], 1511.0f) << c.name;
        }
    }
}

TEST (AuEffectBase, ChannelConfigurationsAndFormatClasses)
{
    TestEffect unit;
    unit.PostConstructor();
    ASSERT_EQ (unit.DoInitialize(), noErr) << "2 in, 2 out with no table";
    EXPECT_EQ (unit.GetCommonPCMFormat(), AUEffectBase::kPCMFormatFloat32);

    auto format = auhost::floatFormat (48000, 2);
    EXPECT_EQ (AUEffectBase::ClassifyFormat (format), AUEffectBase::kPCMFormatFloat32);
    // Adding the big-endian flag takes an otherwise float format out of the float class.
    format.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    EXPECT_EQ (AUEffectBase::ClassifyFormat (format), AUEffectBase::kPCMFormatOther);
    // 48000 Hz, linear PCM, signed integer, 6 bytes a packet, 1 frame a packet, 6 bytes a frame, 2
    // channels, 24 bits: 3-byte samples, which the classification puts with other formats.
    AudioStreamBasicDescription packed24 { 48000, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger, 6, 1, 6, 2, 24, 0 };
    EXPECT_EQ (AUEffectBase::ClassifyFormat (packed24), AUEffectBase::kPCMFormatOther);
}

TEST (ComponentBase, NestedOpenLocksRestoreTheInstanceType)
{
    // The value before the test, checked at the end to show the lockers left it unchanged for
    // other tests.
    const auto outer = ComponentBase::sNewInstanceType;
    {
        // Each locker keeps the static's value on entry and puts it back on exit, as the checks
        // after each scope show; the nested one is taken on the same thread.
        ComponentInitLocker first;
        ComponentBase::sNewInstanceType = ComponentBase::kAudioComponentInstance;
        {
            ComponentInitLocker nested; // the same thread takes the recursive lock again
            ComponentBase::sNewInstanceType = ComponentBase::kComponentMgrInstance;
            // A unit takes the instance type current when it is constructed.
            TestEffect unit;
            EXPECT_EQ (unit.InstanceType(), ComponentBase::kComponentMgrInstance);
        }
        // Leaving the nested scope put back the value set in the outer one, not the one from
        // before the test.
        EXPECT_EQ (ComponentBase::sNewInstanceType, ComponentBase::kAudioComponentInstance);
        TestEffect unit;
        EXPECT_EQ (unit.InstanceType(), ComponentBase::kAudioComponentInstance);
        EXPECT_EQ (unit.Version(), 1);
    }
    EXPECT_EQ (ComponentBase::sNewInstanceType, outer);
}

TEST (AuBase, RepeatedTimeNeverHandsBackWhatTheCallersBuffersHeld)
{
    // The ramp input makes every slice the same, so the tests look at what the caller is given.
    struct Case { const char* name; bool outputAllocates; int failOnSlice; float wanted; };
    // In the first case the output keeps no memory, so the repeat must still hand out the first
    // render's audio; 1005 is the ramp's channel 1 frame 5. In the second case the first render
    // failed, so the caller gets zeros rather than anything the first call left behind.
    const Case cases[] {
        { "the output keeps no memory of its own", false, 0, 1005.0f },
        { "the render at that time failed", true, 1, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReadyEffect ready (c.outputAllocates);
        auto& effect = ready.effect;
        effect.failOnSlice = c.failOnSlice;

        auhost::Buffers out (2, 64);
        AudioTimeStamp t {};
        // Both calls use sample time 512 with the valid flag, so the second is a repeat of the
        // first.
        t.mSampleTime = 512;
        t.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        // A failing slice returns -99, which the first render passes back.
        EXPECT_EQ (effect.DoRender (flags, t, 0, 64, out.reset (64)), c.failOnSlice != 0 ? -99 : noErr);

        // Filling with -7 makes any sample the repeat leaves untouched visible.
        for (auto& channel : out.samples)
            std::fill (channel.begin(), channel.end(), -7.0f);
        EXPECT_EQ (effect.DoRender (flags, t, 0, 64, out.reset (64)), noErr);
        // Only the first call's single 64-frame slice is recorded.
        EXPECT_EQ (effect.slices.size(), 1u) << "the repeat renders nothing";
        EXPECT_EQ (out.samples[1][5], c.wanted);
        // Channel 0 frame 63 holds the ramp's 63 when the first render succeeded, 0 when it
        // failed.
        EXPECT_EQ (out.samples[0][63], c.wanted == 0.0f ? 0.0f : 63.0f);
    }
}
