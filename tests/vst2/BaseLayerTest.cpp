// The base layer on its own: a probe effect over AudioEffectX that records which operation each
// opcode reaches, and a host callback that records what the layer sends.
#include "AudioEffectX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// One host request as recordingHost received it; the request test compares every field against an
// expected SentCall.
struct SentCall { int32_t opcode, index; int64_t value; void* ptr; float opt; };

// Log shared by every Probe in the file; each Probe constructor clears it, so a test sees only
// requests made since its latest Probe or its own clear.
std::vector<SentCall> sent;
// Returned by recordingHost for every request, whatever the opcode; tests set it just before a
// call to check how the layer converts the host's answer.
int64_t hostAnswer = 0;

// Logs the call and answers hostAnswer; the AEffect pointer is not looked at.
int64_t recordingHost (AEffect*, int32_t opcode, int32_t index, int64_t value, void* ptr, float opt)
{
    sent.push_back ({ opcode, index, value, ptr, opt });
    return hostAnswer;
}

// Counts Probe destructor runs across the file; the close test zeroes it first, so a count of 1
// shows exactly one deletion.
int destroyed = 0;

// Each override notes a label in reached, so a test sees which operation an opcode got to. resume
// and setProgram also call the base, so its event request and current program still happen.
struct Probe : AudioEffectX
{
    // Passes 4 programs and 3 parameters to the base, which the defaults test reads back as
    // numPrograms and numParams. The default host is recordingHost, and nullptr gives an instance
    // with no host. The log and answer are reset in the body, after the base is built, so each
    // test starts with an empty log and a host that answers 0.
    explicit Probe (audioMasterCallback host = recordingHost) : AudioEffectX (host, 4, 3) { sent.clear(); hostAnswer = 0; }
    ~Probe() override { ++destroyed; }

    // Labels in the order the operations ran; expectReaches clears it before each call.
    std::vector<std::string> reached;
    void note (std::string what) { reached.push_back (std::move (what)); }

    void processReplacing (float**, float**, int32_t) override { note ("processReplacing"); }
    void suspend() override { note ("suspend"); }
    void resume() override { note ("resume"); AudioEffectX::resume(); }
    void setProgram (int32_t p) override { note ("setProgram " + std::to_string (p)); AudioEffectX::setProgram (p); }
    // The fixed sizes 7 and 5 let the dispatcher test check that the override's return value
    // reaches the host unchanged.
    int32_t getChunk (void**, bool preset) override { note (preset ? "getChunk program" : "getChunk bank"); return 7; }
    int32_t setChunk (void*, int32_t size, bool) override { note ("setChunk " + std::to_string (size)); return 5; }
    // Notes index and category separately, so the test can see which dispatcher argument feeds
    // each.
    bool getProgramNameIndexed (int32_t category, int32_t index, char*) override
    {
        note ("program " + std::to_string (index) + " in category " + std::to_string (category));
        return true;
    }
    bool setBypass (bool on) override { note (on ? "bypass on" : "bypass off"); return true; }
    // Only "receiveVstMidiEvent" gets midiAnswer; the resume test varies it to see whether the
    // base asks the host for MIDI.
    int32_t canDo (char* text) override { return std::strcmp (text, "receiveVstMidiEvent") == 0 ? midiAnswer : -1; }

    // Starts at -1, so a fresh probe says it cannot take MIDI events.
    int32_t midiAnswer = -1;
    using AudioEffect::callHost;
};

// Compares the whole list, so an empty expected list asserts that the call reached no override at
// all.
template <typename Fn>
void expectReaches (Probe& probe, Fn&& call, std::vector<std::string> expected)
{
    probe.reached.clear();
    call();
    EXPECT_EQ (probe.reached, expected);
}
} // namespace

