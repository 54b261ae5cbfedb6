/*
 * Implements the VST2 effect base class. The constructor fills the host-visible record with
 * defaults and with the static entry points; each static entry recovers the instance from the
 * record's object field, calls a virtual method and catches every exception. The instance
 * dispatcher checks host arguments (range, null pointer, 32-bit fit) before forwarding them, and
 * answers 0 for opcodes it does not handle. Requests go to the host only when a callback was
 * given, and the value-to-text helpers build text in a local buffer, then copy it out with
 * copyText so each caller's limit holds.
 */
#include "AudioEffect.h"

#include <cmath>
#include <cstring>
#include <limits>

AudioEffect::AudioEffect (audioMasterCallback callback, int32_t programs, int32_t params)
    : hostCallback (callback), numPrograms (programs), numParams (params)
{
    // Zeroing first leaves every field not set below, including user, initialDelay, the reserved
    // words and future, at zero.
    std::memset (&effectRecord, 0, sizeof (effectRecord));
    effectRecord.magic = kEffectMagic;
    effectRecord.dispatcher = dispatchEffectClass;
    effectRecord.process = __processClassDeprecated;
    effectRecord.setParameter = setParameterClass;
    effectRecord.getParameter = getParameterClass;
    effectRecord.numPrograms = programs;
    effectRecord.numParams = params;
    // Defaults of 1 input and 2 outputs, changed through setNumInputs and setNumOutputs.
    effectRecord.numInputs = 1;
    effectRecord.numOutputs = 2;
    effectRecord.flags = effFlagsCanReplacing;
    effectRecord.ioRatio = 1.0f;
    // The static entries find this instance again through this field.
    effectRecord.object = this;
    // Default ID, replaced through setUniqueID.
    effectRecord.uniqueID = fourCharCode ("NoEf");
    effectRecord.version = 1;
    effectRecord.processReplacing = processClassReplacing;
    effectRecord.processDoubleReplacing = processClassDoubleReplacing;
}

AudioEffect::~AudioEffect()
{
    // The base class owns whatever editor points to and deletes it along with itself.
    delete editor;
}

//==============================================================================
int64_t AudioEffect::dispatcher (int32_t opcode, int32_t index, int64_t value, void* ptr, float opt)
{
    auto* text = static_cast<char*> (ptr);

    // The switch is on the unsigned value, so a negative opcode becomes a large number that
    // matches no case and answers 0.
    switch ((uint32_t) opcode)
    {
        case effOpen:           open(); break;
        case effClose:          close(); break;

        case effSetProgram:
            // Only 0 to numPrograms − 1 reaches setProgram; with numPrograms 0 no value does. The
            // 64-bit value is checked before the cast.
            if (value >= 0 && value < numPrograms)
                setProgram ((int32_t) value);
            break;

        case effGetProgram:     return getProgram();
        // A null text pointer skips the call instead of handing a null buffer to the virtual
        // method.
        case effSetProgramName: if (text != nullptr) setProgramName (text); break;
        case effGetProgramName: if (text != nullptr) getProgramName (text); break;
        case effGetParamLabel:  if (text != nullptr) getParameterLabel (index, text); break;
        case effGetParamDisplay:if (text != nullptr) getParameterDisplay (index, text); break;
        case effGetParamName:   if (text != nullptr) getParameterName (index, text); break;
        case effSetSampleRate:  setSampleRate (opt); break;

        case effSetBlockSize:
            // Checked in 64 bits before narrowing, so a value such as 2^32 + 512 is refused
            // instead of being cut to 512.
            if (value > 0 && value <= std::numeric_limits<int32_t>::max())
                setBlockSize ((int32_t) value);
            break;

        case effMainsChanged:
            // Zero suspends; any other value, not only 1, resumes.
            if (value == 0)
                suspend();
            else
                resume();
            break;

        case effEditGetRect:
            // Answers 1 only when an editor exists, ptr is set and getRect succeeds.
            return (editor != nullptr && ptr != nullptr && editor->getRect (static_cast<ERect**> (ptr))) ? 1 : 0;

        case effEditOpen:
            return (editor != nullptr && editor->open (ptr)) ? 1 : 0;

        case effEditClose:      if (editor != nullptr) editor->close(); break;
        case effEditIdle:       if (editor != nullptr) editor->idle(); break;
        case effIdentify:       return fourCharCode ("NvEf");

        case effGetChunk:
            // A non-zero index selects the preset form; the answer is the size getChunk reports, 0
            // in the base class.
            return ptr != nullptr ? getChunk (static_cast<void**> (ptr), index != 0) : 0;

        case effSetChunk:
            // The size crosses as 64 bits; one that does not fit 32 bits is refused, not cut.
            if (ptr == nullptr || value <= 0 || value > std::numeric_limits<int32_t>::max())
                return 0;
            return setChunk (ptr, (int32_t) value, index != 0);

        default: break;
    }

    return 0;
}

//==============================================================================
void AudioEffect::setSampleRate (float newSampleRate)
{
    // For example a rate of 0, -48000 or infinity leaves the previous rate, 44100 until a valid
    // one arrives.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0f)
        sampleRate = newSampleRate;
}

