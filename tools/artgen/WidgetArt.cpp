/*
 * Draws the bitmap pictures of panel controls: a knob in three layers, a switch base and its lever
 * in three positions, lit and unlit square colour buttons, a round link button and an LED. Each
 * public function hands a drawing lambda to render with a fixed pixel size. Each pixel size is
 * twice the coordinate span its lambda draws in: the 83-unit knob goes in 166 pixels, the 40 by 47
 * switch in 80 by 94, and so on. Only knobPointer carries what turns, and its cap looks the same
 * at every angle. knobBack holds the still skirt, and knobCap adds fixed lighting for the turning
 * parts. Light comes from the upper left throughout, so highlights sit up-left and shadows fall
 * down and right.
 */
#include "Art.h"
#include "ArtKit.h"

#include <cmath>

namespace artgen
{

namespace
{

constexpr float pi = juce::MathConstants<float>::pi;

// Knob geometry, in logical units of the 83 x 83 knob picture.
constexpr float knobCentre = 41.5f;
// The skirt ring lies between capRadius and skirtRadius. The index in knobPointer, the step disc
// in knobBack and the highlight ring in knobCap are all sized from these two, so changing either
// one moves all three pictures together.
constexpr float skirtRadius = 29.0f;
constexpr float capRadius = 20.5f;

juce::Rectangle<float> circle (float cx, float cy, float r)
{
    // Turns a centre and radius into a bounding box for JUCE's ellipse calls: circle (41.5, 41.5,
    // 20.5) gives x = y = 21 and width = height = 41.
    return { cx - r, cy - r, 2 * r, 2 * r };
}

// Light from the upper left: a sheen whose brightness follows the facet's angle to the light.
void conicSheen (juce::Graphics& g, float cx, float cy, float r, float strength)
{
    // 180 wedges of 2 degrees each; fewer slices would give coarser brightness steps around the
    // cap.
    constexpr int slices = 180;

    for (int i = 0; i < slices; ++i)
    {
        const float a0 = juce::MathConstants<float>::twoPi * (float) i / slices;
        // The extra 0.01 radian makes each wedge overlap the next, so the antialiased edges of
        // neighbouring wedges leave no faint seams between them.
        const float a1 = juce::MathConstants<float>::twoPi * (float) (i + 1) / slices + 0.01f;
        // JUCE arc angles run clockwise from 12 o'clock. Because s takes the cosine of twice the
        // angle, it peaks at 1 where mid is 7pi/4 (upper left) and 3pi/4 (lower right), and falls
        // to -1 at pi/4 and 5pi/4.
        const float mid = 0.5f * (a0 + a1);
        // Two highlights (upper left and lower right) as spun metal shows them.
        const float s = std::cos (2.0f * (mid + pi * 0.25f));

        juce::Path wedge;
        wedge.startNewSubPath (cx, cy);
        // The arc, together with the move from the centre and the closing line, makes a pie slice
        // from a0 to a1.
        wedge.addCentredArc (cx, cy, r, r, 0.0f, a0, a1);
        wedge.closeSubPath();

        // Positive s brightens with white; negative s darkens with black at 80 percent of the
        // strength. With strength 0.28, the brightest slice gets alpha 0.28 and the darkest gets
        // 0.224.
        g.setColour (s > 0 ? juce::Colours::white.withAlpha (strength * s) : juce::Colours::black.withAlpha (-strength * s * 0.8f));
        g.fillPath (wedge);
    }
}

} // namespace

juce::Image knobBack()
{
    // The still skirt is drawn in this order: drop shadow, gradient body, flutes, outline, then a
    // dark step disc for the cap to sit in.
    return render (166, 166, [] (juce::Graphics& g)
    {
        const float c = knobCentre;
        knobShadow (g, c, c, skirtRadius);

        // Skirt: black anodised body with a fluted edge.
        juce::ColourGradient body (juce::Colour (0xff4a4c50), c - 18, c - 22, juce::Colour (0xff0c0d0e), c + 20, c + 26, false);
        g.setGradientFill (body);
        g.fillEllipse (circle (c, c, skirtRadius));

        constexpr int flutes = 40;
        for (int i = 0; i < flutes; ++i)
        {
            const float a = juce::MathConstants<float>::twoPi * (float) i / flutes;
            // light is 1 at a = 7pi/4 (flute 35) and 0 at 3pi/4 (flute 15), so the flute alpha
            // runs from 0.27 down to 0.05 around the ring.
            const float light = 0.5f + 0.5f * std::cos (a + pi * 0.25f);
            g.setColour (juce::Colours::white.withAlpha (0.05f + 0.22f * light));
            g.drawLine ({ polar (c, c, skirtRadius - 2.6f, a), polar (c, c, skirtRadius - 0.5f, a) }, 0.8f);
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.drawLine ({ polar (c, c, skirtRadius - 2.6f, a + 0.07f), polar (c, c, skirtRadius - 0.5f, a + 0.07f) }, 0.6f);
        }

        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawEllipse (circle (c, c, skirtRadius), 0.7f);

        // Step between skirt and cap.
        g.setColour (juce::Colour (0xff060606));
        // The dark disc reaches 1.6 units past the cap, to radius 22.1, and leaves a black groove
        // around it. knobCap's skirt highlight starts at the same radius, so that groove stays
        // unlit.
        g.fillEllipse (circle (c, c, capRadius + 1.6f));
    });
}

juce::Image knobPointer()
{
    // Everything drawn here turns with the knob's value, so it has to look right at any rotation.
    return render (166, 166, [] (juce::Graphics& g)
    {
        const float c = knobCentre;

        // Spun aluminium cap: concentric rings are the same at every angle, so the cap may turn.
        g.setColour (juce::Colour (0xffb9bcc0));
        g.fillEllipse (circle (c, c, capRadius));

        // 36 rings, from r = 20.5 down in steps of 0.55 to 1.25. The product of two sines gives
        // each ring an uneven brightness v between 0 and 1.
        for (float r = capRadius; r > 1.0f; r -= 0.55f)
        {
            const float v = 0.5f + 0.5f * std::sin (r * 7.3f) * std::sin (r * 1.9f);
            // Rings above the middle go white and rings below it go black. Alpha runs from 0.01 at
            // v = 0.5 up to 0.06 at v = 0 or 1, so the rings stay faint.
            g.setColour ((v > 0.5f ? juce::Colours::white : juce::Colours::black).withAlpha (0.05f * std::abs (v - 0.5f) * 2.0f + 0.01f));
            g.drawEllipse (circle (c, c, r), 0.35f);
        }

        // Engraved line on the cap and a white index on the skirt.
        g.setColour (juce::Colour (0xff1a1b1d));
        // The engraved line runs at angle 0 from radius 5 to 19 and is 2 units wide.
        g.drawLine ({ polar (c, c, 5.0f, 0.0f), polar (c, c, capRadius - 1.5f, 0.0f) }, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        // The thin white copy 0.9 units to the right lights one wall of the groove. It lies in
        // this image's own coordinates, so it turns with the line.
        g.drawLine ({ polar (c, c, 5.0f, 0.0f).translated (0.9f, 0.0f), polar (c, c, capRadius - 1.5f, 0.0f).translated (0.9f, 0.0f) }, 0.4f);

        juce::Path index;
        // The index stands straight above the centre. It starts at y = 13.3, 0.8 inside the skirt
        // edge, and runs 7.9 units down to 21.2, just past the cap's top edge at 21.0, so it meets
        // the cap with no gap.
        index.addRoundedRectangle (c - 1.35f, c - skirtRadius + 0.8f, 2.7f, skirtRadius - capRadius - 0.6f, 1.0f);
        g.setColour (juce::Colour (0xfff4f1e6));
        g.fillPath (index);
    });
}

juce::Image knobCap()
{
    // Lighting that stays put while the pointer image turns. Every layer here is translucent, so
    // the turning parts show through.
    return render (166, 166, [] (juce::Graphics& g)
    {
        const float c = knobCentre;

        // Fixed light over the turning parts: spun-metal sheen, a soft top light, a rim.
        conicSheen (g, c, c, capRadius, 0.28f);

        // A linear gradient from faint white up-left to faint black down-right, spread across the
        // whole cap disc.
        juce::ColourGradient dome (juce::Colours::white.withAlpha (0.25f), c - 8, c - 12,
                                   juce::Colours::black.withAlpha (0.3f), c + 10, c + 18, false);
        g.setGradientFill (dome);
        g.fillEllipse (circle (c, c, capRadius));

        g.setColour (juce::Colours::white.withAlpha (0.55f));
        // Two rims: a white one just inside the edge, nudged up-left toward the light, and a black
        // one just outside the edge.
        g.drawEllipse (circle (c, c, capRadius - 0.3f).translated (-0.25f, -0.3f), 0.5f);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawEllipse (circle (c, c, capRadius + 0.3f), 0.6f);

        // Fades from faint white up-left of the skirt to transparent at the centre.
        juce::ColourGradient skirtLight (juce::Colours::white.withAlpha (0.16f), c - 20, c - 24,
                                         juce::Colours::transparentWhite, c, c, false);
        g.setGradientFill (skirtLight);
        juce::Path ring;
        ring.addEllipse (circle (c, c, skirtRadius - 0.3f));
        ring.addEllipse (circle (c, c, capRadius + 1.6f));
        // Even-odd filling makes the inner ellipse a hole. What remains is a ring from radius 22.1
        // to 28.7, which lights only the skirt and the index on it.
        ring.setUsingNonZeroWinding (false);
        g.fillPath (ring);
    });
}

juce::Image switchBase()
{
    // switchLever uses the same 80 by 94 canvas and the same centre (20, 23.5), so the lever lines
    // up on this bushing.
    return render (80, 94, [] (juce::Graphics& g)
    {
        const float cx = 20.0f, cy = 23.5f;

        g.setColour (juce::Colours::black.withAlpha (0.3f));
        // A shadow disc offset down and right, 0.5 larger than the nut's vertex radius.
        g.fillEllipse (circle (cx + 0.6f, cy + 1.4f, 10.5f));

        // Hex nut.
        juce::Path hex;
        for (int i = 0; i < 6; ++i)
        {
            // Six vertices on radius 10, at 30, 90, ..., 330 degrees (pi/6 plus steps of pi/3).
            const auto p = polar (cx, cy, 10.0f, pi / 6.0f + (float) i * pi / 3.0f);
            if (i == 0) hex.startNewSubPath (p); else hex.lineTo (p);
        }
        hex.closeSubPath();
        juce::ColourGradient nut (juce::Colour (0xfff2f2f0), cx - 8, cy - 9, juce::Colour (0xff5b5e62), cx + 8, cy + 9, false);
        g.setGradientFill (nut);
        g.fillPath (hex);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.strokePath (hex, juce::PathStrokeType (0.5f));

        // Threaded bushing.
        juce::ColourGradient bush (juce::Colour (0xff3c3e41), cx - 5, cy - 5, juce::Colour (0xffd7d8da), cx + 5, cy + 6, false);
        g.setGradientFill (bush);
        // The bushing's gradient runs the opposite way to the nut's, dark up-left and light
        // down-right. The dark bore of radius 3.6 is drawn over it.
        g.fillEllipse (circle (cx, cy, 6.2f));
        g.setColour (juce::Colour (0xff111214));
        g.fillEllipse (circle (cx, cy, 3.6f));
    });
}

juce::Image switchLever (Lever lever)
{
    return render (80, 94, [lever] (juce::Graphics& g)
    {
        const float cx = 20.0f, cy = 23.5f;

        // The centre position is a separate, complete drawing and returns early; up and down share
        // the code below.
        if (lever == Lever::centre)
        {
            // Straight toward the viewer, seen a little from above: a short foreshortened handle
            // under its ball end.
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.fillEllipse (circle (cx + 1.6f, cy + 3.6f, 5.4f));

            juce::Path stub;
            // A short trapezoid from cy to cy + 2.8, 4.8 units wide at the top and 6.4 at the
            // bottom, shows the handle seen end-on.
            stub.startNewSubPath (cx - 2.4f, cy);
            stub.lineTo (cx - 3.2f, cy + 2.8f);
            stub.lineTo (cx + 3.2f, cy + 2.8f);
            stub.lineTo (cx + 2.4f, cy);
            stub.closeSubPath();
            // Chrome stops: dark at the left edge, white at 30 percent, light grey at 55 percent
            // and darker at the right, which puts a cylinder's highlight left of centre.
            juce::ColourGradient chrome (juce::Colour (0xff5d6065), cx - 3.4f, cy, juce::Colour (0xff3a3c40), cx + 3.4f, cy, false);
            chrome.addColour (0.3, juce::Colours::white);
            chrome.addColour (0.55, juce::Colour (0xffb8babd));
            g.setGradientFill (chrome);
            g.fillPath (stub);
            g.setColour (juce::Colour (0xff222326));
            g.fillEllipse (circle (cx, cy, 2.6f));

            juce::ColourGradient ball (juce::Colours::white, cx - 1.8f, cy + 0.6f, juce::Colour (0xff505357), cx + 4.0f, cy + 7.5f, true);
            g.setGradientFill (ball);
            // The ball sits at the stub's lower end and covers most of the stub and the collar
            // drawn before it.
            g.fillEllipse (circle (cx, cy + 2.8f, 4.8f));
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.drawEllipse (circle (cx, cy + 2.8f, 4.8f), 0.4f);
            return;
        }

        // Up puts the tip 19 units above the pivot (tipY = 4.5); down puts it 19 units below (tipY
        // = 42.5).
        const float dir = lever == Lever::up ? -1.0f : 1.0f;
        const float tipY = cy + dir * 19.0f;

        // Shadow cast down and to the right.
        juce::Path shadow;
        // The shadow follows the bat's outline shifted 1.5 right and 2.5 down, with its top
        // corners 0.1 narrower, plus a disc under the ball.
        shadow.startNewSubPath (cx - 2.2f + 1.5f, cy + 2.5f);
        shadow.lineTo (cx - 3.4f + 1.5f, tipY + 2.5f);
        shadow.lineTo (cx + 3.4f + 1.5f, tipY + 2.5f);
        shadow.lineTo (cx + 2.2f + 1.5f, cy + 2.5f);
        shadow.closeSubPath();
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillPath (shadow);
        g.fillEllipse (circle (cx + 1.5f, tipY + 2.5f, 4.2f));

        // Tapered bat handle.
        juce::Path bat;
        // The handle is 4.6 units wide at the pivot and widens to 6.6 at the tip.
        bat.startNewSubPath (cx - 2.3f, cy);
        bat.lineTo (cx - 3.3f, tipY);
        bat.lineTo (cx + 3.3f, tipY);
        bat.lineTo (cx + 2.3f, cy);
        bat.closeSubPath();
        juce::ColourGradient chrome (juce::Colour (0xff5d6065), cx - 3.3f, cy, juce::Colour (0xff3a3c40), cx + 3.3f, cy, false);
        chrome.addColour (0.3, juce::Colours::white);
        chrome.addColour (0.55, juce::Colour (0xffb8babd));
        g.setGradientFill (chrome);
        g.fillPath (bat);

        // Ball tip.
        juce::ColourGradient ball (juce::Colours::white, cx - 1.5f, tipY - 2.0f, juce::Colour (0xff55585c), cx + 3, tipY + 4, true);
        g.setGradientFill (ball);
        g.fillEllipse (circle (cx, tipY, 4.0f));
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawEllipse (circle (cx, tipY, 4.0f), 0.35f);

        // Collar where the handle leaves the bushing.
        g.setColour (juce::Colour (0xff222326));
        // The collar is drawn last so it covers the handle's root where it meets the bore.
        g.fillEllipse (circle (cx, cy, 2.6f));
    });
}

juce::Image colourButton (juce::Colour colour, bool on)
{
    // Draws a 42-unit square centred at (30, 30): soft shadow, bezel, a cap in the given colour
    // (lit or dark), texture lines, gloss and an outline.
    return render (120, 120, [colour, on] (juce::Graphics& g)
    {
        const juce::Rectangle<float> outer (9.0f, 9.0f, 42.0f, 42.0f);

        // Drop shadow and black bezel.
        for (int i = 5; i >= 1; --i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.07f));
            // Five stacked layers at alpha 0.07, each 0.8 larger and rounder than the last, offset
            // down and right. Where all five overlap, the shadow is about 30 percent dark (1 -
            // 0.93^5); at the outer edge it is 7 percent.
            g.fillRoundedRectangle (outer.expanded ((float) i * 0.8f).translated (0.6f, 1.6f), 6.0f + (float) i);
        }

        juce::ColourGradient bezel (juce::Colour (0xff4a4c50), 0, outer.getY(), juce::Colour (0xff08090a), 0, outer.getBottom(), false);
        g.setGradientFill (bezel);
        g.fillRoundedRectangle (outer, 6.0f);
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        // A thin light line just inside the bezel's edge catches the light.
        g.drawRoundedRectangle (outer.reduced (0.4f), 6.0f, 0.6f);

        // The cap is 32 units square at (14, 14).
        auto cap = outer.reduced (5.0f);

        if (on)
        {
            // Lit from behind: light diffusing through the cap and spilling onto the bezel.
            juce::ColourGradient halo (colour.withAlpha (0.65f), cap.getCentreX(), cap.getCentreY(),
                                       colour.withAlpha (0.0f), cap.getRight() + 6.0f, cap.getCentreY(), true);
            // A radial halo from the cap centre out to 22 units (the cap's half-width of 16, plus
            // 6). It fills the inside of the bezel, so the colour spills past the cap.
            g.setGradientFill (halo);
            g.fillRoundedRectangle (outer.reduced (1.0f), 6.0f);

            // A radial fill centred 3 units above the cap centre: a paler, less saturated colour
            // at the centre, a slightly darker colour at the cap's lower-left corner, and a
            // brighter stop at 55 percent. It is only set here and used by the shared fill below.
            juce::ColourGradient lit (colour.brighter (0.85f).withMultipliedSaturation (0.55f), cap.getCentreX(), cap.getCentreY() - 3.0f,
                                      colour.darker (0.1f), cap.getX(), cap.getBottom(), true);
            lit.addColour (0.55, colour.brighter (0.25f));
            g.setGradientFill (lit);
        }
        else
        {
            // Unlit: a vertical gradient from a much darker colour at the top to nearly black at
            // the bottom, both desaturated.
            juce::ColourGradient dark (colour.darker (0.9f).withMultipliedSaturation (0.75f), cap.getCentreX(), cap.getY(),
                                       colour.darker (2.6f).withMultipliedSaturation (0.6f), cap.getCentreX(), cap.getBottom(), false);
            g.setGradientFill (dark);
        }

        // One fill serves both states, using whichever gradient the branch above set.
        g.fillRoundedRectangle (cap, 3.5f);

        // Diffuser texture and a glossy top edge.
        g.setColour (juce::Colours::black.withAlpha (on ? 0.06f : 0.18f));
        // Horizontal lines every 1.5 units from y = 15.5 to 44, 20 lines in all, each cut to a
        // whole pixel row by drawHorizontalLine. They are fainter when lit, so the light washes
        // them out.
        for (float y = cap.getY() + 1.5f; y < cap.getBottom() - 1.0f; y += 1.5f)
            g.drawHorizontalLine ((int) y, cap.getX() + 1.0f, cap.getRight() - 1.0f);

        juce::ColourGradient gloss (juce::Colours::white.withAlpha (on ? 0.5f : 0.3f), 0, cap.getY(),
                                    juce::Colours::white.withAlpha (0.0f), 0, cap.getY() + cap.getHeight() * 0.45f, false);
        g.setGradientFill (gloss);
        // The gloss covers the top 45 percent of the cap, inset 1.2 at the sides and 1.0 at the
        // top, and fades to nothing at its lower edge.
        g.fillRoundedRectangle (cap.reduced (1.2f, 1.0f).withHeight (cap.getHeight() * 0.45f), 2.5f);

        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.drawRoundedRectangle (cap, 3.5f, 0.7f);
    });
}

