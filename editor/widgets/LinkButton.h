#pragma once

#include "editor/EditorImages.h"
#include "editor/widgets/VRTButton.h"

// Small link toggle; its pictures are 100 x 100 pixels, shown at 15 x 15.
class LinkButton : public VRTButton
{
public:
    LinkButton();
    ~LinkButton() override;

    void resized() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image offImage;
    juce::Image onImage;

private:
    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkButton)
};
