#include "StripTestSupport.h"

#include <cfloat>
#include <functional>
#include <limits>

using namespace strip_test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int spikeStart = 9600 + 77;        // 0.2 s, inside a block
constexpr int spikeLength = 10;
constexpr int recoverySamples = 2400;        // 50 ms after non-finite values
constexpr int overloadRecoverySamples = 48000; // 1 s after a huge finite spike rings out
constexpr int windowSamples = 4800;          // measured over the 100 ms after that

// What runs the audio: the strip, or one of its modules alone.
using Runner = std::function<void (Strip&, juce::AudioSampleBuffer&)>;

struct Subject
{
    const char* name;
    Runner run;
    bool recoversFromOverload;
};

// A huge finite spike is an overload (held at +80 dBFS) that the filters ring out from and
// that the compressor alone releases from at its own release time, as from any overload; in
// the strip the preamplifier's saturation meets it first.
const Subject subjects[] {
    { "strip", [] (Strip& s, juce::AudioSampleBuffer& b) { juce::MidiBuffer m; s.processBlock (b, m); }, true },
    { "pre",   [] (Strip& s, juce::AudioSampleBuffer& b) { juce::MidiBuffer m; s.preProcessor.processBlock (b, m); }, true },
    { "comp",  [] (Strip& s, juce::AudioSampleBuffer& b) { juce::MidiBuffer m; s.compProcessor.processBlock (b, m); }, false },
    { "eq",    [] (Strip& s, juce::AudioSampleBuffer& b) { juce::MidiBuffer m; s.eqProcessor.processBlock (b, m); }, true },
};

std::unique_ptr<Strip> preparedStrip (int program)
{
    auto strip = createStrip();
    strip->setCurrentProgram (program);
    strip->prepareToPlay (sampleRate, blockSize);
    return strip;
}

// Runs the test signal through `run`, with `bad` written over spikeLength samples of both
// channels from spikeStart (nothing when bad is 0); returns channel 0 of the output up to
// the end of the window measured after `recovery` samples.
std::vector<float> render (const Runner& run, int program, float bad, int recovery)
{
    const int totalSamples = spikeStart + recovery + windowSamples;
    auto strip = preparedStrip (program);
    juce::AudioSampleBuffer buffer (2, blockSize);
    std::vector<float> out;

    for (int start = 0; start < totalSamples; start += blockSize)
    {
        fillSignal (buffer, start, sampleRate, 0.25f);

        for (int k = juce::jmax (start, spikeStart); k < juce::jmin (start + blockSize, spikeStart + spikeLength); ++k)
            for (int c = 0; c < 2; ++c)
                if (bad != 0.0f)
                    buffer.setSample (c, k - start, bad);

        run (*strip, buffer);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    return out;
}

double rms (const std::vector<float>& x, int from, int count)
{
    double sum = 0.0;
    for (int k = from; k < from + count; ++k)
        sum += (double) x[(size_t) k] * x[(size_t) k];
    return std::sqrt (sum / count);
}
} // namespace

// Ten non-finite input values never reach the output, and 50 ms after the input is clean
// again every module, alone and in the strip, sounds as it does without them. A huge finite
// spike gives finite output too, and has rung out a second later.
TEST (NonFiniteAudio, BadSamplesNeverReachTheOutputAndTheSoundRecovers)
{
    const float badValues[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), FLT_MAX };

    for (const auto& subject : subjects)
        for (int program = 0; program < VRTModuleProcessor::numPrograms; ++program)
        {
            const auto clean = render (subject.run, program, 0.0f, overloadRecoverySamples);

            for (float bad : badValues)
            {
                SCOPED_TRACE (std::string (subject.name) + " program " + std::to_string (program)
                              + " value " + std::to_string (bad));
                const bool overload = std::isfinite (bad);
                const auto out = render (subject.run, program, bad, overload ? overloadRecoverySamples : recoverySamples);

                int nonFinite = 0;
                for (float y : out)
                    nonFinite += std::isfinite (y) ? 0 : 1;
                EXPECT_EQ (nonFinite, 0);

                if (overload && ! subject.recoversFromOverload)
                    continue;

                const int from = spikeStart + (overload ? overloadRecoverySamples : recoverySamples);
                const double expected = rms (clean, from, windowSamples);
                ASSERT_GT (expected, 0.01);
                EXPECT_NEAR (20.0 * std::log10 (rms (out, from, windowSamples) / expected), 0.0, 0.5);
            }
        }
}

// reset() clears a signal state gone bad: the next block sounds, where the output guard
// alone would clear it.
TEST (NonFiniteAudio, ResetRecoversEveryModule)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::function<void (Strip&)> corruptions[] {
        [nan] (Strip& s) { s.preProcessor.transfo.channels[0]->coreIntegral = nan; },
        [nan] (Strip& s) { s.compProcessor.compressor.channels[0]->stage1.voltage = nan; },
        [nan] (Strip& s) { s.eqProcessor.transfo.channels[0]->integrator = nan; },
    };

    for (size_t m = 0; m < std::size (corruptions); ++m)
    {
        auto strip = preparedStrip (0);
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < 4800; start += blockSize)
        {
            fillSignal (buffer, start, sampleRate, 0.25f);
            strip->processBlock (buffer, midi);
        }

        corruptions[m] (*strip);
        strip->reset();

        fillSignal (buffer, 4800, sampleRate, 0.25f);
        strip->processBlock (buffer, midi);

        EXPECT_TRUE (VRTModuleProcessor::isFinite (buffer, 2)) << m;
        EXPECT_GT (buffer.getRMSLevel (0, 0, blockSize), 0.05f) << m;
    }
}
