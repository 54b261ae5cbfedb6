/*
 * Exercises an editor panel built over a TestModule: the two inverse maps between parameter
 * indices and controls, corner-bracket highlights drawn in paintOverChildren, the begin/value/end
 * events the module passes on to a HostLog listener, show-driven polling timers, and the display
 * laws for taper, switch and lamp. Fixture tests share one module, log and panel. Event lists are
 * compared exactly, so their order matters as much as their content. Pixel tests render the
 * overlay alone onto a transparent image and compare every pixel against a set built from the
 * bracket rule.
 */
#include "TestPanel.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace editortest;
using Event = HostLog::Event;

namespace
{
// Members are built in declaration order (module, host, then panel over the module), and the
// listener is attached only in the constructor body. Anything the panel sends while it is being
// constructed therefore never reaches host.events. The destructor body detaches the listener
// before any member is destroyed.
struct PanelFixture : public ::testing::Test
{
    PanelFixture()  { module.addListener (&host); }
    ~PanelFixture() override { module.removeListener (&host); }

    TestModule module;
    HostLog host;
    TestPanel panel { &module };
};

// Counts repaints of the whole panel.
struct WholeRepaintCounter : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // A whole-panel repaint reaches invalidateAll, while a repaint of part of the panel reaches
    // invalidate. Only the first is counted, and both return true so the repaint itself still goes
    // ahead.
    bool invalidateAll() override                          { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}
    int count = 0;
};

// Renders paintOverChildren alone onto a transparent image of the panel's size.
juce::Image renderBrackets (TestPanel& panel)
{
    // The image is created cleared, so every pixel the overlay leaves untouched reads as ARGB 0,
    // which is what expectOnlyPixels expects off the bracket set.
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);
    panel.paintOverChildren (g);
    return image;
}

// The bracket pixels for bounds (x, y, w, h), from the rule: verticals one pixel wide at x and
// x + w over [y, y + h/5) and [y + h - h/5, y + h); horizontals one pixel high at y and y + h
// over [x, x + w/5) and [x + w - w/5, x + w). Only for sizes where h/5 and w/5 are whole.
std::set<std::pair<int, int>> expectedBracketPixels (juce::Rectangle<int> r)
{
    std::set<std::pair<int, int>> pixels;
    // Integer division gives the arm lengths. For (10, 20, 50, 30), a = 6 and b = 10: columns 10
    // and 60 are lit over y 20..25 and 44..49, and rows 20 and 50 over x 10..19 and 50..59. The
    // far edges sit at x + w and y + h, one past the rectangle.
    const int a = r.getHeight() / 5, b = r.getWidth() / 5;

    // Using a set merges pixels reached twice, such as the corner (10, 20), which lies on both a
    // vertical and a horizontal arm. It also merges the coinciding rows or columns of a zero-sized
    // side.
    for (int column : { r.getX(), r.getX() + r.getWidth() })
        for (int k = 0; k < a; ++k)
        {
            pixels.insert ({ column, r.getY() + k });
            pixels.insert ({ column, r.getY() + r.getHeight() - a + k });
        }

    for (int row : { r.getY(), r.getY() + r.getHeight() })
        for (int k = 0; k < b; ++k)
        {
            pixels.insert ({ r.getX() + k, row });
            pixels.insert ({ r.getX() + r.getWidth() - b + k, row });
        }

    return pixels;
}

void expectOnlyPixels (const juce::Image& image, const std::set<std::pair<int, int>>& lit, juce::Colour colour)
{
    int mismatches = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // The whole ARGB value is compared, so a pixel drawn with partial alpha or a slightly
            // different colour counts as a mismatch just like a missing one.
            const auto expected = lit.count ({ x, y }) > 0 ? colour.getARGB() : 0u;
            // The increment is reached only on a mismatch, thanks to short-circuiting. Every bad
            // pixel is counted, but only the first five are reported, which keeps a badly wrong
            // image from flooding the output.
            if (image.getPixelAt (x, y).getARGB() != expected && ++mismatches <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << juce::String::toHexString ((int) image.getPixelAt (x, y).getARGB());
        }

    EXPECT_EQ (mismatches, 0);
}

