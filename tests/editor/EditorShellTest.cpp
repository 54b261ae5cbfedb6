// The strip's editor: the frame the host opens, the strip panel with the three module panels in
// chain order and the order arrows, the About click areas, and the host's control queries.

#include "TestPanel.h"
#include "MessageLoop.h"
#include "Snapshot.h"
#include "WindowMouse.h"
#include "editor/PluginEditor.h"

#include "CorvexResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

using editortest::HostLog;
using editortest::writePng;

namespace
{
// Host index of the strip's "Order" parameter. It selects the parameter that orderParameter
// returns, and it is the index that the arrow gestures must carry in the host log.
constexpr int orderIndex = 61;

// The chain of "Order" step k, slots left to right: 0 pre, 1 comp, 2 eq.
const std::array<std::array<int, 3>, 6> chains { { { 0, 1, 2 }, { 0, 2, 1 }, { 1, 0, 2 },
                                                   { 1, 2, 0 }, { 2, 0, 1 }, { 2, 1, 0 } } };
// Indexed by module number (0 pre, 1 comp, 2 eq), the same numbering the chains table uses.
// chainShown compares each slot's label text against the entry for the module in that slot.
const char* const moduleLabels[] { "PRE", "COMP", "EQ" };

// Does a linear search of the six chains and returns the position of the match. For example, {1,
// 2, 0} gives 3. An array that is not in the table makes std::find return end, and the result is
// then 6.
int stepOf (std::array<int, 3> chain)
{
    return (int) (std::find (chains.begin(), chains.end(), chain) - chains.begin());
}

// "Order" step after the modules of slots a and b change places.
int swappedStep (int step, int a, int b)
{
    // Copies the chain so the table is left unchanged. For example, step 0 {0, 1, 2} with slots 0
    // and 1 swapped becomes {1, 0, 2}, which stepOf turns into 2. Swapping two entries of a table
    // row always gives another row, so the result stays within 0..5.
    auto chain = chains[(size_t) step];
    std::swap (chain[(size_t) a], chain[(size_t) b]);
    return stepOf (chain);
}

std::unique_ptr<DedodorOzideAudioProcessor> createStrip()
{
    // The plugin factory hands back a raw AudioProcessor. Holding it in a unique_ptr gives it an
    // owner while the cast is checked.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* strip = dynamic_cast<DedodorOzideAudioProcessor*> (processor.get());
    // EXPECT rather than ASSERT is used because gtest's fatal assertions only work in functions
    // that return void.
    EXPECT_NE (strip, nullptr);
    // Ownership passes from the base-typed pointer to the derived-typed one. Calling release first
    // keeps two owners from both deleting the processor.
    processor.release();
    return std::unique_ptr<DedodorOzideAudioProcessor> (strip);
}

// Reads the parameter list by position, with no range check. It relies on the strip having a
// parameter at orderIndex.
juce::AudioProcessorParameter& orderParameter (juce::AudioProcessor& p) { return *p.getParameters()[orderIndex]; }

// The editor as the host gets it from createEditor, and the strip panel inside it.
struct EditorShell : public ::testing::Test
{
    EditorShell()
    {
        // The editor comes from createEditor, as a host would get it. ui is a non-owning pointer
        // into that editor and is set to null if the cast fails.
        strip = createStrip();
        editor.reset (dynamic_cast<DedodorOzideAudioProcessorEditor*> (strip->createEditor()));
        ui = editor != nullptr ? editor->stripUI.get() : nullptr;
        // The host log is attached only after the editor exists. Anything the editor sends to the
        // host while it is being built is therefore not in host.events.
        strip->addListener (&host);
    }

    ~EditorShell() override
    {
        // The listener is detached first. Then the editor is destroyed explicitly, while both the
        // strip it points at and the host log are still alive.
        strip->removeListener (&host);
        editor = nullptr;
    }

    juce::Component* panelOf (int module) const
    {
        // Maps module numbers to panels: 0 is the pre panel and 1 is the compressor panel. Every
        // other value falls through to the eq panel.
        if (module == 0) return ui->tr4UI.get();
        if (module == 1) return ui->nqeT8UI.get();
        return ui->wvnUI.get();
    }

    // Spreads the six chain steps over 0..1 as step / 5, so step 3 is written as 0.6. It goes
    // through setValueNotifyingHost, so the host log records a value event, as a host-visible
    // change would.
    void setOrderStep (int step) { orderParameter (*strip).setValueNotifyingHost ((float) step / 5.0f); }

    // Panels and labels stand as chain step k puts them.
    bool chainShown (int step)
    {
        // Slot s is expected at x = 20 + 300 * s with a size of 300 x 525, so slot 2 sits at x
        // 620. The label under each slot must name the module placed there.
        const auto& chain = chains[(size_t) step];

        // Returns false at the first mismatch without reporting it. That makes it usable as the
        // quiet stop condition for testloop::runUntil, where expectChainShown would log failures
        // on every poll.
        for (int slot = 0; slot < 3; ++slot)
            if (panelOf (chain[(size_t) slot])->getBounds() != juce::Rectangle<int> (20 + 300 * slot, 20, 300, 525)
                || ui->slotLabels[(size_t) slot]->getText() != juce::String (moduleLabels[chain[(size_t) slot]]))
                return false;

        return true;
    }

