// The passive-equaliser panel over a real passive-equaliser module: which parameters its controls
// edit in each of the three settings sets, how they move between the sets, what a control sends,
// what polling shows, the mono-bus rules, and a snapshot for review.

#include "TestPanel.h"
#include "MessageLoop.h"
#include "Snapshot.h"
#include "editor/panels/WVNUI.h"

#include <gtest/gtest.h>

#include <cmath>

using editortest::HostLog;
using editortest::snapshotDir;
using editortest::writePng;
using Event = HostLog::Event;
using Module = TolvarWVN::TolvarWvnAudioProcessor;

namespace
{
// Set b's nine fields sit at indexes 9b to 9b + 8, so the three sets fill 0 to 26; for example,
// set 2's bandwidth field is 2 * 9 + 4 = 22. The three module-wide parameters follow.
constexpr int perSet = 9;
constexpr int activeChannelIndex = 27;
constexpr int analogIndex = 28;
constexpr int eqInIndex = 29;

// The nine set controls by field (0 hi atten. freq., 1 hi attenuation, 2 hi boost,
// 3 hi frequency, 4 hi bandwidth, 5 low boost, 6 low frequency, 7 low attenuation, 8 pad).
juce::Slider* fieldControl (WVNUI& panel, int k)
{
    juce::Slider* const controls[] { panel.hiAttenFreqSwitch.get(), panel.hiAttenKnob.get(), panel.hiBoostKnob.get(),
                                     panel.hiFreqKnob.get(), panel.hiQKnob.get(), panel.loBoostKnob.get(),
                                     panel.loFreqSwitch.get(), panel.loAttenKnob.get(), panel.padKnob.get() };
    // k must be 0 to 8. The array order is the field order, so controls[k] edits parameter 9b + k
    // of the shown set b.
    return controls[k];
}

// "Mid / Side" value selecting set b.
float setSelector (int b) { return (float) b * 0.5f; }

juce::MouseEvent doubleClickOn (juce::Component& c)
{
    // Uses a click count of 2 and marks the event as not dragged, at (1, 1) in c's own
    // coordinates, so the control handles it as a double click without a real mouse.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 1.0f, 1.0f }, {}, 1.0f, 0, 0, 0, 0,
                             &c, &c, juce::Time::getCurrentTime(), { 1.0f, 1.0f }, juce::Time::getCurrentTime(), 2, false);
}

// The module on a two-channel bus, as the strip runs it.
struct StereoModule : public Module
{
    // Two inputs and two outputs at 48 kHz with 256-sample blocks. numInputChannels is what the
    // mono tests change.
    StereoModule() { setPlayConfigDetails (2, 2, 48000.0, 256); }
};

// Members are built before the constructor body runs, so the panel exists before host starts
// listening and its construction traffic is not logged. The destructor removes host before the
// members are destroyed.
struct WvnPanelFixture : public ::testing::Test
{
    WvnPanelFixture()  { module.addListener (&host); }
    ~WvnPanelFixture() override { module.removeListener (&host); }

    // Writes the Mid / Side parameter and then polls, since the panel moves its controls only when
    // it polls.
    void selectSet (int b)
    {
        module.parameterSetValue (activeChannelIndex, setSelector (b));
        panel.updateUI();
    }

    // Changes only the bus; the panel notices at its next updateUI.
    void makeMono() { module.setPlayConfigDetails (1, 1, 48000.0, 256); }

    // Both maps agree that the nine set controls edit set b, and no other set has a control.
    void expectSetRegistered (int b)
    {
        for (int k = 0; k < perSet; ++k)
        {
            SCOPED_TRACE ("field " + std::to_string (k));
            const int index = perSet * b + k;
            auto* control = fieldControl (panel, k);
            // The ASSERT comes before at(), so a missing key ends this void helper instead of
            // letting at() throw std::out_of_range.
            ASSERT_EQ (panel.paramToControl.count (index), 1u);
            EXPECT_EQ (panel.paramToControl.at (index), control);
            ASSERT_EQ (panel.controlToParam.count (control), 1u);
            EXPECT_EQ (panel.controlToParam.at (control), index);

            // For b = 1 and k = 0, this checks that indexes 0 and 18 have no control.
            for (int other = 0; other < 3; ++other)
            {
                if (other != b)
                {
                    EXPECT_EQ (panel.paramToControl.count (perSet * other + k), 0u) << "set " << other;
                }
            }
        }
    }

