#pragma once

#include "editor/EditorImages.h"
#include "editor/widgets/VRTButton.h"

// Green push button; its pictures are 120 x 120 pixels, shown at 60 x 60.
class TolvarGreenButton : public VRTButton
{
public:
    TolvarGreenButton();
    ~TolvarGreenButton() override;

    void resized() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image offImage;
    juce::Image onImage;

private:
    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvarGreenButton)
};
