/*
 * Provides the drawing helpers the artwork painters share: a cache of DejaVu typefaces read from
 * system font folders, an offscreen renderer at double scale, metal and grain textures written
 * straight into pixels, text labels with an optional printed relief, dial scales built on a
 * clockwise-from-top polar helper, and painted hardware and logos. Labels, scales and wordmarks
 * all get their fonts through font(), so the face cache and the relief colour are state shared by
 * every picture. releaseFonts() empties that cache before the framework's singletons are cleared.
 * Each texture is driven by a seeded generator, so one seed always gives the same pixels.
 */
#include "ArtKit.h"

#include <cmath>
#include <map>

namespace artgen
{

namespace
{

// Tries each folder in turn and returns the first face that loads; a file that exists but can't be
// read or parsed moves on to the next folder. Returns nullptr when no folder has the file, and
// font() then falls back to a default face.
juce::Typeface::Ptr loadFace (const char* fileName)
{
    static const char* const dirs[] = { "/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/",
                                        "/usr/local/share/fonts/" };

    for (auto* dir : dirs)
    {
        juce::File file (juce::String (dir) + fileName);
        juce::MemoryBlock data;

        if (file.existsAsFile() && file.loadFileAsData (data))
            if (auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize()))
                return face;
    }

    return nullptr;
}

const char* fileFor (Face face)
{
    switch (face)
    {
        case Face::sans: return "DejaVuSans.ttf";
        case Face::sansBold: return "DejaVuSans-Bold.ttf";
        case Face::condensed: return "DejaVuSansCondensed.ttf";
        case Face::condensedBold: return "DejaVuSansCondensed-Bold.ttf";
        case Face::serifBold: return "DejaVuSerif-Bold.ttf";
        case Face::mono: return "DejaVuSansMono.ttf";
    }

    // Reached only if the switch has no case for the value; plain sans is the default.
    return "DejaVuSans.ttf";
}

// Averages the 2 * half + 1 samples centred on i, wrapping around both ends of the row. For
// example, with n = 100, i = 2 and half = 6, indices 96 to 99 and 0 to 8 are averaged.
float boxBlurred (const std::vector<float>& v, int i, int half)
{
    const int n = (int) v.size();
    float sum = 0.0f;

    for (int k = -half; k <= half; ++k)
        sum += v[(size_t) ((i + k + n) % n)];

    return sum / (float) (2 * half + 1);
}

// Function-local static, so the cache is built on first use and lives until releaseFonts() clears
// it.
std::map<Face, juce::Typeface::Ptr>& loadedFaces()
{
    static std::map<Face, juce::Typeface::Ptr> faces;
    return faces;
}

} // namespace

// A default juce::Colour is transparent black, so labels draw no relief until setPrintRelief() is
// called.
juce::Colour& printRelief()
{
    static juce::Colour relief;
    return relief;
}

void setPrintRelief (juce::Colour relief)
{
    printRelief() = relief;
}

void releaseFonts()
{
    loadedFaces().clear();
}

juce::Font font (Face face, float height)
{
    auto& faces = loadedFaces();

    // A failed load is cached as nullptr too, so a missing font file is searched for only once per
    // face.
    auto it = faces.find (face);

    if (it == faces.end())
        it = faces.emplace (face, loadFace (fileFor (face))).first;

    if (it->second != nullptr)
        return juce::Font (it->second).withHeight (height);

    // Fallback keeps only the weight: the three bold faces turn bold, and every other face, mono
    // included, becomes plain default sans-serif.
    const bool bold = face == Face::sansBold || face == Face::condensedBold || face == Face::serifBold;
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Image render (int pixelWidth, int pixelHeight, const std::function<void (juce::Graphics&)>& paint)
{
    // The image starts cleared to transparent, so anything the painter leaves untouched stays
    // see-through in the output.
    juce::Image image (juce::Image::ARGB, pixelWidth, pixelHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Doubling the scale lets the painter work in logical units; a 1880 x 1178 pixel image takes a
    // 940 x 589 drawing.
    g.addTransform (juce::AffineTransform::scale (2.0f));
    paint (g);
    return image;
}

void brushMetal (juce::Image& image, juce::Rectangle<int> area, juce::Colour base, float grain, juce::uint32 seed)
{
    // Clipping to the image first keeps the BitmapData inside the image; from here on x and y are
    // relative to the clipped area's corner.
    area = area.getIntersection (image.getBounds());
    juce::Random random ((juce::int64) seed);
    juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    juce::Image::BitmapData::readWrite);

    const int w = area.getWidth();
    std::vector<float> noise ((size_t) w), streak ((size_t) w);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        // Random values are drawn in a fixed order per row (noise, streak length, row offset, fine
        // grain); changing that order changes the texture produced for a given seed.
        for (auto& n : noise)
            n = random.nextFloat() * 2.0f - 1.0f;

        // Long horizontal streaks: white noise smeared along the row, then a touch of fine grain.
        const int half = 6 + random.nextInt (18);
        for (int x = 0; x < w; ++x)
            streak[(size_t) x] = boxBlurred (noise, x, half) * std::sqrt ((float) (2 * half + 1)) * 0.5f;

        // One offset per row makes whole rows lighter or darker, which reads as horizontal
        // brushing.
        const float row = (random.nextFloat() * 2.0f - 1.0f) * 0.6f;

        for (int x = 0; x < w; ++x)
        {
            const float fine = random.nextFloat() * 2.0f - 1.0f;
            // The weights add up to 1, so d stays within about plus or minus grain; positive
            // values brighten and negative ones darken the base.
            const float d = grain * (0.55f * streak[(size_t) x] + 0.3f * row + 0.15f * fine);
            auto c = d >= 0 ? base.brighter (d) : base.darker (-d);
            pixels.setPixelColour (x, y, c);
        }
    }
}

