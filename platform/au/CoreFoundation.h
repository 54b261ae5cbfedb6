// Stand-in for the part of the host's object library that the Audio Unit layer uses: reference
// counted strings, numbers, data, dictionaries and arrays behind opaque pointers, with type ids.
//
// Every object starts with a count of 1 (the creator's); CFRelease frees it when the count
// reaches 0. Containers retain what they hold, except arrays created without callbacks, which
// hold plain pointers. Objects made by one copy of this code may be passed to another copy (a
// host and a loaded module): they carry their own type id and destructor.
#pragma once

#include <cstdint>

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef uint32_t CFStringEncoding;
typedef const void* CFTypeRef;
typedef const void* CFAllocatorRef;
typedef CFTypeRef CFPropertyListRef;

typedef const struct __CFString* CFStringRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFData* CFDataRef;
typedef struct __CFData* CFMutableDataRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFURL* CFURLRef;

constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

enum : CFStringEncoding
{
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

typedef CFIndex CFNumberType;
enum : CFNumberType
{
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
};

// Callback records: dictionaries always retain keys and values; an array retains its values when
// given kCFTypeArrayCallBacks and holds plain pointers when given none.
struct CFDictionaryKeyCallBacks { CFIndex version; };
struct CFDictionaryValueCallBacks { CFIndex version; };
struct CFArrayCallBacks { CFIndex version; };
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeRef CFRetain (CFTypeRef object);
void CFRelease (CFTypeRef object);
CFIndex CFGetRetainCount (CFTypeRef object);
CFTypeID CFGetTypeID (CFTypeRef object);
bool CFEqual (CFTypeRef a, CFTypeRef b);

CFTypeID CFStringGetTypeID();
CFTypeID CFNumberGetTypeID();
CFTypeID CFDataGetTypeID();
CFTypeID CFDictionaryGetTypeID();
CFTypeID CFArrayGetTypeID();

// Null for a null text, or for text that is not valid in the encoding (ASCII or UTF-8).
CFStringRef CFStringCreateWithCString (CFAllocatorRef, const char* text, CFStringEncoding encoding);
CFIndex CFStringGetLength (CFStringRef string);
// Copies the text with its terminator; false when it does not fit or is not ASCII when asked.
bool CFStringGetCString (CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// The text as UTF-8 for as long as the string lives.
const char* CFStringGetCStringPtr (CFStringRef string, CFStringEncoding encoding);

CFNumberRef CFNumberCreate (CFAllocatorRef, CFNumberType type, const void* value);
// False when the stored value is not exactly representable as `type` (the value is still written).
bool CFNumberGetValue (CFNumberRef number, CFNumberType type, void* value);

CFDataRef CFDataCreate (CFAllocatorRef, const uint8_t* bytes, CFIndex length);
CFMutableDataRef CFDataCreateMutable (CFAllocatorRef, CFIndex capacity);
void CFDataAppendBytes (CFMutableDataRef data, const uint8_t* bytes, CFIndex length);
CFIndex CFDataGetLength (CFDataRef data);
const uint8_t* CFDataGetBytePtr (CFDataRef data);

CFMutableDictionaryRef CFDictionaryCreateMutable (CFAllocatorRef, CFIndex capacity,
                                                  const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*);
CFMutableDictionaryRef CFDictionaryCreateMutableCopy (CFAllocatorRef, CFIndex capacity, CFDictionaryRef dictionary);
CFIndex CFDictionaryGetCount (CFDictionaryRef dictionary);
CFTypeRef CFDictionaryGetValue (CFDictionaryRef dictionary, CFTypeRef key);
bool CFDictionaryContainsKey (CFDictionaryRef dictionary, CFTypeRef key);
void CFDictionarySetValue (CFMutableDictionaryRef dictionary, CFTypeRef key, CFTypeRef value);
void CFDictionaryRemoveValue (CFMutableDictionaryRef dictionary, CFTypeRef key);
// Writes CFDictionaryGetCount entries into each non-null array, in insertion order.
void CFDictionaryGetKeysAndValues (CFDictionaryRef dictionary, CFTypeRef* keys, CFTypeRef* values);

CFArrayRef CFArrayCreate (CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks* callBacks);
CFIndex CFArrayGetCount (CFArrayRef array);
const void* CFArrayGetValueAtIndex (CFArrayRef array, CFIndex index);

// Type test: true when `object` is non-null and of the type `typeID`.
inline bool cfIsA (CFTypeRef object, CFTypeID typeID) { return object != nullptr && CFGetTypeID (object) == typeID; }
