/*
 * Tests the WVN processor's audio path and its saved state. The helpers prepare a processor for a
 * bus layout, make seeded noise, push a buffer through processBlock in fixed-size in-place views,
 * and write four amount fields of one nine-parameter set. Most audio tests set parameters by
 * index, prepare, optionally warm the filters with noise, then compare the output with the dry
 * input or with a second processor fed the same samples. The state tests build blobs with
 * getStateInformation or copyXmlToBinary and check what setStateInformation restores, remaps or
 * leaves unchanged.
 */
#include "engine/modules/TolvarWVNPluginProcessor.h"

#include "WVNTestSupport.h"
#include "ClockedModule.h"

#include <gtest/gtest.h>

#include <random>

using TolvarWVN::TolvarWvnAudioProcessor;
using namespace wvntest;

namespace
{
constexpr double fs = 48000.0;
// 480 samples is 10 ms at 48 kHz, so each 9600-sample test buffer is processed as 20 blocks.
constexpr int blockSize = 480;
// Length of the EQ In and mid/side crossfades the tests expect: 4800 samples at 48 kHz.
constexpr int fadeSamples = 4800;   // 0.1 s

void prepare (TolvarWvnAudioProcessor& p, int channels = 2, double rate = fs, int block = blockSize)
{
    // The bus layout is set before prepareToPlay, so the processor is prepared with the channel
    // count the test asks for; the mono and four-channel tests depend on this.
    p.setPlayConfigDetails (channels, channels, rate, block);
    p.prepareToPlay (rate, block);
}

// Fills channel 0 fully, then channel 1, from one generator, so channels differ from each other
// while the same seed always yields the same buffer.
juce::AudioSampleBuffer noise (int channels, int n, float amplitude, unsigned seed = 1)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioSampleBuffer b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < n; ++k)
            b.setSample (c, k, dist (gen));
    return b;
}

// Runs the whole buffer through the processor in blocks.
void run (TolvarWvnAudioProcessor& p, juce::AudioSampleBuffer& b, int block = blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < b.getNumSamples(); start += block)
    {
        // The last block is shorter when the length is not a multiple of the block, e.g. 11025
        // samples in 256-sample blocks ends with a 17-sample block.
        const int n = std::min (block, b.getNumSamples() - start);
        // The view points into b's own channel data at offset start, so processBlock writes its
        // result back into b.
        juce::AudioSampleBuffer view (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}

// Parameters come in blocks of nine per set; offsets 1, 2, 5 and 7 are hi attenuation, hi boost,
// low boost and low attenuation, so set 2 writes indices 19, 20, 23 and 25.
void setSet (TolvarWvnAudioProcessor& p, int set, float hiAtten, float hiBoost, float loBoost, float loAtten)
{
    p.parameterSetValue (set * 9 + 1, hiAtten);
    p.parameterSetValue (set * 9 + 2, hiBoost);
    p.parameterSetValue (set * 9 + 5, loBoost);
    p.parameterSetValue (set * 9 + 7, loAtten);
}
}

// Index 28 is Analog and 29 is EQ In; with EQ In switched off before prepare, every sample must
// match the input exactly although all four amounts are at maximum and Analog stays on.
TEST (WVNProcessor, EqInOffAndSettledIsBitExactEvenWithAnalogOn)
{
    TolvarWvnAudioProcessor p;
    setSet (p, 0, 1.0f, 1.0f, 1.0f, 1.0f);
    p.parameterSetValue (28, 1.0f);
    p.parameterSetValue (29, 0.0f);
    prepare (p);

    auto b = noise (2, 9600, 0.8f);
    const auto in = b;
    run (p, b);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < b.getNumSamples(); ++k)
            ASSERT_EQ (b.getSample (c, k), in.getSample (c, k));
}

