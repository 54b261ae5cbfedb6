// The Audio Unit module as a host drives it: lifecycle, audio, parameters, state and listeners,
// through the Component Manager entry and through the plug-in interface.
#include "AuTestSupport.h"

#include "AllocationCounter.h"
#include "RenderHost.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace au_test;

namespace
{
// Renders `frames` from `start` through the unit into host buffers; returns the status.
OSStatus renderInto (Unit& unit, UInt64 start, UInt32 frames, auhost::Buffers& out)
{
    // Bus 0, flags 0; the list comes from out.reset, so the result lands in out.samples.
    const auto t = timeAt (start);
    AudioUnitRenderActionFlags flags = 0;
    return unit.render (&flags, &t, 0, frames, &out.reset (frames));
}

// Copies the first frames samples of channel c; frames must not exceed the channel's length.
std::vector<float> samplesOf (const auhost::Buffers& b, size_t c, UInt32 frames)
{
    return std::vector<float> (b.samples[c].begin(), b.samples[c].begin() + frames);
}

// The ClassInfo property hands back a pointer, so the size is a pointer's size; the caller owns
// and releases the returned dictionary.
CFDictionaryRef saveState (Unit& unit)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof (state);
    EXPECT_EQ (unit.getProperty (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), noErr);
    EXPECT_TRUE (cfIsA (state, CFDictionaryGetTypeID()));
    return (CFDictionaryRef) state;
}

OSStatus restoreState (Unit& unit, CFPropertyListRef state)
{
    // The unit's status is returned as it is, so tests can expect refusals.
    return unit.set (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state);
}

// The caller owns the returned string.
CFStringRef key (const char* text) { return CFStringCreateWithCString (nullptr, text, kCFStringEncodingUTF8); }

SInt32 numberFor (CFDictionaryRef dict, const char* name)
{
    // The temporary key is released before returning; the value is read as a 32-bit number.
    auto k = key (name);
    SInt32 value = -12345;
    CFNumberGetValue ((CFNumberRef) CFDictionaryGetValue (dict, k), kCFNumberSInt32Type, &value);
    CFRelease (k);
    return value;
}

juce::MemoryBlock pluginStateOf (CFDictionaryRef dict)
{
    auto k = key ("jucePluginState");
    auto data = (CFDataRef) CFDictionaryGetValue (dict, k);
    CFRelease (k);
    EXPECT_TRUE (cfIsA (data, CFDataGetTypeID()));
    // The bytes are copied into the MemoryBlock, so the result stays valid after the dictionary is
    // released, which the VST3 comparison relies on.
    return juce::MemoryBlock (CFDataGetBytePtr (data), (size_t) CFDataGetLength (data));
}

// A copy of `dict` with `name` set to `value` (or removed when value is null).
CFDictionaryRef withEntry (CFDictionaryRef dict, const char* name, CFTypeRef value)
{
    // The original dictionary is left as it was; the caller releases the copy.
    auto copy = CFDictionaryCreateMutableCopy (nullptr, 0, dict);
    auto k = key (name);
    if (value != nullptr)
        CFDictionarySetValue (copy, k, value);
    else
        CFDictionaryRemoveValue (copy, k);
    CFRelease (k);
    return copy;
}

struct ListenerLog
{
    // Records each notification in arrival order; the refCon given when registering must be the
    // log itself.
    struct Call { AudioUnitPropertyID id; AudioUnitScope scope; AudioUnitElement element; };
    std::vector<Call> calls;

    static void record (void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
    {
        static_cast<ListenerLog*> (refCon)->calls.push_back ({ id, scope, element });
    }

    int count (AudioUnitPropertyID id) const
    {
        // Number of notifications recorded for one property.
        int n = 0;
        for (auto& c : calls)
            n += c.id == id ? 1 : 0;
        return n;
    }
};
} // namespace

// Every TEST_P in this file runs twice, once for each entry path, with the path's name in the test
// name.
INSTANTIATE_TEST_SUITE_P (AuModule, EachPath, ::testing::Values (Path::componentManager, Path::plugInInterface),
                          [] (const auto& info) { return std::string (pathName (info.param)); });

TEST_P (EachPath, LifecycleOpensFormatsInitialisesRendersAndCloses)
{
    Unit unit (module(), GetParam());
    ASSERT_EQ (unit.openStatus(), noErr);

    AudioStreamBasicDescription format {};
    // The output format before the host sets any: 44100 Hz stereo with the flags the test fixes.
    ASSERT_EQ (unit.get (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format), noErr);
    EXPECT_EQ (format.mSampleRate, 44100.0);
    EXPECT_EQ (format.mChannelsPerFrame, 2u);
    EXPECT_EQ (format.mFormatFlags, 0x29u);

    UInt32 maxFrames = 0;
    ASSERT_EQ (unit.get (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames), noErr);
    EXPECT_EQ (maxFrames, kMaxFrames);

    const auto wanted = auhost::floatFormat (kSampleRate, 2);
    ASSERT_EQ (unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, wanted), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, wanted), noErr);
    Float64 rate = 0;
    ASSERT_EQ (unit.get (kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, rate), noErr);
    EXPECT_EQ (rate, kSampleRate);

    auhost::Buffers out (2, 64);
    // Without initialisation the render is refused, although time and buffers are fine.
    EXPECT_EQ (renderInto (unit, 0, 64, out), kAudioUnitErr_Uninitialized);

    const AURenderCallbackStruct input { &signalInput, nullptr };
    ASSERT_EQ (unit.set (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, input), noErr);
    ASSERT_EQ (unit.initialize(), noErr);
    EXPECT_EQ (unit.initialize(), noErr) << "initialising twice is harmless";
    // Once initialised the output format can no longer be written.
    EXPECT_EQ (unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, auhost::floatFormat (44100.0, 2)),
               kAudioUnitErr_PropertyNotWritable);

    EXPECT_EQ (renderInto (unit, 0, 64, out), noErr);

    // Null data pointers: the unit hands out pointers into its own memory.
    const auto t = timeAt (64);
    AudioUnitRenderActionFlags flags = 0;
    // With null data pointers the unit fills in its own; 64 frames × 4 bytes is 256 bytes per
    // buffer.
    auto& list = out.nullList (64);
    ASSERT_EQ (unit.render (&flags, &t, 0, 64, &list), noErr);
    ASSERT_NE (list.mBuffers[0].mData, nullptr);
    ASSERT_NE (list.mBuffers[1].mData, nullptr);
    EXPECT_EQ (list.mBuffers[0].mDataByteSize, 256u);

    // A null flags pointer renders with flags 0.
    const auto t2 = timeAt (128);
    EXPECT_EQ (unit.render (nullptr, &t2, 0, 64, &out.reset (64)), noErr);

    // Uninitialising refuses renders again; initialising once more restores them.
    EXPECT_EQ (unit.uninitialize(), noErr);
    EXPECT_EQ (renderInto (unit, 192, 64, out), kAudioUnitErr_Uninitialized);
    EXPECT_EQ (unit.initialize(), noErr);
    EXPECT_EQ (renderInto (unit, 192, 64, out), noErr);
}

