#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's compiled-in pictures, each decoded once and shared by every component that
// holds an EditorImages; the last holder to go drops them all. Nothing here runs a timer, so
// no picture store outlives the editors (a timer left running would be destroyed with the
// library, on whichever thread unloads it). Message thread only, as components are.
class EditorImages
{
public:
    EditorImages() noexcept;
    ~EditorImages();

    EditorImages (const EditorImages&) = delete;
    EditorImages& operator= (const EditorImages&) = delete;

    // The picture decoded from `png` (which must stay at its address for the program's life),
    // decoded on first use. An invalid image if the data is not a picture.
    juce::Image get (const void* png, int pngSize) const;

    // Pictures decoded and held right now; 0 once no EditorImages exists.
    static int numHeld() noexcept;
};
