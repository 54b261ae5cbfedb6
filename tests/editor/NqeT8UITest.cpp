// The compressor panel over a real compressor module: control maps, writes and gestures,
// automatic switch-ons, polling, the gain-reduction meter, the mono layout and a snapshot
// (<build>/snapshots/editor/nqet8ui*.png).

#include "TestPanel.h"
#include "MessageLoop.h"
#include "Snapshot.h"
#include "WindowMouse.h"
#include "editor/panels/NqeT8UI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using editortest::HostLog;
using Event = HostLog::Event;
using Processor = TolvarT8::Nqet8AudioProcessor;

namespace
{
// Normalised value -> stored amount of Input and Output, and the knob position for an amount.
double amountFor (double v)   { return std::min (std::max (2.125 * v - 1.125, 0.25 * v), v); }
// knobFor undoes amountFor. Below 0.6, amountFor gives 0.25 * v, so 0.3 maps to 0.075, and 4 *
// 0.075 leads back to 0.3. Above 0.6 it gives 2.125 * v - 1.125, so 0.9 maps to 0.7875, and
// (0.7875 + 1.125) / 2.125 leads back to 0.9. The two parts meet at v 0.6, t 0.15.
double knobFor (double t)     { return std::max (t, std::min ((t + 1.125) / 2.125, 4.0 * t)); }

std::vector<Event> gesture (int index, float v)
{
    // The three events a one-value gesture sends. Begin and end carry 0 as their value.
    return { { Event::begin, index, 0.0f }, { Event::value, index, v }, { Event::end, index, 0.0f } };
}

// Takes the left side by value so it can append and return a new vector. Expected logs are built
// as chains of these sums.
std::vector<Event> operator+ (std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

struct CompressorPanel : public ::testing::Test
{
    CompressorPanel()
    {
        // Starts in stereo, so the stereo-link section is shown and registered until a test
        // switches to one channel.
        setChannels (2);
        module.addListener (&host);
    }

    ~CompressorPanel() override { module.removeListener (&host); }

    // The channel count is what the panel's poll reads to choose the stereo or mono layout. 0 or 1
    // gives the mono layout.
    void setChannels (int n) { module.setPlayConfigDetails (n, n, 44100.0, 512); }

    // Sets module parameters as the host would, then lets the panel poll once.
    void setAndPoll (std::initializer_list<std::pair<int, float>> values)
    {
        // Writes straight to the module with parameterSetValue, as a host would. The poll then
        // updates the controls and the panel's cached flags, and the log is cleared so only the
        // next action's events are compared.
        for (auto [index, v] : values)
            module.parameterSetValue (index, v);

        panel.updateUI();
        host.events.clear();
    }

    // The panel in a window, for the mouse; it polls once on being shown.
    editortest::WindowMouse& mouse()
    {
        // Made on first use. Putting the panel in a window shows it, and being shown polls, so the
        // first call can change what the controls display.
        if (window == nullptr)
            window = std::make_unique<editortest::WindowMouse> (panel);
        return *window;
    }

    // A user's drag to value v: a switch is pressed on the lever position of v; a knob is
    // pressed on its centre and moved up by 250 pixels per whole range.
    void drag (juce::Slider& s, double v)
    {
        const auto centre = s.getLocalBounds().getCentre().toFloat();

        // A switch is pressed and released at the lever's pixel for v, so it jumps straight to
        // that position.
        if (dynamic_cast<TolvarSwitch*> (&s) != nullptr)
        {
            const juce::Point<float> lever { centre.x, (float) s.getPositionOfValue (v) };
            mouse().drag (s, lever, lever);
        }
        else
        {
            // Screen y grows downward, so raising a knob means moving the mouse up. From 0.3 to
            // 0.6, for example, the offset is (0.3 - 0.6) * 250 = -75 pixels.
            mouse().drag (s, centre, centre.translated (0.0f, (float) ((s.getValue() - v) * 250.0)));
        }
    }

    int litLeds() const
    {
        int lit = 0;
        for (auto& led : panel.reductionLeds)
            lit += led->getAlpha() == 1.0f ? 1 : 0;
        return lit;
    }

    // The module is declared before the panel, which is built with a pointer to it and therefore
    // destroyed before it. The window is declared last and goes first, before the panel it holds.
    Processor module;
    HostLog host;
    NqeT8UI panel { &module };
    std::unique_ptr<editortest::WindowMouse> window;
};
} // namespace

//==============================================================================
TEST_F (CompressorPanel, EveryParameterHasItsControlInBothMaps)
{
    const std::pair<int, juce::Component*> expected[] {
        { 0, panel.inputKnob.get() },       { 1, panel.outputKnob.get() },
        { 2, panel.attackSwitch.get() },    { 3, panel.releaseSwitch.get() },
        { 4, panel.mixKnob.get() },         { 5, panel.ratioSwitch.get() },
        { 6, panel.hpfSwitch.get() },       { 7, panel.contAttackKnob.get() },
        { 8, panel.contReleaseKnob.get() }, { 9, panel.stereoLinkKnob.get() },
        { 10, panel.inButton.get() },       { 11, panel.continuousButton.get() },
        { 12, panel.stereoLinkButton.get() }, { 13, panel.analogButton.get() },
    };

    // The 14 parameters, 0 to 13, must each appear once in both directions.
    EXPECT_EQ (panel.paramToControl.size(), 14u);
    EXPECT_EQ (panel.controlToParam.size(), 14u);

    for (auto [index, control] : expected)
    {
        EXPECT_EQ (panel.paramToControl.at (index), control) << index;
        EXPECT_EQ (panel.paramFor (control), index) << index;
    }

    // The in LED and the mono cover are drawn but stand for no parameter.
    EXPECT_EQ (panel.paramFor (panel.inLed.get()), -1);
    EXPECT_EQ (panel.paramFor (panel.monoCover.get()), -1);
    EXPECT_EQ (panel.processor, &module);
}

TEST_F (CompressorPanel, ChildrenInStackingOrderAtTheirBounds)
{
    // Listed back to front in child order, so the mono cover is the rearmost child and anything
    // later draws over it.
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected {
        { panel.monoCover.get(), { 150, 323, 150, 175 } },
        { panel.mixKnob.get(), { 13, 337, 84, 84 } },
        { panel.outputKnob.get(), { 13, 169, 84, 84 } },
        { panel.inputKnob.get(), { 13, 67, 84, 84 } },
        { panel.attackSwitch.get(), { 6, 279, 40, 47 } },
        { panel.releaseSwitch.get(), { 67, 279, 40, 47 } },
        { panel.ratioSwitch.get(), { 51, 433, 40, 47 } },
        { panel.hpfSwitch.get(), { 98, 433, 40, 47 } },
        { panel.inLed.get(), { 114, 404, 17, 17 } },
    };

    // The meter: 20 LEDs, roughly 15.7 px apart from y 74 down to y 372.
    const int ledY[] { 74, 89, 105, 121, 137, 152, 168, 184, 200, 215, 231, 247, 263, 278, 293, 309, 325, 340, 356, 372 };
    // Pushed after the in LED, so the 20 meter LEDs follow it in child order. LED 1 is at the top
    // (y 74) and LED 20 is at the bottom (y 372).
    for (int k = 0; k < 20; ++k)
        expected.push_back ({ panel.reductionLeds[(size_t) k].get(), { 114, ledY[k], 17, 17 } });

    for (auto item : std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> {
             { panel.contAttackKnob.get(), { 183, 67, 84, 84 } },
             { panel.contReleaseKnob.get(), { 183, 170, 84, 84 } },
             { panel.stereoLinkKnob.get(), { 183, 337, 84, 84 } },
             { panel.inButton.get(), { 0, 429, 60, 60 } },
             { panel.continuousButton.get(), { 197, 260, 60, 60 } },
             { panel.stereoLinkButton.get(), { 165, 429, 60, 60 } },
             { panel.analogButton.get(), { 229, 429, 60, 60 } } })
        expected.push_back (item);

    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 525));
    // 9 leading children, 20 LEDs and 7 trailing controls make 36 children, with nothing else
    // allowed.
    ASSERT_EQ (panel.getNumChildComponents(), (int) expected.size());

    for (int i = 0; i < (int) expected.size(); ++i)
    {
        EXPECT_EQ (panel.getChildComponent (i), expected[(size_t) i].first) << "child " << i;
        EXPECT_EQ (expected[(size_t) i].first->getBounds(), expected[(size_t) i].second) << "child " << i;
    }
}