void paintGrain (juce::Image& image, juce::Rectangle<int> area, juce::Colour base, float grain, juce::uint32 seed)
{
    area = area.getIntersection (image.getBounds());
    juce::Random random ((juce::int64) seed);
    juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    juce::Image::BitmapData::readWrite);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // The sum of two uniform values minus 1 falls in -1 to 1 and clusters near 0, so most
            // pixels stay close to the base colour.
            const float d = grain * ((random.nextFloat() + random.nextFloat()) - 1.0f);
            pixels.setPixelColour (x, y, d >= 0 ? base.brighter (d) : base.darker (-d));
        }
}

void label (juce::Graphics& g, const juce::String& text, float cx, float cy, float height, juce::Colour colour,
            Face face, float tracking)
{
    // The width is measured with the same tracking that will be drawn, plus 4 units of slack so
    // the text is not cut.
    auto f = font (face, height).withExtraKerningFactor (tracking);
    const float w = f.getStringWidthFloat (text) + 4.0f;
    // The box is twice the text height with its top one height above cy, so the text centres on
    // (cx, cy); for cx = 50, cy = 20, height 6 and a 30-wide string the box is (33, 14, 34, 12).
    labelIn (g, text, { cx - w * 0.5f, cy - height, w, height * 2.0f }, height, colour,
             juce::Justification::centred, face, tracking);
}

void labelIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height,
              juce::Colour colour, juce::Justification just, Face face, float tracking)
{
    g.setFont (font (face, height).withExtraKerningFactor (tracking));

    // The relief is drawn first, half a unit lower, so the main text covers all of it except a
    // thin edge along the bottom.
    if (! printRelief().isTransparent())
    {
        g.setColour (printRelief());
        g.drawText (text, box.translated (0.0f, 0.5f), just, false);
    }

    g.setColour (colour);
    g.drawText (text, box, just, false);
}