    StereoModule module;
    HostLog host;
    WVNUI panel { &module };
};

//==============================================================================
TEST_F (WvnPanelFixture, ConstructionRegistersTheNormalSetAndTheModuleSwitches)
{
    // Precondition for msShown: the Mid / Side tests below show the switch hidden on one channel.
    ASSERT_EQ (module.numInputChannels, 2);
    EXPECT_EQ (panel.getWidth(), 300);
    EXPECT_EQ (panel.getHeight(), 525);
    EXPECT_EQ (panel.shownChannel, 0);
    EXPECT_TRUE (panel.eqInShown);
    EXPECT_TRUE (panel.msShown);

    expectSetRegistered (0);
    EXPECT_EQ (panel.paramToControl.at (activeChannelIndex), panel.msSwitch.get());
    EXPECT_EQ (panel.paramToControl.at (analogIndex), panel.analogButton.get());
    EXPECT_EQ (panel.paramToControl.at (eqInIndex), panel.eqInButton.get());
    // Nine set controls plus Mid / Side, Analog and EQ In.
    EXPECT_EQ (panel.paramToControl.size(), 12u);
    EXPECT_EQ (panel.controlToParam.size(), 12u);

    // Pictures are not controls and listen to nothing.
    EXPECT_EQ (panel.controlToParam.count (panel.msBlockImage.get()), 0u);
    EXPECT_EQ (panel.controlToParam.count (panel.eqInLed.get()), 0u);
}

TEST_F (WvnPanelFixture, ChildrenStackInCreationOrderAtTheirBounds)
{
    struct Case { juce::Component* c; juce::Rectangle<int> bounds; };
    const Case cases[] {
        { panel.msBlockImage.get(), { 155, 41, 140, 95 } },  { panel.hiAttenKnob.get(), { 58, 63, 84, 84 } },
        { panel.hiBoostKnob.get(), { 7, 150, 84, 84 } },     { panel.hiQKnob.get(), { 58, 236, 84, 84 } },
        { panel.loBoostKnob.get(), { 8, 320, 84, 84 } },     { panel.loAttenKnob.get(), { 59, 407, 84, 84 } },
        { panel.hiAttenFreqSwitch.get(), { 18, 80, 40, 47 } }, { panel.loFreqSwitch.get(), { 95, 340, 40, 47 } },
        { panel.eqInLed.get(), { 22, 270, 17, 17 } },        { panel.eqInButton.get(), { 1, 432, 60, 60 } },
        { panel.hiFreqKnob.get(), { 183, 181, 84, 84 } },    { panel.padKnob.get(), { 183, 320, 84, 84 } },
        { panel.analogButton.get(), { 195, 432, 60, 60 } },  { panel.msSwitch.get(), { 205, 59, 40, 47 } },
    };

    // Child index is creation order, so adding or reordering a child breaks this list.
    ASSERT_EQ (panel.getNumChildComponents(), (int) std::size (cases));
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (panel.getChildComponent (i), cases[i].c);
        EXPECT_EQ (cases[i].c->getBounds(), cases[i].bounds);
        EXPECT_TRUE (cases[i].c->isVisible());
        // Unlike the test panel's children, none of these take keyboard focus.
        EXPECT_FALSE (cases[i].c->getWantsKeyboardFocus());
    }
}