TEST_F (CompressorPanel, ConstructionStateOfWidgetsAndLeds)
{
    for (juce::Slider* knob : { (juce::Slider*) panel.inputKnob.get(), (juce::Slider*) panel.outputKnob.get(),
                                (juce::Slider*) panel.mixKnob.get(), (juce::Slider*) panel.contAttackKnob.get(),
                                (juce::Slider*) panel.contReleaseKnob.get(), (juce::Slider*) panel.stereoLinkKnob.get() })
    {
        EXPECT_EQ (knob->getMinimum(), 0.0);
        EXPECT_EQ (knob->getMaximum(), 1.0);
        EXPECT_EQ (knob->getInterval(), 0.0);
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
    }

    for (juce::Slider* lever : { (juce::Slider*) panel.attackSwitch.get(), (juce::Slider*) panel.releaseSwitch.get(),
                                 (juce::Slider*) panel.ratioSwitch.get(), (juce::Slider*) panel.hpfSwitch.get() })
    {
        EXPECT_EQ (lever->getRange(), juce::Range<double> (0.0, 1.0));
        // Range 0..1 in steps of 0.5 gives the three lever positions 0, 0.5 and 1.
        EXPECT_EQ (lever->getInterval(), 0.5);
        EXPECT_EQ (lever->getSliderStyle(), juce::Slider::LinearVertical);
        EXPECT_EQ (lever->getTextBoxPosition(), juce::Slider::NoTextBox);
    }

    // The panel's pictures are shared, so each LED holds the very picture decoded for all.
    const EditorImages images;
    const auto green = images.get (CorvexResources::resource_NqeT8UI_greenLed_png,
                                   CorvexResources::resource_NqeT8UI_greenLed_pngSize);
    const auto yellow = images.get (CorvexResources::resource_NqeT8UI_yellowLed_png,
                                    CorvexResources::resource_NqeT8UI_yellowLed_pngSize);
    ASSERT_FALSE (green.isNull());
    ASSERT_FALSE (yellow.isNull());

    for (int k = 1; k <= 20; ++k)
    {
        auto& led = *panel.reductionLeds[(size_t) (k - 1)];
        // LEDs 1 to 14 use the green picture and LEDs 15 to 20 the yellow one, and all start dark
        // at alpha 0.
        EXPECT_EQ (led.getNormalImage(), k <= 14 ? green : yellow) << "LED " << k;
        EXPECT_EQ (led.getAlpha(), 0.0f) << "LED " << k;
        EXPECT_EQ (led.getName(), "new button");
    }

    EXPECT_EQ (panel.inLed->getNormalImage(), green);
    EXPECT_EQ (panel.inLed->getAlpha(), 1.0f);
    EXPECT_FALSE (panel.monoCover->isVisible());
    EXPECT_EQ (panel.monoCover->getNormalImage().getBounds(), juce::Rectangle<int> (0, 0, 300, 350));

    // These flags start as stereo, module in, continuous off and link off, before any poll.
    EXPECT_TRUE (panel.stereoShown);
    EXPECT_TRUE (panel.moduleIn);
    EXPECT_FALSE (panel.continuousOn);
    EXPECT_FALSE (panel.stereoLinkOn);

    // Nothing below the panel takes keyboard focus.
    std::function<void (juce::Component&)> noFocus = [&] (juce::Component& c)
    {
        // Recurses through every level and reports each focusable child, not just the first.
        for (auto* child : c.getChildren())
        {
            EXPECT_FALSE (child->getWantsKeyboardFocus());
            noFocus (*child);
        }
    };
    noFocus (panel);
}

