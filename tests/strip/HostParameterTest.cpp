/*
 * Checks that Strip exposes its 62 host parameters with the expected names, state keys, step
 * counts, defaults and flags. Indices 0 to 60 forward to the preamp, compressor or EQ module, and
 * index 61 is the chain Order. hostParameterRows rebuilds the layout for comparison, and
 * orderTextFor rebuilds the Order texts. The helpers createStrip, setValue, value, hostParameter
 * and chainOf come from StripTestSupport. The tests also pin how out-of-range, NaN and infinite
 * values are clamped or ignored, how Order values round to a permutation, and how Order text
 * parses.
 */
#include "StripTestSupport.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace strip_test;

namespace
{
// Marks a row with no discrete steps. Such a row is expected to report 0x7fffffff steps, or 10000
// under AAX.
constexpr int continuous = -1;

struct ParameterRow
{
    std::string name;
    std::string key;
    int steps;
    float defaultValue;
};

// One passive-equaliser set; the mid and side sets repeat it with a suffix.
const ParameterRow eqSet[] {
    { "Hi atten. freq.", "HiAttenFreq", 3, 0.5f },
    { "Hi attenuation", "HiAtten", continuous, 0.0f },
    { "Hi boost", "HiBoost", continuous, 0.0f },
    { "Hi frequency", "HiFreq", 7, 0.5f },
    { "Hi bandwidth", "HiQ", continuous, 0.5f },
    { "Low boost", "LoBoost", continuous, 0.0f },
    { "Low frequency", "LoFreq", 3, 0.5f },
    { "Low attenuation", "LoAtten", continuous, 0.0f },
    { "Pad", "Pad", continuous, 1.0f },
};

// The host parameter layout: display name, state key, step count, default.
std::vector<ParameterRow> hostParameterRows()
{
    // These 31 fixed rows take host indices 0 to 30: indices 0 to 16 belong to the preamp and 17
    // to 30 to the compressor.
    std::vector<ParameterRow> rows {
        { "Pre. Input gain", "EQGain", continuous, 0.5f },
        { "Pre. Output level", "EQOutput", continuous, 0.5f },
        { "Pre. Link", "EQLink", 2, 1.0f },
        { "Pre. Hi boost", "EQHiBoost", continuous, 0.0f },
        { "Pre. Hi frequency", "EQHiFreq", 3, 0.5f },
        { "Pre. Low boost", "EQLowBoost", continuous, 0.0f },
        { "Pre. Low frequency", "EQLowFreq", 3, 0.5f },
        { "Pre. EQ on", "EQEq", 2, 1.0f },
        { "Pre. Polarity", "EQPol", 2, 0.0f },
        { "Pre. Analog", "EQAnalog", 2, 1.0f },
        { "Pre. Lowpass frequency", "EQLP", continuous, 1.0f },
        { "Pre. Lowpass slope", "EQLPSlope", 5, 0.25f },
        { "Pre. Low filter on", "EQLPOn", 2, 0.0f },
        { "Pre. Highpass frequency", "EQHP", continuous, 0.0f },
        { "Pre. Highpass slope", "EQHPSlope", 5, 0.25f },
        { "Pre. High filter on", "EQHPOn", 2, 0.0f },
        { "Pre. Bypass", "EQBypass", 2, 0.0f },
        { "Comp. Input", "CompInput", continuous, 0.3f },
        { "Comp. Output", "CompOutput", continuous, 0.3f },
        { "Comp. Attack", "CompAttack", 3, 1.0f },
        { "Comp. Release", "CompRelease", 3, 0.0f },
        { "Comp. Mix", "CompMix", continuous, 1.0f },
        { "Comp. Ratio", "CompRatio", 3, 0.0f },
        { "Comp. SC High Pass Filter", "CompHPF", 3, 0.0f },
        { "Comp. Continuous Attack", "CompContAttack", continuous, 0.5f },
        { "Comp. Continuous Release", "CompContRelease", continuous, 0.5f },
        { "Comp. Stereo Link", "CompStereoLink", continuous, 0.5f },
        { "Comp. Bypass", "CompBypass", 2, 0.0f },
        { "Comp. Continuous ON", "CompContOn", 2, 0.0f },
        { "Comp. Link ON", "CompLinkOn", 2, 0.0f },
        { "Comp. Analog ON", "CompAnalogOn", 2, 1.0f },
    };

    // Appends the three EQ sets in plain, mid and side order, giving indices 31 to 57. The names
    // become, for example, "EQ Hi boost mid" with key "PreHiBoostM".
    for (auto [nameSuffix, keySuffix] : { std::pair { "", "" }, std::pair { " mid", "M" }, std::pair { " side", "S" } })
        for (const auto& row : eqSet)
            rows.push_back ({ "EQ " + row.name + nameSuffix, "Pre" + row.key + keySuffix, row.steps, row.defaultValue });

    // The last four rows take indices 58 to 61, which brings the total to 31 + 27 + 4 = 62.
    rows.push_back ({ "EQ Mid / Side", "PreActiveChannel", 3, 0.0f });
    rows.push_back ({ "EQ Analog", "PreAnalog", 2, 1.0f });
    rows.push_back ({ "EQ EQ In", "PreOn", 2, 1.0f });
    rows.push_back ({ "Order", "Order", 6, 0.0f });
    return rows;
}

// Text of "Order" permutation k: the module words of its slots joined by blanks.
juce::String orderTextFor (int k)
{
    const char* words[] { "Pre", "Comp", "EQ" };
    // Each permutation lists module numbers by slot, and words maps them to text. Permutation 3, {
    // 1, 2, 0 }, reads "Comp EQ Pre".
    const auto& p = Strip::orderPermutations[k];
    return juce::String (words[p[0]]) + " " + words[p[1]] + " " + words[p[2]];
}
} // namespace

