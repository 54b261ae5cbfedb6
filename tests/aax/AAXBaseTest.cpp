// The AAX base layer on its own, with small host objects standing in for the host.
#include "AAXTestInstance.h"

#include "AAX_CEffectGUI.h"
#include "AAX_CEffectParameters.h"
#include "AAX_VDescriptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <locale>
#include <thread>

using namespace aax_test;

namespace
{
// Copies only the fSize data bytes that follow the header, so byte comparisons see the payload and
// never the header fields.
std::vector<unsigned char> chunkBytes (const AAX_SPlugInChunk& chunk)
{
    return { chunk.fData, chunk.fData + chunk.fSize };
}

// Chunk storage with `room` data bytes.
struct ChunkBuffer
{
    // Zero-filled storage for the header, `room` data bytes and eight more. fSize records only
    // `room`, so the extra bytes lie beyond the declared data.
    explicit ChunkBuffer (size_t room) : storage (AAX_SPlugInChunkHeaderSize + room + 8, 0)
    {
        get()->fSize = (int32_t) room;
    }

    // Sizes the buffer through the other constructor, then sets the id and copies the bytes in.
    // For example, ('xxxx', {1,1,1,1}) gives a chunk with fSize 4.
    ChunkBuffer (AAX_CTypeID id, std::vector<unsigned char> data) : ChunkBuffer (data.size())
    {
        get()->fChunkID = id;
        std::copy (data.begin(), data.end(), get()->fData);
    }

    // The header pointer is recomputed from the vector on each call, so it stays valid after a
    // ChunkBuffer is moved, as when save() returns one.
    AAX_SPlugInChunk* get() { return reinterpret_cast<AAX_SPlugInChunk*> (storage.data()); }
    std::vector<unsigned char> storage;
};

// A numpunct facet whose decimal point is a comma. Any formatting or parsing that follows the
// global locale would then write or expect "1,5" instead of "1.5".
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};

struct ScopedCommaLocale
{
    // std::locale::global installs the comma locale and returns the locale it replaced. That
    // previous locale is kept so the destructor can put it back and later tests run under it
    // again.
    ScopedCommaLocale() : previous (std::locale::global (std::locale (std::locale::classic(), new CommaDecimal()))) {}
    ~ScopedCommaLocale() { std::locale::global (previous); }
    std::locale previous;
};
} // namespace

//==============================================================================
TEST (AAXString, TextsAndNumbers)
{
    // A null char pointer yields an empty string rather than a failure: length 0 and text "".
    AAX_CString empty (static_cast<const char*> (nullptr));
    EXPECT_EQ (empty.Length(), 0u);
    EXPECT_STREQ (empty.Get(), "");

    AAX_CString text ("abcde");
    // Each Erase works on a fresh copy, so `text` stays "abcde". A count past the end truncates:
    // erasing from 3 with count 10 leaves "abc", and from 0 with count 6 leaves "". A start of 6,
    // past the length of 5, throws out_of_range.
    EXPECT_STREQ (AAX_CString (text).Erase (3, 10).Get(), "abc");
    EXPECT_STREQ (AAX_CString (text).Erase (0, 6).Get(), "");
    EXPECT_THROW (AAX_CString (text).Erase (6, 1), std::out_of_range);

    AAX_CString set;
    set.Set ("abcde");
    EXPECT_TRUE (set == text);

    double v = -1;
    EXPECT_TRUE (AAX_CString ("12.5dB").ToDouble (&v));
    EXPECT_EQ (v, 12.5);
    EXPECT_FALSE (AAX_CString ("dB").ToDouble (&v));
    EXPECT_EQ (v, 0.0);

    // Number texts ignore the process locale.
    const ScopedCommaLocale comma;
    // The comma locale is active here, yet AppendNumber with three decimals must still give
    // "1.500", and "2.25" must still parse as 2.25.
    AAX_CString number;
    number.AppendNumber (1.5, 3);
    EXPECT_STREQ (number.Get(), "1.500");
    EXPECT_TRUE (AAX_CString ("2.25").ToDouble (&v));
    EXPECT_EQ (v, 2.25);
}

TEST (AAXDelegates, TapersAndDisplays)
{
    // Linear taper over 0..1. Out-of-range input clamps: normalized 1.5 gives 1, and real -2 gives
    // 0. A NaN input in either direction gives 0. 1e300 must give 1.0f, which needs the clamp to
    // run on the double before the cast to float.
    const AAX_CLinearTaperDelegate<float, 0> unit (0.0f, 1.0f);
    EXPECT_EQ (unit.NormalizedToReal (1.5), 1.0f);
    EXPECT_EQ (unit.RealToNormalized (-2.0f), 0.0);
    EXPECT_EQ (unit.NormalizedToReal (std::nan ("")), 0.0f) << "NaN passed the clamp";
    EXPECT_EQ (unit.NormalizedToReal (1e300), 1.0f) << "1e300 narrowed before the clamp";
    EXPECT_EQ (unit.RealToNormalized (std::nanf ("")), 0.0);
    // A taper whose minimum equals its maximum must map its only value to 0 rather than dividing
    // by the zero range.
    EXPECT_EQ ((AAX_CLinearTaperDelegate<float, 0> (2.0f, 2.0f).RealToNormalized (2.0f)), 0.0) << "zero range";

    // Only exactly 0.0 maps to false; even 0.0001 maps to true.
    const AAX_CBinaryTaperDelegate<bool> binary;
    EXPECT_FALSE (binary.NormalizedToReal (0.0));
    EXPECT_TRUE (binary.NormalizedToReal (0.0001));

    // Values are shown with three decimals, so 12.345 reads "12.345". The length caps the text: 3
    // yields "12" rather than "12.", so a cut ending on the point drops the point too. 0.5 at
    // length 2 becomes "0" the same way. A length of 0 or below yields "".
    const AAX_CNumberDisplayDelegate<float, 3u, 0u> number;
    const struct { float value; int length; const char* text; } cases[] {
        { 12.345f, 3, "12" }, { 12.345f, 0, "" }, { 12.345f, -4, "" }, { 12.345f, 100, "12.345" }, { 0.5f, 2, "0" },
    };

    // Every case, including the empty results, must still report success.
    for (const auto& c : cases)
    {
        AAX_CString out;
        EXPECT_TRUE (number.ValueToString (c.value, c.length, &out));
        EXPECT_STREQ (out.Get(), c.text) << c.value << " length " << c.length;
    }

    // The false text is "bypass" and the true text is "on". Matching is case-sensitive: "On" fails
    // and sets b to false, while "on" sets it to true.
    const AAX_CBinaryDisplayDelegate<bool> onOff ("bypass", "on");
    bool b = true;
    EXPECT_FALSE (onOff.StringToValue (AAX_CString ("On"), &b));
    EXPECT_FALSE (b);
    EXPECT_TRUE (onOff.StringToValue (AAX_CString ("on"), &b));
    EXPECT_TRUE (b);
}