TEST_F (CompressorPanel, ControlsResetToTheModuleDefaults)
{
    // Module defaults of Input, Output, Attack, Release, Mix, Ratio, HPF, the continuous
    // times and Stereo Link.
    const std::pair<juce::Slider*, double> sliders[] {
        { panel.inputKnob.get(), 0.3 }, { panel.outputKnob.get(), 0.3 }, { panel.attackSwitch.get(), 1.0 },
        { panel.releaseSwitch.get(), 0.0 }, { panel.mixKnob.get(), 1.0 }, { panel.ratioSwitch.get(), 0.0 },
        { panel.hpfSwitch.get(), 0.0 }, { panel.contAttackKnob.get(), 0.5 }, { panel.contReleaseKnob.get(), 0.5 },
        { panel.stereoLinkKnob.get(), 0.5 },
    };

    for (auto [slider, value] : sliders)
    {
        EXPECT_TRUE (slider->isDoubleClickReturnEnabled());
        // The module index is printed on failure, so a wrong reset value names its parameter.
        EXPECT_FLOAT_EQ ((float) slider->getDoubleClickReturnValue(), (float) value) << panel.paramFor (slider);
    }

    // The in button is lit when the module is in, so its reset state is lit.
    const std::pair<VRTButton*, bool> buttons[] {
        { panel.inButton.get(), true }, { panel.continuousButton.get(), false },
        { panel.stereoLinkButton.get(), false }, { panel.analogButton.get(), true },
    };

    for (auto [button, state] : buttons)
    {
        // Each button is resettable, and its reset state is what the value below it shows.
        EXPECT_TRUE (button->resettable);
        EXPECT_EQ (button->defaultState, state) << panel.paramFor (button);
    }
}

//==============================================================================
TEST_F (CompressorPanel, DraggingAControlSendsItsValueInsideTheDragGesture)
{
    // Module in, continuous and link on: no switch-on writes.
    setAndPoll ({ { Processor::contOnIndex, 1.0f }, { Processor::linkOnIndex, 1.0f } });

    struct Case { juce::Slider* slider; int index; double value; };
    const Case cases[] {
        { panel.inputKnob.get(), 0, 0.6 },       { panel.outputKnob.get(), 1, 0.85 },
        { panel.attackSwitch.get(), 2, 0.5 },    { panel.releaseSwitch.get(), 3, 1.0 },
        { panel.mixKnob.get(), 4, 0.25 },        { panel.ratioSwitch.get(), 5, 1.0 },
        { panel.hpfSwitch.get(), 6, 0.5 },       { panel.contAttackKnob.get(), 7, 0.125 },
        { panel.contReleaseKnob.get(), 8, 0.9 }, { panel.stereoLinkKnob.get(), 9, 0.75 },
    };

    for (const auto& c : cases)
    {
        host.events.clear();
        drag (*c.slider, c.value);
        // Switch values 0.5 and 1.0 are exact lever positions, so each gesture carries exactly the
        // dragged value.
        EXPECT_EQ (host.events, gesture (c.index, (float) c.value)) << "index " << c.index;
    }

    // What reached the module, by its storage laws.
    EXPECT_DOUBLE_EQ (module.inputLevel.target, amountFor ((double) 0.6f));
    EXPECT_DOUBLE_EQ (module.outputLevel.target, amountFor ((double) 0.85f));
    EXPECT_EQ (module.attack, 1);
    EXPECT_EQ (module.release, 2);
    EXPECT_DOUBLE_EQ (module.mix.target, 0.25);
    EXPECT_EQ (module.ratio, 2);
    EXPECT_EQ (module.scHpf, 1);
    EXPECT_DOUBLE_EQ (module.contAttack, 0.125);
    EXPECT_DOUBLE_EQ (module.contRelease, (double) 0.9f);
    EXPECT_DOUBLE_EQ (module.stereoLink.target, 0.75);
}

