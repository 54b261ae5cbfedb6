/*
 * Tests for the About box. They cover the box's state after construction, the styling and
 * placement of its labels, and the formula that centres the link. A click anywhere but on the link
 * reaches the box and hides it, the link keeps its own clicks, and losing focus does not hide it.
 * A hide-and-show repaints identically. Painting with solid pictures shows the corner clipping and
 * where each picture lands, and a 2x snapshot is checked against a reference. `clickOn` builds the
 * mouse events, and `AboutFixture` holds the box centred in an owner.
 */
#include "editor/About.h"

#include "Snapshot.h"

#include <gtest/gtest.h>

namespace
{
juce::MouseEvent clickOn (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    // The event and originator components are both `c`, and the mouse-down position equals the
    // position. There are no modifiers, one click and no drag.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0,
                             &c, &c, now, at, now, 1, false);
}

juce::Image solid (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    // `clear` replaces every pixel with `colour`, alpha included.
    image.clear (image.getBounds(), colour);
    return image;
}

// The box shown inside an owner, as the editor holds it.
struct AboutFixture : public ::testing::Test
{
    AboutFixture()
    {
        // The owner's centre is (470, 294), so the 450 x 300 box ends up at (245, 144), which the
        // first fixture test checks.
        owner.setSize (940, 589);
        // The box is added without being shown, and `setVisible` then shows it once it is centred.
        owner.addChildComponent (about);
        about.setCentrePosition (owner.getLocalBounds().getCentre());
        about.setVisible (true);
    }

    juce::Component owner;
    About about;
};
} // namespace

//==============================================================================
TEST (AboutBox, ConstructionGivesAHiddenBoxWithTitleCreditsAndLink)
{
    About about;

    EXPECT_FALSE (about.isVisible());
    EXPECT_EQ (about.getWidth(), 450);
    EXPECT_EQ (about.getHeight(), 300);
    EXPECT_FALSE (about.isOpaque());

    EXPECT_EQ (about.titleLabel->getText(), "Corvex v. 1.2.0");
    EXPECT_EQ (about.firstRolesLabel->getText(), "Programming\nGraphics\nCircuit modeling");
    EXPECT_EQ (about.secondRolesLabel->getText(), "Concept\nDesign\nTest, Tuning");
    EXPECT_TRUE (about.firstNameLabel->getText().isNotEmpty());
    EXPECT_TRUE (about.secondNameLabel->getText().isNotEmpty());

    const juce::String address (About::siteAddress);
    EXPECT_TRUE (address.startsWith ("https://"));
    EXPECT_EQ (about.siteLink->getURL().toString (false), address);
    EXPECT_EQ (about.siteLink->getButtonText(), address);
    EXPECT_EQ (about.siteLink->getTooltip(), address);
    EXPECT_EQ (about.siteLink->findColour (juce::HyperlinkButton::textColourId).getARGB(), 0xccffffffu);
    EXPECT_TRUE (about.siteLink->isVisible());

    EXPECT_FALSE (about.backgroundImage.isNull());
    EXPECT_EQ (about.backgroundImage.getWidth(), 900);
    EXPECT_EQ (about.backgroundImage.getHeight(), 600);
    EXPECT_EQ (about.frameworkLogo.getBounds(), juce::Rectangle<int> (0, 0, 180, 72));
    EXPECT_EQ (about.makerLogo.getBounds(), juce::Rectangle<int> (0, 0, 276, 64));
}

