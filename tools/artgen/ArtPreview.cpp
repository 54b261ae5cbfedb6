// corvex_artpreview: lays the generated pictures out as the editor places them, for review.
//
//   corvex_artpreview <picture folder> <output folder>
//
// Writes editor.png (940 x 589 points at twice their size) with every knob, switch, button and
// LED at its place in the three module panels, and about.png with the About box. Values are
// chosen to show every picture: knobs at several angles, levers in all three positions, buttons
// and LEDs both lit and dark.

#include "ArtKit.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <iostream>
#include <map>

namespace
{

// Set once by main() before any picture is loaded; every picture name is resolved inside this
// folder.
juce::File folder;
// Cleared in main() before the font cache and the framework singletons are released.
std::map<juce::String, juce::Image> decoded;

// Each picture is read and decoded once, however often it is drawn.
const juce::Image& picture (const juce::String& name)
{
    if (const auto found = decoded.find (name); found != decoded.end())
        return found->second;

    // A failed load is stored as an invalid image too, so each missing file is reported once and
    // afterwards drawIn() skips it without a message.
    const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (name));

    if (! image.isValid())
        std::cerr << "corvex_artpreview: missing " << name << "\n";

    return decoded.emplace (name, image).first->second;
}

void drawIn (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> r, float alpha = 1.0f)
{
    if (! image.isValid())
        return;

    // The opacity is reset afterwards so later drawing is unaffected.
    g.setOpacity (alpha);
    g.drawImage (image, r, juce::RectanglePlacement::centred);
    g.setOpacity (1.0f);
}

void knob (juce::Graphics& g, float x, float y, double value, float start = -2.591814f, float end = 2.591814f)
{
    const juce::Rectangle<float> r (x, y, 84.0f, 84.0f);
    // Three layers: only the middle one turns, about the centre of the 84-unit square, between a
    // fixed back and a fixed top.
    drawIn (g, picture ("resource_TolvarKnob_back.png"), r);
    {
        juce::Graphics::ScopedSaveState save (g);
        // value 0 to 1 maps linearly from start to end; with the symmetric defaults, 0.5 gives
        // angle 0, straight up.
        g.addTransform (juce::AffineTransform::rotation (start + (end - start) * (float) value, x + 42.0f, y + 42.0f));
        drawIn (g, picture ("resource_TolvarKnob_mid.png"), r);
    }
    drawIn (g, picture ("resource_TolvarKnob_top.png"), r);
}

void lever (juce::Graphics& g, float x, float y, double value)
{
    const juce::Rectangle<float> r (x, y, 40.0f, 47.0f);
    drawIn (g, picture ("resource_TolvarSwitch_switchBase.png"), r);
    // Three positions from one value: below a third is bottom, above two thirds is top, anything
    // between is middle; 0, 0.5 and 1 pick bottom, middle and top.
    drawIn (g, picture (value < 1.0 / 3.0 ? "resource_TolvarSwitch_switchBottom.png"
                        : value > 2.0 / 3.0 ? "resource_TolvarSwitch_switchTop.png"
                                            : "resource_TolvarSwitch_switchMid.png"), r);
}

void button (juce::Graphics& g, const juce::String& colour, float x, float y, bool on)
{
    // Builds the name from the colour: for "green" the class part is the capitalised "Green" plus
    // "Button_", followed by "green" and "ButtonOn.png" or "ButtonOff.png".
    const auto cls = "resource_Tolvar" + colour.substring (0, 1).toUpperCase() + colour.substring (1) + "Button_";
    drawIn (g, picture (cls + colour + (on ? "ButtonOn.png" : "ButtonOff.png")), { x, y, 60.0f, 60.0f });
}

void led (juce::Graphics& g, const juce::String& name, float x, float y, bool lit)
{
    // An unlit LED is drawn at zero opacity, so only the panel art beneath it shows.
    drawIn (g, picture (name), { x, y, 17.0f, 17.0f }, lit ? 1.0f : 0.0f);
}

void readout (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r)
{
    g.setColour (juce::Colours::white);
    g.setFont (artgen::font (artgen::Face::sans, 9.5f));
    g.drawText (text, r, juce::Justification::centredRight, false);
}

void panelBack (juce::Graphics& g, const juce::String& back, const juce::String& side)
{
    g.setColour (juce::Colours::white);
    // White underneath, so any part of the panel the pictures leave see-through comes out white.
    g.fillRect (0, 0, 300, 525);
    drawIn (g, picture (back), { 0.0f, 0.0f, 150.0f, 525.0f });
    drawIn (g, picture (side), { 150.0f, 0.0f, 150.0f, 525.0f });
}