TEST_F (CompressorPanel, DoubleClickResetIsOneGestureToTheDefault)
{
    setAndPoll ({ { Processor::inputIndex, 0.8f } });

    // Input is first moved away from its default of 0.3, so the reset must actually change it.
    mouse().doubleClick (*panel.inputKnob);

    // Each press is an empty gesture; the reset that follows the second is one of its own.
    const std::vector<Event> press { { Event::begin, Processor::inputIndex, 0.0f }, { Event::end, Processor::inputIndex, 0.0f } };
    EXPECT_EQ (host.events, press + press + gesture (Processor::inputIndex, 0.3f));
    // The default 0.3 is stored as 0.25 * 0.3 = 0.075.
    EXPECT_DOUBLE_EQ (module.inputLevel.target, amountFor ((double) 0.3f));
}

TEST_F (CompressorPanel, MovingAControlSwitchesItsSectionOnInsideGesturesOfTheirOwn)
{
    auto slider = [this] (int index) { return dynamic_cast<juce::Slider*> (panel.paramToControl.at (index)); };
    const float v = 0.75f;

    const std::vector<Event> value7 { { Event::value, 7, v } }, value9 { { Event::value, 9, v } },
        value0 { { Event::value, 0, v } }, value2 { { Event::value, 2, 0.5f } };

    struct Row { const char* what; bool bypassed, continuous, linked; int index; float value; std::vector<Event> expected; };
    // A bypassed module is put back in with a 10 = 0 gesture. Continuous time knobs switch
    // continuous on with 11 = 1, and the stereo-link knob switches link on with 12 = 1. Each
    // switch-on follows the dragged value inside the outer gesture, and where there are two, 10
    // comes before the section switch.
    const Row rows[] {
        { "input while bypassed", true, true, true, 0, v, value0 + gesture (10, 0.0f) },
        { "attack switch while bypassed", true, false, false, 2, 0.5f, value2 + gesture (10, 0.0f) },
        { "continuous attack, continuous off", false, false, true, 7, v, value7 + gesture (11, 1.0f) },
        { "continuous release, continuous off", false, false, false, 8, v,
          std::vector<Event> { { Event::value, 8, v } } + gesture (11, 1.0f) },
        { "continuous attack, bypassed and off", true, false, true, 7, v, value7 + gesture (10, 0.0f) + gesture (11, 1.0f) },
        { "stereo link, link off", false, false, false, 9, v, value9 + gesture (12, 1.0f) },
        { "stereo link, bypassed and link off", true, true, false, 9, v, value9 + gesture (10, 0.0f) + gesture (12, 1.0f) },
        { "stereo link, link on", false, false, true, 9, v, value9 },
        { "continuous attack, continuous on", false, true, false, 7, v, value7 },
        { "input, continuous and link off", false, false, false, 0, v, value0 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        // Each row first sets its control to 0, so the drag to its value really changes it and
        // sends an event.
        setAndPoll ({ { Processor::bypassIndex, r.bypassed ? 1.0f : 0.0f },
                      { Processor::contOnIndex, r.continuous ? 1.0f : 0.0f },
                      { Processor::linkOnIndex, r.linked ? 1.0f : 0.0f },
                      { r.index, 0.0f } });

        drag (*slider (r.index), r.value);
        // The row's events must sit between the dragged control's own begin and end.
        const auto expected = std::vector<Event> { { Event::begin, r.index, 0.0f } } + r.expected
                            + std::vector<Event> { { Event::end, r.index, 0.0f } };
        EXPECT_EQ (host.events, expected);
    }

    // The flags are those of the last poll: a second move before it repeats the switch-on.
    setAndPoll ({ { Processor::bypassIndex, 1.0f }, { Processor::stereoLinkIndex, 0.0f } });
    // These are setValue calls rather than drags, so the log gets value events but no begin or
    // end. Both run before a poll.
    panel.stereoLinkKnob->setValue (0.2, juce::sendNotificationSync);
    panel.stereoLinkKnob->setValue (0.3, juce::sendNotificationSync);
    // The panel still holds the bypassed flag from the last poll, so each of the two moves writes
    // 10 = 0 again.
    EXPECT_EQ (std::count (host.events.begin(), host.events.end(), Event { Event::value, 10, 0.0f }), 2);
    EXPECT_EQ (module.bypass.target, 0.0);

    panel.updateUI();
    host.events.clear();
    panel.stereoLinkKnob->setValue (0.4, juce::sendNotificationSync);
    // After a poll the module reads as in and linked, so moving the knob writes only its own
    // value.
    EXPECT_EQ (host.events, (std::vector<Event> { { Event::value, 9, 0.4f } }));
}

TEST_F (CompressorPanel, ButtonsToggleTheValueReadFromTheModuleInsideAGesture)
{
    struct Case { VRTButton* button; int index; };
    const Case cases[] {
        { panel.inButton.get(), 10 }, { panel.continuousButton.get(), 11 },
        { panel.stereoLinkButton.get(), 12 }, { panel.analogButton.get(), 13 },
    };

    for (const auto& c : cases)
        for (float start : { 0.0f, 1.0f })
        {
            // Both starting values are tried for each of the four buttons.
            setAndPoll ({ { c.index, start } });
            // The button shows something else than the module: the click goes by the module.
            c.button->setToggleState (start < 0.5f, juce::dontSendNotification);

            mouse().click (*c.button);
            // The click flips the value read from the module, not the button's shown state, and
            // does so in one gesture.
            EXPECT_EQ (host.events, gesture (c.index, 1.0f - start)) << c.index << " from " << start;
            EXPECT_EQ (module.getParameter (c.index), 1.0f - start);
        }

    // Clicks on LEDs write nothing.
    host.events.clear();
    mouse().click (*panel.inLed);
    mouse().click (*panel.reductionLeds[0]);
    EXPECT_TRUE (host.events.empty());
}

TEST_F (CompressorPanel, AltClickOnTheInButtonOnlyEverPutsTheModuleBackIn)
{
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);

    // Bypass 0 is the in button's reset state, so an alt-click from there writes nothing at all.
    setAndPoll ({ { Processor::bypassIndex, 0.0f } });
    mouse().click (*panel.inButton, alt);
    EXPECT_TRUE (host.events.empty());

    setAndPoll ({ { Processor::bypassIndex, 1.0f } });
    ASSERT_FALSE (panel.inButton->getToggleState());
    mouse().click (*panel.inButton, alt);
    // From bypassed, the alt-click writes bypass 0 as a single gesture.
    EXPECT_EQ (host.events, gesture (Processor::bypassIndex, 0.0f));
    EXPECT_EQ (module.bypass.target, 0.0);

    // Analog defaults to on, continuous to off.
    setAndPoll ({ { Processor::analogOnIndex, 0.0f }, { Processor::contOnIndex, 1.0f } });
    mouse().click (*panel.analogButton, alt);
    mouse().click (*panel.continuousButton, alt);
    // Alt-click returns each button to its reset state: analog goes from off to on, continuous
    // from on to off. Each is a gesture of its own, in click order.
    EXPECT_EQ (host.events, gesture (Processor::analogOnIndex, 1.0f) + gesture (Processor::contOnIndex, 0.0f));
}