// Alpha after one 8-bit component alpha store.
float stored (float alpha)
{
    // juce::Component keeps alpha as an 8-bit transparency (255 minus the rounded, clamped alpha)
    // and getAlpha gives 255 minus that, over 255. Repeating both steps makes the expected values
    // equal getAlpha bit for bit, e.g. 0.5 becomes 128/255 or so.
    return (float) (255 - (255 - juce::jlimit (0, 255, juce::roundToInt (alpha * 255.0)))) / 255.0f;
}
} // namespace

//==============================================================================
TEST_F (PanelFixture, ConstructionRegistersControlsAndSetsTheShape)
{
    // The constructor fixes the panel at 300 by 525 and registers four controls, one per
    // TestModule index used below.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 525));
    EXPECT_EQ (panel.processor, &module);
    EXPECT_TRUE (panel.highlights.empty());
    EXPECT_EQ (panel.paramToControl.size(), 4u);
    EXPECT_EQ (panel.controlToParam.size(), 4u);

    // Each forward entry must map back through controlToParam, so the two maps are exact inverses
    // from the start.
    for (const auto& [index, control] : panel.paramToControl)
        EXPECT_EQ (panel.controlToParam.at (control), index);
}

TEST_F (PanelFixture, DefaultWalkGivesButtonsTheirDefaultAndSlidersTheirDoubleClickValue)
{
    EXPECT_TRUE (panel.powerButton->defaultState);   // default 1.0
    EXPECT_TRUE (panel.powerButton->resettable);
    EXPECT_FALSE (panel.analogButton->defaultState); // default 0.0
    EXPECT_TRUE (panel.analogButton->resettable);

    EXPECT_TRUE (panel.amountKnob->isDoubleClickReturnEnabled());
    // A slider's double-click value is taken from the module's default for its index.
    EXPECT_EQ (panel.amountKnob->getDoubleClickReturnValue(), (double) module.parameterGetDefaultValue (TestModule::amountIndex));
    EXPECT_TRUE (panel.modeSwitch->isDoubleClickReturnEnabled());
    // 0.5 is the middle position, as showSwitchPosition maps stored index 1 to 0.5.
    EXPECT_EQ (panel.modeSwitch->getDoubleClickReturnValue(), 0.5);
}

TEST_F (PanelFixture, DisableFocusReachesGrandchildrenButNotTheParent)
{
    juce::Component outer;
    Composite child;
    outer.setWantsKeyboardFocus (true);
    outer.addAndMakeVisible (child);

    // disableFocus recurses through all descendants, reaching the composite's inner control, but
    // leaves the component it is given unchanged.
    TestPanel::disableFocus (&outer);

    EXPECT_TRUE (outer.getWantsKeyboardFocus());
    EXPECT_FALSE (child.getWantsKeyboardFocus());
    EXPECT_FALSE (child.inner.getWantsKeyboardFocus());

    // The panel ran it on itself at construction.
    for (auto* c : panel.getChildren())
        EXPECT_FALSE (c->getWantsKeyboardFocus());
    EXPECT_FALSE (panel.composite->inner.getWantsKeyboardFocus());
}

//==============================================================================
TEST_F (PanelFixture, RegisterAndUnregisterKeepBothMapsInverse)
{
    juce::Component extra;

    panel.registerParamControl (7, &extra);
    EXPECT_EQ (panel.controlFor (7), &extra);
    EXPECT_EQ (panel.paramFor (&extra), 7);

    // Unregistering removes the pair in both directions. An absent index reads as nullptr from
    // controlFor, and an absent control as -1 from paramFor.
    panel.unregisterParamControl (7, &extra);
    EXPECT_EQ (panel.controlFor (7), nullptr);
    EXPECT_EQ (panel.paramFor (&extra), -1);
    EXPECT_EQ (panel.paramToControl.count (7), 0u);
    EXPECT_EQ (panel.controlToParam.count (&extra), 0u);

    // Absent entries change nothing.
    const auto before = panel.paramToControl;
    // Neither index 42 nor &extra is registered at this point, so this is a no-op on both maps.
    panel.unregisterParamControl (42, &extra);
    EXPECT_EQ (panel.paramToControl, before);
    EXPECT_EQ (panel.controlToParam.size(), before.size());
}

