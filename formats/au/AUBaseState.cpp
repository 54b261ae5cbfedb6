// The class-info state: saving and restoring the instance's dictionary.
#include "formats/au/AUBase.h"

#include <cstdio>
#include <cstring>

namespace
{
// Writes the value most significant byte first, so the saved blob reads the same on any host byte
// order; for example, 0x01020304 appends the bytes 01 02 03 04.
void appendBigEndian (CFMutableDataRef data, UInt32 value)
{
    const UInt8 bytes[4] { (UInt8) (value >> 24), (UInt8) (value >> 16), (UInt8) (value >> 8), (UInt8) value };
    CFDataAppendBytes (data, bytes, 4);
}

// Inverse of appendBigEndian. The caller must make sure four bytes are readable at p, which
// restoreParameterData checks against the blob length before each read.
UInt32 readBigEndian (const UInt8* p)
{
    return ((UInt32) p[0] << 24) | ((UInt32) p[1] << 16) | ((UInt32) p[2] << 8) | (UInt32) p[3];
}

// The dictionaries here are created with the CFType value callbacks, so they retain the number;
// the create reference is released right after it is stored.
void setNumber (CFMutableDictionaryRef dict, CFStringRef key, CFNumberType type, const void* value)
{
    auto number = CFNumberCreate (nullptr, type, value);
    CFDictionarySetValue (dict, key, number);
    CFRelease (number);
}

// The SInt32 under `key`, when it is a number that holds one.
bool readSInt32 (CFDictionaryRef dict, CFStringRef key, SInt32& out)
{
    // False when the key is absent, when the value is not a CFNumber, or when CFNumberGetValue
    // reports that the number does not convert exactly to SInt32.
    const auto value = CFDictionaryGetValue (dict, key);
    return cfIsA (value, CFNumberGetTypeID()) && CFNumberGetValue ((CFNumberRef) value, kCFNumberSInt32Type, &out);
}

// One record of the parameter blob. Its header is three big-endian words (scope, element, count),
// followed by count entries. entries points into the CFData bytes and does not own them.
struct ParameterRecord
{
    UInt32 scope, element, count;
    const UInt8* entries;
};

// The header is three 4-byte words. Each entry is a 4-byte parameter id plus the 4-byte bit
// pattern of the float value.
constexpr size_t recordHeaderBytes = 12;
constexpr size_t entryBytes = 8;
} // namespace

// Appends one record per element that has parameters. For example, scope 0, element 0 with two
// parameters adds 12 + 2 × 8 = 28 bytes. restoreParameterData reads this layout back.
void AUBase::saveParameterData (CFMutableDataRef data)
{
    // Walks Global through Output, which are the consecutive values 0, 1 and 2 in the Audio Unit
    // API. Elements in any other scope are not saved.
    for (AudioUnitScope scope = kAudioUnitScope_Global; scope <= kAudioUnitScope_Output; ++scope)
    {
        auto& found = GetScope (scope);
        for (UInt32 i = 0; i < found.GetNumberOfElements(); ++i)
        {
            auto* element = found.GetElement (i);
            // Elements that are missing or have no parameters get no record, so an empty header
            // never reaches the blob.
            if (element == nullptr || element->GetNumberOfParameters() == 0)
                continue;

            appendBigEndian (data, scope);
            appendBigEndian (data, i);
            appendBigEndian (data, element->GetNumberOfParameters());
            element->ForEachParameter ([&] (AudioUnitParameterID id, AudioUnitParameterValue value) {
                UInt32 bits;
                // Stores the float's exact bit pattern, so the value round-trips without any
                // decimal conversion.
                std::memcpy (&bits, &value, 4);
                appendBigEndian (data, id);
                appendBigEndian (data, bits);
            });
        }
    }
}