//==============================================================================
TEST_F (CompressorPanel, PollingShowsTheModuleWithoutWritingBack)
{
    struct Values { float input, output, attack, release, mix, ratio, hpf, contAttack, contRelease, link, bypass, contOn, linkOn, analog; };
    const Values table[] {
        { 0.2f, 0.9f, 0.0f, 0.5f, 0.3f, 1.0f, 0.5f, 0.1f, 0.7f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f },
        { 0.6f, 0.45f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.95f, 0.05f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f },
        { 1.0f, 0.0f, 0.49f, 0.99f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f },
    };

    // Stored switch index 0, 1 or 2 maps to lever position 0, 0.5 or 1.
    auto position = [] (int storedIndex) { return storedIndex * 0.5; };

    for (const auto& t : table)
    {
        const float values[] { t.input, t.output, t.attack, t.release, t.mix, t.ratio, t.hpf,
                               t.contAttack, t.contRelease, t.link, t.bypass, t.contOn, t.linkOn, t.analog };
        // The 14 values are written in parameter order 0 to 13, matching the table's columns.
        for (int i = 0; i < 14; ++i)
            module.parameterSetValue (i, values[i]);
        host.events.clear();

        panel.updateUI();

        // Input and Output are shown by converting the stored amount back with knobFor. The next
        // check confirms that the round trip lands within 1e-6 of the written value.
        EXPECT_DOUBLE_EQ (panel.inputKnob->getValue(), knobFor (amountFor ((double) t.input)));
        EXPECT_DOUBLE_EQ (panel.outputKnob->getValue(), knobFor (amountFor ((double) t.output)));
        EXPECT_NEAR (panel.inputKnob->getValue(), t.input, 1e-6);
        // The expected lever is taken from the module's stored index, not from the table. Odd
        // inputs such as 0.49 and 0.99 therefore test the display mapping only.
        EXPECT_EQ (panel.attackSwitch->getValue(), position (module.attack));
        EXPECT_EQ (panel.releaseSwitch->getValue(), position (module.release));
        EXPECT_EQ (panel.ratioSwitch->getValue(), position (module.ratio));
        EXPECT_EQ (panel.hpfSwitch->getValue(), position (module.scHpf));
        EXPECT_DOUBLE_EQ (panel.mixKnob->getValue(), (double) t.mix);
        EXPECT_DOUBLE_EQ (panel.contAttackKnob->getValue(), (double) t.contAttack);
        EXPECT_DOUBLE_EQ (panel.contReleaseKnob->getValue(), (double) t.contRelease);
        EXPECT_DOUBLE_EQ (panel.stereoLinkKnob->getValue(), (double) t.link);

        // Switches are on strictly above 0.5.
        EXPECT_EQ (panel.inButton->getToggleState(), ! (t.bypass > 0.5f));
        EXPECT_EQ (panel.moduleIn, ! (t.bypass > 0.5f));
        EXPECT_EQ (panel.continuousButton->getToggleState(), t.contOn > 0.5f);
        EXPECT_EQ (panel.continuousOn, t.contOn > 0.5f);
        EXPECT_EQ (panel.stereoLinkButton->getToggleState(), t.linkOn > 0.5f);
        EXPECT_EQ (panel.stereoLinkOn, t.linkOn > 0.5f);
        EXPECT_EQ (panel.analogButton->getToggleState(), t.analog > 0.5f);

        // A poll must never write back to the host.
        EXPECT_TRUE (host.events.empty());
    }

    // A switch member outside 0..2 leaves the switch where it was.
    panel.ratioSwitch->setValue (0.5, juce::dontSendNotification);
    // 3 is outside 0..2, so the lever keeps the 0.5 set just before.
    module.ratio = 3;
    panel.updateUI();
    EXPECT_EQ (panel.ratioSwitch->getValue(), 0.5);
}

