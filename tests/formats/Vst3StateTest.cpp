// States handed to the built bundle as a host hands them back, through the bundle's own
// interfaces: whole ones restore bit for bit; damaged ones are refused (kResultFalse) by the
// component and by its controller and change nothing.
#include "Vst3HostSupport.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using vst3_module::Bytes;
using Steinberg::tresult;
using Steinberg::kResultFalse;
using Steinberg::kResultTrue;

constexpr int kNumPrograms = 11;
const juce::File fixtures { CORVEX_STATE_FIXTURES };

Bytes toBytes (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*> (block.getData());
    return { data, data + block.getSize() };
}

// The component stream of a state file saved by corvex-render.
Bytes componentStreamOfFile (const juce::String& name)
{
    juce::MemoryBlock file;
    fixtures.getChildFile (name).loadFileAsData (file);
    return toBytes (vst3_test::componentStream (file));
}

// The component streams a host saves for each factory program (wrapper bypass off), then for
// the last with the wrapper's bypass on.
struct SavedStates
{
    std::vector<Bytes> programs;
    Bytes bypassed;
};

const SavedStates& savedStates()
{
    static const SavedStates states = []
    {
        SavedStates s;
        auto plugin = renderhost::loadVst3 (vst3_test::bundle, vst3_test::kSampleRate, vst3_test::kBlockSize);

        for (int k = 0; k < kNumPrograms; ++k)
        {
            renderhost::selectProgram (*plugin, juce::String (k));
            s.programs.push_back (toBytes (vst3_test::componentState (*plugin)));
        }

        plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
        s.bypassed = toBytes (vst3_test::componentState (*plugin));
        return s;
    }();

    return states;
}

juce::uint64 read64 (const Bytes& s, size_t at)
{
    juce::uint64 v = 0;
    std::memcpy (&v, s.data() + at, sizeof (v));
    return juce::ByteOrder::swapIfBigEndian (v);
}

void write64 (Bytes& s, size_t at, juce::uint64 v)
{
    v = juce::ByteOrder::swapIfBigEndian (v);
    std::memcpy (s.data() + at, &v, sizeof (v));
}

// Where the parts of a component stream lie: the strip's blob, an int64 zero at `zero`, the
// framework's private tree (`treeSize` bytes at `tree`), its size as an int64 at `sizeField`,
// then the identifier "JUCEPrivateData".
struct Layout
{
    explicit Layout (const Bytes& s)
        : sizeField (s.size() - 15 - 8), treeSize (read64 (s, sizeField)), tree (sizeField - treeSize), zero (tree - 8) {}

    size_t sizeField, treeSize, tree, zero;
};

class Vst3State : public testing::Test
{
protected:
    static void SetUpTestSuite() { module = std::make_unique<vst3_module::Module> (CORVEX_VST3_BUNDLE); }
    static void TearDownTestSuite() { module.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE (module->ok()) << module->error;
        instance = std::make_unique<vst3_module::Instance> (*module);
        ASSERT_TRUE (instance->ok());
    }

    void restore (const Bytes& state)
    {
        ASSERT_EQ (instance->setState (state), kResultTrue);
        ASSERT_EQ (instance->setComponentState (state), kResultTrue);
    }

    // Refused by the component and by the controller, with every value as it was.
    void expectRefused (const Bytes& state)
    {
        const auto saved = instance->getState();
        const auto values = instance->controllerValues();

        EXPECT_EQ (instance->setState (state), kResultFalse);
        EXPECT_EQ (instance->setComponentState (state), kResultFalse);
        EXPECT_EQ (instance->getState(), saved);
        EXPECT_EQ (instance->controllerValues(), values);
    }

    static inline std::unique_ptr<vst3_module::Module> module;
    std::unique_ptr<vst3_module::Instance> instance;
};
} // namespace

TEST_F (Vst3State, SavedStatesRestoreBitForBit)
{
    const auto& saved = savedStates();

    for (int k = 0; k < kNumPrograms; ++k)
    {
        SCOPED_TRACE (k);
        restore (saved.programs[(size_t) k]);
        EXPECT_EQ (instance->getState(), saved.programs[(size_t) k]);
    }

    restore (saved.bypassed);
    EXPECT_EQ (instance->getState(), saved.bypassed);
    EXPECT_NE (saved.bypassed, saved.programs.back()) << "the private section holds the bypass";

    // A state saved before the framework added its private section: the strip's blob alone.
    const auto& last = saved.programs.back();
    restore (saved.programs[0]);
    restore (Bytes (last.begin(), last.begin() + (std::ptrdiff_t) Layout (last).zero));
    EXPECT_EQ (instance->getState(), last);
}

TEST_F (Vst3State, StateFilesThatCrashedOrHungAreRefused)
{
    restore (savedStates().programs[4]);

    for (const auto* name : { "private-size-too-large.state", "property-count-too-large.state" })
    {
        SCOPED_TRACE (name);
        const auto state = componentStreamOfFile (name);
        ASSERT_GT (state.size(), 100u);
        expectRefused (state);
    }
}