TEST (HostParameters, FactoryBuildsSixtyTwoIndexedParametersAndOrderReadsZero)
{
    auto strip = createStrip();

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (strip->getNumParameters(), Strip::numHostParameters);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    for (int i = 0; i < Strip::numHostParameters; ++i)
    {
        // Each entry must be a TolvarCorvexParameter whose stored index matches its position and
        // whose owner is this strip.
        auto* parameter = dynamic_cast<Strip::TolvarCorvexParameter*> (strip->getParameters()[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->index, i);
        EXPECT_EQ (parameter->getParameterIndex(), i);
        EXPECT_EQ (parameter->owner, strip.get());
    }

    // On a fresh strip Order reads 0, and the chain is the identity permutation.
    EXPECT_EQ (value (*strip, Strip::orderParameter), 0.0f);
    EXPECT_EQ (chainOf (*strip), (std::vector<int> { 0, 1, 2 }));
}

TEST (HostParameters, NamesKeysStepsDefaultsMatchTheLayout)
{
    auto strip = createStrip (juce::AudioProcessor::wrapperType_VST3);
    const auto hostParameters = hostParameterRows();
    ASSERT_EQ (hostParameters.size(), (size_t) Strip::numHostParameters);

    for (int i = 0; i < Strip::numHostParameters; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = hostParameters[(size_t) i];
        auto& parameter = hostParameter (*strip, i);

        // The full name is expected even though the limit of 8 is shorter than every name.
        EXPECT_EQ (parameter.getName (8), juce::String (row.name)); // the length limit is not applied
        EXPECT_EQ (strip->getParameterShortName (i), juce::String (row.key));
        EXPECT_EQ (parameter.getNumSteps(), row.steps == continuous ? 0x7fffffff : row.steps);
        EXPECT_FLOAT_EQ (parameter.getDefaultValue(), row.defaultValue);
        EXPECT_TRUE (parameter.getLabel().isEmpty());
        // Only the preamp's input gain and output level, indices 0 and 1, report as meta
        // parameters.
        EXPECT_EQ (parameter.isMetaParameter(), i == 0 || i == 1);
        EXPECT_TRUE (parameter.isAutomatable());
        EXPECT_FALSE (parameter.isOrientationInverted());

        // A fresh strip stands on its defaults.
        EXPECT_NEAR (parameter.getValue(), row.defaultValue, 1.0e-6f);
    }

    // Indices outside 0 to 61 are expected to give an empty short name rather than fail.
    EXPECT_TRUE (strip->getParameterShortName (62).isEmpty());
    EXPECT_TRUE (strip->getParameterShortName (-1).isEmpty());
}

TEST (HostParameters, StepCountsFollowTheWrapperType)
{
    struct Case { WrapperType type; int continuousSteps; };
    const Case cases[] {
        { juce::AudioProcessor::wrapperType_VST, 0x7fffffff },
        { juce::AudioProcessor::wrapperType_VST3, 0x7fffffff },
        { juce::AudioProcessor::wrapperType_AudioUnit, 0x7fffffff },
        { juce::AudioProcessor::wrapperType_AAX, 10000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        auto strip = createStrip (c.type);

        // The strip's wrapper type must also reach all three module processors.
        EXPECT_EQ (strip->wrapperType, c.type);
        EXPECT_EQ (strip->preProcessor.wrapperType, c.type);
        EXPECT_EQ (strip->compProcessor.wrapperType, c.type);
        EXPECT_EQ (strip->eqProcessor.wrapperType, c.type);

        // Indices 0, 17 and 32 are continuous rows. Index 34 is the 7-step EQ Hi frequency, and 61
        // is the 6-step Order, whose counts do not depend on the wrapper.
        EXPECT_EQ (hostParameter (*strip, 0).getNumSteps(), c.continuousSteps);
        EXPECT_EQ (hostParameter (*strip, 17).getNumSteps(), c.continuousSteps);
        EXPECT_EQ (hostParameter (*strip, 32).getNumSteps(), c.continuousSteps);
        EXPECT_EQ (hostParameter (*strip, 34).getNumSteps(), 7);
        EXPECT_EQ (hostParameter (*strip, 61).getNumSteps(), 6);
    }
}

TEST (HostParameters, OrderSetSelectsPermutationOrIgnoresOutOfRange)
{
    // k = (int) (5v + 0.5) truncated toward zero; k outside 0..5 leaves the chain alone.
    struct Case { float v; int expectedK; };
    // Traced cases: 0.69 gives 3.45 + 0.5 = 3.95, so k is 3. -0.29 gives -0.95, which truncates to
    // 0. -0.3 gives -1, and 1.2 gives 6, so both are ignored. NaN and infinity are ignored too.
    const Case cases[] {
        { 0.0f, 0 }, { 0.2f, 1 }, { 0.4f, 2 }, { 0.6f, 3 }, { 0.8f, 4 }, { 1.0f, 5 },
        { 0.59f, 3 }, { 0.69f, 3 }, { 0.7f, 4 }, { -0.1f, 0 }, { -0.29f, 0 },
        { 1.2f, -1 }, { -0.3f, -1 }, { 2.0f, -1 }, { 1.0e30f, -1 }, { -1.0e30f, -1 },
        { std::numeric_limits<float>::quiet_NaN(), -1 }, { std::numeric_limits<float>::infinity(), -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.v);
        auto strip = createStrip();
        // Starting at k = 4, rather than the default 0, lets an ignored value be told apart from a
        // reset to 0.
        setValue (*strip, 61, 0.8f); // (2, 0, 1) as the starting point

        setValue (*strip, 61, c.v);
        // An ignored value must leave the starting k = 4 in place.
        const int k = c.expectedK < 0 ? 4 : c.expectedK;
        const auto& p = Strip::orderPermutations[k];

        EXPECT_EQ (chainOf (*strip), (std::vector<int> { p[0], p[1], p[2] }));
        EXPECT_EQ (strip->getOrderIndex(), k);
        // After any set, Order reads back as k / 5, so an accepted 0.69 reads as 0.6.
        EXPECT_FLOAT_EQ (value (*strip, 61), (float) k / 5.0f);
    }
}

TEST (HostParameters, OrderStepAtTheRoundingBoundaries)
{
    // k = (int) (5v + 0.5) with 5v in float and the rest in double, for the floats on and
    // next to each halfway value between two steps.
    for (const float boundary : { 0.1f, 0.3f, 0.5f, 0.7f, 0.9f })
    {
        for (const float v : { std::nextafter (boundary, 0.0f), boundary, std::nextafter (boundary, 1.0f) })
        {
            SCOPED_TRACE (juce::String (v, 10));
            // The reference repeats the arithmetic the strip is expected to use: the product in
            // float, then the half added in double. Values lying on or beside a halfway point must
            // therefore round the same way on both sides.
            const int k = (int) ((double) (5.0f * v) + 0.5);

            auto strip = createStrip();
            setValue (*strip, 61, 0.8f);
            setValue (*strip, 61, v);

            EXPECT_EQ (strip->getOrderIndex(), k);
            // getText must round v the same way the setter does, so the text names the chain that
            // was selected.
            EXPECT_EQ (hostParameter (*strip, 61).getText (v, 100), orderTextFor (k));
        }
    }
}

TEST (HostParameters, OrderPermutationsAreTheSixChains)
{
    const std::vector<std::vector<int>> expected { { 0, 1, 2 }, { 0, 2, 1 }, { 1, 0, 2 },
                                                   { 1, 2, 0 }, { 2, 0, 1 }, { 2, 1, 0 } };
    auto strip = createStrip();

    for (int k = 0; k < 6; ++k)
    {
        setValue (*strip, 61, (float) k / 5.0f);
        EXPECT_EQ (chainOf (*strip), expected[(size_t) k]);
    }

    // Setting 0.6 after 1.0 selects k = 3, and the value reads back exactly as 3 / 5.
    setValue (*strip, 61, 0.6f);
    EXPECT_EQ (chainOf (*strip), (std::vector<int> { 1, 2, 0 }));
    EXPECT_FLOAT_EQ (value (*strip, 61), 0.6f);
}

TEST (HostParameters, OrderTextAndParse)
{
    auto strip = createStrip();
    auto& order = hostParameter (*strip, 61);

    const char* texts[] { "Pre Comp EQ", "Pre EQ Comp", "Comp Pre EQ", "Comp EQ Pre", "EQ Pre Comp", "EQ Comp Pre" };

    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ (order.getText ((float) k / 5.0f, 100), juce::String (texts[k]));
        EXPECT_EQ (orderTextFor (k), juce::String (texts[k]));
        // Each text parses back to k / 5 and so round-trips with getText.
        EXPECT_FLOAT_EQ (order.getValueForText (texts[k]), (float) k / 5.0f);
    }

    struct TextCase { float v; const char* text; };
    // The length limit of 4 does not shorten the text. 0.6 is k = 3, and any value outside the
    // accepted range or NaN shows permutation 0's text.
    const TextCase textCases[] {
        { 0.6f, "Comp EQ Pre" }, { 5.0f, "Pre Comp EQ" }, { -2.0f, "Pre Comp EQ" },
        { std::numeric_limits<float>::quiet_NaN(), "Pre Comp EQ" }, { 1.0e30f, "Pre Comp EQ" },
    };

    for (const auto& c : textCases)
        EXPECT_EQ (order.getText (c.v, 4), juce::String (c.text)) << c.v;

    struct ParseCase { const char* text; float expected; };
    // Parsing ignores case: "eq comp pre" matches k = 5 and gives 1.0, and "COMP pre eq" matches k
    // = 2 and gives 0.4. Text that does not match exactly, such as one with hyphens, a trailing
    // blank or nothing at all, gives 0.
    const ParseCase parseCases[] {
        { "eq comp pre", 1.0f }, { "EQ-Comp-Pre", 0.0f }, { "Comp EQ Pre ", 0.0f }, { "", 0.0f }, { "COMP pre eq", 0.4f },
    };

    for (const auto& c : parseCases)
        EXPECT_FLOAT_EQ (order.getValueForText (c.text), c.expected) << c.text;
}

TEST (HostParameters, ModuleParametersForwardWithLocalIndex)
{
    auto strip = createStrip();

    // Compressor ratio: host 22 is the compressor's parameter 5.
    setValue (*strip, 22, 0.5f);
    // Host indices map to module indices by offset: 17 to 30 map to compressor 0 to 13, 31 to 60
    // map to EQ 0 to 29, and 0 to 16 map to the preamp unchanged.
    EXPECT_EQ (strip->compProcessor.parameterGetValue (5), 0.5f);
    EXPECT_EQ (value (*strip, 22), 0.5f);

    struct Case { int hostIndex; VRTModuleProcessor* module; int local; float v; };
    const Case cases[] {
        { 4, &strip->preProcessor, 4, 1.0f },
        { 16, &strip->preProcessor, 16, 1.0f },
        { 17, &strip->compProcessor, 0, 0.75f },
        { 30, &strip->compProcessor, 13, 0.0f },
        { 31, &strip->eqProcessor, 0, 1.0f },
        { 34, &strip->eqProcessor, 3, 1.0f / 6.0f },
        { 60, &strip->eqProcessor, 29, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostIndex);
        setValue (*strip, c.hostIndex, c.v);
        EXPECT_FLOAT_EQ (c.module->parameterGetValue (c.local), c.v);
        // Value, text and default are all expected to come from the owning module at its local
        // index, not from the host wrapper.
        EXPECT_EQ (value (*strip, c.hostIndex), c.module->parameterGetValue (c.local));
        EXPECT_EQ (hostParameter (*strip, c.hostIndex).getText (c.v, 100), c.module->parameterGetText (c.local, c.v, 100));
        EXPECT_EQ (hostParameter (*strip, c.hostIndex).getDefaultValue(), c.module->parameterGetDefaultValue (c.local));
    }

    // Texts parse through the owning module.
    EXPECT_FLOAT_EQ (hostParameter (*strip, 4).getValueForText ("16kHz"), 1.0f);
    EXPECT_FLOAT_EQ (hostParameter (*strip, 27).getValueForText ("byp"), 1.0f);
}

TEST (HostParameters, OutOfRangeHostValuesAreClampedAndNaNIgnored)
{
    auto strip = createStrip();

    struct Case { int index; float v; float expected; };
    // Values outside [0, 1], including ±1e30 and infinity, are expected to clamp to the nearest
    // end, whether the row is stepped or continuous.
    const Case cases[] {
        { 4, 7.0f, 1.0f },                  // 3-step list beyond its end
        { 4, -3.0f, 0.0f },
        { 34, 1.0e30f, 1.0f },              // 7-step list
        { 58, -1.0e30f, 0.0f },
        { 22, std::numeric_limits<float>::infinity(), 1.0f },
        { 39, 2.0f, 1.0f },                 // pad gain
        { 21, -0.5f, 0.0f },                // mix
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        setValue (*strip, c.index, c.v);
        EXPECT_FLOAT_EQ (value (*strip, c.index), c.expected);
        // getText on the raw out-of-range value must still produce some text.
        EXPECT_FALSE (hostParameter (*strip, c.index).getText (c.v, 100).isEmpty());
    }

    setValue (*strip, 4, 0.0f);
    // NaN is dropped, so the value set just before it, 0, remains.
    setValue (*strip, 4, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (value (*strip, 4), 0.0f);
}