void preamp (juce::Graphics& g)
{
    panelBack (g, "resource_TR4UI_back.png", "resource_TR4UI_backSide.png");
    readout (g, "632 Hz", { 165, 280, 128, 12 });
    readout (g, "10.0 kHz", { 165, 56, 128, 12 });
    knob (g, 8, 70, 0.5);
    knob (g, 58, 161, 0.62);
    knob (g, 8, 251, 0.25);
    knob (g, 58, 349, 0.0);
    knob (g, 183, 70, 0.9);
    knob (g, 184, 295, 0.5);
    button (g, "green", -1, 435, true);
    button (g, "yellow", 47, 435, false);
    button (g, "red", 95, 435, true);
    lever (g, 92, 268, 0.5);
    lever (g, 15, 366, 1.0);
    button (g, "yellow", 230, 201, true);
    button (g, "yellow", 230, 427, false);
    button (g, "green", 167, 201, false);
    button (g, "green", 167, 427, false);
    led (g, "resource_TR4UI_greenLed.png", 22, 219, true);
    // Lists run bottom to top; the lower three (green, green, yellow) are lit.
    const float meterY[] = { 125, 109, 93, 78, 62 };
    const char* meterLed[] = { "resource_TR4UI_greenLed.png", "resource_TR4UI_greenLed.png", "resource_TR4UI_yellowLed.png",
                               "resource_TR4UI_yellowLed.png", "resource_TR4UI_redLed.png" };
    for (int i = 0; i < 5; ++i)
        led (g, meterLed[i], 112, meterY[i], i < 3);
    const float slopeX[] = { 169, 193, 216, 240, 264 };
    for (int i = 0; i < 5; ++i)
    {
        // Each of the two rows lights a single LED, at a different position in each.
        led (g, "resource_TR4UI_greenLed.png", slopeX[i], 178, i == 1);
        led (g, "resource_TR4UI_greenLed.png", slopeX[i], 403, i == 3);
    }
    drawIn (g, picture ("resource_LinkButton_linkOn.png"), { 20, 184, 15, 15 });
}

void compressor (juce::Graphics& g, bool mono)
{
    panelBack (g, "resource_NqeT8UI_back.png", "resource_NqeT8UI_backSide.png");
    if (mono)
        drawIn (g, picture ("resource_NqeT8UI_side_mono_block.png"), { 150, 323, 150, 175 });
    knob (g, 13, 337, 1.0);
    knob (g, 13, 169, 0.3);
    knob (g, 13, 67, 0.3);
    lever (g, 6, 279, 1.0);
    lever (g, 67, 279, 0.0);
    lever (g, 51, 433, 0.0);
    lever (g, 98, 433, 0.5);
    led (g, "resource_NqeT8UI_greenLed.png", 114, 404, true);
    const float y[] = { 74, 89, 105, 121, 137, 152, 168, 184, 200, 215, 231, 247, 263, 278, 293, 309, 325, 340, 356, 372 };
    // Twenty LEDs bottom to top: the first 14 green and the rest yellow, with the first 16 lit so
    // two yellow ones show.
    for (int k = 1; k <= 20; ++k)
        led (g, k <= 14 ? "resource_NqeT8UI_greenLed.png" : "resource_NqeT8UI_yellowLed.png", 114, y[k - 1], k <= 16);
    knob (g, 183, 67, 0.5);
    knob (g, 183, 170, 0.75);
    if (! mono)
        knob (g, 183, 337, 0.5);
    button (g, "green", 0, 429, true);
    button (g, "yellow", 197, 260, false);
    if (! mono)
        button (g, "blue", 165, 429, true);
    button (g, "red", 229, 429, true);
}

void passiveEq (juce::Graphics& g)
{
    panelBack (g, "resource_WVNUI_back.png", "resource_WVNUI_back_side.png");
    drawIn (g, picture ("resource_WVNUI_back_side_ms_block.png"), { 155, 41, 140, 95 });
    knob (g, 58, 63, 0.0);
    knob (g, 7, 150, 0.4);
    knob (g, 58, 236, 0.5);
    knob (g, 8, 320, 0.7);
    knob (g, 59, 407, 0.1);
    lever (g, 18, 80, 0.5);
    lever (g, 95, 340, 0.0);
    led (g, "resource_WVNUI_greenLed.png", 22, 270, true);
    button (g, "green", 1, 432, true);
    // This knob gets its own range; value 0.5 lands at the midpoint between the two given angles.
    knob (g, 183, 181, 0.5, 4.712389f, 7.853982f);
    knob (g, 183, 320, 1.0);
    button (g, "red", 195, 432, false);
    lever (g, 205, 59, 0.0);
}