TEST_F (CompressorPanel, AProgramChangeShowsAtTheNextPollWhileVisible)
{
    panel.setVisible (true);
    EXPECT_TRUE (panel.isTimerRunning (NqeT8UI::uiTimerId));
    // The UI poll runs every 80 ms and the meter every 50 ms, both only while the panel is
    // visible.
    EXPECT_EQ (panel.getTimerInterval (NqeT8UI::uiTimerId), 80);
    EXPECT_TRUE (panel.isTimerRunning (NqeT8UI::meterTimerId));
    EXPECT_EQ (panel.getTimerInterval (NqeT8UI::meterTimerId), 50);

    // "MIX- Master Mix": input 0.03595704, output 0.12832423, Medium / Medium, mix 0.26128125,
    // 4:1, 100 Hz, continuous on.
    module.setCurrentProgram (6);
    // -7.5 dB lights LEDs 1 to 7 (g <= -k for k up to 7). The wait ends only when both timers have
    // run.
    module.gainReductionDb = -7.5;
    testloop::runUntil ([&] { return panel.continuousButton->getToggleState() && litLeds() == 7; });

    EXPECT_NEAR (panel.inputKnob->getValue(), knobFor ((double) 0.03595704f), 1e-9);
    EXPECT_NEAR (panel.outputKnob->getValue(), knobFor ((double) 0.12832423f), 1e-9);
    EXPECT_EQ (panel.attackSwitch->getValue(), 0.5);
    EXPECT_EQ (panel.releaseSwitch->getValue(), 0.5);
    EXPECT_NEAR (panel.mixKnob->getValue(), 0.26128125, 1e-7);
    EXPECT_EQ (panel.hpfSwitch->getValue(), 0.5);
    EXPECT_TRUE (panel.continuousButton->getToggleState());
    EXPECT_EQ (litLeds(), 7);

    // Hidden, it stops following.
    panel.setVisible (false);
    EXPECT_FALSE (panel.isTimerRunning (NqeT8UI::uiTimerId));
    EXPECT_FALSE (panel.isTimerRunning (NqeT8UI::meterTimerId));
    module.setCurrentProgram (2);
    module.gainReductionDb = -19.0;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // Program 2 and -19 dB are not shown while hidden. The ratio stays at program 6's position and
    // the meter keeps 7 LEDs.
    EXPECT_EQ (panel.ratioSwitch->getValue(), 0.0);
    EXPECT_EQ (litLeds(), 7);

    // Shown again, it polls at once.
    panel.setVisible (true);
    // Showing the panel polls both the controls and the meter without waiting for a timer. Program
    // 2's ratio then reads 1.0, and -19 dB lights 19 LEDs.
    EXPECT_EQ (panel.ratioSwitch->getValue(), 1.0);
    EXPECT_EQ (litLeds(), 19);
    panel.setVisible (false);
}

