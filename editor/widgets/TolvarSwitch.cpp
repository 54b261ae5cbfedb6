/*
 * Three-position lever switch painted as a fixed base with one of three lever pictures chosen from
 * the current value. Its 0..1 range steps by 0.5, so the only values are 0, 0.5 and 1, each well
 * inside one band of leverImage.
 */
#include "editor/widgets/TolvarSwitch.h"

#include "CorvexResources.h"

TolvarSwitch::TolvarSwitch (const juce::String&)
    : VRTSlider (LinearVertical, NoTextBox)
{
    baseImage = images.get (CorvexResources::resource_TolvarSwitch_switchBase_png,
                            CorvexResources::resource_TolvarSwitch_switchBase_pngSize);
    bottomImage = images.get (CorvexResources::resource_TolvarSwitch_switchBottom_png,
                              CorvexResources::resource_TolvarSwitch_switchBottom_pngSize);
    topImage = images.get (CorvexResources::resource_TolvarSwitch_switchTop_png,
                           CorvexResources::resource_TolvarSwitch_switchTop_pngSize);
    midImage = images.get (CorvexResources::resource_TolvarSwitch_switchMid_png,
                           CorvexResources::resource_TolvarSwitch_switchMid_pngSize);
    // The 0.5 interval also makes VRTSlider's smooth-wheel path move the lever one position per
    // collected step.
    setRange (0.0, 1.0, 0.5);
    setSize (200, 200);
}

TolvarSwitch::~TolvarSwitch() = default;

const juce::Image& TolvarSwitch::leverImage (double v) const noexcept
{
    // Bands: below 1/3 gives the bottom lever and above 2/3 the top one; exactly 1/3 or 2/3 give
    // the middle lever.
    if (v < 1.0 / 3.0)
        return bottomImage;

    if (v > 2.0 / 3.0)
        return topImage;

    return midImage;
}

void TolvarSwitch::paint (juce::Graphics& g)
{
    const int w = proportionOfWidth (1.0f);
    const int h = proportionOfHeight (1.0f);

    g.setColour (juce::Colours::black);
    g.drawImage (baseImage, 0, 0, w, h, 0, 0, baseImage.getWidth(), baseImage.getHeight());

    // Only one lever picture is drawn over the base, so the switch never shows between positions.
    const auto& lever = leverImage (getValue());
    g.drawImage (lever, 0, 0, w, h, 0, 0, lever.getWidth(), lever.getHeight());
}

void TolvarSwitch::resized()
{
    juce::Slider::resized();
}