TEST_F (PanelFixture, ReRegisteringLeavesNoStaleReverseEntry)
{
    juce::Component first, second;

    // Another control takes an occupied index: the first one edits nothing any more.
    panel.registerParamControl (5, &first);
    // Taking an occupied index also removes the displaced control's reverse entry; otherwise first
    // would still report index 5.
    panel.registerParamControl (5, &second);
    EXPECT_EQ (panel.controlFor (5), &second);
    EXPECT_EQ (panel.paramFor (&second), 5);
    EXPECT_EQ (panel.paramFor (&first), -1);

    // A control moves to another index: its old index has no control (and no highlight).
    panel.setHighlight (5, juce::Colours::red);
    ASSERT_EQ (panel.highlights.count (5), 1u);
    // Moving a control removes the forward entry of its old index, and the highlight drawn for
    // that index goes with it.
    panel.registerParamControl (6, &second);
    EXPECT_EQ (panel.controlFor (5), nullptr);
    EXPECT_EQ (panel.controlFor (6), &second);
    EXPECT_EQ (panel.paramFor (&second), 6);
    EXPECT_EQ (panel.highlights.count (5), 0u);

    // After both moves, each entry of either map must round-trip through the other, so no stale
    // entry is left on either side.
    for (const auto& [control, index] : panel.controlToParam)
        EXPECT_EQ (panel.controlFor (index), control);
    for (const auto& [index, control] : panel.paramToControl)
        EXPECT_EQ (panel.paramFor (control), index);
}

TEST_F (PanelFixture, UnregisteringRepaintsOnlyWhenAHighlightWent)
{
    // setCachedComponentImage hands ownership to the panel, which deletes the counter, so no
    // delete follows here.
    auto* repaints = new WholeRepaintCounter();
    panel.setCachedComponentImage (repaints); // owned by the panel
    // A repaint of a component that is not visible never reaches the cached image, so the panel
    // must be shown for the count to move. Showing also starts the poll timers.
    panel.setVisible (true);

    juce::Component extra;
    extra.setBounds (10, 20, 50, 30);

    panel.registerParamControl (9, &extra);
    // The counter is reset after registering so that only the unregister call is measured.
    repaints->count = 0;
    panel.unregisterParamControl (9, &extra);
    EXPECT_EQ (repaints->count, 0);

    panel.registerParamControl (9, &extra);
    panel.setHighlight (9, juce::Colours::yellow);
    ASSERT_EQ (panel.highlights.count (9), 1u);
    repaints->count = 0;
    panel.unregisterParamControl (9, &extra);
    // Removing a highlighted control's registration costs exactly one whole-panel repaint, which
    // erases its brackets.
    EXPECT_EQ (repaints->count, 1);
    EXPECT_TRUE (panel.highlights.empty());

    // Hiding stops the timers that showing started before the fixture is torn down.
    panel.setVisible (false);
}

//==============================================================================
TEST_F (PanelFixture, HighlightBracketPixelsForAKnownRectangle)
{
    // With a = 6 and b = 10, the traced pixel set from expectedBracketPixels is what must be lit
    // in red.
    const juce::Rectangle<int> bounds (10, 20, 50, 30);
    panel.amountKnob->setBounds (bounds);
    panel.setHighlight (TestModule::amountIndex, juce::Colours::red);

    // setHighlight copies the control's bounds in panel coordinates at the moment it is called.
    ASSERT_EQ (panel.highlights.at (TestModule::amountIndex).bounds, bounds);
    expectOnlyPixels (renderBrackets (panel), expectedBracketPixels (bounds), juce::Colours::red);
}

TEST_F (PanelFixture, HighlightKeepsTheBoundsItWasRequestedWith)
{
    const juce::Rectangle<int> bounds (100, 100, 40, 20);
    panel.modeSwitch->setBounds (bounds);
    panel.setHighlight (TestModule::modeIndex, juce::Colours::blue);
    // The control moves after the highlight is set, yet the brackets stay on the stored bounds
    // rather than following the control.
    panel.modeSwitch->setBounds (0, 0, 10, 10);

    expectOnlyPixels (renderBrackets (panel), expectedBracketPixels (bounds), juce::Colours::blue);
}

TEST_F (PanelFixture, DegenerateHighlightsDrawOnlyTheArmsThatHaveLength)
{
    struct Case { juce::Rectangle<int> bounds; };
    // (25, 0): a = 0, so no vertical arms, and both rows fall on y = 40 with x 30..34 and 50..54.
    // (0, 15): b = 0, and both columns fall on x = 30 with y 40..42 and 52..54. (0, 0): nothing is
    // lit.
    const Case cases[] = { { { 30, 40, 25, 0 } }, { { 30, 40, 0, 15 } }, { { 30, 40, 0, 0 } } };

    for (const auto& c : cases)
    {
        panel.highlights.clear();
        // The entry is written directly because setHighlight would take the knob's own bounds.
        // amountIndex still has a control, so the entry is drawn.
        panel.highlights[TestModule::amountIndex] = { c.bounds, juce::Colours::green };

        // Zero height: the four horizontal arms (two rows coincide); zero width: the vertical arms.
        expectOnlyPixels (renderBrackets (panel), expectedBracketPixels (c.bounds), juce::Colours::green);
    }
}

