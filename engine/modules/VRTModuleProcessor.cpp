#include "engine/modules/VRTModuleProcessor.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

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

    for (int i = 0; i < juce::jmin (maxModuleParameters, getNumModuleParameters()); ++i)
    {
        liveValues[(size_t) i] = hostValue (parameterGetValue (i), parameterGetDefaultValue (i));
        liveSettings[(size_t) i] = parameterGetValue (i);
    }

    settlePrograms();
}

float VRTModuleProcessor::programValue (int p, int i) const noexcept
{
    if (p < 0 || p >= numPrograms || i < 0 || i >= maxModuleParameters)
        return 0.0f;

    return programValues[(size_t) p][(size_t) i];
}

//==============================================================================
namespace
{
thread_local bool onAudioThread = false;
}

VRTModuleProcessor::ScopedAudioThread::ScopedAudioThread (VRTModuleProcessor& m) noexcept
    : previous (onAudioThread)
{
    onAudioThread = true;
    m.runByAudioThread.store (true, std::memory_order_relaxed);
}

VRTModuleProcessor::ScopedAudioThread::~ScopedAudioThread() noexcept
{
    onAudioThread = previous;
}

void VRTModuleProcessor::beginAudio() noexcept
{
    applyPendingChanges();
    runByAudioThread.store (true, std::memory_order_release);
}

void VRTModuleProcessor::endAudio() noexcept
{
    applyPendingChanges();
    runByAudioThread.store (false, std::memory_order_release);
}

bool VRTModuleProcessor::isAudioThread() noexcept
{
    return onAudioThread;
}

bool VRTModuleProcessor::shouldPark() const noexcept
{
    return runByAudioThread.load (std::memory_order_relaxed) && ! onAudioThread;
}

void VRTModuleProcessor::setParameter (int i, float v) noexcept
{
    if (i < 0 || i >= juce::jmin (maxModuleParameters, getNumModuleParameters()) || std::isnan (v))
        return;

    v = parameterCanonicalValue (i, juce::jlimit (0.0f, 1.0f, v));

    // Setting the value a parameter already reports changes nothing, so a host echoing the
    // values it was told (after a program change, a restore) changes nothing either.
    if (v == getParameter (i))
        return;

    if (shouldPark())
    {
        parkValue (i, v);
        parkedMask.fetch_or (juce::uint64 (1) << i, std::memory_order_release);
    }
    else
    {
        applyValue (i, v);
    }

    parameterValueSet (i, v);
}

void VRTModuleProcessor::applyValue (int i, float v) noexcept
{
    parameterSetValue (i, v);
    const float settings = parameterGetValue (i);
    liveSettings[(size_t) i] = settings;
    // A step can depend on more than the value (the channel count): read back what applies.
    liveValues[(size_t) i] = isSteppedParameter (i) ? hostValue (settings, v) : v;
}

void VRTModuleProcessor::applyProgramValues (int program) noexcept
{
    for (int i = 0; i < juce::jmin (maxModuleParameters, getNumModuleParameters()); ++i)
    {
        liveValues[(size_t) i] = programValue (program, i);
        liveSettings[(size_t) i] = parameterGetValue (i);
    }
}

void VRTModuleProcessor::parkValue (int i, float v) noexcept
{
    auto& slot = parkedSlots[(size_t) i];
    const auto ticket = (juce::uint32) (parkTickets.fetch_add (1, std::memory_order_relaxed) + 1);
    auto previous = slot.load (std::memory_order_relaxed);

    // A later change of the same parameter, parked meanwhile by another thread, wins.
    while (isAfter (ticket, sequenceOf (previous))
           && ! slot.compare_exchange_weak (previous, packSlot (ticket, v),
                                            std::memory_order_release, std::memory_order_relaxed))
    {}
}

float VRTModuleProcessor::getParameter (int i) const noexcept
{
    if (i < 0 || i >= maxModuleParameters)
        return 0.0f;

    const auto slot = parkedSlots[(size_t) i].load (std::memory_order_acquire);

    if (isPending (i, slot))
        return valueOf (slot);

    // Settings changed by other means than a value (the channel count, a direct call) read as
    // they stand.
    const float settings = parameterGetValue (i);

    if (settings != liveSettings[(size_t) i])
        return juce::jlimit (0.0f, 1.0f, settings);

    return liveValues[(size_t) i];
}

