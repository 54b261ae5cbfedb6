// corvex_artgen: draws every picture of the editor and writes it as a PNG.
//
//   corvex_artgen <output folder>
//
// Each file is named after its compiled-in resource: resource_<Class>_<name>.png becomes
// CorvexResources::resource_<Class>_<name>_png. Pictures are drawn at twice the size at which
// the editor shows them (the link button's at more than six times: it is shown at 15 x 15).
//
// | file                                             | pixels      | shows                                        | used by                       |
// |--------------------------------------------------|-------------|----------------------------------------------|-------------------------------|
// | resource_TolvarKnob_back.png                     | 166 x 166   | knob shadow and fluted black skirt           | TolvarKnob (84 x 84)          |
// | resource_TolvarKnob_mid.png                      | 166 x 166   | spun-metal cap, engraved line, white index   | TolvarKnob, rotated           |
// | resource_TolvarKnob_top.png                      | 166 x 166   | fixed light over the cap and skirt           | TolvarKnob                    |
// | resource_TolvarSwitch_switchBase.png             | 80 x 94     | hex nut and bushing of a toggle switch       | TolvarSwitch (40 x 47)        |
// | resource_TolvarSwitch_switchBottom.png           | 80 x 94     | bat lever down                               | TolvarSwitch, value 0         |
// | resource_TolvarSwitch_switchMid.png              | 80 x 94     | bat lever centred (ball end on)              | TolvarSwitch, value 0.5       |
// | resource_TolvarSwitch_switchTop.png              | 80 x 94     | bat lever up                                 | TolvarSwitch, value 1         |
// | resource_TolvarBlueButton_blueButtonOff.png      | 120 x 120   | square push button, blue cap dark            | TolvarBlueButton (60 x 60)    |
// | resource_TolvarBlueButton_blueButtonOn.png       | 120 x 120   | the same, lit                                | TolvarBlueButton              |
// | resource_TolvarGreenButton_greenButtonOff.png    | 120 x 120   | green cap dark                               | TolvarGreenButton             |
// | resource_TolvarGreenButton_greenButtonOn.png     | 120 x 120   | green cap lit                                | TolvarGreenButton             |
// | resource_TolvarRedButton_redButtonOff.png        | 120 x 120   | red cap dark                                 | TolvarRedButton               |
// | resource_TolvarRedButton_redButtonOn.png         | 120 x 120   | red cap lit                                  | TolvarRedButton               |
// | resource_TolvarYellowButton_yellowButtonOff.png  | 120 x 120   | yellow cap dark                              | TolvarYellowButton            |
// | resource_TolvarYellowButton_yellowButtonOn.png   | 120 x 120   | yellow cap lit                               | TolvarYellowButton            |
// | resource_LinkButton_linkOff.png                  | 100 x 100   | round button with chain links, dark          | LinkButton (15 x 15)          |
// | resource_LinkButton_linkOn.png                   | 100 x 100   | the same, lit amber                          | LinkButton                    |
// | resource_TR4UI_greenLed.png                      | 34 x 34     | lit green LED                                | TR4UI meter, slopes, bypass   |
// | resource_TR4UI_yellowLed.png                     | 34 x 34     | lit yellow LED                               | TR4UI meter                   |
// | resource_TR4UI_redLed.png                        | 34 x 34     | lit red LED                                  | TR4UI meter                   |
// | resource_TR4UI_back.png                          | 300 x 1050  | preamp/EQ panel, left half: gains, meter,    | TR4UI (0, 0, 150, 525)        |
// |                                                  |             | link, bands, EQ / polarity / analog legends  |                               |
// | resource_TR4UI_backSide.png                      | 300 x 1050  | right half: low-pass and high-pass filters   | TR4UI (150, 0, 150, 525)      |
// |                                                  |             | with readouts, scales, slope LED legends     |                               |
// | resource_NqeT8UI_back.png                        | 300 x 1050  | compressor panel, left half: input, output,  | NqeT8UI (0, 0, 150, 525)      |
// |                                                  |             | attack/release, mix, GR meter, ratio, HPF    |                               |
// | resource_NqeT8UI_backSide.png                    | 300 x 1050  | right half: continuous timing, stereo link,  | NqeT8UI (150, 0, 150, 525)    |
// |                                                  |             | link and analog legends                      |                               |
// | resource_NqeT8UI_side_mono_block.png             | 300 x 350   | right half's lower part without stereo link  | NqeT8UI mono cover            |
// | resource_NqeT8UI_greenLed.png                    | 34 x 34     | lit green LED                                | NqeT8UI GR meter, in LED      |
// | resource_NqeT8UI_yellowLed.png                   | 34 x 34     | lit yellow LED                               | NqeT8UI GR meter              |
// | resource_WVNUI_back.png                          | 300 x 1050  | passive EQ panel, left half: high/low        | WVNUI (0, 0, 150, 525)        |
// |                                                  |             | attenuation and boost, bandwidth, PWR, EQ IN |                               |
// | resource_WVNUI_back_side.png                     | 300 x 1050  | right half: KCS selector, framed input pad,  | WVNUI (150, 0, 150, 525)      |
// |                                                  |             | analog legend, screws                        |                               |
// | resource_WVNUI_back_side_ms_block.png            | 280 x 190   | OFF / MID / SIDE marks and M/S in a frame    | WVNUI mid/side art (140 x 95) |
// | resource_WVNUI_greenLed.png                      | 34 x 34     | lit green lamp                               | WVNUI EQ-in lamp              |
// | resource_DedodorOzideUI_dedodorOzide.png         | 1880 x 1130 | rack frame around the three module slots     | DedodorOzideUI background     |
// | resource_DedodorOzideUI_arrow_left.png           | 38 x 20     | white arrow pointing left                    | order arrows (19 x 10)        |
// | resource_DedodorOzideUI_arrow_right.png          | 38 x 20     | white arrow pointing right                   | order arrows                  |
// | resource_ZQBar_zqbar_brandlogo.png               | 228 x 48    | distributor emblem and name, light grey      | ZQBar logo button (114 x 24)  |
// | resource_ZQBar_zqbar_brandlogo_on.png            | 228 x 48    | the same, near white                         | ZQBar logo button, held down  |
// | resource_ZQBar_zqbar_menu.png                    | 48 x 48     | light-grey question mark on black            | ZQBar menu button (24 x 24)   |
// | resource_ZQBar_zqbar_menu_on.png                 | 48 x 48     | the same in bright blue                      | ZQBar menu button, held down  |
// | resource_About_aboutBackground.png2              | 900 x 600   | dark brushed About background                | About (450 x 300)             |
// | resource_About_vrtlogo.png                       | 180 x 72    | framework mark                               | About (29, 81, 90, 36)        |
// | resource_About_tolvarAudioLogo.png               | 276 x 64    | maker's logo                                 | About (5, 177, 138, 32)       |
//
// The About background keeps the ".png2" ending of its resource name (resource_About_aboutBackground_png2);
// its contents are a PNG like the others.