TEST_P (EachPath, AudioEqualsTheStripDrivenDirectlyAtEveryFrameCount)
{
    for (UInt32 channels : { 2u, 1u })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        auto unit = openReady (GetParam(), channels);
        DirectStrip direct ((int) channels);
        // One frame more than the maximum, so the last render is refused for its frame count and
        // not for a short buffer.
        auhost::Buffers out (channels, kMaxFrames + 1);
        std::vector<std::vector<float>> expected (channels);

        // Frame counts 1, 2, ... up to the maximum, one after another; the strip's Analog noise
        // comes from the C generator, seeded alike for both runs.
        std::vector<std::vector<float>> got (channels), want (channels);
        // Seeding before each run makes the unit and the direct strip draw the same noise in the
        // same order.
        std::srand (1);
        UInt64 start = 0;
        // Frame counts 1 to 63 one by one, then 64, 101, 138, … in steps of 37 while not past
        // kMaxFrames; each block starts where the last ended.
        for (UInt32 frames = 1; frames <= kMaxFrames; frames += frames < 64 ? 1 : 37)
        {
            ASSERT_EQ (renderInto (*unit, start, frames, out), noErr) << frames;
            for (UInt32 c = 0; c < channels; ++c)
                got[c].insert (got[c].end(), out.samples[c].begin(), out.samples[c].begin() + frames);
            start += frames;
        }
        ASSERT_EQ (renderInto (*unit, start, kMaxFrames, out), noErr);
        for (UInt32 c = 0; c < channels; ++c)
            got[c].insert (got[c].end(), out.samples[c].begin(), out.samples[c].begin() + kMaxFrames);
        // kMaxFrames is accepted and kMaxFrames + 1 refused with TooManyFramesToProcess.
        EXPECT_EQ (renderInto (*unit, start + kMaxFrames, kMaxFrames + 1, out), kAudioUnitErr_TooManyFramesToProcess);

        std::srand (1);
        start = 0;
        for (UInt32 frames = 1; frames <= kMaxFrames; frames += frames < 64 ? 1 : 37)
        {
            // The direct strip gets the same starts and lengths, so its output is joined block for
            // block like the unit's.
            direct.process (start, frames, expected);
            for (UInt32 c = 0; c < channels; ++c)
                want[c].insert (want[c].end(), expected[c].begin(), expected[c].end());
            start += frames;
        }
        direct.process (start, kMaxFrames, expected);
        for (UInt32 c = 0; c < channels; ++c)
            want[c].insert (want[c].end(), expected[c].begin(), expected[c].end());

        for (UInt32 c = 0; c < channels; ++c)
            EXPECT_EQ (firstDifference (got[c], want[c]), -1) << "channel " << c;
    }
}

