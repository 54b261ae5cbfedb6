/*
 * Green variant of the same two-picture scheme: the pictures are read at construction, the toggle
 * state picks one, and VRTButton scales it into the bounds.
 */
#include "editor/widgets/TolvarGreenButton.h"

#include "CorvexResources.h"

TolvarGreenButton::TolvarGreenButton()
{
    offImage = images.get (CorvexResources::resource_TolvarGreenButton_greenButtonOff_png,
                           CorvexResources::resource_TolvarGreenButton_greenButtonOff_pngSize);
    onImage = images.get (CorvexResources::resource_TolvarGreenButton_greenButtonOn_png,
                          CorvexResources::resource_TolvarGreenButton_greenButtonOn_pngSize);
    setSize (600, 400);
}

TolvarGreenButton::~TolvarGreenButton() = default;

void TolvarGreenButton::resized() {}

void TolvarGreenButton::paintButton (juce::Graphics& g, bool, bool)
{
    // The highlight and down flags are not used, so a press draws no look of its own until the
    // toggle state changes.
    drawStateImage (g, getToggleState() ? onImage : offImage);
}