TEST (Vst2BaseLayer, FreshRecordHoldsTheBaseDefaults)
{
    Probe probe;
    const auto* e = probe.getAeffect();

    EXPECT_EQ (e->magic, 0x56737450);
    EXPECT_EQ (e->numInputs, 1);
    EXPECT_EQ (e->numOutputs, 2);
    EXPECT_EQ (e->numPrograms, 4);
    EXPECT_EQ (e->numParams, 3);
    EXPECT_EQ (e->flags, effFlagsCanReplacing);
    EXPECT_EQ (e->uniqueID, 0x4E6F4566);
    EXPECT_EQ (e->version, 1);
    EXPECT_EQ (e->ioRatio, 1.0f);
    EXPECT_EQ (e->object, &probe);
    EXPECT_EQ (probe.getSampleRate(), 44100.0f);
    EXPECT_EQ (probe.getBlockSize(), 1024);

    // canProcessReplacing(false) clears the flag that was set at construction, noTail(true) sets
    // effFlagsNoSoundInStop, and isSynth also moves the category to synth.
    probe.programsAreChunks (true);
    probe.isSynth (true);
    probe.noTail (true);
    probe.canProcessReplacing (false);
    EXPECT_EQ (e->flags, effFlagsProgramChunks | effFlagsIsSynth | effFlagsNoSoundInStop);
    EXPECT_EQ (probe.getPlugCategory(), kPlugCategSynth);
}

TEST (Vst2BaseLayer, OpcodesReachTheirOperations)
{
    Probe probe;
    auto* e = probe.getAeffect();
    char text[64] {};
    void* data = nullptr;
    auto dispatch = [&] (int32_t op, int32_t index, int64_t value, void* ptr = nullptr, float opt = 0.0f)
    { return e->dispatcher (e, op, index, value, ptr, opt); };

    // A value of 2 still resumes, since any nonzero value counts as on and only 0 suspends.
    expectReaches (probe, [&] { dispatch (effMainsChanged, 0, 2); }, { "resume" });
    expectReaches (probe, [&] { dispatch (effMainsChanged, 0, 0); }, { "suspend" });
    expectReaches (probe, [&] { dispatch (effSetProgram, 0, 3); }, { "setProgram 3" });
    // With 4 programs only 0 to 3 are taken. 4, -1 and 2^32 + 1 never reach setProgram, so the
    // last one is not cut down to program 1.
    expectReaches (probe, [&] { dispatch (effSetProgram, 0, 4); }, {});
    expectReaches (probe, [&] { dispatch (effSetProgram, 0, -1); }, {});
    expectReaches (probe, [&] { dispatch (effSetProgram, 0, (1LL << 32) + 1); }, {});
    // Still 3 after the refused calls, so a refused program number leaves the current one as it
    // was.
    EXPECT_EQ (dispatch (effGetProgram, 0, 0), 3);
    // Index 1 asks for the program chunk and index 0 for the bank; the override's size 7 is the
    // answer.
    expectReaches (probe, [&] { EXPECT_EQ (dispatch (effGetChunk, 1, 0, &data), 7); }, { "getChunk program" });
    expectReaches (probe, [&] { EXPECT_EQ (dispatch (effGetChunk, 0, 0, &data), 7); }, { "getChunk bank" });
    expectReaches (probe, [&] { EXPECT_EQ (dispatch (effSetChunk, 0, 12, text), 5); }, { "setChunk 12" });
    // The member dispatcher, called without the record, reaches the same override with the same
    // answer.
    expectReaches (probe, [&] { EXPECT_EQ (probe.AudioEffectX::dispatcher (effSetChunk, 0, 12, text, 0), 5); }, { "setChunk 12" });
    // The opcode's index becomes the program index and its value the category.
    expectReaches (probe, [&] { EXPECT_EQ (dispatch (effGetProgramNameIndexed, 3, 0, text), 1); }, { "program 3 in category 0" });
    // Value 2 turns bypass on, since any nonzero value counts as on.
    expectReaches (probe, [&] { EXPECT_EQ (dispatch (effSetBypass, 0, 2), 1); }, { "bypass on" });

    EXPECT_EQ (dispatch (effIdentify, 0, 0), 0x4E764566);
    EXPECT_EQ (dispatch (effCanDo, 0, 0, const_cast<char*> ("x")), -1);
    EXPECT_EQ (dispatch (effGetVstVersion, 0, 0), 2400);
    EXPECT_EQ (dispatch (effGetCurrentMidiProgram, 0, 0), -1);
    // The sample total is echoed back as the answer.
    EXPECT_EQ (dispatch (effSetTotalSampleToProcess, 0, 4410), 4410);

    // No editor object: the editor opcodes answer 0.
    for (int32_t op : { effEditGetRect, effEditOpen, effEditClose, effEditIdle, effEditKeyDown, effEditKeyUp, effSetEditKnobMode })
        EXPECT_EQ (dispatch (op, 0, 0, text), 0) << op;

    // The speaker-arrangement query writes two null pointers and answers false.
    VstSpeakerArrangement dummy {};
    // Both pointers start at a dummy so the nulling shows. in's address travels in value and out's
    // in ptr.
    VstSpeakerArrangement* in = &dummy;
    VstSpeakerArrangement* out = &dummy;
    EXPECT_EQ (dispatch (effGetSpeakerArrangement, 0, (int64_t) (intptr_t) &in, &out), 0);
    EXPECT_EQ (in, nullptr);
    EXPECT_EQ (out, nullptr);

    // Numbers with no operation here answer 0 and reach nothing.
    for (int32_t op : { -1, 80, 9, 28 })
        EXPECT_EQ (dispatch (op, 0, 0, text), 0) << op;

    // None of these opcodes sends anything to the host.
    EXPECT_TRUE (sent.empty());
}

