// corvex-render's WAV input (openWav), as a user hands it any file: refused with a RenderError,
// or read to its end.
#include "RenderHost.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::TemporaryFile file ("wav");

    if (! file.getFile().replaceWithData (data, size))
        return 0;

    try
    {
        auto source = renderhost::openWav (file.getFile());
        constexpr int blockSize = 1024;
        juce::AudioBuffer<float> block (2, blockSize);

        for (juce::int64 done = 0; done < source->length; done += blockSize)
            source->read (block, (int) juce::jmin ((juce::int64) blockSize, source->length - done));
    }
    catch (const renderhost::RenderError&)
    {
    }

    return 0;
}
