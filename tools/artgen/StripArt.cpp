#include "Art.h"
#include "ArtKit.h"

#include <cmath>

namespace artgen
{

namespace
{

constexpr float pi = juce::MathConstants<float>::pi;

} // namespace

juce::Image stripBackground()
{
    // 940 x 565 points: a dark rack frame around the three module slots at x = 20, 320, 620.
    juce::Image image (juce::Image::ARGB, 1880, 1130, true, juce::SoftwareImageType());
    brushMetal (image, image.getBounds(), juce::Colour (0xff1b1c1e), 0.18f, 0x2b7eu);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));

    juce::ColourGradient light (juce::Colours::white.withAlpha (0.06f), 0, 0, juce::Colours::black.withAlpha (0.25f), 0, 565, false);
    g.setGradientFill (light);
    g.fillRect (0, 0, 940, 565);

    // Recessed bay behind the modules.
    const juce::Rectangle<float> bay (17.0f, 17.0f, 906.0f, 531.0f);
    g.setColour (juce::Colour (0xff0a0a0b));
    g.fillRoundedRectangle (bay, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (bay.expanded (0.6f).translated (0.0f, 0.6f), 3.0f, 0.6f);

    // Rack rails with mounting holes left and right of the bay.
    for (float x : { 8.5f, 931.5f })
        for (float y = 40.0f; y < 540.0f; y += 38.0f)
        {
            g.setColour (juce::Colours::black.withAlpha (0.7f));
            g.fillRoundedRectangle (x - 2.5f, y - 4.0f, 5.0f, 8.0f, 2.5f);
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.drawRoundedRectangle (x - 2.5f, y - 3.4f, 5.0f, 8.0f, 2.5f, 0.4f);
        }

    screwHead (g, 8.5f, 8.5f, 4.5f, 0.4f);
    screwHead (g, 931.5f, 8.5f, 4.5f, 1.9f);
    screwHead (g, 8.5f, 556.5f, 4.5f, 2.6f);
    screwHead (g, 931.5f, 556.5f, 4.5f, 1.1f);

    // Engraved title band behind the product title label (320, -1, 300, 24).
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (375.0f, 1.5f, 190.0f, 15.0f, 7.5f);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawRoundedRectangle (375.0f, 2.1f, 190.0f, 15.0f, 7.5f, 0.5f);

    // Slot plates under the modules, where the module names and the order arrows sit.
    for (int slot = 0; slot < 3; ++slot)
    {
        const float cx = 170.0f + 300.0f * (float) slot;
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRoundedRectangle (cx - 58.0f, 548.0f, 116.0f, 13.0f, 6.5f);
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.drawRoundedRectangle (cx - 58.0f, 548.6f, 116.0f, 13.0f, 6.5f, 0.5f);
    }

    // Chain direction between the slots.
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    for (float x : { 300.0f, 600.0f })
    {
        g.drawLine (x - 52.0f, 554.5f, x + 52.0f, 554.5f, 0.6f);
        juce::Path head;
        head.addTriangle (x + 52.0f, 552.5f, x + 52.0f, 556.5f, x + 55.5f, 554.5f);
        g.fillPath (head);
    }

    label (g, "IN", 32.0f, 554.5f, 8.0f, juce::Colours::white.withAlpha (0.6f));
    label (g, "OUT", 908.0f, 554.5f, 8.0f, juce::Colours::white.withAlpha (0.6f));
    return image;
}

juce::Image orderArrow (bool pointsLeft)
{
    // Shown at 19 x 10 points, at half opacity until hovered.
    return render (38, 20, [pointsLeft] (juce::Graphics& g)
    {
        juce::Path arrow;
        arrow.startNewSubPath (2.0f, 5.0f);
        arrow.lineTo (12.0f, 5.0f);
        arrow.addTriangle (11.0f, 1.0f, 11.0f, 9.0f, 17.5f, 5.0f);

        if (pointsLeft)
            arrow.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (19.0f, 0.0f));

        g.setColour (juce::Colours::white);
        g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
        g.fillPath (arrow);
    });
}

juce::Image barLogo (bool pressed)
{
    // 114 x 24 points on the black bar: the distributor's emblem and name.
    return render (228, 48, [pressed] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        const auto ink = pressed ? juce::Colour (0xfff8f8f8) : juce::Colour (0xffa9abae);
        const auto emblemInk = pressed ? juce::Colour (0xffffffff) : juce::Colour (0xff8d9094);

        // Emblem: a rounded square holding a bold "B" cut by a level line.
        const juce::Rectangle<float> box (7.0f, 5.0f, 14.0f, 14.0f);
        g.setColour (emblemInk);
        g.drawRoundedRectangle (box, 3.0f, 1.2f);
        labelIn (g, "B", box.translated (0.3f, 0.2f), 10.5f, emblemInk, juce::Justification::centred, Face::sansBold, 0.0f);

        labelIn (g, "BREVANT", { 26.0f, 4.0f, 86.0f, 16.0f }, 10.5f, ink, juce::Justification::centredLeft, Face::sansBold, 0.28f);
    });
}

