#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Strict reader of a settings blob ("VC2!", the text's length n as a little-endian int32 above
// zero, then min(size - 8, n) bytes of text, read up to a zero byte). The text must be one
// element as the settings writers produce it: valid UTF-8 without control characters, an
// optional blank run around it, `<` tag, attributes `name="value"` (or single quotes) with
// distinct names, then `/>` or `></tag>`. Names are ASCII XML names; values hold no `<` or `&`.
// Anything else reads as no element. Linear in the blob's size, and reads nothing past it.
struct VRTSettingsElement
{
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes; // in stored order

    static std::optional<VRTSettingsElement> fromBlob (const void* data, int sizeInBytes);
    static std::optional<VRTSettingsElement> fromText (std::string_view text);

    bool hasTagIgnoringCase (std::string_view name) const noexcept;

    // The value of the attribute with exactly this name, or null.
    const std::string* find (std::string_view name) const noexcept;
};

// A decimal number at the start of text, read like the framework's readDoubleValue (leading
// blanks, a sign, "nan", "inf", digits with one point, an exponent; 0 when there is no number;
// what follows the number is ignored), correctly rounded and without its integer overflow on
// long exponents: out-of-range results are ±inf or ±0.
double readSettingsDecimal (std::string_view text) noexcept;