    void expectChainShown (int step)
    {
        const auto& chain = chains[(size_t) step];

        for (int slot = 0; slot < 3; ++slot)
        {
            // Does the same checks as chainShown, but each mismatch is reported with its slot
            // number through SCOPED_TRACE.
            SCOPED_TRACE ("slot " + std::to_string (slot));
            EXPECT_EQ (panelOf (chain[(size_t) slot])->getBounds(), juce::Rectangle<int> (20 + 300 * slot, 20, 300, 525));
            EXPECT_EQ (ui->slotLabels[(size_t) slot]->getText(), juce::String (moduleLabels[chain[(size_t) slot]]));
        }
    }

    std::unique_ptr<DedodorOzideAudioProcessor> strip;
    std::unique_ptr<DedodorOzideAudioProcessorEditor> editor;
    // Points into the editor that the fixture owns. It stays valid only while editor is alive.
    DedodorOzideUI* ui = nullptr;
    // Records the begin, value and end events the strip sends to its listeners. Tests clear it
    // before the action they check.
    HostLog host;
};

bool anyDescendantWantsFocus (juce::Component& c)
{
    // Walks all descendants depth first and stops at the first one that wants keyboard focus. The
    // component passed in is not tested itself.
    for (auto* child : c.getChildren())
        if (child->getWantsKeyboardFocus() || anyDescendantWantsFocus (*child))
            return true;
    return false;
}
} // namespace

//==============================================================================
TEST_F (EditorShell, CreateEditorGivesAFixedFrameAroundTheStripPanel)
{
    // ASSERT stops the test here, because every later line dereferences editor and ui.
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (ui, nullptr);

    EXPECT_TRUE (strip->hasEditor());
    EXPECT_EQ (editor->getWidth(), 940);
    // The 565-pixel panel area plus the 24-pixel bar. The layout test places the bar at y 565 with
    // height 24.
    EXPECT_EQ (editor->getHeight(), 565 + 24);
    EXPECT_EQ (editor->contentWidth, 940);
    EXPECT_EQ (editor->contentHeight, 589);
    EXPECT_FALSE (editor->isResizable());

    // The frame holds exactly one child, the strip panel, which fills it from (0, 0).
    ASSERT_EQ (editor->getNumChildComponents(), 1);
    EXPECT_EQ (editor->getChildComponent (0), ui);
    EXPECT_TRUE (ui->isVisible());
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 940, 589));
    EXPECT_EQ (ui->processor, strip.get());
    EXPECT_EQ (&editor->processor, strip.get());

    // The panels show the strip's own modules.
    EXPECT_EQ (ui->tr4UI->processor, &strip->preProcessor);
    EXPECT_EQ (ui->nqeT8UI->processor, &strip->compProcessor);
    EXPECT_EQ (ui->wvnUI->processor, &strip->eqProcessor);
}

TEST_F (EditorShell, EditorsComeAndGoWhileTheStripLives)
{
    // Steps 2, 3 and 4 are each set before a new editor is made. Each extra editor is destroyed at
    // the end of its iteration, while the fixture's editor stays open.
    for (int i = 0; i < 3; ++i)
    {
        setOrderStep (i + 2);
        std::unique_ptr<juce::AudioProcessorEditor> another (strip->createEditor());
        auto* shell = dynamic_cast<DedodorOzideAudioProcessorEditor*> (another.get());
        ASSERT_NE (shell, nullptr);
        EXPECT_EQ (shell->getBounds(), juce::Rectangle<int> (0, 0, 940, 589));

        // A new editor shows the chain as it stands.
        const auto& chain = chains[(size_t) (i + 2)];
        EXPECT_EQ (shell->stripUI->slotLabels[0]->getText(), juce::String (moduleLabels[chain[0]]));
    }
}

