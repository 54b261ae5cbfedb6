/*
 * Turns a settings blob into a tag and an ordered attribute list, and reads decimal numbers out of
 * settings text. fromBlob checks the header and works out how many text bytes to use, then hands
 * them to fromText. fromText first checks the whole text with isCleanUtf8 and then walks it with a
 * Scanner, a forward-only cursor over a string_view. Where the next token is uncertain, fromText
 * copies the Scanner, tries the token on the copy, and keeps the copy only if the token matched.
 * readSettingsDecimal works on its own: it rebuilds the number as a string that std::from_chars
 * accepts and handles the sign and out-of-range results itself.
 */
#include "engine/modules/VRTModuleSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// These four ASCII blanks are skipped between tokens, and they are the only control characters
// isCleanUtf8 lets through.
bool isBlank (char c) noexcept      { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit (char c) noexcept      { return c >= '0' && c <= '9'; }
bool isLetter (char c) noexcept     { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Because ':' may start a name, a name such as "xmlns:x" reads as a single name.
bool isNameStart (char c) noexcept  { return isLetter (c) || c == '_' || c == ':'; }
bool isNameChar (char c) noexcept   { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }
// Folds only ASCII letters: adding 32 maps 'A'..'Z' onto 'a'..'z'. Every other byte, including
// UTF-8 lead and continuation bytes, comes back unchanged.
char lower (char c) noexcept        { return c >= 'A' && c <= 'Z' ? (char) (c + 32) : c; }

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF) without
// control characters other than tab, CR and LF.
bool isCleanUtf8 (std::string_view text) noexcept
{
    // Reads the bytes as unsigned so that lead bytes compare as 0x80..0xff instead of as negative
    // chars.
    const auto* s = reinterpret_cast<const unsigned char*> (text.data());
    const size_t n = text.size();

    for (size_t i = 0; i < n;)
    {
        const unsigned c = s[i];

        if (c < 0x80)
        {
            // This also rejects NUL, so inside a checked text the Scanner's '\0' from peek can
            // only mean the end.
            if (c < 0x20 && ! isBlank ((char) c))
                return false;

            ++i;
            continue;
        }

        size_t extra = 0;
        unsigned lowest = 0x80, highest = 0xbf; // range of the first continuation byte

        // C0, C1 and F5..FF fall through to the final else and are rejected. For E0 the first
        // continuation byte must be A0..BF, which excludes overlong 3-byte forms. For ED it must
        // be 80..9F, which excludes surrogates. F0 needs at least 90, and F4 allows at most 8F, so
        // nothing above U+10FFFF gets through.
        if (c >= 0xc2 && c <= 0xdf)       { extra = 1; }
        else if (c == 0xe0)               { extra = 2; lowest = 0xa0; }
        else if (c == 0xed)               { extra = 2; highest = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef)  { extra = 2; }
        else if (c == 0xf0)               { extra = 3; lowest = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3)  { extra = 3; }
        else if (c == 0xf4)               { extra = 3; highest = 0x8f; }
        else                              { return false; }

        // The sequence needs `extra` bytes after i. The length test comes first, so s[i + 1] is
        // never read past the end. Example: a 3-byte lead at i = n - 2 gives n - i = 2 <= 2, and
        // the text is rejected.
        if (n - i <= extra || s[i + 1] < lowest || s[i + 1] > highest)
            return false;

        // The first continuation byte was range-checked above, so the remaining ones only need the
        // 10xxxxxx pattern.
        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}

class Scanner
{
public:
    // The position never goes past text.size(). skipText's substr depends on this, because substr
    // throws when its start is past the end.
    explicit Scanner (std::string_view t) noexcept : text (t) {}

    // Returning '\0' at the end lets every character-class loop stop there without a separate
    // bounds check.
    char peek() const noexcept    { return pos < text.size() ? text[pos] : '\0'; }
    bool atEnd() const noexcept   { return pos == text.size(); }

    // True when at least one blank was skipped.
    bool skipBlanks() noexcept
    {
        const auto start = pos;

        while (isBlank (peek()))
            ++pos;

        return pos != start;
    }

    bool readName (std::string& name)
    {
        if (! isNameStart (peek()))
            return false;

        const auto start = pos;

        while (isNameChar (peek()))
            ++pos;

        // readName has already checked the first character, so a name it reads is never empty.
        name.assign (text.substr (start, pos - start));
        return true;
    }

    bool skipText (std::string_view expected) noexcept
    {
        // substr clamps the count at the end of the text, so the match fails when fewer bytes than
        // expected are left.
        if (text.substr (pos, expected.size()) != expected)
            return false;

        pos += expected.size();
        return true;
    }

    // ` name = "value"` after at least one blank.
    bool readAttribute (std::string& name, std::string& value)
    {
        // Requiring a blank first means attributes must be separated by blanks: in `<a
        // b="1"c="2"/>` the second attribute fails.
        if (! skipBlanks() || ! readName (name))
            return false;

        skipBlanks();

        if (! skipText ("="))
            return false;

        skipBlanks();
        return readValue (value);
    }

    // A quoted value holding no '<' or '&'.
    bool readValue (std::string& value)
    {
        const char quote = peek();

        if (quote != '"' && quote != '\'')
            return false;

        // Only the same kind of quote closes the value, so the other kind may appear inside it.
        // For example, "it's" is read in full.
        const auto end = text.find (quote, pos + 1);

        if (end == std::string_view::npos)
            return false;

        const auto inside = text.substr (pos + 1, end - pos - 1);

        // The value is kept as it stands with no entity decoding, so values holding these
        // characters are refused.
        if (inside.find_first_of ("<&") != std::string_view::npos)
            return false;

        value.assign (inside);
        // Skips the closing quote. end is less than size(), so the position stays in range.
        pos = end + 1;
        return true;
    }

private:
    std::string_view text;
    size_t pos = 0;
};
} // namespace

// Needs 8 header bytes plus at least one text byte, hence the minimum of 9.
std::optional<VRTSettingsElement> VRTSettingsElement::fromBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto littleEndian = [bytes] (int offset)
    {
        return (std::uint32_t) bytes[offset] | ((std::uint32_t) bytes[offset + 1] << 8)
             | ((std::uint32_t) bytes[offset + 2] << 16) | ((std::uint32_t) bytes[offset + 3] << 24);
    };

    if (littleEndian (0) != 0x21324356u) // "VC2!"
        return {};

    // A zero length, or one that does not fit in an int32, rejects the blob.
    const auto storedLength = littleEndian (4);

    if (storedLength == 0 || storedLength > (std::uint32_t) std::numeric_limits<std::int32_t>::max())
        return {};

    // The text is the shorter of the stored length and what the buffer holds. Example: sizeInBytes
    // 20 with a stored length of 100 uses 12 bytes. The cast is fine because sizeInBytes is at
    // least 9 here.
    const auto length = std::min ((size_t) sizeInBytes - 8, (size_t) storedLength);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    // Only the part before the first zero byte is parsed. A zero anywhere else would make
    // isCleanUtf8 fail.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, length));

    return fromText (std::string_view (text, zero != nullptr ? (size_t) (zero - text) : length));
}

