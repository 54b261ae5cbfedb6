/*
 * Equaliser panel with no meter: it builds the knobs, switches, two buttons, the EQ-in LED and the
 * mid/side picture, then polls the processor every 80 ms while visible. A fixed list of set
 * controls edits one channel's set of perSet parameters at indices perSet * shownChannel + field.
 * Each poll copies a snapshot, picks the channel in effect, re-registers the set controls if that
 * channel changed, and shows values without notification. User moves go to the shown channel's
 * indices and switch the EQ on when it is shown off; the buttons toggle their parameter inside a
 * gesture.
 */
#include "editor/panels/WVNUI.h"

#include "CorvexResources.h"

#include <algorithm>
#include <cmath>

namespace
{
using Processor = TolvarWVN::TolvarWvnAudioProcessor;

constexpr int numSets = TolvarWVN::TolvarWVNProgram::numSets;
constexpr int perSet = Processor::parametersPerSet;

// Half a turn, from pointing left (3 kHz) through upright (6 kHz) to pointing right (16 kHz).
constexpr float hiFreqStartAngle = 4.712389f;   // 3 pi / 2
constexpr float hiFreqEndAngle = 7.853982f;     // 5 pi / 2
// Seven detents, so a stored hiFreq of 0..6 maps to hiFreq / 6; for example 3 gives 0.5, the
// upright position.
constexpr int hiFreqPositions = 7;

constexpr double padRangeDb = 20.0;
// Zero or negative gain is pinned to this floor, which gives a position of -100 / 20 + 1 = -4.
constexpr double padFloorDb = -100.0;

// Pad knob position for a linear pad gain: 0 dB at the top, -20 dB at the bottom.
double padPosition (double gain)
{
    // For example, a gain of 0.316 is about -10 dB and gives position 0.5; a gain of 1 gives 1.0;
    // a gain of 0.1 gives 0.
    const double db = gain > 0.0 ? std::max (20.0 * std::log10 (gain), padFloorDb) : padFloorDb;
    return db / padRangeDb + 1.0;
}

// The equaliser state polled in one tick, copied at once.
struct EqState
{
    // Every set is copied, not just the one shown, because the channel is chosen only after the
    // copy.
    TolvarWVN::EqSettings eqSettings[numSets];
    int activeChannel = 0;
    double analog = 0.0;
    double eqIn = 0.0;

    explicit EqState (const Processor& p)
    {
        std::copy (std::begin (p.eqSettings), std::end (p.eqSettings), std::begin (eqSettings));
        activeChannel = p.activeChannel;
        // Ramp targets rather than current ramp values, so the buttons and LED show where a change
        // is heading.
        analog = p.analog.target;
        eqIn = p.eqIn.target;
    }
};
} // namespace