TEST (Vst2BaseLayer, CloseThroughTheRecordDeletesTheInstanceOnce)
{
    destroyed = 0;
    // Allocated with new because effClose deletes the instance itself and answers 1.
    auto* probe = new Probe();
    auto* e = probe->getAeffect();
    EXPECT_EQ (e->dispatcher (e, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ (destroyed, 1);
}

TEST (Vst2BaseLayer, ResumeAsksForEventsOnlyForSynthsAndMidiEffects)
{
    struct Case { bool synth; int32_t midiAnswer; bool asks; };

    // A non-synth with canDo -1 or 0 asks nothing and one with 1 asks once. A synth asks even
    // though canDo says -1.
    for (auto c : { Case { false, -1, false }, Case { false, 0, false }, Case { false, 1, true }, Case { true, -1, true } })
    {
        Probe probe;
        probe.isSynth (c.synth);
        probe.midiAnswer = c.midiAnswer;
        // Called directly; the base resume sends at most one audioMasterWantMidi.
        probe.resume();
        ASSERT_EQ (sent.size(), c.asks ? 1u : 0u);
        if (c.asks)
        {
            EXPECT_EQ (sent[0].opcode, audioMasterWantMidi);
        }
    }
}

TEST (Vst2BaseLayer, HostRequestsPlaceTheirArgumentsAndConvertTheAnswer)
{
    Probe probe;
    char text[] = "sizeWindow";

    struct Case { const char* what; int64_t answer; std::function<int64_t()> call; SentCall expected; int64_t result; };
    // The answers are converted. Version 0 reads as 1, and only 1 from canDo means yes. Input-pin
    // 1 gives 0 while output-pin 0 gives 1. Any nonzero offline pass gives 1, and the offlineRead
    // option -1 is sent as 0xffffffff in value.
    const Case cases[] {
        { "version 0 reads as 1", 0, [&] { return probe.getMasterVersion(); }, { audioMasterVersion, 0, 0, nullptr, 0 }, 1 },
        { "version", 2400, [&] { return probe.getMasterVersion(); }, { audioMasterVersion, 0, 0, nullptr, 0 }, 2400 },
        { "automate", 0, [&] { probe.setParameterAutomated (2, 0.25f); return 0; }, { audioMasterAutomate, 2, 0, nullptr, 0.25f }, 0 },
        { "size window", 1, [&] { return probe.sizeWindow (940, 589); }, { audioMasterSizeWindow, 940, 589, nullptr, 0 }, 1 },
        { "can do: yes", 1, [&] { return probe.canHostDo (text); }, { audioMasterCanDo, 0, 0, text, 0 }, 1 },
        { "can do: no", -1, [&] { return probe.canHostDo (text); }, { audioMasterCanDo, 0, 0, text, 0 }, 0 },
        { "can do: don't know", 0, [&] { return probe.canHostDo (text); }, { audioMasterCanDo, 0, 0, text, 0 }, 0 },
        { "begin edit", 1, [&] { return probe.beginEdit (5); }, { audioMasterBeginEdit, 5, 0, nullptr, 0 }, 1 },
        { "end edit", 0, [&] { return probe.endEdit (5); }, { audioMasterEndEdit, 5, 0, nullptr, 0 }, 0 },
        { "input pin connected", 1, [&] { return probe.__isInputConnectedDeprecated (0); }, { audioMasterPinConnected, 0, 0, nullptr, 0 }, 0 },
        { "output pin connected", 0, [&] { return probe.__isOutputConnectedDeprecated (1); }, { audioMasterPinConnected, 1, 1, nullptr, 0 }, 1 },
        { "time info", 0, [&] { return (int64_t) (intptr_t) probe.getTimeInfo (0xFE00); }, { audioMasterGetTime, 0, 0xFE00, nullptr, 0 }, 0 },
        { "process level", 4, [&] { return probe.getCurrentProcessLevel(); }, { audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0 }, 4 },
        { "offline pass", 7, [&] { return probe.offlineGetCurrentPass(); }, { audioMasterOfflineGetCurrentPass, 0, 0, nullptr, 0 }, 1 },
        { "offline read option zero-extended", 1, [&] { return probe.offlineRead (nullptr, -1, true); }, { audioMasterOfflineRead, 1, 0xffffffffLL, nullptr, 0 }, 1 },
        { "vendor specific", -9, [&] { return probe.hostVendorSpecific (3, 1LL << 40, text, 0.5f); }, { audioMasterVendorSpecific, 3, 1LL << 40, text, 0.5f }, -9 },
    };

    // Each case must send exactly one request with these arguments and return the converted
    // answer.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sent.clear();
        hostAnswer = c.answer;
        EXPECT_EQ (c.call(), c.result);
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].opcode, c.expected.opcode);
        EXPECT_EQ (sent[0].index, c.expected.index);
        EXPECT_EQ (sent[0].value, c.expected.value);
        EXPECT_EQ (sent[0].ptr, c.expected.ptr);
        EXPECT_EQ (sent[0].opt, c.expected.opt);
    }

    // Sample rate and block size from the host: positive answers are taken.
    for (int64_t answer : { 0LL, -1LL, 48000LL })
    {
        // Answers 0 and -1 leave the rate at 44100; only the positive 48000 is taken.
        hostAnswer = answer;
        EXPECT_EQ (probe.updateSampleRate(), answer > 0 ? 48000.0 : 44100.0);
    }
    // An answer of 2^32 leaves the block size at 1024.
    hostAnswer = 1LL << 32;
    EXPECT_EQ (probe.updateBlockSize(), 1024);

    sent.clear();
    // openFileSelector with nullptr answers false and sends nothing.
    EXPECT_FALSE (probe.openFileSelector (nullptr));
    EXPECT_TRUE (sent.empty());
}

