#pragma once

#include "editor/EditorImages.h"
#include "editor/panels/VRTUI.h"
#include "editor/widgets/TolvarBlueButton.h"
#include "editor/widgets/TolvarGreenButton.h"
#include "editor/widgets/TolvarKnob.h"
#include "editor/widgets/TolvarRedButton.h"
#include "editor/widgets/TolvarSwitch.h"
#include "editor/widgets/TolvarYellowButton.h"
#include "engine/modules/TolvarT8PluginProcessor.h"

#include <array>
#include <memory>

// Compressor panel: six knobs, four three-position switches, four coloured buttons, the
// module-in LED and a 20-LED gain-reduction meter. Polls the module while visible (controls
// every 80 ms, meter every 50 ms); every user change goes to the module inside a gesture, and
// moving a control of a section that is off switches that section on.
class NqeT8UI : public VRTUI<TolvarT8::Nqet8AudioProcessor>,
                public juce::MultiTimer,
                public juce::Button::Listener,
                public juce::Slider::Listener
{
public:
    using Processor = TolvarT8::Nqet8AudioProcessor;

    explicit NqeT8UI (Processor* processorToShow);
    ~NqeT8UI() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback (int timerId) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;

    // Copies the module's parameter members into the controls, without notification.
    void updateUI();
    // Lights the gain-reduction LEDs from the module's gainReductionDb.
    void updateMeter();

    static constexpr int numReductionLeds = 20;
    static constexpr int numGreenLeds = 14;

    // Top edge of LED k (k = 1..20, top to bottom) at index k - 1.
    static constexpr std::array<int, numReductionLeds> reductionLedY {
        74, 89, 105, 121, 137, 152, 168, 184, 200, 215,
        231, 247, 263, 278, 293, 309, 325, 340, 356, 372
    };

    std::unique_ptr<juce::ImageButton> monoCover;
    std::unique_ptr<TolvarKnob> mixKnob;
    std::unique_ptr<TolvarKnob> outputKnob;
    std::unique_ptr<TolvarKnob> inputKnob;
    std::unique_ptr<TolvarSwitch> attackSwitch;
    std::unique_ptr<TolvarSwitch> releaseSwitch;
    std::unique_ptr<TolvarSwitch> ratioSwitch;
    std::unique_ptr<TolvarSwitch> hpfSwitch;
    std::unique_ptr<juce::ImageButton> inLed;
    std::array<std::unique_ptr<juce::ImageButton>, numReductionLeds> reductionLeds;
    std::unique_ptr<TolvarKnob> contAttackKnob;
    std::unique_ptr<TolvarKnob> contReleaseKnob;
    std::unique_ptr<TolvarKnob> stereoLinkKnob;
    std::unique_ptr<TolvarGreenButton> inButton;
    std::unique_ptr<TolvarYellowButton> continuousButton;
    std::unique_ptr<TolvarBlueButton> stereoLinkButton;
    std::unique_ptr<TolvarRedButton> analogButton;

    juce::Image backImage;
    juce::Image backSideImage;

    // What the last updateUI showed.
    bool stereoShown = true;
    bool moduleIn = true;
    bool continuousOn = false;
    bool stereoLinkOn = false;

private:
    // Module-local index of one of the panel's knobs or switches, or -1.
    int sliderIndex (const juce::Slider* slider) const noexcept;

    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NqeT8UI)
};
