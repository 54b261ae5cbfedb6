// A VST3 host's own set is applied whatever the strip told the host just before, whichever route
// and thread carry it and whenever it comes; what the strip changes itself reaches hosts that
// read only output parameter changes and hosts that read only edits and re-read requests.
#include "Vst3HostSupport.h"
#include "Vst3RawHost.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <optional>

namespace
{
using vst3_raw::Instance;
using vst3_raw::Module;

constexpr Steinberg::Vst::ParamID kInputGain = 0, kOutputLevel = 1, kLink = 2;
constexpr int kBlock = 256;

Module& module()
{
    static Module m (vst3_test::bundle.getFullPathName().toStdString());
    return m;
}

// The thread a host runs its blocks on: blocks back to back while playing, otherwise only the
// calls handed to it.
class AudioThread
{
public:
    AudioThread (Instance& i, bool playingIn) : instance (i), playing (playingIn)
    {
        thread = std::thread ([this] { loop(); });
    }

    ~AudioThread() { halt(); }

    void halt()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stop = true;
        }

        wake.notify_all();

        if (thread.joinable())
            thread.join();
    }

    // Runs fn on this thread and waits for it.
    void run (std::function<void()> fn)
    {
        std::unique_lock<std::mutex> lock (mutex);
        task = std::move (fn);
        wake.notify_all();
        wake.wait (lock, [this] { return ! task; });
    }

    // Waits until n more blocks have run.
    void awaitBlocks (int n)
    {
        const int target = blocks.load() + n;

        while (blocks.load() < target)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! stop)
        {
            if (task)
            {
                task();
                task = nullptr;
                wake.notify_all();
            }
            else if (playing)
            {
                lock.unlock();
                instance.process (kBlock, true);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                lock.lock();
            }
            else
            {
                wake.wait (lock);
            }
        }
    }

    Instance& instance;
    const bool playing;
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> task;
    bool stop = false;
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

enum class Audio { none, stopped, playing };
enum class OwnChange { program, linkMirror, restore };
enum class Route { controller, sameAudioThread, newAudioThread, firstBlockAfterStart };

struct Case
{
    OwnChange change;
    Route route;
    Audio audio;
    int delayMs;
};

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    static const char* changes[] { "Program", "LinkMirror", "Restore" };
    static const char* routes[] { "Controller", "SameAudioThread", "NewAudioThread", "FirstBlockAfterStart" };
    static const char* audio[] { "NoAudio", "AudioStopped", "Playing" };
    const auto& c = info.param;
    return std::string (changes[(int) c.change]) + "_" + routes[(int) c.route] + "_" + audio[(int) c.audio]
         + "_" + std::to_string (c.delayMs) + "ms";
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (auto change : { OwnChange::program, OwnChange::linkMirror, OwnChange::restore })
        for (auto route : { Route::controller, Route::sameAudioThread, Route::newAudioThread, Route::firstBlockAfterStart })
            for (auto audio : { Audio::none, Audio::stopped, Audio::playing })
                for (int delayMs : { 20, 600 })
                    cases.push_back ({ change, route, audio, delayMs });

    return cases;
}

// A state with Link off and the output level at `out` (the default without one).
std::vector<char> stateWith (std::optional<double> out = {})
{
    Instance source (module());
    source.setFromController (kLink, 0.0);

    if (out)
        source.setFromController (kOutputLevel, *out);

    return source.getState();
}

constexpr int kProgram = 2;

class Vst3HostSync : public testing::TestWithParam<Case>
{
protected:
    // The value the strip reports for the output level after making its own change.
    static double ownValue (OwnChange change)
    {
        Instance reference (module());

        if (change == OwnChange::program)
            reference.selectProgram (kProgram);
        else if (change == OwnChange::linkMirror)
            reference.setFromController (kLink, 1.0), reference.setFromController (kInputGain, 0.7);
        else
            reference.setState (stateWith (0.3));

        return reference.controllerValue (kOutputLevel);
    }

    // The processor takes the host's values from its process calls: the audio thread's next
    // blocks while playing, otherwise one run on it (without audio where none runs).
    static void handOver (Instance& host, AudioThread& audio, Audio mode)
    {
        if (mode == Audio::playing)
            audio.awaitBlocks (2);
        else
            audio.run ([&] { host.process (mode == Audio::none ? 0 : kBlock); });
    }

    // The host's own set, and the blocks the route asks for.
    void deliver (Instance& host, std::unique_ptr<AudioThread>& audio, Route route, Audio mode, double value)
    {
        const bool playing = mode == Audio::playing;
        const int samples = mode == Audio::none ? 0 : kBlock;

        switch (route)
        {
            case Route::controller:
                host.setFromController (kOutputLevel, value);
                host.queueForProcessing (kOutputLevel, value);
                handOver (host, *audio, mode);
                break;

            case Route::sameAudioThread:
                host.queueForProcessing (kOutputLevel, value);
                handOver (host, *audio, mode);
                break;

            case Route::newAudioThread:
                audio->halt();
                host.queueForProcessing (kOutputLevel, value);
                std::thread ([&] { host.process (samples, playing); }).join();
                audio = std::make_unique<AudioThread> (host, playing);
                break;

            case Route::firstBlockAfterStart:
                audio->halt();
                host.setActive (false);
                host.queueForProcessing (kOutputLevel, value);
                host.setActive (true);
                audio = std::make_unique<AudioThread> (host, playing);
                audio->run ([&] { host.process (kBlock, playing); });
                break;
        }
    }
};
} // namespace