//==============================================================================
TEST_F (CompressorPanel, MeterLedsLightAtWholeDecibelsOfGainReduction)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double levels[] { 0.0, 0.5, -0.99, -1.0, -1.01, -6.0, -13.99, -14.0, -14.5, -15.0, -19.999, -20.0, -35.0, -100.0, nan };

    for (double g : levels)
    {
        module.gainReductionDb = g;
        panel.updateMeter();

        for (int k = 1; k <= 20; ++k)
        {
            // LED k lights when the reduction reaches k whole dB. So -0.99 lights none, -14.5
            // lights 14, and -19.999 lights 19. A positive value lights none, and anything beyond
            // -20 still lights all 20. NaN fails every comparison, so it leaves all LEDs dark.
            const bool lit = g <= -(double) k; // false for NaN
            EXPECT_EQ (panel.reductionLeds[(size_t) (k - 1)]->getAlpha(), lit ? 1.0f : 0.0f) << "LED " << k << " at " << g << " dB";
        }
    }

    // The edge cases by count.
    const std::pair<double, int> counts[] { { 0.5, 0 }, { -1.0, 1 }, { -14.0, 14 }, { -14.5, 14 }, { -15.0, 15 }, { -20.0, 20 }, { -60.0, 20 } };
    for (auto [g, n] : counts)
    {
        module.gainReductionDb = g;
        panel.updateMeter();
        EXPECT_EQ (litLeds(), n) << g;
    }
}

TEST_F (CompressorPanel, InLedDimsInHalvingStepsWhenBypassedAndComesBack)
{
    module.parameterSetValue (Processor::bypassIndex, 1.0f);

    float previous = panel.inLed->getAlpha();
    ASSERT_EQ (previous, 1.0f);

    for (int tick = 0; tick < 4; ++tick)
    {
        // Bypass is already set, so each poll moves the in LED halfway toward dark. The 1/255
        // tolerance allows for rounding.
        panel.updateUI();
        const float now = panel.inLed->getAlpha();
        EXPECT_NEAR (now, previous * 0.5f, 1.0f / 255.0f) << "tick " << tick;
        previous = now;
    }

    for (int tick = 0; tick < 3; ++tick)
        panel.updateUI();
    // After seven polls in all, the LED must be fully dark, not merely very dim.
    EXPECT_EQ (panel.inLed->getAlpha(), 0.0f);
    EXPECT_FALSE (panel.inButton->getToggleState());

    module.parameterSetValue (Processor::bypassIndex, 0.0f);
    panel.updateUI();
    // Coming back is not a mirror of the fade: the first poll after the module goes back in jumps
    // straight to about 0.5, and eight more polls reach full brightness.
    EXPECT_NEAR (panel.inLed->getAlpha(), 0.5f, 1.0f / 255.0f);
    for (int tick = 0; tick < 8; ++tick)
        panel.updateUI();
    EXPECT_EQ (panel.inLed->getAlpha(), 1.0f);
    EXPECT_TRUE (panel.inButton->getToggleState());
}

//==============================================================================
TEST_F (CompressorPanel, MonoModuleCoversTheStereoLinkSectionAndUnregistersIt)
{
    // Highlights are set on both link controls and on analog before the switch to mono, so the
    // test can see which ones mono drops.
    panel.setHighlight (Processor::stereoLinkIndex, juce::Colours::red);
    panel.setHighlight (Processor::linkOnIndex, juce::Colours::red);
    panel.setHighlight (Processor::analogOnIndex, juce::Colours::red);

    for (int channels : { 1, 0 })
    {
        SCOPED_TRACE (channels);
        // Going back to stereo first makes each pass a fresh switch to mono. Both 1 and 0 channels
        // must give the mono layout.
        setChannels (2);
        panel.updateUI();
        setChannels (channels);
        panel.updateUI();

        EXPECT_FALSE (panel.stereoShown);
        EXPECT_TRUE (panel.monoCover->isVisible());
        EXPECT_FALSE (panel.stereoLinkKnob->isVisible());
        EXPECT_FALSE (panel.stereoLinkButton->isVisible());
        EXPECT_EQ (panel.paramFor (panel.stereoLinkKnob.get()), -1);
        EXPECT_EQ (panel.paramFor (panel.stereoLinkButton.get()), -1);
        EXPECT_EQ (panel.controlFor (Processor::stereoLinkIndex), nullptr);
        EXPECT_EQ (panel.controlFor (Processor::linkOnIndex), nullptr);
        EXPECT_EQ (panel.highlights.count (Processor::stereoLinkIndex), 0u);
        EXPECT_EQ (panel.highlights.count (Processor::linkOnIndex), 0u);
        // Only the hidden link controls lose their highlights. Analog keeps its highlight.
        EXPECT_EQ (panel.highlights.count (Processor::analogOnIndex), 1u);
    }

    // The analog button lies over the cover and keeps working.
    const auto analogCentre = panel.analogButton->getBounds().getCentre();
    EXPECT_TRUE (panel.monoCover->getBounds().contains (analogCentre));
    // A higher child index means the analog button is drawn, and hit, in front of the cover, even
    // though the cover spans its centre.
    EXPECT_GT (panel.getIndexOfChildComponent (panel.analogButton.get()), panel.getIndexOfChildComponent (panel.monoCover.get()));
    setAndPoll ({ { Processor::analogOnIndex, 1.0f } });
    mouse().click (*panel.analogButton);
    EXPECT_EQ (host.events, gesture (Processor::analogOnIndex, 0.0f));

    // A drag where the stereo-link knob was lands on the cover: nothing is written.
    host.events.clear();
    const auto knobCentre = panel.stereoLinkKnob->getLocalBounds().getCentre().toFloat();
    // The knob is hidden, so the press lands on the cover behind it, which stands for no
    // parameter.
    mouse().drag (*panel.stereoLinkKnob, knobCentre, knobCentre.translated (0.0f, -60.0f));
    mouse().click (*panel.monoCover);
    EXPECT_TRUE (host.events.empty());

    // Back to stereo: shown and registered again, without the old highlights.
    setChannels (2);
    panel.updateUI();
    EXPECT_TRUE (panel.stereoShown);
    EXPECT_FALSE (panel.monoCover->isVisible());
    EXPECT_TRUE (panel.stereoLinkKnob->isVisible());
    EXPECT_TRUE (panel.stereoLinkButton->isVisible());
    EXPECT_EQ (panel.paramFor (panel.stereoLinkKnob.get()), Processor::stereoLinkIndex);
    EXPECT_EQ (panel.paramFor (panel.stereoLinkButton.get()), Processor::linkOnIndex);
    // Re-registering the link controls does not bring back the highlights they had before mono.
    EXPECT_TRUE (panel.highlights.count (Processor::stereoLinkIndex) == 0 && panel.highlights.count (Processor::linkOnIndex) == 0);
}