std::optional<VRTSettingsElement> VRTSettingsElement::fromText (std::string_view text)
{
    // All later checks assume clean text, in particular that '\0' from peek means the end.
    if (! isCleanUtf8 (text))
        return {};

    Scanner in (text);
    VRTSettingsElement element;

    in.skipBlanks();

    // The framework's writer may put an XML declaration first.
    if (in.skipText ("<?xml"))
    {
        // At least one attribute must come before "?>", so `<?xml?>` is rejected. "<?xmlx" also
        // fails, because readAttribute needs a blank after "<?xml".
        for (std::string name, value;;)
        {
            if (! in.readAttribute (name, value))
                return {};

            // Lookahead runs on a copy. If "?>" does not follow, `in` still sits before the blank
            // that the next readAttribute requires.
            Scanner ahead = in;
            ahead.skipBlanks();

            if (ahead.skipText ("?>"))
            {
                in = ahead;
                break;
            }
        }

        in.skipBlanks();
    }

    if (! in.skipText ("<"))
        return {};

    if (! in.readName (element.tag))
        return {};

    // Each pass either ends the element or consumes one attribute. Because of the lookahead copy,
    // the attribute's leading blank is still there for readAttribute.
    for (;;)
    {
        Scanner ahead = in;
        ahead.skipBlanks();

        if (ahead.skipText ("/>"))
        {
            in = ahead;
            break;
        }

        // Only blanks may sit between `>` and the closing tag, so an element with any content
        // reads as no element.
        if (ahead.skipText (">"))
        {
            std::string closing;
            ahead.skipBlanks();

            // The closing name must match the opening tag exactly, case included: `<a></A>` is
            // rejected.
            if (! ahead.skipText ("</") || ! ahead.readName (closing) || closing != element.tag)
                return {};

            ahead.skipBlanks();

            if (! ahead.skipText (">"))
                return {};

            in = ahead;
            break;
        }

        std::string name, value;

        if (! in.readAttribute (name, value))
            return {};

        element.attributes.emplace_back (std::move (name), std::move (value));
    }

    // Trailing blanks are allowed, but anything else after the element rejects the whole text.
    in.skipBlanks();

    if (! in.atEnd())
        return {};

    // The views point into element.attributes, which is not changed again, so they stay valid.
    // After sorting, any duplicate names sit next to each other, for example "a","b","b".
    std::vector<std::string_view> names;

    for (const auto& attribute : element.attributes)
        names.push_back (attribute.first);

    std::sort (names.begin(), names.end());

    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return {};

    return element;
}

