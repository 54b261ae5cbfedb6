#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/widgets/VRTButton.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

// Base of the module panels over a module processor type P (a VRTModuleProcessor). It keeps
// the processor shown, the two-way map between module-local parameter indices and the
// controls that edit them, and the highlights a host asked for, drawn as corner brackets over
// the children. It also carries what every panel shares: size, background painting, polling
// while visible, gestures, the defaults walk, the display laws and the lamp easing.
//
// A panel derives from VRTUI<P>, juce::MultiTimer, juce::Button::Listener and
// juce::Slider::Listener, and calls the helpers below from its own overrides.
template <class P>
class VRTUI : public juce::Component
{
public:
    struct ControlHighlight
    {
        juce::Rectangle<int> bounds; // control bounds in panel coordinates when requested
        juce::Colour colour;
    };

    static constexpr int panelWidth = 300;
    static constexpr int panelHeight = 525;
    static constexpr int uiTimerId = 0;
    static constexpr int meterTimerId = 2;
    static constexpr int uiPeriodMs = 80;
    static constexpr int meterPeriodMs = 50;

    VRTUI() = default;

    ~VRTUI() override
    {
        controlToParam.clear();
        paramToControl.clear();
        highlights.clear();
    }

    //==============================================================================
    // Maps index <-> control. Entries that would point the other way at a different partner
    // are dropped, so a control is never reported for an index it no longer edits.
    void registerParamControl (int index, juce::Component* control)
    {
        if (auto old = paramToControl.find (index); old != paramToControl.end() && old->second != control)
        {
            if (auto back = controlToParam.find (old->second); back != controlToParam.end() && back->second == index)
                controlToParam.erase (back);
        }

        if (auto old = controlToParam.find (control); old != controlToParam.end() && old->second != index)
        {
            const int oldIndex = old->second;

            if (auto forward = paramToControl.find (oldIndex); forward != paramToControl.end() && forward->second == control)
            {
                paramToControl.erase (forward);

                if (highlights.erase (oldIndex) > 0)
                    repaint();
            }
        }

        paramToControl[index] = control;
        controlToParam[control] = index;
    }

    // Drops index, control and the index's highlight; repaints only when a highlight went.
    void unregisterParamControl (int index, juce::Component* control)
    {
        paramToControl.erase (index);
        controlToParam.erase (control);

        if (highlights.erase (index) > 0)
            repaint();
    }

    // Host highlight requests. A parameter without a control gets no highlight.
    void setHighlight (int index, juce::Colour colour)
    {
        if (auto* control = controlFor (index))
            highlights[index] = { boundsInPanel (*control), colour };

        repaint();
    }

    void removeHighlight (int index)
    {
        highlights.erase (index);
        repaint();
    }

    juce::Component* controlFor (int index) const
    {
        const auto found = paramToControl.find (index);
        return found != paramToControl.end() ? found->second : nullptr;
    }

    // A control's bounds in panel coordinates (also for a control inside a composite child).
    juce::Rectangle<int> boundsInPanel (juce::Component& control) const
    {
        if (control.getParentComponent() == this || ! isParentOf (&control))
            return control.getBounds();

        return getLocalArea (&control, control.getLocalBounds());
    }

    // Module-local index edited by control, or -1.
    int paramFor (juce::Component* control) const
    {
        const auto found = controlToParam.find (control);
        return found != controlToParam.end() ? found->second : -1;
    }

    // Clears the wants-keyboard-focus flag of every descendant of parent (not of parent).
    static void disableFocus (juce::Component* parent)
    {
        if (parent == nullptr)
            return;

        for (auto* child : parent->getChildren())
        {
            child->setWantsKeyboardFocus (false);
            disableFocus (child);
        }
    }