juce::Image barMenu (bool pressed)
{
    return render (48, 48, [pressed] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        const auto ink = pressed ? juce::Colour (0xff3d9bff) : juce::Colour (0xffa9abae);
        g.setColour (ink);
        g.drawEllipse (4.5f, 4.5f, 15.0f, 15.0f, 1.2f);
        labelIn (g, "?", { 4.5f, 4.8f, 15.0f, 15.0f }, 11.5f, ink, juce::Justification::centred, Face::sansBold, 0.0f);
    });
}

juce::Image aboutBackground()
{
    // 450 x 300 points; the box clips it to a radius-20 rounded rectangle. Text sits right of x = 160.
    juce::Image image (juce::Image::ARGB, 900, 600, true, juce::SoftwareImageType());
    brushMetal (image, image.getBounds(), juce::Colour (0xff26272a), 0.16f, 0x4a11u);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));

    juce::ColourGradient vignette (juce::Colours::transparentBlack, 225, 130, juce::Colours::black.withAlpha (0.55f), 0, 300, true);
    g.setGradientFill (vignette);
    g.fillRect (0, 0, 450, 300);

    // Left column behind the logos.
    juce::ColourGradient column (juce::Colour (0xff111214), 0, 0, juce::Colour (0xff1c1d20), 150, 0, false);
    g.setGradientFill (column);
    g.fillRect (0.0f, 0.0f, 150.0f, 300.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.fillRect (150.0f, 16.0f, 0.6f, 240.0f);

    // A faint response curve across the text side.
    juce::Path curve;
    for (int i = 0; i <= 200; ++i)
    {
        const float x = 160.0f + 280.0f * (float) i / 200.0f;
        const float t = (float) i / 200.0f;
        const float y = 250.0f - 30.0f * std::exp (-std::pow ((t - 0.2f) * 6.0f, 2.0f))
                        + 18.0f * std::exp (-std::pow ((t - 0.75f) * 5.0f, 2.0f)) - 8.0f * t;
        if (i == 0) curve.startNewSubPath (x, y); else curve.lineTo (x, y);
    }
    g.setColour (juce::Colour (0xffe39a3b).withAlpha (0.18f));
    g.strokePath (curve, juce::PathStrokeType (1.4f));

    // Large product word, barely visible, behind the credits.
    labelIn (g, "CORVEX", { 160.0f, 200.0f, 280.0f, 60.0f }, 52.0f, juce::Colours::white.withAlpha (0.035f),
             juce::Justification::centredRight, Face::serifBold, 0.2f);

    // A thin rule under the title and one above the link.
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.fillRect (168.0f, 50.0f, 262.0f, 0.6f);
    g.fillRect (40.0f, 266.0f, 370.0f, 0.6f);

    screwHead (g, 14.0f, 14.0f, 3.5f, 0.7f);
    screwHead (g, 436.0f, 14.0f, 3.5f, 2.0f);
    screwHead (g, 14.0f, 286.0f, 3.5f, 1.3f);
    screwHead (g, 436.0f, 286.0f, 3.5f, 2.9f);
    return image;
}

juce::Image frameworkLogo()
{
    // 90 x 36 points: the shared editor and effect framework's mark.
    return render (180, 72, [] (juce::Graphics& g)
    {
        const auto ink = juce::Colour (0xffd8d8d8);
        juce::Path wave;
        for (int i = 0; i <= 60; ++i)
        {
            const float t = (float) i / 60.0f;
            const float x = 4.0f + 22.0f * t;
            const float y = 18.0f - 8.0f * std::sin (t * 2.0f * pi) * (1.0f - t * 0.4f);
            if (i == 0) wave.startNewSubPath (x, y); else wave.lineTo (x, y);
        }
        g.setColour (juce::Colour (0xffe39a3b));
        g.strokePath (wave, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        labelIn (g, "VRT", { 30.0f, 3.0f, 58.0f, 22.0f }, 20.0f, ink, juce::Justification::centredLeft, Face::sansBold, 0.1f);
        labelIn (g, "VIRTUAL ANALOG", { 30.0f, 23.0f, 58.0f, 9.0f }, 5.6f, ink.withAlpha (0.7f),
                 juce::Justification::centredLeft, Face::condensedBold, 0.18f);
    });
}

juce::Image makerLogo()
{
    // 138 x 32 points.
    return render (276, 64, [] (juce::Graphics& g)
    {
        tolvarWordmark (g, { 4.0f, 3.0f, 130.0f, 26.0f }, juce::Colour (0xffeeeeee), true);
    });
}

} // namespace artgen