void editor (juce::Graphics& g, bool mono)
{
    g.fillAll (juce::Colours::white);
    drawIn (g, picture ("resource_DedodorOzideUI_dedodorOzide.png"), { 0, 0, 940, 565 });

    const char* names[] = { "PRE", "COMP", "EQ" };
    for (int s = 0; s < 3; ++s)
    {
        g.setColour (juce::Colour (0x80ffffff));
        g.setFont (artgen::font (artgen::Face::sans, 15.0f));
        // Section names sit in a 50-wide box at x = 145, 445 and 745 along the bottom strip.
        g.drawText (names[s], juce::Rectangle<float> (145.0f + 300.0f * (float) s, 542.0f, 50.0f, 24.0f), juce::Justification::centred);
    }
    // Three arrows are drawn at half opacity and one at 0.75.
    drawIn (g, picture ("resource_DedodorOzideUI_arrow_right.png"), { 195, 549, 19, 10 }, 0.5f);
    drawIn (g, picture ("resource_DedodorOzideUI_arrow_left.png"), { 426, 549, 19, 10 }, 0.5f);
    drawIn (g, picture ("resource_DedodorOzideUI_arrow_right.png"), { 495, 549, 19, 10 }, 0.75f);
    drawIn (g, picture ("resource_DedodorOzideUI_arrow_left.png"), { 726, 549, 19, 10 }, 0.5f);

    const std::function<void (juce::Graphics&)> panels[] = { preamp, [mono] (juce::Graphics& pg) { compressor (pg, mono); }, passiveEq };
    for (int s = 0; s < 3; ++s)
    {
        juce::Graphics::ScopedSaveState save (g);
        // Each panel is clipped to its own 300 x 525 slot and shifted there, so its painter draws
        // from a 0, 0 origin; the saved state restores clip and transform before the next panel.
        g.reduceClipRegion (20 + 300 * s, 20, 300, 525);
        g.addTransform (juce::AffineTransform::translation (20.0f + 300.0f * (float) s, 20.0f));
        panels[s] (g);
    }

    g.setColour (juce::Colours::white);
    g.setFont (artgen::font (artgen::Face::sans, 15.0f));
    g.drawText ("Tolvar Corvex", juce::Rectangle<float> (320, -1, 300, 24), juce::Justification::centred);

    g.setColour (juce::Colours::black);
    // A black bar fills the bottom 24 units, below the 565-unit background.
    g.fillRect (0, 565, 940, 24);
    drawIn (g, picture ("resource_ZQBar_zqbar_brandlogo.png"), { 0, 565, 114, 24 });
    drawIn (g, picture ("resource_ZQBar_zqbar_menu.png"), { 916, 565, 24, 24 });
}

void about (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff808080));
    juce::Path clip;
    // The rounded clip leaves the grey fill showing in the four corners, outside the 20-unit
    // radius.
    clip.addRoundedRectangle (0.0f, 0.0f, 450.0f, 300.0f, 20.0f);
    g.reduceClipRegion (clip);
    g.fillAll (juce::Colour (0xff454545));
    drawIn (g, picture ("resource_About_aboutBackground.png2"), { 0, 0, 450, 300 });
    drawIn (g, picture ("resource_About_vrtlogo.png"), { 29, 81, 90, 36 });
    drawIn (g, picture ("resource_About_tolvarAudioLogo.png"), { 5, 177, 138, 32 });

    const auto text = [&g] (const juce::String& s, juce::Rectangle<float> r, bool bold, juce::Colour c, juce::Justification j)
    {
        g.setColour (c);
        g.setFont (artgen::font (bold ? artgen::Face::sansBold : artgen::Face::sans, 15.0f));
        // drawFittedText wraps or squeezes the text into the rounded box, using at most 4 lines.
        g.drawFittedText (s, r.toNearestInt(), j, 4);
    };
    text ("Corvex v. 1.2.0", { 168, 24, 150, 24 }, false, juce::Colour (0xffaeaeae), juce::Justification::centredLeft);
    text ("First Name", { 168, 56, 264, 24 }, true, juce::Colours::white, juce::Justification::centredLeft);
    text ("Programming\nGraphics\nCircuit modeling", { 176, 80, 150, 64 }, false, juce::Colour (0xffaeaeae), juce::Justification::topLeft);
    text ("Second Name", { 168, 152, 240, 24 }, true, juce::Colours::white, juce::Justification::centredLeft);
    text ("Concept\nDesign\nTest, Tuning", { 176, 176, 150, 64 }, false, juce::Colour (0xffaeaeae), juce::Justification::topLeft);
    text ("www.example.com", { 109, 272, 232, 24 }, false, juce::Colour (0xccffffff), juce::Justification::centred);
}

