// The class-info state reader: a dictionary whose "data" blob and "element-name" entries come
// from the input. A refused state must leave every parameter as it was.
#include "../../au/TestEffect.h"

#include <cstdlib>

namespace
{
CFStringRef text (const char* s) { return CFStringCreateWithCString (nullptr, s, kCFStringEncodingASCII); }

void put (CFMutableDictionaryRef dict, const char* key, CFTypeRef value)
{
    auto k = text (key);
    CFDictionarySetValue (dict, k, value);
    CFRelease (k);
    CFRelease (value);
}

std::vector<float> values (AUBase& unit)
{
    std::vector<float> v;
    for (AudioUnitParameterID id = 0; id < 8; ++id)
    {
        float x = 0;
        unit.GetParameter (id, kAudioUnitScope_Global, 0, x);
        v.push_back (x);
    }
    return v;
}
} // namespace

// Input: one byte n, n bytes of element-name keys (split at ','), then the "data" blob.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const size_t keyBytes = std::min<size_t> (data[0], size - 1);
    std::string keys ((const char*) data + 1, keyBytes);
    const uint8_t* blob = data + 1 + keyBytes;
    const size_t blobSize = size - 1 - keyBytes;

    TestEffect unit;
    unit.PostConstructor();
    const auto before = values (unit);

    auto dict = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const SInt32 zero = 0;
    put (dict, "version", CFNumberCreate (nullptr, kCFNumberSInt32Type, &zero));
    put (dict, "subtype", CFNumberCreate (nullptr, kCFNumberSInt32Type, &zero));
    put (dict, "manufacturer", CFNumberCreate (nullptr, kCFNumberSInt32Type, &zero));
    put (dict, "data", CFDataCreate (nullptr, blob, (CFIndex) blobSize));

    auto inner = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    size_t start = 0;
    while (start <= keys.size())
    {
        const size_t end = std::min (keys.find (',', start), keys.size());
        if (auto key = text (keys.substr (start, end - start).c_str()))
        {
            CFDictionarySetValue (inner, key, key);
            CFRelease (key);
        }
        start = end + 1;
    }
    auto names = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    auto scopeKey = text (blobSize % 2 == 0 ? "1" : "2");
    CFDictionarySetValue (names, scopeKey, inner);
    CFRelease (scopeKey);
    CFRelease (inner);
    put (dict, "element-name", names);

    OSStatus result;
    try
    {
        result = unit.RestoreState (dict);
    }
    catch (...)
    {
        result = statusOfCurrentException();
    }
    CFRelease (dict);

    if (result != noErr && values (unit) != before)
        std::abort();
    if (unit.Inputs().GetNumberOfElements() > AUScope::maxNamedElement + 1 || unit.Outputs().GetNumberOfElements() > AUScope::maxNamedElement + 1)
        std::abort();
    return 0;
}
