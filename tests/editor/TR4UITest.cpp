// The preamplifier/equaliser panel over a real module: its controls and indices, the values
// and gestures the host sees, the slope selectors, polling, the meter and a snapshot.

#include "TestPanel.h"
#include "MessageLoop.h"
#include "Snapshot.h"
#include "editor/panels/NQER4UI.h"

#include <gtest/gtest.h>

#include <cmath>

using editortest::HostLog;
using editortest::snapshotDir;
using Event = HostLog::Event;

namespace
{
// Module-local parameter indices of the preamplifier/equaliser.
enum : int
{
    // Indices run 0 to 16 in this order, which gives the 17 parameters the panel's maps must
    // cover.
    inputGain = 0, outputLevel, linked, hiBoost, hiFrequency, lowBoost, lowFrequency, eqOn, polarity, analog,
    lpFrequency, lpSlope, lpOn, hpFrequency, hpSlope, hpOn, bypass
};

// Members are built in declaration order: module, then host, then panel. The panel's initialiser
// takes &module, so module must stay declared first.
struct TR4Fixture : public ::testing::Test
{
    // Registers host as a listener on the module. Every begin, value and end the module reports is
    // recorded in host.events.
    TR4Fixture()  { module.addListener (&host); }
    ~TR4Fixture() override { module.removeListener (&host); }

    // Sets a parameter as the host would, then lets the panel poll it.
    void setAndPoll (int index, float v)
    {
        module.parameterSetValue (index, v);
        panel.updateUI();
        host.events.clear();
    }

    TolvarR4::Tr4500AudioProcessor module;
    HostLog host;
    TR4UI panel { &module };
};

// The host's view of one complete edit: begin, the value, then end. Begin and end carry 0.
std::vector<Event> gesture (int index, float v)
{
    return { { Event::begin, index, 0.0f }, { Event::value, index, v }, { Event::end, index, 0.0f } };
}

// Takes the left operand by value so it can be appended to and returned. This lets expected
// sequences be chained with +.
std::vector<Event> operator+ (std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// A plain click through the button's own click path.
void click (juce::Button& b)
{
    if (auto* image = dynamic_cast<VRTButton*> (&b))
    {
        image->internalClickCallback (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    }
    else
    {
        b.triggerClick(); // delivered as a message
        testloop::deliverPosted();
    }
}

// Builds a left-button event from the main mouse source, with the event and press times both set
// to now. downAt describes a drag relative to where the press began, and clicks = 2 makes a
// double-click.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0, 0, 0, 0,
                             &c, &c, now, downAt, now, clicks, dragged);
}

// Counts only fully opaque LEDs, so an LED faded part way, such as alpha 0.5, counts as dark.
int litCount (const std::array<std::unique_ptr<juce::ImageButton>, TR4UI::numLeds>& row)
{
    int lit = 0;
    for (auto& led : row)
        lit += led->getAlpha() == 1.0f ? 1 : 0;
    return lit;
}

// The readout rule: f = 10^(3v + 1.3010299957); whole hertz (cut) below 1 kHz, else kHz to 0.1.
juce::String readout (double v)
{
    const double f = std::pow (10.0, 3.0 * v + 1.3010299957);
    return f < 1000.0 ? juce::String ((int) std::trunc (f)) + " Hz" : juce::String (f / 1000.0, 1) + " kHz";
}
} // namespace

//==============================================================================
TEST_F (TR4Fixture, EveryParameterHasItsControl)
{
    // Bypass is edited through bypassLed, so one LED does belong to a parameter.
    const std::pair<int, juce::Component*> cases[] = {
        { inputGain, panel.inputKnob.get() },       { outputLevel, panel.outputKnob.get() },
        { linked, panel.linkButton.get() },           { hiBoost, panel.hiBoostKnob.get() },
        { hiFrequency, panel.hiFreqSwitch.get() },  { lowBoost, panel.lowBoostKnob.get() },
        { lowFrequency, panel.lowFreqSwitch.get() }, { eqOn, panel.eqOnButton.get() },
        { polarity, panel.polarityButton.get() },   { analog, panel.analogButton.get() },
        { lpFrequency, panel.lpFreqKnob.get() },    { lpSlope, panel.lpSlopeButton.get() },
        { lpOn, panel.lpOnButton.get() },           { hpFrequency, panel.hpFreqKnob.get() },
        { hpSlope, panel.hpSlopeButton.get() },     { hpOn, panel.hpOnButton.get() },
        { bypass, panel.bypassLed.get() },
    };

    // Both maps have exactly 17 entries and are checked as inverses below, so each index has one
    // control and each control one index.
    EXPECT_EQ (panel.paramToControl.size(), 17u);
    EXPECT_EQ (panel.controlToParam.size(), 17u);
    EXPECT_EQ (panel.processor, &module);

    for (const auto& [index, control] : cases)
    {
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (panel.controlFor (index), control) << index;
        EXPECT_EQ (panel.paramFor (control), index) << index;
    }

    // LEDs of the meter and the slope rows edit no parameter directly.
    for (auto* row : { &panel.meterLeds, &panel.lpSlopeLeds, &panel.hpSlopeLeds })
        for (auto& led : *row)
            EXPECT_EQ (panel.paramFor (led.get()), -1);
}