TEST_F (WvnPanelFixture, ControlsHaveTheirRangesStepsAndDefaults)
{
    // Defaults of the nine fields, then "Mid / Side", "Analog" and "EQ In".
    const double fieldDefaults[perSet] { 0.5, 0.0, 0.0, 0.5, 0.5, 0.0, 0.5, 0.0, 1.0 };

    for (int k = 0; k < perSet; ++k)
    {
        SCOPED_TRACE ("field " + std::to_string (k));
        auto* s = fieldControl (panel, k);
        EXPECT_EQ (s->getMinimum(), 0.0);
        EXPECT_EQ (s->getMaximum(), 1.0);
        EXPECT_TRUE (s->isDoubleClickReturnEnabled());
        EXPECT_EQ (s->getDoubleClickReturnValue(), fieldDefaults[k]);
        EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::NoTextBox);

        // Fields 0 and 6 are three-position switches with steps of 0.5, field 3 has seven
        // positions with steps of 1/6, and the rest are continuous.
        const bool isSwitch = k == 0 || k == 6;
        const double interval = isSwitch ? 0.5 : (k == 3 ? 1.0 / 6.0 : 0.0);
        EXPECT_DOUBLE_EQ (s->getInterval(), interval);
        EXPECT_EQ (s->getSliderStyle(), isSwitch ? juce::Slider::LinearVertical : juce::Slider::RotaryVerticalDrag);
    }

    EXPECT_DOUBLE_EQ (panel.msSwitch->getInterval(), 0.5);
    EXPECT_EQ (panel.msSwitch->getDoubleClickReturnValue(), 0.0);

    for (auto* b : { (VRTButton*) panel.analogButton.get(), (VRTButton*) panel.eqInButton.get() })
    {
        EXPECT_TRUE (b->defaultState);
        EXPECT_TRUE (b->resettable);
    }

    // Seven positions over half a turn: 3 kHz points left, 6 kHz up, 16 kHz right.
    const float pi = juce::MathConstants<float>::pi;
    // The three points lie on angle = (1.5 + position) * pi: 0 gives 1.5 pi, 0.5 gives 2 pi and 1
    // gives 2.5 pi.
    for (auto [position, angle] : { std::pair { 0.0, 1.5f * pi }, { 0.5, 2.0f * pi }, { 1.0, 2.5f * pi } })
    {
        panel.hiFreqKnob->setValue (position, juce::dontSendNotification);
        EXPECT_NEAR (panel.hiFreqKnob->pointerAngle(), angle, 1.0e-5f) << position;
    }
    // 0.3 snaps to the nearest step: 0.3 * 6 = 1.8, which rounds to 2, giving 2/6.
    panel.hiFreqKnob->setValue (0.3, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (panel.hiFreqKnob->getValue(), 2.0 / 6.0);
}

//==============================================================================
TEST_F (WvnPanelFixture, ActiveChannelMovesTheNineControlsToItsSet)
{
    // Every transition between the three sets, including back to the normal set.
    const int sequence[] { 1, 2, 0, 2, 1, 0 };

    for (int b : sequence)
    {
        SCOPED_TRACE ("set " + std::to_string (b));
        selectSet (b);
        EXPECT_EQ (panel.shownChannel, b);
        expectSetRegistered (b);
        EXPECT_EQ (panel.paramToControl.at (activeChannelIndex), panel.msSwitch.get());
        EXPECT_EQ (panel.paramToControl.size(), 12u);
        EXPECT_EQ (panel.controlToParam.size(), 12u);
        // The switch shows b * 0.5, so set 1 reads 0.5 and set 2 reads 1.
        EXPECT_DOUBLE_EQ (panel.msSwitch->getValue(), b * 0.5);
    }
}

TEST_F (WvnPanelFixture, PanelOpenedOnTheSideSetMovesToItAtTheFirstPoll)
{
    // Selects the side set before the panel exists.
    module.parameterSetValue (activeChannelIndex, 1.0f);
    WVNUI late (&module);

    // Construction starts on the normal set even though the module selects the side set.
    EXPECT_EQ (late.shownChannel, 0);
    for (int k = 0; k < perSet; ++k)
        EXPECT_EQ (late.paramToControl.at (k), fieldControl (late, k));

    // Becoming visible polls at once, before any timer tick, so the side set is already in front.
    late.setVisible (true);
    EXPECT_EQ (late.shownChannel, 2);
    for (int k = 0; k < perSet; ++k)
        EXPECT_EQ (late.paramToControl.at (2 * perSet + k), fieldControl (late, k));
    // Hiding stops the poll timer before late goes out of scope.
    late.setVisible (false);
}

TEST_F (WvnPanelFixture, HighlightOnTheOldSetIsDroppedWhenTheSetChanges)
{
    // Index 3 is set 0's hi frequency field. Index 28 is Analog, which belongs to no set.
    panel.setHighlight (3, juce::Colours::red);
    panel.setHighlight (analogIndex, juce::Colours::yellow);
    ASSERT_EQ (panel.highlights.count (3), 1u);

    selectSet (1);

    // Moving to set 1 drops the highlight on the old set's index and keeps the module-wide one.
    EXPECT_EQ (panel.highlights.count (3), 0u);
    EXPECT_EQ (panel.highlights.count (analogIndex), 1u);
}

