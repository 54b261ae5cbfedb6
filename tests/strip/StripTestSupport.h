/*
 * Support code for the strip tests: strips are built as a format wrapper would build them, and one
 * variant lets a test set the millisecond clock behind the program guard. Parameters are read and
 * written by host index with normalised values, and the module chain is read back as ids. Raw
 * state blobs are built and unpacked around arbitrary text, and a listener records every host
 * notification in order. Test audio is a pair of sines computed from absolute sample positions, so
 * successive blocks join smoothly.
 */
#pragma once

#include "engine/PluginProcessor.h"
#include "engine/TolvarCorvexParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace strip_test
{
using Strip = DedodorOzideAudioProcessor;
using WrapperType = juce::AudioProcessor::WrapperType;

// Creates the strip the way a format wrapper does.
inline std::unique_ptr<Strip> createStrip (WrapperType type = juce::AudioProcessor::wrapperType_VST3)
{
    // The wrapper type is static state read during construction; it is reset to Undefined
    // afterwards so later constructions are not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    auto* strip = dynamic_cast<Strip*> (processor.get());
    EXPECT_NE (strip, nullptr);
    // Ownership leaves the base-typed pointer before it is rewrapped, so the object is not deleted
    // twice.
    processor.release();
    return std::unique_ptr<Strip> (strip);
}

// The strip with the program guard's clock in the test's hand: it reads `now`, in milliseconds.
struct ClockedStrip : Strip
{
    // The program guard reads this instead of the real clock.
    juce::uint32 currentTimeMs() const noexcept override { return now; }

    // Milliseconds; tests may set any value, including one near the 32-bit wrap.
    juce::uint32 now = 1000;
};

inline std::unique_ptr<ClockedStrip> createClockedStrip (WrapperType type = juce::AudioProcessor::wrapperType_VST3)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    // Built directly, not through the factory, so that the clock override is the object's real
    // type.
    auto strip = std::make_unique<ClockedStrip>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return strip;
}

inline juce::AudioProcessorParameter& hostParameter (juce::AudioProcessor& p, int index)
{
    // index is the host-visible index, e.g. 61 for Order.
    return *p.getParameters()[index];
}

inline float value (juce::AudioProcessor& p, int index)          { return hostParameter (p, index).getValue(); }
// v is normalised to 0 to 1, as AudioProcessorParameter::setValue expects.
inline void setValue (juce::AudioProcessor& p, int index, float v) { hostParameter (p, index).setValue (v); }

// Slots of "Order" permutation k, written out from the chain table.
inline std::vector<int> chainOf (const Strip& strip)
{
    // Slot entries are module ids: 0 pre, 1 comp, 2 eq.
    return { strip.moduleOrder[0], strip.moduleOrder[1], strip.moduleOrder[2] };
}

// A state blob around arbitrary text: "VC2!", the little-endian length, the text, a zero byte.
inline juce::MemoryBlock makeBlob (const std::string& text, juce::uint32 magic = 0x21324356u)
{
    juce::MemoryBlock blob;
    const auto n = (juce::uint32) text.size();
    // Four magic bytes, low byte first, then the length in little-endian; e.g. "ab" gives length
    // bytes 02 00 00 00.
    const juce::uint8 header[] { (juce::uint8) (magic & 0xff), (juce::uint8) ((magic >> 8) & 0xff),
                                 (juce::uint8) ((magic >> 16) & 0xff), (juce::uint8) (magic >> 24),
                                 (juce::uint8) (n & 0xff), (juce::uint8) ((n >> 8) & 0xff),
                                 (juce::uint8) ((n >> 16) & 0xff), (juce::uint8) (n >> 24) };
    blob.append (header, sizeof (header));
    blob.append (text.data(), text.size());
    const char zero = 0;
    // The terminating zero makes the blob 8 + n + 1 bytes long.
    blob.append (&zero, 1);
    return blob;
}

inline std::string blobText (const juce::MemoryBlock& blob)
{
    // Anything shorter than the 8-byte header plus terminator yields an empty string.
    if (blob.getSize() < 9)
        return {};

    // Skips the header and drops the final byte, so blobText (makeBlob ("ab")) is "ab".
    return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}

// Records what the strip tells its host.
struct HostListener final : juce::AudioProcessorListener
{
    struct Change { int index; float value; };

    // Every change is kept in arrival order; tests read the last one for an index.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { changes.push_back ({ index, v }); }
    // Counts every such call, whatever the details.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override        { ++displayUpdates; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestureBegins.push_back (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override   { gestureEnds.push_back (index); }

    std::vector<Change> changes;
    std::vector<int> gestureBegins, gestureEnds;
    int displayUpdates = 0;
};

// Stereo test signal: two sines at different frequencies and levels.
inline void fillSignal (juce::AudioSampleBuffer& buffer, int startSample, double sampleRate, float level = 0.5f)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int k = 0; k < buffer.getNumSamples(); ++k)
        {
            // Time comes from the absolute sample index, so a block starting at 64 continues the
            // previous one.
            const double t = (double) (startSample + k) / sampleRate;
            // Channel 0 carries 220 Hz and every other channel 330 Hz.
            const double f = c == 0 ? 220.0 : 330.0;
            // Each channel's peak amplitude is level.
            buffer.setSample (c, k, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * f * t));
        }
}
} // namespace strip_test