TEST_F (CompressorPanel, DragOnTheStereoLinkKnobThatOutlivesAMonoSwitchEndsItsGesture)
{
    auto& knob = *panel.stereoLinkKnob;
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // Creating the window shows the panel and polls it, so the knob is registered when the press
    // begins.
    mouse(); // shown, so polled
    host.events.clear();

    mouse().press (knob, centre);
    setChannels (1);
    // The switch to mono unregisters the knob while the mouse is still down.
    panel.updateUI();
    ASSERT_EQ (panel.paramFor (&knob), -1);
    mouse().release (knob, centre);

    const std::vector<Event> expected { { Event::begin, Processor::stereoLinkIndex, 0.0f },
                                        { Event::end, Processor::stereoLinkIndex, 0.0f } };
    // The release still closes the gesture on the stereo-link index the press opened. The host
    // sees one begin and one end, with no value between them.
    EXPECT_EQ (host.events, expected);
}

TEST (CompressorPanelLayout, StereoLayoutUntilTheFirstPoll)
{
    // A module whose play configuration was never set counts as mono for the panel. The layout
    // still starts as stereo and changes only at the first poll.
    Processor module; // no channels yet
    NqeT8UI panel (&module);

    EXPECT_TRUE (panel.stereoLinkKnob->isVisible());
    EXPECT_FALSE (panel.monoCover->isVisible());

    panel.setVisible (true);
    EXPECT_TRUE (panel.monoCover->isVisible());
    EXPECT_FALSE (panel.stereoLinkKnob->isVisible());
    panel.setVisible (false);
}

//==============================================================================
namespace
{
void expectSnapshotMatches (juce::Component& c, const juce::String& name, float scale)
{
    // The snapshot is taken at the given scale and compared with the stored reference of that
    // name.
    editortest::expectMatchesReference (c.createComponentSnapshot (c.getLocalBounds(), true, scale), name);
}
} // namespace

TEST_F (CompressorPanel, SnapshotsForReview)
{
    setAndPoll ({ { Processor::inputIndex, 0.3f }, { Processor::outputIndex, 0.3f }, { Processor::linkOnIndex, 1.0f } });
    // -16 dB lights LEDs 1 to 16: all 14 green ones and two yellow.
    module.gainReductionDb = -16.0;
    // Showing the panel polls the controls and the meter, so the snapshot reflects the values set
    // above.
    panel.setVisible (true);

    // Lit LEDs draw their picture; dark ones leave the artwork's LED.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 300);
    EXPECT_EQ (image.getHeight(), 525);

    expectSnapshotMatches (panel, "nqet8ui", 1.0f);
    expectSnapshotMatches (panel, "nqet8ui_2x", 2.0f);

    setChannels (1);
    module.gainReductionDb = -3.0;
    module.parameterSetValue (Processor::bypassIndex, 1.0f);
    // Six polls fade the in LED most of the way toward dark. The same polls switch to the mono
    // layout, and updateMeter applies -3 dB, lighting 3 LEDs.
    for (int tick = 0; tick < 6; ++tick)
        panel.updateUI();
    panel.updateMeter();
    expectSnapshotMatches (panel, "nqet8ui_mono", 1.0f);

    panel.setVisible (false);
}
