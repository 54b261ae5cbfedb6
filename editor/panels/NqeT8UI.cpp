/*
 * Implements the compressor panel. The constructor builds a cover picture, knobs, stepped
 * switches, an input LED, a column of gain-reduction LEDs and four buttons, then registers each
 * control under its module parameter index. The UI timer copies module values into the controls
 * without notification and records moduleIn, continuousOn and stereoLinkOn. sliderValueChanged
 * uses these to put a bypassed module back in circuit and to switch off sections on. The meter
 * timer lights the reduction LEDs from the module's gain reduction. While the module has only one
 * input channel, the stereo-link knob and button are hidden behind the cover and unregistered.
 */
#include "editor/panels/NqeT8UI.h"

#include "CorvexResources.h"

using Processor = TolvarT8::Nqet8AudioProcessor;

NqeT8UI::NqeT8UI (Processor* processorToShow)
{
    const auto greenLed = images.get (CorvexResources::resource_NqeT8UI_greenLed_png,
                                      CorvexResources::resource_NqeT8UI_greenLed_pngSize);
    const auto yellowLed = images.get (CorvexResources::resource_NqeT8UI_yellowLed_png,
                                       CorvexResources::resource_NqeT8UI_yellowLed_pngSize);

    // The cover starts hidden and is shown by updateUI only when the module is mono.
    monoCover = makePicture (images.get (CorvexResources::resource_NqeT8UI_side_mono_block_png,
                                         CorvexResources::resource_NqeT8UI_side_mono_block_pngSize));
    addAndMakeVisible (monoCover.get());
    monoCover->addListener (this);

    addSliderControl (mixKnob, this);
    addSliderControl (outputKnob, this);
    addSliderControl (inputKnob, this);

    addSliderControl (attackSwitch, this);
    addSliderControl (releaseSwitch, this);
    addSliderControl (ratioSwitch, this);
    addSliderControl (hpfSwitch, this);

    inLed = makePicture (greenLed);
    addAndMakeVisible (inLed.get());

    for (int k = 0; k < numReductionLeds; ++k)
    {
        // The first numGreenLeds reduction LEDs use the green picture; the rest use yellow.
        reductionLeds[(size_t) k] = makePicture (k < numGreenLeds ? greenLed : yellowLed);
        addAndMakeVisible (reductionLeds[(size_t) k].get());
    }

    addSliderControl (contAttackKnob, this);
    addSliderControl (contReleaseKnob, this);
    addSliderControl (stereoLinkKnob, this);

    inButton = std::make_unique<TolvarGreenButton>();
    addAndMakeVisible (inButton.get());
    continuousButton = std::make_unique<TolvarYellowButton>();
    addAndMakeVisible (continuousButton.get());
    stereoLinkButton = std::make_unique<TolvarBlueButton>();
    addAndMakeVisible (stereoLinkButton.get());
    analogButton = std::make_unique<TolvarRedButton>();
    addAndMakeVisible (analogButton.get());

    backImage = images.get (CorvexResources::resource_NqeT8UI_back_png, CorvexResources::resource_NqeT8UI_back_pngSize);
    backSideImage = images.get (CorvexResources::resource_NqeT8UI_backSide_png,
                                CorvexResources::resource_NqeT8UI_backSide_pngSize);
    processor = processorToShow;

    // Initial look before the first update: the input LED fully shown and the reduction LEDs
    // transparent.
    inLed->setAlpha (1.0f);
    for (auto& led : reductionLeds)
        led->setAlpha (0.0f);
    monoCover->setVisible (false);

    registerParamControl (Processor::inputIndex, inputKnob.get());
    registerParamControl (Processor::outputIndex, outputKnob.get());
    registerParamControl (Processor::attackIndex, attackSwitch.get());
    registerParamControl (Processor::releaseIndex, releaseSwitch.get());
    registerParamControl (Processor::mixIndex, mixKnob.get());
    registerParamControl (Processor::ratioIndex, ratioSwitch.get());
    registerParamControl (Processor::scHpfIndex, hpfSwitch.get());
    registerParamControl (Processor::contAttackIndex, contAttackKnob.get());
    registerParamControl (Processor::contReleaseIndex, contReleaseKnob.get());
    registerParamControl (Processor::stereoLinkIndex, stereoLinkKnob.get());
    registerParamControl (Processor::bypassIndex, inButton.get());
    registerParamControl (Processor::contOnIndex, continuousButton.get());
    registerParamControl (Processor::linkOnIndex, stereoLinkButton.get());
    registerParamControl (Processor::analogOnIndex, analogButton.get());

    applyDefaultsAndSize();

    // Lit means in circuit, while "Bypass" defaults to 0: its reset state is lit.
    inButton->defaultState = true;
    inButton->resettable = true;

    // buttonClicked turns each of these clicks into a parameter toggle.
    for (juce::Button* b : { (juce::Button*) inButton.get(), (juce::Button*) continuousButton.get(),
                             (juce::Button*) stereoLinkButton.get(), (juce::Button*) analogButton.get() })
        b->addListener (this);
}

