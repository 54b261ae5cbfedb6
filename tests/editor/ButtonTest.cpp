/*
 * Tests for the image buttons. On a `TolvarGreenButton` they check how a click is handled for each
 * mix of modifiers: plain clicks notify listeners without toggling, alt-clicks on a resettable
 * button reset it to its default, and other modifier clicks are dropped. All five button types
 * share the defaults checked after construction. The picture is fitted keeping proportions,
 * centred and chosen by the toggle state, and a null picture draws nothing. `framedSquare` and
 * `opaqueExtent` let the tests measure where a picture was drawn.
 */
#include "editor/widgets/LinkButton.h"
#include "editor/widgets/TolvarBlueButton.h"
#include "editor/widgets/TolvarGreenButton.h"
#include "editor/widgets/TolvarRedButton.h"
#include "editor/widgets/TolvarYellowButton.h"

#include <gtest/gtest.h>

namespace
{
using Mods = juce::ModifierKeys;

struct ClickCounter : public juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};

struct ButtonFixture : public ::testing::Test
{
    // The listener is removed in the destructor body, while both members still exist. `counter` is
    // declared last, so it is destroyed before `button`.
    ButtonFixture()  { button.addListener (&counter); }
    ~ButtonFixture() override { button.removeListener (&counter); }

    TolvarGreenButton button;
    ClickCounter counter;
};

// Opaque square picture of one colour with a one-pixel red frame, to find its drawn extent.
juce::Image framedSquare (int size, juce::Colour fill)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    // The frame and the fill together leave the whole square opaque, so its drawn extent is the
    // scaled square.
    g.fillAll (juce::Colours::red);
    g.setColour (fill);
    g.fillRect (1, 1, size - 2, size - 2);
    return image;
}

// Bounding box of the pixels whose alpha exceeds half.
juce::Rectangle<int> opaqueExtent (const juce::Image& image)
{
    // The bounds start inverted, and `right` stays -1 when no pixel passes.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 127)
            {
                left = std::min (left, x);
                top = std::min (top, y);
                right = std::max (right, x);
                bottom = std::max (bottom, y);
            }

    // Returns an empty rectangle when nothing is opaque. The +1 makes the right and bottom edges
    // exclusive.
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}
} // namespace

TEST_F (ButtonFixture, PlainClickNotifiesOnceAndKeepsState)
{
    for (bool state : { false, true })
    {
        button.setToggleState (state, juce::dontSendNotification);
        counter.clicks = 0;

        // `internalClickCallback` is called directly with the modifiers, bypassing mouse events.
        button.internalClickCallback (Mods (Mods::leftButtonModifier));

        EXPECT_EQ (counter.clicks, 1);
        // The button never toggles on a plain click, so the state must come back as it was set.
        EXPECT_EQ (button.getToggleState(), state);
    }
}

