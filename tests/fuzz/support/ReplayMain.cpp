// Runs every file of the folders (or the files) named on the command line through the fuzz
// target once: the seed corpus as a regression test, without libFuzzer.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
juce::Array<juce::File> inputsOf (const juce::File& path)
{
    if (path.existsAsFile())
        return { path };

    auto files = path.findChildFiles (juce::File::findFiles, true);
    files.sort();
    return files;
}
} // namespace

int main (int argc, char** argv)
{
    int count = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::File path (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));

        if (! path.exists())
        {
            std::fprintf (stderr, "no such file or folder: %s\n", argv[i]);
            return 1;
        }

        for (const auto& file : inputsOf (path))
        {
            juce::MemoryBlock bytes;

            if (! file.loadFileAsData (bytes))
            {
                std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }

            LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
            ++count;
        }
    }

    if (count == 0)
    {
        std::fprintf (stderr, "no inputs\n");
        return 1;
    }

    std::printf ("%d inputs replayed\n", count);
    return 0;
}