    // Corner brackets, arms a fifth of the height and width, right and bottom arms on the
    // column x + w and the row y + h. An entry whose index has no control is not drawn.
    void paintOverChildren (juce::Graphics& g) override
    {
        for (const auto& [index, highlight] : highlights)
        {
            if (controlFor (index) == nullptr)
                continue;

            const auto& r = highlight.bounds;
            const float x = (float) r.getX();
            const float y = (float) r.getY();
            const float w = (float) r.getWidth();
            const float h = (float) r.getHeight();
            const float a = 0.2f * h;
            const float b = 0.2f * w;

            g.setColour (highlight.colour);

            g.drawVerticalLine (r.getX(), y, y + a);
            g.drawVerticalLine (r.getRight(), y, y + a);
            g.drawVerticalLine (r.getX(), (y + h) - a, y + h);
            g.drawVerticalLine (r.getRight(), (y + h) - a, y + h);

            g.drawHorizontalLine (r.getY(), x, x + b);
            g.drawHorizontalLine (r.getY(), (x + w) - b, x + w);
            g.drawHorizontalLine (r.getBottom(), x, x + b);
            g.drawHorizontalLine (r.getBottom(), (x + w) - b, x + w);
        }
    }

    //==============================================================================
    // Display laws: processor member -> control position.

    // Boost taper knob: max(v, min((v + 1.125) / 2.125, 4v)).
    static double boostTaper (double v)
    {
        return std::max (v, std::min ((v + 1.125) / 2.125, 4.0 * v));
    }

    // Three-position switch: stored index 0, 1, 2 -> 0.0, 0.5, 1.0; anything else leaves it.
    static void showSwitchPosition (juce::Slider& control, int storedIndex)
    {
        if (storedIndex >= 0 && storedIndex <= 2)
            control.setValue (storedIndex * 0.5, juce::dontSendNotification);
    }

    static bool isOn (double rampedTarget) noexcept { return rampedTarget >= 0.5; }

    // An LED or picture lit (opacity 1) or dark (opacity 0).
    static void setLit (juce::Component& led, bool lit) { led.setAlpha (lit ? 1.0f : 0.0f); }

    static constexpr float lampTolerance = 0.05f;

    // One tick of lamp easing toward lit (1.0) or dark (0.0): halfway while further off than
    // the tolerance, onto the target once within it, so the lamp ends exactly lit or dark.
    static void easeLamp (juce::Component& lamp, bool lit)
    {
        const float target = lit ? 1.0f : 0.0f;
        const float alpha = lamp.getAlpha();

        if (std::abs (alpha - target) > lampTolerance)
            lamp.setAlpha (alpha * 0.5f + target * 0.5f);
        else if (alpha != target)
            lamp.setAlpha (target);
    }

protected:
    //==============================================================================
    // Child creation. A picture (LED, cover art): one image in every state at opacity 1 with a
    // transparent overlay, rescaled into the bounds keeping proportions, not resized to the
    // image, taking clicks over its whole area.
    static std::unique_ptr<juce::ImageButton> makePicture (const juce::Image& image,
                                                           const juce::String& name = "new button")
    {
        auto picture = std::make_unique<juce::ImageButton> (name);
        picture->setImages (false, true, true,
                            image, 1.0f, juce::Colours::transparentBlack,
                            {}, 1.0f, juce::Colours::transparentBlack,
                            {}, 1.0f, juce::Colours::transparentBlack,
                            0.0f);
        return picture;
    }

    // A knob or switch (its constructor sets the range, style and no text box), made visible
    // and added, with listener as its slider listener.
    template <class Control>
    void addSliderControl (std::unique_ptr<Control>& control, juce::Slider::Listener* listener)
    {
        control = std::make_unique<Control> ("new slider");
        control->addListener (listener);
        addAndMakeVisible (control.get());
    }

    // End of a panel's construction: no keyboard focus below the panel; every registered
    // button gets its parameter's default as defaultState and becomes resettable; every
    // registered slider double-clicks back to its parameter's default; 300 x 525.
    void applyDefaultsAndSize()
    {
        disableFocus (this);

        for (const auto& [control, index] : controlToParam)
        {
            const float defaultValue = parameterDefault (index);

            if (auto* button = dynamic_cast<VRTButton*> (control))
            {
                button->defaultState = defaultValue >= 0.5f;
                button->resettable = true;
            }
            else if (auto* slider = dynamic_cast<juce::Slider*> (control))
            {
                slider->setDoubleClickReturnValue (true, (double) defaultValue);
            }
        }

        setSize (panelWidth, panelHeight);
    }