juce::Point<float> polar (float cx, float cy, float radius, float angle)
{
    // Angle 0 gives (cx, cy - radius), straight up; because screen y grows downward, a quarter
    // turn gives (cx + radius, cy), to the right, so angles run clockwise.
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void dialScale (juce::Graphics& g, float cx, float cy, const Scale& s, juce::Colour ink)
{
    std::vector<float> majors = s.angles;

    // Without explicit angles the major ticks are spread evenly from start to end; with the
    // default 11 ticks the step is a tenth of the span, and with one tick jmax keeps the divisor
    // at 1 so the tick sits at startAngle.
    if (majors.empty())
        for (int i = 0; i < s.majorTicks; ++i)
            majors.push_back (s.startAngle
                              + (s.endAngle - s.startAngle) * (float) i / (float) juce::jmax (1, s.majorTicks - 1));

    g.setColour (ink);

    for (size_t i = 0; i < majors.size(); ++i)
    {
        const float a = majors[i];

        if (s.dots)
        {
            const auto p = polar (cx, cy, (s.innerRadius + s.outerRadius) * 0.5f, a);
            g.fillEllipse (p.x - 1.1f, p.y - 1.1f, 2.2f, 2.2f);
        }
        else
        {
            g.drawLine ({ polar (cx, cy, s.innerRadius, a), polar (cx, cy, s.outerRadius, a) }, 0.9f);
        }

        // Minor dots are only drawn between two major ticks, never past the last one; with one
        // minor per major, m = 1 puts a dot halfway between the two angles.
        if (i + 1 < majors.size())
            for (int m = 1; m <= s.minorPerMajor; ++m)
            {
                const float b = a + (majors[i + 1] - a) * (float) m / (float) (s.minorPerMajor + 1);
                const auto p = polar (cx, cy, s.innerRadius + (s.outerRadius - s.innerRadius) * 0.35f, b);
                g.fillEllipse (p.x - 0.55f, p.y - 0.55f, 1.1f, 1.1f);
            }

        // Labels pair with ticks by index; ticks beyond the label list, or with an empty label,
        // get no text.
        if (i < (size_t) s.labels.size() && s.labels[(int) i].isNotEmpty())
        {
            const auto p = polar (cx, cy, s.labelRadius, a);
            label (g, s.labels[(int) i], p.x, p.y, s.labelHeight, ink, Face::condensedBold, 0.0f);
        }
    }
}

void screwHead (juce::Graphics& g, float cx, float cy, float r, float slotAngle)
{
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The shadow disc is a little larger and set half a unit lower than the head, so it shows
    // mainly below it.
    g.fillEllipse (cx - r - 0.3f, cy - r + 0.5f, 2 * r + 0.6f, 2 * r + 0.6f);

    juce::ColourGradient body (juce::Colour (0xffe8e8e6), cx - r * 0.6f, cy - r * 0.7f,
                               juce::Colour (0xff55575a), cx + r * 0.7f, cy + r * 0.8f, false);
    g.setGradientFill (body);
    g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);

    g.setColour (juce::Colour (0x80202020));
    g.drawEllipse (cx - r, cy - r, 2 * r, 2 * r, 0.35f);

    // The slot runs through the centre from angle to angle plus pi, reaching 0.8 of the radius on
    // each side.
    const auto a = polar (cx, cy, r * 0.8f, slotAngle), b = polar (cx, cy, r * 0.8f, slotAngle + juce::MathConstants<float>::pi);
    g.setColour (juce::Colour (0xff2a2a2a));
    g.drawLine ({ a, b }, r * 0.32f);
    g.setColour (juce::Colour (0x60ffffff));
    // A thin light line just below the slot gives the slot's lower edge a highlight.
    g.drawLine ({ a.translated (0.2f, r * 0.2f), b.translated (0.2f, r * 0.2f) }, r * 0.08f);
}

void ledSocket (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour lens)
{
    // Each side loses 12 percent of the width; for a 20-wide bounds the bezel becomes 15.2 wide,
    // and the lens below loses 16 percent of that on each side, leaving about 10.3.
    auto r = bounds.reduced (bounds.getWidth() * 0.12f);

    // Chrome bezel.
    juce::ColourGradient bezel (juce::Colour (0xff9a9ca0), r.getX(), r.getY(),
                                juce::Colour (0xff202224), r.getRight(), r.getBottom(), false);
    g.setGradientFill (bezel);
    g.fillEllipse (r);

    // Dark, unlit lens.
    auto l = r.reduced (r.getWidth() * 0.16f);
    // A radial gradient (last argument true), darker at the rim than at the centre, so the unlit
    // lens looks recessed.
    juce::ColourGradient glass (lens.darker (0.6f).withMultipliedSaturation (0.7f), l.getCentreX(), l.getCentreY(),
                                lens.darker (2.2f), l.getX(), l.getBottom(), true);
    g.setGradientFill (glass);
    g.fillEllipse (l);

    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.fillEllipse (l.getX() + l.getWidth() * 0.22f, l.getY() + l.getHeight() * 0.12f, l.getWidth() * 0.38f,
                   l.getHeight() * 0.26f);
}

void litLed (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour)
{
    const auto c = bounds.getCentre();
    auto r = bounds.reduced (bounds.getWidth() * 0.12f);

    // Glow spilling over the bezel.
    juce::ColourGradient glow (colour.withAlpha (0.55f), c.x, c.y, colour.withAlpha (0.0f), bounds.getRight(), c.y, true);
    g.setGradientFill (glow);
    g.fillEllipse (bounds);

    juce::ColourGradient bezel (juce::Colour (0xffa4a6aa), r.getX(), r.getY(),
                                juce::Colour (0xff26282a), r.getRight(), r.getBottom(), false);
    g.setGradientFill (bezel);
    g.fillEllipse (r);

    auto l = r.reduced (r.getWidth() * 0.16f);
    juce::ColourGradient lens (colour.brighter (0.9f).withMultipliedSaturation (0.5f), l.getCentreX(),
                               l.getCentreY() - l.getHeight() * 0.1f, colour.darker (0.25f), l.getX(), l.getBottom(), true);
    // An extra stop at 0.45 keeps the lens bright partway out before it darkens toward the rim.
    lens.addColour (0.45, colour.brighter (0.2f));
    g.setGradientFill (lens);
    g.fillEllipse (l);

    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.fillEllipse (l.getX() + l.getWidth() * 0.24f, l.getY() + l.getHeight() * 0.12f, l.getWidth() * 0.34f,
                   l.getHeight() * 0.22f);
}