TEST (WVNProcessor, EqInCrossfadesOverATenthOfASecond)
{
    // Reference stays in; the other switches out at sample 0 of the second run.
    TolvarWvnAudioProcessor ref, p;
    // Both processors get identical settings and the same warm-up noise (seed 7), so their filter
    // states are equal when p switches.
    for (auto* q : { &ref, &p })
    {
        setSet (*q, 0, 1.0f, 1.0f, 0.8f, 0.5f);
        // Analog off removes noise and hum, so the two processors can differ only through the EQ
        // switch.
        q->parameterSetValue (28, 0.0f);
        prepare (*q);
        auto warm = noise (2, 4800, 0.3f, 7);
        run (*q, warm);
    }

    p.parameterSetValue (29, 0.0f);
    auto in = noise (2, 9600, 0.3f, 9);
    auto a = in, b = in;
    run (ref, a);
    run (p, b);

    double maxDiffDuringFade = 0;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 9600; ++k)
        {
            // e is the weight of the processed signal: 1 - 1/4800 at k = 0, 0.5 at k = 2399 and 0
            // from k = 4799 on, a linear fade over fadeSamples.
            const double e = k < fadeSamples ? 1.0 - (k + 1) / (double) fadeSamples : 0.0;
            // The reference output stands in for the processed signal p would have produced had it
            // stayed in.
            const double expected = e * a.getSample (c, k) + (1.0 - e) * in.getSample (c, k);
            ASSERT_NEAR (b.getSample (c, k), expected, 2e-5) << c << " " << k;
            if (k >= fadeSamples)
            {
                // After the fade the output must be the dry input bit for bit, not just close to
                // it.
                ASSERT_EQ (b.getSample (c, k), in.getSample (c, k));
            }
            if (k < fadeSamples / 2)
                maxDiffDuringFade = std::max (maxDiffDuringFade, (double) std::abs (b.getSample (c, k) - in.getSample (c, k)));
        }

    // Some sample in the first half of the fade must differ from the dry input by over 0.01, so
    // the fade check cannot pass with an EQ that does nothing.
    EXPECT_GT (maxDiffDuringFade, 0.01);
}

// Index 8 is the stereo set's Pad; at 0 the expected gain is 0.1 (-20 dB), and Analog is off so no
// noise or hum is added.
TEST (WVNProcessor, PadAtZeroIsMinus20dB)
{
    TolvarWvnAudioProcessor p;
    p.parameterSetValue (28, 0.0f);
    p.parameterSetValue (8, 0.0f);
    prepare (p);
    auto b = noise (2, 4800, 0.5f);
    const auto in = b;
    run (p, b);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4800; ++k)
            ASSERT_NEAR (b.getSample (c, k), 0.1f * in.getSample (c, k), 1e-6f);
}

TEST (WVNProcessor, MidOnlyProcessingLeavesTheSideUntouchedAndViceVersa)
{
    // Set 1 is the mid set and set 2 the side set; activeSetting times 0.5 selects Mid (1) or Side
    // (2), and sideKept says which component must come through unchanged.
    struct Case { int set; int activeSetting; bool sideKept; };
    for (const auto& c : { Case { 1, 1, true }, Case { 2, 2, false } })
    {
        TolvarWvnAudioProcessor p;
        // The bus layout is set first because the mid/side switch is ignored unless the bus has
        // two channels.
        p.setPlayConfigDetails (2, 2, fs, blockSize);
        p.parameterSetValue (28, 0.0f);
        p.parameterSetValue (27, c.activeSetting * 0.5f);
        // Only the set under test is changed; the other mid/side set keeps its defaults, which
        // leave its component unchanged.
        setSet (p, c.set, 1.0f, 1.0f, 1.0f, 0.6f);
        // Offset 8 is the set's Pad; 0.8 gives -4 dB.
        p.parameterSetValue (c.set * 9 + 8, 0.8f);
        prepare (p);

        auto b = noise (2, 9600, 0.3f);
        const auto in = b;
        run (p, b);

        double changed = 0;
        for (int k = 0; k < 9600; ++k)
        {
            const float l = b.getSample (0, k), r = b.getSample (1, k);
            const float li = in.getSample (0, k), ri = in.getSample (1, k);
            // L - R is twice the side and L + R twice the mid; the component whose set stays at
            // its defaults must match its input within 2e-6.
            const float keptOut = c.sideKept ? l - r : l + r;
            const float keptIn = c.sideKept ? li - ri : li + ri;
            ASSERT_NEAR (keptOut, keptIn, 2e-6f) << k;
            // Tracks the largest change in the processed component, which must exceed 0.05.
            changed = std::max (changed, (double) std::abs ((c.sideKept ? l + r : l - r) - (c.sideKept ? li + ri : li - ri)));
        }
        EXPECT_GT (changed, 0.05);
    }
}