//==============================================================================
// A drag on any set control, in any set, is begin / value / end on 9b + k with the control's value.
TEST_F (WvnPanelFixture, ControlDragSendsItsValueToTheShownSetInsideAGesture)
{
    struct Case { int k; double value; };
    // Each value lies on its control's grid (0.5 for fields 0 and 6, 1/6 for field 3), so the
    // value sent equals the value set.
    const Case cases[] { { 0, 1.0 }, { 1, 0.3 }, { 2, 0.6 }, { 3, 4.0 / 6.0 }, { 4, 0.8 },
                         { 5, 0.25 }, { 6, 0.0 }, { 7, 0.9 }, { 8, 0.45 } };

    for (int b = 0; b < 3; ++b)
    {
        selectSet (b);

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("set " + std::to_string (b) + " field " + std::to_string (c.k));
            auto* s = fieldControl (panel, c.k);
            const int index = perSet * b + c.k;
            // Cleared for each case so that only this drag's events are compared.
            host.events.clear();

            panel.sliderDragStarted (s);
            s->setValue (c.value, juce::sendNotificationSync);
            panel.sliderDragEnded (s);

            const std::vector<Event> expected {
                { Event::begin, index, 0.0f },
                { Event::value, index, (float) c.value },
                { Event::end, index, 0.0f },
            };
            EXPECT_EQ (host.events, expected);
            // The parameter is held as a float, so it matches only within 1e-5.
            EXPECT_NEAR (module.parameterGetValue (index), (float) c.value, 1.0e-5f);
        }
    }
}

TEST_F (WvnPanelFixture, MovingAKnobOfTheMidSetLeavesTheOtherSetsAlone)
{
    selectSet (1);
    panel.hiAttenKnob->setValue (0.7, juce::sendNotificationSync);
    panel.loFreqSwitch->setValue (1.0, juce::sendNotificationSync);

    // Compared against 0.7f because the value reaches the module as a float.
    EXPECT_DOUBLE_EQ (module.eqSettings[1].hiAtten, (double) 0.7f);
    EXPECT_EQ (module.eqSettings[1].loFreq, 2);

    // The other sets keep their starting values, hiAtten 0 and loFreq 1.
    for (int other : { 0, 2 })
    {
        EXPECT_EQ (module.eqSettings[other].hiAtten, 0.0) << other;
        EXPECT_EQ (module.eqSettings[other].loFreq, 1) << other;
    }
}

TEST_F (WvnPanelFixture, MidSideSwitchSendsParameter27)
{
    for (double v : { 0.5, 1.0, 0.0 })
    {
        SCOPED_TRACE (v);
        host.events.clear();
        panel.sliderDragStarted (panel.msSwitch.get());
        panel.msSwitch->setValue (v, juce::sendNotificationSync);
        panel.sliderDragEnded (panel.msSwitch.get());

        const std::vector<Event> expected {
            { Event::begin, activeChannelIndex, 0.0f },
            { Event::value, activeChannelIndex, (float) v },
            { Event::end, activeChannelIndex, 0.0f },
        };
        EXPECT_EQ (host.events, expected);
        // Rounds 2v: 0.5 gives set 1, 1.0 gives set 2 and 0.0 gives set 0.
        EXPECT_EQ (module.activeChannel, (int) (2.0 * v + 0.5));

        // The controls follow at the next poll, not before.
        const int before = panel.shownChannel;
        // Before the poll, the hi attenuation knob still edits field 1 of the old set.
        EXPECT_EQ (panel.paramToControl.at (perSet * before + 1), panel.hiAttenKnob.get());
        panel.updateUI();
        EXPECT_EQ (panel.shownChannel, module.activeChannel);
    }
}

TEST_F (WvnPanelFixture, DoubleClickOnAMidSetKnobIsAGestureToItsDefault)
{
    selectSet (1);
    // Set without notification, so the only events are those from the double click.
    panel.hiQKnob->setValue (0.9, juce::dontSendNotification);
    host.events.clear();

    panel.hiQKnob->mouseDoubleClick (doubleClickOn (*panel.hiQKnob));

    // Set 1, field 4 (hi bandwidth), whose default is 0.5.
    const int index = perSet + 4;
    const std::vector<Event> expected {
        { Event::begin, index, 0.0f },
        { Event::value, index, 0.5f },
        { Event::end, index, 0.0f },
    };
    EXPECT_EQ (host.events, expected);
}

