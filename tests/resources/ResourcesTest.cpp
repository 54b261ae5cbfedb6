/*
 * Checks the embedded editor pictures against a table of each picture's expected pixel size and
 * kind. Every picture must carry the PNG signature, decode at its listed size, and appear in the
 * generated resource list, which must name nothing else. Decoding goes through the image cache,
 * and one test confirms that a second load reuses the first decode. Backgrounds must be fully
 * opaque and overlay pictures must have transparent corners. Further tests check the look of
 * specific pictures: lit buttons against dark ones, LED hue, the knob pointer's direction and the
 * switch levers' positions, using alpha-weighted luminance and centre of mass.
 */
#include "CorvexResources.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace
{

enum class Kind
{
    // Any pixel with alpha below 255 fails BackgroundsCoverEveryPixel.
    opaque,      // backgrounds: every pixel covered
    cutOut,      // pictures laid over a panel: transparent corners
    // Only the signature and size checks apply to this kind.
    other
};

struct Picture
{
    // The resource identifier as text, matched against the generated resource list.
    const char* name;
    const char* data;
    int bytes;
    int width;
    int height;
    Kind kind;
};

// #id turns the identifier into the name string, and id##Size pastes on the suffix of the matching
// byte count.
#define CORVEX_PICTURE(id, w, h, kind) { #id, CorvexResources::id, CorvexResources::id##Size, w, h, Kind::kind }

// Pixel sizes as the editor's widgets and panels draw them (at half size).
const Picture pictures[] = {
    CORVEX_PICTURE (resource_TolvarKnob_back_png, 166, 166, cutOut),
    CORVEX_PICTURE (resource_TolvarKnob_mid_png, 166, 166, cutOut),
    CORVEX_PICTURE (resource_TolvarKnob_top_png, 166, 166, cutOut),
    CORVEX_PICTURE (resource_TolvarSwitch_switchBase_png, 80, 94, cutOut),
    CORVEX_PICTURE (resource_TolvarSwitch_switchBottom_png, 80, 94, cutOut),
    CORVEX_PICTURE (resource_TolvarSwitch_switchMid_png, 80, 94, cutOut),
    CORVEX_PICTURE (resource_TolvarSwitch_switchTop_png, 80, 94, cutOut),
    CORVEX_PICTURE (resource_TolvarBlueButton_blueButtonOff_png, 120, 120, cutOut),
    CORVEX_PICTURE (resource_TolvarBlueButton_blueButtonOn_png, 120, 120, cutOut),
    CORVEX_PICTURE (resource_TolvarGreenButton_greenButtonOff_png, 120, 120, cutOut),
    CORVEX_PICTURE (resource_TolvarGreenButton_greenButtonOn_png, 120, 120, cutOut),
    CORVEX_PICTURE (resource_TolvarRedButton_redButtonOff_png, 120, 120, cutOut),
    CORVEX_PICTURE (resource_TolvarRedButton_redButtonOn_png, 120, 120, cutOut),
    CORVEX_PICTURE (resource_TolvarYellowButton_yellowButtonOff_png, 120, 120, cutOut),
    CORVEX_PICTURE (resource_TolvarYellowButton_yellowButtonOn_png, 120, 120, cutOut),
    CORVEX_PICTURE (resource_LinkButton_linkOff_png, 100, 100, cutOut),
    CORVEX_PICTURE (resource_LinkButton_linkOn_png, 100, 100, cutOut),
    CORVEX_PICTURE (resource_TR4UI_greenLed_png, 34, 34, cutOut),
    CORVEX_PICTURE (resource_TR4UI_yellowLed_png, 34, 34, cutOut),
    CORVEX_PICTURE (resource_TR4UI_redLed_png, 34, 34, cutOut),
    CORVEX_PICTURE (resource_TR4UI_back_png, 300, 1050, opaque),
    CORVEX_PICTURE (resource_TR4UI_backSide_png, 300, 1050, opaque),
    CORVEX_PICTURE (resource_NqeT8UI_back_png, 300, 1050, opaque),
    CORVEX_PICTURE (resource_NqeT8UI_backSide_png, 300, 1050, opaque),
    CORVEX_PICTURE (resource_NqeT8UI_side_mono_block_png, 300, 350, opaque),
    CORVEX_PICTURE (resource_NqeT8UI_greenLed_png, 34, 34, cutOut),
    CORVEX_PICTURE (resource_NqeT8UI_yellowLed_png, 34, 34, cutOut),
    CORVEX_PICTURE (resource_WVNUI_back_png, 300, 1050, opaque),
    CORVEX_PICTURE (resource_WVNUI_back_side_png, 300, 1050, opaque),
    CORVEX_PICTURE (resource_WVNUI_back_side_ms_block_png, 280, 190, opaque),
    CORVEX_PICTURE (resource_WVNUI_greenLed_png, 34, 34, cutOut),
    CORVEX_PICTURE (resource_DedodorOzideUI_dedodorOzide_png, 1880, 1130, opaque),
    CORVEX_PICTURE (resource_DedodorOzideUI_arrow_left_png, 38, 20, cutOut),
    CORVEX_PICTURE (resource_DedodorOzideUI_arrow_right_png, 38, 20, cutOut),
    CORVEX_PICTURE (resource_ZQBar_zqbar_brandlogo_png, 228, 48, opaque),
    CORVEX_PICTURE (resource_ZQBar_zqbar_brandlogo_on_png, 228, 48, opaque),
    CORVEX_PICTURE (resource_ZQBar_zqbar_menu_png, 48, 48, opaque),
    CORVEX_PICTURE (resource_ZQBar_zqbar_menu_on_png, 48, 48, opaque),
    CORVEX_PICTURE (resource_About_aboutBackground_png2, 900, 600, opaque),
    CORVEX_PICTURE (resource_About_vrtlogo_png, 180, 72, other),
    CORVEX_PICTURE (resource_About_tolvarAudioLogo_png, 276, 64, other),
};

#undef CORVEX_PICTURE

juce::Image load (const char* data, int bytes)
{
    // The image cache keys on the data, so repeated loads of one picture can share a single
    // decode.
    return juce::ImageCache::getFromMemory (data, bytes);
}

float luminance (juce::Colour c)
{
    // Rec. 709 weights scaled by alpha, so a transparent pixel counts as black; opaque white gives
    // 1.0 and half-transparent white 0.5.
    return c.getFloatAlpha() * (0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue());
}

// Mean alpha-weighted luminance over a rectangle.
float meanLuminance (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += luminance (image.getPixelAt (x, y));

    // Averages over every pixel of the area, transparent ones included.
    return (float) (sum / (double) (area.getWidth() * area.getHeight()));
}

// Alpha-weighted centre of mass of the visible pixels.
juce::Point<float> centroid (const juce::Image& image)
{
    double sx = 0, sy = 0, sa = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Only alpha weighs, so the colour of a pixel has no effect on the result.
            const double a = image.getPixelAt (x, y).getFloatAlpha();
            sx += a * x;
            sy += a * y;
            sa += a;
        }

    return { (float) (sx / sa), (float) (sy / sa) };
}

