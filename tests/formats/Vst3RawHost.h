#pragma once

// A VST3 host written against the protocol's own interfaces, for the tests that need to choose
// how a host hands its changes over: the controller on the host's thread, input parameter
// changes in process calls on threads of its choosing, parameter flushes without audio. It
// loads the built bundle's module as a host does and keeps a host's view of every value, made
// of its own sets and of what the plug-in reports by the routes the host reads.
#include <juce_audio_processors/juce_audio_processors.h>

// The SDK's host classes first: the framework's header undefines the macros they use.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wunused-parameter", "-Wnon-virtual-dtor", "-Wextra")
#include <public.sdk/source/vst/hosting/hostclasses.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include "Vst3Module.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vst3_raw
{
using namespace Steinberg;

constexpr int kNumParameters = 62;

// Plain FUnknown for objects the test owns: no reference counting, one interface.
template <class Interface>
struct Owned : Interface
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<Interface*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

struct ValueQueue : Owned<Vst::IParamValueQueue>
{
    explicit ValueQueue (Vst::ParamID idIn) : id (idIn) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;

        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        index = getPointCount();
        points.emplace_back (offset, value);
        return kResultOk;
    }

    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

struct ParameterChanges : Owned<Vst::IParameterChanges>
{
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[(size_t) index].get() : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
        {
            if (queues[i]->id == id)
            {
                index = (int32) i;
                return queues[i].get();
            }
        }

        index = getParameterCount();
        queues.push_back (std::make_unique<ValueQueue> (id));
        return queues.back().get();
    }

    void add (Vst::ParamID id, double value)
    {
        int32 index = 0;
        addParameterData (id, index)->addPoint (0, value, index);
    }

    std::vector<std::unique_ptr<ValueQueue>> queues;
};

// The routes by which a host takes what the plug-in tells it.
struct Reads
{
    bool outputChanges = true;
    bool editsAndRereads = true;

    // After every block, the host hands each output parameter change to the controller.
    bool handsReportsBack = false;
};

// What a host does from inside a request to re-read values, once it has re-read them: nothing,
// set every value back through the controller (those unchanged and the program included), set
// the program it shows again, restore the component's state to the controller, or load a state
// (a user preset: the component's, then the controller's).
enum class Answer { none, setEveryValueBack, reselectShownProgram, restore, loadState };

// How the host's handler answers a request to re-read values. By default it re-reads on its own
// thread (later, when asked from another). Modelled on Ardour 7.3, it re-reads on the asking
// thread under a lock of its own that is not recursive, and first hands the controller each value
// it still holds for it (a value the host set that the controller was not given yet), one
// setParamNormalized per value, while it holds that lock. Named as Ardour names itself, it also
// holds that lock through a preset load (setting the program-change parameter, or a user preset:
// the component's state, then the controller's, then a re-read of its own). Switched off, the
// Ardour-modelled host puts its own sets straight into the next block and keeps the plug-in's
// edits in its queue, which it empties into that block after them. With shadowReread, its
// re-read works as Ardour's own (update_shadow_data): it takes the controller's value over every
// value of its own that differs, those it has not handed to the controller yet included, and
// hands that value to the processor with the next block.
struct Handler
{
    bool ardourModel = false;
    bool namedArdour = false;
    bool shadowReread = false;
};

// The host application, under the name the host gives itself.
struct NamedHostApplication final : Vst::HostApplication
{
    explicit NamedHostApplication (const char* nameIn) : name (nameIn) {}

    tresult PLUGIN_API getName (Vst::String128 out) override
    {
        if (name == nullptr)
            return Vst::HostApplication::getName (out);

        size_t i = 0;
        for (; name[i] != 0 && i < 127; ++i)
            out[i] = (Vst::TChar) name[i];
        out[i] = 0;
        return kResultOk;
    }

    const char* name;
};

// The bundle's module, loaded as a host loads it.
using Module = vst3_module::Module;

