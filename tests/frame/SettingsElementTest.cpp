#include "engine/modules/VRTModuleSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
std::string blobOf (const std::string& text)
{
    const auto n = (juce::uint32) text.size();
    std::string blob = "VC2!";
    for (int shift = 0; shift < 32; shift += 8)
        blob += (char) ((n >> shift) & 0xff);
    return blob + text + '\0';
}

std::optional<VRTSettingsElement> read (const std::string& blob)
{
    return VRTSettingsElement::fromBlob (blob.data(), (int) blob.size());
}
} // namespace

TEST (SettingsElement, ReadsWhatTheWritersProduce)
{
    // The framework's writer, which puts an XML declaration first.
    juce::XmlElement xml ("VRTT8500SETTINGS");
    xml.setAttribute ("Version", "1.0.9");
    xml.setAttribute ("Input", "0.30000001192092895508");
    juce::MemoryBlock framework;
    juce::AudioProcessor::copyXmlToBinary (xml, framework);

    const auto element = read (std::string (static_cast<const char*> (framework.getData()), framework.getSize()));
    ASSERT_TRUE (element.has_value());
    EXPECT_EQ (element->tag, "VRTT8500SETTINGS");
    EXPECT_TRUE (element->hasTagIgnoringCase ("vrtt8500settings"));
    EXPECT_FALSE (element->hasTagIgnoringCase ("VRTT8500SETTING"));
    ASSERT_NE (element->find ("Input"), nullptr);
    EXPECT_EQ (*element->find ("Version"), "1.0.9");
    EXPECT_EQ (element->find ("input"), nullptr);

    // The one-line writer, blanks around the element, an end tag, single quotes.
    for (const char* text : { "<A Version=\"1.2.0\" B=\"0.5\"/>", " \r\n<A Version = '1.2.0'\tB=\"0.5\" ></A >\n" })
    {
        SCOPED_TRACE (text);
        const auto e = read (blobOf (text));
        ASSERT_TRUE (e.has_value());
        ASSERT_EQ (e->attributes.size(), 2u);
        EXPECT_EQ (*e->find ("B"), "0.5");
    }

    // A stored length past the blob reads up to its end; the text ends at a zero byte.
    auto blob = blobOf ("<A B=\"1\"/>");
    blob[4] = blob[5] = blob[6] = 0x7f;
    EXPECT_TRUE (read (blob).has_value());
    EXPECT_TRUE (read (blobOf (std::string ("<A B=\"1\"/>\0junk", 14))).has_value());
}

TEST (SettingsElement, RefusesEverythingElsePromptly)
{
    const std::string good = "<A B=\"1\"/>";
    auto negativeLength = blobOf (good);
    negativeLength[7] = (char) 0x80;

    const std::string cases[] {
        "", "VC2!", blobOf (good).substr (0, 8), "VC3!" + blobOf (good).substr (4), negativeLength,
        blobOf (""), blobOf ("not xml"), blobOf ("<A B=\"1\">"), blobOf ("<A B=\"1\"/><C/>"),
        blobOf ("<A B=\"1\"/>x"), blobOf ("<A B=\"1\"></C>"), blobOf ("<A><C/></A>"), blobOf ("<A>text</A>"),
        blobOf ("<A B=\"1\" B=\"2\"/>"), blobOf ("<A B=\"1\"C=\"2\"/>"), blobOf ("<A B=1/>"), blobOf ("<A B=\"1/>"),
        blobOf ("<A B=\"<\"/>"), blobOf ("<A B=\"&amp;\"/>"), blobOf ("<1A/>"), blobOf ("<A 1B=\"1\"/>"),
        blobOf ("<\xc3\xa9 B=\"1\"/>"), blobOf ("<A B=\"\x01\"/>"),
        // Invalid UTF-8: a lone 0xFF, a cut sequence, an overlong form, a surrogate.
        blobOf ("<R V=\"\xff"), blobOf ("<A B=\"\xff\"/>"), blobOf ("<A B=\"\xc3\"/>"), blobOf ("<A B=\"\xc0\xaf\"/>"),
        blobOf ("<A B=\"\xed\xa0\x80\"/>"), blobOf ("<A B=\"\xf4\x90\x80\x80\"/>"),
        // Processing instructions other than the declaration, declarations out of place.
        blobOf ("<A>x<?x?>y</A>"), blobOf ("<?x?><A/>"), blobOf ("<?xml?><A/>"), blobOf ("<A/><?xml version=\"1.0\"?>"),
        blobOf ("<?xml version=\"1.0\"<A/>"), blobOf ("<!DOCTYPE A><A/>"), blobOf ("<!-- c --><A/>"),
    };

    for (const auto& blob : cases)
    {
        SCOPED_TRACE (testing::PrintToString (blob));
        EXPECT_FALSE (read (blob).has_value());
    }

    EXPECT_FALSE (VRTSettingsElement::fromBlob (nullptr, 100).has_value());

    // The raw bytes of the hanging input, and a long run of the same, come back at once.
    const std::string hang ("VC2!\x30\x02\x00\x00<A>x<?x?>y</A>\0", 24);
    EXPECT_FALSE (read (hang).has_value());

    // A million distinct names, then one repeated at the end. A reader that compared every name
    // with every other would make 5e11 comparisons here and never finish within the test run's
    // time limit.
    constexpr int manyNames = 1000000;
    std::string huge = "<A";
    huge.reserve ((size_t) manyNames * 16);
    for (int i = 0; i < manyNames; ++i)
        huge += " B" + std::to_string (i) + "=\"0.5\"";
    EXPECT_FALSE (read (blobOf (huge + " B7=\"1\"/>")).has_value());
    const auto element = read (blobOf (huge + "/>"));
    ASSERT_TRUE (element.has_value());
    EXPECT_EQ (element->attributes.size(), (size_t) manyNames);
}

TEST (SettingsElement, NumbersReadLikeTheFrameworkWithoutOverflow)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* text; double expected; };
    const Case cases[] {
        { "0.5", 0.5 }, { "1", 1.0 }, { "0", 0.0 }, { "0.30000001192092895508", (double) 0.3f },
        { "  -0.25xyz", -0.25 }, { "+.5", 0.5 }, { "5.", 5.0 }, { "1e3", 1000.0 }, { "1E-2", 0.01 },
        { "2e", 2.0 }, { "2e+", 2.0 }, { "abc", 0.0 }, { "", 0.0 }, { "-", 0.0 }, { ".", 0.0 }, { "1.2.0", 1.2 },
        { "inf", inf }, { "-Infinity", -inf }, { "1e300", 1e300 }, { "-1e300", -1e300 },
        { "1e400", inf }, { "-1e400", -inf }, { "1e-400", 0.0 }, { "0.000001e-320", 0.0 },
        { "1e999999999", inf }, { "1e-999999999", 0.0 }, { "1e99999999999999999999", inf },
        { "0e999999999999", 0.0 }, { "0.00001e310", 1e305 }, { "123456789012345678901234567890", 1.2345678901234568e29 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readSettingsDecimal (c.text), c.expected) << '"' << c.text << '"';

    EXPECT_TRUE (std::isnan (readSettingsDecimal ("NaN")));
    EXPECT_TRUE (std::isnan (readSettingsDecimal ("-nan(0x1)")));
    EXPECT_TRUE (std::signbit (readSettingsDecimal ("-1e-999")));
}
