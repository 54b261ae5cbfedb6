/*
 * Builds the editor's whole surface and keeps its three module panels in the strip's chain order.
 * While the component is visible, an 80 ms timer calls updateUI, which reads moduleOrder from the
 * processor, records each module's slot in panelSlot, relabels the slots and has placePanels move
 * the panels. The arrow buttons never move panels directly: they map the current Order step
 * through a swap table and write the new step to the host inside a gesture, and the next poll
 * shows the result. The invisible click areas only make the About child visible, and that box
 * hides itself.
 */
#include "editor/DedodorOzideUI.h"

#include "CorvexResources.h"

namespace
{
constexpr juce::uint32 slotLabelArgb = 0x80FFFFFF;
constexpr float labelFontHeight = 15.0f;

// Slot label texts, indexed by the module id read from moduleOrder.
const char* const moduleNames[] { "PRE", "COMP", "EQ" };

// "Order" step after two neighbouring slots change places, indexed by the current step.
constexpr int swapSlots01[DedodorOzideAudioProcessor::numOrders] { 2, 4, 0, 5, 1, 3 };
// Swapping slots 1 and 2 pairs steps 0-1, 2-3 and 4-5, while swapSlots01 pairs 0-2, 1-4 and 3-5;
// applying either table twice returns the starting step.
constexpr int swapSlots12[DedodorOzideAudioProcessor::numOrders] { 1, 0, 3, 2, 5, 4 };

std::unique_ptr<juce::Label> makeLabel (const juce::String& text, juce::Colour colour)
{
    auto label = std::make_unique<juce::Label> ("new label", juce::translate (text));
    label->setFont (juce::Font (labelFontHeight, juce::Font::plain));
    label->setJustificationType (juce::Justification::centred);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, colour);
    return label;
}

// One picture in all three states, brighter under the mouse and when pressed.
void setArrowImages (juce::ImageButton& button, const juce::Image& image)
{
    // The normal, over and down states use the same picture at opacity 0.5, 0.75 and 1.0; the
    // final 0.0 alpha threshold makes the whole button area take clicks.
    button.setImages (false, true, true,
                      image, 0.5f, juce::Colour (0x00000000),
                      image, 0.75f, juce::Colour (0x00000000),
                      image, 1.0f, juce::Colour (0x00000000),
                      0.0f);
}
} // namespace

DedodorOzideUI::DedodorOzideUI (DedodorOzideAudioProcessor* stripProcessor)
{
    for (int slot = 0; slot < 3; ++slot)
    {
        slotLabels[(size_t) slot] = makeLabel (moduleNames[slot], juce::Colour (slotLabelArgb));
        addAndMakeVisible (slotLabels[(size_t) slot].get());
    }

    const auto arrowLeft = images.get (CorvexResources::resource_DedodorOzideUI_arrow_left_png,
                                       CorvexResources::resource_DedodorOzideUI_arrow_left_pngSize);
    const auto arrowRight = images.get (CorvexResources::resource_DedodorOzideUI_arrow_right_png,
                                        CorvexResources::resource_DedodorOzideUI_arrow_right_pngSize);

    for (auto* arrow : { &swap12Left, &swap12Right, &swap01Left, &swap01Right })
    {
        *arrow = std::make_unique<juce::ImageButton> ("new button");
        addAndMakeVisible (arrow->get());
        (*arrow)->addListener (this);
        // The left picture goes on the two Left buttons and the right picture on the other two.
        setArrowImages (**arrow, (arrow == &swap12Left || arrow == &swap01Left) ? arrowLeft : arrowRight);
    }

    // Each panel gets its own module inside the strip, so stripProcessor must be non-null and must
    // outlive this component, which also keeps it for polling.
    tr4UI = std::make_unique<TR4UI> (&stripProcessor->preProcessor);
    addAndMakeVisible (tr4UI.get());
    nqeT8UI = std::make_unique<NqeT8UI> (&stripProcessor->compProcessor);
    addAndMakeVisible (nqeT8UI.get());
    wvnUI = std::make_unique<WVNUI> (&stripProcessor->eqProcessor);
    addAndMakeVisible (wvnUI.get());

    titleLabel = makeLabel ("Tolvar Corvex", juce::Colours::white);
    addAndMakeVisible (titleLabel.get());

    // Invisible click areas over the panels' logos and feet.
    for (auto& area : aboutButtons)
    {
        area = std::make_unique<juce::ImageButton> ("new button");
        addAndMakeVisible (area.get());
        area->addListener (this);
        // With empty images the areas draw nothing but still take clicks over their bounds.
        area->setImages (false, true, true,
                         juce::Image(), 1.0f, juce::Colour (0x00000000),
                         juce::Image(), 1.0f, juce::Colour (0x00000000),
                         juce::Image(), 1.0f, juce::Colour (0x00000000));
    }

    about = std::make_unique<About>();
    // Added hidden; one of the click areas makes it visible.
    addChildComponent (about.get());

    background = images.get (CorvexResources::resource_DedodorOzideUI_dedodorOzide_png,
                             CorvexResources::resource_DedodorOzideUI_dedodorOzide_pngSize);
    processor = stripProcessor;

    bar = std::make_unique<ZQBar>();
    addAndMakeVisible (bar.get());


    VRTUI<TolvarR4::Tr4500AudioProcessor>::disableFocus (this);

    // The total height is the 565-pixel panel area plus the bar, which resized places below that
    // area.
    setSize (contentWidth, panelAreaHeight + ZQBar::barHeight);
}

