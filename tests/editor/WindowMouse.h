#pragma once

// Mouse input through a window on the (virtual) display, as a host's window delivers it: the
// framework hit-tests, tracks the button and calls whatever lies under the pointer.

#include "XErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace editortest
{
class WindowMouse
{
public:
    // Puts top on the display for the mouse's lifetime.
    explicit WindowMouse (juce::Component& topLevel) : top (topLevel)
    {
        top.addToDesktop (0);
        top.setVisible (true);
    }

    ~WindowMouse()
    {
        top.removeFromDesktop();
        juce::ModifierKeys::currentModifiers = {};
    }

    // The steps of a drag, at points of c; the button is held from press to release.
    void press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys keys = {})
    {
        send (c, at, keys);
        send (c, at, keys.withFlags (juce::ModifierKeys::leftButtonModifier));
    }

    void moveHeld (juce::Component& c, juce::Point<float> to, juce::ModifierKeys keys = {})
    {
        send (c, to, keys.withFlags (juce::ModifierKeys::leftButtonModifier));
    }

    void release (juce::Component& c, juce::Point<float> at, juce::ModifierKeys keys = {}) { send (c, at, keys); }

    // Presses at a point of c, moves to a second point with the button held, releases.
    void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys keys = {})
    {
        press (c, from, keys);
        if (to != from)
            moveHeld (c, to, keys);
        release (c, to, keys);
    }

    // A click on the centre of c.
    void click (juce::Component& c, juce::ModifierKeys keys = {})
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        drag (c, centre, centre, keys);
    }

    // Two quick clicks on the centre of c.
    void doubleClick (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        send (c, centre, {});
        for (int i = 0; i < 2; ++i)
        {
            send (c, centre, held, 50);
            send (c, centre, {}, 50);
        }
    }

    // A trackpad (smooth) wheel step over the centre of c.
    void smoothWheel (juce::Component& c, float deltaY)
    {
        juce::MouseWheelDetails wheel;
        wheel.deltaX = 0.0f;
        wheel.deltaY = deltaY;
        wheel.isReversed = false;
        wheel.isSmooth = true;
        wheel.isInertial = false;

        clockMs += 1000;
        if (auto* peer = top.getPeer())
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                    top.getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat()), clockMs, wheel);
    }

private:
    // Events a second apart never make a double click.
    void send (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, int afterMs = 1000)
    {
        clockMs += afterMs;
        juce::ModifierKeys::currentModifiers = mods; // the keys the events carry come from here
        if (auto* peer = top.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, top.getLocalPoint (&c, at), mods,
                                    juce::MouseInputSource::defaultPressure, 0.0f, clockMs);
    }

    const IgnoredXErrors hostLikeXErrorHandling;
    juce::Component& top;
    juce::int64 clockMs = juce::Time::currentTimeMillis();
};
} // namespace editortest
