/*
 * Rotary knob painted in three layers from embedded pictures: a fixed back, a pointer rotated by
 * pointerAngle about the component centre, and a fixed top. setRotaryParameters keeps its own copy
 * of the angles, so the painted pointer follows whatever angles were last set.
 */
#include "editor/widgets/TolvarKnob.h"

#include "CorvexResources.h"

TolvarKnob::TolvarKnob (const juce::String&)
    : VRTSlider (RotaryVerticalDrag, NoTextBox)
{
    topImage = images.get (CorvexResources::resource_TolvarKnob_top_png,
                           CorvexResources::resource_TolvarKnob_top_pngSize);
    backImage = images.get (CorvexResources::resource_TolvarKnob_back_png,
                            CorvexResources::resource_TolvarKnob_back_pngSize);
    midImage = images.get (CorvexResources::resource_TolvarKnob_mid_png,
                           CorvexResources::resource_TolvarKnob_mid_pngSize);
    // A continuous 0..1 range with interval 0, so VRTSlider's stepped smooth-wheel path never
    // applies and wheel input goes to the plain or Ctrl-fine handling.
    setRange (0.0, 1.0, 0.0);
    setSize (600, 400);
    startAngle = -defaultEndAngle;
    endAngle = defaultEndAngle;
}

TolvarKnob::~TolvarKnob() = default;

void TolvarKnob::setRotaryParameters (float startAngleRadians, float endAngleRadians, bool stopAtEnd)
{
    juce::Slider::setRotaryParameters (startAngleRadians, endAngleRadians, stopAtEnd);
    // The copies are needed because pointerAngle reads startAngle and endAngle, not the slider's
    // own rotary parameters.
    startAngle = startAngleRadians;
    endAngle = endAngleRadians;
}

float TolvarKnob::pointerAngle() const
{
    const double value = getValue();
    const double minimum = getMinimum();
    const double maximum = getMaximum();
    // Linear proportion; an empty or inverted range maps to the start angle. Example: value 0.25
    // on 0..1 with the default angles gives -2.5918 + 5.1836 * 0.25 = -1.2959 rad.
    const double proportion = maximum > minimum ? (value - minimum) / (maximum - minimum) : 0.0;

    return (float) ((double) startAngle + (double) (endAngle - startAngle) * proportion);
}

void TolvarKnob::paint (juce::Graphics& g)
{
    const int w = proportionOfWidth (1.0f);
    const int h = proportionOfHeight (1.0f);

    g.setColour (juce::Colours::black);
    g.drawImage (backImage, 0, 0, w, h, 0, 0, backImage.getWidth(), backImage.getHeight());

    {
        // The saved state limits the rotation to the pointer layer; the top picture drawn after
        // the scope stays upright.
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::rotation (pointerAngle(),
                                                         (float) getWidth() * 0.5f,
                                                         (float) getHeight() * 0.5f));
        g.drawImage (midImage, 0, 0, w, h, 0, 0, midImage.getWidth(), midImage.getHeight());
    }

    g.setColour (juce::Colours::black);
    g.drawImage (topImage, 0, 0, w, h, 0, 0, topImage.getWidth(), topImage.getHeight());
}

void TolvarKnob::resized()
{
    juce::Slider::resized();
}
