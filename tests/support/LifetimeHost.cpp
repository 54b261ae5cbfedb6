// A host process for the library-lifetime tests: loads a plug-in library as a scanning host
// does, makes its instances one after another and exits, once the library is unloaded when
// asked. It prints nothing when every call went as a host expects; otherwise one line on stderr
// and exit code 1. Whatever the library prints while the process ends (a framework assertion, a
// sanitizer's leak report) is on stderr too.
//
//   corvex_lifetime_host vst2 FILE.so close-each|leave-unopened [unload]
//   corvex_lifetime_host vst3 BUNDLE.vst3 close-each [unload]
//
// close-each: one instance scanned and closed, then another loaded, played and closed (a host
// scans, then loads). leave-unopened: one instance scanned and closed, then, as Qtractor's
// scanner does, a second one made and asked only for its category (looking for a shell
// plug-in), never opened and never closed.
#include "AEffect.h"
#include "Vst3Module.h"

#include <pluginterfaces/gui/iplugview.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr double toneHz = 1000.0;

[[noreturn]] void fail (const std::string& what)
{
    std::fprintf (stderr, "corvex_lifetime_host: %s\n", what.c_str());
    std::exit (1);
}

// Two channels of a -6 dBFS sine.
std::vector<std::vector<float>> tone()
{
    std::vector<std::vector<float>> channels (2, std::vector<float> (blockSize));

    for (auto& channel : channels)
        for (int i = 0; i < blockSize; ++i)
            channel[(size_t) i] = (float) (0.5 * std::sin (2.0 * M_PI * toneHz * i / sampleRate));

    return channels;
}

// Some sound, and no sample that is not finite.
bool isSound (const std::vector<std::vector<float>>& channels)
{
    bool heard = false;

    for (const auto& channel : channels)
        for (float sample : channel)
        {
            if (! std::isfinite (sample))
                return false;

            heard = heard || std::abs (sample) > 1.0e-3f;
        }

    return heard;
}

int countThreads()
{
    int threads = 0;

    if (auto* folder = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (folder))
            threads += entry->d_name[0] != '.';

        closedir (folder);
    }

    return threads;
}