NqeT8UI::~NqeT8UI()
{
    // The timers are stopped first so no update runs while children are being released.
    stopTimer (uiTimerId);
    stopTimer (meterTimerId);

    monoCover = nullptr;
    mixKnob = nullptr;
    outputKnob = nullptr;
    inputKnob = nullptr;
    attackSwitch = nullptr;
    releaseSwitch = nullptr;
    ratioSwitch = nullptr;
    hpfSwitch = nullptr;
    inLed = nullptr;
    for (auto& led : reductionLeds)
        led = nullptr;
    contAttackKnob = nullptr;
    contReleaseKnob = nullptr;
    stereoLinkKnob = nullptr;
    inButton = nullptr;
    continuousButton = nullptr;
    stereoLinkButton = nullptr;
    analogButton = nullptr;
}

//==============================================================================
void NqeT8UI::visibilityChanged()
{
    followVisibility (*this, true);
}

void NqeT8UI::paint (juce::Graphics& g)
{
    paintBackground (g, backImage, backSideImage);
}

void NqeT8UI::resized()
{
    // The cover spans x 150..300 and y 323..498. That encloses the stereo-link knob (183, 337, 84
    // x 84) and the stereo-link button (165, 429, 60 x 60).
    monoCover->setBounds (150, 323, 150, 175);
    mixKnob->setBounds (13, 337, 84, 84);
    outputKnob->setBounds (13, 169, 84, 84);
    inputKnob->setBounds (13, 67, 84, 84);
    attackSwitch->setBounds (6, 279, 40, 47);
    releaseSwitch->setBounds (67, 279, 40, 47);
    ratioSwitch->setBounds (51, 433, 40, 47);
    hpfSwitch->setBounds (98, 433, 40, 47);
    inLed->setBounds (114, 404, 17, 17);

    for (int k = 0; k < numReductionLeds; ++k)
        reductionLeds[(size_t) k]->setBounds (114, reductionLedY[(size_t) k], 17, 17);

    contAttackKnob->setBounds (183, 67, 84, 84);
    contReleaseKnob->setBounds (183, 170, 84, 84);
    stereoLinkKnob->setBounds (183, 337, 84, 84);
    inButton->setBounds (0, 429, 60, 60);
    continuousButton->setBounds (197, 260, 60, 60);
    stereoLinkButton->setBounds (165, 429, 60, 60);
    analogButton->setBounds (229, 429, 60, 60);
}

void NqeT8UI::timerCallback (int timerId)
{
    if (timerId == uiTimerId)
        updateUI();
    else if (timerId == meterTimerId)
        updateMeter();
}

//==============================================================================
void NqeT8UI::sliderDragStarted (juce::Slider* slider)
{
    beginSliderGesture (slider);
}

void NqeT8UI::sliderDragEnded (juce::Slider* slider)
{
    endSliderGesture (slider);
}

void NqeT8UI::buttonClicked (juce::Button* button)
{
    // The in button toggles the bypass parameter, even though the button is lit when the module is
    // in circuit.
    if (button == inButton.get())
        toggleParameter (Processor::bypassIndex);
    else if (button == continuousButton.get())
        toggleParameter (Processor::contOnIndex);
    else if (button == stereoLinkButton.get())
        toggleParameter (Processor::linkOnIndex);
    else if (button == analogButton.get())
        toggleParameter (Processor::analogOnIndex);
}

