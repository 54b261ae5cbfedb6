/*
 * Tests how the strip saves and restores state. The blob is framed by a 4-byte magic, a
 * little-endian length and a trailing zero, and holds one XML element whose attributes are the
 * parameters. Restore must hand exact floats to setParameter, which RecordingStrip logs. The tests
 * also cover migration by version band, Order parsing and clamping, and rejecting malformed blobs
 * while the program guard is still armed. The last two tests give the pre, comp and eq modules
 * non-finite or overflowing stored values and host texts.
 */
#include "StripTestSupport.h"

#include <cstdio>
#include <cstring>
#include <map>

using namespace strip_test;

namespace
{
// Notes the last value each host parameter received through setParameter.
class RecordingStrip final : public Strip
{
public:
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    void setParameter (int index, float v) override
    {
        // Logged before forwarding, so the map holds the value restore handed in, before the strip
        // clamps or otherwise changes it; a later call for the same index overwrites the earlier
        // one.
        received[index] = v;
        Strip::setParameter (index, v);
    }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    std::map<int, float> received;
};

std::string percent20g (double v)
{
    char text[64];
    // Twenty significant digits of the float widened to double, e.g. 0.3f prints as
    // 0.30000001192092895508, which is the form the writer is expected to emit.
    std::snprintf (text, sizeof (text), "%.20g", v);
    return text;
}

juce::uint32 littleEndianAt (const juce::MemoryBlock& blob, size_t offset)
{
    auto* b = static_cast<const juce::uint8*> (blob.getData()) + offset;
    // Assembled byte by byte, so the result does not depend on host byte order: bytes 01 02 00 00
    // give 0x0201 = 513.
    return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24);
}

double migrated (float v)
{
    const double x = v;
    // Below x = 0.15 the 4x branch is smaller, above it the other one: 0.1 gives min(0.576, 0.4) =
    // 0.4, and 0.5 gives min(0.7647, 2) = 0.7647. Both ends stay fixed (0 to 0, 1 to 1), and
    // computing in double leaves one rounding at the caller's float cast.
    return std::max (x, std::min ((x + 1.125) / 2.125, 4.0 * x));
}

std::vector<float> allValues (Strip& strip)
{
    std::vector<float> values;

    for (int i = 0; i < Strip::numHostParameters; ++i)
        values.push_back (value (strip, i));

    return values;
}

void restore (Strip& strip, const juce::MemoryBlock& blob)
{
    strip.setStateInformation (blob.getData(), (int) blob.getSize());
}

juce::MemoryBlock stateOf (Strip& strip)
{
    juce::MemoryBlock blob;
    strip.getStateInformation (blob);
    return blob;
}
} // namespace