// Waits a while for `done`: a thread's entry goes shortly after the thread ends.
template <typename Done>
bool waitFor (Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

// The process's threads before any instance. A thread is made and ended first, so that a thread
// a sanitizer starts beside the process's first thread of its own is counted already.
int threadsBeforeInstances()
{
    pid_t first = 0;
    std::thread ([&first] { first = gettid(); }).join();
    const auto entry = "/proc/self/task/" + std::to_string (first);

    if (! waitFor ([&entry] { return access (entry.c_str(), F_OK) != 0; }))
        fail ("a thread that ended is still listed");

    return countThreads();
}

// Once the last instance is closed, what the plug-in set up of the framework is taken down: its
// message thread ends.
void expectThreads (int threads, const char* when)
{
    if (! waitFor ([threads] { return countThreads() == threads; }))
        fail (std::to_string (countThreads()) + " threads " + when + ", not " + std::to_string (threads));
}

//==============================================================================
int64_t vst2HostCallback (AEffect*, int32_t opcode, int32_t, int64_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

using Vst2Entry = AEffect* (*) (audioMasterCallback);

AEffect* makeVst2Instance (Vst2Entry entry)
{
    auto* effect = entry (vst2HostCallback);

    if (effect == nullptr || effect->magic != kEffectMagic)
        fail ("the entry point made no instance");

    return effect;
}

int64_t dispatch (AEffect* effect, int32_t opcode, int32_t index = 0, int64_t value = 0, void* ptr = nullptr)
{
    return effect->dispatcher (effect, opcode, index, value, ptr, 0.0f);
}

// What a scanner reads of an instance before it closes it.
void scanVst2 (Vst2Entry entry)
{
    auto* effect = makeVst2Instance (entry);
    dispatch (effect, effGetPlugCategory);
    dispatch (effect, effOpen);

    char name[64] {};
    dispatch (effect, effGetEffectName, 0, 0, name);

    if (std::strcmp (name, "Tolvar Corvex") != 0)
        fail ("the scanned instance is named \"" + std::string (name) + "\"");

    dispatch (effect, effCanDo, 0, 0, const_cast<char*> ("bypass"));
    dispatch (effect, effClose);
}

// A host using the plug-in: the editor's size (the editor is built on the plug-in's message
// thread), then one block played.
void loadVst2 (Vst2Entry entry)
{
    auto* effect = makeVst2Instance (entry);
    dispatch (effect, effOpen);
    effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
    dispatch (effect, effSetBlockSize, 0, blockSize);

    ERect* bounds = nullptr;

    if (dispatch (effect, effEditGetRect, 0, 0, &bounds) != 1 || bounds == nullptr || bounds->right <= bounds->left)
        fail ("the loaded instance gives no editor size");

    dispatch (effect, effMainsChanged, 0, 1);

    auto in = tone();
    std::vector<std::vector<float>> out (2, std::vector<float> (blockSize));
    float* inputs[] { in[0].data(), in[1].data() };
    float* outputs[] { out[0].data(), out[1].data() };
    effect->processReplacing (effect, inputs, outputs, blockSize);

    if (! isSound (out))
        fail ("the loaded instance played no sound");

    dispatch (effect, effMainsChanged, 0, 0);
    dispatch (effect, effClose);
}

void runVst2 (const std::string& file, const std::string& sequence, bool unload)
{
    auto* handle = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        fail (dlerror());

    const auto entry = reinterpret_cast<Vst2Entry> (dlsym (handle, "VSTPluginMain"));

    if (entry == nullptr)
        fail ("no VSTPluginMain in " + file);

    const auto threads = threadsBeforeInstances();
    scanVst2 (entry);
    expectThreads (threads, "after the scanned instance closed");

    if (sequence == "close-each")
    {
        loadVst2 (entry);
        expectThreads (threads, "after the loaded instance closed");
    }
    else if (sequence == "leave-unopened")
        dispatch (makeVst2Instance (entry), effGetPlugCategory);
    else
        fail ("unknown sequence " + sequence);

    if (unload && dlclose (handle) != 0)
        fail (dlerror());
}

//==============================================================================
void scanVst3 (vst3_module::Module& module)
{
    vst3_module::Instance instance (module);

    if (! instance.ok() || instance.controller->getParameterCount() <= 0)
        fail ("the scanned VST3 instance did not start");
}

// A host using the plug-in: one block played, then its editor made and released.
void loadVst3 (vst3_module::Module& module)
{
    using namespace Steinberg;
    vst3_module::Instance instance (module);

    if (! instance.ok())
        fail ("the loaded VST3 instance did not start");

    Vst::IAudioProcessor* processor = nullptr;
    instance.component->queryInterface (Vst::IAudioProcessor_iid, (void**) &processor);

    if (processor == nullptr)
        fail ("the VST3 component has no audio processor");

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    if (processor->setupProcessing (setup) != kResultOk || instance.component->setActive (true) != kResultOk)
        fail ("the loaded VST3 instance could not be prepared");

    processor->setProcessing (true);

    auto in = tone();
    std::vector<std::vector<float>> out (2, std::vector<float> (blockSize));
    float* inputs[] { in[0].data(), in[1].data() };
    float* outputs[] { out[0].data(), out[1].data() };

    Vst::AudioBusBuffers inputBus {};
    inputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputs;
    Vst::AudioBusBuffers outputBus {};
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputs;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    if (processor->process (data) != kResultOk || ! isSound (out))
        fail ("the loaded VST3 instance played no sound");

    processor->setProcessing (false);
    instance.component->setActive (false);
    processor->release();

    auto* view = instance.controller->createView (Vst::ViewType::kEditor);

    if (view == nullptr)
        fail ("the loaded VST3 instance made no editor");

    view->release();
}

void runVst3 (const std::string& bundle, const std::string& sequence, bool unload)
{
    if (sequence != "close-each")
        fail ("unknown sequence " + sequence);

    void* handle = nullptr;

    {
        vst3_module::Module module (bundle);

        if (! module.ok())
            fail (module.error);

        handle = module.handle;
        const auto threads = threadsBeforeInstances();
        scanVst3 (module);
        expectThreads (threads, "after the scanned instance was released");
        loadVst3 (module);
        expectThreads (threads, "after the loaded instance was released");
    } // the factory released, then ModuleExit

    if (unload && dlclose (handle) != 0)
        fail (dlerror());
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);

    if (args.size() < 3 || args.size() > 4 || (args.size() == 4 && args[3] != "unload"))
        fail ("usage: corvex_lifetime_host vst2|vst3 PATH SEQUENCE [unload]");

    const bool unload = args.size() == 4;

    if (args[0] == "vst2")
        runVst2 (args[1], args[2], unload);
    else if (args[0] == "vst3")
        runVst3 (args[1], args[2], unload);
    else
        fail ("unknown format " + args[0]);

    return 0;
}
