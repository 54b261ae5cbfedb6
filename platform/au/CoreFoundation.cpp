/*
 * Implements the reference-counted object library declared in the header as plain C++ structs that
 * all start with a shared Object header holding an atomic count, a type id and a per-type destroy
 * function. The typed accessors go through as<T>, which checks the stored type id and yields null
 * for a null or mismatched object, so each accessor's fallback (0, null, false or doing nothing)
 * covers both cases. CFRelease calls the object's own destroy function when the count reaches
 * zero. Container destructors then release what they retained, so one release can free a whole
 * tree of nested dictionaries and arrays.
 */
#include "au/CoreFoundation.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Only the addresses of these records matter: dictionaries ignore their callback arguments, and
// CFArrayCreate only tests whether its pointer is non-null.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks { 0 };
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks { 0 };
const CFArrayCallBacks kCFTypeArrayCallBacks { 0 };

namespace
{
// Objects built by another copy of this code are compared against these ids, so every copy must
// use the same numbers.
enum TypeId : CFTypeID
{
    stringType = 7,
    numberType = 22,
    dataType = 20,
    dictionaryType = 18,
    arrayType = 19,
};

// Not polymorphic: objects cross between copies of this code (a host and a module), so each
// carries its type id and the function that frees it, and no copy relies on the other's
// type information.
struct Object
{
    using Destroy = void (*) (Object*);
    Object (CFTypeID t, Destroy d) : typeID (t), destroy (d) {}

    // Starts at 1 for the creator's reference, so a new object needs no CFRetain.
    std::atomic<CFIndex> refs { 1 };
    const CFTypeID typeID;
    const Destroy destroy;
};

// Object has no virtual destructor, so the pointer is cast back to the concrete type before
// delete; that runs the derived destructor, which releases any contents.
template <typename T>
void destroyAs (Object* object) { delete static_cast<T*> (object); }
} // namespace

struct __CFString : Object
{
    explicit __CFString (std::string s) : Object (stringType, &destroyAs<__CFString>), text (std::move (s)) {}
    std::string text;
};

struct __CFNumber : Object
{
    __CFNumber() : Object (numberType, &destroyAs<__CFNumber>) {}
    bool isFloat = false;
    int64_t integer = 0;
    double real = 0.0;
};

struct __CFData : Object
{
    __CFData() : Object (dataType, &destroyAs<__CFData>) {}
    std::vector<uint8_t> bytes;
};

struct __CFDictionary : Object
{
    __CFDictionary() : Object (dictionaryType, &destroyAs<__CFDictionary>) {}
    // Balances the retains taken by CFDictionarySetValue and CFDictionaryCreateMutableCopy.
    ~__CFDictionary()
    {
        for (auto& [key, value] : entries)
        {
            CFRelease (key);
            CFRelease (value);
        }
    }

    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;

    // A linear scan using CFEqual, so equal strings, data or numbers match as keys, while
    // dictionaries and arrays match only by identity.
    std::vector<std::pair<CFTypeRef, CFTypeRef>>::iterator find (CFTypeRef key)
    {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (CFEqual (it->first, key))
                return it;
        return entries.end();
    }
};

struct __CFArray : Object
{
    // Set by CFArrayCreate to whether callbacks were given; it decides both the retain at creation
    // and the release in the destructor.
    explicit __CFArray (bool r) : Object (arrayType, &destroyAs<__CFArray>), retains (r) {}
    ~__CFArray()
    {
        if (retains)
            for (auto* v : values)
                CFRelease (v);
    }

    const bool retains;
    std::vector<const void*> values;
};

