#include "engine/modules/VRTModuleProcessor.h"


#include <cmath>

namespace
{
constexpr double frequencyLogOffset = 1.3010299957; // log10 (20 Hz)
constexpr float noiseAmplitude = 3.5e-5f;
}

VRTModuleProcessor::VRTModuleProcessor() = default;
VRTModuleProcessor::~VRTModuleProcessor() = default;

void VRTModuleProcessor::addModuleParameters()
{
    for (int i = 0; i < getNumModuleParameters(); ++i)
        addParameter (new Parameter (*this, i));
}

//==============================================================================
void VRTModuleProcessor::setCurrentProgram (int index)
{
    currentProgram = juce::jlimit (0, numPrograms - 1, index);

    if (stateLoaded && juce::Time::getMillisecondCounter() - lastStateLoadTime < programGuardMs)
        return;

    applyProgram (currentProgram);
}

const juce::String VRTModuleProcessor::getProgramName (int index)
{
    if (index < 0 || index >= numPrograms)
        return {};

    return programNames[(size_t) index];
}

void VRTModuleProcessor::noteStateLoaded() noexcept
{
    lastStateLoadTime = juce::Time::getMillisecondCounter();
    stateLoaded = true;
}

int VRTModuleProcessor::stepCount (int positions) const noexcept
{
    if (positions > 0)
        return positions;

    // Pro Tools hosts want a coarse grid for continuous parameters.
    return wrapperType == wrapperType_AAX ? lowResContinuousSteps : continuousSteps;
}

//==============================================================================
const juce::String* VRTModuleProcessor::cOffOn()
{
    static const juce::String table[] { "Off", "On" };
    return table;
}

const juce::String* VRTModuleProcessor::cBypass()
{
    static const juce::String table[] { "In", "Byp" };
    return table;
}

int VRTModuleProcessor::listIndex (float v, int n) noexcept
{
    const double position = (double) (v * (float) (n - 1)) + 0.5;

    if (! (position > 0.0)) // also NaN
        return 0;

    return (int) std::min (position, (double) (n - 1));
}

juce::String VRTModuleProcessor::textAmount (float v)
{
    return juce::String ((double) v * 10.0, 1);
}

juce::String VRTModuleProcessor::textSwitch (float v, const juce::String* table)
{
    return table[v >= 0.5f ? 1 : 0];
}

juce::String VRTModuleProcessor::textList (float v, const juce::String* table, int n)
{
    return table[listIndex (v, n)];
}

juce::String VRTModuleProcessor::textFrequency (float v)
{
    const double f = std::pow (10.0, 3.0 * v + frequencyLogOffset);

    if (f >= 1000.0)
        return juce::String (f * 0.001, 1) + "kHz";

    // juce::String (double, 0) would print every significant digit, not a whole number.
    return juce::String (juce::roundToInt (f)) + "Hz";
}

float VRTModuleProcessor::readNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();
    return (float) juce::CharacterFunctions::readDoubleValue (p);
}

float VRTModuleProcessor::parseAmount (const juce::String& text)
{
    return readNumber (text) / 10.0f;
}

float VRTModuleProcessor::parseOnOff (const juce::String& text, bool acceptPrefix)
{
    const bool on = acceptPrefix ? text.startsWithIgnoreCase ("On") : text.equalsIgnoreCase ("On");
    return on ? 1.0f : 0.0f;
}

float VRTModuleProcessor::parseBypass (const juce::String& text)
{
    return text.startsWithIgnoreCase ("B") ? 1.0f : 0.0f;
}

float VRTModuleProcessor::parseList (const juce::String& text, const juce::String* table, int n, float defaultValue)
{
    for (int k = 0; k < n; ++k)
        if (text.equalsIgnoreCase (table[k]))
            return (float) k / (float) (n - 1);

    return defaultValue;
}

float VRTModuleProcessor::parseFrequency (const juce::String& text)
{
    float f;

    if (text.endsWith ("kHz"))
        f = 1000.0f * readNumber (text.replace ("kHz", ""));
    else
        f = readNumber (text.replace ("Hz", ""));

    return (float) ((std::log10 (f) - frequencyLogOffset) / 3.0);
}

//==============================================================================
int VRTModuleProcessor::nextNoiseValue() noexcept
{
    // 31-bit uniform values like the C library's rand(), without its lock.
    noiseState = noiseState * 1103515245u + 12345u;
    return (int) (noiseState >> 1);
}

void VRTModuleProcessor::addAnalogNoise (juce::AudioSampleBuffer& buffer, int numChannels, int numSamples) noexcept
{
    constexpr float scale = 2.0f / 2147483648.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        for (int k = 0; k < numSamples; ++k)
            samples[k] += ((float) nextNoiseValue() * scale - 1.0f) * noiseAmplitude;
    }
}