//==============================================================================
WVNUI::WVNUI (Processor* p)
{
    msBlockImage = makePicture (images.get (CorvexResources::resource_WVNUI_back_side_ms_block_png,
                                            CorvexResources::resource_WVNUI_back_side_ms_block_pngSize),
                                {});
    addAndMakeVisible (*msBlockImage);

    for (auto* knob : { &hiAttenKnob, &hiBoostKnob, &hiQKnob, &loBoostKnob, &loAttenKnob })
        addSliderControl (*knob, this);

    for (auto* sw : { &hiAttenFreqSwitch, &loFreqSwitch })
        addSliderControl (*sw, this);

    eqInLed = makePicture (images.get (CorvexResources::resource_WVNUI_greenLed_png,
                                       CorvexResources::resource_WVNUI_greenLed_pngSize),
                           {});
    addAndMakeVisible (*eqInLed);

    eqInButton = std::make_unique<TolvarGreenButton>();
    addAndMakeVisible (*eqInButton);

    for (auto* knob : { &hiFreqKnob, &padKnob })
        addSliderControl (*knob, this);

    analogButton = std::make_unique<TolvarRedButton>();
    addAndMakeVisible (*analogButton);

    addSliderControl (msSwitch, this);

    backImage = images.get (CorvexResources::resource_WVNUI_back_png,
                            CorvexResources::resource_WVNUI_back_pngSize);
    sideImage = images.get (CorvexResources::resource_WVNUI_back_side_png,
                            CorvexResources::resource_WVNUI_back_side_pngSize);

    processor = p;

    // A step of 1/6 snaps the knob to the seven hiFreq positions.
    hiFreqKnob->setRange (0.0, 1.0, 1.0 / (hiFreqPositions - 1));
    hiFreqKnob->setRotaryParameters (hiFreqStartAngle, hiFreqEndAngle, true);

    // The order here defines each control's field number inside a set; registration, sends and
    // setFieldOf all rely on it.
    setControls = { hiAttenFreqSwitch.get(), hiAttenKnob.get(), hiBoostKnob.get(), hiFreqKnob.get(), hiQKnob.get(),
                    loBoostKnob.get(), loFreqSwitch.get(), loAttenKnob.get(), padKnob.get() };

    for (int k = 0; k < perSet; ++k)
        registerParamControl (k, setControls[(size_t) k]);

    // Registered before applyDefaultsAndSize so the mid/side switch gets its double-click default,
    // even if showChannelLayout unregisters it later.
    registerParamControl (Processor::kActiveChannel, msSwitch.get());
    registerParamControl (Processor::kAnalog, analogButton.get());
    registerParamControl (Processor::kEqIn, eqInButton.get());

    // Defaults come from the indices registered at this point, which are the first set's (k =
    // 0..perSet-1); later channel switches do not reapply them.
    applyDefaultsAndSize();

    eqInButton->addListener (this);
    analogButton->addListener (this);
}

WVNUI::~WVNUI()
{
    // Only the control timer exists here, because visibility is followed without a meter.
    stopTimer (uiTimerId);

    // Children go in the order they were made.
    msBlockImage.reset();
    hiAttenKnob.reset();
    hiBoostKnob.reset();
    hiQKnob.reset();
    loBoostKnob.reset();
    loAttenKnob.reset();
    hiAttenFreqSwitch.reset();
    loFreqSwitch.reset();
    eqInLed.reset();
    eqInButton.reset();
    hiFreqKnob.reset();
    padKnob.reset();
    analogButton.reset();
    msSwitch.reset();

    backImage = {};
    sideImage = {};
}

//==============================================================================
void WVNUI::visibilityChanged()
{
    followVisibility (*this, false);
}

void WVNUI::paint (juce::Graphics& g)
{
    paintBackground (g, backImage, sideImage);
}

void WVNUI::resized()
{
    msBlockImage->setBounds (155, 41, 140, 95);
    hiAttenKnob->setBounds (58, 63, 84, 84);
    hiBoostKnob->setBounds (7, 150, 84, 84);
    hiQKnob->setBounds (58, 236, 84, 84);
    loBoostKnob->setBounds (8, 320, 84, 84);
    loAttenKnob->setBounds (59, 407, 84, 84);
    hiAttenFreqSwitch->setBounds (18, 80, 40, 47);
    loFreqSwitch->setBounds (95, 340, 40, 47);
    eqInLed->setBounds (22, 270, 17, 17);
    eqInButton->setBounds (1, 432, 60, 60);
    hiFreqKnob->setBounds (183, 181, 84, 84);
    padKnob->setBounds (183, 320, 84, 84);
    analogButton->setBounds (195, 432, 60, 60);
    msSwitch->setBounds (205, 59, 40, 47);
}

//==============================================================================
void WVNUI::timerCallback (int timerId)
{
    if (timerId == uiTimerId)
        updateUI();
}

void WVNUI::sliderDragStarted (juce::Slider* s)
{
    beginSliderGesture (s);
}

void WVNUI::sliderDragEnded (juce::Slider* s)
{
    endSliderGesture (s);
}

void WVNUI::buttonClicked (juce::Button* b)
{
    if (b == eqInButton.get())
        toggleParameter (Processor::kEqIn);
    else if (b == analogButton.get())
        toggleParameter (Processor::kAnalog);
}

