/*
 * Defines a four-parameter program module, a panel that binds one control to each parameter
 * through the VRTUI base, and a listener that records host traffic. TestModule keeps its values in
 * a TestProgram and converts normalised values to and from it in valueIn and storeValue.
 * TestPanel's constructor builds its children, registers four of them against parameter indexes,
 * applies defaults and size, and only then listens to its buttons. Polls arrive through
 * timerCallback and append 'u' or 'm' to polls, and HostLog keeps begin, value and end callbacks
 * in arrival order.
 */
#pragma once

// A small module processor and a panel over it, shaped like the real module panels, to drive
// the panel base through its public behaviour.

#include "editor/EditorImages.h"
#include "editor/panels/VRTUI.h"
#include "editor/widgets/TolvarGreenButton.h"
#include "editor/widgets/TolvarKnob.h"
#include "editor/widgets/TolvarRedButton.h"
#include "editor/widgets/TolvarSwitch.h"
#include "engine/modules/VRTModuleProcessor.h"

#include "CorvexResources.h"

#include <memory>
#include <vector>

namespace editortest
{
struct TestProgram
{
    RampedValue amount { RampedValue::Law::linear, 0.25 };
    RampedValue power { RampedValue::Law::linear, 1.0 };
    RampedValue analog { RampedValue::Law::linear, 0.0 };
    // Step index 0 to 2. valueIn reports it as mode * 0.5, so the starting 1 reads as 0.5, which
    // is the Mode default.
    int mode = 1;

    // Lists the three ramped members by member pointer. A new RampedValue field is not in this
    // list until it is added here, with the array size raised to match.
    static constexpr std::array<RampedValue TestProgram::*, 3> rampedMembers()
    {
        return { &TestProgram::amount, &TestProgram::power, &TestProgram::analog };
    }
};

// Parameters: 0 "Amount" (continuous, default 0.25), 1 "Mode" (three steps, default 0.5),
// 2 "Power" (on/off, default on), 3 "Analog" (on/off, default off).
class TestModule : public VRTProgramModule<TestProgram>
{
public:
    // Parameter indexes in host order. numParameters (4) bounds the name and default tables.
    enum { amountIndex, modeIndex, powerIndex, analogIndex, numParameters };

    TestModule() { addModuleParameters(); }

    juce::String parameterGetName (int i, int) const override       { return getParameterShortName (i); }
    // Reports ramp targets rather than current ramp positions, so a value just stored reads back
    // at once. Unknown indexes give 0.
    float valueIn (const TestProgram& p, int i) const override
    {
        switch (i)
        {
            case amountIndex: return (float) p.amount.target;
            case modeIndex:   return (float) p.mode * 0.5f;
            case powerIndex:  return (float) p.power.target;
            case analogIndex: return (float) p.analog.target;
            default:          return 0.0f;
        }
    }
    // Amount is stored as given. Power and Analog snap at 0.5, so 0.49 stores 0 and 0.5 stores 1.
    // Mode goes through listIndex over three steps.
    void storeValue (TestProgram& p, int i, float v) const override
    {
        switch (i)
        {
            case amountIndex: p.amount.setTarget (v); break;
            case modeIndex:   p.mode = listIndex (v, 3); break;
            case powerIndex:  p.power.setTarget (v >= 0.5f ? 1.0 : 0.0); break;
            case analogIndex: p.analog.setTarget (v >= 0.5f ? 1.0 : 0.0); break;
            default: break;
        }
    }
    void parameterSetValue (int i, float v) override { storeValue (parameterBlock(), i, v); }
    // The text is the value followed by the index, so 0.25 on Amount gives "0.25 0".
    // parameterGetValueForText reads the leading number back, which turns that text into 0.25.
    juce::String parameterGetText (int i, float v, int) const override { return juce::String (v) + " " + juce::String (i); }
    float parameterGetValueForText (int, const juce::String& t) const override { return t.getFloatValue(); }
    juce::String getParameterShortName (int i) const override
    {
        static const char* const names[] { "Amount", "Mode", "Power", "Analog" };
        // Out-of-range indexes get an empty name. parameterGetName forwards here, so long and
        // short names are the same.
        return juce::isPositiveAndBelow (i, (int) numParameters) ? names[i] : "";
    }
    // Index 1 gives stepCount(3), indexes 2 and 3 (and any higher) give stepCount(2), and index 0
    // gives stepCount(0).
    int parameterGetNumSteps (int i) const override    { return stepCount (i == modeIndex ? 3 : (i >= powerIndex ? 2 : 0)); }
    float parameterGetDefaultValue (int i) const override
    {
        // These agree with TestProgram's initial values: amount 0.25, mode 1 read as 0.5, power 1
        // and analog 0.
        static const float defaults[] { 0.25f, 0.5f, 1.0f, 0.0f };
        return juce::isPositiveAndBelow (i, (int) numParameters) ? defaults[i] : 0.0f;
    }
    int getNumModuleParameters() const override        { return numParameters; }

