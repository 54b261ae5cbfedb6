/*
 * Builds the printed front panels of three rack modules as double-resolution images, plus two
 * smaller cut-outs that sit over them. Most public functions pick a PanelStyle and hand a draw
 * routine to drawnPanel. drawnPanel paints the textured surface from panelSurface, runs the
 * routine in 300 x 525 point coordinates on a 2x transform, and the 600 x 1050 pixel result is
 * then cropped. The draw routines share helpers for the header, foot, dial scales, LEDs and switch
 * marks. Each routine holds the style's print relief for its whole run through ScopedRelief, and
 * header briefly clears that relief and restores it, so it expects to run inside such a scope.
 * Dial scales are built fresh for each knob from value-to-angle mappings over a fixed 297-degree
 * sweep.
 */
#include "Art.h"
#include "ArtKit.h"

#include <cmath>
#include <functional>

namespace artgen
{

namespace
{

constexpr float pi = juce::MathConstants<float>::pi;
constexpr float knobStart = -2.591814f; // -148.5 degrees
// The sweep is symmetric about zero, so a mid value sits at angle 0 and the full range spans
// 5.183628 rad, the 297 degrees used by knobAngle.
constexpr float knobEnd = 2.591814f;

// Legend sizes in points: section titles, dial numbers, button legends, small marks. Numbers
// and marks are as large as the spaces between the controls allow at screen size.
constexpr float titleH = 8.2f;
constexpr float scaleH = 7.8f;
constexpr float legendH = 7.4f;
constexpr float smallH = 7.0f;

// Signed numbers of the scales, with a true minus sign: "−24", "0", "+8".
juce::String signedNumber (int n, bool plusSign = false)
{
    // Negative values are built from their magnitude so the sign can be the minus glyph rather
    // than a hyphen. Zero never gets a sign, even with plusSign: signedNumber (0, true) gives "0",
    // while (8, true) gives "+8".
    if (n < 0)
        return juce::String::fromUTF8 ("\xe2\x88\x92") + juce::String (-n);

    return (plusSign && n > 0 ? "+" : "") + juce::String (n);
}

struct PanelStyle
{
    juce::Colour relief;    // under printed text
    juce::Colour base;
    // Chooses brushMetal over paintGrain for the surface texture; grain and seed go to whichever
    // of the two is used.
    bool brushed;
    float grain;
    juce::Colour ink;       // legends
    juce::Colour dimInk;    // scales and secondary text
    juce::Colour accent;    // section frames and highlights
    juce::Colour plate;     // name plate
    juce::Colour plateInk;
    juce::uint32 seed;
};

// Initialiser order follows PanelStyle: relief, base, brushed, grain, ink, dimInk, accent, plate,
// plateInk, seed.
const PanelStyle preampStyle { juce::Colour (0x70000000), juce::Colour (0xff3e4b58), false, 0.10f, juce::Colour (0xfff3efe3), juce::Colour (0xffd9d4c6),
                               juce::Colour (0xffe39a3b), juce::Colour (0xffe9e4d6), juce::Colour (0xff27313b), 0x5a17u };
const PanelStyle compressorStyle { juce::Colour (0x90000000), juce::Colour (0xff232426), true, 0.22f, juce::Colour (0xfff2f2f0), juce::Colour (0xffc9cacc),
                                   juce::Colour (0xffd2452f), juce::Colour (0xffb8babd), juce::Colour (0xff141516), 0x7c31u };
const PanelStyle passiveEqStyle { juce::Colour (0x90ffffff), juce::Colour (0xffb7b9bb), true, 0.09f, juce::Colour (0xff17181a), juce::Colour (0xff2b2c2f),
                                  juce::Colour (0xff9c2a22), juce::Colour (0xff1d1f22), juce::Colour (0xffe8e6df), 0x3e99u };

// Texture, lighting, bevel and screws of a full 300 x 525 panel at twice its size.
juce::Image panelSurface (const PanelStyle& style)
{
    // 600 x 1050 pixels is the 300 x 525 point panel at 2x. The texture is painted over the full
    // pixel bounds before any transform exists.
    juce::Image image (juce::Image::ARGB, 600, 1050, true, juce::SoftwareImageType());

    if (style.brushed)
        brushMetal (image, image.getBounds(), style.base, style.grain, style.seed);
    else
        paintGrain (image, image.getBounds(), style.base, style.grain, style.seed);

    juce::Graphics g (image);
    // From here on all coordinates are in points. The lighting and bevel draw over the texture
    // already in the image.
    g.addTransform (juce::AffineTransform::scale (2.0f));

    // Vertical light falloff: faint white at the top fades to transparent at 35% of the height
    // (about 184 points), then darkens to 16% black at the bottom edge, 525.
    juce::ColourGradient light (juce::Colours::white.withAlpha (0.07f), 0, 0, juce::Colours::black.withAlpha (0.16f), 0, 525, false);
    light.addColour (0.35, juce::Colours::transparentWhite);
    g.setGradientFill (light);
    g.fillRect (0, 0, 300, 525);

    // Bevelled edges of a rack module.
    g.setColour (juce::Colours::white.withAlpha (0.28f));
    // Thin highlight strips on the top and left edges and wider dark strips on the bottom and
    // right light the bevel from the upper left. The dark strips start at 524 and 299 so they end
    // exactly on the 525 and 300 point edges.
    g.fillRect (0.0f, 0.0f, 300.0f, 0.8f);
    g.fillRect (0.0f, 0.0f, 0.8f, 525.0f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRect (0.0f, 524.0f, 300.0f, 1.0f);
    g.fillRect (299.0f, 0.0f, 1.0f, 525.0f);

    // Screws sit 9 points in from each corner, and each gets a different final argument so the
    // four heads differ.
    screwHead (g, 9.0f, 9.0f, 4.0f, 0.5f);
    screwHead (g, 291.0f, 9.0f, 4.0f, 2.1f);
    screwHead (g, 9.0f, 516.0f, 4.0f, 1.2f);
    screwHead (g, 291.0f, 516.0f, 4.0f, 2.7f);
    return image;
}

// Scope guard: the constructor sets the print relief through setPrintRelief and the destructor
// resets it to an empty colour, so every exit from a draw routine leaves no relief set.
struct ScopedRelief
{
    explicit ScopedRelief (juce::Colour c) { setPrintRelief (c); }
    ~ScopedRelief() { setPrintRelief ({}); }
};

// A full panel at twice its size: the surface with the printed art drawn over it in points.
juce::Image drawnPanel (const PanelStyle& style, const std::function<void (juce::Graphics&)>& draw)
{
    // A fresh context with the same 2x scale is opened on the returned surface; draw receives it
    // and works in points.
    auto panel = panelSurface (style);
    juce::Graphics g (panel);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    draw (g);
    return panel;
}

// Crops the 600-pixel-wide panel to one 300-pixel column. For the right half the panel is drawn
// 300 pixels to the left, so pixels 300..599 (points 150..300) land in the output; otherwise only
// pixels 0..299 fit.
juce::Image half (const juce::Image& panel, bool rightHalf)
{
    juce::Image out (juce::Image::ARGB, 300, 1050, true, juce::SoftwareImageType());
    juce::Graphics g (out);
    g.drawImageAt (panel, rightHalf ? -300 : 0, 0);
    return out;
}

void header (juce::Graphics& g, const PanelStyle& s, const juce::String& code, const juce::String& name)
{
    tolvarWordmark (g, { 18.0f, 13.0f, 70.0f, 13.0f }, s.ink, false);

    // The plate gets a drop shadow offset by (0.4, 0.8), a vertical gradient from a brighter to a
    // darker plate colour, and an inset outline before its lettering is placed.
    const juce::Rectangle<float> plate (18.0f, 31.0f, 122.0f, 19.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (plate.translated (0.4f, 0.8f), 2.0f);
    juce::ColourGradient fill (s.plate.brighter (0.15f), 0, plate.getY(), s.plate.darker (0.15f), 0, plate.getBottom(), false);
    g.setGradientFill (fill);
    g.fillRoundedRectangle (plate, 2.0f);
    g.setColour (s.plateInk.withAlpha (0.35f));
    g.drawRoundedRectangle (plate.reduced (1.2f), 1.4f, 0.4f);

    // The plate's own lettering is inlaid, without the panel's print relief.
    setPrintRelief ({});
    labelIn (g, code, plate.withTrimmedLeft (5.0f).withWidth (36.0f), 12.0f, s.plateInk, juce::Justification::centredLeft,
             Face::serifBold, 0.05f);
    // The name starts 40 points in when the code is longer than two characters, as with "WVN", and
    // 30 points in for codes such as "R4" and "T8", so it clears the code's 36-point box.
    labelIn (g, name, plate.withTrimmedLeft (code.length() > 2 ? 40.0f : 30.0f).withTrimmedRight (4.0f), 7.2f, s.plateInk, juce::Justification::centredLeft,
             Face::condensedBold, 0.16f);
    // Restores s.relief unconditionally rather than whatever was set before, so header relies on
    // running inside a ScopedRelief with the same style's relief, as all three draw routines do.
    setPrintRelief (s.relief);
}

void foot (juce::Graphics& g, const PanelStyle& s)
{
    // The foot marks use 85% of the ink's alpha, a little quieter than the legends.
    tolvarMark (g, { 20.0f, 503.0f, 15.0f, 15.0f }, s.ink.withMultipliedAlpha (0.85f));
    corvexWordmark (g, { 40.0f, 504.0f, 76.0f, 13.0f }, s.ink.withMultipliedAlpha (0.85f));
}

// Angle of a value on a standard knob (0 .. 1 over the full 297 degrees).
float knobAngle (double v)
{
    // Linear map: v = 0 gives -2.591814, v = 0.5 gives 0 and v = 1 gives 2.591814. Values outside
    // 0..1 are not clamped and run past the ends.
    return knobStart + (knobEnd - knobStart) * (float) v;
}

Scale tenScale (bool dots)
{
    Scale s;
    // Eleven majors carrying the labels 0..10 with no minor ticks. Callers replace the labels for
    // the mix, slow/fast and link knobs.
    s.majorTicks = 11;
    s.minorPerMajor = 0;
    s.labels = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" };
    s.labelHeight = scaleH;
    s.labelRadius = 42.5f;
    s.dots = dots;
    return s;
}

Scale gainScale()
{
    Scale s;
    // Seven majors match the seven labels built below: -24, -16, -8, 0, +8, +16, +24.
    s.majorTicks = 7;
    s.minorPerMajor = 1;
    // Gain in dB = 48 v - 24.
    for (int dB = -24; dB <= 24; dB += 8)
        s.labels.add (signedNumber (dB, true));
    s.labelHeight = scaleH;
    s.labelRadius = 44.0f;
    return s;
}

Scale frequencyScale()
{
    Scale s;
    // No majorTicks count is set: the tick positions come from the explicit angles list, one angle
    // per label.
    s.minorPerMajor = 0;
    s.labelHeight = scaleH;
    s.labelRadius = 44.0f;

    // f = 20 Hz * 10^(3v); ticks at the decades and their halves.
    const double freqs[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    const char* names[] = { "20", "50", "100", "200", "500", "1K", "2K", "5K", "10K", "20K" };

    for (size_t i = 0; i < std::size (freqs); ++i)
    {
        // Worked example: 20 gives v = 0 and knobStart; 1000 gives (3 - 1.301) / 3 ≈ 0.566, about
        // 0.343 rad; 20000 gives v = 1 and knobEnd. The ten marks therefore spread logarithmically
        // across the full sweep.
        s.angles.push_back (knobAngle ((std::log10 (freqs[i]) - std::log10 (20.0)) / 3.0));
        s.labels.add (names[i]);
    }

    return s;
}

void sectionFrame (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink, const juce::String& title, float titleHeight)
{
    g.setColour (ink);

    // Without a title the frame is a plain closed rounded rectangle with radius 3.
    if (title.isEmpty())
    {
        g.drawRoundedRectangle (r, 3.0f, 0.6f);
        return;
    }

    const auto f = font (Face::condensedBold, titleHeight).withExtraKerningFactor (0.14f);
    // The gap is the kerned title width plus 8, leaving 4 points clear on each side of the text.
    const float tw = f.getStringWidthFloat (title) + 8.0f;
    const float cx = r.getCentreX();

    juce::Path p;
    // The path starts at the left end of the gap, runs left along the top, rounds all four corners
    // with quadratic curves, and comes back along the top to the right end of the gap. It is one
    // open stroke.
    p.startNewSubPath (cx - tw * 0.5f, r.getY());
    p.lineTo (r.getX() + 3.0f, r.getY());
    p.quadraticTo (r.getX(), r.getY(), r.getX(), r.getY() + 3.0f);
    p.lineTo (r.getX(), r.getBottom() - 3.0f);
    p.quadraticTo (r.getX(), r.getBottom(), r.getX() + 3.0f, r.getBottom());
    p.lineTo (r.getRight() - 3.0f, r.getBottom());
    p.quadraticTo (r.getRight(), r.getBottom(), r.getRight(), r.getBottom() - 3.0f);
    p.lineTo (r.getRight(), r.getY() + 3.0f);
    p.quadraticTo (r.getRight(), r.getY(), r.getRight() - 3.0f, r.getY());
    p.lineTo (cx + tw * 0.5f, r.getY());
    g.strokePath (p, juce::PathStrokeType (0.6f));

    // The title is centred on cx at the frame's top y, sitting in the gap.
    label (g, title, cx, r.getY(), titleHeight, ink, Face::condensedBold, 0.14f);
}

// The groove between the panel's two columns: a shadow line and a highlight beside it.
void columnDivider (juce::Graphics& g, float shadowAlpha, float highlightAlpha)
{
    g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
    // x = 156 lies just right of the 150-point midline used by half, so the groove appears only in
    // right-half images. It runs from 44 to 492 points.
    g.fillRect (156.0f, 44.0f, 0.8f, 448.0f);
    g.setColour (juce::Colours::white.withAlpha (highlightAlpha));
    g.fillRect (156.8f, 44.0f, 0.6f, 448.0f);
}

void ledAt (juce::Graphics& g, float x, float y, juce::Colour lens)
{
    // The 17 x 17 point socket has its top-left at (x, y). Callers level numbers with it using an
    // 11-point box at y + 3, which centres them at y + 8.5.
    ledSocket (g, { x, y, 17.0f, 17.0f }, lens);
}

// Three marks beside a three-position lever switch whose picture sits at (x, y, 40, 47).
void switchMarks (juce::Graphics& g, float x, float y, float markX, const juce::StringArray& topMidBottom,
                  juce::Colour ink, float height = scaleH)
{
    // cy is the vertical centre of the 47-point switch picture; the three marks sit 17 points
    // above, at and below it.
    const float cy = y + 23.5f;
    const float ys[] = { cy - 17.0f, cy, cy + 17.0f };

    for (int i = 0; i < 3; ++i)
    {
        label (g, topMidBottom[i], markX, ys[i], height, ink, Face::condensedBold, 0.0f);
        // A dot toward the switch (a dash would read as a sign).
        const float dir = markX < x + 20.0f ? 1.0f : -1.0f;
        const float w = font (Face::condensedBold, height).getStringWidthFloat (topMidBottom[i]);
        // Each dot sits 3 points past the label's half width, measured with the same face and
        // height, so longer marks such as "100" push their dot further out.
        const float dotX = markX + dir * (w * 0.5f + 3.0f);
        g.fillEllipse (dotX - 0.8f, ys[i] - 0.8f, 1.6f, 1.6f);
    }
}

//==============================================================================
void drawPreamp (juce::Graphics& g, const PanelStyle& s)
{
    // Held for the whole routine so every legend, including those drawn after header, is printed
    // with this style's relief.
    const ScopedRelief relief (s.relief);
    header (g, s, "R4", juce::String::fromUTF8 ("PREAMP \xc2\xb7 EQ"));
    foot (g, s);

    // Divider between the preamplifier/equaliser column and the filters.
    columnDivider (g, 0.35f, 0.12f);

    // Input and output gain.
    dialScale (g, 50, 112, gainScale(), s.dimInk);
    label (g, "INPUT", 50, 59, titleH, s.ink);
    dialScale (g, 100, 203, gainScale(), s.dimInk);
    label (g, "OUTPUT", 100, 151, titleH, s.ink);

    // Level meter beside the input knob.
    label (g, "LEVEL", 121, 55, scaleH, s.ink);
    // Listed bottom to top: y falls as the level rises, so -12 is lowest and +16, in red, is
    // highest.
    const float meterY[] = { 125, 109, 93, 78, 62 };
    const int meterMarks[] = { -12, 0, 3, 6, 16 };
    const juce::Colour meterLens[] = { colours::ledGreen, colours::ledGreen, colours::ledYellow, colours::ledYellow, colours::ledRed };
    for (int i = 0; i < 5; ++i)
    {
        ledAt (g, 112, meterY[i], meterLens[i]);
        labelIn (g, signedNumber (meterMarks[i], true), { 130.0f, meterY[i] + 3.0f, 18.0f, 11.0f }, scaleH, s.dimInk, juce::Justification::centredLeft,
                 Face::condensedBold, 0.0f);
    }

    // Link between the gains, with a bracket toward both knobs.
    label (g, "LINK", 27.5f, 207, scaleH, s.ink);

    // Module on lamp.
    ledAt (g, 22, 219, colours::ledGreen);
    label (g, "IN", 30.5f, 242, scaleH, s.ink);

    // High band.
    dialScale (g, 50, 293, tenScale (false), s.dimInk);
    label (g, "HIGH", 50, 338.5f, titleH, s.ink);
    switchMarks (g, 92, 268, 142, { "16", "10", "6" }, s.dimInk);
    label (g, "KHZ", 112, 263, smallH, s.dimInk);

    // Low band.
    dialScale (g, 100, 391, tenScale (false), s.dimInk);
    label (g, "LOW", 100, 436.5f, titleH, s.ink);
    switchMarks (g, 15, 366, 6.5f, { "100", "60", "30" }, s.dimInk, smallH);
    label (g, "HZ", 35, 418, smallH, s.dimInk);

    // Buttons along the foot.
    label (g, "EQ", 29, 492, legendH, s.ink);
    label (g, juce::String::fromUTF8 ("\xc3\x98"), 77, 492, 6.8f, s.ink, Face::sansBold);
    label (g, "ANALOG", 125, 492, legendH, s.ink);

    // Filters: readout, knob, slope LEDs, slope and on buttons.
    const auto filterSection = [&] (float labelY, float knobCx, float knobCy, float ledY, float buttonY, const juce::String& title)
    {
        // The readout sits right of the title box (x 162 to 240); both are 15 points tall and
        // start 1.5 points above labelY.
        readoutWindow (g, { 242.0f, labelY - 1.5f, 53.0f, 15.0f });
        labelIn (g, title, { 162.0f, labelY - 1.5f, 78.0f, 15.0f }, titleH, s.ink, juce::Justification::centredLeft);
        dialScale (g, knobCx, knobCy, frequencyScale(), s.dimInk);

        const float ledX[] = { 169, 193, 216, 240, 264 };
        const char* slopes[] = { "6", "12", "18", "24", "36" };
        for (int i = 0; i < 5; ++i)
        {
            ledAt (g, ledX[i], ledY, colours::ledGreen);
            // Each slope number is centred over its LED, since 8.5 is half the socket width, and
            // sits 4.5 points above the socket top.
            label (g, slopes[i], ledX[i] + 8.5f, ledY - 4.5f, scaleH, s.dimInk, Face::condensedBold, 0.0f);
        }
        labelIn (g, "DB/OCT", { 262.0f, ledY - 16.0f, 34.0f, 8.0f }, smallH, s.dimInk, juce::Justification::centredRight);

        label (g, "SLOPE", 197, buttonY + 57.0f, legendH, s.ink);
        label (g, "ON", 260, buttonY + 57.0f, legendH, s.ink);
    };

    // Arguments are title y, knob centre, LED row y, button row y and title. The button legends go
    // 57 points below buttonY.
    filterSection (56, 225, 112, 178, 201, "LOW PASS");
    filterSection (280, 226, 337, 403, 427, "HIGH PASS");
}

//==============================================================================
void drawCompressor (juce::Graphics& g, const PanelStyle& s, bool stereoArt)
{
    const ScopedRelief relief (s.relief);
    header (g, s, "T8", "COMPRESSOR");
    foot (g, s);

    columnDivider (g, 0.5f, 0.08f);

    dialScale (g, 55, 109, tenScale (false), s.dimInk);
    label (g, "INPUT", 55, 57, titleH, s.ink);
    dialScale (g, 55, 211, tenScale (false), s.dimInk);
    label (g, "OUTPUT", 55, 159.5f, titleH, s.ink);

    // Gain-reduction meter.
    label (g, "GR", 122.5f, 62, legendH, s.ink);
    const float grY[] = { 74, 89, 105, 121, 137, 152, 168, 184, 200, 215, 231, 247, 263, 278, 293, 309, 325, 340, 356, 372 };
    for (int k = 1; k <= 20; ++k)
    {
        const float y = grY[k - 1];
        // LEDs 1 to 14 are green and 15 to 20 yellow, one per y entry above.
        ledAt (g, 114, y, k <= 14 ? colours::ledGreen : colours::ledYellow);

        // Numbers appear on LED 1 and every even LED, giving −1, −2, −4 … −20 with the minus
        // glyph.
        if (k == 1 || k % 2 == 0)
            labelIn (g, signedNumber (-k), { 131.0f, y + 3.0f, 18.0f, 11.0f }, smallH, s.dimInk, juce::Justification::centredLeft,
                     Face::condensedBold, 0.0f);
    }
    label (g, "DB", 140, 392, smallH, s.dimInk);

    // Attack and release positions share their marks.
    label (g, "ATTACK", 26, 275, legendH, s.ink);
    label (g, "RELEASE", 87, 275, legendH, s.ink);
    label (g, "SLOW", 56.5f, 285.5f, smallH, s.dimInk);
    label (g, "MED", 56.5f, 302.5f, smallH, s.dimInk);
    label (g, "FAST", 56.5f, 319.5f, smallH, s.dimInk);

    auto mix = tenScale (false);
    // Empty strings keep a tick without text; the list stays eleven long to match the eleven
    // majors of tenScale.
    mix.labels = { "DRY", "", "", "", "", "50", "", "", "", "", "WET" };
    dialScale (g, 55, 379, mix, s.dimInk);
    label (g, "MIX", 55, 428, titleH, s.ink);

    ledAt (g, 114, 404, colours::ledGreen);
    label (g, "IN", 122.5f, 426.5f, smallH, s.ink);

    label (g, "100", 94.5f, 439.5f, smallH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "12", 94.5f, 456.5f, smallH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "4", 94.5f, 473.5f, smallH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "300", 140, 439.5f, smallH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "100", 140, 456.5f, smallH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "OFF", 140, 473.5f, smallH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "RATIO", 71, 489, legendH, s.ink);
    label (g, "SC HPF", 118, 489, legendH, s.ink);
    label (g, "IN", 29, 489, legendH, s.ink);

    // Continuous timing.
    sectionFrame (g, { 164.0f, 48.0f, 126.0f, 271.0f }, s.dimInk.withAlpha (0.7f), "CONTINUOUS", scaleH);
    // Turning up shortens the time constant: slow at the left end, fast at the right.
    auto slowFast = tenScale (false);
    slowFast.labels = { "SLOW", "", "", "", "", "", "", "", "", "", "FAST" };
    dialScale (g, 225, 109, slowFast, s.dimInk);
    label (g, "ATTACK", 225, 61.5f, legendH, s.ink);
    dialScale (g, 225, 212, slowFast, s.dimInk);
    label (g, "RELEASE", 225, 162, legendH, s.ink);
    label (g, "ON", 227, 313, legendH, s.ink);

    // Chooses between the stereo-link knob with its LINK button legend and a faded MONO word in
    // the knob's place. compressorMonoCover renders the false branch and crops this area.
    if (stereoArt)
    {
        auto link = tenScale (false);
        link.labels = { "0", "", "", "", "", "50", "", "", "", "", "100" };
        dialScale (g, 225, 379, link, s.dimInk);
        label (g, "STEREO LINK", 225, 327.5f, legendH, s.ink);
        label (g, "LINK", 195, 489, legendH, s.ink);
    }
    else
    {
        label (g, "MONO", 225, 379, titleH, s.dimInk.withAlpha (0.45f));
    }

    label (g, "ANALOG", 259, 489, legendH, s.ink);
}

//==============================================================================
void bandwidthSign (juce::Graphics& g, float cx, float cy, juce::Colour ink)
{
    juce::Path bell;
    // The bell runs from cx - 9 to cx + 9 on a baseline at cy + 3 and peaks at cy - 4. The two
    // arrows below point outward from the centre to ±6.
    bell.startNewSubPath (cx - 9.0f, cy + 3.0f);
    bell.cubicTo (cx - 4.0f, cy + 3.0f, cx - 2.5f, cy - 4.0f, cx, cy - 4.0f);
    bell.cubicTo (cx + 2.5f, cy - 4.0f, cx + 4.0f, cy + 3.0f, cx + 9.0f, cy + 3.0f);
    g.setColour (ink);
    g.strokePath (bell, juce::PathStrokeType (0.8f));

    juce::Path arrows;
    arrows.addArrow ({ cx - 1.0f, cy + 5.5f, cx - 6.0f, cy + 5.5f }, 0.5f, 2.2f, 1.6f);
    arrows.addArrow ({ cx + 1.0f, cy + 5.5f, cx + 6.0f, cy + 5.5f }, 0.5f, 2.2f, 1.6f);
    g.fillPath (arrows);
}

void drawPassiveEq (juce::Graphics& g, const PanelStyle& s)
{
    const ScopedRelief relief (s.relief);
    // The three-character code moves the plate name to its 40-point start.
    header (g, s, "WVN", "PASSIVE EQ");
    foot (g, s);

    columnDivider (g, 0.25f, 0.5f);

    // High attenuation: frequency switch and knob.
    label (g, "HIGH", 38, 64, titleH, s.ink);
    label (g, "20", 38, 75.5f, scaleH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "15", 12, 103.5f, scaleH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "10", 38, 131.5f, scaleH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "KCS", 38, 139.5f, smallH, s.dimInk);
    dialScale (g, 100, 105, tenScale (true), s.dimInk);
    label (g, "ATTEN", 100, 149, legendH, s.ink);

    // High boost, bandwidth sign and bandwidth.
    dialScale (g, 49, 192, tenScale (true), s.dimInk);
    label (g, "BOOST", 49, 236.5f, legendH, s.ink);
    label (g, "HIGH", 121, 181, titleH, s.ink);
    bandwidthSign (g, 121, 196, s.ink);

    dialScale (g, 100, 278, tenScale (true), s.dimInk);
    label (g, "BW", 100, 321.5f, legendH, s.ink);
    label (g, "SH.", 80, 321.5f, smallH, s.dimInk);
    label (g, "BROAD", 122, 321.5f, smallH, s.dimInk);

    ledAt (g, 22, 270, colours::ledGreen);
    label (g, "PWR", 30.5f, 295.5f, scaleH, s.ink);

    // Low boost, frequency and attenuation.
    dialScale (g, 50, 362, tenScale (true), s.dimInk);
    label (g, "BOOST", 50, 406.5f, legendH, s.ink);
    label (g, "100", 115, 336.5f, scaleH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "60", 141, 363.5f, scaleH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "30", 115, 390.5f, scaleH, s.dimInk, Face::condensedBold, 0.0f);
    label (g, "CPS", 141, 390.5f, smallH, s.dimInk);

    label (g, "LOW", 30, 423, titleH, s.ink);
    dialScale (g, 101, 449, tenScale (true), s.dimInk);
    label (g, "ATTEN", 101, 493.5f, legendH, s.ink);
    label (g, "EQ IN", 31, 493.5f, legendH, s.ink);

    // High frequency selector: seven marks over a half turn, 6 at the top.
    Scale kcs;
    // The angles are set explicitly and majorTicks is left unset, so the seven positions come from
    // this list.
    kcs.angles = {};
    for (int i = 0; i < 7; ++i)
        kcs.angles.push_back (-pi * 0.5f + pi * (float) i / 6.0f);
    kcs.labels = { "3", "4", "5", "6", "8", "10", "16" };
    kcs.minorPerMajor = 0;
    kcs.labelHeight = legendH;
    kcs.labelRadius = 42.0f;
    dialScale (g, 225, 223, kcs, s.dimInk);
    label (g, "KCS", 225, 170.5f, legendH, s.ink);
    label (g, "HIGH FREQUENCY", 225, 258, legendH, s.ink);

    // Input pad.
    sectionFrame (g, { 166.0f, 306.0f, 118.0f, 112.0f }, s.ink.withAlpha (0.8f), "INPUT PAD", legendH);
    Scale pad;
    pad.majorTicks = 11;
    pad.minorPerMajor = 0;
    pad.dots = true;
    pad.labelHeight = smallH;
    pad.labelRadius = 44.0f;
    // Pad in dB = 20 v - 20, a number on every other dot.
    for (int i = 0; i <= 10; ++i)
        pad.labels.add (i % 2 == 0 ? signedNumber (2 * i - 20) : juce::String());
    dialScale (g, 225, 362, pad, s.dimInk);
    label (g, "DB", 192, 408, smallH, s.dimInk);

    label (g, "ANALOG", 225, 493.5f, legendH, s.ink);
}

} // namespace

juce::Image preampPanel (bool rightHalf)
{
    // The lambda captures nothing and reads the namespace-scope style, so the surface and the
    // print use the same style.
    return half (drawnPanel (preampStyle, [] (juce::Graphics& g) { drawPreamp (g, preampStyle); }), rightHalf);
}

juce::Image compressorPanel (bool rightHalf)
{
    return half (drawnPanel (compressorStyle, [] (juce::Graphics& g) { drawCompressor (g, compressorStyle, true); }), rightHalf);
}

juce::Image compressorMonoCover()
{
    // The same panel without its stereo-link legends, cut to the cover's area (150, 323, 150, 175).
    const auto panel = drawnPanel (compressorStyle, [] (juce::Graphics& g) { drawCompressor (g, compressorStyle, false); });

    // 300 x 350 pixels. Drawing at (-300, -646) brings pixel (300, 646), which is point (150, 323)
    // at 2x, to the origin.
    juce::Image out (juce::Image::ARGB, 300, 350, true, juce::SoftwareImageType());
    juce::Graphics g (out);
    g.drawImageAt (panel, -300, -646);
    return out;
}

juce::Image passiveEqPanel (bool rightHalf)
{
    return half (drawnPanel (passiveEqStyle, [] (juce::Graphics& g) { drawPassiveEq (g, passiveEqStyle); }), rightHalf);
}

juce::Image passiveEqMidSideBlock()
{
    // Cut from the panel's own surface at (155, 41, 140, 95) so that it lies on it seamlessly.
    auto panel = panelSurface (passiveEqStyle);
    juce::Image out (juce::Image::ARGB, 280, 190, true, juce::SoftwareImageType());
    juce::Graphics g (out);
    // The crop is drawn before the scale transform is added, so the offsets are pixels, twice the
    // block's point origin.
    g.drawImageAt (panel, -310, -82);

    const auto& s = passiveEqStyle;
    const ScopedRelief relief (s.relief);
    // Only after the crop does the 2x transform apply, so the frame and legends below use the
    // block's local points.
    g.addTransform (juce::AffineTransform::scale (2.0f));

    // Local coordinates: the switch sits at (50, 18, 40, 47) inside the 140 x 95 block.
    g.setColour (s.ink.withAlpha (0.75f));
    g.drawRoundedRectangle (4.0f, 4.0f, 132.0f, 87.0f, 3.0f, 0.6f);

    // Centre of the switch picture at y 18 with height 47; the marks fall at 24.5, 41.5 and 58.5
    // for SIDE, MID and OFF.
    const float cy = 18.0f + 23.5f;
    const char* marks[] = { "SIDE", "MID", "OFF" };
    for (int i = 0; i < 3; ++i)
    {
        const float y = cy + 17.0f * (float) (i - 1);
        g.setColour (s.dimInk);
        // A short tick from 91 to 94.5, just right of the switch's right edge at 90, with the
        // legend starting at 97.
        g.drawLine (91.0f, y, 94.5f, y, 0.6f);
        labelIn (g, marks[i], { 97.0f, y - 5.0f, 36.0f, 10.0f }, legendH, s.dimInk, juce::Justification::centredLeft);
    }

    label (g, "M/S", 70, 81, titleH, s.ink);
    return out;
}

} // namespace artgen