TEST_F (TR4Fixture, ChildrenStackInCreationOrderAtTheirBounds)
{
    using R = juce::Rectangle<int>;
    // Listed in child order: labels first and the link button last, after all the LED rows. Child
    // index is paint order, so later children draw on top of earlier ones.
    std::vector<std::pair<juce::Component*, R>> expected {
        { panel.hpFreqLabel.get(), R (165, 280, 128, 12) },  { panel.lpFreqLabel.get(), R (165, 56, 128, 12) },
        { panel.inputKnob.get(), R (8, 70, 84, 84) },        { panel.outputKnob.get(), R (58, 161, 84, 84) },
        { panel.hiBoostKnob.get(), R (8, 251, 84, 84) },     { panel.lowBoostKnob.get(), R (58, 349, 84, 84) },
        { panel.lpFreqKnob.get(), R (183, 70, 84, 84) },     { panel.hpFreqKnob.get(), R (184, 295, 84, 84) },
        { panel.eqOnButton.get(), R (-1, 435, 60, 60) },     { panel.polarityButton.get(), R (47, 435, 60, 60) },
        { panel.analogButton.get(), R (95, 435, 60, 60) },   { panel.hiFreqSwitch.get(), R (92, 268, 40, 47) },
        { panel.lowFreqSwitch.get(), R (15, 366, 40, 47) },  { panel.lpOnButton.get(), R (230, 201, 60, 60) },
        { panel.hpOnButton.get(), R (230, 427, 60, 60) },    { panel.lpSlopeButton.get(), R (167, 201, 60, 60) },
        { panel.hpSlopeButton.get(), R (167, 427, 60, 60) }, { panel.bypassLed.get(), R (22, 219, 17, 17) },
    };

    // Meter LED 0 is the lowest at y 125, and each following LED sits higher.
    const int meterY[] { 125, 109, 93, 78, 62 };
    // Both slope rows share these x positions, from left to right, and differ only in y.
    const int slopeX[] { 169, 193, 216, 240, 264 };
    for (int k = 0; k < 5; ++k)
        expected.push_back ({ panel.meterLeds[(size_t) k].get(), R (112, meterY[k], 17, 17) });
    for (int k = 0; k < 5; ++k)
        expected.push_back ({ panel.lpSlopeLeds[(size_t) k].get(), R (slopeX[k], 178, 17, 17) });
    for (int k = 0; k < 5; ++k)
        expected.push_back ({ panel.hpSlopeLeds[(size_t) k].get(), R (slopeX[k], 403, 17, 17) });
    expected.push_back ({ panel.linkButton.get(), R (20, 184, 15, 15) });

    EXPECT_EQ (panel.getBounds(), R (0, 0, 300, 525));
    // Equal counts plus the index-by-index match below mean the panel has no other children.
    ASSERT_EQ (panel.getNumChildComponents(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (panel.getChildComponent ((int) i), expected[i].first);
        EXPECT_EQ (expected[i].first->getBounds(), expected[i].second);
        EXPECT_TRUE (expected[i].first->isVisible());
        EXPECT_FALSE (expected[i].first->getWantsKeyboardFocus());
    }
}

TEST_F (TR4Fixture, ConstructionLeavesDefaultsAndTheUnpolledLook)
{
    // defaultState is the state an Alt-click returns a resettable button to, as the Alt-click test
    // shows.
    struct ButtonCase { VRTButton* button; bool defaultState, resettable; };
    const ButtonCase buttons[] = {
        { panel.linkButton.get(), true, true },      { panel.eqOnButton.get(), true, true },
        { panel.polarityButton.get(), false, true }, { panel.analogButton.get(), true, true },
        { panel.lpOnButton.get(), false, true },     { panel.hpOnButton.get(), false, true },
        { panel.lpSlopeButton.get(), false, false }, { panel.hpSlopeButton.get(), false, false },
    };

    for (const auto& c : buttons)
    {
        SCOPED_TRACE (panel.paramFor (c.button));
        EXPECT_EQ (c.button->defaultState, c.defaultState);
        EXPECT_EQ (c.button->resettable, c.resettable);
        // Every toggle is drawn off after construction, whatever its default, until the first
        // poll.
        EXPECT_FALSE (c.button->getToggleState());
    }

    struct SliderCase { juce::Slider* slider; double doubleClickValue, interval; juce::Slider::SliderStyle style; };
    // Double-click returns differ: 0.5 for the gains, 0 for the boosts and the high-pass, 1 for
    // the low-pass. The 0.5 interval gives the two switches three positions: 0, 0.5 and 1.
    const SliderCase sliders[] = {
        { panel.inputKnob.get(), 0.5, 0.0, juce::Slider::RotaryVerticalDrag },
        { panel.outputKnob.get(), 0.5, 0.0, juce::Slider::RotaryVerticalDrag },
        { panel.hiBoostKnob.get(), 0.0, 0.0, juce::Slider::RotaryVerticalDrag },
        { panel.lowBoostKnob.get(), 0.0, 0.0, juce::Slider::RotaryVerticalDrag },
        { panel.lpFreqKnob.get(), 1.0, 0.0, juce::Slider::RotaryVerticalDrag },
        { panel.hpFreqKnob.get(), 0.0, 0.0, juce::Slider::RotaryVerticalDrag },
        { panel.hiFreqSwitch.get(), 0.5, 0.5, juce::Slider::LinearVertical },
        { panel.lowFreqSwitch.get(), 0.5, 0.5, juce::Slider::LinearVertical },
    };

    for (const auto& c : sliders)
    {
        SCOPED_TRACE (panel.paramFor (c.slider));
        EXPECT_TRUE (c.slider->isDoubleClickReturnEnabled());
        EXPECT_EQ (c.slider->getDoubleClickReturnValue(), c.doubleClickValue);
        EXPECT_EQ (c.slider->getMinimum(), 0.0);
        EXPECT_EQ (c.slider->getMaximum(), 1.0);
        EXPECT_EQ (c.slider->getInterval(), c.interval);
        EXPECT_EQ (c.slider->getSliderStyle(), c.style);
        EXPECT_EQ (c.slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    }

    for (auto* label : { panel.lpFreqLabel.get(), panel.hpFreqLabel.get() })
    {
        // "20 Hz" is the readout for v = 0.
        EXPECT_EQ (label->getText(), "20 Hz");
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::white);
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 9.5f);
        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centredRight));
        EXPECT_FALSE (label->isEditable());
    }

    // Before any poll the bypass LED and all 15 row LEDs are fully lit. The eq section is taken as
    // shown on and both filters as shown off.
    EXPECT_EQ (panel.bypassLed->getAlpha(), 1.0f);
    for (auto* row : { &panel.meterLeds, &panel.lpSlopeLeds, &panel.hpSlopeLeds })
        EXPECT_EQ (litCount (*row), 5);

    EXPECT_TRUE (panel.eqOnShown);
    EXPECT_FALSE (panel.lpOnShown);
    EXPECT_FALSE (panel.hpOnShown);
    // Building the panel sends nothing to the host.
    EXPECT_TRUE (host.events.empty());
}