TEST (WVNProcessor, MidSideMatchesTheSetsOnMidAndSide)
{
    // Mid/side operation: L = M' + S', R = M' - S' with M' and S' from their own sets.
    TolvarWvnAudioProcessor p;
    p.setPlayConfigDetails (2, 2, fs, blockSize);
    p.parameterSetValue (28, 0.0f);
    // 0.5 selects Mid, which runs the mid set on the mid signal and the side set on the side
    // signal.
    p.parameterSetValue (27, 0.5f);
    setSet (p, 1, 0.0f, 1.0f, 0.0f, 0.0f);     // mid: high boost
    setSet (p, 2, 1.0f, 0.0f, 0.0f, 0.0f);     // side: high attenuation
    prepare (p);

    const int n = 9600;
    juce::AudioSampleBuffer b (2, n);
    // Each component is a pure tone at its set's frequency, so each set's gain can be measured
    // separately.
    const auto m = sine (6000.0, fs, n, 0.01);    // mid at the boost frequency
    const auto s = sine (15000.0, fs, n, 0.01);   // side at the attenuation corner
    for (int k = 0; k < n; ++k)
    {
        // Encoding L = m + s and R = m - s makes the processor's mid and side exactly m and s.
        b.setSample (0, k, m[(size_t) k] + s[(size_t) k]);
        b.setSample (1, k, m[(size_t) k] - s[(size_t) k]);
    }
    run (p, b);

    std::vector<float> mid ((size_t) n), side ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        // Halving the sum and difference recovers M' and S' from the output channels.
        mid[(size_t) k] = 0.5f * (b.getSample (0, k) + b.getSample (1, k));
        side[(size_t) k] = 0.5f * (b.getSample (0, k) - b.getSample (1, k));
    }

    // RMS over the second half (samples 4800 to 9599) leaves out the filter start-up, and the
    // ratio to the input RMS gives the gain in dB.
    const double midGain = dB (rms (mid.data(), n / 2, n) / rms (m.data(), n / 2, n));
    const double sideGain = dB (rms (side.data(), n / 2, n) / rms (s.data(), n / 2, n));
    // Measured gains must match the setResponse magnitudes for the same amounts within 0.05 dB.
    EXPECT_NEAR (midGain, dB (std::abs (setResponse (1, 0, 3, 1.0, 0.5, 1, 0, 0, 6000.0, fs))), 0.05);
    EXPECT_NEAR (sideGain, dB (std::abs (setResponse (1, 1.0, 3, 0, 0.5, 1, 0, 0, 15000.0, fs))), 0.05);
}