    // Only the ramped values need the sample rate. Processing and state saving do nothing.
    void prepareToPlay (double sampleRate, int) override { prepareRampedValues (sampleRate); }
    void releaseResources() override {}
    void processBlock (juce::AudioSampleBuffer&, juce::MidiBuffer&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    // The bytes are ignored; the call only reports a load through noteStateLoaded.
    void setStateInformation (const void*, int) override { noteStateLoaded(); }
    void programApplied() override {}
};

// Records what the host would hear from the processor.
struct HostLog : public juce::AudioProcessorListener
{
    // Begin and end carry v = 0, so operator== can compare whole records and a std::vector<Event>
    // can be checked against an expected list in one comparison.
    struct Event
    {
        enum Kind { begin, value, end } kind;
        int index;
        float v;

        bool operator== (const Event& o) const { return kind == o.kind && index == o.index && v == o.v; }
    };

    // Each callback appends in arrival order. audioProcessorChanged is dropped, so only parameter
    // traffic is logged.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { events.push_back ({ Event::value, index, v }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ Event::begin, index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ Event::end, index, 0.0f }); }

    std::vector<Event> events;
};

// Lets gtest print a mismatched Event, such as value(27, 0.5). kinds must follow the order of
// Kind.
inline std::ostream& operator<< (std::ostream& os, const HostLog::Event& e)
{
    static const char* const kinds[] { "begin", "value", "end" };
    return os << kinds[e.kind] << "(" << e.index << ", " << e.v << ")";
}

// A composite child: the panel's focus walk must reach its inner part.
struct Composite : public juce::Component
{
    Composite()
    {
        inner.setWantsKeyboardFocus (true);
        addAndMakeVisible (inner);
        setWantsKeyboardFocus (true);
    }