bool VRTSettingsElement::hasTagIgnoringCase (std::string_view name) const noexcept
{
    // Comparing the sizes first lets the three-iterator std::equal read name safely. Only ASCII
    // letters are folded.
    return tag.size() == name.size()
        && std::equal (tag.begin(), tag.end(), name.begin(), [] (char a, char b) { return lower (a) == lower (b); });
}

const std::string* VRTSettingsElement::find (std::string_view name) const noexcept
{
    // Returns the first match. fromText rejects duplicate names, so a parsed element has at most
    // one match.
    for (const auto& attribute : attributes)
        if (attribute.first == name)
            return &attribute.second;

    return nullptr;
}

double readSettingsDecimal (std::string_view text) noexcept
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    size_t p = 0;
    const auto at = [&text] (size_t i) { return i < text.size() ? text[i] : '\0'; };

    // Skips space plus tab, LF, VT, FF and CR, which are the characters from '\t' to '\r'.
    while (at (p) == ' ' || (at (p) >= '\t' && at (p) <= '\r'))
        ++p;

    const bool negative = at (p) == '-';

    if (negative || at (p) == '+')
        ++p;

    // Only the first three letters are checked, ignoring case, so "Infinity" and "nan(1)" also
    // match. The sign is applied to infinity but not to NaN.
    if (lower (at (p)) == 'n' && lower (at (p + 1)) == 'a' && lower (at (p + 2)) == 'n')
        return std::numeric_limits<double>::quiet_NaN();

    if (lower (at (p)) == 'i' && lower (at (p + 1)) == 'n' && lower (at (p + 2)) == 'f')
        return negative ? -inf : inf;

    // Mantissa; `magnitude` is the decimal exponent just above its first significant digit.
    std::string number = "0";
    // `significant` becomes true at the first non-zero digit. Zeros before it only move
    // `magnitude` when they come after the point.
    bool point = false, anyDigit = false, significant = false;
    long magnitude = 0;

    for (;; ++p)
    {
        const char c = at (p);

        if (isDigit (c))
        {
            anyDigit = true;
            significant = significant || c != '0';

            // Example "0.0012": the zeros after the point take magnitude to -2, and the 1 and 2
            // leave it there, so the value lies in [1e-3, 1e-2). For "120", magnitude ends at 3.
            // Both directions saturate at 2^30.
            if (significant && ! point)
                magnitude = std::min (magnitude + 1, 1L << 30);
            else if (! significant && point)
                magnitude = std::max (magnitude - 1, -(1L << 30));
        }
        else if (c == '.' && ! point)
        {
            point = true;
        }
        else
        {
            // A second point ends the number, so "1.2.3" reads as 1.2.
            break;
        }

        // number starts as "0", so it always begins with a digit even for input like ".5", which
        // becomes "0.5".
        number += c;
    }

    // Text with no digits, such as "", "-" or ".", reads as 0.
    if (! anyDigit)
        return 0.0;

    // Exponent, saturated far beyond the range of a double.
    long exponent = 0;

    // An 'e' with no digits after it leaves the exponent at 0, so "2e" and "2e+" both read as 2.
    if (lower (at (p)) == 'e')
    {
        size_t e = p + 1;
        const bool negativeExponent = at (e) == '-';

        if (negativeExponent || at (e) == '+')
            ++e;

        // The saturation keeps long exponents from growing without bound. 2^30 is still far beyond
        // any exponent a double can reach.
        for (; isDigit (at (e)); ++e)
            exponent = std::min (exponent * 10 + (at (e) - '0'), 1L << 30);

        if (negativeExponent)
            exponent = -exponent;
    }

    // The exponent is always appended, even when it is "e0", so from_chars gets one uniform
    // scientific-style string.
    number += 'e';
    number += std::to_string (exponent);

    double value = 0.0;
    // from_chars takes no leading sign or blanks, which is why both were consumed above. On
    // result_out_of_range it leaves value unchanged.
    const auto result = std::from_chars (number.data(), number.data() + number.size(), value);

    // magnitude + exponent is the decimal order of the full number. Example: "1e400" gives 1 + 400
    // > 0, which is an overflow and becomes inf. "0.001e-400" gives -2 - 400, which is an
    // underflow and becomes 0.
    if (result.ec == std::errc::result_out_of_range)
        value = magnitude + exponent > 0 ? inf : 0.0;

    // The sign is applied last, so a negative underflow gives -0.0 and a negative overflow gives
    // -inf.
    return negative ? -value : value;
}