TEST (WVNProcessor, NormalToMidCrossfadesOverATenthOfASecond)
{
    // The stereo set cuts the highs, the mid and side sets are flat: the switch fades from
    // the stereo result to the untouched signal.
    TolvarWvnAudioProcessor ref, p;
    for (auto* q : { &ref, &p })
    {
        q->parameterSetValue (28, 0.0f);
        // The stereo set gets full hi attenuation and nothing else; the mid and side sets keep
        // their flat defaults.
        setSet (*q, 0, 1.0f, 0.0f, 0.0f, 0.0f);
        prepare (*q);
        auto warm = noise (2, 4800, 0.3f, 3);
        run (*q, warm);
    }

    // Selecting Mid on a prepared stereo bus starts the mid/side crossfade at once.
    p.parameterSetValue (27, 0.5f);
    EXPECT_TRUE (p.midSideMix.isRamping());
    auto in = noise (2, 9600, 0.3f, 4);
    auto a = in, b = in;
    run (ref, a);
    run (p, b);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 9600; ++k)
        {
            // m is the weight of the mid/side result: 1/4800 at k = 0, rising linearly to 1 at k =
            // 4799 and staying there.
            const double m = k < fadeSamples ? (k + 1) / (double) fadeSamples : 1.0;
            // The stereo reference a is the result before the switch; because the mid/side sets
            // are flat, the result after it is the dry input.
            const double expected = (1.0 - m) * a.getSample (c, k) + m * in.getSample (c, k);
            ASSERT_NEAR (b.getSample (c, k), expected, 2e-5) << c << " " << k;
        }

    // Half-way the output is still clearly between the two.
    EXPECT_GT (std::abs (a.getSample (0, 2400) - in.getSample (0, 2400)), 0.0f);

    // Mid -> Side neither fades nor changes the processing.
    p.parameterSetValue (27, 1.0f);
    // By now the fade has finished; going from Mid to Side keeps target 1.0 and starts no new
    // ramp.
    EXPECT_FALSE (p.midSideMix.isRamping());
    EXPECT_EQ (p.midSideMix.target, 1.0);
}

TEST (WVNProcessor, MonoBusStaysNormal)
{
    TolvarWvnAudioProcessor p, ref;
    for (auto* q : { &p, &ref })
    {
        q->parameterSetValue (28, 0.0f);
        setSet (*q, 0, 0.5f, 0.7f, 0.3f, 0.3f);
        // Both processors are prepared on a one-channel bus with the same stereo-set amounts.
        prepare (*q, 1);
    }
    EXPECT_EQ (p.numInputChannels, 1);

    // A mid-set change does not retune the mid filters on a mono bus.
    const auto before = p.midFilters.channels[0]->hiBoostPeak.crossfade.rampRemaining;
    // Index 11 is the mid set's hi boost; the value is stored in eqSettings[1] but the mid
    // filter's crossfade counter must not move.
    p.parameterSetValue (9 + 2, 1.0f);
    EXPECT_EQ (p.midFilters.channels[0]->hiBoostPeak.crossfade.rampRemaining, before);
    EXPECT_EQ (p.eqSettings[1].hiBoost, 1.0);

    // Program 7 stores Side, but processing stays normal (stereo set, here the default: flat).
    p.setCurrentProgram (7);
    ref.setCurrentProgram (7);
    EXPECT_EQ (p.activeChannel, 2);

    // a and b start as the same mono noise and both processors run the same program, so their
    // outputs must match sample for sample.
    auto a = noise (1, 9600, 0.3f), b = a;
    run (p, a);
    run (ref, b);
    // On a mono bus the program's Side choice must not move the mid/side mix away from normal.
    EXPECT_EQ (p.midSideMix.target, 0.0);
    EXPECT_FALSE (p.midSideMix.isRamping());
    for (int k = 0; k < 9600; ++k)
        ASSERT_EQ (a.getSample (0, k), b.getSample (0, k));
}

