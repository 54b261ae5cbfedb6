// A host whose component handler works as Ardour 7.3's does: a request to re-read values takes a
// lock of the host's that is not recursive, and inside it the host hands the controller the
// values it still holds for it. The plug-in never calls that handler while an earlier call into
// it is still running, on any thread, nor while it holds a lock of its own or of the framework:
// either deadlocks such a host. It asks for one re-read per host call at most, and the host's
// last re-read sees every value.
#include "CapturedStderr.h"
#include "Vst3HostSupport.h"
#include "Vst3RawHost.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <limits>
#include <unistd.h>

namespace
{
using vst3_raw::Answer;
using vst3_raw::Instance;
using vst3_raw::Module;

constexpr Steinberg::Vst::ParamID kInputGain = 0, kOutputLevel = 1, kLink = 2, kCompInput = 17;
constexpr int kProgram = 2, kBlock = 256;

Module& module()
{
    static Module m (vst3_test::bundle.getFullPathName().toStdString());
    return m;
}

// Ends the whole run, with every thread's stack (where gdb is installed), when a case has not
// finished within a generous bound: a deadlock fails the test instead of hanging ctest.
class Watchdog
{
public:
    explicit Watchdog (std::string whatIn) : what (std::move (whatIn)), errors (dup (STDERR_FILENO))
    {
        thread = std::thread ([this]
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (wake.wait_for (lock, std::chrono::minutes (3), [this] { return done; }))
                return;

            // To the standard error stream as it was when the case began: it may be captured now.
            dprintf (errors, "%s: no end after 3 minutes, a deadlock; the stacks:\n", what.c_str());
            const auto fd = std::to_string (errors);
            const auto gdb = "command -v gdb > /dev/null && gdb -batch -p " + std::to_string (getpid())
                           + " -ex 'thread apply all bt' >&" + fd + " 2>&" + fd;
            [[maybe_unused]] const auto status = std::system (gdb.c_str());
            std::_Exit (1);
        });
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }

        wake.notify_all();
        thread.join();
        close (errors);
    }

private:
    std::string what;
    int errors;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread thread;
};

enum class Change { program, linkedGain, restore, programInForce };

struct Case
{
    Change change;
    bool active;
    bool secondThread;
    bool namedArdour;
};

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    static const char* changes[] { "Program", "LinkedGain", "Restore", "ProgramInForce" };
    const auto& c = info.param;
    return std::string (changes[(int) c.change]) + (c.active ? "_Active" : "_Off")
         + (c.secondThread ? "_SecondThreadSettingGains" : "") + (c.namedArdour ? "_NamedArdour" : "");
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (auto change : { Change::program, Change::linkedGain, Change::restore, Change::programInForce })
        for (bool active : { false, true })
            for (bool secondThread : { false, true })
                for (bool namedArdour : { false, true })
                    cases.push_back ({ change, active, secondThread, namedArdour });

    return cases;
}

// The host's own set through the controller; while the plug-in is active, also handed to the
// processor with the next block, as hosts do.
void set (Instance& host, bool active, Steinberg::Vst::ParamID id, double value)
{
    if (active)
        host.queueForProcessing (id, value);

    host.setFromController (id, value);
}

// The change, each with a value the host holds for the controller (queued) when it is made.
void make (Instance& host, Change change, bool active, const std::vector<char>& otherState)
{
    switch (change)
    {
        case Change::program:
            host.queueForProcessing (kInputGain, 0.7);
            host.selectProgram (kProgram);
            break;

        // A gain no set of the second thread's, nor its Link mirror, can have made already: a set
        // that changed nothing would ask for no re-read, and the value held for the controller
        // would wait for the host's next one.
        case Change::linkedGain:
            host.queueForProcessing (kOutputLevel, 0.4);
            set (host, active, kInputGain, 0.8);
            break;

        case Change::restore:
            host.queueForProcessing (kOutputLevel, 0.4);
            host.setState (otherState);
            break;

        case Change::programInForce:
            host.selectProgram (kProgram);
            set (host, active, kOutputLevel, 0.9);
            host.queueForProcessing (kInputGain, 0.7);
            host.selectProgram (kProgram);
            break;
    }
}

class Vst3Handler : public testing::TestWithParam<Case> {};
} // namespace

