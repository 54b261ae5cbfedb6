#pragma once

// The pictures of the editor, one function per picture (or per family of pictures).

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

// Widgets.
juce::Image knobBack();
juce::Image knobPointer();
juce::Image knobCap();

enum class Lever { down, centre, up };
juce::Image switchBase();
juce::Image switchLever (Lever lever);

juce::Image colourButton (juce::Colour cap, bool on);
juce::Image linkButton (bool on);
juce::Image led (juce::Colour colour);

// Module panels: each returns one half (left or right) of the 300 x 525 panel at twice its size.
juce::Image preampPanel (bool rightHalf);
juce::Image compressorPanel (bool rightHalf);
juce::Image compressorMonoCover();
juce::Image passiveEqPanel (bool rightHalf);
juce::Image passiveEqMidSideBlock();

// Strip, bar and About box.
juce::Image stripBackground();
juce::Image orderArrow (bool pointsLeft);
juce::Image barLogo (bool pressed);
juce::Image barMenu (bool pressed);
juce::Image aboutBackground();
juce::Image frameworkLogo();
juce::Image makerLogo();

// Brand colours of the coloured buttons.
namespace colours
{
    const juce::Colour blue { 0xff2f8cff };
    const juce::Colour green { 0xff36e05a };
    const juce::Colour red { 0xffff3a2e };
    const juce::Colour yellow { 0xffffc927 };
    const juce::Colour ledGreen { 0xff3dff62 };
    const juce::Colour ledYellow { 0xffffd024 };
    const juce::Colour ledRed { 0xffff2b1c };
}

} // namespace artgen