    // Owned by value. It is a focusable component one level below the panel's own children.
    juce::Component inner;
};

class TestPanel : public VRTUI<TestModule>,
                  public juce::MultiTimer,
                  public juce::Button::Listener,
                  public juce::Slider::Listener
{
public:
    // Slider listeners are attached before applyDefaultsAndSize but button listeners after it, so
    // a button change made while defaults are applied does not reach buttonClicked.
    explicit TestPanel (TestModule* p, bool withMeter = true) : hasMeter (withMeter)
    {
        amountKnob = std::make_unique<TolvarKnob> ("new slider");
        modeSwitch = std::make_unique<TolvarSwitch> ("new slider");
        powerLamp = std::make_unique<juce::ImageButton> ("new button");
        powerButton = std::make_unique<TolvarGreenButton>();
        analogButton = std::make_unique<TolvarRedButton>();
        composite = std::make_unique<Composite>();

        // Every child, the lamp and the composite included, is made focusable and visible. The
        // casts give the initializer list a single element type.
        for (juce::Component* c : { (juce::Component*) amountKnob.get(), (juce::Component*) modeSwitch.get(),
                                    (juce::Component*) powerLamp.get(), (juce::Component*) powerButton.get(),
                                    (juce::Component*) analogButton.get(), (juce::Component*) composite.get() })
        {
            c->setWantsKeyboardFocus (true);
            addAndMakeVisible (c);
        }

        amountKnob->addListener (this);
        modeSwitch->addListener (this);

        const auto lampImage = images.get (CorvexResources::resource_WVNUI_greenLed_png,
                                           CorvexResources::resource_WVNUI_greenLed_pngSize);
        // Only the normal image is the lamp, at full opacity. The over and down images are empty,
        // and the final 0 is the hit-test alpha threshold.
        powerLamp->setImages (false, true, true, lampImage, 1.0f, {}, {}, 1.0f, {}, {}, 1.0f, {}, 0.0f);

        backImage = images.get (CorvexResources::resource_WVNUI_back_png,
                                CorvexResources::resource_WVNUI_back_pngSize);
        sideImage = images.get (CorvexResources::resource_WVNUI_back_side_png,
                                CorvexResources::resource_WVNUI_back_side_pngSize);
        processor = p;

        // Only these four are parameter controls; the lamp and the composite stay unregistered.
        registerParamControl (TestModule::amountIndex, amountKnob.get());
        registerParamControl (TestModule::modeIndex, modeSwitch.get());
        registerParamControl (TestModule::powerIndex, powerButton.get());
        registerParamControl (TestModule::analogIndex, analogButton.get());

        applyDefaultsAndSize();

        powerButton->addListener (this);
        analogButton->addListener (this);
    }

    ~TestPanel() override
    {
        // Stopped here, before the controls and images are destroyed, so no timer callback runs
        // against destroyed members.
        stopTimer (uiTimerId);
        stopTimer (meterTimerId);
    }

    void visibilityChanged() override { followVisibility (*this, hasMeter); }

    void paint (juce::Graphics& g) override { paintBackground (g, backImage, sideImage); }

    void resized() override
    {
        amountKnob->setBounds (58, 63, 84, 84);
        modeSwitch->setBounds (18, 80, 40, 47);
        powerLamp->setBounds (22, 270, 17, 17);
        powerButton->setBounds (1, 432, 60, 60);
        analogButton->setBounds (195, 432, 60, 60);
        composite->setBounds (200, 200, 20, 20);
    }

    // The meter id does nothing when hasMeter is false, even if that timer is running.
    void timerCallback (int timerId) override
    {
        if (timerId == uiTimerId)
            updateUI();
        else if (timerId == meterTimerId && hasMeter)
            updateMeter();
    }

    void sliderDragStarted (juce::Slider* s) override { beginSliderGesture (s); }
    void sliderDragEnded (juce::Slider* s) override   { endSliderGesture (s); }

    void buttonClicked (juce::Button* b) override
    {
        if (b == powerButton.get())
            toggleParameter (TestModule::powerIndex);
        else if (b == analogButton.get())
            toggleParameter (TestModule::analogIndex);
    }

    // The moved control's value is sent before any Power change. switchOnIfOff reads powerShown,
    // which is the state from the last updateUI, not the processor's current state.
    void sliderValueChanged (juce::Slider* s) override
    {
        sendSliderValue (s);
        switchOnIfOff (powerShown, TestModule::powerIndex);
    }

    // The setValue and setToggleState calls pass dontSendNotification, so they don't reach this
    // panel's listeners. powerShown is refreshed here and drives both the lamp and
    // sliderValueChanged.
    void updateUI()
    {
        polls.push_back ('u');
        amountKnob->setValue (processor->amount.target, juce::dontSendNotification);
        showSwitchPosition (*modeSwitch, processor->mode);
        powerShown = isOn (processor->power.target);
        powerButton->setToggleState (powerShown, juce::dontSendNotification);
        easeLamp (*powerLamp, powerShown);
        analogButton->setToggleState (isOn (processor->analog.target), juce::dontSendNotification);
    }

    void updateMeter() { polls.push_back ('m'); }

    // Protected helpers made reachable for the tests.
    using VRTUI::applyDefaultsAndSize;

    // Decides whether timerCallback runs updateMeter, and is passed to followVisibility.
    const bool hasMeter;
    // Starts true, matching Power's default of on, until the first updateUI.
    bool powerShown = true;
    // Gets 'u' for each updateUI and 'm' for each updateMeter, in call order.
    std::string polls;

    std::unique_ptr<TolvarKnob> amountKnob;
    std::unique_ptr<TolvarSwitch> modeSwitch;
    std::unique_ptr<juce::ImageButton> powerLamp;
    std::unique_ptr<TolvarGreenButton> powerButton;
    std::unique_ptr<TolvarRedButton> analogButton;
    std::unique_ptr<Composite> composite;
    EditorImages images;
    juce::Image backImage;
    juce::Image sideImage;
};
} // namespace editortest
