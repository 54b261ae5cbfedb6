#pragma once

// A VST2 host for tests and tools: loads a plug-in file with dlopen, as hosts do, creates an
// instance through VSTPluginMain (or main), plays the host callback and records every call the
// plug-in makes to it.
#include "AEffect.h"

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vst2host
{
// One host-callback call as the plug-in made it, and the thread it came on; `text` holds the
// C string of a canDo query.
struct HostCall
{
    int32_t opcode = 0;
    int32_t index = 0;
    int64_t value = 0;
    void* ptr = nullptr;
    float opt = 0.0f;
    std::string text;
    std::thread::id thread = std::this_thread::get_id();
};

// What the host answers.
struct HostAnswers
{
    int64_t version = 2400;
    int32_t processLevel = 0;       // audioMasterGetCurrentProcessLevel (4: offline)
    int64_t canDo = 0;              // audioMasterCanDo
    VstTimeInfo* timeInfo = nullptr;
};

class Vst2Plugin
{
public:
    using Answers = HostAnswers;

    // Loads the file and creates one instance through its entry point (VSTPluginMain where the
    // file exports it, else main, as hosts do; or the one named); on failure returns null and
    // sets `error`.
    static std::unique_ptr<Vst2Plugin> load (const std::string& path, std::string& error, Answers answers = {});
    static std::unique_ptr<Vst2Plugin> load (const std::string& path, std::string& error, Answers answers,
                                             const char* entryName);

    // An instance from an entry function already in the process (no file is loaded).
    using EntryProc = AEffect* (*) (audioMasterCallback);
    static std::unique_ptr<Vst2Plugin> create (EntryProc entry, std::string& error, Answers answers = {});

    ~Vst2Plugin();  // sends effClose when the instance is still open, then unloads the file

    AEffect* effect() const noexcept { return instance; }
    Answers answers;

    int64_t dispatch (int32_t opcode, int32_t index = 0, int64_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    std::string dispatchText (int32_t opcode, int32_t index = 0, int64_t value = 0);

    // effOpen, sample rate, block size, mains on.
    void start (float sampleRate, int32_t blockSize);
    void setParameter (int32_t index, float value) { instance->setParameter (instance, index, value); }
    float getParameter (int32_t index) { return instance->getParameter (instance, index); }
    void processReplacing (float** in, float** out, int32_t n) { instance->processReplacing (instance, in, out, n); }

    std::vector<uint8_t> getChunk (bool programOnly = false);
    void setChunk (const std::vector<uint8_t>& chunk, bool programOnly = false);

    // effClose through the record; returns its answer. The instance is gone afterwards.
    int64_t close();

    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsWithOpcode (int32_t opcode) const;
    void clearCalls();

    // While false, calls are only counted (no allocation on the calling thread).
    std::atomic<bool> recording { true };
    std::atomic<int> callCount { 0 };

    static int64_t hostCallback (AEffect* effect, int32_t opcode, int32_t index, int64_t value, void* ptr, float opt);

private:
    Vst2Plugin() = default;
    static std::unique_ptr<Vst2Plugin> open (const std::string& path, std::string& error, Answers answers,
                                             std::initializer_list<const char*> entryNames);
    bool instantiate (EntryProc entry, std::string& error);
    int64_t answer (const HostCall& call);

    void* library = nullptr;
    AEffect* instance = nullptr;
    mutable std::mutex lock;
    std::vector<HostCall> log;
};

} // namespace vst2host