TEST_F (EditorShell, LayoutOfTheStripPanel)
{
    struct Case { juce::Component* c; juce::Rectangle<int> bounds; };

    // Slot labels are centred under their slots: 20 + 300 * s + 150 - 25 gives x 145 + 300 * s.
    // Each right arrow starts where its label ends (145 + 50 = 195), and each left arrow ends
    // where the next label starts (426 + 19 = 445).
    const Case cases[] {
        { ui->slotLabels[0].get(), { 145, 542, 50, 24 } },
        { ui->slotLabels[1].get(), { 445, 542, 50, 24 } },
        { ui->slotLabels[2].get(), { 745, 542, 50, 24 } },
        { ui->swap01Right.get(), { 195, 549, 19, 10 } },
        { ui->swap01Left.get(), { 426, 549, 19, 10 } },
        { ui->swap12Right.get(), { 495, 549, 19, 10 } },
        { ui->swap12Left.get(), { 726, 549, 19, 10 } },
        { ui->titleLabel.get(), { 320, -1, 300, 24 } },
        { ui->aboutButtons[0].get(), { 20, 30, 150, 46 } },
        { ui->aboutButtons[1].get(), { 320, 30, 150, 46 } },
        { ui->aboutButtons[2].get(), { 620, 30, 150, 46 } },
        { ui->aboutButtons[3].get(), { 20, 518, 150, 24 } },
        { ui->aboutButtons[4].get(), { 320, 518, 150, 24 } },
        { ui->aboutButtons[5].get(), { 620, 518, 150, 24 } },
        { ui->about.get(), { (940 - 450) / 2, (589 - 300) / 2, 450, 300 } },
        { ui->bar.get(), { 0, 565, 940, 24 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds.toString());
        ASSERT_NE (c.c, nullptr);
        // Every listed component must be a direct child of the strip panel, not of a module panel.
        EXPECT_EQ (c.c->getParentComponent(), ui);
        EXPECT_EQ (c.c->getBounds(), c.bounds);
    }

    EXPECT_EQ (ui->titleLabel->getText(), juce::String ("Tolvar Corvex"));
    EXPECT_EQ (ui->titleLabel->findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (ui->slotLabels[1]->findColour (juce::Label::textColourId), juce::Colour (0x80FFFFFF));
    EXPECT_EQ (ui->slotLabels[1]->getFont().getHeight(), 15.0f);
    EXPECT_FALSE (ui->slotLabels[1]->isEditableOnSingleClick() || ui->slotLabels[1]->isEditableOnDoubleClick());

    // Stacking, back to front: labels, arrows, panels, title, click areas, About box, bar.
    const auto z = [this] (juce::Component* c) { return ui->getIndexOfChildComponent (c); };
    EXPECT_LT (z (ui->slotLabels[2].get()), z (ui->swap12Left.get()));
    EXPECT_LT (z (ui->swap01Right.get()), z (ui->tr4UI.get()));
    EXPECT_LT (z (ui->wvnUI.get()), z (ui->titleLabel.get()));
    EXPECT_LT (z (ui->titleLabel.get()), z (ui->aboutButtons[0].get()));
    EXPECT_LT (z (ui->aboutButtons[5].get()), z (ui->about.get()));
    // The bar must be the last child, in front of everything including an open About box.
    EXPECT_EQ (z (ui->bar.get()), ui->getNumChildComponents() - 1);

    EXPECT_FALSE (anyDescendantWantsFocus (*ui));
}

TEST_F (EditorShell, PanelsStandInModuleOrderBeforeTheFirstPoll)
{
    // A strip panel that has never been shown, on a strip whose chain is not the default.
    setOrderStep (5);
    // Built directly rather than through createEditor, so nothing has made it visible yet.
    DedodorOzideUI hidden (strip.get());

    EXPECT_FALSE (hidden.isVisible());
    EXPECT_EQ (hidden.getBounds(), juce::Rectangle<int> (0, 0, 940, 589));
    // Until the first poll, the panels sit in module order at x 20, 320 and 620, and the labels
    // read PRE, COMP, EQ.
    EXPECT_EQ (hidden.tr4UI->getX(), 20);
    EXPECT_EQ (hidden.nqeT8UI->getX(), 320);
    EXPECT_EQ (hidden.wvnUI->getX(), 620);

    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ (hidden.slotLabels[(size_t) slot]->getText(), juce::String (moduleLabels[slot]));

    // Shown, it follows the strip at once.
    hidden.setVisible (true);
    // Becoming visible applies step 5 at once: eq (module 2) moves to slot 0 at x 20, and pre
    // moves to slot 2 at x 620.
    EXPECT_EQ (hidden.wvnUI->getX(), 20);
    EXPECT_EQ (hidden.tr4UI->getX(), 620);
}

TEST_F (EditorShell, EveryChainOrderPlacesThePanelsAtTheNextPoll)
{
    // Covers every step, then returns to 0 and to 3 again, so moves out of and back into earlier
    // layouts are covered. Each poll is driven by calling timerCallback with the UI timer id
    // rather than by waiting on the message loop.
    for (int step : { 1, 2, 3, 4, 5, 0, 3 })
    {
        SCOPED_TRACE ("step " + std::to_string (step));
        setOrderStep (step);
        ui->timerCallback (DedodorOzideUI::uiTimerId);
        expectChainShown (step);
    }

    // The About click areas stay at the slot positions.
    for (int slot = 0; slot < 3; ++slot)
    {
        // The About click areas are tied to slot positions, not to modules. Reordering the panels
        // leaves them at x 20 + 300 * s.
        EXPECT_EQ (ui->aboutButtons[(size_t) slot]->getBounds(), juce::Rectangle<int> (20 + 300 * slot, 30, 150, 46));
        EXPECT_EQ (ui->aboutButtons[(size_t) slot + 3]->getBounds(), juce::Rectangle<int> (20 + 300 * slot, 518, 150, 24));
    }

    // Other timer ids do not poll.
    setOrderStep (4);
    // A callback with another id must not read the parameter. The panel therefore still shows step
    // 3, the last step polled, even though step 4 has been written.
    ui->timerCallback (1);
    expectChainShown (3);
}

TEST_F (EditorShell, AutomationMovesThePanelsWithinAPollPeriod)
{
    expectChainShown (0);

    // As a host's automation would: the parameter alone, then the message loop runs.
    orderParameter (*strip).setValue (4.0f / 5.0f);
    expectChainShown (0);

    // runUntil keeps the message loop running until chainShown (4) holds, so the test waits only
    // as long as one poll period needs.
    testloop::runUntil ([&] { return chainShown (4); });
    expectChainShown (4);

    // Hidden, the panel stops following.
    ui->setVisible (false);
    // A value of 1.0 is step 5. A hidden panel does not poll, so after 250 ms of message loop it
    // must still show step 4.
    orderParameter (*strip).setValue (1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    expectChainShown (4);
}

TEST_F (EditorShell, ProgramsAndRestoredStatesMoveThePanelsToo)
{
    setOrderStep (4);
    juce::MemoryBlock saved;
    // Saves the strip state while the chain is at step 4, so restoring it later must bring step 4
    // back.
    strip->getStateInformation (saved);

    // A program resets the chain.
    setOrderStep (5);
    ui->timerCallback (DedodorOzideUI::uiTimerId);
    // Program 3 is loaded after step 5 has been shown. The next poll must show step 0, so the
    // program resets the chain.
    strip->setCurrentProgram (3);
    ui->timerCallback (DedodorOzideUI::uiTimerId);
    expectChainShown (0);

    strip->setStateInformation (saved.getData(), (int) saved.getSize());
    ui->timerCallback (DedodorOzideUI::uiTimerId);
    expectChainShown (4);
}

// Two arrows sit between each pair of slots, and both must give the same swap. The loop checks all
// 6 steps times 4 arrows.
TEST_F (EditorShell, ArrowsWriteTheSwappedOrderInsideAGesture)
{
    struct Arrow { juce::ImageButton* button; int a, b; };
    const Arrow arrows[] { { ui->swap01Left.get(), 0, 1 }, { ui->swap01Right.get(), 0, 1 },
                           { ui->swap12Left.get(), 1, 2 }, { ui->swap12Right.get(), 1, 2 } };

    for (int step = 0; step < 6; ++step)
    {
        for (const auto& arrow : arrows)
        {
            SCOPED_TRACE ("step " + std::to_string (step) + ", slots " + std::to_string (arrow.a) + "/" + std::to_string (arrow.b));
            // Each case starts from a polled step and an empty log, so only the click's own events
            // are compared.
            setOrderStep (step);
            ui->timerCallback (DedodorOzideUI::uiTimerId);
            host.events.clear();

            ui->buttonClicked (arrow.button);

            // For example, step 0 clicked between slots 0 and 1 gives step 2. That is written as
            // the value 0.4, inside one begin and end pair on the Order parameter.
            const int expected = swappedStep (step, arrow.a, arrow.b);
            const std::vector<HostLog::Event> oneGesture { { HostLog::Event::begin, orderIndex, 0.0f },
                                                           { HostLog::Event::value, orderIndex, (float) expected / 5.0f },
                                                           { HostLog::Event::end, orderIndex, 0.0f } };
            EXPECT_EQ (host.events, oneGesture);
            EXPECT_EQ (orderParameter (*strip).getValue(), (float) expected / 5.0f);

            // The panels move at the poll, not at the click.
            expectChainShown (step);
            ui->timerCallback (DedodorOzideUI::uiTimerId);
            expectChainShown (expected);
        }
    }
}

TEST_F (EditorShell, TwoClicksOnAnArrowRestoreTheOrder)
{
    for (auto* arrow : { ui->swap01Left.get(), ui->swap12Right.get() })
    {
        // Step 3 is {1, 2, 0}. Swapping slots 0 and 1 gives {2, 1, 0}, which is step 5; swapping
        // slots 1 and 2 gives {1, 0, 2}, which is step 2. No poll runs between the clicks, so the
        // second click must start from the value the first one wrote to land back on 0.6.
        setOrderStep (3);
        ui->buttonClicked (arrow);
        EXPECT_NE (orderParameter (*strip).getValue(), 3.0f / 5.0f);
        ui->buttonClicked (arrow);
        EXPECT_EQ (orderParameter (*strip).getValue(), 3.0f / 5.0f);
    }
}

TEST_F (EditorShell, ArrowsAreWiredToThePanel)
{
    // A real click goes through the button's listener list.
    ui->swap01Right->triggerClick();
    testloop::runUntil ([&] { return chainShown (swappedStep (0, 0, 1)); });

    EXPECT_EQ (orderParameter (*strip).getValue(), (float) swappedStep (0, 0, 1) / 5.0f);
    expectChainShown (swappedStep (0, 0, 1));
}

TEST_F (EditorShell, ClickAreasShowTheAboutBoxInFrontOfThePanels)
{
    for (auto& area : ui->aboutButtons)
    {
        // The box is hidden before each click, so each of the six areas must show it by itself.
        ui->about->setVisible (false);
        ui->buttonClicked (area.get());
        EXPECT_TRUE (ui->about->isVisible());
        EXPECT_EQ (ui->about->getBounds(), juce::Rectangle<int> (245, 144, 450, 300));
    }

    // What lies under the middle of the editor is now the box, not a panel.
    const auto centre = ui->getLocalBounds().getCentre();
    auto* hit = ui->getComponentAt (centre);
    // The hit may be a child inside the box rather than the box itself. Either way, no module
    // panel receives clicks at the centre.
    EXPECT_TRUE (hit == ui->about.get() || ui->about->isParentOf (hit));

    // The bar stays in front of everything.
    EXPECT_EQ (ui->getComponentAt (juce::Point<int> (930, 570)), ui->bar->menuButton.get());

    // The arrows do not show it.
    ui->about->setVisible (false);
    ui->buttonClicked (ui->swap01Left.get());
    EXPECT_FALSE (ui->about->isVisible());
}

//==============================================================================
TEST_F (EditorShell, ControlsAnswerTheirGlobalParameterIndex)
{
    juce::Component preControl, compControl, eqControl, stranger;

    // Controls are registered under module-local indices and never added to the panels.
    // Registration alone is what the editor's query reads.
    ui->tr4UI->registerParamControl (16, &preControl);
    ui->nqeT8UI->registerParamControl (0, &compControl);
    ui->wvnUI->registerParamControl (1, &eqControl);

    EXPECT_EQ (editor->getControlParameterIndex (preControl), 16);
    // Global index = module offset + local index. pre's offset is 0, comp's is 17 (so local 0 maps
    // to 17), and eq's is 31 (so local 1 maps to 32). The same offsets appear in the press and
    // highlight tables below.
    EXPECT_EQ (editor->getControlParameterIndex (compControl), 17);
    EXPECT_EQ (editor->getControlParameterIndex (eqControl), 32);

    // Whatever is not a registered control.
    for (juce::Component* c : { &stranger, (juce::Component*) ui->slotLabels[0].get(), (juce::Component*) ui->bar.get(),
                                (juce::Component*) ui->bar->menuButton.get(), (juce::Component*) ui->tr4UI.get(),
                                (juce::Component*) ui->swap01Left.get(), (juce::Component*) ui->about.get(),
                                (juce::Component*) ui, (juce::Component*) editor.get() })
        EXPECT_EQ (editor->getControlParameterIndex (*c), -1);

    // A control registered under a negative index is not a parameter's.
    juce::Component negative;
    // Offset arithmetic alone would map comp's -1 to 16, which is pre's last parameter. The query
    // must instead answer -1.
    ui->nqeT8UI->registerParamControl (-1, &negative);
    EXPECT_EQ (editor->getControlParameterIndex (negative), -1);
}

// Mouse presses through the assembled editor, as the host's window delivers them: on the centre
// of each control, the component under the mouse answers its host parameter, and the press
// begins and ends a gesture on that parameter. Indices from the host parameter layout.
TEST_F (EditorShell, PressesOnEveryControlBeginAndEndAGestureOnItsHostParameter)
{
    // Puts the editor in a real window with a peer, so presses travel the same path a host's
    // window delivers them.
    editortest::WindowMouse mouse (*editor);
    ASSERT_NE (editor->getPeer(), nullptr);

    auto& pre = *ui->tr4UI;
    auto& comp = *ui->nqeT8UI;
    auto& eq = *ui->wvnUI;

    struct Case { juce::Component* control; int global; };
    const Case cases[] {
        { pre.inputKnob.get(), 0 }, { pre.outputKnob.get(), 1 }, { pre.linkButton.get(), 2 },
        { pre.hiBoostKnob.get(), 3 }, { pre.hiFreqSwitch.get(), 4 }, { pre.lowBoostKnob.get(), 5 },
        { pre.lowFreqSwitch.get(), 6 }, { pre.eqOnButton.get(), 7 }, { pre.polarityButton.get(), 8 },
        { pre.analogButton.get(), 9 }, { pre.lpFreqKnob.get(), 10 }, { pre.lpSlopeButton.get(), 11 },
        { pre.lpOnButton.get(), 12 }, { pre.hpFreqKnob.get(), 13 }, { pre.hpSlopeButton.get(), 14 },
        { pre.hpOnButton.get(), 15 }, { pre.bypassLed.get(), 16 },
        { comp.inputKnob.get(), 17 }, { comp.outputKnob.get(), 18 }, { comp.attackSwitch.get(), 19 },
        { comp.releaseSwitch.get(), 20 }, { comp.mixKnob.get(), 21 }, { comp.ratioSwitch.get(), 22 },
        { comp.hpfSwitch.get(), 23 }, { comp.contAttackKnob.get(), 24 }, { comp.contReleaseKnob.get(), 25 },
        { comp.stereoLinkKnob.get(), 26 }, { comp.continuousButton.get(), 28 }, { comp.stereoLinkButton.get(), 29 },
        { comp.analogButton.get(), 30 }, { comp.inButton.get(), 27 },
        { eq.hiAttenFreqSwitch.get(), 31 }, { eq.hiAttenKnob.get(), 32 }, { eq.hiBoostKnob.get(), 33 },
        { eq.hiFreqKnob.get(), 34 }, { eq.hiQKnob.get(), 35 }, { eq.loBoostKnob.get(), 36 },
        { eq.loFreqSwitch.get(), 37 }, { eq.loAttenKnob.get(), 38 }, { eq.padKnob.get(), 39 },
        { eq.analogButton.get(), 59 }, { eq.eqInButton.get(), 60 },
        { eq.msSwitch.get(), 58 }, // last: it changes which set the other controls edit
    };

    // Runs once in module order and once at step 5, where the panels stand in reverse. The global
    // index must follow the module, not the slot.
    for (int step : { 0, 5 })
    {
        setOrderStep (step);
        ui->timerCallback (DedodorOzideUI::uiTimerId);

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("order step " + std::to_string (step) + ", host parameter " + std::to_string (c.global));
            ASSERT_NE (c.control, nullptr);
            // Converts the control's centre into editor coordinates. The hit test then finds
            // whatever component is drawn there, which may be a child of the control.
            const auto centre = editor->getLocalPoint (c.control, c.control->getLocalBounds().getCentre());

            auto* hit = editor->getComponentAt (centre);
            ASSERT_NE (hit, nullptr);
            EXPECT_EQ (editor->getControlParameterIndex (*hit), c.global);

            host.events.clear();
            mouse.click (*c.control);

            ASSERT_FALSE (host.events.empty());
            // The press must open a gesture on its own parameter first. Any switch-on gestures it
            // triggers may only nest inside it or follow it.
            EXPECT_EQ (host.events.front(), (HostLog::Event { HostLog::Event::begin, c.global, 0.0f }));
            // Switch-ons the press causes (a bypassed module put back in, a filter switched on)
            // are gestures of their own, nested or following.
            EXPECT_EQ (std::count (host.events.begin(), host.events.end(), HostLog::Event { HostLog::Event::end, c.global, 0.0f }), 1);
        }

        if (step == 0)
        {
            // Undo the Mid / Side press, so the set controls edit the stereo set again.
            eq.processor->parameterSetValue (58 - 31, 0.0f);
            eq.updateUI();
        }
    }
}

// A trackpad step on a switch or a stepped knob reaches the host inside a gesture of its own,
// so that touch-mode automation records it.
TEST_F (EditorShell, TrackpadStepsOnSteppedControlsAreGestures)
{
    editortest::WindowMouse mouse (*editor);

    struct Case { juce::Slider* control; int global; };
    const Case cases[] { { ui->tr4UI->hiFreqSwitch.get(), 4 }, { ui->nqeT8UI->ratioSwitch.get(), 22 },
                         { ui->wvnUI->hiFreqKnob.get(), 34 }, { ui->wvnUI->loFreqSwitch.get(), 37 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("host parameter " + std::to_string (c.global));
        // Values are read from the strip's host parameters, so before and after are the values the
        // host sees.
        const float before = strip->getParameters()[c.global]->getValue();
        host.events.clear();

        // A smooth-wheel delta of 0.04 moves each stepped control by one step, according to the
        // trailing arithmetic.
        mouse.smoothWheel (*c.control, 0.04f); // one step up: 250 px x 0.04 x 0.1

        const float after = strip->getParameters()[c.global]->getValue();
        EXPECT_GT (after, before);
        const std::vector<HostLog::Event> oneStep { { HostLog::Event::begin, c.global, 0.0f },
                                                    { HostLog::Event::value, c.global, after },
                                                    { HostLog::Event::end, c.global, 0.0f } };
        // The log must hold exactly one begin, the new value, and one end, with nothing else.
        EXPECT_EQ (host.events, oneStep);
    }
}

namespace
{
// A control placed on a panel at known bounds and registered there.
struct PlacedControl
{
    // Takes the registration as a callback, so one helper can register on any of the three panel
    // types. The control is added and made visible on the panel before it is registered.
    PlacedControl (juce::Component& panel, std::function<void (int, juce::Component*)> reg, int local,
                   juce::Rectangle<int> bounds)
    {
        control.setBounds (bounds);
        panel.addAndMakeVisible (control);
        reg (local, &control);
    }

    // The panel keeps a pointer to this member after registration. The test unregisters it before
    // the PlacedControl is destroyed.
    juce::Component control;
};
} // namespace

TEST_F (EditorShell, HighlightRequestsReachThePanelOfTheModule)
{
    struct Case { int global; int module; int local; };
    // Each row is {global, module, local}, with local = global - offset. For example, 30 becomes
    // comp local 13 (30 - 17), and 60 becomes eq local 29 (60 - 31).
    const Case cases[] { { 0, 0, 0 }, { 16, 0, 16 }, { 17, 1, 0 }, { 30, 1, 13 }, { 31, 2, 0 }, { 60, 2, 29 } };

    const auto highlightsOf = [this] (int module) -> std::map<int, VRTUI<TolvarR4::Tr4500AudioProcessor>::ControlHighlight>
    {
        // Copies bounds and colour from whichever panel is asked into one map type. That lets the
        // three panels' highlight maps be compared through a single lambda.
        std::map<int, VRTUI<TolvarR4::Tr4500AudioProcessor>::ControlHighlight> copy;
        auto add = [&copy] (const auto& m) { for (const auto& [i, h] : m) copy[i] = { h.bounds, h.colour }; };
        if (module == 0)
            add (ui->tr4UI->highlights);
        else if (module == 1)
            add (ui->nqeT8UI->highlights);
        else
            add (ui->wvnUI->highlights);
        return copy;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("global " + std::to_string (c.global));
        // Each case gets different bounds. Local 13, for instance, gives (53, 86, 30, 40), so a
        // highlight stored with another control's bounds would not match.
        const juce::Rectangle<int> bounds (40 + c.local, 60 + 2 * c.local, 30, 40);

        std::unique_ptr<PlacedControl> placed;
        if (c.module == 0) placed = std::make_unique<PlacedControl> (*ui->tr4UI, [this] (int i, juce::Component* x) { ui->tr4UI->registerParamControl (i, x); }, c.local, bounds);
        if (c.module == 1) placed = std::make_unique<PlacedControl> (*ui->nqeT8UI, [this] (int i, juce::Component* x) { ui->nqeT8UI->registerParamControl (i, x); }, c.local, bounds);
        if (c.module == 2) placed = std::make_unique<PlacedControl> (*ui->wvnUI, [this] (int i, juce::Component* x) { ui->wvnUI->registerParamControl (i, x); }, c.local, bounds);

        // Counts are taken before the request, so the loop below can check that the other two
        // panels gained no entry.
        const auto before = std::array<size_t, 3> { highlightsOf (0).size(), highlightsOf (1).size(), highlightsOf (2).size() };

        editor->setControlHighlight ({ c.global, true, juce::Colours::red });
        auto marks = highlightsOf (c.module);
        ASSERT_EQ (marks.count (c.local), 1u);
        EXPECT_EQ (marks[c.local].bounds, bounds);
        EXPECT_EQ (marks[c.local].colour, juce::Colours::red);

        for (int other = 0; other < 3; ++other)
        {
            if (other != c.module)
            {
                EXPECT_EQ (highlightsOf (other).size(), before[(size_t) other]);
            }
        }

        // Again with another colour: still one entry, in the new colour.
        editor->setControlHighlight ({ c.global, true, juce::Colours::blue });
        marks = highlightsOf (c.module);
        // Asking again for the same control replaces its entry rather than adding a second one.
        // The size stays at the earlier count plus one.
        EXPECT_EQ (marks.size(), before[(size_t) c.module] + 1);
        EXPECT_EQ (marks[c.local].colour, juce::Colours::blue);

        // Un-highlighted: gone.
        editor->setControlHighlight ({ c.global, false, juce::Colours::black });
        EXPECT_EQ (highlightsOf (c.module).count (c.local), 0u);

        // Unregistering before placed goes out of scope keeps the panel from holding a pointer to
        // a destroyed component.
        if (c.module == 0) ui->tr4UI->unregisterParamControl (c.local, &placed->control);
        if (c.module == 1) ui->nqeT8UI->unregisterParamControl (c.local, &placed->control);
        if (c.module == 2) ui->wvnUI->unregisterParamControl (c.local, &placed->control);
    }
}

TEST_F (EditorShell, HighlightsWithoutAControlChangeNothing)
{
    // No module has a parameter for these; 61 ("Order") has no control.
    for (int global : { 61, 62, 200, -1, -17 })
    {
        SCOPED_TRACE (global);
        editor->setControlHighlight ({ global, true, juce::Colours::yellow });
        EXPECT_TRUE (ui->tr4UI->highlights.empty());
        EXPECT_TRUE (ui->nqeT8UI->highlights.empty());
        EXPECT_TRUE (ui->wvnUI->highlights.empty());

        editor->setControlHighlight ({ global, false, juce::Colours::yellow });
    }

    // A parameter whose control is not registered at the moment gets no highlight either.
    if (auto* control = ui->nqeT8UI->controlFor (5))
        ui->nqeT8UI->unregisterParamControl (5, control);

    editor->setControlHighlight ({ 22, true, juce::Colours::green });
    EXPECT_TRUE (ui->nqeT8UI->highlights.empty());
}

TEST_F (EditorShell, HighlightBracketsAreDrawnOverThePanel)
{
    juce::Component control;
    control.setBounds (100, 200, 50, 50);
    ui->nqeT8UI->addAndMakeVisible (control);
    // Comp local 13 is global 30 (17 + 13), the index highlighted below.
    ui->nqeT8UI->registerParamControl (13, &control);

    const auto panelOrigin = ui->nqeT8UI->getPosition();
    // A fresh snapshot is taken for every pixel read, so each read sees the highlight state at
    // that moment. Panel coordinates are shifted by the panel's origin into editor coordinates.
    const auto pixel = [&] (int x, int y)
    {
        auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        return shot.getPixelAt (panelOrigin.x + x, panelOrigin.y + y);
    };

    const auto cornerBefore = pixel (100, 202);
    editor->setControlHighlight ({ 30, true, juce::Colour (0xFFFF00FF) });
    // The bracket is checked at two points: on the control's left edge two pixels below its top,
    // and at its right boundary (100 + 50 = 150) near its bottom.
    EXPECT_EQ (pixel (100, 202), juce::Colour (0xFFFF00FF));   // left arm of the top-left bracket
    EXPECT_EQ (pixel (150, 248), juce::Colour (0xFFFF00FF));   // right arm of the bottom-right bracket

    editor->setControlHighlight ({ 30, false, juce::Colour (0xFFFF00FF) });
    // Once the highlight is off, the corner pixel must return to what it was before, so the
    // bracket is fully erased.
    EXPECT_EQ (pixel (100, 202), cornerBefore);

    ui->nqeT8UI->unregisterParamControl (13, &control);
}

//==============================================================================
TEST_F (EditorShell, SnapshotOfTheWholeEditor)
{
    auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (shot.getWidth(), 940);
    ASSERT_EQ (shot.getHeight(), 589);

    // The bar is black; the frame's background shows between the panels.
    EXPECT_EQ (shot.getPixelAt (500, 580), juce::Colours::black);
    EXPECT_TRUE (shot.getPixelAt (5, 300).isOpaque());

    editortest::expectMatchesReference (shot, "editor");
    // The 2x image is only written out, for review, and is not compared.
    EXPECT_TRUE (writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f), "editor@2x"));

    // Another chain (comp, eq, pre).
    setOrderStep (3);
    ui->timerCallback (DedodorOzideUI::uiTimerId);
    editortest::expectMatchesReference (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), "editor_chain3");

    // With the About box open, for review.
    ui->buttonClicked (ui->aboutButtons[0].get());
    EXPECT_TRUE (writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), "editor_about"));
}