TEST_P (Vst3HostSync, HostSetAfterOwnChangeAndRestoreIsApplied)
{
    const auto c = GetParam();
    const double value = ownValue (c.change);
    const auto restored = stateWith();
    ASSERT_NE ((float) value, 0.0f);

    Instance host (module());
    host.setActive (true);
    auto audio = std::make_unique<AudioThread> (host, c.audio == Audio::playing);

    if (c.audio == Audio::stopped)
        audio->run ([&] { host.process (kBlock); });
    else if (c.audio == Audio::playing)
        audio->awaitBlocks (2);

    // The strip's own change, then at once the host's restore of a state where it differs.
    if (c.change == OwnChange::program)
    {
        host.selectProgram (kProgram);
    }
    else if (c.change == OwnChange::linkMirror)
    {
        host.setFromController (kLink, 1.0);
        host.setFromController (kInputGain, 0.7);
        host.queueForProcessing (kLink, 1.0);
        host.queueForProcessing (kInputGain, 0.7);
        handOver (host, *audio, c.audio);
    }
    else
    {
        host.setState (stateWith (0.3));
    }

    ASSERT_TRUE (host.viewReads (kOutputLevel, value));
    host.setState (restored);
    ASSERT_NE ((float) host.view()[kOutputLevel], (float) value);

    std::this_thread::sleep_for (std::chrono::milliseconds (c.delayMs));
    deliver (host, audio, c.route, c.audio, value);

    // Applied, and nothing the host was told before comes back later.
    EXPECT_TRUE (host.viewReads (kOutputLevel, value));

    if (c.audio == Audio::playing)
        audio->awaitBlocks (3);

    audio->halt();
    const auto view = host.view();
    EXPECT_EQ ((float) view[kOutputLevel], (float) value);

    // What the host shows, what it saves and what it hears agree.
    Instance saved (module());
    saved.setState (host.getState());

    for (int i = 0; i < vst3_raw::kNumParameters; ++i)
        EXPECT_EQ ((float) saved.view()[(size_t) i], (float) view[(size_t) i]) << "parameter " << i;

    saved.setActive (true);
    host.levelDb (12000);
    saved.levelDb (12000);
    EXPECT_NEAR (host.levelDb (4800), saved.levelDb (4800), 0.05);
}

INSTANTIATE_TEST_SUITE_P (Table, Vst3HostSync, testing::ValuesIn (allCases()), caseName);

// A host that keeps its queued changes while the plug-in is off hands them over in order when
// it is on again: the value set after the program stays.
TEST (Vst3HostOrder, OffProgramValueOnKeepsTheValue)
{
    Instance host (module());
    host.setActive (true);
    host.process (kBlock, true);
    host.setActive (false);

    host.selectProgram (kProgram);
    host.queueForProcessing (kOutputLevel, 0.6);
    host.setActive (true);
    host.process (kBlock, true);

    EXPECT_TRUE (host.viewReads (kOutputLevel, 0.6));
    Instance saved (module());
    saved.setState (host.getState());
    EXPECT_EQ ((float) saved.view()[kOutputLevel], 0.6f);
}

// The mirror of a value a host sets reaches it by the route it reads.
TEST (Vst3HostOrder, LinkMirrorReachesAHostReadingOnlyOutputParameterChanges)
{
    Instance host (module(), { true, false });
    host.setActive (true);
    host.queueForProcessing (kLink, 1.0);
    host.queueForProcessing (kInputGain, 0.7);
    std::thread ([&] { host.process (kBlock, true); }).join();

    EXPECT_TRUE (host.viewReads (kOutputLevel, 1.0f - 0.7f));
}

TEST (Vst3HostOrder, LinkMirrorReachesAHostReadingOnlyEditsAndRereads)
{
    Instance host (module(), { false, true });
    host.setFromController (kLink, 1.0);
    host.setFromController (kInputGain, 0.7);

    EXPECT_TRUE (host.viewReads (kOutputLevel, 1.0f - 0.7f));
}