DedodorOzideUI::~DedodorOzideUI()
{
    // Stops the poll before the children are released.
    stopTimer (uiTimerId);

    for (auto& label : slotLabels)
        label = nullptr;

    swap12Left = nullptr;
    swap12Right = nullptr;
    swap01Left = nullptr;
    swap01Right = nullptr;
    tr4UI = nullptr;
    nqeT8UI = nullptr;
    wvnUI = nullptr;
    titleLabel = nullptr;

    for (auto& area : aboutButtons)
        area = nullptr;

    about = nullptr;
    bar = nullptr;
}

void DedodorOzideUI::visibilityChanged()
{
    // Polls only while shown; calling updateUI at once puts the panels in order without waiting
    // for the first 80 ms tick.
    if (isVisible())
    {
        updateUI();
        startTimer (uiTimerId, uiPeriodMs);
    }
    else
    {
        stopTimer (uiTimerId);
    }
}

void DedodorOzideUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.drawImage (background, 0, 0, getWidth(), panelAreaHeight,
                 0, 0, background.getWidth(), background.getHeight());
}

void DedodorOzideUI::resized()
{
    for (int slot = 0; slot < 3; ++slot)
        slotLabels[(size_t) slot]->setBounds (145 + panelWidth * slot, 542, 50, 24);

    swap01Right->setBounds (195, 549, 19, 10);
    swap01Left->setBounds (426, 549, 19, 10);
    swap12Right->setBounds (495, 549, 19, 10);
    swap12Left->setBounds (726, 549, 19, 10);

    placePanels();

    titleLabel->setBounds (320, -1, 300, 24);

    for (int slot = 0; slot < 3; ++slot)
    {
        // Six click areas: entries 0-2 run across the top of each slot, and entries 3-5 across its
        // foot at y = 518.
        aboutButtons[(size_t) slot]->setBounds (panelX0 + panelWidth * slot, 30, 150, 46);
        aboutButtons[(size_t) slot + 3]->setBounds (panelX0 + panelWidth * slot, 518, 150, 24);
    }

    // Centred using the About box's own size, which its constructor sets to 450 x 300.
    about->setBounds ((getWidth() - about->getWidth()) / 2, (getHeight() - about->getHeight()) / 2,
                      about->getWidth(), about->getHeight());

    bar->setBounds (0, panelAreaHeight, contentWidth, ZQBar::barHeight);
}

void DedodorOzideUI::timerCallback (int timerId)
{
    if (timerId == uiTimerId)
        updateUI();
}

void DedodorOzideUI::updateUI()
{
    // Plain reads: a half-written order from another thread is put right at the next poll.
    const juce::int32 order[3] { processor->moduleOrder[0], processor->moduleOrder[1], processor->moduleOrder[2] };

    for (int slot = 0; slot < 3; ++slot)
    {
        const int module = (int) order[slot];

        // An out-of-range id is skipped and its module keeps its previous slot; if an id repeats,
        // the later slot wins and the unlisted module keeps its old slot until the order settles.
        if (! juce::isPositiveAndBelow (module, 3))
            continue;

        panelSlot[(size_t) module] = slot;
        slotLabels[(size_t) slot]->setText (juce::translate (moduleNames[module]), juce::dontSendNotification);
    }

    placePanels();
}

void DedodorOzideUI::buttonClicked (juce::Button* button)
{
    const bool swaps01 = button == swap01Left.get() || button == swap01Right.get();
    const bool swaps12 = button == swap12Left.get() || button == swap12Right.get();

    if (swaps01 || swaps12)
    {
        const int orderIndex = DedodorOzideAudioProcessor::orderParameter;

        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        int step = (int) (processor->getParameter (orderIndex) * 5.0f + 0.5f);

        // Any result outside 1..5 counts as step 0.
        if (step < 1 || step > 5)
            step = 0;

        const int newStep = swaps01 ? swapSlots01[step] : swapSlots12[step];

        // Inside a gesture: touch-mode automation and some formats record only between
        // begin and end. The panels move at the next poll.
        processor->beginParameterChangeGesture (orderIndex);
        // Converts the step back to 0..1; for example, step 4 writes 0.8.
        processor->setParameterNotifyingHost (orderIndex, (float) newStep / 5.0f);
        processor->endParameterChangeGesture (orderIndex);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        return;
    }

    // All six areas open the same box.
    for (auto& area : aboutButtons)
    {
        if (button == area.get())
        {
            about->setVisible (true);
            return;
        }
    }
}

void DedodorOzideUI::placePanels()
{
    for (int module = 0; module < 3; ++module)
        panelFor (module)->setBounds (panelWidth * panelSlot[(size_t) module] + panelX0, panelY, panelWidth, panelHeight);
}

juce::Component* DedodorOzideUI::panelFor (int moduleId) const
{
    switch (moduleId)
    {
        case DedodorOzideAudioProcessor::pre:  return tr4UI.get();
        case DedodorOzideAudioProcessor::comp: return nqeT8UI.get();
        // Any id other than pre and comp falls through to the equaliser panel.
        default:                               return wvnUI.get();
    }
}