// A set change during a drag must not leave the host with a gesture that never ends.
TEST_F (WvnPanelFixture, DragThatOutlivesASetChangeEndsTheGestureItBegan)
{
    // The drag begins on set 0, field 1, which is index 1.
    panel.sliderDragStarted (panel.hiAttenKnob.get());
    panel.hiAttenKnob->setValue (0.4, juce::sendNotificationSync);
    selectSet (2);
    // Drops the begin and value events so that only the end is checked.
    host.events.clear();
    panel.sliderDragEnded (panel.hiAttenKnob.get());

    // The end goes to index 1, where the gesture began, not to set 2's index 19.
    const std::vector<Event> expected { { Event::end, 1, 0.0f } };
    EXPECT_EQ (host.events, expected);

    // The next drag opens on the new set.
    host.events.clear();
    panel.sliderDragStarted (panel.hiAttenKnob.get());
    panel.sliderDragEnded (panel.hiAttenKnob.get());
    // 2 * 9 + 1 = 19, which is set 2's hi attenuation.
    const std::vector<Event> next { { Event::begin, 2 * perSet + 1, 0.0f }, { Event::end, 2 * perSet + 1, 0.0f } };
    EXPECT_EQ (host.events, next);
}

TEST_F (WvnPanelFixture, ButtonsToggleAnalogAndEqInInsideAGesture)
{
    struct Case { VRTButton* button; int index; };
    const Case cases[] { { panel.eqInButton.get(), eqInIndex }, { panel.analogButton.get(), analogIndex } };

    for (const auto& c : cases)
        for (float start : { 1.0f, 0.0f })
        {
            SCOPED_TRACE (std::to_string (c.index) + " from " + std::to_string (start));
            // No poll runs between this and the click, so the expected value 1 - start means the
            // toggle is decided from the module's value, not from what the button last showed.
            module.parameterSetValue (c.index, start);
            host.events.clear();

            // Simulates a left-button click without a mouse.
            c.button->internalClickCallback (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));

            const std::vector<Event> expected {
                { Event::begin, c.index, 0.0f },
                { Event::value, c.index, 1.0f - start },
                { Event::end, c.index, 0.0f },
            };
            EXPECT_EQ (host.events, expected);
        }
}

