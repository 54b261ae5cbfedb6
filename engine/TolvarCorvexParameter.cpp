/*
 * Adapts each of the strip's 62 host parameters to the module that serves it. Every call asks the
 * owner's moduleForParameter for the module and its local index, forwards to that module's
 * parameter calls when one is found, and otherwise answers as "Order" through the strip's order
 * functions. Values coming in are checked before a module sees them.
 */
#include "engine/TolvarCorvexParameter.h"

#include <cmath>

using Strip = DedodorOzideAudioProcessor;

namespace
{
// Normalised values reach the modules inside 0..1; NaN gives -1 (caller ignores it).
float sanitise (float v) noexcept
{
    // jlimit passes NaN through unchanged, because every comparison with it is false, so NaN is
    // turned into -1 here, outside 0..1. Otherwise, for example, 1.3 gives 1.0 and -0.2 gives 0.0.
    if (std::isnan (v))
        return -1.0f;

    return juce::jlimit (0.0f, 1.0f, v);
}
} // namespace

const char* Strip::TolvarCorvexParameter::displayPrefix (int hostIndex) noexcept
{
    // The ranges follow the offsets: 0..16 give "Pre. ", 17..30 "Comp. ", and 31 and above "EQ ".
    // For example, index 20 gives "Comp. ".
    if (hostIndex < Strip::compOffset)
        return "Pre. ";

    return hostIndex < Strip::eqOffset ? "Comp. " : "EQ ";
}

const char* Strip::TolvarCorvexParameter::keyPrefix (int hostIndex) noexcept
{
    // Each equalising module is keyed by the other one's display word.
    if (hostIndex < Strip::compOffset)
        return "EQ";

    return hostIndex < Strip::eqOffset ? "Comp" : "Pre";
}

VRTModuleProcessor* Strip::TolvarCorvexParameter::module (int& localIndex) const noexcept
{
    return owner->moduleForParameter (index, localIndex);
}

float Strip::TolvarCorvexParameter::getValue() const
{
    int local = 0;

    if (auto* m = module (local))
        return m->getParameter (local);

    return owner->getOrderValue();
}

void Strip::TolvarCorvexParameter::setValue (float v)
{
    int local = 0;

    if (auto* m = module (local))
    {
        const float value = sanitise (v);

        // Only the NaN marker is dropped, which leaves the module's value as it was. Values out of
        // range have already been clamped to 0 or 1.
        if (value >= 0.0f)
            m->setParameter (local, value);
    }
    else
    {
        // "Order" receives v as given, without sanitise.
        owner->setOrderValue (v);
    }
}

float Strip::TolvarCorvexParameter::getDefaultValue() const
{
    int local = 0;

    if (auto* m = module (local))
        return m->parameterGetDefaultValue (local);

    return 0.0f;
}

juce::String Strip::TolvarCorvexParameter::getName (int maximumStringLength) const
{
    int local = 0;

    if (auto* m = module (local))
        return displayPrefix (index) + m->parameterGetName (local, maximumStringLength);

    return "Order";
}

int Strip::TolvarCorvexParameter::getNumSteps() const
{
    int local = 0;

    if (auto* m = module (local))
        return m->parameterGetNumSteps (local);

    // One position for each of the six chain permutations.
    return Strip::numOrders;
}

bool Strip::TolvarCorvexParameter::isDiscrete() const
{
    int local = 0;

    if (auto* m = module (local))
        return m->isSteppedParameter (local);

    return true;
}

juce::String Strip::TolvarCorvexParameter::getText (float v, int maximumStringLength) const
{
    int local = 0;

    // jmax turns sanitise's -1 marker into 0, so the module is always asked for the text of a
    // value in 0..1.
    if (auto* m = module (local))
        return m->parameterGetText (local, juce::jmax (0.0f, sanitise (v)), maximumStringLength);

    return Strip::orderText (v);
}

float Strip::TolvarCorvexParameter::getValueForText (const juce::String& text) const
{
    int local = 0;

    if (auto* m = module (local))
        return VRTModuleProcessor::hostValue (m->parameterGetValueForText (local, text), m->parameterGetDefaultValue (local));

    return Strip::orderValueForText (text);
}