TEST_F (Vst3State, DamagedStatesAreRefusedWhole)
{
    // The instance holds program 4 with the bypass off; the damaged states are program 10 with
    // the bypass on, so that restoring any part of them would show.
    restore (savedStates().programs[4]);
    const auto& source = savedStates().bypassed;
    const Layout layout (source);
    ASSERT_EQ (layout.treeSize, 29u);
    ASSERT_EQ (std::memcmp (source.data() + layout.tree, "JUCEPrivateData", 16), 0);

    // The tree: its type (16 bytes), property count (01 01), "Bypass\0", the value's size
    // (01 01) and type, the child count (00).
    const auto tree = layout.tree;
    const auto propertyCount = tree + 16, valueSize = tree + 25, valueType = tree + 27, childCount = tree + 28;

    struct Case
    {
        const char* name;
        std::function<void (Bytes&)> damage;
    };

    const Case cases[] {
        { "empty", [] (Bytes& s) { s.clear(); } },
        { "cut in the strip's blob", [&] (Bytes& s) { s.resize (layout.zero / 2); } },
        { "cut in the private section", [&] (Bytes& s) { s.resize (tree + 5); } },
        { "last byte cut", [] (Bytes& s) { s.pop_back(); } },
        { "blob and zero field without the rest", [&] (Bytes& s) { s.resize (layout.zero + 8); } },
        { "blob magic", [] (Bytes& s) { s[0] = 'X'; } },
        { "blob length one too large", [] (Bytes& s) { s[4]++; } },
        { "private size one too large", [&] (Bytes& s) { write64 (s, layout.sizeField, layout.treeSize + 1); } },
        { "private size one too small", [&] (Bytes& s) { write64 (s, layout.sizeField, layout.treeSize - 1); } },
        { "private size the whole state", [&] (Bytes& s) { write64 (s, layout.sizeField, s.size()); } },
        { "private size huge", [&] (Bytes& s) { write64 (s, layout.sizeField, juce::uint64 (1) << 62); } },
        { "private size negative", [&] (Bytes& s) { write64 (s, layout.sizeField, ~juce::uint64 (0)); } },
        { "zero field not zero", [&] (Bytes& s) { s[layout.zero] = 1; } },
        { "another tree type", [&] (Bytes& s) { s[tree] = 'X'; } },
        { "property count of four bytes", [&] (Bytes& s) { s[propertyCount] = 4; } },
        { "property count of five bytes", [&] (Bytes& s) { s[propertyCount] = 5; } },
        { "property count negative", [&] (Bytes& s) { s[propertyCount] = (char) 0x81; } },
        { "property count one too many", [&] (Bytes& s) { s[propertyCount + 1] = 2; } },
        { "property name empty", [&] (Bytes& s) { s[propertyCount + 2] = 0; } },
        { "value size past the tree", [&] (Bytes& s) { s[valueSize + 1] = 0x7f; } },
        { "value of a string type", [&] (Bytes& s) { s[valueType] = 5; } },
        { "a child tree", [&] (Bytes& s) { s[childCount] = 1; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto state = source;
        c.damage (state);
        ASSERT_NE (state, source);
        expectRefused (state);
    }
}

TEST_F (Vst3State, ControllerRestoresOnlyAnEmptyStateOfItsOwn)
{
    // The controller saves no state: a host hands back an empty one at most.
    EXPECT_EQ (instance->setControllerState ({}), kResultTrue);
    EXPECT_EQ (instance->setControllerState (savedStates().programs[0]), kResultFalse);
}

TEST (Vst3StateInAHost, DamagedStateFilesChangeNothing)
{
    auto plugin = renderhost::loadVst3 (vst3_test::bundle, vst3_test::kSampleRate, vst3_test::kBlockSize);
    renderhost::selectProgram (*plugin, "4");
    const auto state = vst3_test::componentState (*plugin);
    const auto values = vst3_test::hostValues (*plugin);

    for (const auto* name : { "private-size-too-large.state", "property-count-too-large.state" })
    {
        SCOPED_TRACE (name);
        EXPECT_THROW (renderhost::restoreState (*plugin, fixtures.getChildFile (name)), renderhost::RenderError);
        vst3_test::pump();
        EXPECT_EQ (vst3_test::hostValues (*plugin), values);
        EXPECT_TRUE (vst3_test::componentState (*plugin) == state);
    }
}

namespace
{
// A damaged host stream on the test's stack: a stream, with a size unless `sizeable` is false.
class DamagedStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    explicit DamagedStream (bool sizeableIn = true) : sizeable (sizeableIn) {}
    virtual ~DamagedStream() = default;

    tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::ISizeableStream_iid))
        {
            if (! sizeable)
                return (*obj = nullptr, Steinberg::kNoInterface);

            *obj = static_cast<Steinberg::ISizeableStream*> (this);
        }
        else if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IBStream_iid)
                 || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown_iid))
        {
            *obj = static_cast<Steinberg::IBStream*> (this);
        }
        else
        {
            return (*obj = nullptr, Steinberg::kNoInterface);
        }

        return Steinberg::kResultOk;
    }

    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kResultFalse; }
    tresult PLUGIN_API setStreamSize (Steinberg::int64) override                  { return Steinberg::kNotImplemented; }