namespace
{
// Casting away const is needed because retain and release change the count through const handles.
Object* object (CFTypeRef ref) { return static_cast<Object*> (const_cast<void*> (ref)); }

template <typename T>
T* as (CFTypeRef ref, CFTypeID type)
{
    return cfIsA (ref, type) ? static_cast<T*> (object (ref)) : nullptr;
}

bool isAscii (const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Rejects truncated sequences, stray continuation bytes and lead bytes from 0xF8 upward, which all
// map to extra == 4. Example: "\xC3\xA9": 0xC3 >> 5 == 6 gives extra 1, 0 + 1 < 2, and 0xA9 >> 6
// == 2, so i becomes 2 and the string passes.
bool isUtf8 (const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        const auto c = (unsigned char) s[i];
        const size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
        // For a single byte the added 1 makes the test always false; otherwise it fails when the
        // continuation bytes would run past the end.
        if (extra == 4 || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if (((unsigned char) s[i + k] >> 6) != 2)
                return false;
        i += extra + 1;
    }
    return true;
}
} // namespace

CFTypeRef CFRetain (CFTypeRef ref)
{
    if (ref != nullptr)
        object (ref)->refs.fetch_add (1, std::memory_order_relaxed);
    return ref;
}

void CFRelease (CFTypeRef ref)
{
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference; acq_rel makes earlier writes from other threads visible to the destructor.
    if (ref != nullptr && object (ref)->refs.fetch_sub (1, std::memory_order_acq_rel) == 1)
        object (ref)->destroy (object (ref));
}

CFIndex CFGetRetainCount (CFTypeRef ref) { return ref != nullptr ? object (ref)->refs.load() : 0; }
// A null object gets 0, which matches none of the type ids, so cfIsA rejects it.
CFTypeID CFGetTypeID (CFTypeRef ref) { return ref != nullptr ? object (ref)->typeID : 0; }

bool CFEqual (CFTypeRef a, CFTypeRef b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || CFGetTypeID (a) != CFGetTypeID (b))
        return false;

    switch (CFGetTypeID (a))
    {
        case stringType: return static_cast<const __CFString*> (a)->text == static_cast<const __CFString*> (b)->text;
        case dataType:   return static_cast<const __CFData*> (a)->bytes == static_cast<const __CFData*> (b)->bytes;
        case numberType:
        {
            auto* x = static_cast<const __CFNumber*> (a);
            auto* y = static_cast<const __CFNumber*> (b);
            // Mixed kinds are compared as doubles, so integer 2 equals float 2.0.
            if (x->isFloat || y->isFloat)
                return (x->isFloat ? x->real : (double) x->integer) == (y->isFloat ? y->real : (double) y->integer);
            return x->integer == y->integer;
        }
        // Dictionaries and arrays reach this case, so two distinct containers are never equal,
        // even with equal contents.
        default: return false;
    }
}

CFTypeID CFStringGetTypeID() { return stringType; }
CFTypeID CFNumberGetTypeID() { return numberType; }
CFTypeID CFDataGetTypeID() { return dataType; }
CFTypeID CFDictionaryGetTypeID() { return dictionaryType; }
CFTypeID CFArrayGetTypeID() { return arrayType; }

CFStringRef CFStringCreateWithCString (CFAllocatorRef, const char* text, CFStringEncoding encoding)
{
    if (text == nullptr)
        return nullptr;

    std::string s (text);
    // Every encoding other than ASCII is checked as UTF-8.
    if (encoding == kCFStringEncodingASCII ? ! isAscii (s) : ! isUtf8 (s))
        return nullptr;
    return new __CFString (std::move (s));
}

CFIndex CFStringGetLength (CFStringRef string)
{
    auto* s = as<__CFString> (string, stringType);
    // Counts bytes, not characters: "é" stored as UTF-8 gives 2.
    return s != nullptr ? (CFIndex) s->text.size() : 0;
}

bool CFStringGetCString (CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    auto* s = as<__CFString> (string, stringType);
    // The buffer must also hold the terminator, so "abc" needs a bufferSize of at least 4.
    if (s == nullptr || buffer == nullptr || bufferSize <= (CFIndex) s->text.size())
        return false;
    if (encoding == kCFStringEncodingASCII && ! isAscii (s->text))
        return false;

    std::memcpy (buffer, s->text.c_str(), s->text.size() + 1);
    return true;
}

const char* CFStringGetCStringPtr (CFStringRef string, CFStringEncoding)
{
    auto* s = as<__CFString> (string, stringType);
    return s != nullptr ? s->text.c_str() : nullptr;
}