// Linear search over the ten sliders. Returns -1 for any other slider, and sliderValueChanged then
// ignores it.
int NqeT8UI::sliderIndex (const juce::Slider* slider) const noexcept
{
    const std::pair<const juce::Slider*, int> sliders[] {
        { mixKnob.get(), Processor::mixIndex },
        { outputKnob.get(), Processor::outputIndex },
        { inputKnob.get(), Processor::inputIndex },
        { attackSwitch.get(), Processor::attackIndex },
        { releaseSwitch.get(), Processor::releaseIndex },
        { ratioSwitch.get(), Processor::ratioIndex },
        { hpfSwitch.get(), Processor::scHpfIndex },
        { contAttackKnob.get(), Processor::contAttackIndex },
        { contReleaseKnob.get(), Processor::contReleaseIndex },
        { stereoLinkKnob.get(), Processor::stereoLinkIndex },
    };

    for (const auto& [s, index] : sliders)
        if (s == slider)
            return index;

    return -1;
}

void NqeT8UI::sliderValueChanged (juce::Slider* slider)
{
    const int index = sliderIndex (slider);

    if (index < 0)
        return;

    // The slider's raw value is sent unchanged as the parameter value.
    sendParameter (index, (float) slider->getValue());

    // Touching any control of a bypassed module puts it back in.
    switchOnIfOff (moduleIn, Processor::bypassIndex, 0.0f);

    // The continuous attack and release knobs switch continuous mode on; the stereo-link knob
    // switches linking on.
    if (index == Processor::contAttackIndex || index == Processor::contReleaseIndex)
        switchOnIfOff (continuousOn, Processor::contOnIndex);
    else if (index == Processor::stereoLinkIndex)
        switchOnIfOff (stereoLinkOn, Processor::linkOnIndex);
}

//==============================================================================
void NqeT8UI::updateUI()
{
    const auto& p = *processor;

    // Only input and output go through boostTaper. The other knobs take the module's values as
    // positions directly.
    inputKnob->setValue (boostTaper (p.inputLevel.target), juce::dontSendNotification);
    outputKnob->setValue (boostTaper (p.outputLevel.target), juce::dontSendNotification);

    showSwitchPosition (*attackSwitch, p.attack);
    showSwitchPosition (*releaseSwitch, p.release);
    showSwitchPosition (*ratioSwitch, p.ratio);
    showSwitchPosition (*hpfSwitch, p.scHpf);

    contAttackKnob->setValue (p.contAttack, juce::dontSendNotification);
    contReleaseKnob->setValue (p.contRelease, juce::dontSendNotification);
    stereoLinkKnob->setValue (p.stereoLink.target, juce::dontSendNotification);
    mixKnob->setValue (p.mix.target, juce::dontSendNotification);

    // A bypass target below 0.5 counts as in circuit, for example 0.3.
    moduleIn = p.bypass.target < 0.5;
    inButton->setToggleState (moduleIn, juce::dontSendNotification);
    easeLamp (*inLed, moduleIn);

    continuousOn = p.contOn;
    continuousButton->setToggleState (continuousOn, juce::dontSendNotification);

    stereoLinkOn = isOn (p.linkOn.target);
    stereoLinkButton->setToggleState (stereoLinkOn, juce::dontSendNotification);

    analogButton->setToggleState (isOn (p.analogOn.target), juce::dontSendNotification);

    // Checked on every tick, so the layout follows a change in the module's channel count.
    const bool stereo = p.getTotalNumInputChannels() > 1;

    // Registration changes only when the mono/stereo state differs from what was last shown.
    if (stereo != stereoShown)
    {
        if (stereo)
        {
            registerParamControl (Processor::stereoLinkIndex, stereoLinkKnob.get());
            registerParamControl (Processor::linkOnIndex, stereoLinkButton.get());
        }
        else
        {
            unregisterParamControl (Processor::stereoLinkIndex, stereoLinkKnob.get());
            unregisterParamControl (Processor::linkOnIndex, stereoLinkButton.get());
        }
    }

    // Visibility is reapplied on every tick, whether or not the state changed.
    monoCover->setVisible (! stereo);
    stereoLinkButton->setVisible (stereo);
    stereoLinkKnob->setVisible (stereo);
    stereoShown = stereo;
}

void NqeT8UI::updateMeter()
{
    const double g = processor->gainReductionDb;

    // LED k - 1 lights once the reduction reaches k dB. For g = -3, LEDs 0 to 2 are lit; for g =
    // 0, none are.
    for (int k = 1; k <= numReductionLeds; ++k)
        setLit (*reductionLeds[(size_t) (k - 1)], -(double) k >= g);
}
