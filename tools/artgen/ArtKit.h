#pragma once

// Drawing kit shared by the artwork painters: fonts, surface textures, printed legends, hardware.
// Painters work in logical units; every picture is rendered at twice its logical size.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace artgen
{

enum class Face
{
    sans,
    sansBold,
    condensed,
    condensedBold,
    serifBold,
    mono
};

// DejaVu faces loaded from the system's font files; falls back to the default sans-serif face.
juce::Font font (Face face, float height);

// Drops the loaded faces; called once before the framework's singletons are cleared.
void releaseFonts();

// An ARGB image of the given pixel size whose painter draws in half-size logical units.
juce::Image render (int pixelWidth, int pixelHeight, const std::function<void (juce::Graphics&)>& paint);

// Surfaces, written straight into a region of an image's pixels (pixel coordinates).
void brushMetal (juce::Image& image, juce::Rectangle<int> area, juce::Colour base, float grain, juce::uint32 seed);
void paintGrain (juce::Image& image, juce::Rectangle<int> area, juce::Colour base, float grain, juce::uint32 seed);

// Text centred on (cx, cy), or placed in a box with a justification.
void label (juce::Graphics& g, const juce::String& text, float cx, float cy, float height, juce::Colour colour,
            Face face = Face::condensedBold, float tracking = 0.06f);
void labelIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height,
              juce::Colour colour, juce::Justification just, Face face = Face::condensedBold, float tracking = 0.06f);

// Printed text and scales get a faint relief: a shadow (or, on light metal, a highlight) offset
// downward by half a point. Transparent turns it off.
void setPrintRelief (juce::Colour relief);

// A point on a dial: angle in radians, 0 straight up, positive clockwise on screen.
juce::Point<float> polar (float cx, float cy, float radius, float angle);

struct Scale
{
    float startAngle = -2.591814f;
    float endAngle = 2.591814f;
    int majorTicks = 11;          // ticks carrying labels (evenly spread unless angles are given)
    int minorPerMajor = 1;        // dots between two major ticks
    float innerRadius = 32.0f;
    float outerRadius = 36.5f;
    float labelRadius = 41.5f;
    float labelHeight = 6.5f;
    juce::StringArray labels;     // one per major tick, or empty
    std::vector<float> angles;    // explicit major tick angles, optional
    bool dots = false;            // dotted scale instead of lines
};

void dialScale (juce::Graphics& g, float cx, float cy, const Scale& scale, juce::Colour ink);

// Hardware printed into the panel art.
void screwHead (juce::Graphics& g, float cx, float cy, float radius, float slotAngle);
void ledSocket (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour lens);
void readoutWindow (juce::Graphics& g, juce::Rectangle<float> bounds);
void knobShadow (juce::Graphics& g, float cx, float cy, float radius);

// Lit LED lens, shared by every LED picture.
void litLed (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour);

// Logos.
void tolvarMark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour ink);
void tolvarWordmark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour ink, bool withAudio);
void corvexWordmark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour ink);

} // namespace artgen
