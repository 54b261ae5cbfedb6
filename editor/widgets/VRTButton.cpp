/*
 * Button base that screens each click by its modifier keys before the usual Button handling, and
 * draws a state picture scaled to fit the button.
 */
#include "editor/widgets/VRTButton.h"

VRTButton::VRTButton() : juce::Button ({}) {}

VRTButton::~VRTButton() = default;

void VRTButton::internalClickCallback (const juce::ModifierKeys& modifiers)
{
    // Mouse buttons are stripped so that only keyboard modifiers are compared.
    const auto keys = modifiers.withoutMouseButtons();

    // Only Alt on its own counts; Alt with Shift, for example, has other raw flags and is dropped
    // by the check below.
    if (resettable && keys.getRawFlags() == juce::ModifierKeys::altModifier)
    {
        // Notifies the listener only when the state actually changes.
        setToggleState (defaultState, juce::sendNotificationSync);
        return;
    }

    if (keys.isAnyModifierKeyDown())
        return;

    juce::Button::internalClickCallback (modifiers);
}

void VRTButton::drawStateImage (juce::Graphics& g, const juce::Image& image)
{
    g.setColour (juce::Colours::black);

    if (image.isNull() || g.isClipEmpty())
        return;

    const juce::Rectangle<float> area (0.0f, 0.0f,
                                       (float) proportionOfWidth (1.0f),
                                       (float) proportionOfHeight (1.0f));
    // The centred placement keeps the aspect ratio: a square picture in a 600 x 400 button is
    // drawn at 400 x 400, centred horizontally.
    const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                               .getTransformToFit (image.getBounds().toFloat(), area);
    g.drawImageTransformed (image, transform, false);
}