void AudioEffect::setBlockSize (int32_t newBlockSize)
{
    if (newBlockSize > 0)
        blockSize = newBlockSize;
}

int32_t AudioEffect::getChunk (void**, bool)
{
    // Reports a size of 0 and leaves *data untouched.
    return 0;
}

int32_t AudioEffect::setChunk (void*, int32_t, bool)
{
    return 0;
}

void AudioEffect::setFlag (int32_t flag, bool state) noexcept
{
    // Changes only the given bits; for example clearing effFlagsHasClip turns 0x12 into 0x10.
    if (state)
        effectRecord.flags |= flag;
    else
        effectRecord.flags &= ~flag;
}

void AudioEffect::copyText (char* destination, const char* source, int32_t maxChars) noexcept
{
    // A negative limit writes nothing, not even the terminator; a limit of 0 writes just the zero
    // byte.
    if (destination == nullptr || maxChars < 0)
        return;

    int32_t n = 0;

    // A null source gives an empty string. With "abcdef" and maxChars 3 the loop stops at n = 3,
    // leaving "abc" and a zero at index 3.
    if (source != nullptr)
        for (; n < maxChars && source[n] != 0; ++n)
            destination[n] = source[n];

    destination[n] = 0;
}

//==============================================================================
int64_t AudioEffect::callHost (int32_t opcode, int32_t index, int64_t value, void* ptr, float opt)
{
    return hostCallback (&effectRecord, opcode, index, value, ptr, opt);
}

void AudioEffect::setParameterAutomated (int32_t index, float value)
{
    // The value is applied locally before the host hears of it; the host gets the index, with the
    // value in opt.
    setParameter (index, value);

    if (hostCallback != nullptr)
        callHost (audioMasterAutomate, index, 0, nullptr, value);
}

int32_t AudioEffect::getMasterVersion()
{
    if (hostCallback == nullptr)
        return 1;

    const auto version = (int32_t) callHost (audioMasterVersion);
    // A host answer of 0 is reported as 1, the same as having no host.
    return version != 0 ? version : 1;
}

int32_t AudioEffect::getCurrentUniqueId()
{
    return hostCallback != nullptr ? (int32_t) callHost (audioMasterCurrentId) : 0;
}

void AudioEffect::masterIdle()
{
    if (hostCallback != nullptr)
        callHost (audioMasterIdle);
}

bool AudioEffect::__isInputConnectedDeprecated (int32_t input)
{
    // value 0 asks about an input pin and 1 about an output pin; the result is true when there is
    // no host or the host answers 0.
    return hostCallback == nullptr || (int32_t) callHost (audioMasterPinConnected, input, 0) == 0;
}

bool AudioEffect::__isOutputConnectedDeprecated (int32_t output)
{
    return hostCallback == nullptr || (int32_t) callHost (audioMasterPinConnected, output, 1) == 0;
}

//==============================================================================
namespace
{
// Fixed texts for values that are printed in place of digits.
constexpr const char* kHugeText = "Huge!";
constexpr const char* kMinusInfinityText = "-oo";
constexpr const char* kNotANumberText = "NaN";
// Characters the float text fills, counting sign and point.
constexpr int kFieldWidth = 8;

AudioEffect* effectOf (AEffect* e) noexcept
{
    // A null record yields null so each static entry can return early.
    return e != nullptr ? static_cast<AudioEffect*> (e->object) : nullptr;
}
} // namespace

void AudioEffect::dB2string (float value, char* text, int32_t maxLen)
{
    // Zero and negative gains print -oo because log10 has no value there; 0.5 becomes
    // 20·log10(0.5) ≈ -6.0206, printed as "-6.02059".
    if (value <= 0.0f)
        copyText (text, kMinusInfinityText, maxLen);
    else
        float2string ((float) (20.0 * std::log10 ((double) value)), text, maxLen);
}

void AudioEffect::Hz2string (float samples, char* text, int32_t maxLen)
{
    // 0 samples prints 0 instead of dividing; 100 samples at 44100 Hz prints "441.0000".
    float2string (samples == 0.0f ? 0.0f : getSampleRate() / samples, text, maxLen);
}

void AudioEffect::ms2string (float samples, char* text, int32_t maxLen)
{
    // 441 samples at 44100 Hz give 10 ms, printed as "10.00000".
    float2string ((float) ((double) samples * 1000.0 / (double) getSampleRate()), text, maxLen);
}

