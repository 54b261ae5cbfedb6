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
#include <unistd.h>

namespace
{
using vst3_raw::Instance;
using vst3_raw::Module;

constexpr Steinberg::Vst::ParamID kInputGain = 0, kOutputLevel = 1, kLink = 2;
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

        case Change::linkedGain:
            host.queueForProcessing (kOutputLevel, 0.4);
            set (host, active, kInputGain, 0.7);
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

    const int setsBefore = host.setsMade();
    const int rereadsBefore = host.host()->rereadRequests.load();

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

    // A request the plug-in sends from a thread of its own after Ardour's preset load comes
    // when it comes: the host's view settles on the controller's values. The bound ends a miss.
    auto settled = [&]
    {
        for (int waited = 0; waited < 60000; waited += 10)
        {
            if (same (host.lastView(), host.controllerValues()))
                return true;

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
    EXPECT_LE (host.host()->rereadRequests.load() - rereadsBefore, host.setsMade() - setsBefore)
        << "more re-read requests than host calls";

    if (! c.namedArdour)
    {
        EXPECT_EQ (host.host()->offThreadCalls.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (AsArdour, Vst3Handler, testing::ValuesIn (allCases()), caseName);