TEST_F (PanelFixture, HighlightOfAControlInsideACompositeUsesPanelCoordinates)
{
    panel.composite->setBounds (200, 200, 60, 60);
    panel.composite->inner.setBounds (5, 10, 25, 20);
    panel.registerParamControl (8, &panel.composite->inner);

    panel.setHighlight (8, juce::Colours::white);

    // The inner control's bounds are relative to the composite, so they are offset by its origin:
    // 200 + 5 and 200 + 10.
    const juce::Rectangle<int> expected (205, 210, 25, 20);
    EXPECT_EQ (panel.highlights.at (8).bounds, expected);
    expectOnlyPixels (renderBrackets (panel), expectedBracketPixels (expected), juce::Colours::white);
}

TEST_F (PanelFixture, HighlightForAParameterWithoutControlIsIgnored)
{
    // Index 42 has no control, so setHighlight records nothing for it.
    panel.setHighlight (42, juce::Colours::red);
    EXPECT_EQ (panel.highlights.count (42), 0u);

    // An entry written directly for an index without a control draws nothing.
    panel.highlights[42] = { { 10, 10, 50, 50 }, juce::Colours::red };
    expectOnlyPixels (renderBrackets (panel), {}, juce::Colours::red);

    // removeHighlight erases the entry even though its index has no control.
    panel.removeHighlight (42);
    EXPECT_TRUE (panel.highlights.empty());
}

TEST_F (PanelFixture, RemovedHighlightLeavesNoBrackets)
{
    panel.amountKnob->setBounds (10, 20, 50, 30);
    panel.setHighlight (TestModule::amountIndex, juce::Colours::red);
    panel.removeHighlight (TestModule::amountIndex);

    expectOnlyPixels (renderBrackets (panel), {}, juce::Colours::red);
}

//==============================================================================
TEST_F (PanelFixture, ButtonClickSendsOneMinusValueInsideAGesture)
{
    for (float start : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (start);
        // The loop runs both directions: start 0 must send 1, and start 1 must send 0.
        module.parameterSetValue (TestModule::analogIndex, start);
        // What the button shows does not matter: the value is read at the click.
        panel.analogButton->setToggleState (start < 0.5f, juce::dontSendNotification);
        host.events.clear();

        // internalClickCallback runs the button's click path with the given modifiers, without a
        // real mouse.
        panel.analogButton->internalClickCallback (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));

        // Begin and end events carry 0 in their value field; only the value event carries the new
        // parameter value.
        const std::vector<Event> expected {
            { Event::begin, TestModule::analogIndex, 0.0f },
            { Event::value, TestModule::analogIndex, 1.0f - start },
            { Event::end, TestModule::analogIndex, 0.0f },
        };
        EXPECT_EQ (host.events, expected);
        EXPECT_EQ (module.parameterGetValue (TestModule::analogIndex), 1.0f - start);
    }
}

TEST_F (PanelFixture, AltClickOnAResettableButtonTogglesTowardItsDefault)
{
    module.parameterSetValue (TestModule::powerIndex, 0.0f);
    panel.updateUI();
    ASSERT_FALSE (panel.powerButton->getToggleState());

    // With the section off and a default of 1, alt-click must send 1 inside one gesture.
    panel.powerButton->internalClickCallback (juce::ModifierKeys (juce::ModifierKeys::altModifier));

    const std::vector<Event> expected {
        { Event::begin, TestModule::powerIndex, 0.0f },
        { Event::value, TestModule::powerIndex, 1.0f },
        { Event::end, TestModule::powerIndex, 0.0f },
    };
    EXPECT_EQ (host.events, expected);
}