// How deep the calling thread is inside the host's own calls to the plug-in.
inline thread_local int hostCallDepth = 0;

struct HostCall
{
    HostCall()  { ++hostCallDepth; }
    ~HostCall() { --hostCallDepth; }
};

class Instance;

// The host's side of the component handler, kept by the host beyond the instance (as hosts keep
// it): it counts the calls the protocol does not allow, those made off the host's thread
// outside its own calls (edits and gestures apart), those made after the host let go of the
// instance, those made while an earlier call into the handler was still running (on this thread
// or another), and requests that the Ardour-modelled handler would wait on for good (made on the
// thread that holds its lock); and every call, those on the host's thread, and the requests to
// re-read values.
struct HostSide final : Owned<Vst::IComponentHandler>
{
    explicit HostSide (Instance& i) : owner (&i), hostThread (std::this_thread::get_id()) {}

    template <class Call>
    tresult take (Call&& call, bool edit = false)
    {
        ++calls;

        if (std::this_thread::get_id() == hostThread)
            ++callsOnHostThread;
        else if (hostCallDepth == 0)
            ++(edit ? offThreadEdits : offThreadCalls);

        // Counted as running before the owner is read: letGo() waits for the call to end. No
        // lock of the host side's own is held through a call, so that the handler's locks are
        // the only ones the plug-in meets.
        if (callsRunning++ > 0)
            ++overlappingCalls;

        struct Leave { std::atomic<int>& n; ~Leave() { --n; } } leave { callsRunning };
        auto* instance = owner.load();

        if (instance == nullptr)
        {
            ++callsAfterTeardown;
            return kResultFalse;
        }

        return call (*instance);
    }

    // No call into the handler is running.
    bool idle() const { return callsRunning.load() == 0; }

    void letGo()
    {
        owner = nullptr;

        while (callsRunning.load() > 0)
            std::this_thread::yield();
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override;
    tresult PLUGIN_API endEdit (Vst::ParamID) override;
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API restartComponent (int32 flags) override;

    std::atomic<int> offThreadCalls { 0 }, offThreadEdits { 0 }, callsAfterTeardown { 0 }, overlappingCalls { 0 },
                     rereadRequests { 0 }, deadlockingRequests { 0 }, calls { 0 }, callsOnHostThread { 0 };

private:
    std::atomic<int> callsRunning { 0 };
    std::atomic<Instance*> owner;
    std::thread::id hostThread;
};

// One plug-in instance with its controller connected, as a host sets it up.
class Instance
{
public:
    Instance (Module& module, Reads readsIn = {}, Handler handlerIn = {})
        : reads (readsIn), handler (handlerIn), hostThread (std::this_thread::get_id()),
          hostApplication (handler.namedArdour ? "Ardour" : nullptr)
    {
        const HostCall call;

        if (! module.ok())
            throw std::runtime_error (module.error);

        auto* factory = module.factory;
        expectOk (factory->createInstance (module.effectClass, Vst::IComponent::iid, (void**) &component));
        expectOk (component->initialize (&hostApplication));

        TUID controllerId {};
        expectOk (component->getControllerClassId (controllerId));
        expectOk (factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller));
        expectOk (controller->initialize (&hostApplication));