CFNumberRef CFNumberCreate (CFAllocatorRef, CFNumberType type, const void* value)
{
    if (value == nullptr)
        return nullptr;

    auto* n = new __CFNumber();
    switch (type)
    {
        // memcpy reads the value without assuming the caller's pointer is aligned for the type.
        case kCFNumberSInt32Type: { int32_t v; std::memcpy (&v, value, 4); n->integer = v; break; }
        case kCFNumberSInt64Type: { int64_t v; std::memcpy (&v, value, 8); n->integer = v; break; }
        case kCFNumberFloat32Type:
        case kCFNumberFloatType:  { float v; std::memcpy (&v, value, 4); n->real = v; n->isFloat = true; break; }
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType: { double v; std::memcpy (&v, value, 8); n->real = v; n->isFloat = true; break; }
        // An unknown type frees the half-built number and returns null.
        default: delete n; return nullptr;
    }
    return n;
}

bool CFNumberGetValue (CFNumberRef number, CFNumberType type, void* value)
{
    auto* n = as<__CFNumber> (number, numberType);
    if (n == nullptr || value == nullptr)
        return false;

    const double real = n->isFloat ? n->real : (double) n->integer;
    switch (type)
    {
        case kCFNumberSInt32Type:
        {
            // Doubles at or beyond 9.0e18 in magnitude, infinities and NaN become 0 instead of
            // being cast, because casting a value outside the int64 range is undefined. The return
            // value then reports the mismatch.
            int64_t wide = n->isFloat ? (std::isfinite (real) && std::fabs (real) < 9.0e18 ? (int64_t) real : 0) : n->integer;
            const auto v = (int32_t) wide;
            std::memcpy (value, &v, 4);
            // Example: a stored 3.5 writes 3 and returns false because 3.0 != 3.5; a stored
            // integer of 5000000000 is truncated by the int32 cast and returns false.
            return (int64_t) v == wide && (! n->isFloat || (double) wide == real);
        }
        case kCFNumberSInt64Type:
        {
            const int64_t v = n->isFloat ? (std::isfinite (real) && std::fabs (real) < 9.0e18 ? (int64_t) real : 0) : n->integer;
            std::memcpy (value, &v, 8);
            return ! n->isFloat || (double) v == real;
        }
        case kCFNumberFloat32Type:
        case kCFNumberFloatType:
        {
            const auto v = (float) real;
            std::memcpy (value, &v, 4);
            // NaN never compares equal to itself, so it is accepted separately. Example: integer
            // 16777217 becomes 16777216.0f and returns false.
            return (double) v == real || std::isnan (real);
        }
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType:
            std::memcpy (value, &real, 8);
            return true;
        default:
            return false;
    }
}

CFDataRef CFDataCreate (CFAllocatorRef, const uint8_t* bytes, CFIndex length)
{
    // A null pointer is allowed only with length 0, which yields empty data.
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;

    auto* d = new __CFData();
    d->bytes.assign (bytes, bytes + length);
    return d;
}

CFMutableDataRef CFDataCreateMutable (CFAllocatorRef, CFIndex capacity)
{
    auto* d = new __CFData();
    if (capacity > 0)
        d->bytes.reserve ((size_t) capacity);
    return d;
}

void CFDataAppendBytes (CFMutableDataRef data, const uint8_t* bytes, CFIndex length)
{
    if (auto* d = as<__CFData> (data, dataType); d != nullptr && bytes != nullptr && length > 0)
        d->bytes.insert (d->bytes.end(), bytes, bytes + length);
}

CFIndex CFDataGetLength (CFDataRef data)
{
    auto* d = as<__CFData> (data, dataType);
    return d != nullptr ? (CFIndex) d->bytes.size() : 0;
}

const uint8_t* CFDataGetBytePtr (CFDataRef data)
{
    auto* d = as<__CFData> (data, dataType);
    return d != nullptr ? d->bytes.data() : nullptr;
}