TEST_P (EachPath, ScheduledEventsSliceTheBlockAtTheirFrames)
{
    struct Case
    {
        const char* name;
        AudioUnitParameterEvent event;
        std::vector<UInt32> slices; // the strip's blocks
        std::vector<float> valueBefore; // normalised value set before each block (NaN: none)
    };

    // Immediate event on global parameter 1 at frame 256, value 0.3.
    AudioUnitParameterEvent immediate {};
    immediate.scope = kAudioUnitScope_Global;
    immediate.parameter = 1;
    immediate.eventType = kParameterEvent_Immediate;
    immediate.eventValues.immediate = { 256, 0.3f };

    AudioUnitParameterEvent ramp = immediate;
    ramp.eventType = kParameterEvent_Ramped;
    // A ramp from frame 100 over 200 frames, from 0.2 to 0.6.
    ramp.eventValues.ramp = { 100, 200, 0.2f, 0.6f };

    const float none = std::nanf ("");
    // The immediate event cuts 512 frames at 256 and sets 0.3 before the second half. The ramp
    // cuts at 100 and 300; only its start value 0.2 is set before the 200-frame slice, and the
    // last 212 frames get no new value.
    const Case cases[] {
        { "immediate at 256", immediate, { 256, 256 }, { none, 0.3f } },
        { "ramp 100..300", ramp, { 100, 200, 212 }, { none, 0.2f, none } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto unit = openReady (GetParam());
        auhost::Buffers out (2, 512);

        // Seeded before the unit renders and again before the direct run, so both draw the same
        // noise.
        std::srand (1);
        ASSERT_EQ (unit->scheduleParameters (&c.event, 1), noErr);
        ASSERT_EQ (renderInto (*unit, 0, 512, out), noErr);

        DirectStrip direct (2);
        std::vector<std::vector<float>> block (2), want (2);
        std::srand (1);
        UInt64 start = 0;
        for (size_t i = 0; i < c.slices.size(); ++i)
        {
            // The direct strip sets a value only where valueBefore is not NaN, then renders the
            // same slice lengths.
            if (! std::isnan (c.valueBefore[i]))
                direct.setValue (1, c.valueBefore[i]);
            direct.process (start, c.slices[i], block);
            for (int ch = 0; ch < 2; ++ch)
                want[(size_t) ch].insert (want[(size_t) ch].end(), block[(size_t) ch].begin(), block[(size_t) ch].end());
            start += c.slices[i];
        }

        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (firstDifference (samplesOf (out, ch, 512), want[ch]), -1) << "channel " << ch;

        // The events applied to one render call only: the next renders whole.
        AudioUnitParameterValue value = 0;
        ASSERT_EQ (unit->getParameter (1, kAudioUnitScope_Global, 0, &value), noErr);
        // The parameter keeps what the event set: 0.3 for the immediate event, 0.2 for the ramp.
        EXPECT_FLOAT_EQ (value, c.valueBefore[1]);
    }
}

TEST_P (EachPath, BypassPassesInputAndInPlaceRendersTheSame)
{
    auto unit = openReady (GetParam());
    auhost::Buffers out (2, 256);

    ASSERT_EQ (unit->set (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, UInt32 (1)), noErr);
    UInt32 bypass = 0;
    ASSERT_EQ (unit->get (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, bypass), noErr);
    EXPECT_EQ (bypass, 1u);
    // Bypassed output is the input signal, sample for sample.
    ASSERT_EQ (renderInto (*unit, 0, 256, out), noErr);
    for (UInt32 c = 0; c < 2; ++c)
        for (UInt32 n = 0; n < 256; ++n)
            ASSERT_EQ (out.samples[c][n], signal (c, n));

    const UInt16 shortValue = 0;
    // A 2-byte value is refused because the property is a UInt32.
    EXPECT_EQ (unit->setProperty (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &shortValue, 2), kAudioUnitErr_InvalidPropertyValue);
    ASSERT_EQ (unit->set (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, UInt32 (0)), noErr);

    // In place: the output is rendered in the input's buffers; the audio is the strip's.
    ASSERT_EQ (unit->set (kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, UInt32 (1)), noErr);
    UInt32 inPlace = 0;
    ASSERT_EQ (unit->get (kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace), noErr);
    EXPECT_EQ (inPlace, 1u);
    // The unit is reset before the in-place render, and the direct strip is reset the same way
    // below.
    ASSERT_EQ (unit->reset (kAudioUnitScope_Global, 0), noErr);

    std::srand (1);
    ASSERT_EQ (renderInto (*unit, 0, 256, out), noErr);
    DirectStrip direct (2);
    direct.strip->reset();   // as the unit's reset did
    std::vector<std::vector<float>> want (2);
    std::srand (1);
    direct.process (0, 256, want);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ (firstDifference (samplesOf (out, c, 256), want[c]), -1);
}

TEST_P (EachPath, RendersFromAConnectedUnit)
{
    // The source passes its input through (bypassed); the destination pulls from it.
    auto source = openReady (Path::componentManager);
    // Bypassed, the source's output is its own input passed through.
    ASSERT_EQ (source->set (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, UInt32 (1)), noErr);

    Unit unit (module(), GetParam());
    const auto format = auhost::floatFormat (kSampleRate, 2);
    // Only the output format is set; the input format comes from the connection.
    ASSERT_EQ (unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format), noErr);
    // The source unit's output 0 feeds this unit's input 0.
    const AudioUnitConnection connection { source->handle(), 0, 0 };
    ASSERT_EQ (unit.set (kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, connection), noErr);

    AudioStreamBasicDescription input {};
    ASSERT_EQ (unit.get (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, input), noErr);
    EXPECT_EQ (input.mSampleRate, kSampleRate) << "the input takes the source's format";
    ASSERT_EQ (unit.initialize(), noErr);

    auhost::Buffers out (2, 512);
    std::srand (1);
    ASSERT_EQ (renderInto (unit, 0, 512, out), noErr);

    // Expected audio is the direct strip over the same 512 frames with the same seed.
    DirectStrip direct (2);
    std::vector<std::vector<float>> want (2);
    std::srand (1);
    direct.process (0, 512, want);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ (firstDifference (samplesOf (out, c, 512), want[c]), -1);

    // Disconnected: no input.
    ASSERT_EQ (unit.uninitialize(), noErr);
    const AudioUnitConnection none { nullptr, 0, 0 };
    // The connection is changed while uninitialised; a null source removes it, and the render is
    // then refused with NoConnection.
    ASSERT_EQ (unit.set (kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, none), noErr);
    ASSERT_EQ (unit.initialize(), noErr);
    EXPECT_EQ (renderInto (unit, 512, 512, out), kAudioUnitErr_NoConnection);
}