TEST (AboutBox, LabelsAndLayout)
{
    About about;
    const juce::Colour grey (0xffaeaeae);

    struct Case
    {
        juce::Label* label;
        juce::Rectangle<int> bounds;
        bool bold;
        juce::Justification justification;
        juce::Colour colour;
    };

    const Case cases[] {
        { about.titleLabel.get(),       { 168, 24, 150, 24 },  false, juce::Justification::centredLeft, grey },
        { about.firstNameLabel.get(),   { 168, 56, 264, 24 },  true,  juce::Justification::centredLeft, juce::Colours::white },
        { about.firstRolesLabel.get(),  { 176, 80, 150, 64 },  false, juce::Justification::topLeft,     grey },
        { about.secondNameLabel.get(),  { 168, 152, 240, 24 }, true,  juce::Justification::centredLeft, juce::Colours::white },
        { about.secondRolesLabel.get(), { 176, 176, 150, 64 }, false, juce::Justification::topLeft,     grey },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label->getText().toStdString());
        // Every label carries the same component name.
        EXPECT_EQ (c.label->getName(), "new label");
        EXPECT_TRUE (c.label->isVisible());
        EXPECT_EQ (c.label->getBounds(), c.bounds);
        EXPECT_FLOAT_EQ (c.label->getFont().getHeight(), 15.0f);
        EXPECT_EQ (c.label->getFont().isBold(), c.bold);
        EXPECT_EQ (c.label->getJustificationType().getFlags(), c.justification.getFlags());
        EXPECT_EQ (c.label->findColour (juce::Label::textColourId), c.colour);
        EXPECT_EQ (c.label->findColour (juce::TextEditor::textColourId), juce::Colours::black);
        // An ARGB of 0 means a fully transparent editor background.
        EXPECT_EQ (c.label->findColour (juce::TextEditor::backgroundColourId).getARGB(), 0u);
        EXPECT_FALSE (c.label->isEditableOnSingleClick());
        EXPECT_FALSE (c.label->isEditableOnDoubleClick());

        // Both flags start true, so the test fails unless the call really writes false into them.
        bool selfClicks = true, childClicks = true;
        c.label->getInterceptsMouseClicks (selfClicks, childClicks);
        EXPECT_FALSE (selfClicks);
        EXPECT_FALSE (childClicks);
    }

    // Link centred: half the width, rounded, less 116.
    for (int width : { 450, 451, 600 })
    {
        // The height stays 300, so the link's row at y 272 ends at 296.
        about.setSize (width, 300);
        EXPECT_EQ (about.siteLink->getBounds(), juce::Rectangle<int> (juce::roundToInt (width * 0.5) - 116, 272, 232, 24));
    }
}

//==============================================================================
TEST_F (AboutFixture, ClicksOnTextsAndBackgroundReachTheBoxAndHideIt)
{
    EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (245, 144, 450, 300));

    const juce::Point<int> spots[] {
        about.titleLabel->getBounds().getCentre(),
        about.firstNameLabel->getBounds().getCentre(),
        about.firstRolesLabel->getBounds().getCentre(),
        about.secondNameLabel->getBounds().getCentre(),
        about.secondRolesLabel->getBounds().getCentre(),
        { 29 + 45, 81 + 18 },   // framework logo
        { 5 + 69, 177 + 16 },   // maker logo
        { 400, 120 },           // empty background
    };

    for (auto spot : spots)
    {
        SCOPED_TRACE (spot.toString().toStdString());
        // Shown again on each pass, since the previous click hid it.
        about.setVisible (true);

        auto* target = about.getComponentAt (spot);
        // Labels do not intercept clicks and the logos are painted by the box itself, so every
        // spot must resolve to the box.
        ASSERT_EQ (target, &about);
        // `mouseUp` is called directly instead of through the desktop's dispatch.
        target->mouseUp (clickOn (*target, spot.toFloat()));
        EXPECT_FALSE (about.isVisible());
    }
}

TEST_F (AboutFixture, TheSiteLinkTakesItsOwnClicks)
{
    const auto onLink = about.siteLink->getBounds().getCentre();
    // The hit test alone shows that a click here reaches the hyperlink and not the box's
    // `mouseUp`.
    EXPECT_EQ (about.getComponentAt (onLink), about.siteLink.get());
    EXPECT_TRUE (about.isVisible());
}

TEST_F (AboutFixture, LosingFocusLeavesItVisible)
{
    // Both focus-change causes are tried, and neither may hide the box.
    about.focusLost (juce::Component::focusChangedDirectly);
    about.focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_TRUE (about.isVisible());
}

