/*
 * Implements the preamp/equaliser panel. The constructor builds the knobs, lever switches,
 * coloured buttons and three rows of five picture LEDs. It registers each control under its
 * module-local parameter index, then applies defaults and size. Two timers drive the display: the
 * UI timer copies the module's values into the controls without notification, turning gains into
 * knob positions and filter values into readout text; the meter timer lights LEDs from the
 * module's level. User input flows the other way. Slider moves go through sendSliderValue; button
 * clicks toggle parameters or set slopes. Moving a control of a section shown as off switches that
 * section on, using the *Shown flags recorded by the last UI update.
 */
#include "editor/panels/NQER4UI.h"

#include "CorvexResources.h"

#include <cmath>

using TolvarR4::Tr4500AudioProcessor;

namespace
{
using P = Tr4500AudioProcessor;

constexpr double readoutLogOffset = 1.3010299957; // the readout's log10 (20 Hz), as written
constexpr double meterOffsetDb = 22.0;             // meter scale m = level dB + 22
constexpr double meterFloor = -78.0;               // m for silence (-100 dB + 22)


// Both frequency readouts use this set-up. Their "20 Hz" text is replaced on the first updateUI.
std::unique_ptr<juce::Label> makeFrequencyLabel()
{
    auto label = std::make_unique<juce::Label> ("new label", juce::translate ("20 Hz"));
    label->setFont (juce::Font (9.5f, juce::Font::plain));
    label->setJustificationType (juce::Justification::centredRight);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, juce::Colours::white);
    return label;
}

// Level law: gain factor -> knob position (dB = 48 v - 24), floored at -100 dB.
double levelPosition (double gain)
{
    // Examples: gain 1.0 gives 0 dB and position 0.5; gain 2.0 gives about 6.02 dB and position
    // 0.625. Gain 0, or any gain under -100 dB such as 1e-6 (-120 dB), is floored to -100 dB,
    // which gives about -1.58.
    const double dB = gain > 0.0 ? 20.0 * std::log10 (gain) : -100.0;
    return (std::max (dB, -100.0) + 24.0) / 48.0;
}

// Filter readout: f = 10^(3v + 1.3010299957); whole hertz below 1 kHz, else kHz to 0.1.
juce::String frequencyText (double v)
{
    // Examples: v = 0 gives about 20 Hz; v = 0.5 gives about 632.4 Hz, shown as "632 Hz" because
    // the cast truncates; v = 1 gives about 20000 Hz, shown as "20.0 kHz".
    const double f = std::pow (10.0, 3.0 * v + readoutLogOffset);

    if (f < 1000.0)
        return juce::String ((juce::int64) f) + " Hz";

    return juce::String (f * 0.001, 1) + " kHz";
}

// Meter scale position of a linear RMS level.
double meterMark (float level)
{
    // Examples: level 1.0 gives m = 22; level 0.1 (-20 dB) gives m = 2; level 0 or a negative
    // level gives the floor, -78.
    if (level > 0.0f)
    {
        const float dB = 20.0f * std::log10 (level);

        if (dB > -100.0f)
            return (double) dB + meterOffsetDb;
    }

    return meterFloor;
}

// Lights only the LED at index lit. A value outside 0..4 leaves the whole row dark.
void showOnly (std::array<std::unique_ptr<juce::ImageButton>, TR4UI::numLeds>& row, int lit)
{
    for (int k = 0; k < TR4UI::numLeds; ++k)
        TR4UI::setLit (*row[(size_t) k], k == lit);
}
} // namespace