TEST_P (EachPath, ClassInfoSavesAndRestoresEveryParameter)
{
    auto unit = openReady (GetParam());
    // Five parameters are set to chosen values so the restore has something to carry over.
    const std::pair<AudioUnitParameterID, float> settings[] { { 1, 0.3f }, { 5, 0.75f }, { 20, 0.1f }, { 34, 3.0f }, { 61, 2.0f } };
    for (auto [id, value] : settings)
        ASSERT_EQ (unit->setParameter (id, kAudioUnitScope_Global, 0, value, 0), noErr);

    auto state = saveState (*unit);
    const auto description = auhost::hostDescription();
    // Version 0; type, subtype and manufacturer are the host's description of this component.
    EXPECT_EQ (numberFor (state, "version"), 0);
    EXPECT_EQ (numberFor (state, "type"), (SInt32) description.componentType);
    EXPECT_EQ (numberFor (state, "subtype"), (SInt32) description.componentSubType);
    EXPECT_EQ (numberFor (state, "manufacturer"), (SInt32) description.componentManufacturer);
    {
        auto k = key ("data");
        // One record: global element 0 with its 62 values.
        EXPECT_EQ (CFDataGetLength ((CFDataRef) CFDictionaryGetValue (state, k)), 12 + 8 * kNumParameters);
        CFRelease (k);
        k = key ("name");
        EXPECT_STREQ (CFStringGetCStringPtr ((CFStringRef) CFDictionaryGetValue (state, k), kCFStringEncodingUTF8), "Untitled");
        CFRelease (k);
    }
    const auto blob = pluginStateOf (state);
    ASSERT_GT (blob.getSize(), 8u);
    // The plug-in's own state must start with the four characters "VC2!" and be longer than 8
    // bytes.
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);

    Unit fresh (module(), GetParam());
    // A unit never initialised takes the state and then matches the saved unit on every one of the
    // kNumParameters values.
    ASSERT_EQ (restoreState (fresh, state), noErr);
    for (AudioUnitParameterID id = 0; id < (AudioUnitParameterID) kNumParameters; ++id)
    {
        AudioUnitParameterValue a = -1, b = -2;
        ASSERT_EQ (unit->getParameter (id, kAudioUnitScope_Global, 0, &a), noErr);
        ASSERT_EQ (fresh.getParameter (id, kAudioUnitScope_Global, 0, &b), noErr);
        EXPECT_EQ (a, b) << "parameter " << id;
    }

    // Foreign and malformed dictionaries change nothing.
    const SInt32 one = 1, other = 0x41424344;
    auto numberOne = CFNumberCreate (nullptr, kCFNumberSInt32Type, &one);
    auto otherCode = CFNumberCreate (nullptr, kCFNumberSInt32Type, &other);
    auto text = key ("text");
    const UInt8 junk[] { 1, 2, 3 };
    auto junkData = CFDataCreate (nullptr, junk, 3);
    struct Refused { const char* name; CFDictionaryRef dict; };
    const Refused refused[] {
        { "version 1", withEntry (state, "version", numberOne) },
        { "no version", withEntry (state, "version", nullptr) },
        { "version as text", withEntry (state, "version", text) },
        { "other subtype", withEntry (state, "subtype", otherCode) },
        { "other manufacturer", withEntry (state, "manufacturer", otherCode) },
        { "no manufacturer", withEntry (state, "manufacturer", nullptr) },
        { "with part", withEntry (state, "part", numberOne) },
        { "name not text", withEntry (state, "name", numberOne) },
        { "element-name not a dictionary", withEntry (state, "element-name", text) },
        { "plug-in state not data", withEntry (state, "jucePluginState", text) },
    };

    // Parameter 1 is set to 0.9 first; still reading 0.9 after all refusals shows none of them
    // changed it.
    ASSERT_EQ (fresh.setParameter (1, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    for (auto& r : refused)
    {
        EXPECT_EQ (restoreState (fresh, r.dict), kAudioUnitErr_InvalidPropertyValue) << r.name;
        CFRelease (r.dict);
    }
    EXPECT_EQ (restoreState (fresh, (CFTypeRef) text), kAudioUnitErr_InvalidPropertyValue) << "not a dictionary";
    EXPECT_EQ (restoreState (fresh, nullptr), kAudioUnitErr_InvalidPropertyValue) << "null";
    AudioUnitParameterValue value = 0;
    ASSERT_EQ (fresh.getParameter (1, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_FLOAT_EQ (value, 0.9f);

    // A missing "type" is accepted; unreadable plug-in state changes no parameter.
    auto noType = withEntry (state, "type", nullptr);
    EXPECT_EQ (restoreState (fresh, noType), noErr);
    auto junkState = withEntry (state, "jucePluginState", junkData);
    ASSERT_EQ (fresh.setParameter (1, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    EXPECT_EQ (restoreState (fresh, junkState), noErr);
    ASSERT_EQ (fresh.getParameter (1, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_FLOAT_EQ (value, 0.9f);

    // The dictionaries from withEntry in the refused list were released in the loop; the rest are
    // released here.
    for (CFTypeRef r : { (CFTypeRef) noType, (CFTypeRef) junkState, (CFTypeRef) numberOne, (CFTypeRef) otherCode,
                         (CFTypeRef) text, (CFTypeRef) junkData, (CFTypeRef) state })
        CFRelease (r);
}

TEST (AuModule, PluginStateEqualsWhatTheVst3BundleSaves)
{
    auto unit = openReady (Path::plugInInterface);
    // Parameter 1 at 0.3 through the AU, and below at 0.3 through the VST3, as an id=value text.
    ASSERT_EQ (unit->setParameter (1, kAudioUnitScope_Global, 0, 0.3f, 0), noErr);
    auto state = saveState (*unit);
    const auto blob = pluginStateOf (state);
    CFRelease (state);

    auto vst3 = renderhost::loadVst3 (juce::File (CORVEX_VST3_BUNDLE), kSampleRate, 512);
    ASSERT_NE (vst3, nullptr);
    renderhost::setParameterNormalised (*vst3, "1=0.3");
    // Changes are delivered before the VST3 state is read.
    renderhost::deliverPluginChanges (*vst3);

    juce::MemoryBlock hostState;
    vst3->getStateInformation (hostState);
    // The VST3 state is XML whose IComponent child holds the component stream in base64.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock component;
    auto* child = xml->getChildByName ("IComponent");
    ASSERT_NE (child, nullptr);
    component.fromBase64Encoding (child->getAllSubText());

    // The VST3 stream starts with the strip's blob; the VST3 wrapper appends its own data.
    ASSERT_GE (component.getSize(), blob.getSize());
    // The AU's plug-in blob must be a prefix of the VST3 component stream.
    EXPECT_EQ (std::memcmp (component.getData(), blob.getData(), blob.getSize()), 0);
}

TEST_P (EachPath, ListenersHearTheAnnouncedChanges)
{
    Unit unit (module(), GetParam());
    ListenerLog log;
    // Six properties share one log.
    for (AudioUnitPropertyID id : { kAudioUnitProperty_StreamFormat, kAudioUnitProperty_MaximumFramesPerSlice,
                                    kAudioUnitProperty_PresentPreset, kAudioUnitProperty_LastRenderError,
                                    kAudioUnitProperty_ContextName, kAudioUnitProperty_SetRenderCallback })
        ASSERT_EQ (unit.addPropertyListener (id, &ListenerLog::record, &log), noErr);

    ASSERT_EQ (unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, auhost::floatFormat (kSampleRate, 2)), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, auhost::floatFormat (kSampleRate, 2)), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32 (512)), noErr);
    auto name = key ("Track 1");
    ASSERT_EQ (unit.set (kAudioUnitProperty_ContextName, kAudioUnitScope_Global, 0, name), noErr);
    CFRelease (name);
    const AURenderCallbackStruct input { &signalInput, nullptr };
    ASSERT_EQ (unit.set (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, input), noErr);

    // Two format writes give two notifications, the first for the input scope, which was written
    // first.
    EXPECT_EQ (log.count (kAudioUnitProperty_StreamFormat), 2);
    EXPECT_EQ (log.calls[0].scope, kAudioUnitScope_Input);
    EXPECT_EQ (log.count (kAudioUnitProperty_MaximumFramesPerSlice), 1);
    EXPECT_EQ (log.count (kAudioUnitProperty_ContextName), 1);
    EXPECT_EQ (log.count (kAudioUnitProperty_SetRenderCallback), 1);

    auto state = saveState (unit);
    // Restoring the state announces the present preset once.
    ASSERT_EQ (restoreState (unit, state), noErr);
    CFRelease (state);
    EXPECT_EQ (log.count (kAudioUnitProperty_PresentPreset), 1);

    // A render error is announced once, until the host reads it.
    ASSERT_EQ (unit.initialize(), noErr);
    auhost::Buffers out (2, 1024);
    // 1000 frames exceed the 512 set as maximum; the buffers hold 1024, so the refusal is for the
    // frame count.
    EXPECT_EQ (renderInto (unit, 0, 1000, out), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ (renderInto (unit, 0, 1000, out), kAudioUnitErr_TooManyFramesToProcess);
    // Two failures, one notification: the error is announced once until it is read.
    EXPECT_EQ (log.count (kAudioUnitProperty_LastRenderError), 1);
    OSStatus error = 0;
    // The first read returns the error and clears it, so the second returns noErr.
    ASSERT_EQ (unit.get (kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, error), noErr);
    EXPECT_EQ (error, kAudioUnitErr_TooManyFramesToProcess);
    ASSERT_EQ (unit.get (kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, error), noErr);
    EXPECT_EQ (error, noErr);

    // Removed listeners hear nothing more.
    ASSERT_EQ (unit.removePropertyListener (kAudioUnitProperty_LastRenderError, &ListenerLog::record, &log), noErr);
    EXPECT_EQ (renderInto (unit, 0, 1000, out), kAudioUnitErr_TooManyFramesToProcess);
    // After the listener is removed a further failure adds no notification.
    EXPECT_EQ (log.count (kAudioUnitProperty_LastRenderError), 1);
}

struct SelfRemovingListener
{
    Unit* unit;
    int calls = 0;

    static void ignore (void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {}

    // On each call removes its own registration for that property and adds 64 listeners for
    // properties 1000 to 1063, so the list changes while the unit walks it.
    static void changed (void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
    {
        auto* self = static_cast<SelfRemovingListener*> (refCon);
        ++self->calls;
        self->unit->removePropertyListener (id, &changed, refCon);
        for (AudioUnitPropertyID i = 0; i < 64; ++i) // the list grows while it is walked
            self->unit->addPropertyListener (1000 + i, &ignore, nullptr);
    }
};

TEST_P (EachPath, ListenerThatRemovesItselfDuringANotification)
{
    Unit unit (module(), GetParam());
    SelfRemovingListener self { &unit };
    ASSERT_EQ (unit.addPropertyListener (kAudioUnitProperty_MaximumFramesPerSlice, &SelfRemovingListener::changed, &self), noErr);
    // Registered twice with the same function and refCon; one change reaches both.
    ASSERT_EQ (unit.addPropertyListener (kAudioUnitProperty_MaximumFramesPerSlice, &SelfRemovingListener::changed, &self), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32 (256)), noErr);
    EXPECT_EQ (self.calls, 2) << "the walk runs over the list as it was";
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32 (512)), noErr);
    EXPECT_EQ (self.calls, 2) << "both registrations were removed";
}

TEST_P (EachPath, RenderPathAllocatesNothingAfterInitialisation)
{
    auto unit = openReady (GetParam());
    // A render notify that does nothing, so the notification path is part of what is measured.
    const auto notify = +[] (void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) -> OSStatus { return noErr; };
    ASSERT_EQ (unit->addRenderNotify (notify, nullptr), noErr);
    auhost::Buffers out (2, 512);
    // A first render outside the count.
    ASSERT_EQ (renderInto (*unit, 0, 512, out), noErr);

    AudioUnitParameterEvent event {};
    event.eventType = kParameterEvent_Immediate;
    event.parameter = 1;
    event.eventValues.immediate = { 100, 0.4f };

    size_t allocations = 0;
    for (UInt64 block = 1; block < 40; ++block)
    {
        // Scheduling happens before the counter starts, so only two renders are measured: 512
        // frames into caller buffers, then a 256-frame repeat at the same time with null pointers.
        ASSERT_EQ (unit->scheduleParameters (&event, 1), noErr);
        allocation_counter::ScopedAllocationCount count;
        const auto t = timeAt (block * 512);
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ (unit->render (&flags, &t, 0, 512, &out.reset (512)), noErr);
        auto& list = out.nullList (256);
        ASSERT_EQ (unit->render (&flags, &t, 0, 256, &list), noErr);
        allocations += count.count();
    }
    EXPECT_EQ (allocations, 0u);
}

TEST_P (EachPath, RefusesBadCallsWithTheirStatus)
{
    auto unit = openReady (GetParam());
    auhost::Buffers out (2, 64);
    UInt32 size = 0;
    Boolean writable = false;
    AudioUnitParameterValue value = 0;
    CFPropertyListRef state = nullptr;
    const auto t = timeAt (0);
    AudioUnitRenderActionFlags flags = 0;
    const UInt32 word = 1;
    UInt8 layout[32] {};
    // 32 zero bytes viewed as a channel layout that claims 1000 channel descriptions, which 32
    // bytes cannot hold; the same bytes serve as a 20-byte format and as external memory.
    reinterpret_cast<AudioChannelLayout*> (layout)->mNumberChannelDescriptions = 1000;

    struct Case { const char* name; OSStatus got; OSStatus expected; };
    // Every call runs as the array is built, in order, against one initialised unit. Parameter ids
    // run 0 to 61, so 62 is past the end; 20 bytes are short of an AudioStreamBasicDescription's
    // 40; 4 bytes cannot hold the property list pointer; factory presets are 0 to 10, so 11 is
    // refused.
    const Case cases[] {
        { "read with no size", unit->getProperty (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &value, nullptr), kAudio_ParamError },
        { "write with data and no size", unit->setProperty (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &word, 0), kAudio_ParamError },
        { "parameter into null", unit->getParameter (1, kAudioUnitScope_Global, 0, nullptr), kAudio_ParamError },
        { "parameter 62", unit->getParameter (62, kAudioUnitScope_Global, 0, &value), kAudioUnitErr_InvalidParameter },
        { "set parameter 999", unit->setParameter (999, kAudioUnitScope_Global, 0, 0.5f, 0), kAudioUnitErr_InvalidParameter },
        { "parameter in scope 9", unit->getParameter (1, 9, 0, &value), kAudioUnitErr_InvalidScope },
        { "parameter of input 4", unit->getParameter (1, kAudioUnitScope_Input, 4, &value), kAudioUnitErr_InvalidElement },
        { "render without time", unit->render (&flags, nullptr, 0, 64, &out.reset (64)), kAudio_ParamError },
        { "render without buffers", unit->render (&flags, &t, 0, 64, nullptr), kAudio_ParamError },
        { "render bus 1", unit->render (&flags, &t, 1, 64, &out.reset (64)), kAudioUnitErr_InvalidElement },
        { "class info on input", unit->getPropertyInfo (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Input, 0, &size, &writable), kAudioUnitErr_InvalidScope },
        { "class info of element 5", unit->getPropertyInfo (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 5, &size, &writable), kAudioUnitErr_InvalidElement },
        { "class info into 4 bytes", [&] { UInt32 s = 4; return unit->getProperty (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &s); }(), kAudio_ParamError },
        { "format in scope 7", unit->getPropertyInfo (kAudioUnitProperty_StreamFormat, 7, 0, &size, &writable), kAudioUnitErr_InvalidScope },
        { "format of 20 bytes", unit->setProperty (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, layout, 20), kAudioUnitErr_InvalidPropertyValue },
        { "max frames of 2 bytes", unit->setProperty (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &word, 2), kAudioUnitErr_InvalidPropertyValue },
        { "max frames while initialised", unit->set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32 (64)), kAudioUnitErr_Initialized },
        { "layout of 8 bytes", unit->setProperty (kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Output, 0, layout, 8), kAudioUnitErr_InvalidPropertyValue },
        { "layout claiming 1000 channels", unit->setProperty (kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Output, 0, layout, 32), kAudioUnitErr_InvalidPropertyValue },
        { "class info of 4 bytes", unit->setProperty (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &word, 4), kAudioUnitErr_InvalidPropertyValue },
        { "element name of output 3", unit->getPropertyInfo (kAudioUnitProperty_ElementName, kAudioUnitScope_Output, 3, &size, &writable), kAudioUnitErr_InvalidElement },
        { "unknown property", unit->getPropertyInfo (4242, kAudioUnitScope_Global, 0, &size, &writable), kAudioUnitErr_InvalidProperty },
        { "external buffer unaligned", [&] { const AudioUnitExternalBuffer b { layout + 1, 16 }; return unit->set (kAudioUnitProperty_SetExternalBuffer, kAudioUnitScope_Output, 0, b); }(), kAudio_ParamError },
        { "preset -1 without name", [&] { const AUPreset p { -1, nullptr }; return unit->set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, p); }(), kAudioUnitErr_InvalidPropertyValue },
        { "preset 11", [&] { const AUPreset p { 11, nullptr }; return unit->set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, p); }(), kAudioUnitErr_InvalidPropertyValue },
    };
    for (auto& c : cases)
        EXPECT_EQ (c.got, c.expected) << c.name;

    // Buffers must all have memory or none: a mix is refused.
    auto& mixed = out.reset (64);
    // One buffer without memory and one with it is refused.
    mixed.mBuffers[1].mData = nullptr;
    EXPECT_EQ (unit->render (&flags, &t, 0, 64, &mixed), kAudio_ParamError);
    // One byte short is refused.
    auto& shortList = out.reset (64);
    // 64 frames need 256 bytes; 255 is refused.
    shortList.mBuffers[0].mDataByteSize = 255;
    EXPECT_EQ (unit->render (&flags, &t, 0, 64, &shortList), kAudio_ParamError);
}

TEST (AuModule, ComponentManagerSelectorsAndMidi)
{
    Unit unit (module(), Path::componentManager);
    ASSERT_EQ (unit.openStatus(), noErr);

    EXPECT_EQ (unit.call (kComponentVersionSelect, {}), 0x00010200);
    // CanDo answers 1 for render and 0 for MIDI events.
    EXPECT_EQ (unit.call (kComponentCanDoSelect, { (uintptr_t) kAudioUnitRenderSelect }), 1);
    EXPECT_EQ (unit.call (kComponentCanDoSelect, { (uintptr_t) kMusicDeviceMIDIEventSelect }), 0);
    // The remove-listener selector and the unknown selector 8 are refused as bad selectors on this
    // path.
    EXPECT_EQ (unit.call (kAudioUnitRemovePropertyListenerSelect, {}), badComponentSelector);
    EXPECT_EQ (unit.call (8, {}), badComponentSelector);
    // MIDI events are answered PropertyNotInUse, and SysEx on an uninitialised unit Uninitialized.
    EXPECT_EQ (unit.call (kMusicDeviceMIDIEventSelect, { 0x93, 60, 100, 0 }), kAudioUnitErr_PropertyNotInUse);
    const UInt8 sysex[] { 0xF0, 0x7E, 0xF7 };
    EXPECT_EQ (unit.call (kMusicDeviceSysExSelect, { (uintptr_t) sysex, 3 }), kAudioUnitErr_Uninitialized);

    // The fast-dispatch functions of a Component Manager instance.
    AudioUnitGetParameterProc getParameter = nullptr;
    // For FastDispatch the element is the selector; the function returned takes the instance
    // storage, not the handle.
    ASSERT_EQ (unit.get (kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, kAudioUnitGetParameterSelect, getParameter), noErr);
    AudioUnitParameterValue value = -1;
    // Null storage and a null output are both ParamError; id 99 is InvalidParameter.
    EXPECT_EQ (getParameter (nullptr, 1, 0, 0, &value), kAudio_ParamError);
    EXPECT_EQ (getParameter (GetComponentInstanceStorage (unit.handle()), 1, 0, 0, nullptr), kAudio_ParamError);
    EXPECT_EQ (getParameter (GetComponentInstanceStorage (unit.handle()), 99, 0, 0, &value), kAudioUnitErr_InvalidParameter);
    MusicDeviceMIDIEventProc midi = nullptr;
    ASSERT_EQ (unit.get (kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, kMusicDeviceMIDIEventSelect, midi), noErr);
    EXPECT_EQ (midi (GetComponentInstanceStorage (unit.handle()), 0x90, 60, 100, 0), kAudioUnitErr_PropertyNotInUse);

    // The plug-in interface has no fast dispatch, and hands out a remover for selector 11.
    Unit other (module(), Path::plugInInterface);
    UInt32 size = 0;
    // The plug-in interface refuses the FastDispatch property and offers no MIDI method.
    EXPECT_EQ (other.getPropertyInfo (kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, 0, &size, nullptr), kAudioUnitErr_InvalidProperty);
    EXPECT_NE (other.method (kAudioUnitRemovePropertyListenerSelect), nullptr);
    EXPECT_EQ (other.method (kMusicDeviceMIDIEventSelect), nullptr);
}

TEST_P (EachPath, ParametersPresetsAndTexts)
{
    Unit unit (module(), GetParam());
    UInt32 size = 0;
    ASSERT_EQ (unit.getPropertyInfo (kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr), noErr);
    // 4 bytes per parameter id, one id per parameter.
    EXPECT_EQ (size, 4u * kNumParameters);

    // The plug-in created directly with the AU wrapper type gives the names, steps and texts to
    // compare against.
    auto strip = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_AudioUnit);
    for (int i = 0; i < kNumParameters; ++i)
    {
        AudioUnitParameterInfo info {};
        UInt32 infoSize = sizeof (info);
        ASSERT_EQ (unit.getProperty (kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, (UInt32) i, &info, &infoSize), noErr);
        auto* p = strip->getParameters()[i];
        // Names are compared at 51 characters at most.
        EXPECT_EQ (juce::String (info.name), p->getName (51)) << i;
        const int steps = p->getNumSteps();
        // A step count of 1 or fewer, or the int maximum, counts as continuous and runs 0 to 1,
        // Generic; otherwise, e.g. 3 steps, the maximum is 2, the unit Indexed, and three value
        // strings are listed.
        const bool stepped = steps > 1 && steps < 0x7fffffff;
        EXPECT_EQ (info.maxValue, stepped ? (float) (steps - 1) : 1.0f) << i;
        EXPECT_EQ (info.unit, stepped ? kAudioUnitParameterUnit_Indexed : kAudioUnitParameterUnit_Generic) << i;
        CFRelease (info.cfNameString);

        AudioUnitParameterStringFromValue text {};
        text.inParamID = (UInt32) i;
        ASSERT_EQ (unit.get (kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, text), noErr);
        // Text for the current value equals the plug-in's own text for that value.
        EXPECT_EQ (juce::String::fromUTF8 (CFStringGetCStringPtr (text.outString, kCFStringEncodingUTF8)),
                   p->getText (p->getValue(), 256)) << i;
        CFRelease (text.outString);

        if (stepped)
        {
            CFArrayRef strings = nullptr;
            ASSERT_EQ (unit.get (kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, (UInt32) i, strings), noErr);
            EXPECT_EQ (CFArrayGetCount (strings), steps);
            CFRelease (strings);
        }
    }

    CFArrayRef presets = nullptr;
    ASSERT_EQ (unit.get (kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, presets), noErr);
    // Eleven factory presets numbered 0 to 10, named as the plug-in's programs.
    ASSERT_EQ (CFArrayGetCount (presets), 11);
    for (int i = 0; i < 11; ++i)
    {
        auto* preset = static_cast<const AUPreset*> (CFArrayGetValueAtIndex (presets, i));
        EXPECT_EQ (preset->presetNumber, i);
        EXPECT_EQ (juce::String::fromUTF8 (CFStringGetCStringPtr (preset->presetName, kCFStringEncodingUTF8)), strip->getProgramName (i));
    }
    CFRelease (presets);

    const AUPreset third { 3, nullptr };
    ASSERT_EQ (unit.set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, third), noErr);
    AUPreset present {};
    // Preset 3 reads back as 3; the returned name is released.
    ASSERT_EQ (unit.get (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, present), noErr);
    EXPECT_EQ (present.presetNumber, 3);
    CFRelease (present.presetName);
}