TEST_F (AboutFixture, ShownAgainItLooksTheSame)
{
    const auto before = about.createComponentSnapshot (about.getLocalBounds(), true);
    about.mouseUp (clickOn (about, { 300.0f, 200.0f }));
    ASSERT_FALSE (about.isVisible());
    about.setVisible (true);
    const auto after = about.createComponentSnapshot (about.getLocalBounds(), true);

    ASSERT_EQ (before.getBounds(), after.getBounds());
    // Pixels are compared exactly, with no tolerance.
    int differing = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

//==============================================================================
// With solid stand-ins for the pictures, each lands where it belongs and the corners outside
// the radius-20 rounding stay unpainted.
TEST (AboutBox, PaintClipsToRoundedCornersAndPlacesThePictures)
{
    About about;
    const auto back = juce::Colour (0xff2040a0), vrt = juce::Colour (0xffc03020), maker = juce::Colour (0xff30b040);
    about.backgroundImage = solid (900, 600, back);
    about.frameworkLogo = solid (180, 72, vrt);
    about.makerLogo = solid (276, 64, maker);

    // Starts transparent, so any pixel `paint` leaves untouched keeps alpha 0.
    juce::Image image (juce::Image::ARGB, 450, 300, true);
    {
        juce::Graphics g (image);
        about.paint (g);
    }

    // A point is outside the rounding when it lies in a corner square and further than the
    // radius from that corner's centre.
    auto outsideRounding = [] (int x, int y)
    {
        // The pixel centre is clamped into the rectangle inset by the radius. For pixel (0, 0)
        // that gives (20, 20), a distance of about 27.6, which is more than 21, so it lies
        // outside. The extra 1 leaves room for anti-aliased edges.
        const float px = (float) x + 0.5f, py = (float) y + 0.5f, r = About::cornerSize;
        const float cx = px < r ? r : (px > 450.0f - r ? 450.0f - r : px);
        const float cy = py < r ? r : (py > 300.0f - r ? 300.0f - r : py);
        return std::hypot (px - cx, py - cy) > r + 1.0f;
    };

    int paintedOutside = 0, checkedOutside = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 450; ++x)
            if (outsideRounding (x, y))
            {
                ++checkedOutside;
                paintedOutside += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
            }
    // Requires a real area of corner pixels, so the painted-outside count cannot pass on an empty
    // set.
    EXPECT_GT (checkedOutside, 4 * 50);
    EXPECT_EQ (paintedOutside, 0);

    struct Case { juce::Point<int> at; juce::Colour colour; };
    // The "either side" points fall just outside columns 29..118 of the framework logo, and the
    // "above and below" points just outside rows 177..208 of the maker logo.
    const Case cases[] {
        { { 10, 10 }, back }, { { 439, 289 }, back }, { { 225, 150 }, back },
        { { 28, 100 }, back }, { { 119, 100 }, back },            // either side of the framework logo
        { { 29, 81 }, vrt }, { { 118, 116 }, vrt }, { { 74, 99 }, vrt },
        { { 5, 177 }, maker }, { { 142, 208 }, maker }, { { 74, 193 }, maker },
        { { 74, 176 }, back }, { { 74, 209 }, back },            // above and below the maker logo
    };

    for (const auto& c : cases)
        EXPECT_EQ (image.getPixelAt (c.at.x, c.at.y).getARGB(), c.colour.getARGB()) << c.at.toString();
}

TEST (AboutBox, SnapshotWithTheArtwork)
{
    About about;
    about.setVisible (true);
    // At scale 2 the 450 x 300 box becomes 900 x 600, so (450, 300) is the box's centre and (0, 0)
    // is a clipped corner.
    const auto image = about.createComponentSnapshot (about.getLocalBounds(), true, 2.0f);

    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (450, 300).getAlpha(), 255);

    // Hands the 2x image to `editortest::expectMatchesReference` under the name "about".
    editortest::expectMatchesReference (image, "about");
}