TEST (Vst2BaseLayer, WithoutAHostEveryRequestGivesItsDefault)
{
    // With no host callback, each request returns its default and the void ones must just return.
    Probe probe (nullptr);
    char text[8] = "x";

    EXPECT_EQ (probe.getMasterVersion(), 1);
    // Without a host, the input pin counts as connected.
    EXPECT_TRUE (probe.__isInputConnectedDeprecated (0));
    EXPECT_EQ (probe.getTimeInfo (0), nullptr);
    EXPECT_EQ (probe.updateSampleRate(), 44100.0);
    EXPECT_EQ (probe.updateBlockSize(), 1024);
    EXPECT_EQ (probe.canHostDo (text), 0);
    EXPECT_FALSE (probe.sizeWindow (1, 1));
    probe.setParameterAutomated (0, 1.0f);
    probe.masterIdle();
}

TEST (Vst2BaseLayer, ValuesBecomeTexts)
{
    Probe probe;
    // The cases fix the formats. float2string keeps 8 characters, cutting 0.7 to 0.699999 rather
    // than rounding. 12345678 and -1234567 still print, but 1e8, -1e7 and infinity give "Huge!".
    // dB2string of 10 is 20·log10(10) = 20, and 0 or below gives "-oo". Hz2string of 441 is
    // 44100/441 = 100, and ms2string of 44100 is 44100/44100·1000 = 1000.
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { const char* what; std::function<void (char*, int32_t)> write; int32_t maxLen; const char* expected; };
    const Case cases[] {
        { "0.5", [&] (char* t, int32_t m) { probe.float2string (0.5f, t, m); }, 16, "0.500000" },
        { "-0.5", [&] (char* t, int32_t m) { probe.float2string (-0.5f, t, m); }, 16, "-0.50000" },
        { "0", [&] (char* t, int32_t m) { probe.float2string (0.0f, t, m); }, 16, "0.000000" },
        { "123.456", [&] (char* t, int32_t m) { probe.float2string (123.456f, t, m); }, 16, "123.4560" },
        { "1234567", [&] (char* t, int32_t m) { probe.float2string (1234567.0f, t, m); }, 16, "1234567." },
        { "0.7 truncated", [&] (char* t, int32_t m) { probe.float2string (0.7f, t, m); }, 16, "0.699999" },
        { "-1234.5", [&] (char* t, int32_t m) { probe.float2string (-1234.5f, t, m); }, 16, "-1234.50" },
        { "1e8", [&] (char* t, int32_t m) { probe.float2string (100000000.0f, t, m); }, 16, "Huge!" },
        { "-1e7", [&] (char* t, int32_t m) { probe.float2string (-10000000.0f, t, m); }, 16, "Huge!" },
        { "1.5 in 4", [&] (char* t, int32_t m) { probe.float2string (1.5f, t, m); }, 4, "1.50" },
        { "every integer digit", [&] (char* t, int32_t m) { probe.float2string (12345678.0f, t, m); }, 16, "12345678." },
        { "every negative digit", [&] (char* t, int32_t m) { probe.float2string (-1234567.0f, t, m); }, 16, "-1234567." },
        { "not a number", [&] (char* t, int32_t m) { probe.float2string (nan, t, m); }, 16, "NaN" },
        { "infinity", [&] (char* t, int32_t m) { probe.float2string (std::numeric_limits<float>::infinity(), t, m); }, 16, "Huge!" },
        { "dB of 1", [&] (char* t, int32_t m) { probe.dB2string (1.0f, t, m); }, 16, "0.000000" },
        { "dB of 0", [&] (char* t, int32_t m) { probe.dB2string (0.0f, t, m); }, 16, "-oo" },
        { "dB of -3", [&] (char* t, int32_t m) { probe.dB2string (-3.0f, t, m); }, 16, "-oo" },
        { "dB of 10", [&] (char* t, int32_t m) { probe.dB2string (10.0f, t, m); }, 16, "20.00000" },
        { "Hz of 0", [&] (char* t, int32_t m) { probe.Hz2string (0.0f, t, m); }, 16, "0.000000" },
        { "Hz of 441", [&] (char* t, int32_t m) { probe.Hz2string (441.0f, t, m); }, 16, "100.0000" },
        { "ms of 44100", [&] (char* t, int32_t m) { probe.ms2string (44100.0f, t, m); }, 16, "1000.000" },
        { "int 0", [&] (char* t, int32_t m) { probe.int2string (0, t, m); }, 16, "0" },
        { "int -5", [&] (char* t, int32_t m) { probe.int2string (-5, t, m); }, 16, "-5" },
        { "int 99999999", [&] (char* t, int32_t m) { probe.int2string (99999999, t, m); }, 16, "99999999" },
        { "int 1e8", [&] (char* t, int32_t m) { probe.int2string (100000000, t, m); }, 16, "Huge!" },
        { "int -123456789", [&] (char* t, int32_t m) { probe.int2string (-123456789, t, m); }, 16, "-123456789" },
        { "int 12345 in 3", [&] (char* t, int32_t m) { probe.int2string (12345, t, m); }, 3, "123" },
        { "int -1e9", [&] (char* t, int32_t m) { probe.int2string (-1000000000, t, m); }, 16, "Huge!" },
        { "int min", [&] (char* t, int32_t m) { probe.int2string (std::numeric_limits<int32_t>::min(), t, m); }, 16, "Huge!" },
        { "length 0", [&] (char* t, int32_t m) { probe.float2string (3.0f, t, m); }, 0, "" },
    };

    for (const auto& c : cases)
    {
        // Filled with 'Z' and written from offset 8, so the first 8 bytes show that nothing is
        // written before the text.
        char buffer[40];
        std::memset (buffer, 'Z', sizeof (buffer));
        // maxLen 0 must still leave an empty terminated string.
        c.write (buffer + 8, c.maxLen);
        EXPECT_STREQ (buffer + 8, c.expected) << c.what;
        EXPECT_EQ (std::string (buffer, 8), "ZZZZZZZZ") << c.what;
    }

    // A negative length writes nothing at all, before or in the buffer.
    char buffer[16];
    // Negative lengths must leave all 16 bytes as 'Z'.
    std::memset (buffer, 'Z', sizeof (buffer));
    probe.float2string (1.0f, buffer + 8, -3);
    probe.int2string (1, buffer + 8, -1);
    probe.dB2string (0.0f, buffer + 8, -1);
    EXPECT_EQ (std::string (buffer, sizeof (buffer)), std::string (16, 'Z'));
}