TEST_P (EachPath, RepeatedTimesRenderOnceUnlessTheTimeIsNotValid)
{
    auto unit = openReady (GetParam());
    DirectStrip direct (2);
    std::vector<std::vector<float>> first (2), second (2);
    std::srand (1);
    // Two consecutive 64-frame blocks from the direct strip: first, then the block after it.
    direct.process (0, 64, first);
    direct.process (0, 64, second);

    // A valid repeated time hands back the slice already rendered.
    std::srand (1);
    auhost::Buffers out (2, 64);
    const auto t = timeAt (0);
    AudioUnitRenderActionFlags flags = 0;
    auto& a = out.nullList (64);
    // Null pointers, so the unit's own memory is read right after each call.
    ASSERT_EQ (unit->render (&flags, &t, 0, 64, &a), noErr);
    const std::vector<float> once (static_cast<float*> (a.mBuffers[0].mData), static_cast<float*> (a.mBuffers[0].mData) + 64);
    auto& b = out.nullList (64);
    ASSERT_EQ (unit->render (&flags, &t, 0, 64, &b), noErr);
    const std::vector<float> cached (static_cast<float*> (b.mBuffers[0].mData), static_cast<float*> (b.mBuffers[0].mData) + 64);
    EXPECT_EQ (firstDifference (once, first[0]), -1);
    EXPECT_EQ (firstDifference (cached, first[0]), -1);

    // Without a valid sample time every call renders the next slice.
    auto fresh = openReady (GetParam());
    std::srand (1);
    AudioTimeStamp noTime {};
    // A time whose flags are 0: both calls render, so the second gives the strip's second block.
    ASSERT_EQ (fresh->render (&flags, &noTime, 0, 64, &out.reset (64)), noErr);
    ASSERT_EQ (fresh->render (&flags, &noTime, 0, 64, &out.reset (64)), noErr);
    EXPECT_EQ (firstDifference (samplesOf (out, 0, 64), second[0]), -1);
}

