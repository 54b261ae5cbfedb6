// The preamplifier/equaliser module's own settings reader (its setStateInformation).
#include "../support/StateReaderFuzz.h"

#include "engine/modules/TolvarR4PluginProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static fuzz::Subject<TolvarR4::Tr4500AudioProcessor> module (std::make_unique<TolvarR4::Tr4500AudioProcessor>());
    return module.read (data, size);
}