TEST_F (WvnPanelFixture, AnyMoveWhileTheEqIsOutPutsItBackIn)
{
    // The EQ is switched out and polled, so the panel knows it is out before any control moves.
    module.parameterSetValue (eqInIndex, 0.0f);
    panel.updateUI();
    ASSERT_FALSE (panel.eqInShown);

    struct Case { juce::Slider* s; int index; double value; };
    const Case cases[] { { panel.padKnob.get(), 8, 0.5 },
                         { panel.loFreqSwitch.get(), 6, 1.0 },
                         { panel.msSwitch.get(), activeChannelIndex, 0.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        // eqInShown stays false between cases because there is no poll, so each case sends the
        // EQ-in gesture again.
        host.events.clear();
        c.s->setValue (c.value, juce::sendNotificationSync);

        // The moved control's value comes first, followed by a whole gesture switching EQ In on.
        // No begin or end wraps the move itself, because no drag was started.
        const std::vector<Event> expected {
            { Event::value, c.index, (float) c.value },
            { Event::begin, eqInIndex, 0.0f },
            { Event::value, eqInIndex, 1.0f },
            { Event::end, eqInIndex, 0.0f },
        };
        EXPECT_EQ (host.events, expected);
    }

    // Once the poll has seen the EQ in, moves send only their own value.
    panel.updateUI();
    host.events.clear();
    panel.hiQKnob->setValue (0.1, juce::sendNotificationSync);
    // The msSwitch case set Mid / Side to 0.5 and this poll moved to set 1, so the index is 9 + 4
    // = 13.
    const std::vector<Event> alone { { Event::value, perSet * panel.shownChannel + 4, 0.1f } };
    EXPECT_EQ (host.events, alone);
}

//==============================================================================
// Polling: after a parameter set on the module, each control shows the parameter's value
// through its display law; for the continuous amounts (boost taper and pad law included) that
// is the normalised value itself.
TEST_F (WvnPanelFixture, PollingShowsTheSelectedSetThroughTheDisplayLaws)
{
    struct Case { int k; float v; double shown; };
    // Switches snap to their nearest position: field 0 at 0.4 shows 0.5 and field 6 at 0.9 shows
    // 1. Field 3 at 0.9 shows 5/6, since 0.9 * 6 = 5.4 rounds to 5.
    const Case cases[] {
        { 0, 0.0f, 0.0 }, { 0, 1.0f, 1.0 }, { 0, 0.4f, 0.5 },
        { 1, 0.35f, 0.35 },
        { 2, 0.6f, 0.6 }, { 2, 0.5f, 0.5 }, { 2, 0.05f, 0.05 }, { 2, 1.0f, 1.0 },
        { 3, 0.0f, 0.0 }, { 3, 0.5f, 3.0 / 6.0 }, { 3, 0.9f, 5.0 / 6.0 }, { 3, 1.0f, 1.0 },
        { 4, 0.75f, 0.75 },
        { 5, 0.3f, 0.3 }, { 5, 0.8f, 0.8 },
        { 6, 0.6f, 0.5 }, { 6, 0.9f, 1.0 },
        { 7, 0.12f, 0.12 }, { 7, 0.7f, 0.7 },
        { 8, 1.0f, 1.0 }, { 8, 0.7f, 0.7 }, { 8, 0.0f, 0.0 }, { 8, 0.35f, 0.35 },
    };

    for (int b = 0; b < 3; ++b)
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("set " + std::to_string (b) + " field " + std::to_string (c.k) + " v " + std::to_string (c.v));
            // Selects the set on the module without polling, so a single poll must both move the
            // controls and show the value.
            module.parameterSetValue (activeChannelIndex, setSelector (b));
            module.parameterSetValue (perSet * b + c.k, c.v);
            host.events.clear();

            panel.updateUI();

            EXPECT_NEAR (fieldControl (panel, c.k)->getValue(), c.shown, 1.0e-6);
            // Polling must only read; any host event here means it wrote a value back.
            EXPECT_TRUE (host.events.empty()) << "polling wrote a parameter";
        }
}

TEST_F (WvnPanelFixture, PollingIgnoresTheSetsNotSelected)
{
    selectSet (1);
    const double before = panel.hiBoostKnob->getValue();

    module.parameterSetValue (2, 0.9f);               // normal set
    module.parameterSetValue (2 * perSet + 2, 0.7f);  // side set
    panel.updateUI();
    // Field 2 changed in sets 0 and 2, yet the knob shows set 1 and stays where it was.
    EXPECT_EQ (panel.hiBoostKnob->getValue(), before);

    module.parameterSetValue (perSet + 2, 0.4f);      // mid set
    panel.updateUI();
    EXPECT_NEAR (panel.hiBoostKnob->getValue(), 0.4, 1.0e-6);
}

TEST_F (WvnPanelFixture, PadGainsShowBetweenBottomAndTop)
{
    // Knob = 20 log10(g) / 20 + 1, held inside the knob's range.
    for (double g : { 1.0, 0.5, 0.1, 0.01, 0.0 })
    {
        SCOPED_TRACE (g);
        // Writes the pad gain straight into the normal set's ramp target, bypassing the parameter
        // mapping.
        module.eqSettings[0].pad.target = g;
        panel.updateUI();
        // 0.5 gives log10 0.5 + 1 ≈ 0.699 and 0.1 gives 0. 0.01 would give -1 and is held at 0. 0
        // has no logarithm and is taken as 0.
        const double expected = g > 0.0 ? juce::jlimit (0.0, 1.0, std::log10 (g) + 1.0) : 0.0;
        EXPECT_NEAR (panel.padKnob->getValue(), expected, 1.0e-9);
    }
}