TEST_P (EachPath, RepeatedTimeGivesTheCallerTheFirstRendersSliceAgain)
{
    constexpr UInt32 frames = 64;
    // Buffers are filled with this before each render, so a sample the unit left untouched shows.
    constexpr float garbage = 12345.0f;
    DirectStrip direct (2);
    std::vector<std::vector<float>> first (2), next (2);
    std::srand (1);
    direct.process (0, frames, first);
    direct.process (frames, frames, next);

    enum Output { callerBuffers, nullPointers };
    struct Case { const char* name; Output firstOutput, repeatOutput; bool inPlace; UInt32 repeatFrames; };
    const Case cases[] {
        { "caller's buffers twice", callerBuffers, callerBuffers, false, frames },
        { "caller's buffers, then null pointers", callerBuffers, nullPointers, false, frames },
        { "null pointers, then caller's buffers", nullPointers, callerBuffers, false, frames },
        { "in place, caller's buffers twice", callerBuffers, callerBuffers, true, frames },
        { "in place, caller's buffers, then null pointers", callerBuffers, nullPointers, true, frames },
        { "a shorter repeat", callerBuffers, callerBuffers, false, 40 },
    };

    // Fills the buffers with garbage, renders, checks each byte size is n × 4, then copies what
    // the list points at, the caller's memory or the unit's.
    const auto render = [&] (Unit& unit, UInt64 start, UInt32 n, Output output, auhost::Buffers& buffers) {
        for (auto& channel : buffers.samples)
            std::fill (channel.begin(), channel.end(), garbage);
        auto& list = output == callerBuffers ? buffers.reset (n) : buffers.nullList (n);
        const auto t = timeAt (start);
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ (unit.render (&flags, &t, 0, n, &list), noErr);

        std::vector<std::vector<float>> got (2);
        for (UInt32 c = 0; c < 2; ++c)
        {
            EXPECT_EQ (list.mBuffers[c].mDataByteSize, n * sizeof (float));
            if (list.mBuffers[c].mData != nullptr)
                got[c].assign (static_cast<float*> (list.mBuffers[c].mData), static_cast<float*> (list.mBuffers[c].mData) + n);
        }
        return got;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto unit = openReady (GetParam());
        ASSERT_EQ (unit->set (kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, UInt32 (c.inPlace ? 1 : 0)), noErr);

        std::srand (1);
        auhost::Buffers once (2, frames), again (2, frames), later (2, frames);
        const auto rendered = render (*unit, 0, frames, c.firstOutput, once);
        // The repeat uses the first render's time, with its own output form and frame count.
        const auto repeated = render (*unit, 0, c.repeatFrames, c.repeatOutput, again);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (firstDifference (rendered[ch], first[ch]), -1);
            // A 40-frame repeat expects the first 40 frames of the first render.
            const std::vector<float> wanted (first[ch].begin(), first[ch].begin() + c.repeatFrames);
            EXPECT_EQ (firstDifference (repeated[ch], wanted), -1) << "channel " << ch;
        }

        // The repeat rendered nothing: the next slice continues from the first.
        const auto following = render (*unit, frames, frames, callerBuffers, later);
        // following must equal next, the block after first, which shows the repeat did not advance
        // the strip.
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (firstDifference (following[ch], next[ch]), -1) << "channel " << ch;
    }
}