//==============================================================================
TR4UI::TR4UI (Tr4500AudioProcessor* processorToShow)
{
    const auto green = images.get (CorvexResources::resource_TR4UI_greenLed_png, CorvexResources::resource_TR4UI_greenLed_pngSize);
    const auto yellow = images.get (CorvexResources::resource_TR4UI_yellowLed_png, CorvexResources::resource_TR4UI_yellowLed_pngSize);
    const auto red = images.get (CorvexResources::resource_TR4UI_redLed_png, CorvexResources::resource_TR4UI_redLed_pngSize);

    hpFreqLabel = makeFrequencyLabel();
    addAndMakeVisible (hpFreqLabel.get());
    lpFreqLabel = makeFrequencyLabel();
    addAndMakeVisible (lpFreqLabel.get());

    for (auto* knob : { &inputKnob, &outputKnob, &hiBoostKnob, &lowBoostKnob, &lpFreqKnob, &hpFreqKnob })
        addSliderControl (*knob, this);

    eqOnButton = std::make_unique<TolvarGreenButton>();
    addAndMakeVisible (eqOnButton.get());
    polarityButton = std::make_unique<TolvarYellowButton>();
    addAndMakeVisible (polarityButton.get());
    analogButton = std::make_unique<TolvarRedButton>();
    addAndMakeVisible (analogButton.get());

    for (auto* lever : { &hiFreqSwitch, &lowFreqSwitch })
        addSliderControl (*lever, this);

    lpOnButton = std::make_unique<TolvarYellowButton>();
    addAndMakeVisible (lpOnButton.get());
    hpOnButton = std::make_unique<TolvarYellowButton>();
    addAndMakeVisible (hpOnButton.get());
    lpSlopeButton = std::make_unique<TolvarGreenButton>();
    addAndMakeVisible (lpSlopeButton.get());
    hpSlopeButton = std::make_unique<TolvarGreenButton>();
    addAndMakeVisible (hpSlopeButton.get());

    // Lit while the module is not bypassed (see updateUI). A click toggles the bypass parameter.
    bypassLed = makePicture (green);
    bypassLed->addListener (this);
    addAndMakeVisible (bypassLed.get());

    // Index 0 is the bottom LED. resized() stacks the LEDs upward, so the two green ones sit below
    // the yellow ones and the red one is at the top.
    const juce::Image* meterPictures[numLeds] { &green, &green, &yellow, &yellow, &red };

    for (int k = 0; k < numLeds; ++k)
    {
        meterLeds[(size_t) k] = makePicture (*meterPictures[k]);
        meterLeds[(size_t) k]->addListener (this);
        addAndMakeVisible (meterLeds[(size_t) k].get());
    }

    // An LED's index in its row is the slope value it selects when clicked, and the value that
    // lights it in updateUI.
    for (auto* row : { &lpSlopeLeds, &hpSlopeLeds })
        for (auto& led : *row)
        {
            led = makePicture (green);
            led->addListener (this);
            addAndMakeVisible (led.get());
        }

    linkButton = std::make_unique<LinkButton>();
    addAndMakeVisible (linkButton.get());

    backImage = images.get (CorvexResources::resource_TR4UI_back_png,
                            CorvexResources::resource_TR4UI_back_pngSize);
    backSideImage = images.get (CorvexResources::resource_TR4UI_backSide_png,
                                CorvexResources::resource_TR4UI_backSide_pngSize);

    // updateUI and updateMeter dereference this pointer with no check, so it must not be null
    // while the timers run.
    processor = processorToShow;

    registerParamControl (P::inputGainParam, inputKnob.get());
    registerParamControl (P::outputGainParam, outputKnob.get());
    registerParamControl (P::linkParam, linkButton.get());
    registerParamControl (P::hiBoostParam, hiBoostKnob.get());
    registerParamControl (P::hiFreqParam, hiFreqSwitch.get());
    registerParamControl (P::lowBoostParam, lowBoostKnob.get());
    registerParamControl (P::lowFreqParam, lowFreqSwitch.get());
    registerParamControl (P::eqOnParam, eqOnButton.get());
    registerParamControl (P::polarityParam, polarityButton.get());
    registerParamControl (P::analogParam, analogButton.get());
    registerParamControl (P::lpFreqParam, lpFreqKnob.get());
    registerParamControl (P::lpSlopeParam, lpSlopeButton.get());
    registerParamControl (P::lpOnParam, lpOnButton.get());
    registerParamControl (P::hpFreqParam, hpFreqKnob.get());
    registerParamControl (P::hpSlopeParam, hpSlopeButton.get());
    registerParamControl (P::hpOnParam, hpOnButton.get());
    registerParamControl (P::bypassParam, bypassLed.get());

    applyDefaultsAndSize();

    // The slope buttons step through the slopes; an Alt-click on them does nothing.
    lpSlopeButton->resettable = false;
    hpSlopeButton->resettable = false;

    // The knobs and switches were given this panel through addSliderControl. The buttons are
    // attached here so that buttonClicked receives their clicks.
    for (juce::Button* b : { (juce::Button*) eqOnButton.get(), (juce::Button*) polarityButton.get(),
                             (juce::Button*) analogButton.get(), (juce::Button*) lpSlopeButton.get(),
                             (juce::Button*) lpOnButton.get(), (juce::Button*) hpSlopeButton.get(),
                             (juce::Button*) hpOnButton.get(), (juce::Button*) linkButton.get() })
        b->addListener (this);
}

TR4UI::~TR4UI()
{
    // The timers are stopped before any child is released, so no update can reach a control that
    // is already gone.
    stopTimer (uiTimerId);
    stopTimer (meterTimerId);

    hpFreqLabel.reset();
    lpFreqLabel.reset();
    inputKnob.reset();
    outputKnob.reset();
    hiBoostKnob.reset();
    lowBoostKnob.reset();
    lpFreqKnob.reset();
    hpFreqKnob.reset();
    eqOnButton.reset();
    polarityButton.reset();
    analogButton.reset();
    hiFreqSwitch.reset();
    lowFreqSwitch.reset();
    lpOnButton.reset();
    hpOnButton.reset();
    lpSlopeButton.reset();
    hpSlopeButton.reset();
    bypassLed.reset();

    for (auto* row : { &meterLeds, &lpSlopeLeds, &hpSlopeLeds })
        for (auto& led : *row)
            led.reset();

    linkButton.reset();

    backSideImage = {};
    backImage = {};
}

