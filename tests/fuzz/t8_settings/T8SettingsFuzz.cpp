// The compressor module's own settings reader (its setStateInformation).
#include "../support/StateReaderFuzz.h"

#include "engine/modules/TolvarT8PluginProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static fuzz::Subject<TolvarT8::Nqet8AudioProcessor> module (std::make_unique<TolvarT8::Nqet8AudioProcessor>());
    return module.read (data, size);
}