//==============================================================================
TEST_F (TR4Fixture, SliderMovesSendTheirValueAndSwitchAnOffSectionOn)
{
    // start is polled first and value is then moved to. section is the on-switch index the control
    // belongs to, or -1 for the gains.
    struct Case { juce::Slider* slider; int index; float start, value; int section; };
    const Case cases[] = {
        { panel.inputKnob.get(), inputGain, 0.7f, 0.3f, -1 },
        { panel.outputKnob.get(), outputLevel, 0.7f, 0.3f, -1 },
        { panel.hiBoostKnob.get(), hiBoost, 0.7f, 0.3f, eqOn },
        { panel.hiFreqSwitch.get(), hiFrequency, 0.0f, 1.0f, eqOn },
        { panel.lowBoostKnob.get(), lowBoost, 0.7f, 0.3f, eqOn },
        { panel.lowFreqSwitch.get(), lowFrequency, 1.0f, 0.0f, eqOn },
        { panel.lpFreqKnob.get(), lpFrequency, 0.7f, 0.3f, lpOn },
        { panel.hpFreqKnob.get(), hpFrequency, 0.7f, 0.3f, hpOn },
    };

    module.parameterSetValue (linked, 0.0f); // the gains move alone

    for (const auto& c : cases)
        for (bool sectionOn : { true, false })
        {
            SCOPED_TRACE (juce::String (c.index) + (sectionOn ? " section on" : " section off"));

            // The section state is set on the module before setAndPoll, so the poll records it in
            // the panel's view.
            if (c.section >= 0)
                module.parameterSetValue (c.section, sectionOn ? 1.0f : 0.0f);
            setAndPoll (c.index, c.start);

            // A synchronous notification makes the panel's listener run before the events are
            // checked.
            c.slider->setValue (c.value, juce::sendNotificationSync);

            std::vector<Event> expected { { Event::value, c.index, c.value } };
            // A programmatic move sends a bare value with no gesture around it. If the section was
            // polled off, a full gesture switching it to 1 follows. If it was on, nothing else is
            // sent.
            if (c.section >= 0 && ! sectionOn)
                expected = expected + gesture (c.section, 1.0f);

            EXPECT_EQ (host.events, expected);
            EXPECT_EQ (module.parameterGetValue (c.index), c.value);
        }
}

