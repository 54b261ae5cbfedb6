// Class-info states a host hands to the Audio Unit module: a dictionary with the unit's own
// identity whose parameter records ("data"), strip state ("jucePluginState") and element names
// come from the input, set as kAudioUnitProperty_ClassInfo on a unit opened through each of the
// module's two entries. Invariants: a refused state changes no parameter; every value stays
// finite; named elements stay within the unit's limit; what the unit saves afterwards restores
// to the same values.
#include "../support/FuzzSupport.h"
#include "AuHost.h"
#include "formats/au/AUScopeElement.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using fuzz::check;

constexpr AudioUnitParameterID numParameters = 62;

CFStringRef text (const std::string& s) { return CFStringCreateWithCString (nullptr, s.c_str(), kCFStringEncodingASCII); }

void put (CFMutableDictionaryRef dict, const char* key, CFTypeRef value)
{
    auto k = text (key);
    CFDictionarySetValue (dict, k, value);
    CFRelease (k);
    CFRelease (value);
}

CFMutableDictionaryRef newDictionary()
{
    return CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// Input: a byte n (its top bit picks the output scope's names over the input's), n & 127 bytes
// of element names (split at ','), a little-endian 16-bit length d, d bytes of "data", then the
// strip state.
CFDictionaryRef classInfoOf (const uint8_t* data, size_t size)
{
    const auto description = auhost::hostDescription();
    auto dict = newDictionary();
    const SInt32 zero = 0;
    put (dict, "version", CFNumberCreate (nullptr, kCFNumberSInt32Type, &zero));
    put (dict, "type", CFNumberCreate (nullptr, kCFNumberSInt32Type, &description.componentType));
    put (dict, "subtype", CFNumberCreate (nullptr, kCFNumberSInt32Type, &description.componentSubType));
    put (dict, "manufacturer", CFNumberCreate (nullptr, kCFNumberSInt32Type, &description.componentManufacturer));

    size_t position = 0;
    const auto take = [&] (size_t n)
    {
        const auto* start = data + position;
        position += std::min (n, size - position);
        return std::string ((const char*) start, (size_t) (data + position - start));
    };

    const auto header = size > 0 ? data[0] : 0;
    take (1);
    const auto keys = take (header & 0x7f);
    const auto lengthBytes = take (2);
    const size_t length = lengthBytes.size() == 2 ? (uint8_t) lengthBytes[0] | ((size_t) (uint8_t) lengthBytes[1] << 8) : 0;
    const auto records = take (length);
    const auto state = take (size);

    put (dict, "data", CFDataCreate (nullptr, (const UInt8*) records.data(), (CFIndex) records.size()));
    put (dict, "jucePluginState", CFDataCreate (nullptr, (const UInt8*) state.data(), (CFIndex) state.size()));

    auto inner = newDictionary();
    for (size_t start = 0; start <= keys.size();)
    {
        const size_t end = std::min (keys.find (',', start), keys.size());

        if (auto key = text (keys.substr (start, end - start)))
        {
            CFDictionarySetValue (inner, key, key);
            CFRelease (key);
        }

        start = end + 1;
    }

    auto names = newDictionary();
    put (names, (header & 0x80) != 0 ? "2" : "1", inner);
    put (dict, "element-name", names);
    return dict;
}

struct Subject
{
    explicit Subject (auhost::Path path) : unit (module(), path)
    {
        check (unit.openStatus() == noErr, "the unit opens");
        defaults = save();
        defaultValues = values();
    }

    static auhost::Module& module()
    {
        static auhost::Module m (CORVEX_AU_MODULE);
        return m;
    }

    CFPropertyListRef save()
    {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof (state);
        check (unit.getProperty (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) == noErr
                   && state != nullptr,
               "the class info is saved");
        return state;
    }

    OSStatus restore (CFPropertyListRef state)
    {
        return unit.set (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state);
    }

    std::vector<float> values()
    {
        std::vector<float> v;

        for (AudioUnitParameterID id = 0; id < numParameters; ++id)
        {
            AudioUnitParameterValue value = 0;
            check (unit.getParameter (id, kAudioUnitScope_Global, 0, &value) == noErr, "every parameter reads");
            check (std::isfinite (value), "parameters stay finite");
            v.push_back (value);
        }

        return v;
    }

    void read (const uint8_t* data, size_t size)
    {
        const auto before = values();
        const auto state = classInfoOf (data, size);
        const auto result = restore (state);
        CFRelease (state);

        const auto after = values();

        if (result != noErr)
            check (after == before, "a refused state changes nothing");

        for (auto scope : { kAudioUnitScope_Input, kAudioUnitScope_Output })
        {
            UInt32 count = 0;
            check (unit.get (kAudioUnitProperty_ElementCount, scope, 0, count) == noErr && count <= AUScope::maxNamedElement + 1,
                   "named elements stay within the limit");
        }

        const auto saved = save();
        check (restore (saved) == noErr && values() == after, "the saved state restores to the same values");
        CFRelease (saved);

        // The next state starts from the defaults again.
        check (restore (defaults) == noErr && values() == defaultValues, "the defaults restore");
        unit.clearParameterNotices();
    }

    auhost::Unit unit;
    CFPropertyListRef defaults = nullptr;
    std::vector<float> defaultValues;
};

// A unit opened through each entry.
struct Units
{
    Subject componentManager { auhost::Path::componentManager };
    Subject plugInInterface { auhost::Path::plugInInterface };
};
} // namespace

CORVEX_FUZZ_SUBJECT_AT_START (Units)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& units = fuzz::subject<Units>();
    units.componentManager.read (data, size);
    units.plugInInterface.read (data, size);

    return 0;
}