//==============================================================================
void TR4UI::visibilityChanged()
{
    followVisibility (*this, true);
}

void TR4UI::paint (juce::Graphics& g)
{
    paintBackground (g, backImage, backSideImage);
}

void TR4UI::resized()
{
    // A fixed pixel layout: the panel places its controls at absolute positions and does not scale
    // them.
    hpFreqLabel->setBounds (165, 280, 128, 12);
    lpFreqLabel->setBounds (165, 56, 128, 12);
    inputKnob->setBounds (8, 70, 84, 84);
    outputKnob->setBounds (58, 161, 84, 84);
    hiBoostKnob->setBounds (8, 251, 84, 84);
    lowBoostKnob->setBounds (58, 349, 84, 84);
    lpFreqKnob->setBounds (183, 70, 84, 84);
    hpFreqKnob->setBounds (184, 295, 84, 84);
    eqOnButton->setBounds (-1, 435, 60, 60);
    polarityButton->setBounds (47, 435, 60, 60);
    analogButton->setBounds (95, 435, 60, 60);
    hiFreqSwitch->setBounds (92, 268, 40, 47);
    lowFreqSwitch->setBounds (15, 366, 40, 47);
    lpOnButton->setBounds (230, 201, 60, 60);
    hpOnButton->setBounds (230, 427, 60, 60);
    lpSlopeButton->setBounds (167, 201, 60, 60);
    hpSlopeButton->setBounds (167, 427, 60, 60);
    bypassLed->setBounds (22, 219, 17, 17);

    // The meter LEDs climb about 16 px per step from y 125 (bottom, index 0) to y 62. Both slope
    // rows share x positions about 24 px apart, at y 178 (low-pass) and y 403 (high-pass).
    static constexpr int meterY[numLeds] { 125, 109, 93, 78, 62 };
    static constexpr int slopeX[numLeds] { 169, 193, 216, 240, 264 };

    for (int k = 0; k < numLeds; ++k)
    {
        meterLeds[(size_t) k]->setBounds (112, meterY[k], 17, 17);
        lpSlopeLeds[(size_t) k]->setBounds (slopeX[k], 178, 17, 17);
        hpSlopeLeds[(size_t) k]->setBounds (slopeX[k], 403, 17, 17);
    }

    linkButton->setBounds (20, 184, 15, 15);
}

//==============================================================================
void TR4UI::timerCallback (int timerId)
{
    // One callback serves both timers and dispatches on the id.
    if (timerId == uiTimerId)
        updateUI();
    else if (timerId == meterTimerId)
        updateMeter();
}

void TR4UI::sliderDragStarted (juce::Slider* slider)
{
    beginSliderGesture (slider);
}

void TR4UI::sliderDragEnded (juce::Slider* slider)
{
    endSliderGesture (slider);
}

void TR4UI::buttonClicked (juce::Button* button)
{
    // The slope LEDs are checked first and return at once. The LED's index k becomes the slope
    // value.
    for (int k = 0; k < numLeds; ++k)
    {
        if (button == lpSlopeLeds[(size_t) k].get())
            return setLPSlope ((TolvarR4::FilterSlopeValues) k);

        if (button == hpSlopeLeds[(size_t) k].get())
            return setHPSlope ((TolvarR4::FilterSlopeValues) k);
    }

    // The meter LEDs also have this listener but match no branch, so clicking them does nothing.
    if (button == bypassLed.get())           toggleParameter (P::bypassParam);
    else if (button == eqOnButton.get())     toggleParameter (P::eqOnParam);
    else if (button == polarityButton.get()) toggleParameter (P::polarityParam);
    else if (button == analogButton.get())   toggleParameter (P::analogParam);
    else if (button == lpOnButton.get())     toggleParameter (P::lpOnParam);
    else if (button == hpOnButton.get())     toggleParameter (P::hpOnParam);
    else if (button == linkButton.get())     toggleParameter (P::linkParam);
    else if (button == lpSlopeButton.get())  selectNextSlope (P::lpSlopeParam, true);
    else if (button == hpSlopeButton.get())  selectNextSlope (P::hpSlopeParam, false);
    // The meter LEDs and anything else: nothing.
}

