/*
 * Yellow button that loads its off and on pictures from the embedded resources at construction and
 * paints the one matching its toggle state, scaled by VRTButton.
 */
#include "editor/widgets/TolvarYellowButton.h"

#include "CorvexResources.h"

TolvarYellowButton::TolvarYellowButton()
{
    offImage = images.get (CorvexResources::resource_TolvarYellowButton_yellowButtonOff_png,
                           CorvexResources::resource_TolvarYellowButton_yellowButtonOff_pngSize);
    onImage = images.get (CorvexResources::resource_TolvarYellowButton_yellowButtonOn_png,
                          CorvexResources::resource_TolvarYellowButton_yellowButtonOn_pngSize);
    setSize (600, 400);
}

TolvarYellowButton::~TolvarYellowButton() = default;

void TolvarYellowButton::resized() {}

void TolvarYellowButton::paintButton (juce::Graphics& g, bool, bool)
{
    // The hover and down arguments are ignored, so pressing the button shows no distinct picture
    // of its own.
    drawStateImage (g, getToggleState() ? onImage : offImage);
}