TEST_F (PanelFixture, SliderDragsOpenAndCloseGesturesOnTheRegisteredIndex)
{
    panel.sliderDragStarted (panel.amountKnob.get());
    panel.sliderDragEnded (panel.amountKnob.get());

    juce::Slider stranger;
    // A slider with no registered index opens and closes nothing, so only the knob's pair appears
    // in the log.
    panel.sliderDragStarted (&stranger);
    panel.sliderDragEnded (&stranger);

    const std::vector<Event> expected {
        { Event::begin, TestModule::amountIndex, 0.0f },
        { Event::end, TestModule::amountIndex, 0.0f },
    };
    EXPECT_EQ (host.events, expected);
}

// The host never sees a gesture left open or one closed that was never opened.
TEST_F (PanelFixture, SliderDragEndsTheGestureItsStartOpenedWhateverTheMapsSayMeanwhile)
{
    // Moved to another index during the drag: closes the old one.
    panel.sliderDragStarted (panel.amountKnob.get());
    panel.registerParamControl (TestModule::analogIndex, panel.amountKnob.get());
    // The end closes amountIndex, the index recorded at drag start, even though the knob is now
    // registered at analogIndex.
    panel.sliderDragEnded (panel.amountKnob.get());

    // Unregistered during the drag: still closes.
    panel.sliderDragStarted (panel.amountKnob.get());
    panel.unregisterParamControl (TestModule::analogIndex, panel.amountKnob.get());
    panel.sliderDragEnded (panel.amountKnob.get());

    // Registered only during the drag: nothing was opened, nothing is closed.
    panel.sliderDragStarted (panel.amountKnob.get());
    // The drag began while the knob was unregistered, so nothing was opened and the end sends
    // nothing. This registration also returns the knob to its fixture index.
    panel.registerParamControl (TestModule::amountIndex, panel.amountKnob.get());
    panel.sliderDragEnded (panel.amountKnob.get());

    const std::vector<Event> expected {
        { Event::begin, TestModule::amountIndex, 0.0f },
        { Event::end, TestModule::amountIndex, 0.0f },
        { Event::begin, TestModule::analogIndex, 0.0f },
        { Event::end, TestModule::analogIndex, 0.0f },
    };
    EXPECT_EQ (host.events, expected);
}

TEST_F (PanelFixture, DoubleClickResetIsACompleteGesture)
{
    // Setting the value without notification logs nothing and moves the knob away from its reset
    // value, so the reset has a change to send.
    panel.amountKnob->setValue (0.8, juce::dontSendNotification);
    host.events.clear();

    // A MouseEvent with a click count of 2 is built and handed straight to the slider's
    // double-click handler.
    panel.amountKnob->mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                                          { 1.0f, 1.0f }, {}, 1.0f, 0, 0, 0, 0,
                                                          panel.amountKnob.get(), panel.amountKnob.get(),
                                                          juce::Time::getCurrentTime(), { 1.0f, 1.0f },
                                                          juce::Time::getCurrentTime(), 2, false));

    const std::vector<Event> expected {
        { Event::begin, TestModule::amountIndex, 0.0f },
        { Event::value, TestModule::amountIndex, 0.25f },
        { Event::end, TestModule::amountIndex, 0.0f },
    };
    EXPECT_EQ (host.events, expected);
}

TEST_F (PanelFixture, SliderMoveWhileSectionIsOffSwitchesItOnEveryTimeUntilThePoll)
{
    module.parameterSetValue (TestModule::powerIndex, 0.0f);
    // Polling first, so the panel sees the section as off before the knob moves.
    panel.updateUI();
    host.events.clear();

    // Synchronous notification runs the panel's value-changed handling inside setValue, so the
    // events are logged before the next line.
    panel.amountKnob->setValue (0.6, juce::sendNotificationSync);
    panel.amountKnob->setValue (0.7, juce::sendNotificationSync);

    // Each move sends its own value first, then a complete gesture setting power to 1. The second
    // move repeats the power gesture because the panel's view of the section changes only at a
    // poll.
    const std::vector<Event> expected {
        { Event::value, TestModule::amountIndex, 0.6f },
        { Event::begin, TestModule::powerIndex, 0.0f },
        { Event::value, TestModule::powerIndex, 1.0f },
        { Event::end, TestModule::powerIndex, 0.0f },
        { Event::value, TestModule::amountIndex, 0.7f },
        { Event::begin, TestModule::powerIndex, 0.0f },
        { Event::value, TestModule::powerIndex, 1.0f },
        { Event::end, TestModule::powerIndex, 0.0f },
    };
    EXPECT_EQ (host.events, expected);

    // Once polled, the panel sees the section on, so a further move sends only its own value.
    panel.updateUI();
    host.events.clear();
    panel.amountKnob->setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (host.events, (std::vector<Event> { { Event::value, TestModule::amountIndex, 0.5f } }));
}

