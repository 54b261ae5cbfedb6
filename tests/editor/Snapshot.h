#pragma once

// Pictures the editor tests render, written as PNG files for review.

#include <juce_graphics/juce_graphics.h>

namespace editortest
{
inline const juce::File snapshotDir { CORVEX_SNAPSHOT_DIR };

// Writes image as <snapshotDir>/<name>.png, replacing an older file; creates the folder.
inline bool writePng (const juce::Image& image, const juce::String& name)
{
    snapshotDir.createDirectory();
    auto file = snapshotDir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace editortest
