/*
 * Gives each image pointer declared in the header its definition, and all of them are null. Paired
 * with the header's zero sizes, any code that loads one of these pictures receives no bytes and
 * must cope with an empty image.
 */
#include "CorvexResources.h"

namespace CorvexResources
{
    // Null is the only value used here, matching the size constant 0 that the header gives every
    // picture.
    const char* resource_TolvarBlueButton_blueButtonOff_png = nullptr;
    const char* resource_TolvarBlueButton_blueButtonOn_png = nullptr;
    const char* resource_TolvarGreenButton_greenButtonOff_png = nullptr;
    const char* resource_TolvarGreenButton_greenButtonOn_png = nullptr;
    const char* resource_TolvarRedButton_redButtonOff_png = nullptr;
    const char* resource_TolvarRedButton_redButtonOn_png = nullptr;
    const char* resource_TolvarYellowButton_yellowButtonOff_png = nullptr;
    const char* resource_TolvarYellowButton_yellowButtonOn_png = nullptr;
    const char* resource_LinkButton_linkOff_png = nullptr;
    const char* resource_LinkButton_linkOn_png = nullptr;
    const char* resource_TolvarKnob_back_png = nullptr;
    const char* resource_TolvarKnob_mid_png = nullptr;
    const char* resource_TolvarKnob_top_png = nullptr;
    const char* resource_TolvarSwitch_switchBase_png = nullptr;
    const char* resource_TolvarSwitch_switchBottom_png = nullptr;
    const char* resource_TolvarSwitch_switchMid_png = nullptr;
    const char* resource_TolvarSwitch_switchTop_png = nullptr;
    const char* resource_WVNUI_back_png = nullptr;
    const char* resource_WVNUI_back_side_png = nullptr;
    const char* resource_WVNUI_greenLed_png = nullptr;
}
