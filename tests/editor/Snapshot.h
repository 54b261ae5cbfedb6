#pragma once

// Pictures the editor tests render: written as PNG files for review, and compared with the
// committed references in tests/editor/reference.
//
// Regenerate the references (after a deliberate change of the artwork or the layout):
//     CORVEX_UPDATE_REFERENCES=1 ctest --test-dir build -L corvex_editor_tests

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace editortest
{
// <build>/snapshots/editor, found relative to the test executable (so a copied or moved build
// tree writes into itself), never by the build's absolute path.
inline const juce::File snapshotDir = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                          .getParentDirectory()
                                          .getChildFile (CORVEX_SNAPSHOT_DIR_FROM_EXE);
inline const juce::File referenceDir { CORVEX_REFERENCE_DIR };

// References keep 16 levels per channel (multiples of 17), which keeps them small; a snapshot
// matches when every channel of every pixel lies within the rounding (8.5) plus one level of
// rendering slack.
constexpr int referenceLevelStep = 17;
constexpr int referenceTolerance = 10;

// Writes image as <snapshotDir>/<name>.png, replacing an older file; creates the folder.
inline bool writePng (const juce::Image& image, const juce::String& name, const juce::File& dir = snapshotDir)
{
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// The picture over an opaque mid-grey ground: references compare what is seen, and partly
// transparent pixels need no unpremultiplied colours.
inline juce::Image flattened (const juce::Image& image)
{
    juce::Image out (juce::Image::RGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (out);
    g.fillAll (juce::Colour (0xff5a5d61));
    g.drawImageAt (image, 0, 0);
    return out;
}

inline juce::Image posterised (const juce::Image& opaque)
{
    const auto level = [] (juce::uint8 v) { return (juce::uint8) (((v + referenceLevelStep / 2) / referenceLevelStep) * referenceLevelStep); };
    juce::Image out (juce::Image::RGB, opaque.getWidth(), opaque.getHeight(), true, juce::SoftwareImageType());

    for (int y = 0; y < opaque.getHeight(); ++y)
        for (int x = 0; x < opaque.getWidth(); ++x)
        {
            const auto c = opaque.getPixelAt (x, y);
            out.setPixelAt (x, y, juce::Colour (level (c.getRed()), level (c.getGreen()), level (c.getBlue())));
        }

    return out;
}

inline int channelDifference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// Writes the snapshot for review and compares it with <referenceDir>/<name>.png. On a mismatch
// <snapshotDir>/<name>_diff.png shows the snapshot dimmed, with every pixel beyond the tolerance
// in red. With CORVEX_UPDATE_REFERENCES=1 in the environment, the reference is rewritten instead.
inline void expectMatchesReference (const juce::Image& picture, const juce::String& name)
{
    EXPECT_TRUE (writePng (picture, name)) << name;
    const auto snapshot = flattened (picture);

    if (const char* update = std::getenv ("CORVEX_UPDATE_REFERENCES"); update != nullptr && juce::String (update) == "1")
    {
        EXPECT_TRUE (writePng (posterised (snapshot), name, referenceDir)) << name;
        return;
    }

    const auto referenceFile = referenceDir.getChildFile (name + ".png");
    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
    ASSERT_TRUE (reference.isValid()) << "no reference " << referenceFile.getFullPathName();
    ASSERT_EQ (reference.getBounds(), snapshot.getBounds()) << name;

    juce::Image diff (juce::Image::RGB, snapshot.getWidth(), snapshot.getHeight(), true, juce::SoftwareImageType());
    int beyond = 0, worst = 0;

    for (int y = 0; y < snapshot.getHeight(); ++y)
        for (int x = 0; x < snapshot.getWidth(); ++x)
        {
            const auto actual = snapshot.getPixelAt (x, y);
            const int d = channelDifference (actual, reference.getPixelAt (x, y));
            worst = juce::jmax (worst, d);

            if (d > referenceTolerance)
            {
                ++beyond;
                diff.setPixelAt (x, y, juce::Colours::red);
            }
            else
            {
                diff.setPixelAt (x, y, juce::Colours::black.interpolatedWith (actual, 0.3f));
            }
        }

    if (beyond > 0)
        writePng (diff, name + "_diff");

    EXPECT_EQ (beyond, 0) << name << ": " << beyond << " pixels differ from the reference by more than "
                          << referenceTolerance << " (at most " << worst << "); see "
                          << snapshotDir.getChildFile (name + "_diff.png").getFullPathName();
}
} // namespace editortest