void widgets (juce::Graphics& g)
{
    // Four times life size: knob at 0, 0.25, 0.5, 1; levers; buttons off and on; link; LEDs.
    g.fillAll (juce::Colour (0xff3e4b58));
    // This scale comes on top of render's doubling, so widgets appear at four times their logical
    // size.
    g.addTransform (juce::AffineTransform::scale (2.0f));
    const double values[] = { 0.0, 0.25, 0.5, 1.0 };
    for (int i = 0; i < 4; ++i)
        knob (g, 4.0f + 90.0f * (float) i, 4.0f, values[i]);
    for (int i = 0; i < 3; ++i)
        lever (g, 290.0f + 44.0f * (float) i, 200.0f, 0.5 * i);
    const char* colours[] = { "blue", "green", "red", "yellow" };
    for (int i = 0; i < 4; ++i)
    {
        button (g, colours[i], 4.0f + 64.0f * (float) i, 96.0f, false);
        button (g, colours[i], 4.0f + 64.0f * (float) i, 160.0f, true);
    }
    drawIn (g, picture ("resource_LinkButton_linkOff.png"), { 270, 100, 50, 50 });
    drawIn (g, picture ("resource_LinkButton_linkOn.png"), { 330, 100, 50, 50 });
    drawIn (g, picture ("resource_LinkButton_linkOff.png"), { 390, 117, 15, 15 });
    drawIn (g, picture ("resource_LinkButton_linkOn.png"), { 410, 117, 15, 15 });
    led (g, "resource_TR4UI_greenLed.png", 280, 170, true);
    led (g, "resource_TR4UI_yellowLed.png", 300, 170, true);
    led (g, "resource_TR4UI_redLed.png", 320, 170, true);
    drawIn (g, picture ("resource_DedodorOzideUI_arrow_left.png"), { 350, 170, 19, 10 });
    drawIn (g, picture ("resource_DedodorOzideUI_arrow_right.png"), { 380, 170, 19, 10 });
    drawIn (g, picture ("resource_ZQBar_zqbar_brandlogo.png"), { 4, 220, 114, 24 });
    drawIn (g, picture ("resource_ZQBar_zqbar_brandlogo_on.png"), { 124, 220, 114, 24 });
    drawIn (g, picture ("resource_ZQBar_zqbar_menu.png"), { 244, 220, 24, 24 });
    drawIn (g, picture ("resource_ZQBar_zqbar_menu_on.png"), { 274, 220, 24, 24 });
}

bool write (const juce::File& file, int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    const auto image = artgen::render (w, h, paint);
    // JUCE's FileOutputStream appends to an existing file, so the old one is deleted first to
    // write a fresh PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 for wrong usage, 1 when any picture fails to write, 0 on success.
    if (argc != 3)
    {
        std::cerr << "usage: corvex_artpreview <picture folder> <output folder>\n";
        return 2;
    }

    // Relative arguments are resolved against the current working directory.
    folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    out.createDirectory();

    // Each write is called before && ok, so every picture is still written after an earlier one
    // fails, and ok keeps any failure.
    bool ok = write (out.getChildFile ("editor.png"), 1880, 1178, [] (juce::Graphics& g) { editor (g, false); });
    ok = write (out.getChildFile ("editor_1x.png"), 940, 589, [] (juce::Graphics& g)
                {
                    // Halving here undoes render's doubling, giving the editor at one pixel per
                    // unit.
                    g.addTransform (juce::AffineTransform::scale (0.5f));
                    editor (g, false);
                }) && ok;
    ok = write (out.getChildFile ("editor_mono.png"), 1880, 1178, [] (juce::Graphics& g) { editor (g, true); }) && ok;
    ok = write (out.getChildFile ("about.png"), 900, 600, about) && ok;
    ok = write (out.getChildFile ("panel_pre.png"), 600, 1050, preamp) && ok;
    ok = write (out.getChildFile ("panel_comp.png"), 600, 1050, [] (juce::Graphics& g) { compressor (g, false); }) && ok;
    ok = write (out.getChildFile ("panel_comp_mono.png"), 600, 1050, [] (juce::Graphics& g) { compressor (g, true); }) && ok;
    ok = write (out.getChildFile ("panel_eq.png"), 600, 1050, passiveEq) && ok;
    ok = write (out.getChildFile ("widgets.png"), 1740, 1000, widgets) && ok;

    // The cached images and fonts are dropped before deleteAll() clears the framework's
    // singletons.
    decoded.clear();
    artgen::releaseFonts();
    juce::DeletedAtShutdown::deleteAll();
    return ok ? 0 : 1;
}