TEST_F (WvnPanelFixture, PollingFollowsEqInAndAnalogAndEasesTheLamp)
{
    module.parameterSetValue (analogIndex, 0.0f);
    module.parameterSetValue (eqInIndex, 0.0f);
    panel.updateUI();
    EXPECT_FALSE (panel.analogButton->getToggleState());
    EXPECT_FALSE (panel.eqInButton->getToggleState());
    EXPECT_FALSE (panel.eqInShown);
    // One poll takes the lamp halfway down, to within one step of 1/255.
    EXPECT_NEAR (panel.eqInLed->getAlpha(), 0.5f, 1.0f / 255.0f);

    float previous = panel.eqInLed->getAlpha();
    for (int tick = 0; tick < 6; ++tick)
    {
        panel.updateUI();
        // No further poll raises the lamp, and six polls bring it under 0.05.
        EXPECT_LE (panel.eqInLed->getAlpha(), previous);
        previous = panel.eqInLed->getAlpha();
    }
    EXPECT_LT (panel.eqInLed->getAlpha(), 0.05f);

    module.parameterSetValue (analogIndex, 1.0f);
    module.parameterSetValue (eqInIndex, 1.0f);
    panel.updateUI();
    EXPECT_TRUE (panel.analogButton->getToggleState());
    EXPECT_TRUE (panel.eqInButton->getToggleState());
    EXPECT_TRUE (panel.eqInShown);
    for (int tick = 0; tick < 6; ++tick)
        panel.updateUI();
    // Six polls after switching on take the lamp above 0.95.
    EXPECT_GT (panel.eqInLed->getAlpha(), 0.95f);
}

TEST_F (WvnPanelFixture, ClickingEqInChangesTheButtonOnlyAtTheNextPoll)
{
    panel.updateUI();
    // The click flips EQ In on the module, but the button and eqInShown keep showing on until the
    // poll below reads the change.
    panel.eqInButton->internalClickCallback (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (panel.eqInButton->getToggleState());
    EXPECT_TRUE (panel.eqInShown);

    panel.updateUI();
    EXPECT_FALSE (panel.eqInButton->getToggleState());
    EXPECT_FALSE (panel.eqInShown);
}

TEST_F (WvnPanelFixture, ShowingPollsAtOnceAndTheTimerFollowsUntilHidden)
{
    module.parameterSetValue (1, 0.65f);
    panel.setVisible (true);
    EXPECT_NEAR (panel.hiAttenKnob->getValue(), 0.65, 1.0e-6);
    EXPECT_TRUE (panel.isTimerRunning (WVNUI::uiTimerId));
    // The poll timer runs every 80 ms, and the meter timer stays off for this panel.
    EXPECT_EQ (panel.getTimerInterval (WVNUI::uiTimerId), 80);
    EXPECT_FALSE (panel.isTimerRunning (WVNUI::meterTimerId));

    module.parameterSetValue (1, 0.2f);
    module.parameterSetValue (activeChannelIndex, 0.5f);
    // Waits for a timer-driven poll; no updateUI is called here.
    testloop::runUntil ([&] { return panel.shownChannel == 1; });
    EXPECT_EQ (panel.shownChannel, 1);
    EXPECT_EQ (panel.paramToControl.at (perSet + 1), panel.hiAttenKnob.get());

    panel.setVisible (false);
    EXPECT_FALSE (panel.isTimerRunning (WVNUI::uiTimerId));
    module.parameterSetValue (activeChannelIndex, 1.0f);
    // 200 ms covers more than two 80 ms intervals, so a running timer would have moved the panel
    // to set 2.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (panel.shownChannel, 1);
}

//==============================================================================
TEST_F (WvnPanelFixture, MonoBusHidesTheMidSideSwitchAndDropsItsParameter)
{
    // A highlight on Mid / Side must go when the parameter loses its control.
    panel.setHighlight (activeChannelIndex, juce::Colours::red);
    makeMono();
    ASSERT_EQ (module.numInputChannels, 1);

    panel.updateUI();

    EXPECT_FALSE (panel.msShown);
    EXPECT_FALSE (panel.msSwitch->isVisible());
    // The mid/side artwork is hidden by alpha 0 while it stays a child.
    EXPECT_EQ (panel.msBlockImage->getAlpha(), 0.0f);
    EXPECT_EQ (panel.paramToControl.count (activeChannelIndex), 0u);
    EXPECT_EQ (panel.controlToParam.count (panel.msSwitch.get()), 0u);
    EXPECT_EQ (panel.highlights.count (activeChannelIndex), 0u);
    expectSetRegistered (0);

    // "Mid / Side" reads Normal on a mono bus, so the normal set stays in front.
    module.parameterSetValue (activeChannelIndex, 1.0f);
    panel.updateUI();
    EXPECT_EQ (panel.shownChannel, 0);
    // The switch reads 0 even though the parameter was set to 1.
    EXPECT_DOUBLE_EQ (panel.msSwitch->getValue(), 0.0);

    // Back on two channels the switch and its art return.
    module.setPlayConfigDetails (2, 2, 48000.0, 256);
    panel.updateUI();
    EXPECT_TRUE (panel.msShown);
    EXPECT_TRUE (panel.msSwitch->isVisible());
    EXPECT_EQ (panel.msBlockImage->getAlpha(), 1.0f);
    EXPECT_EQ (panel.paramToControl.at (activeChannelIndex), panel.msSwitch.get());
}

// A program holding the side set, applied on a mono bus, keeps activeChannel 2 although only the
// normal set processes; the panel keeps editing the normal set.
TEST_F (WvnPanelFixture, MonoBusEditsTheNormalSetWhateverAProgramLeftInActiveChannel)
{
    makeMono();
    // On a mono bus, this program leaves activeChannel at 2.
    module.setCurrentProgram (7);
    ASSERT_EQ (module.activeChannel, 2);
    // Index 1 is the normal set's hi attenuation.
    module.parameterSetValue (1, 0.55f);

    panel.updateUI();

    EXPECT_EQ (panel.shownChannel, 0);
    expectSetRegistered (0);
    EXPECT_NEAR (panel.hiAttenKnob->getValue(), 0.55, 1.0e-6);

    host.events.clear();
    panel.hiQKnob->setValue (0.3, juce::sendNotificationSync);
    // Index 4 is set 0's bandwidth. No EQ-in gesture follows, because EQ In is still at its
    // default of on.
    const std::vector<Event> expected { { Event::value, 4, 0.3f } };
    EXPECT_EQ (host.events, expected);
}

//==============================================================================
// Whether the two images differ anywhere inside area.
bool differIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Returns at the first differing pixel; area is expected to lie inside both images.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;
    return false;
}

