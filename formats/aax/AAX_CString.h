#pragma once

#include "aax/AAXHost.h"

#include <string>

// The layer's text: an owned byte string, always 0-terminated, that host and plug-in fill for
// each other through AAX_IString.
class AAX_CString : public AAX_IString
{
public:
    AAX_CString() = default;
    AAX_CString (const char* text);
    AAX_CString (const std::string& text) : text (text) {}
    AAX_CString (const AAX_CString& other) = default;
    explicit AAX_CString (const AAX_IString& other);

    uint32_t Length() const override                { return (uint32_t) text.size(); }
    uint32_t MaxLength() const override             { return 0xFFFFFFFEu; }
    const char* Get() const override                { return text.c_str(); }
    void Set (const char* newText) override;
    AAX_IString& operator= (const AAX_IString& other) override;
    AAX_IString& operator= (const char* newText) override;
    AAX_CString& operator= (const AAX_CString& other);

    const char* CString() const                     { return text.c_str(); }
    const std::string& StdString() const            { return text; }
    void Clear()                                    { text.clear(); }

    // Both throw std::out_of_range for a position beyond the length.
    AAX_CString& Erase (uint32_t position, uint32_t count);
    void SubString (uint32_t position, uint32_t count, AAX_IString* out) const;

    // Fixed notation, `precision` decimals, independent of the global locale.
    void AppendNumber (double value, int32_t precision);
    // Reads a number at the start (leading white space skipped, trailing text ignored); false and
    // 0.0 when there is none.
    bool ToDouble (double* value) const;

    bool operator== (const AAX_CString& other) const { return text == other.text; }
    bool operator!= (const AAX_CString& other) const { return text != other.text; }
    bool operator== (const char* other) const        { return text == (other != nullptr ? other : ""); }
    bool operator< (const AAX_CString& other) const  { return text < other.text; }

    char& operator[] (uint32_t index)                { return text[index]; }

private:
    std::string text;
};
