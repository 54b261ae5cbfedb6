#pragma once

#include "editor/EditorImages.h"
#include "editor/panels/VRTUI.h"
#include "editor/widgets/TolvarGreenButton.h"
#include "editor/widgets/TolvarKnob.h"
#include "editor/widgets/TolvarRedButton.h"
#include "editor/widgets/TolvarSwitch.h"
#include "engine/modules/TolvarWVNPluginProcessor.h"

#include <array>
#include <memory>

// Panel of the passive equaliser. One set of nine controls edits the settings set that the
// processor's activeChannel selects (0 normal, 1 mid, 2 side): when the selection changes the
// controls move to that set's parameters (9 * set + field). The Mid / Side switch and its art
// are shown only on a two-channel bus. Moving any knob or switch while the EQ is out puts it in.
class WVNUI : public VRTUI<TolvarWVN::TolvarWvnAudioProcessor>,
              public juce::MultiTimer,
              public juce::Button::Listener,
              public juce::Slider::Listener
{
public:
    using Processor = TolvarWVN::TolvarWvnAudioProcessor;

    explicit WVNUI (Processor* p);
    ~WVNUI() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback (int timerId) override;
    void sliderDragStarted (juce::Slider* s) override;
    void sliderDragEnded (juce::Slider* s) override;
    void buttonClicked (juce::Button* b) override;
    void sliderValueChanged (juce::Slider* s) override;

    // Reads the processor and shows it; sets controls without notification.
    void updateUI();

    // The control of field k (0..8, the module's field order) of the shown set, or -1 / null.
    juce::Slider* setControl (int field) const;
    int setFieldOf (const juce::Slider* s) const;

    // Children, in creation (and stacking) order.
    std::unique_ptr<juce::ImageButton> msBlockImage;
    std::unique_ptr<TolvarKnob> hiAttenKnob;
    std::unique_ptr<TolvarKnob> hiBoostKnob;
    std::unique_ptr<TolvarKnob> hiQKnob;
    std::unique_ptr<TolvarKnob> loBoostKnob;
    std::unique_ptr<TolvarKnob> loAttenKnob;
    std::unique_ptr<TolvarSwitch> hiAttenFreqSwitch;
    std::unique_ptr<TolvarSwitch> loFreqSwitch;
    std::unique_ptr<juce::ImageButton> eqInLed;
    std::unique_ptr<TolvarGreenButton> eqInButton;
    std::unique_ptr<TolvarKnob> hiFreqKnob;
    std::unique_ptr<TolvarKnob> padKnob;
    std::unique_ptr<TolvarRedButton> analogButton;
    std::unique_ptr<TolvarSwitch> msSwitch;

    juce::Image backImage;
    juce::Image sideImage;

    int shownChannel = 0;   // settings set the nine set controls edit and show
    bool eqInShown = true;  // "EQ In" at the last poll
    bool msShown = true;    // Mid / Side switch registered and shown (two input channels)

private:
    void showChannel (int channel);
    void showChannelLayout (bool twoChannels);

    std::array<juce::Slider*, Processor::parametersPerSet> setControls {};

    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WVNUI)
};