TEST (WVNUISnapshot, PanelRendersOverItsArtworkToPng)
{
    ASSERT_TRUE (snapshotDir.createDirectory());

    StereoModule module;
    // Set before the panel is built, so the first poll on showing picks them up.
    const std::pair<int, float> settings[] {
        { 0, 0.5f }, { 1, 0.15f }, { 2, 0.35f }, { 3, 0.5f }, { 4, 0.5f },
        { 5, 0.75f }, { 6, 0.0f }, { 7, 0.2f }, { 8, 0.95f }, { analogIndex, 0.0f },
    };
    for (auto [index, v] : settings)
        module.parameterSetValue (index, v);

    WVNUI panel (&module);
    panel.setVisible (true);

    // Scale 1 gives the panel's own 300 by 525; the 2x shot below is drawn at twice that size.
    const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (shot.getWidth(), 300);
    EXPECT_EQ (shot.getHeight(), 525);
    editortest::expectMatchesReference (shot, "wvnui");
    editortest::expectMatchesReference (panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f), "wvnui_2x");

    // The background alone, to see what the children add.
    juce::Image background (juce::Image::ARGB, 300, 525, true);
    {
        // Paints onto a cleared transparent image of the panel's size, so it holds only what paint
        // draws, without children.
        juce::Graphics g (background);
        panel.paint (g);
    }

    // Every control draws over its place on the artwork.
    for (auto* c : panel.getChildren())
        EXPECT_TRUE (differIn (shot, background, c->getBounds())) << c->getBounds().toString();

    // On a mono bus the mid/side art and switch leave the plate bare.
    module.setPlayConfigDetails (1, 1, 48000.0, 256);
    // Polls so the panel notices the one-channel bus.
    panel.updateUI();
    const auto mono = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    editortest::expectMatchesReference (mono, "wvnui_mono");
    // The mid/side area matches the bare background, so neither the artwork nor the switch draws
    // there.
    EXPECT_FALSE (differIn (mono, background, panel.msBlockImage->getBounds()));
    // The pad knob lies outside that area and draws the same as in the stereo shot.
    EXPECT_FALSE (differIn (mono, shot, panel.padKnob->getBounds()));

    // Hiding stops the poll timer before the panel goes out of scope.
    panel.setVisible (false);
    std::cout << "Snapshots written to " << snapshotDir.getFullPathName() << std::endl;
}
} // namespace
