/*
 * Wraps a std::string behind the AAX_IString interface. Every setter funnels through Set, which
 * maps a null pointer to the empty string. Numbers are written and read through streams fixed to
 * the classic locale.
 */
#include "AAX_CString.h"

#include <locale>
#include <sstream>

AAX_CString::AAX_CString (const char* newText)
{
    Set (newText);
}

AAX_CString::AAX_CString (const AAX_IString& other)
{
    Set (other.Get());
}

void AAX_CString::Set (const char* newText)
{
    if (newText == nullptr)
        text.clear();
    else
        text.assign (newText);
}

AAX_IString& AAX_CString::operator= (const AAX_IString& other)
{
    // Self-assignment skips Set, which would otherwise assign the string from its own buffer.
    if (&other != this)
        Set (other.Get());

    return *this;
}

AAX_IString& AAX_CString::operator= (const char* newText)
{
    Set (newText);
    return *this;
}

AAX_CString& AAX_CString::operator= (const AAX_CString& other)
{
    text = other.text;
    return *this;
}

AAX_CString& AAX_CString::Erase (uint32_t position, uint32_t count)
{
    text.erase (position, count);
    return *this;
}

void AAX_CString::SubString (uint32_t position, uint32_t count, AAX_IString* out) const
{
    // substr runs before the null check, so an out-of-range position throws even when out is null.
    const auto piece = text.substr (position, count);

    if (out != nullptr)
        out->Set (piece.c_str());
}

void AAX_CString::AppendNumber (double value, int32_t precision)
{
    std::ostringstream stream;
    // The classic locale keeps '.' as the decimal point; with precision 2, 1.234 appends "1.23",
    // and a negative precision counts as 0.
    stream.imbue (std::locale::classic());
    stream.setf (std::ios::fixed, std::ios::floatfield);
    stream.precision (precision < 0 ? 0 : precision);
    stream << value;
    text += stream.str();
}

bool AAX_CString::ToDouble (double* value) const
{
    std::istringstream stream (text);
    stream.imbue (std::locale::classic());
    double v = 0.0;
    stream >> v;

    // "12.5dB" reads 12.5 and succeeds; an empty string or "abc" fails.
    const bool ok = ! stream.fail() && ! stream.bad();

    if (value != nullptr)
        *value = ok ? v : 0.0;

    return ok;
}