//==============================================================================
TEST_F (PanelFixture, PollingSetsControlsWithoutWritingParameters)
{
    module.parameterSetValue (TestModule::amountIndex, 0.4f);
    module.parameterSetValue (TestModule::modeIndex, 1.0f);
    module.parameterSetValue (TestModule::analogIndex, 1.0f);
    host.events.clear();

    // Polling copies module values into the controls without sending anything back, which the
    // empty log confirms.
    panel.updateUI();

    // The slider holds a double, so it is compared as a float within float tolerance.
    EXPECT_FLOAT_EQ ((float) panel.amountKnob->getValue(), 0.4f);
    EXPECT_EQ (panel.modeSwitch->getValue(), 1.0);
    EXPECT_TRUE (panel.analogButton->getToggleState());
    EXPECT_TRUE (host.events.empty());
}

TEST_F (PanelFixture, FirstPollOnShowThenTimersUntilHidden)
{
    EXPECT_TRUE (panel.polls.empty());

    panel.setVisible (true);
    // Showing polls at once, controls ('u') and then meter ('m'), before either timer fires. polls
    // records one character per poll.
    EXPECT_EQ (panel.polls, "um");
    EXPECT_TRUE (panel.isTimerRunning (TestPanel::uiTimerId));
    EXPECT_EQ (panel.getTimerInterval (TestPanel::uiTimerId), 80);
    EXPECT_TRUE (panel.isTimerRunning (TestPanel::meterTimerId));
    EXPECT_EQ (panel.getTimerInterval (TestPanel::meterTimerId), 50);

    const auto count = [&] (char kind) { return std::count (panel.polls.begin(), panel.polls.end(), kind); };
    // The message loop is pumped until both timers have fired several times.
    testloop::runUntil ([&] { return count ('u') >= 3 && count ('m') >= 5; });
    const auto ticks = panel.polls.size();
    EXPECT_GE (count ('u'), 3);
    EXPECT_GE (count ('m'), 5);

    panel.setVisible (false);
    EXPECT_FALSE (panel.isTimerRunning (TestPanel::uiTimerId));
    EXPECT_FALSE (panel.isTimerRunning (TestPanel::meterTimerId));
    // 200 ms exceeds both intervals (80 and 50), so any timer still running would have added to
    // polls.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (panel.polls.size(), ticks);

    panel.polls.clear();
    panel.setVisible (true);
    // Each show polls immediately again, not just the first one.
    EXPECT_EQ (panel.polls, "um");
}

TEST (PanelWithoutMeter, ShowingPollsControlsOnlyAndRunsOnlyTheControlTimer)
{
    TestModule module;
    // The second constructor argument turns the meter off, so only controls are polled and only
    // the control timer runs.
    TestPanel panel (&module, false);

    panel.setVisible (true);
    EXPECT_EQ (panel.polls, "u");
    EXPECT_TRUE (panel.isTimerRunning (TestPanel::uiTimerId));
    EXPECT_FALSE (panel.isTimerRunning (TestPanel::meterTimerId));
    panel.setVisible (false);
}