// On success the caller owns the returned dictionary, which carries the create reference. Only a
// null outData is refused; the optional keys are left out when their source is absent.
OSStatus AUBase::SaveState (CFPropertyListRef* outData)
{
    if (outData == nullptr)
        return kAudio_ParamError;

    const auto& keys = Keys();
    const auto description = GetComponentDescription();
    auto* dict = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);

    // RestoreState refuses any version other than 0.
    const SInt32 version = 0;
    setNumber (dict, keys.version, kCFNumberSInt32Type, &version);
    setNumber (dict, keys.type, kCFNumberSInt32Type, &description.componentType);
    setNumber (dict, keys.subtype, kCFNumberSInt32Type, &description.componentSubType);
    setNumber (dict, keys.manufacturer, kCFNumberSInt32Type, &description.componentManufacturer);

    auto* data = CFDataCreateMutable (nullptr, 0);
    // saveParameterData can throw from the element callbacks. Both objects are released before
    // rethrowing so neither leaks; guarded in the dispatch layer then turns the exception into a
    // status.
    try
    {
        saveParameterData (data);
    }
    catch (...)
    {
        CFRelease (data);
        CFRelease (dict);
        throw;
    }
    CFDictionarySetValue (dict, keys.data, data);
    CFRelease (data);

    if (mCurrentPreset.presetName != nullptr)
        CFDictionarySetValue (dict, keys.name, mCurrentPreset.presetName);

    // Render quality and CPU load are stored only when this unit answers GetProperty for them with
    // noErr.
    SInt32 quality = 0;
    if (GetProperty (kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0, &quality) == noErr)
        setNumber (dict, keys.renderQuality, kCFNumberSInt32Type, &quality);

    Float32 load = 0;
    if (GetProperty (kAudioUnitProperty_CPULoad, kAudioUnitScope_Global, 0, &load) == noErr)
        setNumber (dict, keys.cpuLoad, kCFNumberFloatType, &load);

    // The element-name dictionary is added only when at least one scope has a named element;
    // otherwise the key is left out.
    bool named = false;
    for (auto& scope : mScopes)
        named = named || scope.HasElementWithName();

    if (named)
    {
        auto* names = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (auto& scope : mScopes)
            scope.AddElementNamesToDict (names);
        CFDictionarySetValue (dict, keys.elementName, names);
        CFRelease (names);
    }

    *outData = dict;
    return noErr;
}

// Checks every record before any is applied, so a bad blob changes nothing: a record that runs
// past the end is refused (-10851), as is a scope that does not exist (-10866) and an id past an
// indexed element's list (-10878). A missing element ends the blob, as it always has.
OSStatus AUBase::restoreParameterData (CFDataRef data)
{
    const UInt8* bytes = CFDataGetBytePtr (data);
    const size_t length = (size_t) CFDataGetLength (data);

    // Pass 0 only checks and pass 1 only applies. Both passes walk the same records, so by the
    // time pass 1 sets a parameter, every check up to that record has already passed.
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool apply = pass == 1;
        size_t position = 0;

        while (position < length)
        {
            // Fewer than 12 bytes left cannot hold a record header.
            if (length - position < recordHeaderBytes)
                return kAudioUnitErr_InvalidPropertyValue;

            const ParameterRecord record { readBigEndian (bytes + position), readBigEndian (bytes + position + 4),
                                           readBigEndian (bytes + position + 8), bytes + position + recordHeaderBytes };
            // Dividing the remaining bytes avoids overflow in count × 8. For example, with 20
            // bytes after the header, 20 / 8 = 2 entries fit, so a count of 3 is refused.
            if ((length - position - recordHeaderBytes) / entryBytes < record.count)
                return kAudioUnitErr_InvalidPropertyValue;

            // Scopes below kNumScopes are indexed directly. Any other scope is asked of
            // GetScopeExtended, and a null result is refused.
            AUScope* scope = record.scope < kNumScopes ? &mScopes[record.scope] : GetScopeExtended (record.scope);
            if (scope == nullptr)
                return kAudioUnitErr_InvalidScope;

            auto* element = scope->GetElement (record.element);
            // break leaves the whole record loop in both passes, so records after a missing
            // element are neither checked nor applied.
            if (element == nullptr)
                break;

            for (UInt32 i = 0; i < record.count; ++i)
            {
                const UInt32 id = readBigEndian (record.entries + entryBytes * i);
                const UInt32 bits = readBigEndian (record.entries + entryBytes * i + 4);
                if (! apply)
                {
                    // Only indexed elements bound the id. On other elements any id passes and goes
                    // straight to SetParameter.
                    if (element->UsesIndexedParameters() && id >= element->GetNumberOfParameters())
                        return kAudioUnitErr_InvalidParameter;
                    continue;
                }

                AudioUnitParameterValue value;
                std::memcpy (&value, &bits, 4);
                element->SetParameter (id, value);
            }

            position += recordHeaderBytes + entryBytes * record.count;
        }
    }
    return noErr;
}