TEST (StripState, FreshStripBlobIsExact)
{
    auto strip = createStrip();
    const auto blob = stateOf (*strip);

    ASSERT_GE (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);
    // The frame is 4 bytes of magic, 4 bytes of length and one trailing zero byte, so the length
    // field counts only the XML text: size - 9.
    EXPECT_EQ (littleEndianAt (blob, 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (blob.getData())[blob.getSize() - 1], 0);

    // The expected text has the parameters in host order, each under its short name, with no
    // whitespace beyond single spaces, and is compared whole.
    std::string expected = "<CORVEXSETTINGS Version=\"1.2.0\"";

    for (int i = 0; i < Strip::numHostParameters; ++i)
        expected += " " + strip->getParameterShortName (i).toStdString() + "=\"" + percent20g (value (*strip, i)) + "\"";

    expected += "/>";

    EXPECT_EQ (blobText (blob), expected);
    EXPECT_EQ (blobText (blob).rfind ("<CORVEXSETTINGS Version=\"1.2.0\" EQGain=\"0.5\" EQOutput=\"0.5\" EQLink=\"1\"", 0), 0u);
    EXPECT_NE (blobText (blob).find (" CompInput=\"0.30000001192092895508\""), std::string::npos);
    EXPECT_EQ (blobText (blob).substr (blobText (blob).size() - 12), " Order=\"0\"/>");
    EXPECT_EQ (blobText (blob).find ('\n'), std::string::npos);
}

TEST (StripState, WriterNumbersHaveTwentySignificantDigits)
{
    auto strip = createStrip();
    setValue (*strip, 21, 0.3f);   // compressor mix: stored as given
    setValue (*strip, 35, 0.2f);   // eq hi bandwidth: stored as given
    setValue (*strip, 61, 0.8f);

    const auto text = blobText (stateOf (*strip));
    EXPECT_NE (text.find (" CompMix=\"0.30000001192092895508\""), std::string::npos);
    EXPECT_NE (text.find (" PreHiQ=\"0.20000000298023223877\""), std::string::npos);
    EXPECT_NE (text.find (" Order=\"0.80000001192092895508\""), std::string::npos);
}

TEST (StripState, RestoreHandsEveryParameterTheSavedFloatExactly)
{
    auto source = createStrip();

    // Every parameter away from its default, Link off with unmirrored gains.
    for (int i = 0; i < Strip::numHostParameters; ++i)
        setValue (*source, i, std::fmod (0.37f + 0.618034f * (float) i, 1.0f));

    // Link (index 2) off, so gains 0.8 and 0.35, which do not sum to 1, stay unmirrored in the
    // saved state.
    setValue (*source, 2, 0.0f);
    setValue (*source, 0, 0.8f);
    setValue (*source, 1, 0.35f);

    const auto saved = allValues (*source);
    const auto blob = stateOf (*source);

    // The wrapper type applies to the next processor constructed, so it is set just around
    // building the recording strip and put back at once.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    RecordingStrip target;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // The target starts linked, so a restore that mirrored gains on the way in would show up in
    // the checks below.
    ASSERT_GT (value (target, 2), 0.5f);   // Link on in the instance restored into
    restore (target, blob);

    for (int i = 0; i < Strip::numHostParameters; ++i)
    {
        SCOPED_TRACE (i);
        // A count of 1 only means the index was passed to setParameter at least once; the next
        // line checks the last value for exact float equality.
        ASSERT_EQ (target.received.count (i), 1u);
        EXPECT_EQ (target.received[i], saved[(size_t) i]);
    }

    // The gains are not mirrored onto each other on the way in.
    EXPECT_NEAR (value (target, 0), saved[0], 1.0e-6f);
    EXPECT_NEAR (value (target, 1), saved[1], 1.0e-6f);
    EXPECT_EQ (value (target, 2), 0.0f);

    // Saving the restored strip gives the same blob for the lossless parameters' keys.
    EXPECT_EQ (chainOf (target), chainOf (*source));
}

TEST (StripState, RestoreWithLinkOnKeepsMirroredGains)
{
    auto source = createStrip();
    setValue (*source, 0, 0.75f);   // Link on: the output follows to 0.25
    ASSERT_NEAR (value (*source, 1), 0.25f, 1.0e-6f);

    auto target = createStrip();
    // The target differs from the source in Link, so restoring must switch Link back on while
    // keeping the saved, already mirrored gains.
    setValue (*target, 2, 0.0f);
    HostListener host;
    target->addListener (&host);

    restore (*target, stateOf (*source));

    EXPECT_NEAR (value (*target, 0), 0.75f, 1.0e-6f);
    EXPECT_NEAR (value (*target, 1), 0.25f, 1.0e-6f);
    EXPECT_EQ (value (*target, 2), 1.0f);

    // The host hears each restored value that changed, as it reads now, and nothing else.
    std::map<int, float> heard;
    for (const auto& c : host.changes)
        heard[c.index] = c.value;
    // Only indices 0, 1 and 2 differ between the two strips; every other restored value equals
    // what the target already held, and none of those may be reported.
    EXPECT_EQ (heard, (std::map<int, float> { { 0, value (*target, 0) }, { 1, value (*target, 1) }, { 2, 1.0f } }));
    target->removeListener (&host);
}

TEST (StripState, VersionBandsAndMigration)
{
    struct Case
    {
        const char* versionAttribute;   // nullptr: no attribute
        bool migrates;
        bool resetsOrder;
    };

    // The bands: 1.1.0 and later are read as they are, 1.0.5 to 1.0.9 are migrated, and 1.0.4, an
    // empty, missing or unreadable version are migrated with Order reset as well; an overlong
    // number reads as the newest band.
    const Case cases[] {
        { "1.2.0", false, false },
        { "1.1.0", false, false },
        { "1.0.9", true, false },
        { "1.0.5", true, false },
        { "1.0.4", true, true },
        { "", true, true },
        { nullptr, true, true },
        { "garbage", true, true },
        { "99999999999999999999999", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.versionAttribute == nullptr ? "(none)" : c.versionAttribute);

        std::string text = "<CORVEXSETTINGS";

        if (c.versionAttribute != nullptr)
            text += std::string (" Version=\"") + c.versionAttribute + "\"";

        // By the checks below these attributes are indices 3, 5, 56 and 21, and CompInput (17) is
        // left out on purpose.
        text += " EQHiBoost=\"0.1\" EQLowBoost=\"0.5\" PreLoAttenS=\"0.1\" CompMix=\"0.1\" Order=\"2\"/>";

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        RecordingStrip strip;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        // Order starts away from index 0, so a reset to 0 is visible in the final check.
        setValue (strip, 61, 0.6f);
        restore (strip, makeBlob (text));

        const float expectedHi = c.migrates ? (float) migrated (0.1f) : 0.1f;
        const float expectedLow = c.migrates ? (float) migrated (0.5f) : 0.5f;

        EXPECT_EQ (strip.received[3], expectedHi);
        EXPECT_EQ (strip.received[5], expectedLow);
        EXPECT_EQ (strip.received[56], c.migrates ? (float) migrated (0.1f) : 0.1f);
        EXPECT_EQ (strip.received[21], 0.1f);   // mix is never migrated

        // Missing attribute: the default, migrated in the old bands.
        const float compInputDefault = hostParameter (strip, 17).getDefaultValue();
        EXPECT_EQ (strip.received[17], c.migrates ? (float) migrated (compInputDefault) : compInputDefault);

        // "Order" = 2 gives k = 10: ignored, after the reset of the oldest band.
        EXPECT_EQ (strip.getOrderIndex(), c.resetsOrder ? 0 : 3);
    }

    // The figures themselves.
    EXPECT_FLOAT_EQ ((float) migrated (0.1f), 0.4f);
    // Worked: (0.5 + 1.125) / 2.125 = 1.625 / 2.125 = 0.76470588, and for 0.3, 1.425 / 2.125 =
    // 0.67058825; both are below 4x, so that branch wins.
    EXPECT_FLOAT_EQ ((float) migrated (0.5f), 0.76470588f);
    EXPECT_FLOAT_EQ ((float) migrated (0.3f), 0.67058825f);
    EXPECT_EQ ((float) migrated (0.0f), 0.0f);
    EXPECT_EQ ((float) migrated (1.0f), 1.0f);
}

TEST (StripState, MigrationAppliesToExactlyThirteenParameters)
{
    // With every parameter stored as 0.1, exactly these indices must receive migrated(0.1) = 0.4
    // and all others 0.1 unchanged.
    const std::vector<int> migratedIndices { 3, 5, 17, 18, 33, 36, 38, 42, 45, 47, 51, 54, 56 };
    auto source = createStrip();
    std::string text = "<CORVEXSETTINGS Version=\"1.0.9\"";

    // Every parameter is present, so no default enters the comparison.
    for (int i = 0; i < Strip::numHostParameters; ++i)
        text += " " + source->getParameterShortName (i).toStdString() + "=\"0.1\"";

    text += "/>";

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    RecordingStrip strip;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    restore (strip, makeBlob (text));

    for (int i = 0; i < Strip::numHostParameters; ++i)
    {
        const bool expectMigrated = std::find (migratedIndices.begin(), migratedIndices.end(), i) != migratedIndices.end();
        EXPECT_EQ (strip.received[i], expectMigrated ? 0.4f : 0.1f) << i;
    }
}

TEST (StripState, StoredOrderValues)
{
    struct Case { const char* order; int expectedK; };
    // Order text maps to an index: 0.6 to 3, 1 to 5, 0 to 0; negative, too large or overflowing
    // numbers give 4; text that is not a number, and values that underflow to zero, give 0.
    const Case cases[] { { "0.6", 3 }, { "1", 5 }, { "0", 0 }, { "2", 4 }, { "-7", 4 }, { "1e300", 4 }, { "abc", 0 },
                         { "1e999999999", 4 }, { "0.6e-999999999", 0 }, { "0.0000006e999999995", 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);
        auto strip = createStrip();
        setValue (*strip, 61, 0.8f);
        restore (*strip, makeBlob (std::string ("<CORVEXSETTINGS Version=\"1.2.0\" Order=\"") + c.order + "\"/>"));
        EXPECT_EQ (strip->getOrderIndex(), c.expectedK);
    }
}

TEST (StripState, HostileValuesAreClamped)
{
    auto strip = createStrip();
    restore (*strip, makeBlob ("<CORVEXSETTINGS Version=\"1.2.0\" EQHiFreq=\"1e300\" PreHiFreq=\"-1e300\""
                               " CompRatio=\"7\" PreActiveChannel=\"-3\" CompMix=\"2.5\"/>"));

    // Each result is the nearer end of the 0 to 1 range: 1e300, 7 and 2.5 give 1, and -1e300 and
    // -3 give 0.
    EXPECT_EQ (value (*strip, 4), 1.0f);
    EXPECT_EQ (value (*strip, 34), 0.0f);
    EXPECT_EQ (value (*strip, 22), 1.0f);
    EXPECT_EQ (value (*strip, 58), 0.0f);
    EXPECT_EQ (value (*strip, 21), 1.0f);
}

TEST (StripState, UnrecognisedBlobsChangeNothingButArmTheProgramGuard)
{
    const std::string goodText = "<CORVEXSETTINGS Version=\"1.2.0\" EQHiFreq=\"0\" Order=\"1\"/>";

    auto truncatedHeader = makeBlob (goodText);
    truncatedHeader.setSize (8);

    auto zeroLength = makeBlob (goodText);
    // Zeroing bytes 4 and 5 is enough, because this short text's length already has zero upper
    // bytes.
    static_cast<char*> (zeroLength.getData())[4] = 0;
    static_cast<char*> (zeroLength.getData())[5] = 0;

    auto hugeLength = makeBlob (goodText);
    std::memset (static_cast<char*> (hugeLength.getData()) + 4, 0xff, 4);

    struct Case { const char* what; juce::MemoryBlock blob; };
    const Case cases[] {
        { "8 bytes", truncatedHeader },
        { "other magic", makeBlob (goodText, 0x21324357u) },
        { "length 0", zeroLength },
        { "length 0xffffffff", hugeLength },
        { "not xml", makeBlob ("this is not xml") },
        { "other tag", makeBlob ("<VRTR4500SETTINGS Version=\"1.2.0\" EQHiFreq=\"0\" Order=\"1\"/>") },
        { "empty", juce::MemoryBlock() },
        { "invalid UTF-8", juce::MemoryBlock ("VC2!\x30\x02\x00\x00<R V=\"\xff", 15) },
        { "invalid UTF-8 in a value", makeBlob ("<CORVEXSETTINGS Version=\"1.2.0\" EQHiFreq=\"0\xff\" Order=\"1\"/>") },
        { "processing instruction", makeBlob ("<CORVEXSETTINGS>x<?x?>y</CORVEXSETTINGS>") },
        { "invalid name", makeBlob ("<CORVEXSETTINGS Version=\"1.2.0\" 1EQHiFreq=\"0\" Order=\"1\"/>") },
        { "repeated name", makeBlob ("<CORVEXSETTINGS Version=\"1.2.0\" Order=\"1\" Order=\"1\"/>") },
        { "child element", makeBlob ("<CORVEXSETTINGS Version=\"1.2.0\" Order=\"1\"><A/></CORVEXSETTINGS>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The clocked strip lets the test move the guard's clock by hand through now.
        auto strip = createClockedStrip();
        setValue (*strip, 61, 0.6f);
        const auto before = allValues (*strip);

        restore (*strip, c.blob);
        EXPECT_EQ (allValues (*strip), before);

        // One millisecond short of the guard: the program change must be refused, leaving program
        // 0 and the Order index set before the restore. This shows that even a rejected blob arms
        // the guard.
        strip->now += Strip::programGuardMs - 1;
        strip->setCurrentProgram (3);
        EXPECT_EQ (strip->getCurrentProgram(), 0);
        EXPECT_EQ (strip->getOrderIndex(), 3);
    }

    auto strip = createClockedStrip();
    // Null data with a non-zero size is also rejected, yet it still arms the guard.
    strip->setStateInformation (nullptr, 100);
    strip->now += Strip::programGuardMs - 1;
    strip->setCurrentProgram (3);
    EXPECT_EQ (strip->getCurrentProgram(), 0);
}

TEST (StripState, LengthFieldLongerThanTheBlobReadsOnlyTheBlob)
{
    auto blob = makeBlob ("<CORVEXSETTINGS Version=\"1.2.0\" EQHiFreq=\"0\" Order=\"1\"/>");
    // The length field reads 0x7f7f7f7f, far beyond the blob, yet the values in the text are still
    // applied: EQHiFreq 0 and Order 1, which is index 5.
    std::memset (static_cast<char*> (blob.getData()) + 4, 0x7f, 4);   // n far beyond the data

    auto strip = createStrip();
    restore (*strip, blob);
    EXPECT_EQ (value (*strip, 4), 0.0f);
    EXPECT_EQ (strip->getOrderIndex(), 5);
}

TEST (StripState, RootTagIsMatchedIgnoringCase)
{
    auto strip = createStrip();
    // The lower-case root tag is accepted, and Order 0.4 maps to index 2.
    restore (*strip, makeBlob ("<corvexsettings Version=\"1.2.0\" EQHiFreq=\"0\" Order=\"0.4\"/>"));
    EXPECT_EQ (value (*strip, 4), 0.0f);
    EXPECT_EQ (strip->getOrderIndex(), 2);

    // Attribute names are exact: a lower-case key is a missing attribute (default).
    restore (*strip, makeBlob ("<CORVEXSETTINGS Version=\"1.2.0\" eqhifreq=\"0\"/>"));
    // A missing attribute gets the default, not the value it held before the restore, so EQHiFreq
    // goes from 0 back to 0.5.
    EXPECT_EQ (value (*strip, 4), 0.5f);
}

TEST (StripState, FullRoundTripThroughASecondInstance)
{
    auto source = createStrip();

    // Steps of 0.381966 modulo 1 spread the values over the whole range without repeats among
    // nearby indices.
    for (int i = 0; i < Strip::numHostParameters; ++i)
        setValue (*source, i, std::fmod (0.11f + 0.381966f * (float) i, 1.0f));

    const auto first = stateOf (*source);
    auto copy = createStrip();
    restore (*copy, first);
    const auto second = stateOf (*copy);

    // Values that the modules store as given come back bit for bit.
    const auto a = allValues (*source);
    const auto b = allValues (*copy);

    // The 1e-6 tolerance allows for modules that do not keep a value exactly as given.
    for (int i = 0; i < Strip::numHostParameters; ++i)
        EXPECT_NEAR (a[(size_t) i], b[(size_t) i], 1.0e-6f) << i;

    EXPECT_EQ (first.getSize() > 9, true);
    EXPECT_EQ (blobText (second).rfind ("<CORVEXSETTINGS Version=\"1.2.0\"", 0), 0u);
}

namespace
{
std::vector<VRTModuleProcessor*> modulesOf (Strip& strip)
{
    // The order pre, comp, eq matches the host index offsets used in HostTextValuesStayInRange.
    return { &strip.preProcessor, &strip.compProcessor, &strip.eqProcessor };
}
} // namespace

TEST (ModuleState, HostileStoredValuesGiveDefaultsOrTheRangeEnds)
{
    struct Case { const char* stored; float expected; };   // expected < 0: the parameter's default
    const Case cases[] {
        { "nan", -1.0f }, { "-NaN", -1.0f }, { "inf", 1.0f }, { "-inf", 0.0f }, { "1e300", 1.0f },
        { "-1e300", 0.0f }, { "1e999999999", 1.0f }, { "-1e99999999999999999999", 0.0f }, { "2.5", 1.0f },
    };

    for (const auto& c : cases)
    {
        for (const char* version : { "1.2.0", "1.0.9" })
        {
            auto strip = createStrip();

            for (auto* module : modulesOf (*strip))
            {
                SCOPED_TRACE (std::string (c.stored) + " " + version + " " + module->getParameterShortName (0).toStdString());

                juce::MemoryBlock own;
                module->getStateInformation (own);
                // The root tag is read back from the module's own saved blob, so each module gets
                // a document it recognises as its own.
                std::string text = "<" + VRTSettingsElement::fromBlob (own.getData(), (int) own.getSize())->tag
                                 + " Version=\"" + version + "\"";

                for (int i = 0; i < module->getNumModuleParameters(); ++i)
                    text += " " + module->getParameterShortName (i).toStdString() + "=\"" + c.stored + "\"";

                const auto blob = makeBlob (text + "/>");
                module->setStateInformation (blob.getData(), (int) blob.getSize());

                for (int i = 0; i < module->getNumModuleParameters(); ++i)
                {
                    // In the 1.0.9 band only defaults move under migration, since migrated leaves
                    // the range ends 0 and 1 unchanged.
                    float expected = c.expected < 0.0f ? module->parameterGetDefaultValue (i) : c.expected;

                    if (std::string (version) == "1.0.9" && module->parameterHasOldTaper (i))
                        expected = (float) migrated (expected);

                    EXPECT_NEAR (module->getParameter (i), expected, 1.0e-6f) << i;
                }

                // After hostile values, a block of a 0.5-amplitude sine must still come out finite
                // on both channels.
                module->prepareToPlay (48000.0, 256);
                juce::AudioSampleBuffer audio (2, 256);

                for (int n = 0; n < 256; ++n)
                    audio.setSample (0, n, 0.5f * std::sin (0.05f * (float) n)), audio.setSample (1, n, audio.getSample (0, n));

                juce::MidiBuffer midi;
                module->processBlock (audio, midi);

                for (int n = 0; n < 256; ++n)
                    ASSERT_TRUE (std::isfinite (audio.getSample (0, n)) && std::isfinite (audio.getSample (1, n))) << n;
            }
        }
    }
}

TEST (ModuleState, HostTextValuesStayInRange)
{
    auto strip = createStrip();
    // Module m owns host indices from offsets[m] up to offsets[m + 1]; the Order parameter index
    // closes the eq range and is not itself visited.
    const int offsets[] { 0, Strip::compOffset, Strip::eqOffset, Strip::orderParameter };
    int nanTexts = 0;

    for (size_t m = 0; m < 3; ++m)
    {
        auto* module = modulesOf (*strip)[m];

        for (int index = offsets[m]; index < offsets[m + 1]; ++index)
        {
            auto& parameter = hostParameter (*strip, index);
            auto& own = *module->getParameters()[index - offsets[m]];

            for (const char* text : { "nan", "inf", "-inf", "1e300", "-1e300", "1e99999999999", "-7", "12kHz", "1e-99999Hz" })
            {
                SCOPED_TRACE (std::to_string (index) + " " + text);
                // The host's conversion must land in 0 to 1 and agree exactly with the module's
                // own parameter object for the same text.
                const float v = parameter.getValueForText (text);
                EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << v;
                EXPECT_EQ (own.getValueForText (text), v);

                // Where the module reads no usable number, the host gets the default.
                if (std::isnan (module->parameterGetValueForText (index - offsets[m], text)))
                {
                    EXPECT_EQ (v, parameter.getDefaultValue());
                    ++nanTexts;
                }
            }
        }
    }

    // At least one text must be unreadable for some parameter, so the default branch above is
    // actually exercised.
    EXPECT_GT (nanTexts, 0);
}
