#pragma once

#include "editor/EditorImages.h"
#include "editor/panels/VRTUI.h"
#include "editor/widgets/LinkButton.h"
#include "editor/widgets/TolvarGreenButton.h"
#include "editor/widgets/TolvarKnob.h"
#include "editor/widgets/TolvarRedButton.h"
#include "editor/widgets/TolvarSwitch.h"
#include "editor/widgets/TolvarYellowButton.h"
#include "engine/modules/TolvarR4PluginProcessor.h"

#include <array>
#include <memory>

// Panel of the preamplifier/equaliser module: gains with link, high and low boost bands, the
// low-pass and high-pass filters with their slope LEDs and frequency readouts, EQ / polarity /
// analog buttons, the bypass LED and a five-LED level meter. Indices are module-local (0..16).
class TR4UI : public VRTUI<TolvarR4::Tr4500AudioProcessor>,
              public juce::MultiTimer,
              public juce::Button::Listener,
              public juce::Slider::Listener
{
public:
    explicit TR4UI (TolvarR4::Tr4500AudioProcessor* processorToShow);
    ~TR4UI() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback (int timerId) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;

    // Follows the module's parameter members (80 ms) and its level (50 ms), without notifying.
    void updateUI();
    void updateMeter();

    // Sets the filter slope inside a gesture, then switches the filter on if it was shown off.
    void setLPSlope (TolvarR4::FilterSlopeValues n);
    void setHPSlope (TolvarR4::FilterSlopeValues n);

    static constexpr int numLeds = 5;

    // Meter LED thresholds on the scale m = level in dB + 22, bottom to top.
    static constexpr std::array<double, numLeds> meterThresholds { -12.0, 0.0, 3.0, 6.0, 16.0 };

    bool eqOnShown = true;
    bool lpOnShown = false;
    bool hpOnShown = false;

    // Children in creation (and stacking) order.
    std::unique_ptr<juce::Label> hpFreqLabel;
    std::unique_ptr<juce::Label> lpFreqLabel;
    std::unique_ptr<TolvarKnob> inputKnob;
    std::unique_ptr<TolvarKnob> outputKnob;
    std::unique_ptr<TolvarKnob> hiBoostKnob;
    std::unique_ptr<TolvarKnob> lowBoostKnob;
    std::unique_ptr<TolvarKnob> lpFreqKnob;
    std::unique_ptr<TolvarKnob> hpFreqKnob;
    std::unique_ptr<TolvarGreenButton> eqOnButton;
    std::unique_ptr<TolvarYellowButton> polarityButton;
    std::unique_ptr<TolvarRedButton> analogButton;
    std::unique_ptr<TolvarSwitch> hiFreqSwitch;
    std::unique_ptr<TolvarSwitch> lowFreqSwitch;
    std::unique_ptr<TolvarYellowButton> lpOnButton;
    std::unique_ptr<TolvarYellowButton> hpOnButton;
    std::unique_ptr<TolvarGreenButton> lpSlopeButton;
    std::unique_ptr<TolvarGreenButton> hpSlopeButton;
    std::unique_ptr<juce::ImageButton> bypassLed;
    std::array<std::unique_ptr<juce::ImageButton>, numLeds> meterLeds;
    std::array<std::unique_ptr<juce::ImageButton>, numLeds> lpSlopeLeds;
    std::array<std::unique_ptr<juce::ImageButton>, numLeds> hpSlopeLeds;
    std::unique_ptr<LinkButton> linkButton;

    juce::Image backImage;
    juce::Image backSideImage;

private:
    void setSlope (int slopeIndex, int onIndex, bool filterShownOn, TolvarR4::FilterSlopeValues n);
    void selectNextSlope (int slopeIndex, bool lowPass);

    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TR4UI)
};