        expectOk (component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor));
        expectOk (component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint));
        expectOk (controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint));
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->setComponentHandler (hostSide.get());

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo parameter {};
            controller->getParameterInfo (i, parameter);

            if ((parameter.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
                programId = parameter.id;
        }

        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        processor->setBusArrangements (&stereo, 1, &stereo, 1);
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

        // The host brings its controller in line with the component, then reads every value.
        auto state = getState();
        MemoryStream stream (state.data(), (TSize) state.size());
        ++hostSets;
        controller->setComponentState (&stream);
        reread();
    }

    ~Instance()
    {
        const HostCall call;

        if (active)
            setActive (false);

        controller->setComponentHandler (nullptr);
        hostSide->letGo();
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        controllerPoint->release();
        componentPoint->release();
        processor->release();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
    }

    //==============================================================================
    void setActive (bool shouldBeActive, double sampleRate = 48000.0, int maxBlock = 512)
    {
        const HostCall call;
        ++hostSets;
        if (shouldBeActive)
        {
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };
            expectOk (processor->setupProcessing (setup));
            expectOk (component->setActive (true));
            processor->setProcessing (true);
            blockSize = maxBlock;
            rate = sampleRate;
        }
        else
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        active = shouldBeActive;
    }

    // The host's own set through the controller, on the host's thread.
    void setFromController (Vst::ParamID id, double value)
    {
        const HostCall call;
        {
            const std::lock_guard<std::mutex> lock (viewLock);
            setView (id, value);

            for (auto& change : queued)
                if (change.first == id)
                    change.second = value;

            forController.erase (id);
        }

        ++hostSets;
        controller->setParamNormalized (id, value);
    }

    // A value the processor reported as an output parameter change, handed to the controller as
    // the protocol asks of a host (the framework's own host does so later, from its message loop).
    void handBack (Vst::ParamID id, double value)
    {
        const HostCall call;
        controller->setParamNormalized (id, value);
    }

    // The host's own set, handed to the processor with the next process call (and, by the
    // Ardour-modelled handler, to the controller when it reads the value back: readBack, or at its
    // next re-read).
    void queueForProcessing (Vst::ParamID id, double value)
    {
        const std::lock_guard<std::mutex> lock (viewLock);
        setView (id, value);

        if (handler.ardourModel && ! active)
            put (direct, id, value);
        else
            queue (id, value);

        if (handler.ardourModel)
            forController[id] = value;
    }

    // The Ardour-modelled host reads values back, in index order, as a script or its GUI reads
    // them: each value it has not handed to the controller yet goes there first.
    void readBack()
    {
        for (Vst::ParamID id = 0; id < (Vst::ParamID) kNumParameters; ++id)
            handOverHeld (id);
    }

    // One process call on the calling thread: numSamples of a sine (none: a parameter flush),
    // with the queued changes; returns the output's left channel. The Ardour-modelled host
    // processes no block while its lock is held on another thread (a re-read, a preset load):
    // the block waits for it.
    std::vector<float> process (int numSamples, bool playing = false)
    {
        const HostCall call;
        std::unique_lock<std::mutex> noReread (handlerLock, std::defer_lock);

        if (handler.ardourModel && handlerLockOwner.load() != std::this_thread::get_id())
            noReread.lock();

        ParameterChanges in, out;

        {
            const std::lock_guard<std::mutex> lock (viewLock);

            for (auto [id, value] : direct)
                in.add (id, value);

            for (auto [id, value] : queued)
                in.add (id, value);

            direct.clear();
            queued.clear();
        }

        if (blockTaken)
            blockTaken();

        std::vector<float> left ((size_t) numSamples), right ((size_t) numSamples);

        for (int n = 0; n < numSamples; ++n, ++phase)
            left[(size_t) n] = right[(size_t) n] = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) phase / rate);

        float* channels[] { left.data(), right.data() };
        Vst::AudioBusBuffers input {}, output {};
        input.numChannels = output.numChannels = 2;
        input.channelBuffers32 = output.channelBuffers32 = channels;

        Vst::ProcessContext context {};
        context.sampleRate = rate;
        context.state = playing ? (uint32) Vst::ProcessContext::kPlaying : 0u;

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = numSamples > 0 ? 1 : 0;
        data.inputs = numSamples > 0 ? &input : nullptr;
        data.outputs = numSamples > 0 ? &output : nullptr;
        data.inputParameterChanges = &in;
        data.outputParameterChanges = &out;
        data.processContext = &context;
        processor->process (data);

        if (whileProcessing)
            whileProcessing();

        if (reads.outputChanges)
        {
            const std::lock_guard<std::mutex> lock (viewLock);

            for (auto& queue : out.queues)
            {
                if (queue->points.empty())
                    continue;

                setView (queue->id, queue->points.back().second);

                // Ardour takes a reported value as one to hand to the controller when it reads it.
                if (handler.ardourModel && queue->id < (Vst::ParamID) kNumParameters)
                    forController[queue->id] = queue->points.back().second;
            }
        }

        if (reads.handsReportsBack)
            for (auto& queue : out.queues)
                if (! queue->points.empty())
                    handBack (queue->id, queue->points.back().second);

        return left;
    }

    // RMS in dB of the output over numSamples, in blocks of the prepared size.
    double levelDb (int numSamples, bool playing = false)
    {
        double sum = 0.0;

        for (int done = 0; done < numSamples; done += blockSize)
            for (auto s : process (juce::jmin (blockSize, numSamples - done), playing))
                sum += (double) s * (double) s;

        return 10.0 * std::log10 (sum / numSamples + 1.0e-30);
    }

    //==============================================================================
    std::vector<char> getState()
    {
        const HostCall call;
        MemoryStream stream;
        expectOk (component->getState (&stream));
        return { stream.getData(), stream.getData() + stream.getSize() };
    }

    // A restore as hosts make it: the component's state, then the same bytes to the controller.
    void setState (std::vector<char> bytes)
    {
        const HostCall call;
        hostSets += 2;
        MemoryStream stream (bytes.data(), (TSize) bytes.size());
        expectOk (component->setState (&stream));
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (&stream);
        reread();
    }

    // A user preset as Ardour loads it: the component's state, then the controller's, under the
    // Ardour-modelled handler's lock when named Ardour. Modelled on Ardour, the host then re-reads
    // every value, still under that lock: its view of each value that changed becomes the
    // controller's, and where it held a value for the controller it now hands over that one, the
    // value the controller holds. afterRestore runs under the lock before that re-read.
    void loadPreset (std::vector<char> bytes, const std::function<void()>& afterRestore = {})
    {
        const HostCall call;
        hostSets += 2;
        std::unique_lock<std::mutex> presetLoad (handlerLock, std::defer_lock);

        if (handler.namedArdour)
        {
            presetLoad.lock();
            handlerLockOwner = std::this_thread::get_id();
        }

        MemoryStream stream (bytes.data(), (TSize) bytes.size());
        expectOk (component->setState (&stream));
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (&stream);

        if (afterRestore)
            afterRestore();

        if (handler.ardourModel && handler.namedArdour)
            rereadAfterLoad();

        if (handler.namedArdour)
            handlerLockOwner = std::thread::id();
    }

    void selectProgram (int program)
    {
        const HostCall call;
        ++hostSets;
        std::unique_lock<std::mutex> presetLoad (handlerLock, std::defer_lock);

        if (handler.namedArdour)
        {
            presetLoad.lock();
            handlerLockOwner = std::this_thread::get_id();
        }

        const auto value = (double) program / 10.0;

        {
            const std::lock_guard<std::mutex> lock (viewLock);
            shownProgram = value;
        }

        // Ardour hands a program it loads to the processor with the next block too.
        if (handler.ardourModel && active)
        {
            const std::lock_guard<std::mutex> lock (viewLock);
            queue (programId, value);
        }

        controller->setParamNormalized (programId, value);

        if (handler.namedArdour)
            handlerLockOwner = std::thread::id();
    }

    Vst::ParamID programParameter() const { return programId; }

    // The program the host shows, as normalised value.
    double programView()
    {
        const std::lock_guard<std::mutex> lock (viewLock);
        return shownProgram;
    }

    // Hands the controller another handler (nullptr: none), as a host replaces its own.
    void installHandler (Vst::IComponentHandler* newHandler)
    {
        const HostCall call;
        controller->setComponentHandler (newHandler);
    }

    // From now on the host answers each re-read from inside it so, up to a bound (loadState loads
    // state).
    void answerRereads (Answer a, int bound = 1000, std::vector<char> state = {})
    {
        answersLeft = bound;
        answerKind = a;
        answerState = std::move (state);
    }

    // Called inside the handler's calls, on the calling thread: performEdit once the host has
    // taken the edit, restartComponent before the host re-reads; once a process call's changes
    // are taken from the host's queue, before the plug-in processes them (what the host's other
    // threads do meanwhile); and between a process call and the host's taking of its output
    // parameter changes (a set made while a block runs).
    std::function<void (Vst::ParamID, double)> duringEdit;
    std::function<void (int32)> duringRestart;
    std::function<void()> blockTaken, whileProcessing;

    double controllerValue (Vst::ParamID id)
    {
        const HostCall call;
        return controller->getParamNormalized (id);
    }

    // The controller's editor view, made and not attached: the plug-in's messages then run on
    // a thread of its own, as they do in a host once an editor was shown. The caller releases it.
    IPlugView* createEditorView()
    {
        const HostCall call;
        return controller->createView (Vst::ViewType::kEditor);
    }

    // The controller, for calls a test makes as a host would (terminate() among them).
    Vst::IEditController& editController() const { return *controller; }

    // The host's side of the handler, which the host keeps after the instance is gone.
    std::shared_ptr<HostSide> host() const { return hostSide; }

    // The calls the host made to set something in the controller or the component.
    int setsMade() const { return hostSets.load(); }

    // The host's view now, taken as its last re-read left it (and its own sets since).
    std::array<double, kNumParameters> lastView()
    {
        const std::lock_guard<std::mutex> lock (viewLock);
        return hostView;
    }

    // The host's view, on the host's thread.
    std::array<double, kNumParameters> view()
    {
        if (rereadPending.exchange (false))
            reread();

        const std::lock_guard<std::mutex> lock (viewLock);
        return hostView;
    }

    // Whether the host's view of parameter id comes to read value, and still does a moment
    // later. The timeout only ends a hang.
    bool viewReads (Vst::ParamID id, double value, int timeoutMs = 120000)
    {
        for (int waited = 0; waited <= timeoutMs; waited += 5)
        {
            if ((float) view()[(size_t) id] == (float) value)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                return (float) view()[(size_t) id] == (float) value;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return false;
    }

    std::array<double, kNumParameters> controllerValues()
    {
        std::array<double, kNumParameters> values {};

        for (int i = 0; i < kNumParameters; ++i)
            values[(size_t) i] = controllerValue ((Vst::ParamID) i);

        return values;
    }


private:
    static void expectOk (tresult result)
    {
        if (result != kResultOk && result != kResultTrue)
            throw std::runtime_error ("VST3 call failed");
    }

    void setView (Vst::ParamID id, double value)
    {
        if (id < (Vst::ParamID) kNumParameters)
        {
            hostView[(size_t) id] = value;
            ++viewWrites[(size_t) id];
        }
        else if (id == programId)
        {
            shownProgram = value;
        }
    }

    // Like hosts, one value per parameter waits for the next process call: the latest, in the
    // place of the parameter's first one.
    static void put (std::vector<std::pair<Vst::ParamID, double>>& list, Vst::ParamID id, double value)
    {
        for (auto& change : list)
            if (change.first == id)
                return (void) (change.second = value);

        list.emplace_back (id, value);
    }

    void queue (Vst::ParamID id, double value) { put (queued, id, value); }

    // A re-read also brings the values waiting for the processor up to date. Like a host with one
    // view for all its threads, it leaves a value another thread set or was told while it read:
    // that one is newer.
    void reread()
    {
        std::array<unsigned, kNumParameters> before {};
        {
            const std::lock_guard<std::mutex> lock (viewLock);
            before = viewWrites;
        }

        const auto values = controllerValues();
        const auto program = programId != Vst::kNoParamId ? controllerValue (programId) : 0.0;
        const std::lock_guard<std::mutex> lock (viewLock);
        shownProgram = program;

        for (size_t i = 0; i < values.size(); ++i)
            if (viewWrites[i] == before[i])
                hostView[i] = values[i];

        for (auto& change : queued)
            if (change.first < (Vst::ParamID) kNumParameters)
                change.second = hostView[(size_t) change.first];
    }

    friend struct HostSide;

    // An edit goes into the host's view and its queue for the processor. Ardour then tells its
    // listeners, which read the value back: it hands the edit's value to the controller at once.
    tresult performEdit (Vst::ParamID id, Vst::ParamValue value)
    {
        if (reads.editsAndRereads)
        {
            const std::lock_guard<std::mutex> lock (viewLock);
            setView (id, value);
            queue (id, value);

            if (auto held = forController.find (id); held != forController.end())
                held->second = value;
        }

        if (handler.shadowReread)
        {
            {
                const std::lock_guard<std::mutex> lock (viewLock);
                forController.erase (id);
            }

            const HostCall call;
            controller->setParamNormalized (id, value);
        }

        if (duringEdit)
            duringEdit (id, value);

        return kResultOk;
    }

    // A request from another thread is taken on the host's thread, as the host's next look.
    tresult restartComponent (int32 flags)
    {
        if ((flags & Vst::kParamValuesChanged) != 0)
            ++hostSide->rereadRequests;

        if (duringRestart)
            duringRestart (flags);

        if (handler.shadowReread)
            return shadowReread (flags);

        if (handler.ardourModel)
            return restartAsArdour (flags);

        if (reads.editsAndRereads && (flags & Vst::kParamValuesChanged) != 0)
        {
            if (std::this_thread::get_id() == hostThread)
            {
                reread();
                answer();
            }
            else
                rereadPending = true;
        }

        return kResultOk;
    }

    // The host's answer to a re-read, from inside the request. A plug-in that asks again for
    // every answer would never let the host return: the host stops answering after a bound, so
    // that the case ends and its count of calls tells.
    void answer()
    {
        if (answerKind == Answer::none || answersLeft <= 0)
            return;

        --answersLeft;
        const HostCall call;

        switch (answerKind.load())
        {
            case Answer::none:
                break;

            case Answer::setEveryValueBack:
            {
                const auto values = lastView();

                for (Vst::ParamID id = 0; id < (Vst::ParamID) kNumParameters; ++id)
                    controller->setParamNormalized (id, values[(size_t) id]);

                controller->setParamNormalized (programId, programView());
                break;
            }

            case Answer::reselectShownProgram:
                controller->setParamNormalized (programId, programView());
                break;

            case Answer::restore:
            {
                auto state = getState();
                MemoryStream stream (state.data(), (TSize) state.size());
                controller->setComponentState (&stream);
                break;
            }

            case Answer::loadState:
            {
                MemoryStream stream (answerState.data(), (TSize) answerState.size());
                component->setState (&stream);
                stream.seek (0, IBStream::kIBSeekSet, nullptr);
                controller->setComponentState (&stream);
                break;
            }
        }
    }

    // Ardour's re-read inside its preset load (its shadow of every value), under the lock: a value
    // that changed goes into the next block, before what its queue holds.
    void rereadAfterLoad()
    {
        for (Vst::ParamID id = 0; id < (Vst::ParamID) kNumParameters; ++id)
        {
            const auto value = controllerValue (id);
            auto handOver = false;
            {
                const std::lock_guard<std::mutex> lock (viewLock);

                if ((float) hostView[(size_t) id] == (float) value)
                    continue;

                setView (id, value);
                handOver = forController.erase (id) > 0;
                put (direct, id, value);
            }

            if (handOver)
            {
                const HostCall call;
                ++hostSets;
                controller->setParamNormalized (id, value);
            }
        }
    }

    // The value the host holds for the controller, if any, goes there.
    void handOverHeld (Vst::ParamID id)
    {
        std::optional<double> held;
        {
            const std::lock_guard<std::mutex> lock (viewLock);

            if (auto it = forController.find (id); it != forController.end())
            {
                held = it->second;
                forController.erase (it);
            }
        }

        if (held)
        {
            const HostCall call;
            ++hostSets;
            controller->setParamNormalized (id, *held);
        }
    }

    // Ardour's own re-read: every value of the host's that differs from the controller's becomes
    // the controller's, to be handed to it and to the processor so, whether or not the host had
    // handed its own value to the controller yet.
    tresult shadowReread (int32 flags)
    {
        if ((flags & Vst::kParamValuesChanged) == 0)
            return kResultOk;

        for (Vst::ParamID id = 0; id < (Vst::ParamID) kNumParameters; ++id)
        {
            const auto value = controllerValue (id);
            const std::lock_guard<std::mutex> view (viewLock);

            if ((float) hostView[(size_t) id] == (float) value)
                continue;

            setView (id, value);
            put (direct, id, value);

            if (auto held = forController.find (id); held != forController.end())
                held->second = value;
        }

        return kResultOk;
    }

    // The Ardour-modelled handler: on the asking thread, under its lock. Asked again on the thread
    // that holds the lock, Ardour waits for good; the model returns (the call is counted as one
    // made while an earlier one was running).
    tresult restartAsArdour (int32 flags)
    {
        if ((flags & Vst::kParamValuesChanged) == 0)
            return kResultOk;

        if (handlerLockOwner.load() == std::this_thread::get_id())
        {
            ++hostSide->deadlockingRequests;
            return kResultOk;
        }

        const std::lock_guard<std::mutex> lock (handlerLock);
        handlerLockOwner = std::this_thread::get_id();

        for (Vst::ParamID id = 0; id < (Vst::ParamID) kNumParameters; ++id)
        {
            handOverHeld (id);
            const auto value = controllerValue (id);
            const std::lock_guard<std::mutex> view (viewLock);
            setView (id, value);

            for (auto& change : queued)
                if (change.first == id)
                    change.second = value;
        }

        if (programId != Vst::kNoParamId)
        {
            const auto program = controllerValue (programId);
            const std::lock_guard<std::mutex> view (viewLock);
            shownProgram = program;
        }

        answer();
        handlerLockOwner = std::thread::id();
        return kResultOk;
    }

    Reads reads;
    Handler handler;
    std::thread::id hostThread;
    std::shared_ptr<HostSide> hostSide = std::make_shared<HostSide> (*this);
    std::atomic<bool> rereadPending { false };
    NamedHostApplication hostApplication;
    std::mutex handlerLock;
    std::atomic<std::thread::id> handlerLockOwner {};
    std::atomic<int> hostSets { 0 };
    std::map<Vst::ParamID, double> forController;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::ParamID programId = Vst::kNoParamId;

    std::mutex viewLock;
    std::array<double, kNumParameters> hostView {};
    std::array<unsigned, kNumParameters> viewWrites {};
    double shownProgram = 0.0;
    std::atomic<int> answersLeft { 0 };
    std::atomic<Answer> answerKind { Answer::none };
    std::vector<char> answerState;
    std::vector<std::pair<Vst::ParamID, double>> queued, direct;

    bool active = false;
    int blockSize = 512;
    double rate = 48000.0;
    juce::int64 phase = 0;
};
inline tresult PLUGIN_API HostSide::beginEdit (Vst::ParamID) { return take ([] (Instance&) { return kResultOk; }, true); }
inline tresult PLUGIN_API HostSide::endEdit (Vst::ParamID)   { return take ([] (Instance&) { return kResultOk; }, true); }

inline tresult PLUGIN_API HostSide::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    return take ([&] (Instance& i) { return i.performEdit (id, value); }, true);
}

inline tresult PLUGIN_API HostSide::restartComponent (int32 flags)
{
    return take ([&] (Instance& i) { return i.restartComponent (flags); });
}
} // namespace vst3_raw
