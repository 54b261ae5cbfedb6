#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/About.h"
#include "editor/EditorImages.h"
#include "editor/ZQBar.h"
#include "editor/panels/NQER4UI.h"
#include "editor/panels/NqeT8UI.h"
#include "editor/panels/WVNUI.h"
#include "engine/PluginProcessor.h"

#include <array>
#include <memory>

// The whole content of the editor window: the three module panels side by side in the strip's
// chain order, a label under each slot, the arrows that swap neighbouring modules, the title,
// the click areas that show the About box, and the bar along the bottom. The arrows only write
// host parameter 61 "Order"; the panels follow the strip's moduleOrder at every 80 ms poll.
class DedodorOzideUI : public juce::Component,
                       public juce::MultiTimer,
                       public juce::Button::Listener
{
public:
    explicit DedodorOzideUI (DedodorOzideAudioProcessor* stripProcessor);
    ~DedodorOzideUI() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback (int timerId) override;
    void buttonClicked (juce::Button* button) override;

    // Reads the strip's chain order and moves the panels and slot labels to match.
    void updateUI();

    static constexpr int uiTimerId = 0;
    static constexpr int uiPeriodMs = 80;

    static constexpr int contentWidth = 940;
    static constexpr int panelAreaHeight = 565;
    static constexpr int panelX0 = 20;
    static constexpr int panelY = 20;
    static constexpr int panelWidth = TR4UI::panelWidth;
    static constexpr int panelHeight = TR4UI::panelHeight;

    DedodorOzideAudioProcessor* processor = nullptr;

    // Chain slot (0..2) of each module's panel, indexed by ModuleId.
    std::array<int, 3> panelSlot { 0, 1, 2 };

    std::unique_ptr<ZQBar> bar;
    std::array<std::unique_ptr<juce::Label>, 3> slotLabels;
    std::unique_ptr<juce::ImageButton> swap12Left;
    std::unique_ptr<juce::ImageButton> swap12Right;
    std::unique_ptr<juce::ImageButton> swap01Left;
    std::unique_ptr<juce::ImageButton> swap01Right;
    std::unique_ptr<TR4UI> tr4UI;
    std::unique_ptr<NqeT8UI> nqeT8UI;
    std::unique_ptr<WVNUI> wvnUI;
    std::unique_ptr<juce::Label> titleLabel;
    std::array<std::unique_ptr<juce::ImageButton>, 6> aboutButtons;
    std::unique_ptr<About> about;
    juce::Image background;

private:
    juce::Component* panelFor (int moduleId) const;

    // Each module's panel at its chain slot.
    void placePanels();

    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DedodorOzideUI)
};
