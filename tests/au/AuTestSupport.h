/*
 * Shared helpers for the Audio Unit tests. A single module is loaded once and reused, and a test
 * signal is computed from channel and frame alone. `signalInput` feeds that signal at each
 * render's sample time, and `openReady` opens a unit by either path, sets matching float formats
 * on both sides, installs that callback and initialises. `DirectStrip` runs the same processor
 * with the same signal and no Audio Unit layer, so its output can be compared bit for bit with a
 * unit's output through `firstDifference`. `EachPath` runs a test once per path.
 */
#pragma once

#include "AuHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

// Declared so that `juce::createPluginFilterOfType`, from the included header, can reach the
// plugin's factory.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace au_test
{
using auhost::Path;
using auhost::Unit;

constexpr double kSampleRate = 48000.0;
constexpr UInt32 kMaxFrames = 1156;
constexpr int kNumParameters = 62;

inline auhost::Module& module()
{
    // A function-local static is built on the first call, with initialisation that is thread-safe,
    // and is then shared by every test in the process.
    static auhost::Module m (CORVEX_AU_MODULE);
    return m;
}

inline const char* pathName (Path p) { return p == Path::componentManager ? "ComponentManager" : "PlugInInterface"; }

// Test signal: two sines and a little noise from a fixed hash, per channel and frame.
inline float signal (UInt32 channel, UInt64 frame)
{
    // The first sine moves up 110 Hz per channel: channel 0 is 220 Hz and channel 1 is 330 Hz.
    const double t = (double) frame / kSampleRate;
    const UInt32 h = (UInt32) (frame * 2654435761u) ^ (channel * 40503u);
    // `h % 2001` lies in 0..2000, so the noise term spans -0.05..0.05, and the sum never exceeds
    // 0.65 in magnitude.
    return (float) (0.4 * std::sin (2 * M_PI * (220.0 + 110.0 * channel) * t) + 0.2 * std::sin (2 * M_PI * 3150.0 * t)
                    + 0.05 * ((double) (h % 2001) / 1000.0 - 1.0));
}

// Feeds the unit's input with `signal` at the time stamp's sample time.
inline OSStatus signalInput (void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* timeStamp, UInt32, UInt32 frames,
                             AudioBufferList* data)
{
    // Each buffer is treated as one channel of 32-bit floats holding at least `frames` samples.
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
    {
        auto* samples = static_cast<float*> (data->mBuffers[c].mData);
        for (UInt32 n = 0; n < frames; ++n)
            samples[n] = signal (c, (UInt64) timeStamp->mSampleTime + n);
    }
    return noErr;
}

inline AudioTimeStamp timeAt (UInt64 sampleTime)
{
    // Zero-initialised, so only the sample time is marked valid.
    AudioTimeStamp t {};
    t.mSampleTime = (double) sampleTime;
    t.mFlags = kAudioTimeStampSampleTimeValid;
    return t;
}

// Opens, sets `channels` at kSampleRate on both sides, feeds `signalInput`, initialises.
inline std::unique_ptr<Unit> openReady (Path path, UInt32 channels = 2)
{
    auto unit = std::make_unique<Unit> (module(), path);
    // These are EXPECT rather than ASSERT checks, so a failing step is recorded and the unit is
    // still returned.
    EXPECT_EQ (unit->openStatus(), noErr);
    const auto format = auhost::floatFormat (kSampleRate, channels);
    EXPECT_EQ (unit->set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format), noErr);
    EXPECT_EQ (unit->set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format), noErr);
    const AURenderCallbackStruct input { &signalInput, nullptr };
    EXPECT_EQ (unit->set (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, input), noErr);
    EXPECT_EQ (unit->initialize(), noErr);
    return unit;
}

// The strip as the Audio Unit adapter drives it, without the Audio Unit layer.
struct DirectStrip
{
    explicit DirectStrip (int channels, UInt32 maxFrames = kMaxFrames)
        : strip (juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_AudioUnit)), numChannels (channels)
    {
        // The channel layout and block size are set before `prepareToPlay`, which then sees them.
        strip->setPlayConfigDetails (channels, channels, kSampleRate, (int) maxFrames);
        strip->prepareToPlay (kSampleRate, (int) maxFrames);
    }

    // Processes `frames` of `signal` from `start` into `out` (channel-major).
    void process (UInt64 start, UInt32 frames, std::vector<std::vector<float>>& out)
    {
        std::vector<float*> data;
        for (int c = 0; c < numChannels; ++c)
        {
            // `out` must already hold `numChannels` vectors. Only their lengths are changed here.
            out[(size_t) c].resize (frames);
            for (UInt32 n = 0; n < frames; ++n)
                out[(size_t) c][n] = signal ((UInt32) c, start + n);
            data.push_back (out[(size_t) c].data());
        }
        // The buffer wraps `out`'s storage, so `processBlock` overwrites the input with the result
        // in place.
        juce::AudioBuffer<float> buffer (data.data(), numChannels, (int) frames);
        juce::MidiBuffer midi;
        strip->processBlock (buffer, midi);
    }

    void setValue (int index, float normalised) { strip->getParameters()[index]->setValue (normalised); }

    std::unique_ptr<juce::AudioProcessor> strip;
    int numChannels;
};

// Index of the first sample that differs in its bits, or -1.
inline long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Vectors of different lengths are reported as differing at index 0.
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;
    return -1;
}

class EachPath : public ::testing::TestWithParam<Path>
{
};
} // namespace au_test
