/*
 * Wraps the strip's content component in the host-facing editor and translates between the strip's
 * flat parameter indices and each panel's local ones. Indices below compOffset go to tr4UI
 * unchanged; those below eqOffset go to nqeT8UI after subtracting compOffset; the rest go to wvnUI
 * after subtracting eqOffset. Highlighting and control lookup both use this same split.
 */
#include "editor/PluginEditor.h"

namespace
{
template <class Panel>
void applyHighlight (Panel& panel, int localIndex, const juce::AudioProcessorEditor::ParameterControlHighlightInfo& info)
{
    if (info.isHighlighted)
        panel.setHighlight (localIndex, info.suggestedColour);
    else
        panel.removeHighlight (localIndex);
}
} // namespace

DedodorOzideAudioProcessorEditor::DedodorOzideAudioProcessorEditor (DedodorOzideAudioProcessor& strip)
    : juce::AudioProcessorEditor (strip)
{
    contentWidth = DedodorOzideUI::contentWidth;
    contentHeight = DedodorOzideUI::panelAreaHeight;

    stripUI = std::make_unique<DedodorOzideUI> (&strip);
    // Inserted at z-order 0, behind any other child.
    addAndMakeVisible (stripUI.get(), 0);

    // The height becomes the panel area plus the bar, matching the content component's own size.
    contentHeight += ZQBar::barHeight;
    setSize (contentWidth, contentHeight);
}

DedodorOzideAudioProcessorEditor::~DedodorOzideAudioProcessorEditor()
{
    stripUI = nullptr;
}

void DedodorOzideAudioProcessorEditor::paint (juce::Graphics&)
{
}

void DedodorOzideAudioProcessorEditor::resized()
{
    stripUI->setBounds (0, 0, contentWidth, contentHeight);
}

void DedodorOzideAudioProcessorEditor::setControlHighlight (ParameterControlHighlightInfo info)
{
    const int index = info.parameterIndex;

    if (index < DedodorOzideAudioProcessor::compOffset)
        applyHighlight (*stripUI->tr4UI, index, info);
    else if (index < DedodorOzideAudioProcessor::eqOffset)
        applyHighlight (*stripUI->nqeT8UI, index - DedodorOzideAudioProcessor::compOffset, info);
    else
        applyHighlight (*stripUI->wvnUI, index - DedodorOzideAudioProcessor::eqOffset, info);
}

int DedodorOzideAudioProcessorEditor::getControlParameterIndex (juce::Component& control)
{
    // The panels are asked in turn, and a negative answer moves on to the next one; the first
    // non-negative index is shifted back into the strip's numbering, so local index 3 on nqeT8UI
    // returns compOffset + 3.
    if (const int index = stripUI->tr4UI->paramFor (&control); index >= 0)
        return index;

    if (const int index = stripUI->nqeT8UI->paramFor (&control); index >= 0)
        return index + DedodorOzideAudioProcessor::compOffset;

    if (const int index = stripUI->wvnUI->paramFor (&control); index >= 0)
        return index + DedodorOzideAudioProcessor::eqOffset;

    // -1 tells the host that the control maps to no parameter.
    return -1;
}

void DedodorOzideAudioProcessorEditor::comboBoxChanged (juce::ComboBox*)
{
}

//==============================================================================
// Defined here rather than with the strip, so the engine's sources need no editor headers.
juce::AudioProcessorEditor* DedodorOzideAudioProcessor::createEditor()
{
    // The host takes ownership of the returned editor.
    return new DedodorOzideAudioProcessorEditor (*this);
}