TEST_P (EachPath, SchedulingFromAnotherThreadWhileRendering)
{
    auto unit = openReady (GetParam());
    std::atomic<bool> done { false };
    std::atomic<UInt64> blocksRendered { 0 };
    // Schedules events continuously on another thread until done is set.
    std::thread scheduler ([&] {
        AudioUnitParameterEvent event {};
        event.parameter = 1;
        event.eventType = kParameterEvent_Immediate;
        // A fixed amount of work whatever the machine's speed: four events scheduled while each
        // block renders.
        for (UInt32 i = 0; ! done.load(); ++i)
        {
            // Offsets 0 to 255 within a 256-frame block, values 0 to 0.99.
            event.eventValues.immediate = { i % 256, (float) (i % 100) / 100.0f };
            unit->scheduleParameters (&event, 1);

            // After every fourth event, i = 3, 7, 11, …, waits until more than i / 4 blocks are
            // rendered: i = 3 waits for block 0, i = 7 for block 1.
            while (i % 4 == 3 && ! done.load() && blocksRendered.load() <= i / 4)
                std::this_thread::yield();
        }
    });

    auhost::Buffers out (2, 256);
    for (UInt64 block = 0; block < 300; ++block)
    {
        const auto status = renderInto (*unit, block * 256, 256, out);
        ++blocksRendered;

        if (status != noErr)
        {
            // Set and joined before FAIL returns, because the thread still uses the unit and
            // destroying a joinable std::thread ends the program.
            done = true;
            scheduler.join();
            FAIL() << "block " << block << ": " << status;
        }
    }
    done = true;
    scheduler.join();
}