// The switch-on decision uses the panel's polled view, not the module. After the first move the
// module holds eqOn = 1, but the panel still shows it off, so the second move sends the gesture
// again. Only the updateUI below lets the panel see it on.
TEST_F (TR4Fixture, MovesBeforeTheNextPollRepeatTheSwitchOnGesture)
{
    setAndPoll (eqOn, 0.0f);

    panel.hiBoostKnob->setValue (0.2, juce::sendNotificationSync);
    panel.hiBoostKnob->setValue (0.4, juce::sendNotificationSync);

    const auto expected = std::vector<Event> { { Event::value, hiBoost, 0.2f } } + gesture (eqOn, 1.0f)
                          + std::vector<Event> { { Event::value, hiBoost, 0.4f } } + gesture (eqOn, 1.0f);
    EXPECT_EQ (host.events, expected);

    panel.updateUI();
    host.events.clear();
    panel.hiBoostKnob->setValue (0.6, juce::sendNotificationSync);
    EXPECT_EQ (host.events, (std::vector<Event> { { Event::value, hiBoost, 0.6f } }));
}

TEST_F (TR4Fixture, AMouseDragIsOneGestureOnTheKnobsIndex)
{
    // The filter is polled on, so no switch-on gesture is mixed into the drag.
    setAndPoll (lpOn, 1.0f);
    setAndPoll (lpFrequency, 0.2f);

    auto& knob = *panel.lpFreqKnob;
    // The centre of the 84x84 knob.
    const juce::Point<float> down { 42.0f, 42.0f };
    knob.mouseDown (mouseAt (knob, down, down, 1, false));
    // Negative y drags upward: 20 px, then 40 px from the press point.
    knob.mouseDrag (mouseAt (knob, down.translated (0.0f, -20.0f), down, 1, true));
    knob.mouseDrag (mouseAt (knob, down.translated (0.0f, -40.0f), down, 1, true));
    knob.mouseUp (mouseAt (knob, down.translated (0.0f, -40.0f), down, 1, true));

    // At least a begin, one value and an end.
    ASSERT_GE (host.events.size(), 3u);
    EXPECT_EQ (host.events.front(), (Event { Event::begin, lpFrequency, 0.0f }));
    EXPECT_EQ (host.events.back(), (Event { Event::end, lpFrequency, 0.0f }));

    float last = 0.2f;
    // Every event between begin and end is a value for lpFrequency, each above the one before and
    // starting above the polled 0.2.
    for (size_t i = 1; i + 1 < host.events.size(); ++i)
    {
        EXPECT_EQ (host.events[i].kind, Event::value);
        EXPECT_EQ (host.events[i].index, lpFrequency);
        EXPECT_GT (host.events[i].v, last); // dragging up opens the filter
        last = host.events[i].v;
    }
    EXPECT_EQ (module.parameterGetValue (lpFrequency), (float) knob.getValue());

    // A slider the panel does not know opens no gesture.
    host.events.clear();
    // This slider is not in controlToParam, so drag start and end send nothing.
    juce::Slider stranger;
    panel.sliderDragStarted (&stranger);
    panel.sliderDragEnded (&stranger);
    EXPECT_TRUE (host.events.empty());
}

TEST_F (TR4Fixture, DoubleClickingTheLowPassKnobResetsItAndSwitchesTheFilterOn)
{
    setAndPoll (lpOn, 0.0f);
    setAndPoll (lpFrequency, 0.3f);

    auto& knob = *panel.lpFreqKnob;
    // The knob jumps to its double-click value of 1.0 inside one begin/end pair. Because the
    // filter was polled off, the switch-on gesture is sent before that pair's end.
    knob.mouseDoubleClick (mouseAt (knob, { 1.0f, 1.0f }, { 1.0f, 1.0f }, 2, false));

    const std::vector<Event> expected = std::vector<Event> { { Event::begin, lpFrequency, 0.0f },
                                                              { Event::value, lpFrequency, 1.0f } }
                                        + gesture (lpOn, 1.0f)
                                        + std::vector<Event> { { Event::end, lpFrequency, 0.0f } };
    EXPECT_EQ (host.events, expected);
    // The module's own lpOn field shows the filter was switched on.
    EXPECT_TRUE (module.lpOn);
}