//==============================================================================
namespace
{
using FloatParameter = AAX_CParameter<float>;

// Returns a raw owning pointer. The caller must hand it to a unique_ptr or to a parameter manager
// through AddParameter. The range is 0..1 and values are shown with three decimals.
FloatParameter* makeFloat (const char* id, float defaultValue = 0.5f, const char* name = "Name")
{
    return new FloatParameter (id, AAX_CString (name), defaultValue, AAX_CLinearTaperDelegate<float, 0> (0.0f, 1.0f),
                               AAX_CNumberDisplayDelegate<float, 3u, 0u>(), true);
}

// Records each host call as one text, in the order the calls arrive. `calls` is mutable because
// the two posting methods are const. Touch-state queries are not recorded.
struct RecordingDelegate final : AAX_IAutomationDelegate
{
    AAX_Result RegisterParameter (AAX_CParamID id) override            { calls.push_back (std::string ("register ") + id); return 0; }
    AAX_Result UnregisterParameter (AAX_CParamID id) override          { calls.push_back (std::string ("unregister ") + id); return 0; }
    AAX_Result PostSetValueRequest (AAX_CParamID id, double v) const override { calls.push_back (format ("set %s %g", id, v)); return 0; }
    AAX_Result PostCurrentValue (AAX_CParamID id, double v) const override { calls.push_back (format ("current %s %g", id, v)); return 0; }
    AAX_Result PostTouchRequest (AAX_CParamID id) override             { calls.push_back (std::string ("touch ") + id); return 0; }
    AAX_Result PostReleaseRequest (AAX_CParamID id) override           { calls.push_back (std::string ("release ") + id); return 0; }
    AAX_Result GetTouchState (AAX_CParamID, AAX_CBoolean*) override    { return 0; }
    mutable std::vector<std::string> calls;
};
} // namespace

TEST (AAXParameter, IdentityStepsAndValues)
{
    // The 40-character identifier comes back cut to its first 31 characters. A new parameter has
    // 128 steps and is continuous, and switching it to discrete keeps the 128.
    std::unique_ptr<FloatParameter> p (makeFloat ("0123456789012345678901234567890123456789"));
    EXPECT_STREQ (p->Identifier(), "0123456789012345678901234567890");
    EXPECT_EQ (p->GetNumberOfSteps(), 128u);
    EXPECT_EQ (p->GetType(), AAX_eParameterType_Continuous);
    p->SetType (AAX_eParameterType_Discrete);
    EXPECT_EQ (p->GetNumberOfSteps(), 128u);

    // With the default value 0.5 and two steps, the step value is 1. With four steps the last step
    // is 3, so asking for step 5 lands on normalized 1.0.
    p->SetNumberOfSteps (2);
    EXPECT_EQ (p->GetStepValue(), 1u);
    p->SetNumberOfSteps (4);
    p->SetStepValue (5);
    EXPECT_EQ (p->GetNormalizedValue(), 1.0);

    float f = 0;
    // Writing an integer into a float parameter fails, and the value stays 1.0, as the float read
    // shows.
    EXPECT_FALSE (p->SetValueWithInt32 (0));
    EXPECT_TRUE (p->GetValueAsFloat (&f));
    EXPECT_EQ (f, 1.0f);

    // The length of a value text is applied.
    p->SetNormalizedValue (0.5);
    // At value 0.5 the full text is "0.500". A length of 2 would cut that to "0.", and the
    // trailing point is dropped, leaving "0".
    AAX_CString text;
    p->GetValueString (2, &text);
    EXPECT_STREQ (text.Get(), "0");
    p->GetValueString (&text);
    EXPECT_STREQ (text.Get(), "0.500");

    p->SetName (AAX_CString ("Long Name"));
    p->AddShortenedName (AAX_CString ("Abcd"));
    p->AddShortenedName (AAX_CString ("Wxyz"));
    p->AddShortenedName (AAX_CString ("Lo"));
    // With room for 5, both four-letter names fit and the later-added "Wxyz" is returned. With
    // room for 1 nothing fits, yet "Lo" comes back although it has two characters. A length of -1
    // returns the full name.
    EXPECT_STREQ (p->ShortenedName (5).Get(), "Wxyz");
    EXPECT_STREQ (p->ShortenedName (1).Get(), "Lo");
    EXPECT_STREQ (p->ShortenedName (-1).Get(), "Long Name");
}

TEST (AAXParameter, ChangesGoThroughTheHostWhileADelegateIsAttached)
{
    // The delegate outlives the inner scope, so the unregister call made when the parameter is
    // destroyed is still recorded.
    RecordingDelegate delegate;
    {
        std::unique_ptr<FloatParameter> p (makeFloat ("3"));
        // Attaching the delegate registers the id. From then on, SetNormalizedValue only posts
        // touch, set and release to the host and keeps 0.5 until the host confirms.
        p->SetAutomationDelegate (&delegate);
        p->SetNormalizedValue (0.25);
        EXPECT_EQ (p->GetNormalizedValue(), 0.5) << "stored before the host confirmed";

        // UpdateNormalizedValue is the host's confirmation: it stores 0.25 and posts "current".
        // The identical second update posts nothing, since the expected trace has one "current 3
        // 0.25".
        p->UpdateNormalizedValue (0.25);
        p->UpdateNormalizedValue (0.25);
        EXPECT_EQ (p->GetNormalizedValue(), 0.25);

        // The expected trace shows this taper change posting touch, "set 3 0.5" and release. The
        // real value 0.25 restated on the new 0..0.5 taper is normalized 0.5, which the following
        // update then confirms.
        p->SetTaperDelegate (AAX_CLinearTaperDelegate<float, 0> (0.0f, 0.5f), true);
        p->UpdateNormalizedValue (0.5);
    }

    // The exact order matters: each set request is wrapped in touch and release, and the
    // confirmation follows it.
    EXPECT_EQ (delegate.calls, (std::vector<std::string> { "register 3", "touch 3", "set 3 0.25", "release 3", "current 3 0.25",
                                                           "touch 3", "set 3 0.5", "release 3", "current 3 0.5", "unregister 3" }));
}