juce::uint64 VRTModuleProcessor::packSlot (juce::uint32 sequence, float v) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return ((juce::uint64) sequence << 32) | bits;
}

float VRTModuleProcessor::valueOf (juce::uint64 slot) noexcept
{
    const auto bits = (juce::uint32) slot;
    float v;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

bool VRTModuleProcessor::isPending (int i, juce::uint64 slot) const noexcept
{
    return isAfter (sequenceOf (slot), appliedSequences[(size_t) i].load (std::memory_order_acquire));
}

void VRTModuleProcessor::markApplied (int i, juce::uint32 sequence) noexcept
{
    auto& applied = appliedSequences[(size_t) i];
    auto current = applied.load (std::memory_order_relaxed);

    // Only forward: a later change superseding this one stays marked.
    while (isAfter (sequence, current) && ! applied.compare_exchange_weak (current, sequence, std::memory_order_acq_rel))
    {}
}

bool VRTModuleProcessor::hasPendingChanges() const noexcept
{
    return parkedMask.load (std::memory_order_acquire) != 0
        || parkedProgram.load (std::memory_order_acquire) != 0
        || parkedReset.load (std::memory_order_acquire);
}

//==============================================================================
namespace
{
// Magnitude bit pattern of a sample; at or above 0x7f800000 it is Inf or NaN. Integer work,
// so that it vectorises and holds under any floating-point mode.
juce::uint32 magnitudeBits (const float* x) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, x, sizeof (bits));
    return bits & 0x7fffffffu;
}

// Whether a sample's magnitude bit pattern exceeds limitBits. The patterns fit an int, so the
// signed comparison is the unsigned one; the results are or-ed, with no chain through a maximum.
bool anyMagnitudeAbove (const float* x, int n, juce::uint32 limitBits) noexcept
{
    const auto limit = (juce::int32) limitBits;
    juce::uint32 above = 0;

    for (int k = 0; k < n; ++k)
        above |= (juce::uint32) ((juce::int32) magnitudeBits (x + k) > limit);

    return above != 0;
}

constexpr juce::uint32 infinityBits = 0x7f800000u;
const juce::uint32 inputLimitBits = magnitudeBits (&VRTModuleProcessor::inputLimit);
} // namespace

void VRTModuleProcessor::sanitiseInput (juce::AudioSampleBuffer& buffer, int numChannels) noexcept
{
    const int n = buffer.getNumSamples();

    for (int c = 0; c < juce::jmin (numChannels, buffer.getNumChannels()); ++c)
    {
        auto* x = buffer.getWritePointer (c);

        // One scan per channel; only a block holding a bad value is rewritten.
        if (! anyMagnitudeAbove (x, n, inputLimitBits))
            continue;

        for (int k = 0; k < n; ++k)
            x[k] = magnitudeBits (x + k) >= infinityBits ? 0.0f : juce::jlimit (-inputLimit, inputLimit, x[k]);
    }
}

bool VRTModuleProcessor::isFinite (const juce::AudioSampleBuffer& buffer, int numChannels) noexcept
{
    for (int c = 0; c < juce::jmin (numChannels, buffer.getNumChannels()); ++c)
        if (anyMagnitudeAbove (buffer.getReadPointer (c), buffer.getNumSamples(), infinityBits - 1))
            return false;

    return true;
}