#include "Art.h"
#include "ArtKit.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <iostream>

namespace
{

struct Picture
{
    const char* file;
    int width;
    int height;
    std::function<juce::Image()> draw;
};

std::vector<Picture> pictures()
{
    using namespace artgen;

    return {
        { "resource_TolvarKnob_back.png", 166, 166, knobBack },
        { "resource_TolvarKnob_mid.png", 166, 166, knobPointer },
        { "resource_TolvarKnob_top.png", 166, 166, knobCap },
        { "resource_TolvarSwitch_switchBase.png", 80, 94, switchBase },
        { "resource_TolvarSwitch_switchBottom.png", 80, 94, [] { return switchLever (Lever::down); } },
        { "resource_TolvarSwitch_switchMid.png", 80, 94, [] { return switchLever (Lever::centre); } },
        { "resource_TolvarSwitch_switchTop.png", 80, 94, [] { return switchLever (Lever::up); } },
        { "resource_TolvarBlueButton_blueButtonOff.png", 120, 120, [] { return colourButton (colours::blue, false); } },
        { "resource_TolvarBlueButton_blueButtonOn.png", 120, 120, [] { return colourButton (colours::blue, true); } },
        { "resource_TolvarGreenButton_greenButtonOff.png", 120, 120, [] { return colourButton (colours::green, false); } },
        { "resource_TolvarGreenButton_greenButtonOn.png", 120, 120, [] { return colourButton (colours::green, true); } },
        { "resource_TolvarRedButton_redButtonOff.png", 120, 120, [] { return colourButton (colours::red, false); } },
        { "resource_TolvarRedButton_redButtonOn.png", 120, 120, [] { return colourButton (colours::red, true); } },
        { "resource_TolvarYellowButton_yellowButtonOff.png", 120, 120, [] { return colourButton (colours::yellow, false); } },
        { "resource_TolvarYellowButton_yellowButtonOn.png", 120, 120, [] { return colourButton (colours::yellow, true); } },
        { "resource_LinkButton_linkOff.png", 100, 100, [] { return linkButton (false); } },
        { "resource_LinkButton_linkOn.png", 100, 100, [] { return linkButton (true); } },
        { "resource_TR4UI_greenLed.png", 34, 34, [] { return led (colours::ledGreen); } },
        { "resource_TR4UI_yellowLed.png", 34, 34, [] { return led (colours::ledYellow); } },
        { "resource_TR4UI_redLed.png", 34, 34, [] { return led (colours::ledRed); } },
        { "resource_TR4UI_back.png", 300, 1050, [] { return preampPanel (false); } },
        { "resource_TR4UI_backSide.png", 300, 1050, [] { return preampPanel (true); } },
        { "resource_NqeT8UI_back.png", 300, 1050, [] { return compressorPanel (false); } },
        { "resource_NqeT8UI_backSide.png", 300, 1050, [] { return compressorPanel (true); } },
        { "resource_NqeT8UI_side_mono_block.png", 300, 350, compressorMonoCover },
        { "resource_NqeT8UI_greenLed.png", 34, 34, [] { return led (colours::ledGreen); } },
        { "resource_NqeT8UI_yellowLed.png", 34, 34, [] { return led (colours::ledYellow); } },
        { "resource_WVNUI_back.png", 300, 1050, [] { return passiveEqPanel (false); } },
        { "resource_WVNUI_back_side.png", 300, 1050, [] { return passiveEqPanel (true); } },
        { "resource_WVNUI_back_side_ms_block.png", 280, 190, passiveEqMidSideBlock },
        { "resource_WVNUI_greenLed.png", 34, 34, [] { return led (colours::ledGreen); } },
        { "resource_DedodorOzideUI_dedodorOzide.png", 1880, 1130, stripBackground },
        { "resource_DedodorOzideUI_arrow_left.png", 38, 20, [] { return orderArrow (true); } },
        { "resource_DedodorOzideUI_arrow_right.png", 38, 20, [] { return orderArrow (false); } },
        { "resource_ZQBar_zqbar_brandlogo.png", 228, 48, [] { return barLogo (false); } },
        { "resource_ZQBar_zqbar_brandlogo_on.png", 228, 48, [] { return barLogo (true); } },
        { "resource_ZQBar_zqbar_menu.png", 48, 48, [] { return barMenu (false); } },
        { "resource_ZQBar_zqbar_menu_on.png", 48, 48, [] { return barMenu (true); } },
        { "resource_About_aboutBackground.png2", 900, 600, aboutBackground },
        { "resource_About_vrtlogo.png", 180, 72, frameworkLogo },
        { "resource_About_tolvarAudioLogo.png", 276, 64, makerLogo },
    };
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream data;
    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, data))
        return false;

    return file.replaceWithData (data.getData(), data.getDataSize());
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: corvex_artgen <output folder>\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! folder.createDirectory())
    {
        std::cerr << "corvex_artgen: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    int failures = 0;

    for (const auto& picture : pictures())
    {
        const auto image = picture.draw();

        if (image.getWidth() != picture.width || image.getHeight() != picture.height)
        {
            std::cerr << "corvex_artgen: " << picture.file << " drawn at " << image.getWidth() << " x "
                      << image.getHeight() << ", expected " << picture.width << " x " << picture.height << "\n";
            ++failures;
            continue;
        }

        if (! writePng (image, folder.getChildFile (picture.file)))
        {
            std::cerr << "corvex_artgen: cannot write " << picture.file << "\n";
            ++failures;
        }
    }

    artgen::releaseFonts();
    juce::DeletedAtShutdown::deleteAll();
    return failures == 0 ? 0 : 1;
}