private:
    bool sizeable;
};

// A host stream whose read breaks the stream's contract: it reports `reported` bytes read
// (below zero, or more than asked) after reading what it holds; with or without a size.
class MisreportingStream final : public DamagedStream
{
public:
    MisreportingStream (Bytes content, Steinberg::int32 reportedIn, bool sizeableIn)
        : DamagedStream (sizeableIn), stream (std::move (content)), reported (reportedIn) {}

    tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto result = stream.read (buffer, numBytes, numBytesRead);

        if (numBytesRead != nullptr)
            *numBytesRead = reported > 0 ? numBytes + reported : reported;

        return result;
    }

    tresult PLUGIN_API seek (Steinberg::int64 p, Steinberg::int32 m, Steinberg::int64* r) override { return stream.seek (p, m, r); }
    tresult PLUGIN_API tell (Steinberg::int64* pos) override                            { return stream.tell (pos); }
    tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override                  { return stream.getStreamSize (size); }

private:
    vst3_module::Stream stream;
    Steinberg::int32 reported;
};
} // namespace

// A stream that reports a negative count, or more bytes than were asked, is refused: nothing is
// allocated from its count and nothing is read past the component's buffer.
TEST_F (Vst3State, StreamReadsThatBreakTheContractAreRefused)
{
    restore (savedStates().programs[4]);
    const auto saved = instance->getState();

    for (const bool sizeable : { true, false })
    {
        for (const Steinberg::int32 reported : { -1, -4096, 1, 1 << 20 })
        {
            SCOPED_TRACE (testing::Message() << (sizeable ? "sized" : "unsized") << " stream reporting " << reported);
            MisreportingStream stream (savedStates().programs[10], reported, sizeable);
            EXPECT_EQ (instance->setState (stream), kResultFalse);
            EXPECT_EQ (instance->getState(), saved);
        }
    }
}

namespace
{
// A host stream that gives a wrong size for itself: its bytes are whole, or it never ends.
class WrongSizeStream final : public DamagedStream
{
public:
    WrongSizeStream (Bytes content, Steinberg::int64 sizeIn, bool endlessIn)
        : bytes (std::move (content)), size (sizeIn), endless (endlessIn) {}

    // Endless, the bytes come round again and again.
    tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        Steinberg::int32 n = 0;

        for (auto* out = static_cast<char*> (buffer); n < numBytes && (endless || position < bytes.size()); ++n)
            out[n] = bytes[position++ % bytes.size()];

        if (numBytesRead != nullptr)
            *numBytesRead = n;

        return Steinberg::kResultOk;
    }

    tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        if (mode != kIBSeekSet || pos < 0)
            return Steinberg::kResultFalse;

        position = (size_t) pos;

        if (result != nullptr)
            *result = pos;

        return Steinberg::kResultOk;
    }

    tresult PLUGIN_API tell (Steinberg::int64* pos) override               { return pos != nullptr ? (*pos = (Steinberg::int64) position, Steinberg::kResultOk) : Steinberg::kInvalidArgument; }
    tresult PLUGIN_API getStreamSize (Steinberg::int64& out) override      { return (out = size, Steinberg::kResultOk); }

private:
    Bytes bytes;
    Steinberg::int64 size;
    bool endless;
    size_t position = 0;
};
} // namespace

// A stream whose size is wrong is read to its end by the component and by the controller alike:
// whole bytes under a wrong size restore in both, an endless stream is refused by both, and
// nothing changes where it is refused.
TEST_F (Vst3State, StreamsWithAWrongSizeAreTakenOrRefusedByBothAlike)
{
    restore (savedStates().programs[4]);
    const auto before = instance->getState();
    const auto values = instance->controllerValues();
    const auto state = savedStates().programs[10];
    const auto n = (Steinberg::int64) state.size();

    struct Case { Steinberg::int64 size; bool endless; tresult expected; };

    for (const auto& c : { Case { 1, false, kResultTrue }, Case { n - 1, false, kResultTrue },
                           Case { n + 100, false, kResultTrue }, Case { n, true, kResultFalse } })
    {
        SCOPED_TRACE (testing::Message() << "size " << c.size << " for " << n << " bytes" << (c.endless ? ", endless" : ""));
        restore (savedStates().programs[4]);

        WrongSizeStream forComponent (state, c.size, c.endless), forController (state, c.size, c.endless);
        EXPECT_EQ (instance->setState (forComponent), c.expected);
        EXPECT_EQ (instance->setComponentState (forController), c.expected);

        if (c.expected == kResultTrue)
        {
            EXPECT_EQ (instance->getState(), state);
        }
        else
        {
            EXPECT_EQ (instance->getState(), before);
            EXPECT_EQ (instance->controllerValues(), values);
        }
    }
}