TEST (WVNProcessor, ProgramSevenSwitchesToMidSideWithOnlyTheSideBlock)
{
    TolvarWvnAudioProcessor p;
    prepare (p);
    // On a prepared stereo bus program 7 sets activeChannel to 2 and starts the mid/side ramp.
    p.setCurrentProgram (7);
    EXPECT_EQ (p.activeChannel, 2);
    EXPECT_TRUE (p.midSideMix.isRamping());
    // The program leaves Analog on, so it is switched off here to keep noise and hum out of the
    // equality check.
    p.parameterSetValue (28, 0.0f);

    // Equal left and right (no side): once settled, the side set gets silence and both
    // channels carry the mid signal.
    auto b = noise (1, 19200, 0.2f);
    juce::AudioSampleBuffer st (2, 19200);
    // Both channels copy the same mono noise, so the side signal is zero.
    st.copyFrom (0, 0, b, 0, 0, 19200);
    st.copyFrom (1, 0, b, 0, 0, 19200);
    run (p, st);
    // Only the second 0.2 s is checked, after the crossfades have finished; there L and R must be
    // exactly equal.
    for (int k = 9600; k < 19200; ++k)
        ASSERT_EQ (st.getSample (0, k), st.getSample (1, k));
}

TEST (WVNProcessor, AnalogOffStopsNoiseAndHumAndFadesTheTransformer)
{
    TolvarWvnAudioProcessor p;
    prepare (p);
    // Analog is on by default, so a silent input still produces output.
    juce::AudioSampleBuffer silence (2, 9600);
    silence.clear();
    run (p, silence);
    EXPECT_GT (silence.getMagnitude (0, 4800, 4800), 0.0f);   // noise and hum while on

    // Switching Analog off clears boost saturation on the stereo filters immediately, before any
    // audio is processed.
    p.parameterSetValue (28, 0.0f);
    EXPECT_FALSE (p.stereoFilters.boostSaturation);
    juce::AudioSampleBuffer after (2, 9600);
    after.clear();
    run (p, after);
    // Only the decaying filter tails remain, well below the noise floor (3.5e-5 / drive).
    EXPECT_LT (after.getMagnitude (0, 0, 9600), 1e-6f);
    // The noise level seen while Analog was on is above 3e-6, so the 1e-6 bound after switching
    // off is a real drop.
    EXPECT_GT (silence.getMagnitude (0, 4800, 4800), 3e-6f);
}

TEST (WVNProcessor, MoreThanTwoChannelsAreProcessedAlike)
{
    TolvarWvnAudioProcessor p;
    setSet (p, 0, 1.0f, 1.0f, 1.0f, 1.0f);
    prepare (p, 4);
    p.parameterSetValue (29, 0.0f);   // EQ In fading: dry copies of all four channels in use
    p.parameterSetValue (28, 0.0f);   // Analog fading: the transformer's dry share per channel
    p.parameterSetValue (27, 1.0f);   // ignored: not a two-channel bus
    EXPECT_TRUE (p.eqIn.isRamping());
    EXPECT_TRUE (p.analog.isRamping());

    // Every channel gets the same noise; with shared settings all four outputs must then equal
    // channel 0 exactly, through both fades.
    auto one = noise (1, 9600, 0.3f);
    juce::AudioSampleBuffer b (4, 9600);
    for (int c = 0; c < 4; ++c)
        b.copyFrom (c, 0, one, 0, 0, 9600);
    run (p, b);

    for (int c = 1; c < 4; ++c)
        for (int k = 0; k < 9600; ++k)
            ASSERT_EQ (b.getSample (c, k), b.getSample (0, k)) << c << " " << k;
}

TEST (WVNProcessor, ExtraOutputChannelsAreCleared)
{
    TolvarWvnAudioProcessor p;
    // One input and two outputs: the second output channel has no input to carry and must come out
    // silent.
    p.setPlayConfigDetails (1, 2, fs, blockSize);
    p.prepareToPlay (fs, blockSize);
    auto b = noise (2, 960, 0.5f);
    run (p, b);
    EXPECT_EQ (b.getMagnitude (1, 0, 960), 0.0f);
    // Channel 0 still carries signal, so the silence on channel 1 comes from clearing and not from
    // muting everything.
    EXPECT_GT (b.getMagnitude (0, 0, 960), 0.0f);
}