TEST (AAXParameterManager, OwnsOneParameterPerIdentifier)
{
    // The counter is static because a local class cannot capture locals. It is reset below so that
    // repeated test runs start from zero.
    static int deleted = 0;
    struct Counted final : FloatParameter
    {
        explicit Counted (const char* id) : FloatParameter (id, AAX_CString ("n"), 0.0f, AAX_CLinearTaperDelegate<float, 0>(), AAX_CNumberDisplayDelegate<float, 3u, 0u>(), true) {}
        ~Counted() override { ++deleted; }
    };

    deleted = 0;
    AAX_CParameterManager manager;
    auto* first = new Counted ("3");
    // The manager takes ownership. A second parameter with id "3" is deleted on arrival and the
    // first one kept, and a null pointer is ignored, leaving two parameters and one deletion.
    manager.AddParameter (first);
    manager.AddParameter (new Counted ("7"));
    manager.AddParameter (new Counted ("3"));
    manager.AddParameter (nullptr);

    EXPECT_EQ (deleted, 1) << "the duplicate leaked";
    EXPECT_EQ (manager.NumParameters(), 2);
    EXPECT_EQ (manager.GetParameterByID ("3"), first);
    // Indexes outside 0..1 give null. ControlIndexFromID returns the position in insertion order,
    // so "7" is 1, while an unknown or null id gives -1.
    EXPECT_EQ (manager.GetParameter (-1), nullptr);
    EXPECT_EQ (manager.GetParameter (2), nullptr);
    EXPECT_EQ (manager.ControlIndexFromID ("7"), 1);
    EXPECT_EQ (manager.ControlIndexFromID ("9"), -1);
    EXPECT_EQ (manager.ControlIndexFromID (nullptr), -1);

    // Removing all deletes the two parameters the manager held, bringing the count to three.
    manager.RemoveAllParameters();
    EXPECT_EQ (deleted, 3);
    EXPECT_EQ (manager.NumParameters(), 0);
    EXPECT_EQ (manager.GetParameterByID ("3"), nullptr);
}

//==============================================================================
namespace
{
// A small effect: two float parameters, a bool master bypass and a preview switch.
struct TestEffect final : AAX_CEffectParameters
{
    // Adds a, b and two bool parameters, in that order. The name "Long Name\nShort" carries a full
    // and a short name, which the name-length checks read back. The master bypass then gets a
    // packet on field 3, built by GenerateSingleValuePacket.
    AAX_Result EffectInit() override
    {
        mParameterManager.AddParameter (makeFloat ("a", 0.25f, "Long Name\nShort"));
        mParameterManager.AddParameter (makeFloat ("b", 0.75f));

        for (const char* id : { cDefaultMasterBypassID, cPreviewID })
            mParameterManager.AddParameter (new AAX_CParameter<bool> (id, AAX_CString (id), false, AAX_CBinaryTaperDelegate<bool>(),
                                                                     AAX_CBinaryDisplayDelegate<bool> ("bypass", "on"), true));

        return mPacketDispatcher.RegisterPacket (cDefaultMasterBypassID, 3,
                                                 AAX_CPacketHandler<AAX_CPacketDispatcher> (&mPacketDispatcher, &AAX_CPacketDispatcher::GenerateSingleValuePacket));
    }

    // Gives tests access to the effect's protected dispatcher.
    AAX_CPacketDispatcher& dispatcher() { return mPacketDispatcher; }
};

struct EffectFixture : ::testing::Test
{
    // Both objects are reference counted and get one reference each. The effect is linked to the
    // services before Initialize, which runs EffectInit and needs the host objects in place.
    void SetUp() override
    {
        services = new InstanceServices (AAX_eStemFormat_Stereo, 48000.0f);
        services->AddRef();
        effect = new TestEffect();
        effect->AddRef();
        services->effect = effect;
        ASSERT_EQ (effect->Initialize (services), AAX_SUCCESS);
    }

    // Teardown runs in reverse: the effect is uninitialised and released before the services it
    // used.
    void TearDown() override
    {
        effect->Uninitialize();
        effect->Release();
        services->Release();
    }

    // Returns -1 when the call leaves v unwritten, for example for an unknown id.
    double value (const char* id)
    {
        double v = -1;
        effect->GetParameterNormalizedValue (id, &v);
        return v;
    }

    // Asks for the size first, then builds a buffer of exactly that size, tagged with the controls
    // chunk id, for GetChunk to fill.
    ChunkBuffer save()
    {
        uint32_t size = 0;
        EXPECT_EQ (effect->GetChunkSize (cControlsChunkID, &size), AAX_SUCCESS);
        ChunkBuffer chunk (size);
        chunk.get()->fChunkID = cControlsChunkID;
        EXPECT_EQ (effect->GetChunk (cControlsChunkID, chunk.get()), AAX_SUCCESS);
        return chunk;
    }

    InstanceServices* services = nullptr;
    TestEffect* effect = nullptr;
};
} // namespace