void VRTModuleProcessor::checkOutput (juce::AudioSampleBuffer& buffer, int numChannels) noexcept
{
    if (isFinite (buffer, numChannels) && hasFiniteState())
        return;

    for (int c = 0; c < juce::jmin (numChannels, buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    resetSignalState();
}

void VRTModuleProcessor::reset()
{
    if (shouldPark())
        parkedReset.store (true, std::memory_order_release);
    else
        resetSignalState();
}

void VRTModuleProcessor::applyPendingChanges() noexcept
{
    if (parkedReset.exchange (false, std::memory_order_acq_rel))
        resetSignalState();

    if (const auto parked = parkedProgram.exchange (0, std::memory_order_acq_rel); parked != 0)
    {
        const int program = (int) (parked & 0xff) - 1;
        applyProgram (program);
        applyProgramValues (program);
        const auto programTicket = (juce::uint32) (parked >> 8);
        appliedProgramTicket.store (parked >> 8, std::memory_order_release);

        // The program's own parked values, and every change parked before it, are in force now.
        for (int i = 0; i < juce::jmin (maxModuleParameters, getNumModuleParameters()); ++i)
        {
            const auto slot = parkedSlots[(size_t) i].load (std::memory_order_acquire);

            if (isPending (i, slot) && ! isAfter (sequenceOf (slot), programTicket))
                markApplied (i, sequenceOf (slot));
        }

        // A change made after the program may be in force already: an earlier block took it
        // when the program was parked between that block's look for a program and its look for
        // values. It stays in force over the program.
        for (int i = 0; i < juce::jmin (maxModuleParameters, getNumModuleParameters()); ++i)
        {
            const auto ticket = appliedTickets[(size_t) i];

            if (ticket <= (parked >> 8))
                continue;

            const auto slot = parkedSlots[(size_t) i].load (std::memory_order_acquire);

            if (sequenceOf (slot) == (juce::uint32) ticket)
                applyValue (i, valueOf (slot));
        }
    }

    const auto mask = parkedMask.exchange (0, std::memory_order_acq_rel);

    if (mask == 0)
        return;

    struct Change { int index; juce::uint64 ticket; float value; bool pending; };
    std::array<Change, maxModuleParameters> changes;
    std::array<bool, maxModuleParameters> inBatch {};
    int n = 0;

    for (int i = 0; i < maxModuleParameters; ++i)
    {
        if ((mask & (juce::uint64 (1) << i)) == 0)
            continue;

        const auto slot = parkedSlots[(size_t) i].load (std::memory_order_acquire);

        if (isPending (i, slot))
        {
            changes[(size_t) n++] = { i, sequenceOf (slot), valueOf (slot), true };
            inBatch[(size_t) i] = true;
        }
    }

    if (n == 0)
        return;

    // Every ticket read above was taken before this count; widened against it.
    const auto now = parkTickets.load (std::memory_order_acquire);
    juce::uint64 oldest = now;

    for (int k = 0; k < n; ++k)
    {
        auto& c = changes[(size_t) k];
        c.ticket = now - (juce::uint32) ((juce::uint32) now - (juce::uint32) c.ticket);
        oldest = juce::jmin (oldest, c.ticket);
    }

    // A setter overtaken between parking and flagging leaves its change for a later block than
    // newer changes parked after it. Those newer ones, applied already, are applied again after
    // it, so that every parameter ends as the last change left it. A program applied since
    // supersedes what came before it.
    const auto programTicket = appliedProgramTicket.load (std::memory_order_acquire);

    for (int i = 0; i < maxModuleParameters; ++i)
    {
        const auto ticket = appliedTickets[(size_t) i];

        if (inBatch[(size_t) i] || ticket <= oldest || ticket <= programTicket)
            continue;

        const auto slot = parkedSlots[(size_t) i].load (std::memory_order_acquire);

        if (sequenceOf (slot) == (juce::uint32) ticket)
            changes[(size_t) n++] = { i, ticket, valueOf (slot), false };
    }

    // In the order the changes were made.
    for (int k = 1; k < n; ++k)
        for (int j = k; j > 0 && changes[(size_t) j].ticket < changes[(size_t) j - 1].ticket; --j)
            std::swap (changes[(size_t) j], changes[(size_t) j - 1]);

    // Each value is written before it is marked applied: until then readers see it parked.
    for (int k = 0; k < n; ++k)
    {
        const auto& c = changes[(size_t) k];
        applyValue (c.index, c.value);

        if (c.pending)
            markApplied (c.index, (juce::uint32) c.ticket);

        appliedTickets[(size_t) c.index] = c.ticket;
    }
}

void VRTModuleProcessor::setCurrentProgram (int index)
{
    currentProgram = juce::jlimit (0, numPrograms - 1, index);

    if (stateLoaded && currentTimeMs() - lastStateLoadTime < programGuardMs)
        return;

    if (shouldPark())
    {
        // The program's values read at once; every change parked before it is superseded.
        for (int i = 0; i < juce::jmin (maxModuleParameters, getNumModuleParameters()); ++i)
            parkValue (i, programValue (currentProgram, i));

        const auto ticket = parkTickets.fetch_add (1, std::memory_order_relaxed) + 1;
        parkedProgram.store ((ticket << 8) | (juce::uint64) (currentProgram + 1), std::memory_order_release);
        return;
    }

    applyProgram (currentProgram);
    applyProgramValues (currentProgram);
    appliedProgramTicket.store (parkTickets.fetch_add (1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

const juce::String VRTModuleProcessor::getProgramName (int index)
{
    if (index < 0 || index >= numPrograms)
        return {};

    return programNames[(size_t) index];
}

void VRTModuleProcessor::noteStateLoaded() noexcept
{
    lastStateLoadTime = currentTimeMs();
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
    return (float) readSettingsDecimal (text.toStdString());
}

float VRTModuleProcessor::hostValue (float v, float defaultValue) noexcept
{
    return std::isnan (v) ? defaultValue : juce::jlimit (0.0f, 1.0f, v);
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
void VRTModuleProcessor::writeModuleSettings (const juce::String& tag, juce::MemoryBlock& destData) const
{
    juce::XmlElement xml (tag);
    xml.setAttribute ("Version", settingsVersion);

    for (int i = 0; i < getNumModuleParameters(); ++i)
        xml.setAttribute (getParameterShortName (i), settingsNumber ((double) getParameter (i)));

    writeSettingsBlob (xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), destData);
}

void VRTModuleProcessor::writeSettingsBlob (const juce::String& oneLineText, juce::MemoryBlock& destData)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    const auto length = (juce::uint32) oneLineText.getNumBytesAsUTF8();

    destData.setSize (8 + (size_t) length + 1, false);
    auto* bytes = static_cast<char*> (destData.getData());
    const juce::uint32 header[] { juce::ByteOrder::swapIfBigEndian (magic), juce::ByteOrder::swapIfBigEndian (length) };
    std::memcpy (bytes, header, sizeof (header));
    std::memcpy (bytes + 8, oneLineText.toRawUTF8(), length);
    bytes[8 + length] = 0;
}

int VRTModuleProcessor::settingsVersionNumber (const juce::String& versionText)
{
    const auto digits = versionText.removeCharacters (".").toStdString();
    const long value = std::strtol (digits.c_str(), nullptr, 10);
    return (int) juce::jlimit ((long) INT_MIN, (long) INT_MAX, value);
}

int VRTModuleProcessor::settingsVersionNumber (const VRTSettingsElement& element)
{
    const auto* text = element.find ("Version");
    return text != nullptr ? settingsVersionNumber (juce::String::fromUTF8 (text->data(), (int) text->size())) : 0;
}

double VRTModuleProcessor::amountFromValue (double v) noexcept
{
    return juce::jmin (juce::jmax (2.125 * v - 1.125, 0.25 * v), v);
}

double VRTModuleProcessor::valueFromAmount (double t) noexcept
{
    return juce::jmax (t, juce::jmin ((t + 1.125) / 2.125, 4.0 * t));
}

void VRTModuleProcessor::readModuleSettings (const void* data, int sizeInBytes, const juce::String& tag)
{
    const auto element = VRTSettingsElement::fromBlob (data, sizeInBytes);

    if (element && element->hasTagIgnoringCase (tag.toStdString()))
    {
        const bool old = settingsVersionNumber (*element) < firstCurrentTaperVersion;
        beginSettingsRestore();

        for (int i = 0; i < getNumModuleParameters(); ++i)
        {
            const auto* text = element->find (getParameterShortName (i).toStdString());
            auto v = hostValue ((float) storedNumber (text, (double) parameterGetDefaultValue (i)), parameterGetDefaultValue (i));

            if (old && parameterHasOldTaper (i))
                v = (float) valueFromAmount ((double) v);

            setParameter (i, v);
        }
    }

    noteStateLoaded();
}

double VRTModuleProcessor::storedNumber (const std::string* text, double defaultValue) noexcept
{
    const double v = text != nullptr ? readSettingsDecimal (*text) : defaultValue;
    return std::isnan (v) ? defaultValue : juce::jlimit (-1.0e30, 1.0e30, v);
}

juce::String VRTModuleProcessor::settingsNumber (double value)
{
    // "%.20g" whatever the process locale.
    char text[64];
    const auto end = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 20).ptr;
    return juce::String (text, (size_t) (end - text));
}

//==============================================================================
namespace
{
constexpr juce::uint32 noiseMultiplier = 1103515245u;
constexpr juce::uint32 noiseIncrement = 12345u;
constexpr int noiseGroup = 8;

// The generator's step taken j + 1 times in one: state -> m[j] state + a[j] (mod 2^32).
struct NoiseJumps
{
    juce::uint32 m[noiseGroup] {}, a[noiseGroup] {};

    constexpr NoiseJumps()
    {
        juce::uint32 mj = 1u, aj = 0u;

        for (int j = 0; j < noiseGroup; ++j)
        {
            mj *= noiseMultiplier;
            aj = aj * noiseMultiplier + noiseIncrement;
            m[j] = mj;
            a[j] = aj;
        }
    }
};

constexpr NoiseJumps noiseJumps;

inline float noiseSample (juce::uint32 state) noexcept
{
    constexpr float scale = 2.0f / 2147483648.0f;
    return ((float) (int) (state >> 1) * scale - 1.0f) * noiseAmplitude;
}

// Four generator values and their samples at once, the integer and float steps of noiseSample
// lane by lane (state >> 1 fits an int, so the vector conversion is the scalar one).
using Words = juce::uint32 __attribute__ ((vector_size (16)));
using Ints = int __attribute__ ((vector_size (16)));
using Floats4 = float __attribute__ ((vector_size (16)));

inline Words splatWord (juce::uint32 x) noexcept { return Words { x, x, x, x }; }
inline Floats4 splatFloat (float x) noexcept { return Floats4 { x, x, x, x }; }

inline Floats4 noiseSamples (Words states) noexcept
{
    const Floats4 v = __builtin_convertvector ((Ints) (states >> 1), Floats4);
    return (v * splatFloat (2.0f / 2147483648.0f) - splatFloat (1.0f)) * splatFloat (noiseAmplitude);
}

inline void addNoise (float* samples, Words states) noexcept
{
    Floats4 x;
    std::memcpy (&x, samples, sizeof (x));
    x += noiseSamples (states);
    std::memcpy (samples, &x, sizeof (x));
}
} // namespace

void VRTModuleProcessor::addAnalogNoise (juce::AudioSampleBuffer& buffer, int numChannels, int numSamples) noexcept
{
    // 31-bit uniform values like the C library's rand() (without its lock), a group at a time:
    // each value of a group comes from the group's starting state, so they run as SIMD lanes.
    static_assert (noiseGroup == 8);
    const Words mLow { noiseJumps.m[0], noiseJumps.m[1], noiseJumps.m[2], noiseJumps.m[3] };
    const Words mHigh { noiseJumps.m[4], noiseJumps.m[5], noiseJumps.m[6], noiseJumps.m[7] };
    const Words aLow { noiseJumps.a[0], noiseJumps.a[1], noiseJumps.a[2], noiseJumps.a[3] };
    const Words aHigh { noiseJumps.a[4], noiseJumps.a[5], noiseJumps.a[6], noiseJumps.a[7] };
    juce::uint32 state = noiseState;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        int k = 0;

        for (; k + noiseGroup <= numSamples; k += noiseGroup)
        {
            const Words low = mLow * splatWord (state) + aLow;
            const Words high = mHigh * splatWord (state) + aHigh;
            addNoise (samples + k, low);
            addNoise (samples + k + 4, high);
            state = noiseJumps.m[noiseGroup - 1] * state + noiseJumps.a[noiseGroup - 1];
        }

        for (; k < numSamples; ++k)
        {
            state = state * noiseMultiplier + noiseIncrement;
            samples[k] += noiseSample (state);
        }
    }

    noiseState = state;
}