    // White ground, then back over the left half and side over the right half, each drawn
    // whole into half the panel width (a 300 x 1050 picture at half size).
    void paintBackground (juce::Graphics& g, const juce::Image& back, const juce::Image& side)
    {
        const int halfWidth = juce::roundToInt ((float) getWidth() * 0.5f);

        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        g.drawImage (back, 0, 0, halfWidth, panelHeight, 0, 0, back.getWidth(), back.getHeight());
        g.setColour (juce::Colours::black);
        g.drawImage (side, 150, 0, halfWidth, panelHeight, 0, 0, side.getWidth(), side.getHeight());
    }

    // From visibilityChanged: when shown, poll at once and run the 80 ms control timer (and,
    // with a meter, the 50 ms meter timer); when hidden, stop them. Polls go through the
    // panel's own timerCallback.
    void followVisibility (juce::MultiTimer& timers, bool hasMeter)
    {
        if (isVisible())
        {
            timers.timerCallback (uiTimerId);
            timers.startTimer (uiTimerId, uiPeriodMs);

            if (hasMeter)
            {
                timers.timerCallback (meterTimerId);
                timers.startTimer (meterTimerId, meterPeriodMs);
            }
        }
        else
        {
            timers.stopTimer (uiTimerId);

            if (hasMeter)
                timers.stopTimer (meterTimerId);
        }
    }

    //==============================================================================
    // Parameter writes, module-local indices; the strip forwards them to the host.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

    float parameterValue (int index) const         { return processor->getParameter (index); }
    float parameterDefault (int index) const       { return processor->getParameterDefaultValue (index); }
    void sendParameter (int index, float value)    { processor->setParameterNotifyingHost (index, value); }
    void beginGesture (int index)                  { processor->beginParameterChangeGesture (index); }
    void endGesture (int index)                    { processor->endParameterChangeGesture (index); }

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // sliderDragStarted / sliderDragEnded: a gesture on the slider's registered index. The end
    // closes the index the start opened, also when the control has moved to another index or
    // lost its parameter during the drag; a drag that opened nothing closes nothing.
    void beginSliderGesture (juce::Slider* slider)
    {
        if (const int index = paramFor (slider); index >= 0)
        {
            beginGesture (index);
            openGestures[slider] = index;
        }
    }

    void endSliderGesture (juce::Slider* slider)
    {
        if (const auto open = openGestures.find (slider); open != openGestures.end())
        {
            const int index = open->second;
            openGestures.erase (open);
            endGesture (index);
        }
    }

    // sliderValueChanged: the slider's value to its registered index, without a gesture.
    void sendSliderValue (juce::Slider* slider)
    {
        if (const int index = paramFor (slider); index >= 0)
            sendParameter (index, (float) slider->getValue());
    }

    // An on/off button click: 1 - v of the value read now, inside a gesture.
    void toggleParameter (int index)
    {
        const float v = parameterValue (index);
        beginGesture (index);
        sendParameter (index, 1.0f - v);
        endGesture (index);
    }

    void setParameterWithGesture (int index, float value)
    {
        beginGesture (index);
        sendParameter (index, value);
        endGesture (index);
    }

    // Auto-on: after a slider change, a section shown as off is switched on.
    void switchOnIfOff (bool sectionShownOn, int switchIndex, float switchValue = 1.0f)
    {
        if (! sectionShownOn)
            setParameterWithGesture (switchIndex, switchValue);
    }

public:
    P* processor = nullptr;
    std::map<int, ControlHighlight> highlights;
    std::map<int, juce::Component*> paramToControl;
    std::map<juce::Component*, int> controlToParam;

private:
    // Index each running slider drag opened its gesture on.
    std::map<juce::Slider*, int> openGestures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VRTUI)
};