//==============================================================================
// The pictures of every open editor come from one decoding and go with the last editor; the
// framework's own image cache, whose timer would outlive the editor, holds none of them.
TEST (EditorPictures, DecodedOnceSharedByOpenEditorsAndDroppedWithTheLast)
{
    // Requires that no editor is left alive from an earlier test, since the count covers every
    // open editor.
    ASSERT_EQ (EditorImages::numHeld(), 0);

    auto strip = createStrip();
    std::unique_ptr<DedodorOzideAudioProcessorEditor> first (dynamic_cast<DedodorOzideAudioProcessorEditor*> (strip->createEditor()));
    ASSERT_NE (first, nullptr);
    const int held = EditorImages::numHeld();
    EXPECT_GT (held, 0);

    std::unique_ptr<DedodorOzideAudioProcessorEditor> second (dynamic_cast<DedodorOzideAudioProcessorEditor*> (strip->createEditor()));
    ASSERT_NE (second, nullptr);
    // The count is compared rather than image content: a second editor must reuse the decoded set,
    // not add to it.
    EXPECT_EQ (EditorImages::numHeld(), held) << "a second editor decodes nothing again";

    struct Case { const char* name; std::function<const juce::Image& (DedodorOzideUI&)> picture; };
    const Case cases[] {
        { "strip background", [] (DedodorOzideUI& ui) -> const juce::Image& { return ui.background; } },
        { "about background", [] (DedodorOzideUI& ui) -> const juce::Image& { return ui.about->backgroundImage; } },
        { "pre panel back", [] (DedodorOzideUI& ui) -> const juce::Image& { return ui.tr4UI->backImage; } },
        { "eq panel side", [] (DedodorOzideUI& ui) -> const juce::Image& { return ui.wvnUI->sideImage; } },
        { "knob on one panel", [] (DedodorOzideUI& ui) -> const juce::Image& { return ui.tr4UI->inputKnob->backImage; } },
        { "knob on another", [] (DedodorOzideUI& ui) -> const juce::Image& { return ui.wvnUI->hiQKnob->backImage; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& a = c.picture (*first->stripUI);
        ASSERT_TRUE (a.isValid());
        // Equal pixel-data pointers mean the two editors hold one buffer, not merely two images
        // with equal pixels.
        EXPECT_EQ (a.getPixelData(), c.picture (*second->stripUI).getPixelData());
    }
    // The same knob picture on two different panels is also a single buffer.
    EXPECT_EQ (cases[4].picture (*first->stripUI).getPixelData(), cases[5].picture (*first->stripUI).getPixelData());

    for (const char* png : { CorvexResources::resource_TolvarKnob_back_png, CorvexResources::resource_TolvarSwitch_switchBase_png,
                             CorvexResources::resource_LinkButton_linkOff_png, CorvexResources::resource_ZQBar_zqbar_menu_png,
                             CorvexResources::resource_About_aboutBackground_png2, CorvexResources::resource_DedodorOzideUI_dedodorOzide_png,
                             CorvexResources::resource_WVNUI_back_png, CorvexResources::resource_NqeT8UI_greenLed_png })
        EXPECT_FALSE (juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) png).isValid());

    first = nullptr;
    // Destroying one of two editors must release nothing.
    EXPECT_EQ (EditorImages::numHeld(), held) << "the open editor keeps them";
    second = nullptr;
    EXPECT_EQ (EditorImages::numHeld(), 0);

    // A new editor decodes them again.
    std::unique_ptr<juce::AudioProcessorEditor> third (strip->createEditor());
    EXPECT_EQ (EditorImages::numHeld(), held);
    third = nullptr;
    EXPECT_EQ (EditorImages::numHeld(), 0);
}
