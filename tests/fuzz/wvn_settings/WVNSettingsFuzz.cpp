// The passive equaliser module's own settings reader (its setStateInformation).
#include "../support/StateReaderFuzz.h"

#include "engine/modules/TolvarWVNPluginProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static fuzz::Subject<TolvarWVN::TolvarWvnAudioProcessor> module (std::make_unique<TolvarWVN::TolvarWvnAudioProcessor>());
    return module.read (data, size);
}