void WVNUI::sliderValueChanged (juce::Slider* s)
{
    // A set control writes to the shown channel's copy of its field; with shownChannel 1 and field
    // 2, the index is perSet + 2.
    if (const int k = setFieldOf (s); k >= 0)
        sendParameter (perSet * shownChannel + k, (float) s->getValue());
    else if (s == msSwitch.get())
        sendParameter (Processor::kActiveChannel, (float) s->getValue());
    else
        return;

    // Any edit, including the mid/side switch, turns the EQ on when the last poll showed it off.
    switchOnIfOff (eqInShown, Processor::kEqIn);
}

//==============================================================================
juce::Slider* WVNUI::setControl (int field) const
{
    // An out-of-range field yields nullptr rather than indexing past the list.
    return juce::isPositiveAndBelow (field, perSet) ? setControls[(size_t) field] : nullptr;
}

int WVNUI::setFieldOf (const juce::Slider* s) const
{
    if (s == nullptr)
        return -1;

    const auto found = std::find (setControls.begin(), setControls.end(), s);
    return found != setControls.end() ? (int) (found - setControls.begin()) : -1;
}

void WVNUI::showChannelLayout (bool twoChannels)
{
    // Re-registering only on a change avoids dropping a host highlight on every poll.
    if (twoChannels == msShown)
        return;

    // Unregistering also removes any highlight the host set on the active-channel parameter.
    if (twoChannels)
        registerParamControl (Processor::kActiveChannel, msSwitch.get());
    else
        unregisterParamControl (Processor::kActiveChannel, msSwitch.get());

    setLit (*msBlockImage, twoChannels);
    msSwitch->setVisible (twoChannels);
    msShown = twoChannels;
}

void WVNUI::showChannel (int channel)
{
    if (channel == shownChannel)
        return;

    // The old indices are dropped first so their highlights go, then the same controls are mapped
    // to the new channel's indices.
    for (int k = 0; k < perSet; ++k)
        unregisterParamControl (perSet * shownChannel + k, setControls[(size_t) k]);

    shownChannel = channel;

    for (int k = 0; k < perSet; ++k)
        registerParamControl (perSet * shownChannel + k, setControls[(size_t) k]);
}

void WVNUI::updateUI()
{
    const EqState state (*processor);
    const bool twoChannels = processor->numInputChannels == 2;

    // Mid and side sets only act on a two-channel bus; elsewhere the normal set is the one in
    // effect, whatever a program left in activeChannel.
    const int channel = twoChannels ? juce::jlimit (0, numSets - 1, (int) state.activeChannel) : 0;
    const auto& e = state.eqSettings[channel];

    hiAttenKnob->setValue (e.hiAtten, juce::dontSendNotification);
    // The boost taper lifts small values: 0.1 shows as 0.4, and 0.5 as about 0.794. The low
    // attenuation knob uses the same law.
    hiBoostKnob->setValue (boostTaper (e.hiBoost), juce::dontSendNotification);
    hiQKnob->setValue (e.hiQ, juce::dontSendNotification);
    loBoostKnob->setValue (boostTaper (e.loBoost), juce::dontSendNotification);
    loAttenKnob->setValue (boostTaper (e.loAtten), juce::dontSendNotification);

    // A stored index outside 0..2 leaves the switch where it was.
    showSwitchPosition (*hiAttenFreqSwitch, e.hiAttenFreq);
    showSwitchPosition (*loFreqSwitch, e.loFreq);

    // Kept for sliderValueChanged's auto-on check.
    eqInShown = isOn (state.eqIn);
    eqInButton->setToggleState (eqInShown, juce::dontSendNotification);
    // One easing step per 80 ms poll; going dark runs 1 to 0.5, 0.25, 0.125, 0.0625, 0.03125, and
    // then exactly 0.
    easeLamp (*eqInLed, eqInShown);

    // Layout goes first, so mapping the set controls in showChannel follows the bus width just
    // found.
    showChannelLayout (twoChannels);
    showChannel (channel);

    // Channel 0, 1 or 2 shows as 0, 0.5 or 1.0 on the three-position switch.
    msSwitch->setValue (shownChannel * 0.5, juce::dontSendNotification);
    hiFreqKnob->setValue ((float) e.hiFreq / (float) (hiFreqPositions - 1), juce::dontSendNotification);
    padKnob->setValue (padPosition (e.pad.target), juce::dontSendNotification);
    analogButton->setToggleState (isOn (state.analog), juce::dontSendNotification);
}