CFMutableDictionaryRef CFDictionaryCreateMutable (CFAllocatorRef, CFIndex capacity,
                                                  const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*)
{
    auto* d = new __CFDictionary();
    if (capacity > 0)
        d->entries.reserve ((size_t) capacity);
    return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy (CFAllocatorRef, CFIndex, CFDictionaryRef dictionary)
{
    auto* source = as<__CFDictionary> (dictionary, dictionaryType);
    if (source == nullptr)
        return nullptr;

    auto* d = new __CFDictionary();
    // Copying the pairs shares the same objects, so each key and value is retained once more for
    // the new dictionary; the capacity argument is ignored.
    d->entries = source->entries;
    for (auto& [key, value] : d->entries)
    {
        CFRetain (key);
        CFRetain (value);
    }
    return d;
}

CFIndex CFDictionaryGetCount (CFDictionaryRef dictionary)
{
    auto* d = as<__CFDictionary> (dictionary, dictionaryType);
    return d != nullptr ? (CFIndex) d->entries.size() : 0;
}

CFTypeRef CFDictionaryGetValue (CFDictionaryRef dictionary, CFTypeRef key)
{
    auto* d = as<__CFDictionary> (dictionary, dictionaryType);
    if (d == nullptr)
        return nullptr;

    auto it = d->find (key);
    return it != d->entries.end() ? it->second : nullptr;
}

bool CFDictionaryContainsKey (CFDictionaryRef dictionary, CFTypeRef key)
{
    auto* d = as<__CFDictionary> (dictionary, dictionaryType);
    return d != nullptr && d->find (key) != d->entries.end();
}

void CFDictionarySetValue (CFMutableDictionaryRef dictionary, CFTypeRef key, CFTypeRef value)
{
    auto* d = as<__CFDictionary> (dictionary, dictionaryType);
    if (d == nullptr || key == nullptr || value == nullptr)
        return;

    // The value is retained before the old one is released, so setting the same object again never
    // lets its count pass through zero.
    CFRetain (value);
    auto it = d->find (key);
    if (it != d->entries.end())
    {
        CFRelease (it->second);
        it->second = value;
    }
    else
    {
        // Only a new entry retains its key; replacing a value keeps the key object first stored.
        d->entries.emplace_back (CFRetain (key), value);
    }
}

void CFDictionaryRemoveValue (CFMutableDictionaryRef dictionary, CFTypeRef key)
{
    auto* d = as<__CFDictionary> (dictionary, dictionaryType);
    if (d == nullptr)
        return;

    auto it = d->find (key);
    if (it != d->entries.end())
    {
        // The entry is copied and erased before its objects are released, so any destructor this
        // triggers sees the dictionary already without it.
        const auto entry = *it;
        d->entries.erase (it);
        CFRelease (entry.first);
        CFRelease (entry.second);
    }
}

void CFDictionaryGetKeysAndValues (CFDictionaryRef dictionary, CFTypeRef* keys, CFTypeRef* values)
{
    auto* d = as<__CFDictionary> (dictionary, dictionaryType);
    if (d == nullptr)
        return;

    // Each non-null output array must have room for CFDictionaryGetCount entries; no count is
    // taken.
    for (size_t i = 0; i < d->entries.size(); ++i)
    {
        if (keys != nullptr)
            keys[i] = d->entries[i].first;
        if (values != nullptr)
            values[i] = d->entries[i].second;
    }
}

CFArrayRef CFArrayCreate (CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks* callBacks)
{
    if (count < 0 || (values == nullptr && count > 0))
        return nullptr;

    // Any non-null callbacks pointer makes the array retain its values, not only
    // kCFTypeArrayCallBacks.
    auto* a = new __CFArray (callBacks != nullptr);
    a->values.assign (values, values + count);
    if (a->retains)
        for (auto* v : a->values)
            CFRetain (v);
    return a;
}

CFIndex CFArrayGetCount (CFArrayRef array)
{
    auto* a = as<__CFArray> (array, arrayType);
    return a != nullptr ? (CFIndex) a->values.size() : 0;
}

const void* CFArrayGetValueAtIndex (CFArrayRef array, CFIndex index)
{
    auto* a = as<__CFArray> (array, arrayType);
    // An index that is negative or past the end yields null, the same as a null array.
    return a != nullptr && index >= 0 && index < (CFIndex) a->values.size() ? a->values[(size_t) index] : nullptr;
}
