// Renders every widget and a panel on the panel base to PNG files for review:
// <build>/snapshots/editor/*.png, plus contact sheets at screen size and at twice that size.

#include "TestPanel.h"
#include "Snapshot.h"
#include "editor/widgets/LinkButton.h"
#include "editor/widgets/TolvarBlueButton.h"
#include "editor/widgets/TolvarYellowButton.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
// Pairs a caption with its rendered picture. The caption is printed under the picture on the
// contact sheet and, once spaces and dots are replaced, also becomes the PNG file name.
struct Shot
{
    juce::String name;
    juce::Image image;
};

// Returns at the first pixel whose alpha is above zero. An empty or fully transparent image
// returns false, which is how the test detects a widget that painted nothing.
bool hasOpaquePixels (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;
    return false;
}

// Renders the whole component with its children at the given scale, so an 84x84 knob at scale 2
// gives a 168x168 image.
juce::Image snapshot (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// Widgets on a mid-grey ground with their names, in rows.
juce::Image contactSheet (const std::vector<Shot>& shots, float scale)
{
    // Padding and caption height scale with the sheet, so the 2x sheet is the 1x layout doubled:
    // pad 12 becomes 24 and label 14 becomes 28.
    const int pad = juce::roundToInt (12 * scale), label = juce::roundToInt (14 * scale);
    // First pass: lay the cells out in rows only to measure the sheet. width keeps the widest
    // finished row and height adds up the finished rows.
    int width = pad, height = 0, rowWidth = pad, rowHeight = 0;
    const int maxWidth = juce::roundToInt (700 * scale);

    for (const auto& s : shots)
    {
        // Each cell is at least 70 scaled pixels wide, so a tiny image such as the 15 px link
        // button still leaves room for its caption.
        const int w = juce::jmax (s.image.getWidth(), juce::roundToInt (70 * scale));
        // When the next cell would pass maxWidth (700 scaled), the current row is closed. Its
        // tallest image, the caption strip and a pad are added to height, and a new row starts at
        // the left pad.
        if (rowWidth + w + pad > maxWidth) { height += rowHeight + label + pad; width = juce::jmax (width, rowWidth); rowWidth = pad; rowHeight = 0; }
        rowWidth += w + pad;
        rowHeight = juce::jmax (rowHeight, s.image.getHeight());
    }
    // Adds the last open row, which the loop never closes, plus the bottom pad.
    height += rowHeight + label + 2 * pad;
    width = juce::jmax (width, rowWidth);

    // Cleared RGB sheet with no alpha channel: transparent parts of each widget show the grey fill
    // beneath them.
    juce::Image sheet (juce::Image::RGB, width, height, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff5a5d61));
    g.setFont (10.0f * scale);

    // Second pass: repeats the first pass's wrap test step by step, so every cell lands inside the
    // measured size. The two loops must stay in step.
    int x = pad, y = pad;
    rowHeight = 0;
    for (const auto& s : shots)
    {
        const int w = juce::jmax (s.image.getWidth(), juce::roundToInt (70 * scale));
        if (x + w + pad > maxWidth) { y += rowHeight + label + pad; x = pad; rowHeight = 0; }
        g.drawImageAt (s.image, x, y);
        g.setColour (juce::Colours::white);
        // Caption sits 2 px below the image, as wide as the cell and label - 2 tall.
        g.drawText (s.name, x, y + s.image.getHeight() + 2, w, label - 2, juce::Justification::topLeft);
        x += w + pad;
        rowHeight = juce::jmax (rowHeight, s.image.getHeight());
    }

    return sheet;
}

// Returns 21 shots in a fixed order. The test pairs the 1x and 2x lists by index, so both calls
// must build the same sequence.
std::vector<Shot> renderWidgets (float scale)
{
    std::vector<Shot> shots;

    // One widget is reused for every value. dontSendNotification changes only what is drawn and
    // calls no listener.
    TolvarKnob knob ("");
    knob.setSize (84, 84);
    for (double v : { 0.0, 0.25, 0.5, 0.75, 1.0 })
    {
        knob.setValue (v, juce::dontSendNotification);
        shots.push_back ({ "knob " + juce::String (v), snapshot (knob, scale) });
    }

    TolvarKnob steppedKnob ("");
    // An interval of 1/6 gives seven positions, 0 to 6. Steps 0, 3 and 6 are the two ends and the
    // middle.
    steppedKnob.setRange (0.0, 1.0, 1.0 / 6.0);
    steppedKnob.setRotaryParameters (4.712389f, 7.853982f, true);
    steppedKnob.setSize (84, 84);
    for (int step : { 0, 3, 6 })
    {
        steppedKnob.setValue (step / 6.0, juce::dontSendNotification);
        shots.push_back ({ "7-step " + juce::String (step), snapshot (steppedKnob, scale) });
    }

    TolvarSwitch sw ("");
    sw.setSize (40, 47);
    for (double v : { 0.0, 0.5, 1.0 })
    {
        sw.setValue (v, juce::dontSendNotification);
        shots.push_back ({ "switch " + juce::String (v), snapshot (sw, scale) });
    }

    TolvarBlueButton blue;
    TolvarGreenButton green;
    TolvarRedButton red;
    TolvarYellowButton yellow;
    // Going through VRTButton pointers lets one loop size and toggle all four colours.
    const std::pair<const char*, VRTButton*> buttons[] { { "blue", &blue }, { "green", &green }, { "red", &red }, { "yellow", &yellow } };
    for (auto [name, b] : buttons)
    {
        b->setSize (60, 60);
        for (bool on : { false, true })
        {
            b->setToggleState (on, juce::dontSendNotification);
            shots.push_back ({ juce::String (name) + (on ? " on" : " off"), snapshot (*b, scale) });
        }
    }

    LinkButton link;
    link.setSize (15, 15);
    for (bool on : { false, true })
    {
        link.setToggleState (on, juce::dontSendNotification);
        shots.push_back ({ juce::String ("link") + (on ? " on" : " off"), snapshot (link, scale) });
    }

    return shots;
}
} // namespace