TEST_P (Vst3Handler, NeverCalledAgainWhileACallIntoItRunsAndTheLastRereadSeesEveryValue)
{
    const auto& c = GetParam();
    const Watchdog watchdog (caseName ({ c, 0 }));

    std::vector<char> otherState;
    {
        Instance source (module());
        source.setFromController (kLink, 1.0);
        source.setFromController (kInputGain, 0.2);
        otherState = source.getState();
    }

    CapturedStderr captured;
    Instance host (module(), {}, { true, c.namedArdour });
    host.setFromController (kLink, 1.0);
    const auto same = [] (const auto& a, const auto& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if ((float) a[i] != (float) b[i])
                return false;

        return true;
    };

    if (c.active)
    {
        host.setActive (true);
        host.process (kBlock, true);
    }

    std::atomic<bool> changing { true };
    std::thread other;

    if (c.secondThread)
    {
        other = std::thread ([&]
        {
            for (int i = 0; changing || i < 50; ++i)
                set (host, c.active, i % 2 == 0 ? kInputGain : kOutputLevel, 0.25 + 0.05 * (i % 7));
        });
    }

    make (host, c.change, c.active, otherState);
    changing = false;

    if (other.joinable())
        other.join();

    // Playing, the host's queued values reach the processor with the next blocks.
    if (c.active)
        for (int block = 0; block < 2; ++block)
            host.process (kBlock, true);

    // The host's view settles on the controller's values; the bound ends a miss. Where the host's
    // second thread made calls too, what one thread kept while another's call into the handler
    // ran may wait for the host's next call (a call sends only a bounded amount of other threads'
    // work): the host goes on making calls on its thread, once no call into its handler runs.
    const auto otherThreads = c.secondThread;
    auto settled = [&]
    {
        for (int waited = 0; waited < 60000; waited += 10)
        {
            if (same (host.lastView(), host.controllerValues()))
                return true;

            if (otherThreads && host.host()->idle())
                host.setFromController (kLink, 1.0);

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    };

    if (! settled())
    {
        const auto view = host.lastView();
        const auto values = host.controllerValues();

        for (size_t i = 0; i < view.size(); ++i)
            EXPECT_EQ ((float) view[i], (float) values[i]) << "parameter " << i << ": the host's view is not the controller's value";
    }

    const auto text = captured.text();
    std::cerr << text;
    EXPECT_EQ (host.host()->overlappingCalls.load(), 0) << "calls made while one into the handler ran";
    EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
    EXPECT_LE (host.host()->rereadRequests.load(), host.setsMade()) << "more re-read requests than host calls";

    // Ardour learns every value from edits: a re-read would undo its newer sets.
    if (c.namedArdour)
    {
        EXPECT_EQ (host.host()->rereadRequests.load(), 0);
    }

    EXPECT_EQ (host.host()->offThreadEdits.load(), 0) << "edits or gestures made outside the host's calls and thread";
    EXPECT_EQ (host.host()->offThreadCalls.load(), 0) << "calls made outside the host's calls and thread";
    EXPECT_EQ (host.host()->deadlockingRequests.load(), 0) << "requests the handler's own lock would wait on";
}

INSTANTIATE_TEST_SUITE_P (AsArdour, Vst3Handler, testing::ValuesIn (allCases()), caseName);

namespace
{
bool sameValues (const std::array<double, vst3_raw::kNumParameters>& a, const std::array<double, vst3_raw::kNumParameters>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if ((float) a[i] != (float) b[i])
            return false;

    return true;
}

// Whether the host's view comes to read the controller's values (a request sent from a thread
// of the plug-in's comes when it comes); the bound only ends a miss.
bool viewSettles (Instance& host)
{
    for (int waited = 0; waited < 60000; waited += 10)
    {
        if (sameValues (host.lastView(), host.controllerValues())
            && (float) host.programView() == (float) host.controllerValue (host.programParameter()))
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    const auto view = host.lastView();
    const auto values = host.controllerValues();

    for (size_t i = 0; i < view.size(); ++i)
        if ((float) view[i] != (float) values[i])
            ADD_FAILURE() << "parameter " << i << ": the host shows " << view[i] << ", the controller reads " << values[i];

    return false;
}

// A state with Input gain 0.2 (Output level mirrored with Link) and Comp. Input 0.6.
std::vector<char> presetState()
{
    Instance source (module());
    source.setFromController (kLink, 1.0);
    source.setFromController (kInputGain, 0.2);
    source.setFromController (kCompInput, 0.6);
    return source.getState();
}

// Switched on; playing, a value the host sets through the controller reaches the processor only
// with the next block, so that the plug-in makes no mirror of it before.
void activate (Instance& host, bool playing = true)
{
    host.setActive (true);
    host.process (kBlock, playing);
}

// One step a test waits for, set by another thread; the bound only ends a miss.
struct Signal
{
    void set()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        done = true;
        changed.notify_all();
    }

    bool await()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (60), [this] { return done; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

struct AnswerCase
{
    Answer answer;
    bool active;
};

std::string answerName (const testing::TestParamInfo<AnswerCase>& info)
{
    static const char* answers[] { "None", "SetEveryValueBack", "ReselectShownProgram", "Restore", "LoadState" };
    return std::string (answers[(int) info.param.answer]) + (info.param.active ? "_Active" : "_Off");
}

class Vst3HandlerAnswer : public testing::TestWithParam<AnswerCase> {};
} // namespace

// A host that answers every re-read from inside it (sets every value back, the program it shows
// included, or restores the controller) makes a bounded, small number of handler calls per action
// of its own: a program picked, a linked gain set, the program in force picked again, a restore.
// Picking the program in force again still reloads it.
TEST_P (Vst3HandlerAnswer, RequestsEndAndAProgramPickedAgainStillReloads)
{
    const auto& c = GetParam();
    const Watchdog watchdog (answerName ({ c, 0 }));
    CapturedStderr captured;
    Instance host (module(), {}, { true, false });
    host.setFromController (kLink, 1.0);

    if (c.active)
        activate (host, false);

    host.answerRereads (c.answer);

    const auto callsFor = [&] (auto&& action)
    {
        const auto before = host.host()->calls.load();
        action();
        return host.host()->calls.load() - before;
    };

    // A program's values and its gestures, and one request to re-read.
    constexpr int bound = 3 * vst3_raw::kNumParameters + 4;

    EXPECT_LE (callsFor ([&] { host.selectProgram (kProgram); }), bound) << "program picked";
    const auto programValues = host.controllerValues();

    EXPECT_LE (callsFor ([&] { host.setFromController (kInputGain, 0.9); }), bound) << "linked gain set";
    host.setFromController (kCompInput, 0.9);
    EXPECT_LE (callsFor ([&] { host.selectProgram (kProgram); }), bound) << "program in force picked again";

    for (auto id : { kInputGain, kOutputLevel, kCompInput })
        EXPECT_EQ ((float) host.controllerValue (id), (float) programValues[id]) << "the program was not reloaded";

    // Last: a restore keeps the host from picking a program for a moment.
    EXPECT_LE (callsFor ([&] { host.setState (host.getState()); }), bound) << "restore";

    if (c.active)
        host.process (kBlock, true);

    EXPECT_TRUE (viewSettles (host));
    const auto text = captured.text();
    EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
    EXPECT_EQ (host.host()->overlappingCalls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (AsHostsAnswer, Vst3HandlerAnswer,
                          testing::Values (AnswerCase { Answer::setEveryValueBack, false }, AnswerCase { Answer::reselectShownProgram, false },
                                           AnswerCase { Answer::restore, false }, AnswerCase { Answer::restore, true }),
                          answerName);

// Ardour loads a user preset under the lock its re-read takes: the component's state, then the
// controller's, then a re-read of its own. The plug-in asks for no re-read, and the host shows the
// preset.
TEST (Vst3HandlerArdour, UserPresetLoadAsksNothingAndTheHostShowsThePreset)
{
    const Watchdog watchdog ("user preset");
    const auto preset = presetState();

    for (bool active : { false, true })
    {
        SCOPED_TRACE (active ? "on" : "off");
        Instance host (module(), {}, { true, true });

        if (active)
            activate (host);

        set (host, active, kInputGain, 0.8);
        set (host, active, kCompInput, 0.1);

        // The host hands its sets to the processor with the next block, long before a user can
        // pick a preset. Held over the load instead, they would be the host's newer values.
        if (active)
            host.process (kBlock, true);

        host.loadPreset (preset);

        if (active)
            host.process (kBlock, true);

        EXPECT_EQ (host.host()->rereadRequests.load(), 0) << "a request inside the preset load waits for good in Ardour";
        EXPECT_TRUE (viewSettles (host));
        EXPECT_EQ ((float) host.lastView()[kInputGain], 0.2f);
        EXPECT_EQ ((float) host.lastView()[kCompInput], 0.6f);
        EXPECT_EQ ((float) host.controllerValue (kOutputLevel), (float) host.lastView()[kOutputLevel]);
        EXPECT_EQ (host.host()->offThreadEdits.load(), 0);
    }
}

// A host brings a new instance's controller in line with the component's state, the values in
// force: that asks nothing. Ardour does so before it restores a session, and a re-read asked there
// ran on the plug-in's thread during the restore and set the values it had read back. Restoring a
// state then asks once, with the plug-in off and on.
TEST (Vst3HandlerRestore, ControllerBroughtInLineAsksNothingARestoreAsksOnce)
{
    const auto preset = presetState();

    for (bool active : { false, true })
    {
        SCOPED_TRACE (active ? "on" : "off");
        Instance host (module());
        EXPECT_EQ (host.host()->rereadRequests.load(), 0) << "a re-read asked for the values in force";

        if (active)
            activate (host);

        host.setState (preset);
        EXPECT_EQ (host.host()->rereadRequests.load(), 1);
        EXPECT_TRUE (viewSettles (host));
        EXPECT_EQ ((float) host.lastView()[kCompInput], 0.6f);
    }
}

namespace
{
// A user preset and every value it holds, as the controller reads them once it is loaded.
struct Preset
{
    std::vector<char> state;
    std::array<double, vst3_raw::kNumParameters> values;
};

Preset presetWithValues()
{
    Instance source (module());
    source.setFromController (kLink, 1.0);
    source.setFromController (kInputGain, 0.2);
    source.setFromController (kCompInput, 0.6);
    return { source.getState(), source.controllerValues() };
}

// Values a host set from outside its GUI (automation, a control surface, a script) and has not
// handed the controller yet: those of parameters whose set asks the host to re-read values, and
// every value at once.
struct Pending
{
    const char* name;
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> values;
};

std::vector<Pending> pendingCases()
{
    constexpr Steinberg::Vst::ParamID kOrder = 61;
    Pending every { "every value", {} };

    for (Steinberg::Vst::ParamID id = 0; id < (Steinberg::Vst::ParamID) vst3_raw::kNumParameters; ++id)
        every.values.emplace_back (id, id % 2 == 0 ? 0.9 : 0.1);

    return { { "Input gain", { { kInputGain, 0.8 } } }, { "Comp. Input", { { kCompInput, 0.1 } } },
             { "Order", { { kOrder, 1.0 } } }, every };
}

// Switched on where active, the host leaves the values pending for the controller; playing, its
// blocks hand them to the processor long before a user picks a preset.
void leavePending (Instance& host, const Pending& pending, bool active)
{
    if (active)
        activate (host);

    for (auto [id, value] : pending.values)
        host.queueForProcessing (id, value);

    if (active)
        host.process (kBlock, true);
}

// The host's view, what the controller reads and (once on and playing) what the processor holds
// are the preset's.
void expectPresetWins (Instance& host, const Preset& preset, bool active)
{
    EXPECT_TRUE (viewSettles (host));

    if (! active)
        host.setActive (true);

    for (int block = 0; block < 2; ++block)
        host.process (kBlock, true);

    const auto view = host.lastView();
    const auto values = host.controllerValues();

    for (size_t i = 0; i < view.size(); ++i)
    {
        EXPECT_EQ ((float) view[i], (float) preset.values[i]) << "parameter " << i << ": the host shows another value";
        EXPECT_EQ ((float) values[i], (float) preset.values[i]) << "parameter " << i << ": the plug-in holds another value";
    }
}
} // namespace

// A host that loads a user preset from inside its re-read (the component's state, then the
// controller's) is asked to re-read again: switched off, the plug-in tells it no value of the
// component's restore, and its view takes the preset's values.
TEST (Vst3HandlerRestore, PresetLoadedInsideAHandlerCallIsReadBack)
{
    const auto preset = presetWithValues();
    Instance host (module());
    host.answerRereads (Answer::loadState, 1, preset.state);
    host.setFromController (kLink, 1.0);
    host.setFromController (kOutputLevel, 0.9);

    EXPECT_EQ (host.host()->rereadRequests.load(), 2);
    const auto view = host.lastView();

    for (size_t i = 0; i < view.size(); ++i)
        EXPECT_EQ ((float) view[i], (float) preset.values[i]) << "parameter " << i;
}

// Inside its user-preset load, under its lock, Ardour re-reads every value and hands the
// controller each value it still held for it: the value the controller holds. No request goes out
// on that thread (Ardour would wait for good), and the preset wins.
TEST (Vst3HandlerArdour, ValuesPendingForTheControllerAskNothingInsideThePresetLoad)
{
    const Watchdog watchdog ("pending values");
    const auto preset = presetWithValues();

    for (const auto& pending : pendingCases())
    {
        for (bool active : { false, true })
        {
            SCOPED_TRACE (std::string (pending.name) + (active ? ", on" : ", off"));
            CapturedStderr captured;
            Instance host (module(), {}, { true, true });
            leavePending (host, pending, active);
            host.loadPreset (preset.state);

            EXPECT_EQ (host.host()->deadlockingRequests.load(), 0) << "a request inside the preset load waits for good in Ardour";
            expectPresetWins (host, preset, active);
            EXPECT_EQ (host.host()->overlappingCalls.load(), 0);
            EXPECT_EQ (captured.text().find ("JUCE Assertion failure"), std::string::npos) << captured.text();
        }
    }
}

// A value the host sets from inside the plug-in's performEdit is taken: one of the instance's
// own, and one of another instance's (a host keeping a replica).
TEST (Vst3HandlerAnswer, ValueSetInsidePerformEditIsTaken)
{
    const Watchdog watchdog ("set inside performEdit");
    Instance host (module()), replica (module());
    activate (host);
    bool once = false;

    host.duringEdit = [&] (Steinberg::Vst::ParamID, double)
    {
        if (! std::exchange (once, true))
        {
            host.setFromController (kCompInput, 0.77);
            replica.setFromController (kCompInput, 0.55);
        }
    };

    // A program's values reach the host as edits.
    host.selectProgram (kProgram);
    ASSERT_TRUE (once) << "no edit";
    EXPECT_EQ ((float) host.controllerValue (kCompInput), 0.77f);
    EXPECT_EQ ((float) host.lastView()[kCompInput], 0.77f);
    EXPECT_EQ ((float) replica.controllerValue (kCompInput), 0.55f);
}

// The host calls instance B from inside instance A's handler call: B's request goes out when
// that call returns, so the host's view of B is current without a further call to B.
TEST (Vst3HandlerAnswer, InstanceCalledInsideAnothersHandlerCallSendsItsRequest)
{
    const Watchdog watchdog ("two instances");
    Instance a (module()), b (module());
    b.setFromController (kLink, 1.0);
    bool once = false;

    a.duringRestart = [&] (Steinberg::int32)
    {
        if (! std::exchange (once, true))
            b.setFromController (kInputGain, 0.7);
    };

    a.selectProgram (kProgram);
    ASSERT_TRUE (once);
    EXPECT_EQ ((float) b.lastView()[kOutputLevel], (float) b.controllerValue (kOutputLevel));
    EXPECT_NE ((float) b.controllerValue (kOutputLevel), 0.5f) << "the mirror was not made";
}

// Another thread makes a call of the host's while each call into the handler on the host's
// thread runs (a busy thread and a slow handler, without timing): one call of the host's sends
// what it kept itself and a bounded amount of the other thread's edits.
TEST (Vst3HandlerAnswer, OneHostCallIsNotHeldByAnotherThreadsWork)
{
    const Watchdog watchdog ("busy thread");
    Instance host (module());
    host.setFromController (kLink, 1.0);
    activate (host, false);
    const auto hostThread = std::this_thread::get_id();
    std::atomic<int> othersCalls { 0 };
    int budget = 0;

    host.duringEdit = [&] (Steinberg::Vst::ParamID, double)
    {
        if (std::this_thread::get_id() != hostThread || budget <= 0)
            return;

        --budget;
        std::thread ([&]
        {
            const auto i = ++othersCalls;
            set (host, true, i % 2 == 0 ? kInputGain : kOutputLevel, 0.25 + 0.05 * (i % 7));
        }).join();
    };

    budget = 1000;
    const auto before = host.host()->callsOnHostThread.load();
    set (host, true, kInputGain, 0.6);
    const auto made = host.host()->callsOnHostThread.load() - before;
    budget = 0;

    // Its own edit, and two rounds at most of the other thread's two parameters.
    EXPECT_LE (made, 5) << "handler calls inside one host call";

    host.setFromController (kLink, 1.0);
    EXPECT_TRUE (viewSettles (host));
    EXPECT_EQ (host.host()->overlappingCalls.load(), 0);
}

// A program the plug-in refuses right after a restore: the host's view returns to the program in
// force.
TEST (Vst3HandlerAnswer, ProgramRefusedAfterARestoreReturnsTheHostsView)
{
    const Watchdog watchdog ("refused program");

    for (bool active : { false, true })
    {
        SCOPED_TRACE (active ? "on" : "off");
        Instance host (module());

        if (active)
            activate (host);

        host.setState (host.getState());
        host.selectProgram (8);
        const auto inForce = host.controllerValue (host.programParameter());
        EXPECT_EQ ((float) host.programView(), (float) inForce);
        EXPECT_TRUE (viewSettles (host));
    }
}

namespace
{
// A handler counted as COM objects are, freed with its last reference, that records being freed
// while one of its calls runs, and the calls that start once the host has replaced it.
struct CountedHandler final : Steinberg::Vst::IComponentHandler
{
    struct Record
    {
        std::atomic<int> inside { 0 }, callsAfterReplaced { 0 };
        std::atomic<bool> freedInsideACall { false }, replaced { false };
    };

    explicit CountedHandler (Steinberg::Vst::IComponentHandler& hostIn) : host (hostIn) {}
    ~CountedHandler() { record->freedInsideACall = record->inside.load() > 0; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, IComponentHandler::iid) || Steinberg::FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<IComponentHandler*> (this);
            return Steinberg::kResultOk;
        }

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto left = --references;

        if (left == 0)
            delete this;

        return (Steinberg::uint32) left;
    }

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override { return count(), host.beginEdit (id); }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override { return count(), host.endEdit (id); }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue v) override { return count(), host.performEdit (id, v); }

    void count() const
    {
        if (record->replaced)
            ++record->callsAfterReplaced;
    }

    // Waits inside the call for the host to let go of the handler, then reads a member: freed
    // meanwhile, AddressSanitizer reports it.
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        const auto kept = record;
        auto& forward = host;
        count();
        ++kept->inside;

        if (duringRestart)
            duringRestart();

        [[maybe_unused]] const volatile auto stillCounted = references.load();
        const auto result = forward.restartComponent (flags);
        --kept->inside;
        return result;
    }

    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::function<void()> duringRestart;
    std::atomic<int> references { 1 };
    Steinberg::Vst::IComponentHandler& host;
};
} // namespace

namespace
{
// The three values Link couples, as the host shows them, as the controller reads them and as a
// state saved now restores them.
void expectGains (Instance& host, double input, double output, double link)
{
    Instance saved (module());
    saved.setState (host.getState());

    for (const auto& [what, values] : { std::pair { "shown", host.lastView() }, std::pair { "read", host.controllerValues() },
                                        std::pair { "saved", saved.controllerValues() } })
    {
        EXPECT_EQ ((float) values[kInputGain], (float) input) << what;
        EXPECT_EQ ((float) values[kOutputLevel], (float) output) << what;
        EXPECT_EQ ((float) values[kLink], (float) link) << what;
    }
}

using Changes = std::vector<std::pair<Steinberg::Vst::ParamID, double>>;

struct BlockCase
{
    const char* name;
    std::vector<Changes> blocks;   // each block's queues, in their order
    double input, output, link;
};
} // namespace

// The host's changes in one process call count as made at once: Link takes effect before the
// gains it governs, whatever the order of the block's queues, and where the host sets both gains
// their values stand. Changes in separate blocks keep the rule of each set.
TEST (Vst3HandlerBlock, OneBlocksChangesCountAsMadeAtOnce)
{
    const Changes linked { { kLink, 1.0 }, { kInputGain, 0.5 }, { kOutputLevel, 0.5 } };
    const Changes unlinked { { kLink, 0.0 }, { kInputGain, 0.5 }, { kOutputLevel, 0.5 } };
    const BlockCase cases[] {
        { "Link off, then Output",       { linked, { { kLink, 0.0 }, { kOutputLevel, 0.25 } } }, 0.5, 0.25, 0.0 },
        { "Output, then Link off",       { linked, { { kOutputLevel, 0.25 }, { kLink, 0.0 } } }, 0.5, 0.25, 0.0 },
        { "Output, then Link on",        { unlinked, { { kOutputLevel, 0.25 }, { kLink, 1.0 } } }, 0.75, 0.25, 1.0 },
        { "both gains, Link on",         { linked, { { kInputGain, 0.3 }, { kOutputLevel, 0.6 } } }, 0.3, 0.6, 1.0 },
        { "both gains, the other way",   { linked, { { kOutputLevel, 0.6 }, { kInputGain, 0.3 } } }, 0.3, 0.6, 1.0 },
        { "Output, Link off a block on", { linked, { { kOutputLevel, 0.25 } }, { { kLink, 0.0 } } }, 0.75, 0.25, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance host (module());
        host.setActive (true);

        for (const auto& block : c.blocks)
        {
            for (auto [id, value] : block)
                host.queueForProcessing (id, value);

            host.process (kBlock);
        }

        expectGains (host, c.input, c.output, c.link);
    }
}

// A program or a user preset with Link on, then Input gain set at once: the host hands the load's
// edits (the plug-in's own values) back to the processor in the block that carries its set. They
// never undo what the host's changes in that block do: Output level follows Input gain.
TEST (Vst3HandlerBlock, GainSetRightAfterALoadWithLinkOnMovesTheOther)
{
    constexpr int kLinkedProgram = 10;

    for (bool ardour : { false, true })
    {
        for (bool preset : { false, true })
        {
            SCOPED_TRACE (std::string (preset ? "user preset" : "program") + (ardour ? ", Ardour" : ""));
            Instance host (module(), {}, { ardour, ardour });
            host.setActive (true);

            for (auto [id, value] : { std::pair { kLink, 0.0 }, std::pair { kInputGain, 0.5 }, std::pair { kOutputLevel, 0.5 } })
                host.queueForProcessing (id, value);

            host.process (kBlock);

            if (preset)
                host.loadPreset (presetState());
            else
                host.selectProgram (kLinkedProgram);

            ASSERT_EQ (host.controllerValue (kLink), 1.0);
            host.queueForProcessing (kInputGain, 0.25);

            for (int block = 0; block < 2; ++block)
                host.process (kBlock);

            expectGains (host, 0.25, 0.75, 1.0);
        }
    }
}

// A host that hands each block's reports back to the controller is told the value in force as an
// edit, which it sends with its next block. Where that value is a Link mirror, the plug-in's own,
// a gain the host sets in that block moves it, as after a load.
TEST (Vst3HandlerBlock, MirrorHandedBackThenGainSetMovesTheOther)
{
    Instance host (module(), { true, true, true });
    host.setActive (true);
    host.queueForProcessing (kLink, 1.0);
    host.process (kBlock);

    // Output level's mirror is reported, handed back and edited.
    host.queueForProcessing (kInputGain, 0.8);
    host.process (kBlock);
    ASSERT_EQ ((float) host.lastView()[kOutputLevel], 1.0f - 0.8f);

    host.queueForProcessing (kInputGain, 0.4);

    for (int block = 0; block < 2; ++block)
        host.process (kBlock);

    expectGains (host, 0.4, 1.0f - 0.4f, 1.0);
}

// The host builds a block from its queue, which holds the plug-in's edits of one program, while
// its other thread picks another program (a host whose process calls do not wait for its program
// changes): the block hands the processor the older edits, the host queues the newer ones for the
// next block. What the host reads, what the controller reads and the state agree after each
// block, also where the host reads the state in between.
TEST (Vst3HandlerBlock, OlderEditsInABlockAfterANewerProgramAreReported)
{
    constexpr int kOther = 10;
    Instance host (module());
    activate (host);
    host.selectProgram (kProgram);
    host.blockTaken = [&]
    {
        host.blockTaken = nullptr;
        host.selectProgram (kOther);
    };

    for (int block = 0; block < 2; ++block)
    {
        host.process (kBlock, true);
        const auto view = host.lastView();
        const auto values = host.controllerValues();
        Instance saved (module());
        saved.setState (host.getState());
        const auto state = saved.controllerValues();

        for (size_t i = 0; i < view.size(); ++i)
        {
            EXPECT_EQ ((float) view[i], (float) values[i]) << "block " << block << ", parameter " << i << ": the host shows another value";
            EXPECT_EQ ((float) state[i], (float) values[i]) << "block " << block << ", parameter " << i << ": the state holds another value";
        }
    }
}

// With Link on, a host that automates both gains sends the unchanged one in every block beside
// the other's changes: whatever the order of the block's queues, whether the host hands each
// block's reports back to the controller (and sends the plug-in's answer with its next block) or
// not, and after a program too, the gains are the host's in every block, with no swing between
// the host's value and the mirror.
TEST (Vst3HandlerBlock, UnchangedGainBesideTheOthersChangesStandsInEveryBlock)
{
    constexpr int kLinkedProgram = 10;

    for (bool program : { false, true })
    {
        for (bool handBack : { false, true })
        {
            for (bool outputFirst : { false, true })
            {
                SCOPED_TRACE (std::string (program ? "after a program" : "Link set")
                              + (handBack ? ", reports handed back" : ", reports kept")
                              + (outputFirst ? ", Output level queued first" : ", Input gain queued first"));
                Instance host (module(), { true, true, handBack });
                host.setActive (true);

                if (program)
                    host.selectProgram (kLinkedProgram);
                else
                    host.queueForProcessing (kLink, 1.0);

                host.process (kBlock);

                // Input gain alone: its mirror is reported.
                host.queueForProcessing (kInputGain, 0.8);
                host.process (kBlock);

                for (int block = 0; block < 6; ++block)
                {
                    SCOPED_TRACE ("block " + std::to_string (block));
                    const auto input = 0.2 + 0.05 * block;

                    if (outputFirst)
                        host.queueForProcessing (kOutputLevel, 0.3);

                    host.queueForProcessing (kInputGain, input);

                    if (! outputFirst)
                        host.queueForProcessing (kOutputLevel, 0.3);

                    host.process (kBlock);
                    expectGains (host, input, 0.3, 1.0);
                }
            }
        }
    }
}

// With Link on, the host sets Output level through the controller while a block that changes
// Input gain runs, queues it for the processor and reads the state, before it takes that block's
// report of the mirror: after the next blocks, the host shows what the controller, the state and
// the processor hold, as it does where it reads no state.
TEST (Vst3HandlerBlock, ValueSetWhileABlockRunsReachesTheHostsViewWhenTheStateTookIt)
{
    for (bool readState : { false, true })
    {
        SCOPED_TRACE (readState ? "state read" : "no state read");
        Instance host (module());
        host.setActive (true);
        host.queueForProcessing (kLink, 1.0);
        host.process (kBlock);

        host.queueForProcessing (kInputGain, 0.8);
        host.whileProcessing = [&]
        {
            host.whileProcessing = nullptr;
            host.setFromController (kOutputLevel, 0.3);
            host.queueForProcessing (kOutputLevel, 0.3);

            if (readState)
                host.getState();
        };

        for (int block = 0; block < 6; ++block)
            host.process (kBlock);

        expectGains (host, 1.0f - 0.3f, 0.3, 1.0);
    }
}

// Ardour hands the controller a value it sets only when it reads the value back, and reads them
// in index order: Output level before Link. While the plug-in is on, such values reach the
// processor with the next block, where they stand in the order the host set them: Link was off
// when Output level was set, and Input gain stays.
TEST (Vst3HandlerArdour, ValuesReadBackInIndexOrderWaitForTheBlock)
{
    Instance host (module(), {}, { true, true });
    host.setActive (true);

    for (auto [id, value] : { std::pair { kLink, 1.0 }, std::pair { kInputGain, 0.5 }, std::pair { kOutputLevel, 0.5 } })
        host.queueForProcessing (id, value);

    host.process (kBlock);
    host.queueForProcessing (kLink, 0.0);
    host.queueForProcessing (kOutputLevel, 0.25);
    host.readBack();

    const auto read = host.controllerValues();
    EXPECT_EQ ((float) read[kInputGain], 0.5f) << "mirrored before the block";
    EXPECT_EQ ((float) read[kOutputLevel], 0.25f);
    EXPECT_EQ ((float) read[kLink], 0.0f);

    host.process (kBlock);
    expectGains (host, 0.5, 0.25, 0.0);
}

namespace
{
// A change the plug-in makes itself, with Ardour's host: the plug-in switched on or off.
struct OwnChangeCase
{
    const char* name;
    std::function<void (Instance&, bool active)> make;
};

std::vector<OwnChangeCase> ownChanges()
{
    return {
        { "program picked", [] (Instance& host, bool) { host.selectProgram (kProgram); } },
        { "user preset loaded", [] (Instance& host, bool) { host.loadPreset (presetState()); } },
        { "state restored", [] (Instance& host, bool) { host.setState (presetState()); } },

        // The mirror of Input gain, made once the value reaches the processor: switched on, with
        // the next block.
        { "Link mirror", [] (Instance& host, bool active)
          {
              host.queueForProcessing (kInputGain, 0.8);
              host.readBack();

              if (active)
                  host.process (kBlock, true);
          } },
    };
}
} // namespace

// Ardour's own re-read takes the controller's values over those it has not handed to the
// controller yet, and hands them to the processor: a re-read asked for after the host's newer
// sets undoes them, and so does an edit Ardour delivers after them. Named Ardour, the plug-in asks
// for none and tells its own changes as edits, on the thread of the host's call: the host's sets
// made after a change of the plug-in's stand, in the host's view, in the controller and in the
// processor's saved state. Switched off, Ardour delivers the plug-in's edits with the first
// block after switch-on, after the values it set meanwhile: those it reads back before (as its
// GUI does) stand too, and so do values it resets to their defaults and reads back.
TEST (Vst3HandlerArdour, NothingThePluginTellsUndoesTheHostsLaterSets)
{
    const Watchdog watchdog ("later sets");

    for (const auto& change : ownChanges())
    {
        for (bool active : { false, true })
        {
            for (bool reset : { false, true })
            {
                SCOPED_TRACE (std::string (change.name) + (active ? ", on" : ", off") + (reset ? ", reset to defaults" : ""));
                Instance host (module(), {}, { true, true, true });
                host.setFromController (kLink, 1.0);

                if (active)
                    activate (host);

                change.make (host, active);

                // The host's sets after the change, none of them read back yet.
                std::array<double, vst3_raw::kNumParameters> expected = host.lastView();
                const auto hostSets = [&] (Steinberg::Vst::ParamID id, double value)
                {
                    host.queueForProcessing (id, value);
                    expected[id] = value;
                };

                if (reset)
                {
                    // Ardour's reset to defaults reads each value, then sets the default where
                    // it differs.
                    Instance fresh (module());
                    const auto defaults = fresh.controllerValues();

                    for (Steinberg::Vst::ParamID id = 0; id < (Steinberg::Vst::ParamID) vst3_raw::kNumParameters; ++id)
                        if ((float) host.lastView()[id] != (float) defaults[id])
                            hostSets (id, defaults[id]);
                }
                else
                {
                    hostSets (kCompInput, 0.33);
                    hostSets (kOutputLevel, 0.41);

                    // With Link on after the change, Input gain mirrors Output level.
                    if (expected[kLink] >= 0.5)
                        expected[kInputGain] = 1.0f - 0.41f;
                }

                if (! active)
                {
                    host.readBack();
                    host.setActive (true);
                }

                for (int block = 0; block < 2; ++block)
                    host.process (kBlock, true);

                Instance saved (module());
                saved.setState (host.getState());
                const auto view = host.lastView();
                const auto values = saved.controllerValues();

                for (size_t i = 0; i < expected.size(); ++i)
                {
                    EXPECT_EQ ((float) view[i], (float) expected[i]) << "parameter " << i << ": the host shows another value";
                    EXPECT_EQ ((float) values[i], (float) expected[i]) << "parameter " << i << ": the plug-in holds another value";
                }

                EXPECT_EQ (host.host()->rereadRequests.load(), 0);
            }
        }
    }
}

// Ardour takes a block's output parameter changes into its view after the block, over a value it
// set while the block ran, which it hands to the processor with the next block: that block
// reports the host's value back, so the host shows what plays.
TEST (Vst3HandlerArdour, HostSetWhileABlockRanStandsOverThatBlocksReport)
{
    Instance host (module(), {}, { true, true, true });
    host.setFromController (kLink, 1.0);
    activate (host);
    host.queueForProcessing (kInputGain, 0.8);
    host.whileProcessing = [&]
    {
        host.whileProcessing = nullptr;
        host.queueForProcessing (kOutputLevel, 0.3);
    };

    host.process (kBlock, true);
    EXPECT_EQ ((float) host.lastView()[kOutputLevel], 1.0f - 0.8f) << "the report did not overwrite the host's set";
    host.readBack();
    host.process (kBlock, true);
    expectGains (host, 1.0f - 0.3f, 0.3, 1.0);
}

// A host replaces its handler (by none) while the plug-in calls it on another thread, inside a
// call the host makes there: the replacement returns only once that call has ended, and the
// plug-in holds its own reference to the handler for the whole call.
TEST (Vst3HandlerUnload, HandlerReplacedDuringACallOnAnotherThreadReturnsOnceItEnded)
{
    const Watchdog watchdog ("handler replaced");
    Instance host (module());
    host.setFromController (kLink, 1.0);
    auto* handler = new CountedHandler (*host.host());
    const auto record = handler->record;
    host.installHandler (handler);
    Signal inside, released;
    std::atomic<bool> once { false }, replacedReturned { false };

    handler->duringRestart = [&]
    {
        if (! once.exchange (true))
        {
            inside.set();
            released.await();
        }
    };

    // Switched off, the mirror of the gain the second thread sets asks for a re-read as its call
    // returns, on that thread.
    std::thread second ([&] { host.setFromController (kInputGain, 0.8); });
    ASSERT_TRUE (inside.await()) << "no request";

    std::thread replacing ([&]
    {
        host.installHandler (nullptr);
        replacedReturned = true;
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (replacedReturned.load()) << "the handler was replaced while a call into it ran";
    handler->release();
    released.set();
    replacing.join();
    second.join();

    EXPECT_FALSE (record->freedInsideACall.load()) << "the handler was freed while the plug-in's call into it ran";
}

namespace
{
// How the host takes the plug-in down while a call of the plug-in's into its handler runs on a
// second thread of the host's (inside the host's call there): from the host's thread; from inside
// that call into the handler; or on its own thread from inside the first of a program's edits,
// replacing its handler only.
enum class TakenDown { fromAnotherThread, insideTheCall, insideAnEdit };

// The calls a host may make from inside its handler once it has terminated the controller:
// each gives a neutral result.
void expectNeutralAfterTerminate (Instance& host, std::vector<char> state)
{
    auto& controller = host.editController();
    Steinberg::Vst::ParameterInfo info {};
    Steinberg::Vst::String128 text {};
    Steinberg::MemoryStream stream (state.data(), (Steinberg::TSize) state.size());

    EXPECT_EQ (controller.getParameterCount(), 0);
    EXPECT_NE (controller.getParameterInfo (0, info), Steinberg::kResultOk);
    EXPECT_EQ (controller.getParamNormalized (kInputGain), 0.0);
    EXPECT_NE (controller.getParamStringByValue (kInputGain, 0.5, text), Steinberg::kResultOk);
    EXPECT_NE (controller.setParamNormalized (kInputGain, 0.5), Steinberg::kResultOk);
    EXPECT_NE (controller.setComponentState (&stream), Steinberg::kResultOk);
    EXPECT_EQ (controller.createView (Steinberg::Vst::ViewType::kEditor), nullptr);
}
} // namespace

// The host takes the plug-in down (its handler replaced by none, the controller terminated) while
// the plug-in calls its handler: no call into the old handler starts once it was replaced, none
// runs when terminate() returns, and what the host calls from inside its handler after that gives
// a neutral result. Run under AddressSanitizer, a use of what the host let go shows.
TEST (Vst3HandlerUnload, TakenDownWhileThePluginCallsItsHandler)
{
    const Watchdog watchdog ("taken down");

    for (auto way : { TakenDown::fromAnotherThread, TakenDown::insideTheCall, TakenDown::insideAnEdit })
    {
        SCOPED_TRACE ((int) way);
        CapturedStderr captured;
        Instance host (module());
        const auto state = host.getState();
        auto* handler = new CountedHandler (*host.host());
        const auto record = handler->record;
        host.installHandler (handler);
        const auto hostThread = std::this_thread::get_id();
        Signal inside, takingDown;
        std::atomic<int> runningWhenTerminated { -1 };
        std::atomic<bool> once { false };

        const auto takeDown = [&]
        {
            takingDown.set();
            host.installHandler (nullptr);
            record->replaced = true;

            if (way != TakenDown::insideAnEdit)
            {
                host.editController().terminate();
                runningWhenTerminated = record->inside.load() - (way == TakenDown::insideTheCall ? 1 : 0);
            }
        };

        handler->duringRestart = [&]
        {
            if (std::this_thread::get_id() == hostThread || once.exchange (true))
                return;

            if (way == TakenDown::insideTheCall)
            {
                takeDown();
                expectNeutralAfterTerminate (host, state);
                return;
            }

            // The host takes the plug-in down meanwhile: its replacement of the handler waits for
            // this call, which makes further calls of the host's first.
            inside.set();
            takingDown.await();
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            host.controllerValue (kInputGain);
            host.setFromController (kCompInput, 0.3);
        };

        host.setFromController (kLink, 1.0);

        if (way == TakenDown::insideAnEdit)
        {
            activate (host);
            host.duringEdit = [&] (Steinberg::Vst::ParamID, double)
            {
                if (! once.exchange (true))
                    takeDown();
            };

            host.selectProgram (kProgram);
            ASSERT_TRUE (once.load()) << "no edit";
        }
        else
        {
            // Switched off, the mirror of the gain the second thread sets asks for a re-read as
            // its call returns, on that thread.
            std::thread second ([&] { host.setFromController (kInputGain, 0.8); });

            if (way == TakenDown::fromAnotherThread)
            {
                ASSERT_TRUE (inside.await()) << "no request";
                takeDown();
            }

            second.join();
            EXPECT_EQ (runningWhenTerminated.load(), 0) << "a call into the handler still ran when terminate() returned";
        }

        EXPECT_EQ (record->callsAfterReplaced.load(), 0) << "calls into the handler after the host replaced it";
        handler->release();
        const auto text = captured.text();
        EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;
    }
}

// A parameter index outside the controller's list is refused, not read.
TEST (Vst3RawController, ParameterInfoOutsideTheListIsRefused)
{
    Instance host (module());
    auto& controller = host.editController();
    Steinberg::Vst::ParameterInfo info {};

    for (auto index : { -1, controller.getParameterCount(), std::numeric_limits<Steinberg::int32>::max() })
        EXPECT_EQ (controller.getParameterInfo (index, info), Steinberg::kInvalidArgument) << index;

    EXPECT_EQ (controller.getParameterInfo (0, info), Steinberg::kResultOk);
}
