/*
 * Declares, for each widget picture, a pointer to its encoded bytes and the byte count. The
 * pointers are defined in the matching source file and the counts here, as compile-time constants.
 * A consumer passes each pointer together with its count to an image loader.
 */
#pragma once

// Stand-in for the generated image resources while they are not part of the build: every
// picture is empty, so widgets load null images.
namespace CorvexResources
{
    // Each picture comes as a pair: an extern pointer, so the data has one definition across
    // translation units, and a constexpr int size that can be used in constant expressions.
    extern const char* resource_TolvarBlueButton_blueButtonOff_png;
    // Every size is 0, so a loader is asked to read zero bytes whatever the pointer holds.
    constexpr int resource_TolvarBlueButton_blueButtonOff_pngSize = 0;
    extern const char* resource_TolvarBlueButton_blueButtonOn_png;
    constexpr int resource_TolvarBlueButton_blueButtonOn_pngSize = 0;
    extern const char* resource_TolvarGreenButton_greenButtonOff_png;
    constexpr int resource_TolvarGreenButton_greenButtonOff_pngSize = 0;
    extern const char* resource_TolvarGreenButton_greenButtonOn_png;
    constexpr int resource_TolvarGreenButton_greenButtonOn_pngSize = 0;
    extern const char* resource_TolvarRedButton_redButtonOff_png;
    constexpr int resource_TolvarRedButton_redButtonOff_pngSize = 0;
    extern const char* resource_TolvarRedButton_redButtonOn_png;
    constexpr int resource_TolvarRedButton_redButtonOn_pngSize = 0;
    extern const char* resource_TolvarYellowButton_yellowButtonOff_png;
    constexpr int resource_TolvarYellowButton_yellowButtonOff_pngSize = 0;
    extern const char* resource_TolvarYellowButton_yellowButtonOn_png;
    constexpr int resource_TolvarYellowButton_yellowButtonOn_pngSize = 0;
    extern const char* resource_LinkButton_linkOff_png;
    constexpr int resource_LinkButton_linkOff_pngSize = 0;
    extern const char* resource_LinkButton_linkOn_png;
    constexpr int resource_LinkButton_linkOn_pngSize = 0;
    extern const char* resource_TolvarKnob_back_png;
    constexpr int resource_TolvarKnob_back_pngSize = 0;
    extern const char* resource_TolvarKnob_mid_png;
    constexpr int resource_TolvarKnob_mid_pngSize = 0;
    extern const char* resource_TolvarKnob_top_png;
    constexpr int resource_TolvarKnob_top_pngSize = 0;
    extern const char* resource_TolvarSwitch_switchBase_png;
    constexpr int resource_TolvarSwitch_switchBase_pngSize = 0;
    extern const char* resource_TolvarSwitch_switchBottom_png;
    constexpr int resource_TolvarSwitch_switchBottom_pngSize = 0;
    extern const char* resource_TolvarSwitch_switchMid_png;
    constexpr int resource_TolvarSwitch_switchMid_pngSize = 0;
    extern const char* resource_TolvarSwitch_switchTop_png;
    constexpr int resource_TolvarSwitch_switchTop_pngSize = 0;
    extern const char* resource_WVNUI_back_png;
    constexpr int resource_WVNUI_back_pngSize = 0;
    extern const char* resource_WVNUI_back_side_png;
    constexpr int resource_WVNUI_back_side_pngSize = 0;
    extern const char* resource_WVNUI_greenLed_png;
    constexpr int resource_WVNUI_greenLed_pngSize = 0;
}