//==============================================================================
TEST_F (TR4Fixture, OnOffControlsToggleTheValueReadAtTheClick)
{
    struct Case { juce::Button* button; int index; };
    const Case cases[] = {
        { panel.bypassLed.get(), bypass },       { panel.eqOnButton.get(), eqOn },
        { panel.polarityButton.get(), polarity }, { panel.analogButton.get(), analog },
        { panel.lpOnButton.get(), lpOn },        { panel.hpOnButton.get(), hpOn },
        { panel.linkButton.get(), linked },
    };

    for (const auto& c : cases)
        for (float start : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (juce::String (c.index) + " from " + juce::String (start));
            module.parameterSetValue (c.index, start);
            // The new value is 1 - start, taken from the module when the click happens. For
            // example, start 0 with the button drawn on still sends 1.
            c.button->setToggleState (start < 0.5f, juce::dontSendNotification); // what it shows does not count
            host.events.clear();

            click (*c.button);

            // Each click is a whole gesture on the button's own index.
            EXPECT_EQ (host.events, gesture (c.index, 1.0f - start));
            EXPECT_EQ (module.parameterGetValue (c.index), 1.0f - start);
        }
}

TEST_F (TR4Fixture, MeterLedsAndForeignButtonsDoNothing)
{
    for (auto& led : panel.meterLeds)
        click (*led);

    juce::TextButton stranger;
    // A button the panel does not map is ignored when passed straight to buttonClicked.
    panel.buttonClicked (&stranger);

    EXPECT_TRUE (host.events.empty());
}

TEST_F (TR4Fixture, SlopeButtonsStepToTheNextSlopeAndSwitchTheFilterOn)
{
    // The five slopes are stored as k * 0.25 for k = 0 to 4.
    struct Row { VRTButton* button; int slope, on; };
    const Row rows[] = { { panel.lpSlopeButton.get(), lpSlope, lpOn }, { panel.hpSlopeButton.get(), hpSlope, hpOn } };

    for (const auto& row : rows)
        for (bool filterOn : { true, false })
            for (int k = 0; k < 5; ++k)
            {
                SCOPED_TRACE (juce::String (row.slope) + " slope " + juce::String (k) + (filterOn ? " on" : " off"));
                module.parameterSetValue (row.on, filterOn ? 1.0f : 0.0f);
                setAndPoll (row.slope, (float) k * 0.25f);

                click (*row.button);

                // 6 -> 12 -> 18 -> 24 -> 36 -> 6 dB
                const float next = (float) ((k + 1) % 5) * 0.25f;
                auto expected = gesture (row.slope, next);
                // A filter polled off is also switched on with a gesture of its own, after the
                // slope gesture.
                if (! filterOn)
                    expected = expected + gesture (row.on, 1.0f);

                EXPECT_EQ (host.events, expected);
                EXPECT_EQ (module.parameterGetValue (row.slope), next);
                // The slope button's toggle state stays false after the click.
                EXPECT_FALSE (row.button->getToggleState()); // never lit
            }
}

TEST_F (TR4Fixture, SlopeLedsSelectTheirSlopeAndThePollLightsOnlyThatLed)
{
    struct Row { std::array<std::unique_ptr<juce::ImageButton>, 5>* leds; int slope, on; };
    const Row rows[] = { { &panel.lpSlopeLeds, lpSlope, lpOn }, { &panel.hpSlopeLeds, hpSlope, hpOn } };

    for (const auto& row : rows)
        for (bool filterOn : { false, true })
            for (int k = 0; k < 5; ++k)
            {
                SCOPED_TRACE (juce::String (row.slope) + " led " + juce::String (k) + (filterOn ? " on" : " off"));
                module.parameterSetValue (row.on, filterOn ? 1.0f : 0.0f);
                // The start value is (k + 2) % 5 steps, so it always differs from the LED's slope.
                // For example, LED 3 starts from 0.0 and sends 0.75.
                setAndPoll (row.slope, (float) ((k + 2) % 5) * 0.25f);

                click (*(*row.leds)[(size_t) k]);

                auto expected = gesture (row.slope, (float) k * 0.25f);
                if (! filterOn)
                    expected = expected + gesture (row.on, 1.0f);
                EXPECT_EQ (host.events, expected);

                // After the poll only LED k is lit, at alpha 1, and the other four are at 0.
                panel.updateUI();
                for (int j = 0; j < 5; ++j)
                    EXPECT_EQ ((*row.leds)[(size_t) j]->getAlpha(), j == k ? 1.0f : 0.0f) << j;
            }
}

TEST_F (TR4Fixture, SlopeSelectorsGoByTheFilterStateAsLastPolled)
{
    // Here the panel's view is off while the module is on. The next call still sends the switch-on
    // gesture, which shows the panel's view decides.
    setAndPoll (lpOn, 0.0f);
    module.parameterSetValue (lpOn, 1.0f); // not polled yet

    panel.setLPSlope (TolvarR4::slope36dB);
    EXPECT_EQ (host.events, gesture (lpSlope, 1.0f) + gesture (lpOn, 1.0f));

    // The reverse case: polled on, module off, so no switch-on gesture is sent.
    setAndPoll (hpOn, 1.0f);
    module.parameterSetValue (hpOn, 0.0f); // not polled yet

    panel.setHPSlope (TolvarR4::slope6dB);
    EXPECT_EQ (host.events, gesture (hpSlope, 0.0f));
}