TEST (Vst2BaseLayer, ArrangementsAreBuiltCopiedAndOnlyOwnOnesReleased)
{
    Probe probe;

    VstSpeakerArrangement* slot = nullptr;
    // The new arrangement reports the channel count it was built for.
    ASSERT_TRUE (probe.allocateArrangement (&slot, 2));
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (slot->numChannels, 2);

    // -1, INT32_MAX and one over maxArrangementChannels are refused, and the slot stays null.
    for (int32_t channels : { -1, std::numeric_limits<int32_t>::max(), AudioEffectX::maxArrangementChannels + 1 })
    {
        VstSpeakerArrangement* other = nullptr;
        EXPECT_FALSE (probe.allocateArrangement (&other, channels)) << channels;
        EXPECT_EQ (other, nullptr);
    }

    // A zero-channel source leaves a fresh arrangement of its type.
    VstSpeakerArrangement empty { 7, 0 };
    // slot already holds the 2-channel arrangement, which this call replaces.
    ASSERT_TRUE (probe.matchArrangement (&slot, &empty));
    EXPECT_EQ (slot->type, 7);
    EXPECT_EQ (slot->numChannels, 0);

    // Speakers are copied with names cut to 63 characters.
    alignas (VstSpeakerProperties) char source[sizeof (VstSpeakerArrangement) + 2 * sizeof (VstSpeakerProperties)] {};
    // Raw bytes give room for two speaker entries after the header, reached through speakerAt.
    auto* from = reinterpret_cast<VstSpeakerArrangement*> (source);
    from->type = kSpeakerArrStereo;
    from->numChannels = 2;
    // The name is filled with 64 'L' and no terminator, so the copy must cut it to 63 and
    // terminate it.
    std::memset (speakerAt (from, 0)->name, 'L', 64);
    speakerAt (from, 1)->azimuth = 0.5f;
    speakerAt (from, 1)->type = 2;
    ASSERT_TRUE (probe.matchArrangement (&slot, from));
    EXPECT_EQ (std::string (speakerAt (slot, 0)->name), std::string (63, 'L'));
    EXPECT_EQ (speakerAt (slot, 1)->azimuth, 0.5f);
    EXPECT_EQ (speakerAt (slot, 1)->type, 2);

    // An arrangement the host owns is replaced in the slot, never released.
    auto* hosts = from;
    // The slot starts at the host's arrangement. Allocating puts a new one in the slot, and
    // hosts->numChannels still reading 2 shows the old one was not touched.
    VstSpeakerArrangement* hostSlot = hosts;
    ASSERT_TRUE (probe.allocateArrangement (&hostSlot, 1));
    EXPECT_NE (hostSlot, hosts);
    EXPECT_EQ (hosts->numChannels, 2);
    // Releasing the layer's own arrangement nulls the slot.
    EXPECT_TRUE (probe.deallocateArrangement (&hostSlot));
    EXPECT_EQ (hostSlot, nullptr);

    VstSpeakerProperties a {}, b {};
    // A null source or target, or a null arrangement to match, is refused with false.
    EXPECT_FALSE (probe.copySpeaker (nullptr, &b));
    EXPECT_FALSE (probe.copySpeaker (&a, nullptr));
    EXPECT_FALSE (probe.matchArrangement (&slot, nullptr));
    // Releases the arrangement the test built at the start.
    EXPECT_TRUE (probe.deallocateArrangement (&slot));
}
