// Rendering through the Audio Unit entry against the strip driven directly, at 64 and 512
// frames: the same input, the same strip settings, stereo 48 kHz.
#include "AuHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// Declaration of the plug-in factory that juce::createPluginFilterOfType calls to build the strip
// for the direct path.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double sampleRate = 48000.0;
// Both paths are prepared for this same maximum while rendering 64 or 512 frames per call, so
// their preparation matches.
constexpr UInt32 maxFrames = 1156;

// Pairs of parameter index and normalised value, applied to both paths alike; the index is used as
// the Audio Unit parameter ID on the entry path.
const std::pair<int, float> settings[] { { 0, 0.6f }, { 3, 0.5f }, { 5, 0.4f }, { 12, 1.0f }, { 17, 0.7f }, { 33, 0.5f } };

float sample (UInt32 channel, UInt64 frame)
{
    // Channel c is a sine at 440 + 110c Hz (440 left, 550 right) at amplitude 0.5; the frame wraps
    // every 48000 frames, one second, where both frequencies complete whole cycles, so the wrap is
    // seamless.
    return 0.5f * (float) std::sin (2.0 * M_PI * (440.0 + channel * 110.0) * (double) (frame % 48000) / sampleRate);
}

OSStatus input (void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* t, UInt32, UInt32 frames, AudioBufferList* data)
{
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        for (UInt32 n = 0; n < frames; ++n)
            static_cast<float*> (data->mBuffers[c].mData)[n] = sample (c, (UInt64) t->mSampleTime + n);
    return noErr;
}

void reportRealtimeFactor (benchmark::State& state, UInt32 frames)
{
    // kIsRate divides by elapsed time, giving seconds of audio per second of CPU; 1000 iterations
    // of 512 frames is 512000 / 48000, about 10.7 s of audio.
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * frames / sampleRate, benchmark::Counter::kIsRate);
}

void BM_StripDirect (benchmark::State& state)
{
    const auto frames = (UInt32) state.range (0);
    auto strip = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_AudioUnit);
    for (auto [index, value] : settings)
        strip->getParameters()[index]->setValue (value);
    strip->setPlayConfigDetails (2, 2, sampleRate, (int) maxFrames);
    strip->prepareToPlay (sampleRate, (int) maxFrames);

    juce::AudioBuffer<float> buffer (2, (int) frames);
    juce::MidiBuffer midi;
    UInt64 time = 0;
    for (auto _ : state)
    {
        for (UInt32 c = 0; c < 2; ++c)
            for (UInt32 n = 0; n < frames; ++n)
                buffer.getWritePointer ((int) c)[n] = sample (c, time + n);
        {
            const juce::ScopedNoDenormals noDenormals; // as the Audio Unit render call sets it
            strip->processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        // Advancing by the block keeps the sine continuous across blocks, as t.mSampleTime does on
        // the entry path.
        time += frames;
    }
    reportRealtimeFactor (state, frames);
}

void BM_AudioUnitEntry (benchmark::State& state)
{
    const auto frames = (UInt32) state.range (0);
    // Static, so the module is loaded once and stays loaded for both the 64 and 512 runs.
    static auhost::Module module (CORVEX_AU_MODULE);
    auhost::Unit unit (module, auhost::Path::plugInInterface);
    const auto format = auhost::floatFormat (sampleRate, 2);
    unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format);
    unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format);
    const AURenderCallbackStruct callback { &input, nullptr };
    unit.set (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback);
    for (auto [index, value] : settings)
        unit.setParameter ((AudioUnitParameterID) index, kAudioUnitScope_Global, 0, value, 0);
    // SkipWithError before the timed loop makes the library run no iterations and report the
    // message instead.
    if (unit.initialize() != noErr)
        state.SkipWithError ("initialise failed");

    auhost::Buffers out (2, frames);
    AudioTimeStamp t {};
    // The input callback reads only mSampleTime, so that is the only field marked valid.
    t.mFlags = kAudioTimeStampSampleTimeValid;
    for (auto _ : state)
    {
        AudioUnitRenderActionFlags flags = 0;
        unit.render (&flags, &t, 0, frames, &out.reset (frames));
        benchmark::DoNotOptimize (out.samples[0][0]);
        t.mSampleTime += frames;
    }
    reportRealtimeFactor (state, frames);
}
} // namespace

BENCHMARK (BM_StripDirect)->Arg (64)->Arg (512);
BENCHMARK (BM_AudioUnitEntry)->Arg (64)->Arg (512);
