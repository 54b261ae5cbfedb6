#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Slider base of the image knob and switch. A smooth (trackpad) wheel on a slider with a
// non-zero interval collects its travel in wheelAccumulator and moves the value in whole
// intervals, each step a drag gesture of its own; a partial step is forgotten 500 ms after the
// last such event. A Ctrl-wheel on any other slider moves a tenth as far.
class VRTSlider : public juce::Slider, public juce::Timer
{
public:
    VRTSlider (SliderStyle style, TextEntryBoxPosition textBoxPosition);
    ~VRTSlider() override;

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void timerCallback() override;

    float wheelAccumulator = 0.0f;

    static constexpr int wheelRestMs = 500;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VRTSlider)
};