//==============================================================================
TEST (PanelDisplayLaws, BoostTaper)
{
    struct Case { double v, expected; };
    // The knee is where 4v meets (v + 1.125) / 2.125, at 7.5v = 1.125, so v = 0.15. At 0.1 the
    // result is 4v = 0.4, below the line value of about 0.576.
    const Case cases[] = {
        { 0.0, 0.0 },
        { 0.1, 0.4 },                       // 4v below the knee
        { 0.25, (0.25 + 1.125) / 2.125 },   // the straight part
        { 1.0, 1.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (TestPanel::boostTaper (c.v), c.expected) << c.v;

    for (int k = 0; k <= 100; ++k)
    {
        const double v = k / 100.0;
        // The sweep checks every hundredth from 0 to 1 against the closed formula.
        EXPECT_DOUBLE_EQ (TestPanel::boostTaper (v), std::max (v, std::min ((v + 1.125) / 2.125, 4.0 * v)));
    }
}

TEST (PanelDisplayLaws, ThreePositionSwitchIgnoresIndicesOutsideTheList)
{
    TolvarSwitch sw ("");
    struct Case { int stored; double before, expected; };
    // Stored indices 0, 1 and 2 map to 0, 0.5 and 1. Indices 3 and -1 leave the value set just
    // before untouched.
    const Case cases[] = { { 0, 1.0, 0.0 }, { 1, 0.0, 0.5 }, { 2, 0.0, 1.0 }, { 3, 0.5, 0.5 }, { -1, 1.0, 1.0 } };

    for (const auto& c : cases)
    {
        sw.setValue (c.before, juce::dontSendNotification);
        TestPanel::showSwitchPosition (sw, c.stored);
        EXPECT_EQ (sw.getValue(), c.expected) << c.stored;
    }

    EXPECT_TRUE (TestPanel::isOn (0.5));
    // isOn is inclusive at 0.5, so the exact midpoint counts as on.
    EXPECT_FALSE (TestPanel::isOn (0.49999));
}

TEST (PanelLamp, EasesHalfwayEachTickThenSettlesExactlyOnTarget)
{
    juce::Component lamp;

    // Toward dark from full: halves (as the 8-bit alpha stores them) until within 0.05, then dark.
    std::vector<float> expected;
    // The loop checks the value pushed last: 1 halves to about 0.502, 0.251, 0.125, 0.0627 and
    // 0.0314. Only the last is within 0.05, so five eased steps are followed by a snap to 0.
    for (float a = 1.0f; std::abs (a) > 0.05f;)
        expected.push_back (a = stored (a * 0.5f));
    expected.push_back (0.0f);
    ASSERT_EQ (expected.size(), 6u);
    EXPECT_NEAR (expected[0], 0.5f, 0.01f);
    EXPECT_NEAR (expected[4], 0.031f, 0.001f);

    for (float e : expected)
    {
        TestPanel::easeLamp (lamp, false);
        EXPECT_FLOAT_EQ (lamp.getAlpha(), e);
    }

    TestPanel::easeLamp (lamp, false);
    EXPECT_EQ (lamp.getAlpha(), 0.0f);

    // And back toward lit, ending exactly at 1.
    std::vector<float> rising;
    for (float a = 0.0f; std::abs (a - 1.0f) > 0.05f;)
        rising.push_back (a = stored (a * 0.5f + 0.5f));
    rising.push_back (1.0f);

    for (float e : rising)
    {
        TestPanel::easeLamp (lamp, true);
        EXPECT_FLOAT_EQ (lamp.getAlpha(), e);
    }

    // A lamp at its target stays there.
    for (int tick = 0; tick < 3; ++tick)
    {
        TestPanel::easeLamp (lamp, true);
        EXPECT_EQ (lamp.getAlpha(), 1.0f);
    }
}

TEST_F (PanelFixture, PowerLampFollowsTheSectionThroughPolling)
{
    module.parameterSetValue (TestModule::powerIndex, 0.0f);

    // From full alpha, the easing test shows six ticks reach exactly 0, so six polls with the
    // section off leave the lamp dark.
    for (int tick = 0; tick < 6; ++tick)
        panel.updateUI();

    EXPECT_EQ (panel.powerLamp->getAlpha(), 0.0f);
    EXPECT_FALSE (panel.powerButton->getToggleState());
}

//==============================================================================
TEST_F (PanelFixture, BackgroundIsDrawnAtHalfSizeOverEachHalf)
{
    // Both images are twice the panel's height, so drawing them at half size gives 150 by 525:
    // back over the left half, side over the right.
    panel.backImage = juce::Image (juce::Image::RGB, 300, 1050, true);
    panel.backImage.clear (panel.backImage.getBounds(), juce::Colours::darkred);
    panel.sideImage = juce::Image (juce::Image::RGB, 300, 1050, true);
    panel.sideImage.clear (panel.sideImage.getBounds(), juce::Colours::darkblue);

    juce::Image image (juce::Image::ARGB, 300, 525, true);
    {
        juce::Graphics g (image);
        // The scope ends the Graphics before any pixel is read.
        panel.paint (g);
    }

    for (auto [x, y] : { std::pair { 0, 0 }, { 149, 524 }, { 75, 260 } })
        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), juce::Colours::darkred.getARGB()) << x << "," << y;
    for (auto [x, y] : { std::pair { 150, 0 }, { 298, 523 }, { 225, 260 } })
        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), juce::Colours::darkblue.getARGB()) << x << "," << y;
}
