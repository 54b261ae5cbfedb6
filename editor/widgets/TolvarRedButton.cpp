/*
 * Red button that paints its off or on picture, taken from the embedded resources at construction,
 * according to its toggle state.
 */
#include "editor/widgets/TolvarRedButton.h"

#include "CorvexResources.h"

TolvarRedButton::TolvarRedButton()
{
    offImage = images.get (CorvexResources::resource_TolvarRedButton_redButtonOff_png,
                           CorvexResources::resource_TolvarRedButton_redButtonOff_pngSize);
    onImage = images.get (CorvexResources::resource_TolvarRedButton_redButtonOn_png,
                          CorvexResources::resource_TolvarRedButton_redButtonOn_pngSize);
    setSize (600, 400);
}

TolvarRedButton::~TolvarRedButton() = default;

// There is nothing to lay out: painting reads the current size directly.
void TolvarRedButton::resized() {}

void TolvarRedButton::paintButton (juce::Graphics& g, bool, bool)
{
    drawStateImage (g, getToggleState() ? onImage : offImage);
}