bool isPng (const char* data, int bytes)
{
    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // The size must also exceed the eight signature bytes before they are compared.
    return bytes > 8 && std::memcmp (data, signature, sizeof (signature)) == 0;
}

} // namespace

TEST (Resources, EveryPictureIsAPngThatDecodesAtItsSize)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        EXPECT_TRUE (isPng (p.data, p.bytes));

        const auto image = load (p.data, p.bytes);
        // Fatal inside the loop: the first picture that fails to decode ends the whole test.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);
    }
}

TEST (Resources, TheResourceListHoldsExactlyThePicturesOfTheEditor)
{
    // Sets ignore order and duplicates; a table entry absent from the list, or a listed resource
    // absent from the table, makes them differ.
    std::set<std::string> expected, listed;

    for (const auto& p : pictures)
        expected.insert (p.name);

    for (int i = 0; i < CorvexResources::namedResourceListSize; ++i)
        listed.insert (CorvexResources::namedResourceList[i]);

    EXPECT_EQ (listed, expected);
}

TEST (Resources, TheImageCacheDecodesEachPictureOnce)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        const auto first = load (p.data, p.bytes);
        const auto second = load (p.data, p.bytes);
        // Equal pixel data pointers show the second load came from the cache rather than a second
        // decode.
        EXPECT_EQ (first.getPixelData(), second.getPixelData());
    }
}

