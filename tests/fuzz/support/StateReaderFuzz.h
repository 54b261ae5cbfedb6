// The invariants every state reader is fuzzed for:
// - nothing the reader refuses changes the state;
// - after any other input every host-facing value is in 0..1 (NaN fails), saving, restoring
//   that and saving again gives the same bytes, and a block of audio stays finite;
// - no JUCE assertion is logged.
// A broken invariant aborts, so libFuzzer keeps the input.
#pragma once

#include "FuzzSupport.h"
#include "engine/modules/VRTModuleSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fuzz
{
struct AbortOnAssertion final : juce::Logger
{
    AbortOnAssertion()            { juce::Logger::setCurrentLogger (this); }
    ~AbortOnAssertion() override  { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        check (! message.startsWith ("JUCE Assertion failure"), "no JUCE assertion");
    }
};

constexpr int blockSize = 32;

inline juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

inline std::vector<float> valuesOf (juce::AudioProcessor& p)
{
    std::vector<float> values;

    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

// Reads one input into p, whose parameter values are `before`; true when p took it.
inline bool readState (juce::AudioProcessor& p, const std::vector<float>& before, const uint8_t* data, size_t size)
{
    static AbortOnAssertion logger;

    const int sizeInBytes = (int) std::min (size, (size_t) 1 << 30);
    p.setStateInformation (data, sizeInBytes);

    if (! VRTSettingsElement::fromBlob (data, sizeInBytes))
    {
        check (valuesOf (p) == before, "a refused state changes nothing");
        return false;
    }

    for (auto* parameter : p.getParameters())
    {
        const float v = parameter->getValue();
        check (v >= 0.0f && v <= 1.0f, "host values in 0..1");
    }

    const auto saved = stateOf (p);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    check (stateOf (p) == saved, "save, restore, save gives the same state");

    juce::AudioSampleBuffer audio (2, blockSize);

    for (int n = 0; n < blockSize; ++n)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, n, 0.5f * std::sin (0.07f * (float) (n + 13 * c)));

    juce::MidiBuffer midi;
    p.processBlock (audio, midi);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < blockSize; ++n)
            check (std::isfinite (audio.getSample (c, n)), "finite audio");

    return true;
}

// One prepared processor for the whole run. Each input starts from the state it had when made:
// after an input it took, that state is restored first.
template <typename Processor>
struct Subject
{
    explicit Subject (std::unique_ptr<Processor> made) : processor (std::move (made))
    {
        processor->prepareToPlay (48000.0, blockSize);
        defaults = stateOf (*processor);
        defaultValues = valuesOf (*processor);
    }

    int read (const uint8_t* data, size_t size)
    {
        if (changed)
        {
            processor->setStateInformation (defaults.getData(), (int) defaults.getSize());
            check (stateOf (*processor) == defaults, "the first state restores exactly");
        }

        changed = readState (*processor, defaultValues, data, size);
        return 0;
    }

    std::unique_ptr<Processor> processor;
    juce::MemoryBlock defaults;
    std::vector<float> defaultValues;
    bool changed = false;
};
} // namespace fuzz