// A host hands the strip's output parameter changes back to the controller; the framework's own
// host does so later, from its message loop, after a restore made since, or while a block that
// made a newer report still runs. A report handed back is not a value of the host's: the
// processor keeps the value in force, and the host's view is told it, playing or not.
TEST (Vst3HostOrder, ReportHandedBackLateLeavesTheValueInForce)
{
    struct Case
    {
        const char* meanwhile;
        std::function<void (Instance&, bool playing)> change;
        double inForce;
    };

    const Case cases[] {
        { "restore", [] (Instance& host, bool) { host.setState (stateWith (0.6)); }, 0.6 },
        { "newer report", [] (Instance& host, bool playing)
          {
              host.queueForProcessing (kInputGain, 0.2);
              host.process (kBlock, playing);
          }, 0.8 },
    };

    for (const auto& c : cases)
    {
        for (const bool playing : { false, true })
        {
            Instance host (module());
            host.setActive (true);
            host.queueForProcessing (kLink, 1.0);
            host.queueForProcessing (kInputGain, 0.7);
            host.process (kBlock, playing);
            const auto report = host.view()[kOutputLevel];
            ASSERT_FLOAT_EQ ((float) report, 0.3f) << "the Link mirror's output parameter change";

            c.change (host, playing);
            host.handBack (kOutputLevel, report);

            const auto name = std::string (c.meanwhile) + (playing ? ", playing" : "");
            EXPECT_FLOAT_EQ ((float) host.controllerValue (kOutputLevel), (float) c.inForce) << name;
            EXPECT_FLOAT_EQ ((float) host.view()[kOutputLevel], (float) c.inForce) << name;

            Instance saved (module());
            saved.setState (host.getState());
            EXPECT_FLOAT_EQ ((float) saved.view()[kOutputLevel], (float) c.inForce) << name;
        }
    }
}

// The plug-in calls the host's component handler only on the host's thread or inside the
// host's own calls, and nothing it asks outlives the instance: a host torn down right after a
// change made while the plug-in was off hears nothing more from it, also while the plug-in's
// messages run on a thread of its own (an editor exists).
TEST (Vst3HostThreads, NothingReachesTheHostOffItsThreadOrAfterTeardown)
{
    const std::pair<const char*, std::function<void (Instance&)>> changes[] {
        { "program", [] (Instance& host) { host.selectProgram (kProgram); } },
        { "program in force picked again", [] (Instance& host) { host.selectProgram (0); } },
        { "restore", [] (Instance& host) { host.setState (stateWith (0.3)); } },
        { "Link mirror", [] (Instance& host) { host.setFromController (kLink, 1.0), host.setFromController (kInputGain, 0.7); } },
    };

    for (const auto& [name, change] : changes)
    {
        std::shared_ptr<vst3_raw::HostSide> side;

        {
            Instance host (module());
            auto* view = host.createEditorView();
            ASSERT_NE (view, nullptr);
            host.setActive (true);
            host.process (kBlock, true);
            host.setActive (false);
            change (host);
            side = host.host();
            view->release();
        }

        // Time for a request the plug-in kept on a thread of its own to arrive; none may.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_EQ (side->offThreadCalls.load(), 0) << name;
        EXPECT_EQ (side->callsAfterTeardown.load(), 0) << name;
    }
}

// Picking the program in force again reloads it over edited values; the program a restore
// records, and the program value the host hands back, do not.
TEST (Vst3Programs, TheProgramInForcePickedAgainReloads)
{
    Instance reference (module());
    reference.selectProgram (kProgram);
    const double programValue = reference.controllerValue (kOutputLevel);

    Instance host (module());
    host.setActive (true);
    host.selectProgram (kProgram);
    host.setFromController (kOutputLevel, 0.9);
    ASSERT_NE ((float) programValue, 0.9f);

    host.selectProgram (kProgram);
    EXPECT_EQ ((float) host.controllerValue (kOutputLevel), (float) programValue);

    host.setFromController (kOutputLevel, 0.9);
    const auto edited = host.getState();
    host.setState (edited);
    EXPECT_EQ ((float) host.controllerValue (kOutputLevel), 0.9f) << "a restore loaded the program again";

    EXPECT_EQ ((float) host.view()[kOutputLevel], 0.9f);
    host.setActive (false);
    host.setActive (true);
    EXPECT_EQ ((float) host.controllerValue (kOutputLevel), 0.9f);
}

// What pluginval's state restoration meets after its audio and editor tests: the plug-in was
// playing and is off now, and its messages no longer run (the editor's thread is gone). A value
// the host sets reaches the processor at once (no process call is coming to hand it over), its
// Link mirror reaches the host's view at once, and a restore after a further set brings back
// every value the host saw, with nothing pending undoing it.
TEST (Vst3HostOrder, RestoreAfterAnEditorClosedBringsBackWhatTheHostSaw)
{
    Instance host (module());
    host.createEditorView()->release();
    host.setActive (true);
    host.process (kBlock, true);
    host.setActive (false);

    host.setFromController (kLink, 1.0);
    host.setFromController (kInputGain, 0.8);
    EXPECT_FLOAT_EQ ((float) host.view()[kOutputLevel], 0.2f);

    const auto seen = host.view();
    const auto state = host.getState();
    host.setFromController (kInputGain, 0.1);
    host.setState (state);

    for (int i = 0; i < vst3_raw::kNumParameters; ++i)
        EXPECT_EQ ((float) host.view()[(size_t) i], (float) seen[(size_t) i]) << "parameter " << i;

    EXPECT_EQ (host.host()->offThreadCalls.load(), 0);
}