TEST_F (ButtonFixture, ModifierClicksFollowTheResetRules)
{
    struct Case
    {
        const char* name;
        int flags;
        bool resettable;
        bool defaultState;
        bool stateBefore;
        int expectedClicks;
        bool expectedState;
    };

    constexpr int left = Mods::leftButtonModifier;
    constexpr int alt = Mods::altModifier;
    constexpr int shift = Mods::shiftModifier;
    constexpr int ctrl = Mods::ctrlModifier;
    constexpr int cmd = Mods::commandModifier;

    // In these cases a reset happens only when alt comes with no other key, the button is
    // resettable and the state differs from `defaultState`. A reset sets that default and notifies
    // once. Shift, ctrl and command drop the click entirely, and a right-button click counts as a
    // plain click.
    const Case cases[] = {
        { "alt resets an on button to off",           alt,                true,  false, true,  1, false },
        { "alt resets an off button to on",           alt,                true,  true,  false, 1, true },
        { "alt with the left mouse button resets",    alt | left,         true,  false, true,  1, false },
        { "alt at the default notifies nobody",       alt,                true,  false, false, 0, false },
        { "alt on a non-resettable button dropped",   alt,                false, false, true,  0, true },
        { "alt+shift dropped",                        alt | shift,        true,  false, true,  0, true },
        { "alt+ctrl dropped",                         alt | ctrl,         true,  false, true,  0, true },
        { "shift dropped",                            shift | left,       true,  false, true,  0, true },
        { "ctrl dropped",                             ctrl | left,        true,  false, true,  0, true },
        { "command dropped",                          cmd | left,         true,  false, true,  0, true },
        { "shift dropped when not resettable",        shift,              false, false, false, 0, false },
        { "right mouse button alone is a click",      Mods::rightButtonModifier, true, false, true, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One fixture button serves every case, so each case sets all three fields and zeroes the
        // counter.
        button.resettable = c.resettable;
        button.defaultState = c.defaultState;
        button.setToggleState (c.stateBefore, juce::dontSendNotification);
        counter.clicks = 0;

        button.internalClickCallback (Mods (c.flags));

        EXPECT_EQ (counter.clicks, c.expectedClicks);
        EXPECT_EQ (button.getToggleState(), c.expectedState);
    }
}

TEST_F (ButtonFixture, SecondAltClickAfterResetDoesNothing)
{
    button.resettable = true;
    button.defaultState = false;
    button.setToggleState (true, juce::dontSendNotification);

    // The second alt-click finds the state already at the default, so it notifies nobody.
    button.internalClickCallback (Mods (Mods::altModifier));
    button.internalClickCallback (Mods (Mods::altModifier));

    EXPECT_EQ (counter.clicks, 1);
    EXPECT_FALSE (button.getToggleState());
}

TEST (ImageButtons, StartUnresettableWithDefaultOffAndNeverToggleThemselves)
{
    TolvarBlueButton blue;
    TolvarGreenButton green;
    TolvarRedButton red;
    TolvarYellowButton yellow;
    LinkButton link;

    // The five types are all handled through their common `VRTButton` base.
    for (VRTButton* b : { (VRTButton*) &blue, (VRTButton*) &green, (VRTButton*) &red, (VRTButton*) &yellow, (VRTButton*) &link })
    {
        EXPECT_FALSE (b->defaultState);
        EXPECT_FALSE (b->resettable);
        EXPECT_FALSE (b->getClickingTogglesState());
        EXPECT_EQ (b->getName(), juce::String());
        // Each type starts with bounds of 600 x 400.
        EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    }
}

TEST (ImageButtons, PictureIsFittedCentredAndFollowsTheToggleState)
{
    const auto offPicture = framedSquare (120, juce::Colours::blue);
    const auto onPicture = framedSquare (120, juce::Colours::green);

    // For 60 x 40, the 120 x 120 square scales to 40 and is centred at x = (60 - 40) / 2 = 10,
    // giving (10, 0, 40, 40).
    struct Case { int w, h; juce::Rectangle<int> expected; };
    // A 120 x 120 picture scaled to fit, keeping proportions, centred.
    const Case cases[] = {
        { 60, 60, { 0, 0, 60, 60 } },
        { 60, 40, { (60 - 40) / 2, 0, 40, 40 } },
        { 40, 60, { 0, (60 - 40) / 2, 40, 40 } },
    };

    for (const auto& c : cases)
    {
        TolvarBlueButton button;
        button.offImage = offPicture;
        button.onImage = onPicture;
        button.setSize (c.w, c.h);

        for (bool on : { false, true })
        {
            button.setToggleState (on, juce::dontSendNotification);
            const auto shot = button.createComponentSnapshot (button.getLocalBounds());

            EXPECT_EQ (opaqueExtent (shot), c.expected) << c.w << "x" << c.h;
            // The centre pixel comes from the fill, not the red frame, so it shows which picture
            // was drawn.
            const auto centre = shot.getPixelAt (c.w / 2, c.h / 2);
            EXPECT_EQ (centre.getARGB(), (on ? juce::Colours::green : juce::Colours::blue).getARGB());
        }
    }
}

TEST (ImageButtons, NullPictureDrawsNothing)
{
    TolvarRedButton button;
    // The toggle state is off by default, so the emptied `offImage` is the picture that would be
    // drawn.
    button.offImage = {};
    button.setSize (60, 60);

    const auto shot = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_TRUE (opaqueExtent (shot).isEmpty());
}
