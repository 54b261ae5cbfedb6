#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/DedodorOzideUI.h"

#include <memory>

// The strip's editor window: a fixed 940 x 589 frame around the strip panel, which draws
// everything. It maps controls to host parameters and back for hosts that ask (the panels keep
// module-local indices; the editor adds 0, 17 or 31).
class DedodorOzideAudioProcessorEditor : public juce::AudioProcessorEditor,
                                         public juce::ComboBox::Listener
{
public:
    explicit DedodorOzideAudioProcessorEditor (DedodorOzideAudioProcessor& strip);
    ~DedodorOzideAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setControlHighlight (ParameterControlHighlightInfo info) override;
    int getControlParameterIndex (juce::Component& control) override;

    void comboBoxChanged (juce::ComboBox* comboBox) override;

    std::unique_ptr<DedodorOzideUI> stripUI;
    int contentWidth = 0;
    int contentHeight = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DedodorOzideAudioProcessorEditor)
};