void readoutWindow (juce::Graphics& g, juce::Rectangle<float> b)
{
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    // A faint light rim, set slightly lower and larger, shows under the dark window as an edge.
    g.fillRoundedRectangle (b.translated (0.0f, 0.6f).expanded (0.6f), 1.6f);
    g.setColour (juce::Colour (0xff0b0c0d));
    g.fillRoundedRectangle (b, 1.5f);
    juce::ColourGradient sheen (juce::Colour (0x18ffffff), b.getX(), b.getY(), juce::Colour (0x00ffffff), b.getX(),
                                b.getCentreY(), false);
    g.setGradientFill (sheen);
    g.fillRoundedRectangle (b.reduced (0.8f), 1.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (b, 1.5f, 0.6f);
}

void knobShadow (juce::Graphics& g, float cx, float cy, float r)
{
    // Six translucent discs, drawn from the largest down; where they overlap the alpha adds up, so
    // the shadow darkens toward the knob and fades outward. The largest reaches 5.4 units past the
    // radius, and all are set 1 unit right and 2.2 down.
    for (int i = 6; i >= 1; --i)
    {
        const float e = (float) i * 0.9f;
        g.setColour (juce::Colours::black.withAlpha (0.06f));
        g.fillEllipse (cx - r - e + 1.0f, cy - r - e + 2.2f, 2 * (r + e), 2 * (r + e));
    }
}

void tolvarMark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour ink)
{
    // A ring cut by a stylised "T" whose stem ends in a waveform tick.
    const float s = juce::jmin (box.getWidth(), box.getHeight());
    // Works in the largest centred square, so a wide box does not stretch the mark.
    auto sq = box.withSizeKeepingCentre (s, s);
    const float cx = sq.getCentreX(), cy = sq.getCentreY(), r = s * 0.45f;

    g.setColour (ink);
    juce::Path ring;
    // The arc runs from 0.55 radians to 2 pi minus 0.55, leaving a gap of 1.1 radians at the top
    // for the crossbar.
    ring.addCentredArc (cx, cy, r, r, 0.0f, 0.55f, juce::MathConstants<float>::twoPi - 0.55f, true);
    g.strokePath (ring, juce::PathStrokeType (s * 0.09f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    juce::Path t;
    // Crossbar, then a stem down from its middle, then a short stroke back up and to the right.
    t.startNewSubPath (cx - r * 0.55f, cy - r * 0.38f);
    t.lineTo (cx + r * 0.55f, cy - r * 0.38f);
    t.startNewSubPath (cx, cy - r * 0.38f);
    t.lineTo (cx, cy + r * 0.35f);
    t.lineTo (cx + r * 0.22f, cy + r * 0.12f);
    g.strokePath (t, juce::PathStrokeType (s * 0.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

void tolvarWordmark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour ink, bool withAudio)
{
    const float h = box.getHeight();
    // The mark takes a square as wide as the box is tall, then a gap of 0.18 of that height comes
    // before the text.
    tolvarMark (g, box.removeFromLeft (h), ink);
    box.removeFromLeft (h * 0.18f);

    if (withAudio)
    {
        // With the second word, the upper 68 percent holds the main word set on its bottom edge,
        // and the smaller word hangs from the top of what remains.
        auto top = box.removeFromTop (h * 0.68f);
        labelIn (g, "TOLVAR", top, h * 0.66f, ink, juce::Justification::bottomLeft, Face::sansBold, 0.12f);
        labelIn (g, "AUDIO", box, h * 0.28f, ink.withMultipliedAlpha (0.8f), juce::Justification::topLeft,
                 Face::condensed, 0.62f);
    }
    else
    {
        labelIn (g, "TOLVAR", box, h * 0.78f, ink, juce::Justification::centredLeft, Face::sansBold, 0.12f);
    }
}

void corvexWordmark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour ink)
{
    float h = box.getHeight() * 0.9f;
    const float w = font (Face::serifBold, h).withExtraKerningFactor (0.28f).getStringWidthFloat ("CORVEX");

    // Shrinks the height by the overflow ratio so the word fits; a 125-wide word in a 100-wide box
    // scales the height by 0.8.
    if (w > box.getWidth())
        h *= box.getWidth() / w;

    labelIn (g, "CORVEX", box, h, ink, juce::Justification::centredLeft, Face::serifBold, 0.28f);
}

} // namespace artgen
