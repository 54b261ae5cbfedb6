/*
 * Slider base that reshapes mouse-wheel input. Smooth wheel motion on a stepped slider is
 * accumulated and applied in whole intervals, a Ctrl-wheel is scaled down, and any other wheel
 * input goes to the standard handler.
 */
#include "editor/widgets/VRTSlider.h"

#include <cmath>

VRTSlider::VRTSlider (SliderStyle style, TextEntryBoxPosition textBoxPosition)
    : juce::Slider (style, textBoxPosition)
{
}

VRTSlider::~VRTSlider() = default;

void VRTSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto interval = getInterval();

    if (interval != 0.0 && wheel.isSmooth)
    {
        // Example: deltaY 0.3, not reversed, gives a travel of 0.03; with a drag sensitivity of
        // 250 the accumulator gains 7.5, which rounds to 8 steps and leaves -0.5.
        const float travel = wheel.deltaY * (wheel.isReversed ? -1.0f : 1.0f) * 0.1f;
        wheelAccumulator += (float) getMouseDragSensitivity() * travel;

        // Nearest whole number of steps, halves away from zero.
        const float steps = (wheelAccumulator < 0.0f ? -1.0f : 1.0f) * std::floor (std::abs (wheelAccumulator) + 0.5f);

        if (steps != 0.0f)
        {
            wheelAccumulator -= steps;
            const double target = getValue() + (double) (steps * (float) interval);
            // The target is clamped to the range, so steps past an end are used up without moving
            // the value, and only the remainder stays in the accumulator.
            const double limited = juce::jmax (getMinimum(), juce::jmin (getMaximum(), target));
            const double next = (double) (float) limited;

            // One host gesture per step, with the change sent inside it, as a drag would.
            if (next != getValue())
            {
                ScopedDragNotification gesture (*this);
                setValue (next, juce::sendNotificationSync);
            }
        }

        // Every smooth event restarts the timer, whether it stepped or not.
        stopTimer();
        startTimer (wheelRestMs);
        return;
    }

    // Only Ctrl with no other key qualifies; a non-smooth wheel on a stepped slider also reaches
    // this check.
    if (e.mods.getRawFlags() == juce::ModifierKeys::ctrlModifier)
    {
        auto fine = wheel;
        fine.deltaX *= 0.1f;
        fine.deltaY *= 0.1f;
        juce::Slider::mouseWheelMove (e, fine);
        return;
    }

    juce::Slider::mouseWheelMove (e, wheel);
}

void VRTSlider::timerCallback()
{
    stopTimer();
    wheelAccumulator = 0.0f;
}