TEST (WVNProcessor, LowSampleRatesStayFiniteAndBounded)
{
    for (double rate : { 8000.0, 11025.0, 22050.0 })
    {
        TolvarWvnAudioProcessor p;
        // All three sets get full amounts, the highest hi attenuation and hi frequency settings
        // (offsets 0 and 3) and the lowest hi bandwidth (offset 4), the most demanding filters at
        // each low rate.
        for (int set = 0; set < 3; ++set)
        {
            setSet (p, set, 1.0f, 1.0f, 1.0f, 1.0f);
            p.parameterSetValue (set * 9, 1.0f);
            p.parameterSetValue (set * 9 + 3, 1.0f);
            p.parameterSetValue (set * 9 + 4, 0.0f);
        }
        prepare (p, 2, rate, 256);
        // One second of noise at amplitude 0.5 in 256-sample blocks; every output sample must be
        // finite and below 20 in magnitude.
        auto b = noise (2, (int) rate, 0.5f);
        run (p, b, 256);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < b.getNumSamples(); ++k)
                ASSERT_TRUE (std::isfinite (b.getSample (c, k)) && std::abs (b.getSample (c, k)) < 20.0f) << rate;
    }
}

TEST (WVNProcessor, BlocksUpToThePreparedSizeReuseTheScratchMemory)
{
    TolvarWvnAudioProcessor p;
    prepare (p, 2, fs, 512);
    // EQ In, mid/side and Analog all start fading, so the first block uses rampBuffer.
    p.parameterSetValue (29, 0.0f);
    p.parameterSetValue (27, 0.5f);
    p.parameterSetValue (28, 0.0f);
    auto b = noise (2, 512, 0.3f);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    // Scratch pointer after the full 512-sample block, compared with the pointer after each later
    // block.
    const float* scratch = p.rampBuffer.getReadPointer (0);

    // Block sizes from 1 up to the prepared 512, in mixed order, must all reuse the same scratch
    // memory.
    for (int n : { 64, 511, 1, 512, 100 })
    {
        juce::AudioSampleBuffer view (b.getArrayOfWritePointers(), 2, 0, n);
        p.processBlock (view, midi);
        EXPECT_EQ (p.rampBuffer.getReadPointer (0), scratch) << n;
    }
}

//==============================================================================
TEST (WVNState, RoundTripRestoresEveryParameter)
{
    TolvarWvnAudioProcessor a;
    a.setPlayConfigDetails (2, 2, fs, blockSize);
    // Seeded values in [0, 1] for all 30 parameters make the round trip repeatable.
    std::mt19937 gen (5);
    std::uniform_real_distribution<float> dist (0.0f, 1.0f);
    for (int i = 0; i < 30; ++i)
        a.parameterSetValue (i, dist (gen));
    // Set after the stereo layout, so Side (activeChannel 2) is accepted and saved.
    a.parameterSetValue (27, 1.0f);

    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    const auto* bytes = static_cast<const char*> (blob.getData());
    ASSERT_GT (blob.getSize(), 9u);
    // The blob opens with a four-byte tag, then a four-byte little-endian length, then the XML
    // text.
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // The text is followed by a terminating zero byte.
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    const juce::String text (juce::CharPointer_UTF8 (bytes + 8));
    EXPECT_TRUE (text.startsWith ("<VRTWVN500SETTINGS Version=\"1.2.0\" HiAttenFreq=\"")) << text;
    EXPECT_TRUE (text.endsWith ("\"/>")) << text;
    // The length field equals the blob size minus 9 (8 header bytes plus the terminator), e.g. 500
    // bytes of XML give a 509-byte blob.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), blob.getSize() - 9);
    // Side is written as ActiveChannel "1"; restoring it gives activeChannel 2 again, as checked
    // below.
    EXPECT_TRUE (text.contains (" ActiveChannel=\"1\" "));

    TolvarWvnAudioProcessor b;
    // The stereo layout comes before the restore so the saved Side setting is accepted.
    b.setPlayConfigDetails (2, 2, fs, blockSize);
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ (b.parameterGetValue (i), a.parameterGetValue (i)) << i;
    EXPECT_EQ (b.activeChannel, 2);
}