// A field of 8 characters: sign, every integer digit, the point, then as many fraction digits as
// fill the field, truncated. Integer digits are never dropped, so values from 10,000,000 (and
// from -1,000,000) on are wider than the field.
void AudioEffect::float2string (float value, char* text, int32_t maxLen)
{
    const double v = value;

    // Tested first because NaN fails both range comparisons below.
    if (std::isnan (v))
        return copyText (text, kNotANumberText, maxLen);

    const bool negative = v < 0.0;

    // Within these bounds the integer part takes at most 10 characters, well inside the 16-byte
    // buffer.
    if (negative ? v < -9999999.0 : v > 99999999.0)
        return copyText (text, kHugeText, maxLen);

    const double magnitude = negative ? -v : v;
    char integerPart[16];
    int start = (int) sizeof (integerPart);
    // Counts the characters used so far: the sign, the point and each integer digit.
    int count = negative ? 1 : 0;

    // Built right to left from the end of integerPart: the point, then the digits from least
    // significant, then the sign.
    integerPart[--start] = '.';
    ++count;

    double i = std::floor (magnitude);

    // A do-while, so a magnitude below 1 still emits one '0' before the point.
    do
    {
        integerPart[--start] = (char) ('0' + (int) std::fmod (i, 10.0));
        ++count;
        i /= 10.0;
    } while (i >= 1.0);

    if (negative)
        integerPart[--start] = '-';

    char field[32];
    const int integerLength = (int) sizeof (integerPart) - start;
    std::memcpy (field, integerPart + start, (size_t) integerLength);
    int length = integerLength;

    // A fraction follows only if the sign, digits and point leave room, and n digits fill the
    // field to 8. For 3.25 count is 2, so n = 6 and m = 0.25 × 10^6 = 250000, giving "3.250000".
    if (count < kFieldWidth)
    {
        const int n = kFieldWidth - count;
        double m = std::fmod (magnitude, 1.0) * std::pow (10.0, n);

        // Digits are written from the last position back, so the fraction is truncated, not
        // rounded; m <= 0 holds only when the fraction is exactly 0, giving all zeros.
        for (int k = n - 1; k >= 0; --k)
        {
            if (m <= 0.0)
            {
                field[length + k] = '0';
            }
            else
            {
                field[length + k] = (char) ('0' + (int) std::fmod (m, 10.0));
                m /= 10.0;
            }
        }

        length += n;
    }

    // The field can run past 8 characters when the integer part alone is longer; copyText then
    // cuts the text to maxLen.
    field[length] = 0;
    copyText (text, field, maxLen);
}

// Decimal digits after an optional "-"; "Huge!" from 100,000,000 up and from -1,000,000,000 down.
void AudioEffect::int2string (int32_t value, char* text, int32_t maxLen)
{
    if (value >= 100000000 || value <= -1000000000)
        return copyText (text, kHugeText, maxLen);

    char digits[16];
    int length = 0;
    int64_t rest = value;

    if (rest < 0)
    {
        digits[length++] = '-';
        rest = -rest;
    }

    bool started = false;

    // Divisors run from 10^8 down to 1, covering the nine digits left after the range check.
    // Leading zeros are skipped, and the last digit is always written, so 0 prints "0". For -305
    // this gives "-", then 3, 0, 5.
    for (int64_t divisor = 100000000; divisor >= 1; divisor /= 10)
    {
        const auto digit = rest / divisor;
        rest -= digit * divisor;

        if (started || digit > 0 || divisor == 1)
        {
            digits[length++] = (char) ('0' + digit);
            started = true;
        }
    }

    digits[length] = 0;
    copyText (text, digits, maxLen);
}

//==============================================================================
// No exception crosses the record: a failed call answers 0 and leaves the outputs as they are.
int64_t AudioEffect::dispatchEffectClass (AEffect* e, int32_t opcode, int32_t index, int64_t value, void* ptr, float opt)
{
    auto* effect = effectOf (e);

    if (effect == nullptr)
        return 0;

    // After the instance handles effClose it is deleted, and since the record is one of its
    // members, the host's AEffect pointer is invalid from then on. The answer is 1 even when close
    // threw.
    if (opcode == effClose)
    {
        try { effect->dispatcher (opcode, index, value, ptr, opt); } catch (...) {}
        delete effect;
        return 1;
    }

    try
    {
        return effect->dispatcher (opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        return 0;
    }
}

void AudioEffect::__processClassDeprecated (AEffect* e, float** inputs, float** outputs, int32_t sampleFrames)
{
    // An exception is dropped, so the output buffers keep whatever was written before the throw.
    if (auto* effect = effectOf (e))
        try { effect->__processDeprecated (inputs, outputs, sampleFrames); } catch (...) {}
}

void AudioEffect::processClassReplacing (AEffect* e, float** inputs, float** outputs, int32_t sampleFrames)
{
    if (auto* effect = effectOf (e))
        try { effect->processReplacing (inputs, outputs, sampleFrames); } catch (...) {}
}

void AudioEffect::processClassDoubleReplacing (AEffect* e, double** inputs, double** outputs, int32_t sampleFrames)
{
    if (auto* effect = effectOf (e))
        try { effect->processDoubleReplacing (inputs, outputs, sampleFrames); } catch (...) {}
}

void AudioEffect::setParameterClass (AEffect* e, int32_t index, float value)
{
    if (auto* effect = effectOf (e))
        try { effect->setParameter (index, value); } catch (...) {}
}

float AudioEffect::getParameterClass (AEffect* e, int32_t index)
{
    // A null record or a throwing getParameter answers 0.0.
    if (auto* effect = effectOf (e))
        try { return effect->getParameter (index); } catch (...) {}

    return 0.0f;
}