TEST_F (TR4Fixture, AltClicksResetOnlyResettableButtons)
{
    const juce::ModifierKeys alt (juce::ModifierKeys::altModifier);

    // Slope buttons ignore Alt-clicks.
    for (auto* b : { panel.lpSlopeButton.get(), panel.hpSlopeButton.get() })
        b->internalClickCallback (alt);
    EXPECT_TRUE (host.events.empty());

    // Link off (as polled): an Alt-click returns it to its default, on.
    setAndPoll (linked, 0.0f);
    // The reset runs as a single gesture back to the default of 1.
    panel.linkButton->internalClickCallback (alt);
    EXPECT_EQ (host.events, gesture (linked, 1.0f));

    // Already at its default: nothing.
    setAndPoll (linked, 1.0f);
    panel.linkButton->internalClickCallback (alt);
    EXPECT_TRUE (host.events.empty());
}

//==============================================================================
TEST_F (TR4Fixture, PollingShowsTheModulesNormalisedValuesWithoutWritingAny)
{
    // Every knob position equals the normalised value the module reports.
    struct Case { int index; juce::Slider* slider; };
    const Case knobs[] = {
        { inputGain, panel.inputKnob.get() },   { outputLevel, panel.outputKnob.get() },
        { hiBoost, panel.hiBoostKnob.get() },   { lowBoost, panel.lowBoostKnob.get() },
        { lpFrequency, panel.lpFreqKnob.get() }, { hpFrequency, panel.hpFreqKnob.get() },
    };

    module.parameterSetValue (linked, 0.0f);

    // Every value, including 0.52941, must appear as the knob position to within 1e-6. Polling
    // must not echo anything to the host.
    for (float v : { 0.0f, 0.05f, 0.2f, 0.5f, 0.52941f, 0.8f, 1.0f })
    {
        for (const auto& c : knobs)
            module.parameterSetValue (c.index, v);
        host.events.clear();

        panel.updateUI();

        for (const auto& c : knobs)
            EXPECT_NEAR (c.slider->getValue(), (double) v, 1.0e-6) << c.index << " at " << v;
        EXPECT_TRUE (host.events.empty());
    }

    struct SwitchCase { float v; double shown; };
    // 0.2 lies between the switch positions and shows as 0.0. The low switch is given the mirrored
    // value, so 0.2 becomes 0.8 and shows as 1.0.
    for (const auto& s : { SwitchCase { 0.0f, 0.0 }, SwitchCase { 0.5f, 0.5 }, SwitchCase { 1.0f, 1.0 }, SwitchCase { 0.2f, 0.0 } })
    {
        module.parameterSetValue (hiFrequency, s.v);
        module.parameterSetValue (lowFrequency, 1.0f - s.v);
        panel.updateUI();
        EXPECT_EQ (panel.hiFreqSwitch->getValue(), s.shown) << s.v;
        EXPECT_EQ (panel.lowFreqSwitch->getValue(), 1.0 - s.shown) << s.v;
    }

    // flag points to the state the panel remembers from the last poll. It is null for toggles
    // where the panel keeps none.
    struct ToggleCase { int index; juce::Button* button; bool* flag; };
    const ToggleCase toggles[] = {
        { linked, panel.linkButton.get(), nullptr },       { eqOn, panel.eqOnButton.get(), &panel.eqOnShown },
        { polarity, panel.polarityButton.get(), nullptr }, { analog, panel.analogButton.get(), nullptr },
        { lpOn, panel.lpOnButton.get(), &panel.lpOnShown }, { hpOn, panel.hpOnButton.get(), &panel.hpOnShown },
    };

    // On, off, then on again checks the poll in both directions.
    for (bool on : { true, false, true })
    {
        for (const auto& t : toggles)
            module.parameterSetValue (t.index, on ? 1.0f : 0.0f);
        host.events.clear();

        panel.updateUI();

        for (const auto& t : toggles)
        {
            EXPECT_EQ (t.button->getToggleState(), on) << t.index;
            if (t.flag != nullptr)
            {
                EXPECT_EQ (*t.flag, on) << t.index;
            }
        }
        EXPECT_TRUE (host.events.empty());
    }
}

