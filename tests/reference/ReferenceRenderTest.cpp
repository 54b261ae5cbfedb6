// Reference renders: the strip's output for every factory program and a few hand-picked
// settings, at 44.1, 48 and 96 kHz, compared with committed 32-bit float renders. A change to
// the signal path may move the output by at most -90 dB relative to the reference's energy.
//
// Each render uses a fresh strip, so the Analog noise starts from the same state in both.
// CORVEX_WRITE_REFERENCE=1 writes the renders instead of comparing (only for a deliberate
// change of the sound).
#include "tests/strip/StripTestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace
{
using strip_test::Strip;

// Each case is rendered and checked at each of these rates, with its own reference file per rate.
constexpr double rates[] { 44100.0, 48000.0, 96000.0 };
// Passed to prepareToPlay; no entry of blockPattern exceeds it, so the strip never gets a block
// larger than it was prepared for.
constexpr int maximumBlock = 512;
constexpr int blockPattern[] { 64, 1, 333, 512, 17 };   // also crosses the prepared chunking
// The limit on the ratio of difference energy to reference energy, in dB.
constexpr double allowedDifferenceDb = -90.0;

//==============================================================================
// Deterministic test signal, stereo, with the channels differing: a sine sweep, pink noise in
// level steps, drum-like transients, then silence.
struct Noise
{
    // Must start non-zero: a xorshift state of zero stays zero and the generator would emit only
    // -1.
    std::uint32_t state;
    float next() noexcept
    {
        state ^= state << 13; state ^= state >> 17; state ^= state << 5;
        // Maps the 32-bit state onto roughly [-1, 1).
        return (float) state / 2147483648.0f - 1.0f;
    }
};

juce::AudioSampleBuffer makeSignal (double fs)
{
    // At 48 kHz these are 1920, 3600, 1920 and 1440 samples, 8880 in all; each rate gets its own
    // length and so its own reference file.
    const int sweep = (int) (0.04 * fs), steps = (int) (0.075 * fs), hits = (int) (0.04 * fs), silence = (int) (0.03 * fs);
    juce::AudioSampleBuffer signal (2, sweep + steps + hits + silence);
    // The closing silence is never written below, so it relies on this clear.
    signal.clear();

    for (int c = 0; c < 2; ++c)
    {
        auto* x = signal.getWritePointer (c);
        int k = 0;

        // Exponential sweep 40 Hz .. 16 kHz at -12 / -15 dBFS.
        const double f0 = 40.0, f1 = 16000.0, length = sweep / fs, rate = std::log (f1 / f0);
        // The two channels differ in level as well as in noise seed.
        const double amplitude = c == 0 ? 0.25 : 0.18;

        for (int n = 0; n < sweep; ++n, ++k)
        {
            const double t = n / fs;
            // The phase integrates an instantaneous frequency of f0 * exp (t * rate / length),
            // which starts at 40 Hz and reaches 16 kHz at t = length.
            x[k] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * f0 * length / rate * (std::exp (t * rate / length) - 1.0)));
        }

        // Pink noise (Kellet's economy filter) at -30, -18 and -6 dBFS.
        Noise white { c == 0 ? 0x1234567u : 0x89abcdefu };
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;

        for (int n = 0; n < steps; ++n, ++k)
        {
            const double w = white.next();
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            const double pink = (b0 + b1 + b2 + w * 0.1848) * 0.11;
            // The integer division 3 * n / steps gives 0, 1 or 2 across the three thirds, so the
            // step is -30, -18 or -6 dB; e.g. n = 1800 of 3600 gives 1, i.e. -18 dB. The factor 2
            // scales every step alike.
            const double level = std::pow (10.0, (-30.0 + 12.0 * (3 * n / steps)) / 20.0) * 2.0;
            x[k] = (float) (pink * level);
        }

        // A low thump and a noise burst every 10 ms, each decaying fast.
        const int period = (int) (0.01 * fs);

        for (int n = 0; n < hits; ++n, ++k)
        {
            // Time restarts every period, so each hit decays from its own onset; at 48 kHz the
            // period is 480 samples and 1920 samples hold four hits.
            const double t = (n % period) / fs;
            const double thump = 0.6 * std::exp (-t * 200.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 70.0 * t);
            // The burst draws from the same generator the pink noise used, continuing its
            // sequence.
            const double burst = 0.3 * std::exp (-t * 900.0) * white.next();
            x[k] = (float) (thump + burst);
        }
    }

    return signal;
}