TEST (Resources, BackgroundsCoverEveryPixel)
{
    for (const auto& p : pictures)
    {
        if (p.kind != Kind::opaque)
            continue;

        SCOPED_TRACE (p.name);
        const auto image = load (p.data, p.bytes);
        int holes = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                holes += image.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;

        EXPECT_EQ (holes, 0);
    }
}

TEST (Resources, PicturesLaidOverAPanelLeaveTheirCornersClear)
{
    for (const auto& p : pictures)
    {
        if (p.kind != Kind::cutOut)
            continue;

        SCOPED_TRACE (p.name);
        const auto image = load (p.data, p.bytes);
        // The last column and row, e.g. 165 in the 166-pixel knob pictures.
        const int r = image.getWidth() - 1, b = image.getHeight() - 1;

        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (r, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (0, b).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (r, b).getAlpha(), 0);
    }
}

TEST (Resources, LitButtonsAreClearlyBrighterThanDarkOnes)
{
    // off and on are the two states' data, and face is the region compared.
    struct Pair { const char* name; const char* off; int offBytes; const char* on; int onBytes; juce::Rectangle<int> face; };

    using namespace CorvexResources;
    // Button caps, and the link face beside its chain (lower right), in pixels.
    const juce::Rectangle<int> cap (36, 36, 48, 48), link (62, 62, 8, 8);
    // The 48-pixel cap starts at 36, so it is centred in the 120-pixel buttons (36 + 24 = 60); the
    // link face is an 8-pixel square near the lower right of the 100-pixel picture.
    const Pair pairs[] = {
        { "blue", resource_TolvarBlueButton_blueButtonOff_png, resource_TolvarBlueButton_blueButtonOff_pngSize,
          resource_TolvarBlueButton_blueButtonOn_png, resource_TolvarBlueButton_blueButtonOn_pngSize, cap },
        { "green", resource_TolvarGreenButton_greenButtonOff_png, resource_TolvarGreenButton_greenButtonOff_pngSize,
          resource_TolvarGreenButton_greenButtonOn_png, resource_TolvarGreenButton_greenButtonOn_pngSize, cap },
        { "red", resource_TolvarRedButton_redButtonOff_png, resource_TolvarRedButton_redButtonOff_pngSize,
          resource_TolvarRedButton_redButtonOn_png, resource_TolvarRedButton_redButtonOn_pngSize, cap },
        { "yellow", resource_TolvarYellowButton_yellowButtonOff_png, resource_TolvarYellowButton_yellowButtonOff_pngSize,
          resource_TolvarYellowButton_yellowButtonOn_png, resource_TolvarYellowButton_yellowButtonOn_pngSize, cap },
        { "link", resource_LinkButton_linkOff_png, resource_LinkButton_linkOff_pngSize,
          resource_LinkButton_linkOn_png, resource_LinkButton_linkOn_pngSize, link },
    };

    for (const auto& pair : pairs)
    {
        SCOPED_TRACE (pair.name);
        const float off = meanLuminance (load (pair.off, pair.offBytes), pair.face);
        const float on = meanLuminance (load (pair.on, pair.onBytes), pair.face);
        // The lit face must be more than twice as bright as the dark one, luminance weighted by
        // alpha.
        EXPECT_GT (on, 2.0f * off);
    }
}