TEST_F (TR4Fixture, PollingOfValuesOutsideTheirRange)
{
    // A gain of 0 shows the knob at its minimum; an index outside its list leaves the switch or
    // darkens the slope row.
    module.inputGain.target = 0.0;
    // Gain targets of 0 and -1 both show the knob at 0.
    module.outputGain.target = -1.0;
    // Index 2 shows the switch at 1.0, index 0 shows it at 0.0, and slope index 3 lights a single
    // LED.
    module.hiFreq = 2;
    module.lowFreq = 0;
    module.lpSlope = 3;
    module.hpSlope = 1;
    panel.updateUI();
    // These ASSERTs fix the state before the second poll, so the checks below show what
    // out-of-range indices do.
    ASSERT_EQ (panel.hiFreqSwitch->getValue(), 1.0);
    ASSERT_EQ (litCount (panel.lpSlopeLeds), 1);

    module.hiFreq = 3;
    module.lowFreq = -1;
    module.lpSlope = 5;
    module.hpSlope = -1;
    panel.updateUI();

    EXPECT_EQ (panel.inputKnob->getValue(), 0.0);
    EXPECT_EQ (panel.outputKnob->getValue(), 0.0);
    EXPECT_EQ (panel.hiFreqSwitch->getValue(), 1.0);
    EXPECT_EQ (panel.lowFreqSwitch->getValue(), 0.0);
    // Slope indices 5 and -1 leave every LED in their row dark.
    EXPECT_EQ (litCount (panel.lpSlopeLeds), 0);
    EXPECT_EQ (litCount (panel.hpSlopeLeds), 0);
}

TEST_F (TR4Fixture, FrequencyReadoutsFollowTheFilterFrequencies)
{
    struct Case { double v; const char* text; };
    // For example, v = 1/3 gives an exponent of 2.30103, which is 200 Hz. v = 0.9 gives about
    // 10023 Hz, which reads "10.0 kHz".
    const Case examples[] = {
        { 0.0, "20 Hz" },     { 0.1, "39 Hz" },        { 1.0 / 3.0, "200 Hz" }, { 0.5, "632 Hz" },
        { 0.6, "1.3 kHz" },   { 2.0 / 3.0, "2.0 kHz" }, { 0.9, "10.0 kHz" },   { 1.0, "20.0 kHz" },
    };

    for (const auto& c : examples)
    {
        module.lpFreq = c.v;
        module.hpFreq = c.v;
        panel.updateUI();
        EXPECT_EQ (panel.lpFreqLabel->getText(), c.text) << c.v;
        EXPECT_EQ (panel.hpFreqLabel->getText(), c.text) << c.v;
    }

    // Sweeps 1001 values, with the high-pass mirrored against the low-pass, and checks each label
    // against readout().
    for (int k = 0; k <= 1000; ++k)
    {
        const double v = k / 1000.0;
        module.lpFreq = v;
        module.hpFreq = 1.0 - v;
        panel.updateUI();
        ASSERT_EQ (panel.lpFreqLabel->getText(), readout (v)) << v;
        ASSERT_EQ (panel.hpFreqLabel->getText(), readout (1.0 - v)) << v;
    }
}

TEST_F (TR4Fixture, MeterLedsLightAtTheirThresholds)
{
    // Thresholds on m = level dB + 22, bottom LED first.
    const double thresholds[] { -12.0, 0.0, 3.0, 6.0, 16.0 };

    const auto check = [&] (float level)
    {
        // Levels of zero or below are given -78, which is under every threshold.
        const double m = level > 0.0f ? 20.0 * std::log10 ((double) level) + 22.0 : -78.0;
        module.meterLevel = level;
        panel.updateMeter();

        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (panel.meterLeds[(size_t) k]->getAlpha(), m >= thresholds[k] ? 1.0f : 0.0f)
                << "level " << level << " led " << k;
    };

    // Tests levels 0.01 dB either side of each threshold: an LED lights when m reaches its
    // threshold. For threshold 0 the level is about 0.0794.
    for (double t : thresholds)
        for (double offsetDb : { -0.01, 0.01 })
            check ((float) std::pow (10.0, (t - 22.0 + offsetDb) / 20.0));

    // 0.0199 gives m of about -12.02, just under the lowest threshold, so nothing lights. Negative
    // and zero levels also light nothing.
    for (float level : { 1.0f, 0.25f, 0.0199f, 0.0f, -0.5f, 1.0e-6f, 2.0f })
        check (level);

    // 0.25 gives m of about 9.96, enough for thresholds -12, 0, 3 and 6 but not 16.
    module.meterLevel = 0.25f; // -12.04 dB: the four lower LEDs
    panel.updateMeter();
    EXPECT_EQ (litCount (panel.meterLeds), 4);
    EXPECT_EQ (panel.meterLeds[4]->getAlpha(), 0.0f);

    module.meterLevel = 1.0e-6f; // -120 dB: nothing
    panel.updateMeter();
    EXPECT_EQ (litCount (panel.meterLeds), 0);
}

