#pragma once

#include "editor/EditorImages.h"
#include "editor/widgets/VRTSlider.h"

// Three-position lever switch drawn from 80 x 94 pictures: a base and one of three levers
// (bottom below 1/3 of the range, top above 2/3, middle otherwise).
class TolvarSwitch : public VRTSlider
{
public:
    explicit TolvarSwitch (const juce::String& componentName);
    ~TolvarSwitch() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The lever picture for value v: bottomImage, midImage or topImage.
    const juce::Image& leverImage (double v) const noexcept;

    juce::Image bottomImage;
    juce::Image topImage;
    juce::Image midImage;
    juce::Image baseImage;

private:
    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvarSwitch)
};