TEST (AuModule, PlugInInterfaceBlocksStayWithTheHostUntilClosed)
{
    // Closing a block that was never opened releases it; opening one twice is refused.
    auto* unopened = module().factory (nullptr);
    ASSERT_NE (unopened, nullptr);
    // A block never opened still closes with noErr.
    EXPECT_EQ (unopened->Close (unopened), noErr);

    ComponentInstanceRecord* record = nullptr;
    auto* block = module().factory (nullptr);
    ASSERT_EQ (block->Open (block, record), noErr);
    // A second Open on an open block is refused with ParamError.
    EXPECT_EQ (block->Open (block, record), kAudio_ParamError);
    // Lookup gives the initialize method, which takes the block as its argument.
    auto initialize = reinterpret_cast<OSStatus (*) (void*)> (block->Lookup (kAudioUnitInitializeSelect));
    EXPECT_EQ (initialize (block), noErr);
    EXPECT_EQ (block->Close (block), noErr);

    // A method on a block whose open failed or never happened is refused, not run on garbage.
    auto* fresh = module().factory (nullptr);
    // The same method on a block never opened is refused with ParamError; Close on that block
    // still succeeds.
    EXPECT_EQ (initialize (fresh), kAudio_ParamError);
    EXPECT_EQ (fresh->Close (fresh), noErr);
}
