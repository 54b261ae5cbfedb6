/*
 * Link toggle drawn from two embedded pictures: the on one while toggled, the off one otherwise,
 * fitted and centred by VRTButton::drawStateImage.
 */
#include "editor/widgets/LinkButton.h"

#include "CorvexResources.h"

LinkButton::LinkButton()
{
    offImage = images.get (CorvexResources::resource_LinkButton_linkOff_png,
                           CorvexResources::resource_LinkButton_linkOff_pngSize);
    onImage = images.get (CorvexResources::resource_LinkButton_linkOn_png,
                          CorvexResources::resource_LinkButton_linkOn_pngSize);
    setSize (600, 400);
}

LinkButton::~LinkButton() = default;

void LinkButton::resized() {}

void LinkButton::paintButton (juce::Graphics& g, bool, bool)
{
    // The hover and press flags are ignored, so only the toggle state changes what is drawn.
    drawStateImage (g, getToggleState() ? onImage : offImage);
}