OSStatus AUBase::RestoreState (CFPropertyListRef plist)
{
    const auto& keys = Keys();
    if (! cfIsA (plist, CFDictionaryGetTypeID()))
        return kAudioUnitErr_InvalidPropertyValue;

    const auto dict = (CFDictionaryRef) plist;
    // A dictionary carrying the part key is refused outright.
    if (CFDictionaryContainsKey (dict, keys.part))
        return kAudioUnitErr_InvalidPropertyValue;

    const auto description = GetComponentDescription();
    SInt32 version, subtype, manufacturer;
    // The stored numbers are read as SInt32 and compared as unsigned against this component's
    // description.
    if (! readSInt32 (dict, keys.version, version) || version != 0)
        return kAudioUnitErr_InvalidPropertyValue;
    if (! readSInt32 (dict, keys.subtype, subtype) || (UInt32) subtype != description.componentSubType)
        return kAudioUnitErr_InvalidPropertyValue;
    if (! readSInt32 (dict, keys.manufacturer, manufacturer) || (UInt32) manufacturer != description.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;

    const auto data = CFDictionaryGetValue (dict, keys.data);
    const auto name = CFDictionaryGetValue (dict, keys.name);
    const auto names = CFDictionaryGetValue (dict, keys.elementName);
    // Optional values may be absent, but one that is present with the wrong type is refused before
    // any parameter is applied.
    if ((data != nullptr && ! cfIsA (data, CFDataGetTypeID()))
        || (name != nullptr && ! cfIsA (name, CFStringGetTypeID()))
        || (names != nullptr && ! cfIsA (names, CFDictionaryGetTypeID())))
        return kAudioUnitErr_InvalidPropertyValue;

    // A parameter-blob failure returns here, before the preset name is replaced.
    if (data != nullptr)
        if (const OSStatus result = restoreParameterData ((CFDataRef) data); result != noErr)
            return result;

    // The new name is retained before the old one is released. A missing name becomes
    // keys.untitled and the preset number becomes -1.
    auto newName = (CFStringRef) CFRetain (name != nullptr ? name : keys.untitled);
    if (mCurrentPreset.presetName != nullptr)
        CFRelease (mCurrentPreset.presetName);
    mCurrentPreset.presetNumber = -1;
    mCurrentPreset.presetName = newName;
    PropertyChanged (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);

    SInt32 quality;
    // Each property is notified only when it was present and SetProperty accepted it.
    if (readSInt32 (dict, keys.renderQuality, quality))
        if (SetProperty (kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0, &quality, sizeof (quality)) == noErr)
            PropertyChanged (kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0);

    const auto load = CFDictionaryGetValue (dict, keys.cpuLoad);
    Float32 loadValue;
    if (cfIsA (load, CFNumberGetTypeID()))
    {
        // The return of CFNumberGetValue is not checked; SetProperty receives whatever loadValue
        // then holds.
        CFNumberGetValue ((CFNumberRef) load, kCFNumberFloatType, &loadValue);
        if (SetProperty (kAudioUnitProperty_CPULoad, kAudioUnitScope_Global, 0, &loadValue, sizeof (loadValue)) == noErr)
            PropertyChanged (kAudioUnitProperty_CPULoad, kAudioUnitScope_Global, 0);
    }

    if (names != nullptr)
    {
        // Names are looked up per scope under the scope number written as a decimal string, so
        // scope 1 uses the key "1". Only scopes below kNumScopes are restored.
        for (AudioUnitScope s = 0; s < kNumScopes; ++s)
        {
            char key[32];
            std::snprintf (key, sizeof (key), "%d", (int) s);
            auto keyString = CFStringCreateWithCString (nullptr, key, kCFStringEncodingASCII);
            auto scopeNames = (CFDictionaryRef) CFDictionaryGetValue ((CFDictionaryRef) names, keyString);
            CFRelease (keyString);

            // Element count listeners hear of a change only when RestoreElementNames reports one
            // for that scope.
            if (scopeNames != nullptr && mScopes[s].RestoreElementNames (scopeNames))
                PropertyChanged (kAudioUnitProperty_ElementCount, s, 0);
        }
    }

    return noErr;
}
