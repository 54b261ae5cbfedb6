/*
 * Blue button that reads an off picture and an on picture from the embedded resources once, at
 * construction, and paints whichever matches its toggle state.
 */
#include "editor/widgets/TolvarBlueButton.h"

#include "CorvexResources.h"

TolvarBlueButton::TolvarBlueButton()
{
    offImage = images.get (CorvexResources::resource_TolvarBlueButton_blueButtonOff_png,
                           CorvexResources::resource_TolvarBlueButton_blueButtonOff_pngSize);
    onImage = images.get (CorvexResources::resource_TolvarBlueButton_blueButtonOn_png,
                          CorvexResources::resource_TolvarBlueButton_blueButtonOn_pngSize);
    // This is only the starting size: painting scales the picture to the bounds the button has at
    // that moment.
    setSize (600, 400);
}

TolvarBlueButton::~TolvarBlueButton() = default;

void TolvarBlueButton::resized() {}

void TolvarBlueButton::paintButton (juce::Graphics& g, bool, bool)
{
    drawStateImage (g, getToggleState() ? onImage : offImage);
}