// Draws a 44-unit round button centred at (25, 25): metal bezel, a face lit or dark, two chain
// links, a highlight and an outline.
juce::Image linkButton (bool on)
{
    // Shown at 15 x 15 points: bold shapes only.
    return render (100, 100, [on] (juce::Graphics& g)
    {
        const juce::Rectangle<float> outer (3.0f, 3.0f, 44.0f, 44.0f);

        juce::ColourGradient bezel (juce::Colour (0xffd0d2d4), outer.getX(), outer.getY(),
                                    juce::Colour (0xff2a2b2e), outer.getRight(), outer.getBottom(), false);
        g.setGradientFill (bezel);
        g.fillEllipse (outer);

        // The face is 32 units across at (9, 9), leaving a 6-unit bezel.
        auto face = outer.reduced (6.0f);
        const auto amber = juce::Colour (0xffffa726);

        if (on)
        {
            juce::ColourGradient lit (amber.brighter (0.7f), face.getCentreX(), face.getCentreY() - 4,
                                      amber.darker (0.3f), face.getX(), face.getBottom(), true);
            g.setGradientFill (lit);
        }
        else
        {
            juce::ColourGradient dark (juce::Colour (0xff3a3026), face.getCentreX(), face.getY(),
                                       juce::Colour (0xff0d0b09), face.getCentreX(), face.getBottom(), false);
            g.setGradientFill (dark);
        }

        g.fillEllipse (face);

        // Two interlocking chain links.
        const auto ink = on ? juce::Colour (0xff3b1d00) : juce::Colour (0xff9c9388);
        juce::Path links;
        // Two 16 by 10 pills overlap by 8 units and together span x 13 to 37 and y 20 to 30,
        // centred on (25, 25). Rotating about that point keeps them centred, and since positive
        // JUCE angles turn clockwise, -pi/4 tilts the pair up to the right.
        links.addRoundedRectangle (13.0f, 20.0f, 16.0f, 10.0f, 5.0f);
        links.addRoundedRectangle (21.0f, 20.0f, 16.0f, 10.0f, 5.0f);
        links.applyTransform (juce::AffineTransform::rotation (-pi / 4.0f, 25.0f, 25.0f));
        g.setColour (ink);
        // The links are stroked, not filled, so each is an outline and the overlap reads as
        // interlocking.
        g.strokePath (links, juce::PathStrokeType (3.2f));

        g.setColour (juce::Colours::white.withAlpha (on ? 0.45f : 0.18f));
        // A gloss ellipse 16 wide and 7 tall across the top of the face, at x 17 and y 12.
        g.fillEllipse (face.getX() + 8.0f, face.getY() + 3.0f, face.getWidth() - 16.0f, 7.0f);
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.drawEllipse (face, 1.0f);
    });
}

juce::Image led (juce::Colour colour)
{
    // Hands the drawing to litLed with a 17-unit square, half the 34-pixel side.
    return render (34, 34, [colour] (juce::Graphics& g)
    {
        litLed (g, { 0.0f, 0.0f, 17.0f, 17.0f }, colour);
    });
}

} // namespace artgen