TEST_F (TR4Fixture, BypassLedFadesOutWhileBypassedAndBackWhenIn)
{
    module.parameterSetValue (bypass, 1.0f);

    // Each poll moves the LED part way: about 0.5 after the first poll, then never brighter, then
    // fully out within eight more polls.
    float previous = panel.bypassLed->getAlpha();
    panel.updateUI();
    EXPECT_NEAR (panel.bypassLed->getAlpha(), 0.5f, 0.01f);

    for (int tick = 0; tick < 8; ++tick)
    {
        EXPECT_LE (panel.bypassLed->getAlpha(), previous);
        previous = panel.bypassLed->getAlpha();
        panel.updateUI();
    }
    EXPECT_EQ (panel.bypassLed->getAlpha(), 0.0f);

    module.parameterSetValue (bypass, 0.0f);
    panel.updateUI();
    // Coming back in runs the same fade in reverse, from 0 through about 0.5 to 1.
    EXPECT_NEAR (panel.bypassLed->getAlpha(), 0.5f, 0.01f);
    for (int tick = 0; tick < 8; ++tick)
        panel.updateUI();
    EXPECT_EQ (panel.bypassLed->getAlpha(), 1.0f);
}

TEST_F (TR4Fixture, ShownPanelsFollowTheModuleOnTheirTimers)
{
    module.lpFreq = 0.5;
    module.meterLevel = 1.0f;

    panel.setVisible (true); // polls at once
    EXPECT_EQ (panel.lpFreqLabel->getText(), "632 Hz");
    EXPECT_EQ (litCount (panel.meterLeds), 5);
    // While shown, timer 0 runs every 80 ms and timer 2 every 50 ms.
    EXPECT_TRUE (panel.isTimerRunning (0));
    EXPECT_EQ (panel.getTimerInterval (0), 80);
    EXPECT_TRUE (panel.isTimerRunning (2));
    EXPECT_EQ (panel.getTimerInterval (2), 50);

    module.lpFreq = 1.0;
    module.lpSlope = 4;
    module.meterLevel = 0.0f;
    // Runs the message loop until the timers have carried the new frequency and meter level into
    // the panel.
    testloop::runUntil ([&] { return panel.lpFreqLabel->getText() == "20.0 kHz" && litCount (panel.meterLeds) == 0; });
    EXPECT_EQ (panel.lpFreqLabel->getText(), "20.0 kHz");
    // Slope index 4 lights the last LED.
    EXPECT_EQ (panel.lpSlopeLeds[4]->getAlpha(), 1.0f);
    EXPECT_EQ (litCount (panel.meterLeds), 0);

    panel.setVisible (false);
    EXPECT_FALSE (panel.isTimerRunning (0));
    EXPECT_FALSE (panel.isTimerRunning (2));

    module.lpFreq = 0.0;
    module.meterLevel = 1.0f;
    // With the panel hidden, 200 ms of message dispatch changes neither the readout nor the meter.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (panel.lpFreqLabel->getText(), "20.0 kHz");
    EXPECT_EQ (litCount (panel.meterLeds), 0);
    EXPECT_TRUE (host.events.empty());
}

//==============================================================================
TEST_F (TR4Fixture, SnapshotShowsThePolledPanel)
{
    ASSERT_TRUE (snapshotDir.createDirectory());

    module.setCurrentProgram (10); // "VOCALS- Warm": both filters on, slopes 6 and 18 dB
    module.parameterSetValue (polarity, 1.0f);
    module.meterLevel = (float) std::pow (10.0, -18.0 / 20.0); // m = 4: three LEDs
    panel.setVisible (true); // polls at once

    // Stops if the preset did not leave both filters on as the comment above expects.
    ASSERT_TRUE (module.lpOn && module.hpOn);
    EXPECT_EQ (litCount (panel.meterLeds), 3);
    // A 6 dB low-pass lights LED 0 and an 18 dB high-pass lights LED 2.
    EXPECT_EQ (panel.lpSlopeLeds[0]->getAlpha(), 1.0f);
    EXPECT_EQ (panel.hpSlopeLeds[2]->getAlpha(), 1.0f);

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, scale);
        // The snapshot is bounds times scale, so 600x1050 at 2x.
        ASSERT_EQ (image.getWidth(), juce::roundToInt (300 * scale));
        ASSERT_EQ (image.getHeight(), juce::roundToInt (525 * scale));

        editortest::expectMatchesReference (image, scale == 1.0f ? "tr4ui" : "tr4ui_2x");
    }

    // A lit and a dark LED of the same picture differ where they are drawn.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    // Child bounds are in panel coordinates, which match the pixel coordinates of the 1x snapshot.
    const auto lit = panel.lpSlopeLeds[0]->getBounds().getCentre();
    const auto dark = panel.lpSlopeLeds[1]->getBounds().getCentre();
    EXPECT_NE (image.getPixelAt (lit.x, lit.y).getARGB(), image.getPixelAt (dark.x, dark.y).getARGB());
    panel.setVisible (false);
}