TEST_F (EffectFixture, ParameterCallsAndTheirErrors)
{
    // Relative changes clamp: 0.25 + 5 gives 1, and 1 - 5 gives 0. A NaN step leaves 0 as it is,
    // and a NaN absolute value is stored as 0.
    EXPECT_EQ (effect->SetParameterNormalizedRelative ("a", 5.0), AAX_SUCCESS);
    EXPECT_EQ (value ("a"), 1.0);
    EXPECT_EQ (effect->SetParameterNormalizedRelative ("a", -5.0), AAX_SUCCESS);
    EXPECT_EQ (value ("a"), 0.0);
    EXPECT_EQ (effect->SetParameterNormalizedRelative ("a", std::nan ("")), AAX_SUCCESS);
    EXPECT_EQ (value ("a"), 0.0);
    EXPECT_EQ (effect->SetParameterNormalizedValue ("b", std::nan ("")), AAX_SUCCESS);
    EXPECT_EQ (value ("b"), 0.0) << "NaN stored";

    HostText name;
    // An unknown id still succeeds with an empty name. A bad index returns an error and leaves the
    // text empty.
    EXPECT_EQ (effect->GetParameterName ("zz", &name), AAX_SUCCESS);
    EXPECT_EQ (name.s, "");
    EXPECT_EQ (effect->GetParameterIDFromIndex (-1, &name), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ (name.s, "");

    // "Short" fits 5, and "Long Name" fits 9. At 3 neither fits, so the full name is cut to "Lon".
    // 0 gives "".
    for (auto [length, expected] : std::vector<std::pair<int, const char*>> { { 5, "Short" }, { 9, "Long Name" }, { 3, "Lon" }, { 0, "" } })
    {
        EXPECT_EQ (effect->GetParameterNameOfLength ("a", &name, length), AAX_SUCCESS);
        EXPECT_EQ (name.s, expected) << length;
    }

    // A null string out-pointer reports a string conversion error, not a null object.
    EXPECT_EQ (effect->GetParameterNameOfLength ("a", nullptr, 5), AAX_ERROR_INVALID_STRING_CONVERSION);

    // Host out-pointers are checked.
    EXPECT_EQ (effect->GetNumberOfParameters (nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (effect->GetParameterNormalizedValue ("a", nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (effect->GetParameterNumberOfSteps ("a", nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (effect->GetParameterIndex ("a", nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (effect->GetNumberOfChanges (nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (effect->GetChunkIDFromIndex (0, nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ (effect->GetParameterValueString ("a", nullptr, 4), AAX_ERROR_INVALID_STRING_CONVERSION);

    AAX_IParameter* parameter = nullptr;
    ASSERT_EQ (effect->GetParameter ("b", &parameter), AAX_SUCCESS);
    // 0x80000000 steps does not fit an int32_t, so reading it back reports a signed overflow
    // instead of a negative count.
    parameter->SetNumberOfSteps (0x80000000u);
    int32_t steps = 0;
    EXPECT_EQ (effect->GetParameterNumberOfSteps ("b", &steps), AAX_ERROR_SIGNED_INT_OVERFLOW);

    int32_t index = 0;
    // An unknown id returns an error and still sets the index to -1.
    EXPECT_EQ (effect->GetParameterIndex ("zz", &index), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ (index, -1);

    // The preview notification reads its integer only when it is there.
    const int32_t on = 1;
    // A size of 2 is too small for the int32_t, so nothing is read and preview stays 0. Null data
    // with size 4 is ignored too. Only size 4 with data switches preview to 1.
    EXPECT_EQ (effect->NotificationReceived (0x41535076, &on, 2), AAX_SUCCESS);
    EXPECT_EQ (value (cPreviewID), 0.0);
    EXPECT_EQ (effect->NotificationReceived (0x41535076, nullptr, 4), AAX_SUCCESS);
    EXPECT_EQ (effect->NotificationReceived (0x41535076, &on, 4), AAX_SUCCESS);
    EXPECT_EQ (value (cPreviewID), 1.0);
}

TEST (AAXChangeCount, KeepsCountingPastTheLargestValue)
{
    // Counts up by one, and from 0x7fffffff it goes to 1, skipping zero and negative values.
    EXPECT_EQ (AAX_NextChangeCount (0), 1);
    EXPECT_EQ (AAX_NextChangeCount (41), 42);
    EXPECT_EQ (AAX_NextChangeCount (0x7fffffff), 1);
}

TEST_F (EffectFixture, ControlsChunk)
{
    ChunkBuffer early (64);
    // A 64-byte buffer offered before any GetChunkSize call is rejected with a chunk size error.
    EXPECT_EQ (effect->GetChunk (cControlsChunkID, early.get()), AAX_ERROR_INCORRECT_CHUNK_SIZE);

    AAX_CTypeID id = 7;
    // The only chunk index is 0. A bad index, like an unknown chunk id, returns an error and
    // zeroes the out value.
    EXPECT_EQ (effect->GetChunkIDFromIndex (1, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
    EXPECT_EQ (id, 0u);

    uint32_t size = 9;
    EXPECT_EQ (effect->GetChunkSize ('juce', &size), AAX_ERROR_INVALID_CHUNK_ID);
    EXPECT_EQ (size, 0u);

    // Stores a = 0.125 and bypass on before saving. The saved chunk has version -1 and a fixed
    // name.
    effect->SetParameterNormalizedValue ("a", 0.125);
    effect->SetParameterNormalizedValue (cDefaultMasterBypassID, 1.0);
    auto chunk = save();
    EXPECT_EQ (chunk.get()->fVersion, -1);
    EXPECT_STREQ (reinterpret_cast<const char*> (chunk.get()->fName), "Complete Controls State");

    // The writer's format: a, b and the preview; never the master bypass.
    AAX_CChunkDataParser reader;
    // Parsing the saved data lists a, b and preview. The bypass set just before is not stored.
    reader.LoadChunk (chunk.get());
    std::vector<std::string> names;
    for (auto& e : reader.Entries())
        names.push_back (e.name.StdString());
    EXPECT_EQ (names, (std::vector<std::string> { "a", "b", cPreviewID }));

    // After these changes the active state differs from the chunk, and the compare writes 0 over
    // the 9.
    effect->SetParameterNormalizedValue ("a", 0.5);
    effect->SetParameterNormalizedValue (cDefaultMasterBypassID, 0.0);
    AAX_CBoolean equal = 9;
    effect->CompareActiveChunk (chunk.get(), &equal);
    EXPECT_EQ (equal, 0);

    // Restoring sets a back to 0.125 without writing automation, and tells the host the current
    // value. Bypass stays 0 because the chunk holds none.
    services->automation.clear();
    EXPECT_EQ (effect->SetChunk (cControlsChunkID, chunk.get()), AAX_SUCCESS);
    EXPECT_EQ (value ("a"), 0.125);
    EXPECT_EQ (value (cDefaultMasterBypassID), 0.0);
    EXPECT_TRUE (services->automation.empty()) << "a restore wrote automation";
    EXPECT_EQ (services->currentValues["a"], 0.125) << "the host was not told of the restored value";

    // Once restored, the same chunk compares equal.
    effect->CompareActiveChunk (chunk.get(), &equal);
    EXPECT_EQ (equal, 1);

    // Foreign chunks are not this state.
    ChunkBuffer foreign ('xxxx', { 1, 1, 1, 1 });
    // A chunk with another id compares as different, even though its data is a valid empty parser
    // header.
    effect->CompareActiveChunk (foreign.get(), &equal);
    EXPECT_EQ (equal, 0);

    // A stored double that is NaN or too large for a float lands inside the range.
    for (double stored : { std::nan (""), 1e300, -1e300 })
    {
        // The chunk holds only a, as NaN, 1e300 or -1e300. After the restore, a must be in 0..1,
        // and the chunk must still compare as different.
        AAX_CChunkDataParser writer;
        writer.AddDouble ("a", stored);
        ChunkBuffer c ((size_t) writer.GetChunkDataSize());
        ASSERT_EQ (writer.GetChunkData (c.get()), AAX_SUCCESS);
        c.get()->fChunkID = cControlsChunkID;
        effect->SetChunk (cControlsChunkID, c.get());
        EXPECT_TRUE (value ("a") >= 0.0 && value ("a") <= 1.0) << stored;
        effect->CompareActiveChunk (c.get(), &equal);
        EXPECT_EQ (equal, 0) << stored;
    }

    // The sets and restores above were counted as changes, so the count is above zero.
    int32_t changes = 0;
    effect->GetNumberOfChanges (&changes);
    EXPECT_GT (changes, 0);
}

TEST_F (EffectFixture, MasterBypassPacketHasTheDeclaredSize)
{
    // The registered packet starts dirty, so the first dispatch sends it once. A second dispatch
    // with no change sends nothing.
    services->packets.clear();
    EXPECT_EQ (effect->GenerateCoefficients(), AAX_SUCCESS);
    ASSERT_EQ (services->packets.size(), 1u) << "the first dispatch sends the registered packet";
    services->packets.clear();
    EXPECT_EQ (effect->GenerateCoefficients(), AAX_SUCCESS);
    EXPECT_TRUE (services->packets.empty());

    // Changing the bypass marks its packet dirty. The next dispatch sends one packet on field 3,
    // four bytes holding 1.
    effect->SetParameterNormalizedValue (cDefaultMasterBypassID, 1.0);
    EXPECT_EQ (effect->GenerateCoefficients(), AAX_SUCCESS);
    ASSERT_EQ (services->packets.size(), 1u);
    EXPECT_EQ (services->packets[0].field, 3);
    EXPECT_EQ (services->packets[0].bytes, (std::vector<unsigned char> { 1, 0, 0, 0 }));
}

TEST (AAXPacketDispatcher, SharedPortsFailuresAndUnknownIdentifiers)
{
    struct Effect final : AAX_CEffectParameters {};
    // A bare effect and the host services are wired into a controller, and the dispatcher posts
    // through that controller for the effect.
    auto* services = new InstanceServices (AAX_eStemFormat_Stereo, 48000.0f);
    services->AddRef();
    {
        AAX_VController controller (services);
        Effect effect;
        effect.InternalAddRef();
        AAX_CPacketDispatcher dispatcher;
        dispatcher.Initialize (&controller, &effect);

        // `calls` and `answer` are held by reference, so every clone made on registration counts
        // into the same integer. The test can also change the result between dispatches.
        int calls = 0;
        AAX_Result answer = AAX_SUCCESS;
        struct Handler final : AAX_IPacketHandler
        {
            int& calls;
            AAX_Result& answer;
            Handler (int& c, AAX_Result& a) : calls (c), answer (a) {}
            Handler* Clone() const override { return new Handler (calls, answer); }
            AAX_Result Call (AAX_CParamID, AAX_CPacket& packet) const override
            {
                ++calls;
                *packet.GetPtr<int32_t>() = 5;
                return answer;
            }
        };

        // A negative field index is refused. p and q then share field 2, and the first dispatch
        // flushes their initial dirty state before counting starts.
        EXPECT_EQ (dispatcher.RegisterPacket ("x", -1, Handler (calls, answer)), AAX_ERROR_INVALID_PARAMETER_ID);
        dispatcher.RegisterPacket ("p", 2, Handler (calls, answer));
        dispatcher.RegisterPacket ("q", 2, Handler (calls, answer));
        dispatcher.Dispatch();
        services->packets.clear();
        calls = 0;

        // Marking an id that was never registered succeeds and triggers nothing.
        EXPECT_EQ (dispatcher.SetDirty ("never registered"), AAX_SUCCESS);
        EXPECT_EQ (dispatcher.Dispatch(), AAX_SUCCESS);
        EXPECT_EQ (calls, 0);

        // Only q is dirty, so exactly one handler call and one four-byte packet follow.
        dispatcher.SetDirty ("q");
        EXPECT_EQ (dispatcher.Dispatch(), AAX_SUCCESS);
        EXPECT_EQ (calls, 1);
        ASSERT_EQ (services->packets.size(), 1u);
        EXPECT_EQ (services->packets[0].bytes.size(), 4u);

        // A failing handler's update is kept for the next dispatch, and its error is reported.
        answer = -5;
        dispatcher.SetDirty ("p");
        // The failing handler's error comes back from Dispatch and its packet is not posted. The
        // retry posts it, so the list holds q's packet and this one: two.
        EXPECT_EQ (dispatcher.Dispatch(), -5);
        answer = AAX_SUCCESS;
        EXPECT_EQ (dispatcher.Dispatch(), AAX_SUCCESS);
        EXPECT_EQ (services->packets.size(), 2u);

        AAX_CPacket packet (0);
        // Asking for an unknown id's single-value packet returns a null-object error. A handler
        // built with a null member pointer does the same when called.
        EXPECT_EQ (dispatcher.GenerateSingleValuePacket ("missing", packet), AAX_ERROR_NULL_OBJECT);

        AAX_CPacketHandler<AAX_CPacketDispatcher> empty (&dispatcher, static_cast<AAX_CPacketHandler<AAX_CPacketDispatcher>::PacketOnly> (nullptr));
        EXPECT_EQ (empty.Call ("p", packet), AAX_ERROR_NULL_OBJECT);
    }
    services->Release();
}

//==============================================================================
TEST (AAXChunkDataParser, WritesTheStoredFormat)
{
    // Fills a fresh parser, sizes a buffer from GetChunkDataSize, writes into it and returns only
    // the data bytes.
    const auto written = [] (auto fill) {
        AAX_CChunkDataParser parser;
        fill (parser);
        ChunkBuffer chunk ((size_t) parser.GetChunkDataSize());
        EXPECT_EQ (parser.GetChunkData (chunk.get()), AAX_SUCCESS);
        return chunkBytes (*chunk.get());
    };

    using Bytes = std::vector<unsigned char>;
    // Even an empty parser writes the four-byte header. The other cases show the exact bytes of a
    // single entry after that header.
    EXPECT_EQ (written ([] (auto&) {}), (Bytes { 1, 1, 1, 1 }));
    EXPECT_EQ (written ([] (auto& p) { p.AddInt32 ("ab", 1); }), (Bytes { 1, 1, 1, 1, 0x6C, 0x5F, 0x61, 0x62, 0, 0, 0, 0, 0, 0, 0, 1 }));
    EXPECT_EQ (written ([] (auto& p) { p.AddString ("x", AAX_CString ("hi")); }), (Bytes { 1, 1, 1, 1, 0x72, 0x5F, 0x78, 0, 0x68, 0x69, 0, 0 }));
    EXPECT_EQ (written ([] (auto& p) { p.AddDouble ("v", 0.5); }), (Bytes { 1, 1, 1, 1, 0x64, 0x5F, 0x76, 0, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0 }));
}

TEST (AAXChunkDataParser, ReadsBackAndFindsNames)
{
    // Two entries share the name "a" but differ in kind. The version is set after writing, and the
    // reader still reports 7.
    AAX_CChunkDataParser parser;
    parser.AddDouble ("a", 0.25);
    parser.AddInt32 ("b", -3);
    parser.AddString ("a", AAX_CString ("text"));
    ChunkBuffer chunk ((size_t) parser.GetChunkDataSize());
    parser.GetChunkData (chunk.get());
    chunk.get()->fVersion = 7;

    AAX_CChunkDataParser reader;
    reader.LoadChunk (chunk.get());
    ASSERT_EQ (reader.Entries().size(), 3u);
    EXPECT_EQ (reader.GetChunkVersion(), 7);
    // Each search for a name resumes after its last match and wraps around: entry 0, then 2, then
    // 0 again.
    EXPECT_EQ (reader.FindName (AAX_CString ("a")), 0);
    EXPECT_EQ (reader.FindName (AAX_CString ("a")), 2);
    EXPECT_EQ (reader.FindName (AAX_CString ("a")), 0);

    // Each finder takes the next entry of that name and accepts it only when the kind matches.
    AAX_CChunkDataParser finder;
    // The failed integer read still moves past entry 0. That is why the string read that follows
    // finds entry 2, "text".
    finder.LoadChunk (chunk.get());
    int32_t n = 0;
    double d = 0;
    AAX_CString s;
    EXPECT_FALSE (finder.FindInt32 ("a", &n)) << "a double read as an integer";
    EXPECT_TRUE (finder.FindString ("a", &s));
    EXPECT_STREQ (s.Get(), "text");
    EXPECT_TRUE (finder.FindInt32 ("b", &n));
    EXPECT_EQ (n, -3);

    AAX_CChunkDataParser fresh;
    // A new reader starts its search at entry 0 again, so the double 0.25 is found.
    fresh.LoadChunk (chunk.get());
    EXPECT_TRUE (fresh.FindDouble ("a", &d));
    EXPECT_EQ (d, 0.25);
}

TEST (AAXChunkDataParser, MalformedChunksLoadOnlyWhatLiesInside)
{
    using Bytes = std::vector<unsigned char>;
    // Loading stops at the first entry that does not fit inside fSize. An unknown tag with an
    // intact name still counts as one entry, and so does the good entry placed before a cut-off
    // one.
    const struct { const char* what; Bytes data; size_t entries; } cases[] {
        { "header only", { 1, 1, 1, 1 }, 0 },
        { "wrong header", { 1, 2, 1, 1, 'l', '_', 'a', 0, 0, 0, 0, 1 }, 0 },
        { "name without its end", { 1, 1, 1, 1, 'l', '_', 'a', 'b' }, 0 },
        { "value cut short", { 1, 1, 1, 1, 'd', '_', 'a', 0, 0, 0, 0, 1 }, 0 },
        { "string without its end", { 1, 1, 1, 1, 'r', '_', 'a', 0, 'h', 'i' }, 0 },
        { "unknown tag", { 1, 1, 1, 1, 'q', '_', 'a', 0 }, 1 },
        { "one good entry then garbage", { 1, 1, 1, 1, 'l', '_', 'a', 0, 0, 0, 0, 1, 'f', '_' }, 1 },
    };

    for (const auto& c : cases)
    {
        // Exactly the data bytes, so a read past the size is a read past the buffer.
        std::vector<unsigned char> storage (AAX_SPlugInChunkHeaderSize + c.data.size());
        // Only fSize and the data bytes are written; the other header fields stay zero.
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
        chunk->fSize = (int32_t) c.data.size();
        std::copy (c.data.begin(), c.data.end(), storage.begin() + AAX_SPlugInChunkHeaderSize);

        AAX_CChunkDataParser reader;
        reader.LoadChunk (chunk);
        EXPECT_EQ (reader.Entries().size(), c.entries) << c.what;
    }

    // The header fields other than fSize stay 'n' bytes, and the data is a valid header followed
    // by a 400-byte name with no end. Nothing loads, and loading a null chunk leaves the reader
    // empty as well.
    std::vector<unsigned char> longName (AAX_SPlugInChunkHeaderSize + 4 + 400, 'n');
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (longName.data());
    chunk->fSize = 404;
    std::fill_n (chunk->fData, 4, 1);
    AAX_CChunkDataParser reader;
    reader.LoadChunk (chunk);
    EXPECT_TRUE (reader.Entries().empty());
    reader.LoadChunk (nullptr);
    EXPECT_TRUE (reader.Entries().empty());
}

//==============================================================================
TEST (AAXMutex, NestsOnItsOwnerAndExcludesOthers)
{
    AAX_CMutex mutex;
    // The first Lock takes the mutex and returns true. The owner locking again returns false.
    EXPECT_TRUE (mutex.Lock());
    EXPECT_FALSE (mutex.Lock());

    std::atomic<bool> otherTook { false };
    // The other thread blocks in Lock while the mutex is held. The 20 ms pause gives it time to
    // take the mutex wrongly if it could.
    std::thread other ([&] { otherTook = mutex.Lock(); if (otherTook) mutex.Unlock(); });
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (otherTook) << "another thread took a held mutex";

    std::thread ([&] { mutex.Unlock(); }).join(); // not the owner: nothing happens
    // The owner still holds the mutex, so locking again returns false.
    EXPECT_FALSE (mutex.Lock()) << "the mutex changed hands";

    // The owner locked three times (true, false, false), yet this single Unlock lets the waiting
    // thread in.
    mutex.Unlock();
    other.join();
    EXPECT_TRUE (otherTook);
    // The other thread unlocked before ending, so the mutex is free and Lock returns true again.
    EXPECT_TRUE (mutex.Lock());
    mutex.Unlock();
}

TEST (AAXUnknown, QueriesAndReleases)
{
    // The counter is static because a local class cannot capture; it counts FinalRelease calls.
    static std::atomic<int> finalReleases { 0 };
    struct Object final : CACFUnknown
    {
        void FinalRelease() override { ++finalReleases; }
    };

    const auto before = CACFUnknown::GetActiveObjectCount();
    auto* object = new Object();
    // Each construction raises the process-wide active object count by one.
    EXPECT_EQ (CACFUnknown::GetActiveObjectCount(), before + 1);

    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ (object->InternalQueryInterface (IID_IACFUnknown, &a), ACF_OK);
    EXPECT_EQ (object->InternalQueryInterface (IID_IACFUnknown, &b), ACF_OK);
    // Both queries for the same interface give the same pointer. An unsupported interface returns
    // ACF_E_NOINTERFACE and nulls the out pointer.
    EXPECT_EQ (a, b);
    void* none = &a;
    EXPECT_EQ (object->InternalQueryInterface (IID_IAAXEffectGUIV1, &none), ACF_E_NOINTERFACE);
    EXPECT_EQ (none, nullptr);

    // The last two references released at once: finalised and deleted once.
    auto* unknown = static_cast<IACFUnknown*> (a);
    std::thread t1 ([&] { unknown->Release(); });
    std::thread t2 ([&] { unknown->Release(); });
    t1.join();
    t2.join();
    // The two concurrent releases must run FinalRelease exactly once and bring the active count
    // back to where it started.
    EXPECT_EQ (finalReleases.load(), 1);
    EXPECT_EQ (CACFUnknown::GetActiveObjectCount(), before);
}

//==============================================================================
TEST (AAXHostWrappers, FallBackWhenTheHostLacksAnInterface)
{
    // A host controller that advertises only the version 1 interface. Its sample rate answer is
    // 96000.
    struct V1Controller final : HostObject<AAX_IACFController>
    {
        V1Controller() { interfaces = { IID_IAAXControllerV1 }; }
        AAX_Result GetEffectID (AAX_IString*) const override { return 0; }
        AAX_Result GetSampleRate (float* r) const override { *r = 96000.0f; return 0; }
        AAX_Result GetInputStemFormat (AAX_EStemFormat*) const override { return 0; }
        AAX_Result GetOutputStemFormat (AAX_EStemFormat*) const override { return 0; }
        AAX_Result GetSignalLatency (int32_t*) const override { return 0; }
        AAX_Result GetCycleCount (AAX_EProperty, int32_t*) const override { return 0; }
        AAX_Result GetTODLocation (int64_t*) const override { return 0; }
        AAX_Result SetSignalLatency (int32_t) override { return 0; }
        AAX_Result SetCycleCount (AAX_EProperty*, int32_t*, int32_t) override { return 0; }
        AAX_Result PostPacket (AAX_CFieldIndex, const void*, uint32_t) override { return 0; }
        AAX_Result GetCurrentMeterValue (AAX_CTypeID, float*) const override { return 0; }
        AAX_Result GetMeterPeakValue (AAX_CTypeID, float*) const override { return 0; }
        AAX_Result ClearMeterPeakValue (AAX_CTypeID) const override { return 0; }
        AAX_Result GetMeterCount (uint32_t*) const override { return 0; }
        AAX_Result GetMeterClipped (AAX_CTypeID, AAX_CBoolean*) const override { return 0; }
        AAX_Result ClearMeterClipped (AAX_CTypeID) const override { return 0; }
        AAX_Result GetNextMIDIPacket (AAX_CFieldIndex*, AAX_CMidiPacket*) override { return 0; }
    };

    auto* host = new V1Controller();
    host->AddRef();
    {
        AAX_VController controller (host);
        HostText name;
        int64_t timestamp = 5;
        float rate = 0;
        // Calls that need a newer interface report unimplemented and zero their output, as the
        // timestamp of 5 shows. Version 1 calls such as the sample rate pass through.
        EXPECT_EQ (controller.GetHostName (&name), AAX_ERROR_UNIMPLEMENTED);
        EXPECT_EQ (controller.GetCurrentAutomationTimestamp (&timestamp), AAX_ERROR_UNIMPLEMENTED);
        EXPECT_EQ (timestamp, 0);
        EXPECT_EQ (controller.GetSampleRate (&rate), AAX_SUCCESS);
        EXPECT_EQ (rate, 96000.0f);
    }
    // A count of 0 here means the destroyed wrapper gave back every reference it took.
    EXPECT_EQ (host->Release(), 0u) << "the controller kept a reference";

    // A wrapper around no container answers with zero or null values, accepts a size change, and
    // reports unimplemented for modifiers.
    AAX_VViewContainer none (nullptr);
    AAX_Point size { 1, 1 };
    uint32_t modifiers = 0;
    EXPECT_EQ (none.GetType(), 0);
    EXPECT_EQ (none.GetPtr(), nullptr);
    EXPECT_EQ (none.SetViewSize (size), AAX_SUCCESS);
    EXPECT_EQ (none.GetModifiers (&modifiers), AAX_ERROR_UNIMPLEMENTED);

    // A property map wrapper around nothing finds no property, and adding one returns a
    // null-object error.
    AAX_VPropertyMap map (nullptr);
    AAX_CPropertyValue v = 0;
    EXPECT_FALSE (map.GetProperty (11, &v));
    EXPECT_EQ (map.AddProperty (11, 1), AAX_ERROR_NULL_OBJECT);
}

TEST (AAXHostWrappers, HostServicesTraceAndLifetime)
{
    // Tracing works even before any host services are installed.
    EXPECT_EQ (AAX_CHostServices::Trace (0, "before %d", 1), AAX_SUCCESS);

    auto* host = new Host();
    host->AddRef();
    // Installing the same host twice is allowed. Clearing the traces afterwards leaves only the
    // next message.
    AAX_CHostServices::Set (host);
    AAX_CHostServices::Set (host);
    HostServices::traces.clear();

    const std::string longText (2000, 'x');
    // A 2000-character message is recorded as 511 characters.
    EXPECT_EQ (AAX_CHostServices::Trace (0, "%s", longText.c_str()), AAX_SUCCESS);
    ASSERT_EQ (HostServices::traces.size(), 1u);
    EXPECT_EQ (HostServices::traces[0].size(), 511u);

    // Installing null uninstalls, and the host's count then drops to 0, so no reference was kept.
    AAX_CHostServices::Set (nullptr);
    EXPECT_FALSE (AAX_CHostServices::Installed());
    EXPECT_EQ (host->Release(), 0u);
}

TEST (AAXDescriptions, DuplicatePropertyMapCopiesTheKnownRange)
{
    auto* host = new Host();
    host->AddRef();
    {
        AAX_VCollection collection (host);
        auto* effect = collection.NewDescriptor();
        auto* component = effect->NewComponentDescriptor();
        auto* source = component->NewPropertyMap();

        // Properties 10, 351 and 352 are added. The copy has 10 and 351 but not 352, so ids beyond
        // 351 are not carried over.
        for (AAX_EProperty p : { 10, 351, 352 })
            source->AddProperty (p, p);

        auto* copy = component->DuplicatePropertyMap (source);
        AAX_CPropertyValue v = 0;
        EXPECT_TRUE (copy->GetProperty (10, &v));
        EXPECT_TRUE (copy->GetProperty (351, &v));
        EXPECT_FALSE (copy->GetProperty (352, &v));
    }
    // A count of 0 means every description wrapper released the host when the collection went
    // away.
    EXPECT_EQ (host->Release(), 0u) << "a description wrapper kept a host reference";
}

//==============================================================================
namespace
{
struct ViewHost final : HostObject<AAX_IACFViewContainer>
{
    ViewHost() { interfaces = { IID_IAAXViewContainerV1 }; }
    int32_t GetType() override { return 0; }
    // GetPtr returns the host object itself, so an attached view container has a non-null pointer.
    void* GetPtr() override { return this; }
    AAX_Result GetModifiers (uint32_t*) override { return 0; }
    AAX_Result SetViewSize (AAX_Point&) override { return 0; }
    AAX_Result HandleParameterMouseDown (AAX_CParamID, uint32_t) override { return 0; }
    AAX_Result HandleParameterMouseDrag (AAX_CParamID, uint32_t) override { return 0; }
    AAX_Result HandleParameterMouseUp (AAX_CParamID, uint32_t) override { return 0; }
};

struct TestGUI final : AAX_CEffectGUI
{
    std::vector<std::string> calls;

    void CreateViewContents() override { calls.push_back ("contents"); }
    // The texts record whether a view pointer was present when the container was attached or
    // detached.
    void CreateViewContainer() override { calls.push_back (GetViewContainerPtr() != nullptr ? "attach" : "attach without view"); }
    void DeleteViewContainer() override { calls.push_back (GetViewContainerPtr() != nullptr ? "detach while the view lives" : "detach"); }
    AAX_Result ParameterUpdated (AAX_CParamID id) override { calls.push_back (std::string ("updated ") + id); return 0; }
};
} // namespace

TEST (AAXEffectGUI, ViewContainersAreAttachedDetachedAndReleased)
{
    {
        auto* gui = new TestGUI();
        gui->AddRef();
        // With no services, Initialize fails before any hook runs, and there are no effect
        // parameters.
        EXPECT_EQ (gui->Initialize (nullptr), AAX_ERROR_NOT_INITIALIZED);
        EXPECT_TRUE (gui->calls.empty());
        EXPECT_EQ (gui->GetEffectParameters(), nullptr);
        gui->Release();
    }

    auto* services = new InstanceServices (AAX_eStemFormat_Stereo, 48000.0f);
    services->AddRef();
    auto* effect = new TestEffect();
    effect->AddRef();
    services->effect = effect;
    effect->Initialize (services);

    auto* view = new ViewHost();
    view->AddRef();
    auto* gui = new TestGUI();
    gui->AddRef();
    // Initialising with services runs CreateViewContents, the "contents" entry.
    EXPECT_EQ (gui->Initialize (services), AAX_SUCCESS);

    // Each non-null view attaches and sends one update per parameter in the order a, b, bypass,
    // preview. Setting the same view again first detaches. Null detaches without attaching.
    // Uninitialize detaches the last view, so there are three detaches in all, each while the
    // pointer is still set.
    gui->SetViewContainer (view);
    gui->SetViewContainer (view);
    gui->SetViewContainer (nullptr);
    EXPECT_EQ (gui->GetViewContainerPtr(), nullptr);
    gui->SetViewContainer (view);
    gui->Uninitialize();

    const std::vector<std::string> updates { "updated a", "updated b", "updated MasterBypassID", "updated PreviewID" };
    std::vector<std::string> expected { "contents", "attach" };
    expected.insert (expected.end(), updates.begin(), updates.end());
    expected.push_back ("detach while the view lives");
    expected.push_back ("attach");
    expected.insert (expected.end(), updates.begin(), updates.end());
    expected.push_back ("detach while the view lives");
    expected.push_back ("attach");
    expected.insert (expected.end(), updates.begin(), updates.end());
    expected.push_back ("detach while the view lives");
    EXPECT_EQ (gui->calls, expected);

    gui->Release();
    // A count of 0 means the GUI's container wrapper released the view.
    EXPECT_EQ (view->Release(), 0u) << "a view container wrapper leaked its reference";

    effect->Uninitialize();
    effect->Release();
    // The effect is uninitialised and released first, after which the services' count reaches 0.
    EXPECT_EQ (services->Release(), 0u);
}