void TR4UI::sliderValueChanged (juce::Slider* slider)
{
    // The value is sent before the section check, so the parameter change comes before any
    // switch-on.
    sendSliderValue (slider);

    // Moving a control of a section shown as off switches the section on.
    if (slider == hiBoostKnob.get() || slider == hiFreqSwitch.get()
        || slider == lowBoostKnob.get() || slider == lowFreqSwitch.get())
        switchOnIfOff (eqOnShown, P::eqOnParam);
    else if (slider == lpFreqKnob.get())
        switchOnIfOff (lpOnShown, P::lpOnParam);
    else if (slider == hpFreqKnob.get())
        switchOnIfOff (hpOnShown, P::hpOnParam);
}

//==============================================================================
void TR4UI::setLPSlope (TolvarR4::FilterSlopeValues n)
{
    setSlope (P::lpSlopeParam, P::lpOnParam, lpOnShown, n);
}

void TR4UI::setHPSlope (TolvarR4::FilterSlopeValues n)
{
    setSlope (P::hpSlopeParam, P::hpOnParam, hpOnShown, n);
}

void TR4UI::setSlope (int slopeIndex, int onIndex, bool filterShownOn, TolvarR4::FilterSlopeValues n)
{
    // Slope n maps to 0, 0.25, 0.5, 0.75 or 1.0, which spans the parameter's 0..1 range in five
    // steps.
    setParameterWithGesture (slopeIndex, (float) n * 0.25f);
    switchOnIfOff (filterShownOn, onIndex);
}

// 6 -> 12 -> 18 -> 24 -> 36 -> 6 dB, from the slope the module reports now.
void TR4UI::selectNextSlope (int slopeIndex, bool lowPass)
{
    const float p = parameterValue (slopeIndex);
    // The current value is rounded to a step, then moved to the next one with wrap-around. p = 0.5
    // gives step 2 and next step 3 (0.75); p = 0.6 also rounds to 2; p = 1.0 gives 4 + 1 = 5,
    // which wraps to 0.
    const auto n = (TolvarR4::FilterSlopeValues) ((((int) ((double) (p * 4.0f) + 0.5)) + 1) % numLeds);

    if (lowPass)
        setLPSlope (n);
    else
        setHPSlope (n);
}

//==============================================================================
void TR4UI::updateUI()
{
    // All values are read from the module into locals first, then written to the controls. For
    // gains and on/off states the target member is read.
    const auto& m = *processor;

    const double inputGain = m.inputGain.target;
    const double outputGain = m.outputGain.target;
    const bool link = m.link;
    const double hiBoost = m.hiBoost;
    const int hiFreq = m.hiFreq;
    const double lowBoost = m.lowBoost;
    const int lowFreq = m.lowFreq;
    const bool eqOn = isOn (m.eqOn.target);
    const bool polarity = isOn (m.polarity.target);
    const bool analog = isOn (m.analog.target);
    const bool bypassed = isOn (m.bypass.target);
    const double lpFreq = m.lpFreq;
    const int lpSlope = m.lpSlope;
    const bool lpOn = m.lpOn;
    const double hpFreq = m.hpFreq;
    const int hpSlope = m.hpSlope;
    const bool hpOn = m.hpOn;

    const auto quiet = juce::dontSendNotification;

    // These writes do not notify, so they never reach sliderValueChanged or send values back to
    // the module.
    inputKnob->setValue (levelPosition (inputGain), quiet);
    outputKnob->setValue (levelPosition (outputGain), quiet);
    linkButton->setToggleState (link, quiet);
    hiBoostKnob->setValue (boostTaper (hiBoost), quiet);
    showSwitchPosition (*hiFreqSwitch, hiFreq);
    lowBoostKnob->setValue (boostTaper (lowBoost), quiet);
    showSwitchPosition (*lowFreqSwitch, lowFreq);

    // Recorded for sliderValueChanged, which decides from this whether moving a band control must
    // switch EQ on.
    eqOnShown = eqOn;
    eqOnButton->setToggleState (eqOn, quiet);
    polarityButton->setToggleState (polarity, quiet);
    analogButton->setToggleState (analog, quiet);
    easeLamp (*bypassLed, ! bypassed);

    // The filter knob's position is the module value itself, and the same value feeds the readout
    // formula.
    lpFreqKnob->setValue (lpFreq, quiet);
    lpFreqLabel->setText (frequencyText (lpFreq), quiet);
    showOnly (lpSlopeLeds, lpSlope);
    lpOnShown = lpOn;
    lpOnButton->setToggleState (lpOn, quiet);

    hpFreqKnob->setValue (hpFreq, quiet);
    hpFreqLabel->setText (frequencyText (hpFreq), quiet);
    showOnly (hpSlopeLeds, hpSlope);
    hpOnShown = hpOn;
    hpOnButton->setToggleState (hpOn, quiet);
}

void TR4UI::updateMeter()
{
    const double mark = meterMark (processor->meterLevel);

    for (int k = 0; k < numLeds; ++k)
        setLit (*meterLeds[(size_t) k], mark >= meterThresholds[(size_t) k]);
}
