#pragma once

#include "editor/EditorImages.h"
#include "editor/widgets/VRTSlider.h"

// Rotary knob drawn from three 166 x 166 pictures: a fixed back, a pointer turned with the
// value between startAngle and endAngle (clockwise for positive angles), and a fixed top.
class TolvarKnob : public VRTSlider
{
public:
    explicit TolvarKnob (const juce::String& componentName);
    ~TolvarKnob() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setRotaryParameters (float startAngleRadians, float endAngleRadians, bool stopAtEnd);

    // Pointer rotation for the current value, in radians.
    float pointerAngle() const;

    static constexpr float defaultEndAngle = 2.5918140f; // 148.5 degrees

    juce::Image backImage;
    juce::Image midImage;
    float startAngle = -defaultEndAngle;
    float endAngle = defaultEndAngle;
    juce::Image topImage;

private:
    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvarKnob)
};