//==============================================================================
struct Case
{
    const char* name;
    // With -1 the program is left alone and only the settings are applied.
    int program;                                   // -1: the defaults
    // Applied in order after any program, so a later duplicate key overrides an earlier one.
    std::vector<std::pair<const char*, float>> settings;   // state key, normalised value
};

// The benchmarks' engaged strip: every module in, every Analog switch on, 4:1 at about 10 dB.
const std::vector<std::pair<const char*, float>> engaged {
    { "EQGain", 0.6f }, { "EQHiBoost", 0.5f }, { "EQLowBoost", 0.4f }, { "EQLPOn", 1.0f }, { "EQLP", 0.8f },
    { "EQHPOn", 1.0f }, { "EQHP", 0.1f }, { "CompInput", 0.55f }, { "CompOutput", 0.6f },
    { "PreHiAtten", 0.4f }, { "PreHiBoost", 0.5f }, { "PreLoBoost", 0.6f }, { "PreLoAtten", 0.3f },
};

std::vector<Case> cases()
{
    std::vector<Case> list;

    // One case per factory program; the null name makes caseName build "program-N".
    for (int p = 0; p < VRTModuleProcessor::numPrograms; ++p)
        list.push_back ({ nullptr, p, {} });

    // base is taken by value and extended, so engaged is never modified; e.g. hard-fast-midside
    // holds CompInput twice and the later 0.9 wins over 0.55 because render applies settings in
    // order.
    auto with = [] (std::vector<std::pair<const char*, float>> base, std::vector<std::pair<const char*, float>> more)
    {
        base.insert (base.end(), more.begin(), more.end());
        return base;
    };

    list.push_back ({ "engaged", -1, engaged });
    list.push_back ({ "engaged-analog-off", -1, with (engaged, { { "EQAnalog", 0.0f }, { "CompAnalogOn", 0.0f }, { "PreAnalog", 0.0f } }) });
    list.push_back ({ "hard-fast-midside", -1,
                     with (engaged, { { "CompRatio", 1.0f }, { "CompAttack", 0.0f }, { "CompHPF", 1.0f }, { "CompMix", 0.7f },
                                      { "CompLinkOn", 1.0f }, { "CompStereoLink", 0.8f }, { "CompInput", 0.9f },
                                      { "PreActiveChannel", 1.0f }, { "PreHiBoostS", 0.7f }, { "PreLoAttenM", 0.5f },
                                      { "PreHiQS", 0.2f }, { "PrePadM", 0.6f },
                                      { "EQPol", 1.0f }, { "EQLPSlope", 1.0f }, { "EQHPSlope", 0.75f }, { "Order", 0.6f } }) });
    list.push_back ({ "continuous-12to1", -1,
                     with (engaged, { { "CompRatio", 0.5f }, { "CompContOn", 1.0f }, { "CompContAttack", 0.2f },
                                      { "CompContRelease", 0.8f }, { "CompHPF", 0.5f }, { "EQLink", 0.0f },
                                      { "EQOutput", 0.3f }, { "PreActiveChannel", 0.5f }, { "Order", 1.0f } }) });
    return list;
}

std::string caseName (const Case& c)
{
    return c.name != nullptr ? std::string (c.name) : "program-" + std::to_string (c.program);
}

// A linear search over the host parameters by short name.
int parameterIndex (Strip& strip, const char* key)
{
    for (int i = 0; i < Strip::numHostParameters; ++i)
        if (strip.getParameterShortName (i) == key)
            return i;

    // A non-fatal failure: the -1 makes render skip the setting, so the remaining render still
    // runs but the test is marked failed.
    ADD_FAILURE() << "no parameter " << key;
    return -1;
}

juce::AudioSampleBuffer render (const Case& c, double fs)
{
    // A fresh strip for every render and rate, so no state carries over from an earlier case.
    auto strip = strip_test::createStrip();

    // The program is set before the settings, so the settings override what the program chose.
    if (c.program >= 0)
        strip->setCurrentProgram (c.program);

    for (const auto& [key, v] : c.settings)
        if (const int i = parameterIndex (*strip, key); i >= 0)
            strip_test::setValue (*strip, i, v);

    // The channel layout and rate are set before prepareToPlay, which prepares using them.
    strip->setPlayConfigDetails (2, 2, fs, maximumBlock);
    strip->prepareToPlay (fs, maximumBlock);

    auto buffer = makeSignal (fs);
    juce::MidiBuffer midi;

    for (int start = 0, b = 0; start < buffer.getNumSamples(); ++b)
    {
        // Cycles through blockPattern; the last block is cut to the samples left.
        const int n = juce::jmin (blockPattern[b % std::size (blockPattern)], buffer.getNumSamples() - start);
        // This buffer refers to the signal's memory at start without copying, so processing writes
        // the output in place and the returned buffer holds the render.
        juce::AudioSampleBuffer block (buffer.getArrayOfWritePointers(), 2, start, n);
        strip->processBlock (block, midi);
        start += n;
    }

    return buffer;
}

