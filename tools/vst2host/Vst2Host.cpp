/*
 * Hosts one VST2 plug-in for tests by opening its library, resolving an entry point, calling it
 * with the static host callback and keeping the returned effect record. Each callback finds its
 * Vst2Plugin through the record's user field. During the entry call, before that field is set, it
 * uses the thread-local loading pointer instead. Calls are counted and, while recording, copied
 * into a mutex-guarded log that calls, callsWithOpcode and clearCalls read or empty. The
 * destructor sends effClose if an instance is still open, then calls dlclose.
 */
#include "Vst2Host.h"

#include <dlfcn.h>

#include <cstring>

namespace vst2host
{
namespace
{
// The plug-in being created: its first calls come before the host knows its record.
thread_local Vst2Plugin* loading = nullptr;
} // namespace

std::unique_ptr<Vst2Plugin> Vst2Plugin::load (const std::string& path, std::string& error, Answers answers)
{
    // VSTPluginMain is tried first, and main only when the file does not export it.
    return open (path, error, answers, { "VSTPluginMain", "main" });
}

std::unique_ptr<Vst2Plugin> Vst2Plugin::load (const std::string& path, std::string& error, Answers answers,
                                              const char* entryName)
{
    return open (path, error, answers, { entryName });
}

std::unique_ptr<Vst2Plugin> Vst2Plugin::open (const std::string& path, std::string& error, Answers answers,
                                              std::initializer_list<const char*> entryNames)
{
    std::unique_ptr<Vst2Plugin> plugin (new Vst2Plugin());
    plugin->answers = answers;
    // RTLD_NOW resolves every import at load, so a missing symbol fails here with dlerror text
    // rather than during a later call. On return null, the destructor finds no library and no
    // instance.
    plugin->library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (plugin->library == nullptr)
    {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }

    EntryProc entry = nullptr;

    // The first name that resolves wins, and later names are skipped.
    for (const auto* name : entryNames)
        if (entry == nullptr)
            entry = reinterpret_cast<EntryProc> (dlsym (plugin->library, name));

    if (entry == nullptr)
    {
        // "no entry point main", "neither entry point VSTPluginMain nor main"
        error = path + " has " + (entryNames.size() == 1 ? "no" : "neither") + " entry point";

        // Example: with VSTPluginMain and main this appends " VSTPluginMain nor main" after "has
        // neither entry point".
        for (const auto* name : entryNames)
            error += std::string (name == *entryNames.begin() ? " " : " nor ") + name;

        return nullptr;
    }

    // On failure the plug-in object is destroyed, and its destructor unloads the library.
    return plugin->instantiate (entry, error) ? std::move (plugin) : nullptr;
}

std::unique_ptr<Vst2Plugin> Vst2Plugin::create (EntryProc entry, std::string& error, Answers answers)
{
    std::unique_ptr<Vst2Plugin> plugin (new Vst2Plugin());
    plugin->answers = answers;
    return plugin->instantiate (entry, error) ? std::move (plugin) : nullptr;
}

bool Vst2Plugin::instantiate (EntryProc entry, std::string& error)
{
    // Set before the entry call so callbacks made inside it, before user is set, still reach this
    // object. Because it is thread-local, loads on other threads do not see it.
    loading = this;
    instance = entry (hostCallback);
    loading = nullptr;

    if (instance == nullptr || instance->magic != kEffectMagic)
    {
        error = instance == nullptr ? "the plug-in returned no effect" : "the effect record has a wrong magic";
        // Cleared so close and the destructor never send effClose to a rejected record.
        instance = nullptr;
        return false;
    }

    // From here on, hostCallback finds this object through user.
    instance->user = this;
    return true;
}

Vst2Plugin::~Vst2Plugin()
{
    close();

    if (library != nullptr)
        dlclose (library);
}

int64_t Vst2Plugin::close()
{
    // Returning early makes a second close, or the destructor after an explicit close, send
    // nothing.
    if (instance == nullptr)
        return 0;

    const auto result = instance->dispatcher (instance, effClose, 0, 0, nullptr, 0.0f);
    instance = nullptr;
    return result;
}

int64_t Vst2Plugin::dispatch (int32_t opcode, int32_t index, int64_t value, void* ptr, float opt)
{
    // Requires an open instance, one that instantiated successfully and has not been closed.
    return instance->dispatcher (instance, opcode, index, value, ptr, opt);
}

std::string Vst2Plugin::dispatchText (int32_t opcode, int32_t index, int64_t value)
{
    char text[256];
    // The filler and the forced terminator mean that a plug-in writing nothing still yields a
    // bounded string of at most 255 bytes.
    std::memset (text, 0x55, sizeof (text));
    text[sizeof (text) - 1] = 0;
    dispatch (opcode, index, value, text);
    return text;
}

void Vst2Plugin::start (float sampleRate, int32_t blockSize)
{
    // Mains on comes last, after the rate and block size are set.
    dispatch (effOpen);
    dispatch (effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch (effSetBlockSize, 0, blockSize);
    dispatch (effMainsChanged, 0, 1);
}

std::vector<uint8_t> Vst2Plugin::getChunk (bool programOnly)
{
    void* data = nullptr;
    // The plug-in points data at its own buffer and returns its size. The bytes are copied, so the
    // buffer stays the plug-in's.
    const auto size = dispatch (effGetChunk, programOnly ? 1 : 0, 0, &data);

    if (data == nullptr || size <= 0)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);
    return { bytes, bytes + size };
}

void Vst2Plugin::setChunk (const std::vector<uint8_t>& chunk, bool programOnly)
{
    dispatch (effSetChunk, programOnly ? 1 : 0, (int64_t) chunk.size(), const_cast<uint8_t*> (chunk.data()));
}

std::vector<HostCall> Vst2Plugin::calls() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Returns a copy under the lock, so callers can iterate while the plug-in keeps calling.
    return log;
}

std::vector<HostCall> Vst2Plugin::callsWithOpcode (int32_t opcode) const
{
    std::vector<HostCall> found;

    for (auto& call : calls())
        if (call.opcode == opcode)
            found.push_back (call);

    return found;
}

void Vst2Plugin::clearCalls()
{
    const std::lock_guard<std::mutex> guard (lock);
    log.clear();
}

int64_t Vst2Plugin::hostCallback (AEffect* effect, int32_t opcode, int32_t index, int64_t value, void* ptr, float opt)
{
    auto* plugin = effect != nullptr && effect->user != nullptr ? static_cast<Vst2Plugin*> (effect->user) : loading;

    if (plugin == nullptr)
        return opcode == audioMasterVersion ? 2400 : 0;

    // Counted even when not recording.
    ++plugin->callCount;
    HostCall call { opcode, index, value, ptr, opt, {} };

    if (plugin->recording)
    {
        // The canDo string is copied because ptr need not outlive the call.
        if (opcode == audioMasterCanDo && ptr != nullptr)
            call.text = static_cast<const char*> (ptr);

        const std::lock_guard<std::mutex> guard (plugin->lock);
        plugin->log.push_back (call);
    }

    return plugin->answer (call);
}

int64_t Vst2Plugin::answer (const HostCall& call)
{
    switch (call.opcode)
    {
        case audioMasterVersion:                return answers.version;
        case audioMasterGetCurrentProcessLevel: return answers.processLevel;
        case audioMasterCanDo:                  return answers.canDo;
        // The time-info pointer is returned as an integer, so a null pointer answers 0.
        case audioMasterGetTime:                return (int64_t) reinterpret_cast<intptr_t> (answers.timeInfo);
        default:                                return 0;
    }
}
} // namespace vst2host