TEST (Resources, LedsGlowInTheirOwnColour)
{
    using namespace CorvexResources;
    struct Led { const char* name; const char* data; int bytes; juce::Colour hue; };
    const Led leds[] = {
        { "TR4 green", resource_TR4UI_greenLed_png, resource_TR4UI_greenLed_pngSize, juce::Colours::green },
        { "TR4 yellow", resource_TR4UI_yellowLed_png, resource_TR4UI_yellowLed_pngSize, juce::Colours::yellow },
        { "TR4 red", resource_TR4UI_redLed_png, resource_TR4UI_redLed_pngSize, juce::Colours::red },
        { "T8 green", resource_NqeT8UI_greenLed_png, resource_NqeT8UI_greenLed_pngSize, juce::Colours::green },
        { "T8 yellow", resource_NqeT8UI_yellowLed_png, resource_NqeT8UI_yellowLed_pngSize, juce::Colours::yellow },
        { "WVN green", resource_WVNUI_greenLed_png, resource_WVNUI_greenLed_pngSize, juce::Colours::green },
    };

    for (const auto& led : leds)
    {
        SCOPED_TRACE (led.name);
        const auto image = load (led.data, led.bytes);
        // Lens centre, just below the specular highlight.
        const auto c = image.getPixelAt (17, 20);

        EXPECT_EQ (c.getAlpha(), 255);
        EXPECT_GT (c.getBrightness(), 0.7f);

        float hueDistance = std::abs (c.getHue() - led.hue.getHue());
        // Hue wraps at 1, so the shorter way round is taken; e.g. a red hue of 0.98 against 0
        // gives 0.98, reduced to 0.02.
        hueDistance = std::min (hueDistance, 1.0f - hueDistance);
        EXPECT_LT (hueDistance, 0.06f);
    }
}

TEST (Resources, KnobPointerStandsUprightInItsPicture)
{
    // The knob turns the pointer picture by its angle; at mid travel (angle 0) it must point up.
    using namespace CorvexResources;
    const auto pointer = load (resource_TolvarKnob_mid_png, resource_TolvarKnob_mid_pngSize);
    // The centre of the 166-pixel picture.
    const float cx = 83.0f, cy = 83.0f, r = 50.0f; // on the skirt, outside the cap
    const auto at = [&] (float angle)
    {
        // Angles run clockwise from straight up, since screen y grows downwards: 1.57 lands at
        // (133, 83), right of centre, and 3.14 at (83, 133), straight down.
        const int x = juce::roundToInt (cx + r * std::sin (angle)), y = juce::roundToInt (cy - r * std::cos (angle));
        // A 5 by 5 box centred on the sample point.
        return meanLuminance (pointer, { x - 2, y - 2, 5, 5 });
    };

    const float up = at (0.0f);
    EXPECT_GT (up, 0.6f);

    // Every other sampled direction must be darker than a fifth of the upright pointer.
    for (float angle : { 0.5f, 1.57f, 3.14f, -1.57f, -0.5f })
        EXPECT_LT (at (angle), 0.2f * up) << "angle " << angle;
}

TEST (Resources, SwitchLeversPointWhereTheirPositionSays)
{
    using namespace CorvexResources;
    // Half the 94-pixel height of the switch pictures.
    const float pivotY = 47.0f; // the lever's pivot lies at the switch picture's centre

    const auto bottom = centroid (load (resource_TolvarSwitch_switchBottom_png, resource_TolvarSwitch_switchBottom_pngSize));
    const auto mid = centroid (load (resource_TolvarSwitch_switchMid_png, resource_TolvarSwitch_switchMid_pngSize));
    const auto top = centroid (load (resource_TolvarSwitch_switchTop_png, resource_TolvarSwitch_switchTop_pngSize));

    // Screen y grows downwards, so the bottom lever's mass lies more than 10 pixels below the
    // pivot and the top lever's more than 10 above.
    EXPECT_GT (bottom.y, pivotY + 10.0f);
    EXPECT_LT (top.y, pivotY - 10.0f);
    // The centred lever is seen end on: its mass stays by the pivot, well apart from the other two.
    EXPECT_NEAR (mid.y, pivotY, 8.0f);
    EXPECT_GT (bottom.y - mid.y, 10.0f);
    EXPECT_GT (mid.y - top.y, 10.0f);
}