juce::File referenceFile (const Case& c, double fs)
{
    // E.g. "engaged-44100.f32" or "program-3-96000.f32".
    return juce::File (CORVEX_REFERENCE_DIR).getChildFile (caseName (c) + "-" + std::to_string ((int) fs) + ".f32");
}

// Interleaved little-endian float32 stereo.
void write (const juce::File& file, const juce::AudioSampleBuffer& buffer)
{
    // Creates the reference folder on a first write.
    file.getParentDirectory().createDirectory();
    std::vector<float> frames ((size_t) buffer.getNumSamples() * 2);

    for (int k = 0; k < buffer.getNumSamples(); ++k)
        for (int c = 0; c < 2; ++c)
            frames[(size_t) (2 * k + c)] = buffer.getSample (c, k);

    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);
    out.write (reinterpret_cast<const char*> (frames.data()), (std::streamsize) (frames.size() * sizeof (float)));
}

std::vector<float> read (const juce::File& file)
{
    // Opened at the end, so tellg gives the file's size in bytes.
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary | std::ios::ate);
    // A missing file reports -1, clamped here to an empty vector, which then fails the size check
    // in the test instead of reading garbage.
    std::vector<float> frames ((size_t) juce::jmax<std::streamoff> (0, in.tellg()) / sizeof (float));
    in.seekg (0);
    in.read (reinterpret_cast<char*> (frames.data()), (std::streamsize) (frames.size() * sizeof (float)));
    return frames;
}

bool writing()
{
    // Only the exact value "1" switches to writing; any other value compares.
    const char* flag = std::getenv ("CORVEX_WRITE_REFERENCE");
    return flag != nullptr && std::string (flag) == "1";
}

class ReferenceRender : public ::testing::TestWithParam<Case> {};

TEST_P (ReferenceRender, StaysWithinMinus90dBOfTheReference)
{
    for (const double fs : rates)
    {
        SCOPED_TRACE (fs);
        const auto output = render (GetParam(), fs);
        const auto file = referenceFile (GetParam(), fs);

        if (writing())
        {
            write (file, output);
            // In writing mode nothing is compared, so the test passes for every rate.
            continue;
        }

        const auto reference = read (file);
        // Fatal, so a reference of the wrong length stops before the loop indexes past its end.
        ASSERT_EQ (reference.size(), (size_t) output.getNumSamples() * 2) << file.getFullPathName();

        double signalEnergy = 0.0, differenceEnergy = 0.0;

        for (int k = 0; k < output.getNumSamples(); ++k)
            for (int c = 0; c < 2; ++c)
            {
                const double r = reference[(size_t) (2 * k + c)];
                const double d = (double) output.getSample (c, k) - r;
                signalEnergy += r * r;
                differenceEnergy += d * d;
            }

        // Catches NaN or infinite samples in the output, which would otherwise make the comparison
        // meaningless.
        ASSERT_TRUE (std::isfinite (differenceEnergy));
        // Guards the division below; a silent reference cannot serve as a measure.
        ASSERT_GT (signalEnergy, 0.0);
        // E.g. reference energy 100 and difference energy 1e-7 give 10 log10 (1e-9) = -90 dB,
        // exactly at the limit. The floor keeps identical renders from producing log10 (0).
        const double differenceDb = 10.0 * std::log10 (juce::jmax (differenceEnergy, 1.0e-300) / signalEnergy);
        EXPECT_LE (differenceDb, allowedDifferenceDb) << file.getFileName();
        // Setting CORVEX_REFERENCE_VERBOSE to any value prints each file's measured difference.
        if (std::getenv ("CORVEX_REFERENCE_VERBOSE") != nullptr)
            std::printf ("%s %.1f dB\n", file.getFileName().toRawUTF8(), differenceDb);
    }
}

INSTANTIATE_TEST_SUITE_P (Strip, ReferenceRender, ::testing::ValuesIn (cases()),
                          [] (const auto& info)
                          {
                              auto name = caseName (info.param);
                              // GoogleTest parameter names allow only letters, digits and
                              // underscores, so the hyphens in case names are replaced.
                              std::replace (name.begin(), name.end(), '-', '_');
                              return name;
                          });
} // namespace
