#include "editor/widgets/LinkButton.h"

#include "CorvexResources.h"

LinkButton::LinkButton()
{
    offImage = juce::ImageCache::getFromMemory (CorvexResources::resource_LinkButton_linkOff_png,
                                                CorvexResources::resource_LinkButton_linkOff_pngSize);
    onImage = juce::ImageCache::getFromMemory (CorvexResources::resource_LinkButton_linkOn_png,
                                               CorvexResources::resource_LinkButton_linkOn_pngSize);
    setSize (600, 400);
}

LinkButton::~LinkButton() = default;

void LinkButton::resized() {}

void LinkButton::paintButton (juce::Graphics& g, bool, bool)
{
    drawStateImage (g, getToggleState() ? onImage : offImage);
}