TEST (WVNState, OldStatesRemapTheAmounts)
{
    // A lower-case tag and version 1.0.9 are still accepted, and the amounts are treated as old
    // values to remap.
    juce::XmlElement xml ("vrtwvn500settings");
    xml.setAttribute ("Version", "1.0.9");
    xml.setAttribute ("HiBoost", 0.1);
    xml.setAttribute ("LoAttenS", 0.5);
    xml.setAttribute ("HiAtten", 0.1);
    xml.setAttribute ("HiFreq", 10.0);          // out of range: kept inside the table
    xml.setAttribute ("ActiveChannel", 4.0);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);

    TolvarWvnAudioProcessor p;
    p.setPlayConfigDetails (2, 2, fs, blockSize);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    // HiBoost 0.1 restores as 0.4, the normalised value whose taper is 0.1: max(2.125·0.4 − 1.125,
    // 0.25·0.4) = 0.1.
    EXPECT_NEAR (p.parameterGetValue (2), 0.4f, 1e-6);
    // Index 25 is the side set's low attenuation; old 0.5 becomes (0.5 + 1.125) / 2.125 ≈ 0.765,
    // whose taper is 2.125·0.765 − 1.125 = 0.5.
    EXPECT_NEAR (p.parameterGetValue (25), (float) ((0.5 + 1.125) / 2.125), 1e-6);
    EXPECT_NEAR (p.parameterGetValue (1), 0.1f, 1e-6);       // not a tapered amount
    // HiFreq 10 is limited to 6, the last of the seven positions.
    EXPECT_EQ (p.eqSettings[0].hiFreq, 6);
    EXPECT_EQ (p.activeChannel, 2);
    EXPECT_NEAR (p.parameterGetValue (8), 1.0f, 1e-6);        // missing: default

    // Missing version counts as old too.
    juce::XmlElement noVersion ("VRTWVN500SETTINGS");
    noVersion.setAttribute ("LoBoost", 0.1);
    // copyXmlToBinary overwrites blob, so the earlier state does not carry over.
    juce::AudioProcessor::copyXmlToBinary (noVersion, blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    // Without a Version attribute, LoBoost 0.1 is remapped to 0.4 like any old state.
    EXPECT_NEAR (p.parameterGetValue (5), 0.4f, 1e-6);
}

TEST (WVNState, UnrecognisedBlobsChangeNothing)
{
    // ClockedModule lets the test move the processor's clock through now.
    ClockedModule<TolvarWvnAudioProcessor> p;
    p.parameterSetValue (1, 0.3f);

    juce::XmlElement other ("CORVEXSETTINGS");
    other.setAttribute ("HiAtten", 0.9);
    juce::MemoryBlock wrongTag;
    juce::AudioProcessor::copyXmlToBinary (other, wrongTag);

    // A correct tag with a zero length and no text.
    const char shortBlob[] { 'V', 'C', '2', '!', 0, 0, 0, 0 };
    // An unknown tag with otherwise well-formed length and text.
    const char garbage[] { 'x', 'y', 'z', '!', 5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0 };

    p.setStateInformation (wrongTag.getData(), (int) wrongTag.getSize());
    p.setStateInformation (shortBlob, (int) sizeof (shortBlob));
    p.setStateInformation (garbage, (int) sizeof (garbage));
    p.setStateInformation (nullptr, 0);
    // None of the four blobs, including the null one, changes the hi attenuation set before them.
    EXPECT_NEAR (p.parameterGetValue (1), 0.3f, 1e-7);

    // The restore still starts the program guard.
    p.now += VRTModuleProcessor::programGuardMs - 1;
    p.setCurrentProgram (1);
    EXPECT_EQ (p.getCurrentProgram(), 1);
    EXPECT_NEAR (p.parameterGetValue (1), 0.3f, 1e-7);
}
