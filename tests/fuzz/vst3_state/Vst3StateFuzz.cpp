// Whole VST3 states handed to the built bundle through its own interfaces, as a host hands a
// saved session back: to the component (setState), then to the edit controller
// (setComponentState, setState). Invariants:
// - each call restores (kResultTrue) or refuses (kResultFalse); the controller takes exactly
//   the component states the component takes, and as its own state only an empty one (it
//   saves none);
// - a refused state changes nothing: the component saves the same bytes as before and the
//   controller holds the same values;
// - after a restored state every controller value is in 0..1, and what the component saves
//   then restores to the same bytes.
// The seeds are the component streams of the plug-in's saved states (default, factory
// programs, the wrapper's bypass on, the plug-in's blob without the framework's private
// section) and two damaged ones: a private section's size and a property count too large.
#include "../support/FuzzSupport.h"
#include "Vst3Module.h"

#include <cmath>
#include <cstdio>

namespace
{
using fuzz::check;

struct Subject
{
    Subject()
    {
        if (! module.ok())
            std::fprintf (stderr, "%s\n", module.error.c_str());

        check (module.ok() && instance.ok(), "the bundle loads and connects");
        defaults = instance.getState();
        check (! defaults.empty(), "the component saves a state");
        check (instance.setComponentState (defaults) == Steinberg::kResultTrue, "the controller takes the default state");
        defaultValues = instance.controllerValues();
    }

    // Back to the defaults after an input that was restored.
    void reset()
    {
        check (instance.setState (defaults) == Steinberg::kResultTrue
                   && instance.setComponentState (defaults) == Steinberg::kResultTrue
                   && instance.getState() == defaults,
               "the default state restores exactly");
    }

    vst3_module::Module module { CORVEX_VST3_BUNDLE };
    vst3_module::Instance instance { module };
    vst3_module::Bytes defaults;
    std::vector<double> defaultValues;
};
} // namespace

CORVEX_FUZZ_SUBJECT_AT_START (Subject)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& subject = fuzz::subject<Subject>();
    auto& instance = subject.instance;

    const vst3_module::Bytes input (data, data + size);
    const auto taken = instance.setState (input);
    check (taken == Steinberg::kResultTrue || taken == Steinberg::kResultFalse, "the component restores or refuses");
    check (instance.setComponentState (input) == taken, "the controller takes what the component takes");
    check (instance.setControllerState (input) == (input.empty() ? Steinberg::kResultTrue : Steinberg::kResultFalse),
           "the controller restores only an empty state of its own");

    if (taken == Steinberg::kResultFalse)
    {
        check (instance.getState() == subject.defaults, "a refused state changes no saved byte");
        check (instance.controllerValues() == subject.defaultValues, "a refused state changes no controller value");
        return 0;
    }

    for (const double v : instance.controllerValues())
        check (std::isfinite (v) && v >= 0.0 && v <= 1.0, "controller values in 0..1");

    const auto saved = instance.getState();
    check (instance.setState (saved) == Steinberg::kResultTrue && instance.getState() == saved,
           "a saved state restores to the same bytes");

    subject.reset();
    return 0;
}
