#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Two-image toggle button base. A click never toggles the button itself: the listener changes
// the parameter and the panel shows the new state at its next poll. Clicks with modifier keys
// are dropped, except an Alt-click on a resettable button, which restores defaultState.
class VRTButton : public juce::Button
{
public:
    VRTButton();
    ~VRTButton() override;

    void internalClickCallback (const juce::ModifierKeys& modifiers) override;

    bool defaultState = false;
    bool resettable = false;

protected:
    // Draws the image fitted and centred in the button at full opacity; a null image draws nothing.
    void drawStateImage (juce::Graphics& g, const juce::Image& image);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VRTButton)
};