TEST (EditorSnapshots, WidgetsAndPanelRenderToPng)
{
    // Stops the test if the snapshot directory cannot be made, since every file below is written
    // there.
    ASSERT_TRUE (snapshotDir.createDirectory());

    const auto screen = renderWidgets (1.0f);
    const auto doubled = renderWidgets (2.0f);

    // Only the 2x pictures are written one by one. The 1x set is only checked for painted pixels,
    // through the index it shares with the 2x set.
    for (size_t i = 0; i < doubled.size(); ++i)
    {
        // For example, "knob 0.25" becomes the file "widget_knob_0_25".
        const auto fileName = doubled[i].name.replaceCharacter (' ', '_').replaceCharacter ('.', '_');
        EXPECT_TRUE (writePng (doubled[i].image, "widget_" + fileName)) << fileName;

        EXPECT_TRUE (hasOpaquePixels (screen[i].image)) << screen[i].name << " draws nothing";
    }

    EXPECT_TRUE (writePng (contactSheet (screen, 1.0f), "widgets_sheet"));
    EXPECT_TRUE (writePng (contactSheet (doubled, 2.0f), "widgets_sheet_2x"));

    // A panel on the panel base: a polled state, a dimmed lamp and a host highlight.
    TestModule module;
    // The three parameters are set on the module before the panel is built.
    module.parameterSetValue (TestModule::amountIndex, 0.7f);
    module.parameterSetValue (TestModule::modeIndex, 1.0f);
    module.parameterSetValue (TestModule::analogIndex, 1.0f);
    TestPanel panel (&module);
    panel.setVisible (true);
    panel.setHighlight (TestModule::amountIndex, juce::Colours::red);
    panel.setHighlight (TestModule::analogIndex, juce::Colours::yellow);

    const auto panelShot = snapshot (panel, 1.0f);
    // Only the 1x panel picture has its size checked: 300x525.
    EXPECT_EQ (panelShot.getWidth(), 300);
    EXPECT_EQ (panelShot.getHeight(), 525);
    EXPECT_TRUE (writePng (panelShot, "panel"));
    EXPECT_TRUE (writePng (snapshot (panel, 2.0f), "panel_2x"));
    panel.setVisible (false);

    std::cout << "Snapshots written to " << snapshotDir.getFullPathName() << std::endl;
}

TEST (WidgetPictures, LoadAtTheirPixelSizesAndAreDecodedOncePerProcess)
{
    TolvarKnob knob (""), otherKnob ("");
    TolvarSwitch sw (""), otherSwitch ("");
    TolvarBlueButton blue, otherBlue;
    TolvarGreenButton green;
    TolvarRedButton red;
    TolvarYellowButton yellow;
    LinkButton link, otherLink;

    // The references point into the widgets declared above, which live until the end of the test.
    struct Case { const char* name; const juce::Image& image; const juce::Image& sameResource; int w, h; };
    // Expected pixel sizes of the decoded pictures. These do not depend on the sizes the widgets
    // are given on screen.
    const Case cases[] = {
        { "knob back", knob.backImage, otherKnob.backImage, 166, 166 },
        { "knob pointer", knob.midImage, otherKnob.midImage, 166, 166 },
        { "knob top", knob.topImage, otherKnob.topImage, 166, 166 },
        { "switch base", sw.baseImage, otherSwitch.baseImage, 80, 94 },
        { "switch bottom", sw.bottomImage, otherSwitch.bottomImage, 80, 94 },
        { "switch mid", sw.midImage, otherSwitch.midImage, 80, 94 },
        { "switch top", sw.topImage, otherSwitch.topImage, 80, 94 },
        { "blue off", blue.offImage, otherBlue.offImage, 120, 120 },
        { "blue on", blue.onImage, otherBlue.onImage, 120, 120 },
        { "green off", green.offImage, green.offImage, 120, 120 },
        { "green on", green.onImage, green.onImage, 120, 120 },
        { "red off", red.offImage, red.offImage, 120, 120 },
        { "red on", red.onImage, red.onImage, 120, 120 },
        { "yellow off", yellow.offImage, yellow.offImage, 120, 120 },
        { "yellow on", yellow.onImage, yellow.onImage, 120, 120 },
        { "link off", link.offImage, otherLink.offImage, 100, 100 },
        { "link on", link.onImage, otherLink.onImage, 100, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.image.isValid());
        EXPECT_EQ (c.image.getWidth(), c.w);
        EXPECT_EQ (c.image.getHeight(), c.h);
        // juce::Image equality holds only when both objects refer to the same shared pixel data.
        // Comparing two widget instances therefore shows one decoded picture serves both.
        EXPECT_TRUE (c.image == c.sameResource); // one shared decoded picture
    }

    // Different pictures do not share data, so the equality check above does not hold for every
    // pair.
    EXPECT_FALSE (blue.offImage == blue.onImage);
    EXPECT_FALSE (sw.bottomImage == sw.topImage);
}
