/*
 * Tests for the rotary knob and three-position switch widgets: their construction defaults, how
 * the value sets the pointer angle or lever picture, and how mouse-wheel input moves them.
 * Quantised sliders step by whole intervals from travel built up in wheelAccumulator, and a 500 ms
 * rest timer clears that travel. Continuous sliders pass wheel events to the framework slider.
 * Tests check results through pictures rendered off screen, the listener's call log and the public
 * accumulator and timer state. Wheel events draw their times from one static clock, so every event
 * in a run is later than the last.
 */
#include "editor/widgets/TolvarKnob.h"
#include "MessageLoop.h"
#include "editor/widgets/TolvarSwitch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
// 148.5 degrees in radians, about 2.592: the knob sweeps from -148.5 to +148.5 degrees, 297
// degrees in all.
constexpr double knobSweepRadians = 148.5 * pi / 180.0;

// Counts the listener calls and logs their order: '[' drag start, 'v' value, ']' drag end.
struct ValueCounter : public juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider*) override { ++changes; log += 'v'; }
    void sliderDragStarted (juce::Slider*) override  { ++dragStarts; log += '['; }
    void sliderDragEnded (juce::Slider*) override    { ++dragEnds; log += ']'; }
    int changes = 0, dragStarts = 0, dragEnds = 0;
    // Comparing the whole log checks order as well as count; "[v]" is one value change inside one
    // drag gesture.
    std::string log;
};

// Wheel events need distinct times: the framework drops a repeated event time.
juce::MouseEvent wheelEvent (juce::Component& c, juce::ModifierKeys mods)
{
    // Static, so the clock keeps rising across tests in one run; each call is 10 ms later than the
    // last.
    static juce::int64 clockMs = 1000000;
    clockMs += 10;
    const juce::Time t (clockMs);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, mods,
                             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, t, { 10.0f, 10.0f }, t, 1, false);
}

// Only vertical travel and never inertial, so the widget's handling depends just on deltaY,
// smoothness and reversal.
juce::MouseWheelDetails wheel (float deltaY, bool smooth, bool reversed = false)
{
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = reversed;
    w.isSmooth = smooth;
    w.isInertial = false;
    return w;
}

// Lets queued messages and due timers run for up to ms milliseconds on this thread.
void runMessageLoop (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A pointer picture: a white bar from the centre straight up to near the edge.
juce::Image pointerPicture (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    // For size 166 the bar covers x 80 to 85 and y 8 to 82, ending at the centre (83), so its
    // centroid lies straight above the centre.
    g.fillRect (size / 2 - 3, 8, 6, size / 2 - 8);
    return image;
}

// Direction of the drawn pointer: angle of the centroid of the opaque pixels from the centre,
// 0 straight up, positive clockwise on the screen.
double drawnPointerAngle (const juce::Image& shot)
{
    double sx = 0.0, sy = 0.0, weight = 0.0;
    const double cx = shot.getWidth() * 0.5, cy = shot.getHeight() * 0.5;

    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            const double a = shot.getPixelAt (x, y).getFloatAlpha();
            sx += a * (x + 0.5 - cx);
            sy += a * (y + 0.5 - cy);
            weight += a;
        }

    // Screen y grows downward, so -sy is positive for pixels above the centre; atan2 (x, up) gives
    // 0 for up and pi / 2 for a centroid straight to the right.
    return std::atan2 (sx / weight, -sy / weight);
}

juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}
} // namespace

//==============================================================================
TEST (TolvarKnob, ConstructsAsAContinuousRotaryKnob)
{
    TolvarKnob knob ("unused");

    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 1.0);
    EXPECT_EQ (knob.getInterval(), 0.0);
    EXPECT_EQ (knob.getMouseDragSensitivity(), 250);
    EXPECT_FALSE (knob.getVelocityBasedMode());
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    // The constructor sweep is symmetric about straight up, so a value of 0.5 points up.
    EXPECT_FLOAT_EQ (knob.startAngle, (float) -knobSweepRadians);
    EXPECT_FLOAT_EQ (knob.endAngle, (float) knobSweepRadians);
    EXPECT_EQ (knob.wheelAccumulator, 0.0f);
}

TEST (TolvarKnob, PointerAngleFollowsTheValueLinearly)
{
    struct Case { double value; double expectedDegrees; };
    // Linear over 297 degrees: -148.5 + 297 * value, e.g. 0.25 gives -148.5 + 74.25 = -74.25.
    const Case cases[] = { { 0.0, -148.5 }, { 0.25, -74.25 }, { 0.5, 0.0 }, { 1.0, 148.5 } };

    TolvarKnob knob ("");
    // Only the pointer layer is left, so every opaque pixel in the snapshot belongs to the
    // pointer.
    knob.backImage = {};
    knob.topImage = {};
    knob.midImage = pointerPicture (166);
    knob.setSize (84, 84);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        knob.setValue (c.value, juce::dontSendNotification);

        const double expected = c.expectedDegrees * pi / 180.0;
        EXPECT_NEAR (knob.pointerAngle(), expected, 1.0e-6);

        const auto shot = knob.createComponentSnapshot (knob.getLocalBounds());
        // 0.03 rad, about 1.7 degrees, allows for the pixel grid and edge smoothing of the small
        // rendered pointer.
        EXPECT_NEAR (drawnPointerAngle (shot), expected, 0.03);
    }
}

TEST (TolvarKnob, RotaryParametersSetTheSweepForSteppedKnobs)
{
    // Seven positions over a half turn from 3 pi / 2 to 5 pi / 2, stopping at the ends.
    TolvarKnob knob ("");
    knob.setRange (0.0, 1.0, 1.0 / 6.0);
    // The end angle is greater than 2 pi, so the angle runs 1.5 pi + pi * value without wrapping,
    // e.g. step 3 (0.5) gives 2 pi.
    knob.setRotaryParameters ((float) (1.5 * pi), (float) (2.5 * pi), true);

    const auto params = knob.getRotaryParameters();
    EXPECT_FLOAT_EQ (params.startAngleRadians, (float) (1.5 * pi));
    EXPECT_FLOAT_EQ (params.endAngleRadians, (float) (2.5 * pi));
    EXPECT_TRUE (params.stopAtEnd);

    for (int step = 0; step <= 6; ++step)
    {
        knob.setValue (step / 6.0, juce::dontSendNotification);
        EXPECT_NEAR (knob.pointerAngle(), 1.5 * pi + pi * knob.getValue(), 1.0e-5) << step;
    }

    // The middle frequency points straight up (a whole turn and a half from the start).
    knob.setValue (0.5, juce::dontSendNotification);
    // std::remainder maps 2 pi to about 0, whichever side of 2 pi rounding lands on.
    EXPECT_NEAR (std::remainder ((double) knob.pointerAngle(), 2.0 * pi), 0.0, 1.0e-5);
}

//==============================================================================
TEST (TolvarSwitch, ConstructsWithThreeValues)
{
    TolvarSwitch sw ("unused");

    EXPECT_EQ (sw.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (sw.getTextBoxPosition(), juce::Slider::NoTextBox);
    // An interval of 0.5 over 0 to 1 gives the three values 0, 0.5 and 1.
    EXPECT_EQ (sw.getInterval(), 0.5);
    EXPECT_EQ (sw.getBounds(), juce::Rectangle<int> (0, 0, 200, 200));

    // Values snap to the nearest interval: 0.3 is 0.2 from 0.5 and 0.3 from 0, so it becomes 0.5;
    // 0.2 becomes 0.
    sw.setValue (0.3);
    EXPECT_EQ (sw.getValue(), 0.5);
    sw.setValue (0.2);
    EXPECT_EQ (sw.getValue(), 0.0);
}

TEST (TolvarSwitch, LeverPictureChangesAtOneThirdAndTwoThirds)
{
    TolvarSwitch sw ("");
    sw.setRange (0.0, 1.0, 0.0); // so that the thresholds themselves can be set
    sw.baseImage = {};
    // Distinct solid colours, so the centre pixel alone shows which lever picture was drawn.
    sw.bottomImage = solid (80, 94, juce::Colours::red);
    sw.midImage = solid (80, 94, juce::Colours::green);
    sw.topImage = solid (80, 94, juce::Colours::blue);
    sw.setSize (40, 47);

    struct Case { double value; juce::Colour lever; };
    const Case cases[] = {
        { 0.0, juce::Colours::red },
        { std::nextafter (1.0 / 3.0, 0.0), juce::Colours::red },
        { 1.0 / 3.0, juce::Colours::green },
        { 0.5, juce::Colours::green },
        { 2.0 / 3.0, juce::Colours::green },
        { std::nextafter (2.0 / 3.0, 1.0), juce::Colours::blue },
        { 1.0, juce::Colours::blue },
    };

    for (const auto& c : cases)
    {
        // Starts each case on the other side of the middle, so its result does not depend on the
        // value left by the previous case.
        sw.setValue (c.value < 0.5 ? 0.9 : 0.1, juce::dontSendNotification);
        sw.setValue (c.value, juce::dontSendNotification);
        ASSERT_EQ (sw.getValue(), c.value);
        const auto shot = sw.createComponentSnapshot (sw.getLocalBounds());
        // (20, 23) is the centre of the 40 by 47 switch.
        EXPECT_EQ (shot.getPixelAt (20, 23).getARGB(), c.lever.getARGB()) << c.value;
    }
}

TEST (TolvarSwitch, BaseIsDrawnUnderTheLever)
{
    TolvarSwitch sw ("");
    sw.baseImage = solid (80, 94, juce::Colours::yellow);
    // At value 0 the bottom lever would be drawn; emptied, it leaves the base visible at the
    // corners and the centre.
    sw.bottomImage = {};
    sw.setSize (40, 47);
    sw.setValue (0.0, juce::dontSendNotification);

    const auto shot = sw.createComponentSnapshot (sw.getLocalBounds());
    for (auto [x, y] : { std::pair { 1, 1 }, { 20, 23 }, { 38, 45 } })
        EXPECT_EQ (shot.getPixelAt (x, y).getARGB(), juce::Colours::yellow.getARGB()) << x << "," << y;
}

//==============================================================================
// Smooth wheel on a quantised slider: whole intervals from the accumulated travel.
struct SmoothWheel : public ::testing::Test
{
    SmoothWheel()
    {
        sw.setSize (40, 47);
        sw.setValue (0.0, juce::dontSendNotification);
        // Added after the initial setValue, and removed in the destructor before the counter
        // member is destroyed, so the switch never calls a destroyed listener.
        sw.addListener (&counter);
    }
    ~SmoothWheel() override { sw.removeListener (&counter); }

    // The accumulator rule, computed here: 250 px of sensitivity times delta times 0.1.
    static float travel (float deltaY) { return 250.0f * (deltaY * 1.0f * 0.1f); }
    // Rounds halves away from zero: 2.5 gives 3, -0.5 gives -1, 0.25 gives 0.
    static float nearestSteps (float acc) { return (acc < 0.0f ? -1.0f : 1.0f) * std::floor (std::abs (acc) + 0.5f); }

    TolvarSwitch sw { "" };
    ValueCounter counter;
};

TEST_F (SmoothWheel, LargeDeltaStepsAndIsHeldAtTheMaximum)
{
    const float acc = travel (0.1f);
    const float steps = nearestSteps (acc);
    // travel (0.1) is 250 * 0.01 = 2.5, rounded to 3 steps.
    ASSERT_EQ (steps, 3.0f);

    sw.mouseWheelMove (wheelEvent (sw, {}), wheel (0.1f, true));

    // Three steps of 0.5 from 0 would reach 1.5; the value is clamped to the maximum 1.0, while
    // the accumulator keeps 2.5 - 3 = -0.5.
    EXPECT_EQ (sw.getValue(), 1.0);
    EXPECT_FLOAT_EQ (sw.wheelAccumulator, acc - steps);
    EXPECT_NEAR (sw.wheelAccumulator, -0.5f, 1.0e-5f);
    EXPECT_TRUE (sw.isTimerRunning());
    EXPECT_EQ (sw.getTimerInterval(), 500);

    // The change is announced at once, inside a drag gesture of its own, so a host records it.
    EXPECT_EQ (counter.log, "[v]");
    runMessageLoop (20);
    // Running the loop shows that no further notification arrives after the immediate one.
    EXPECT_EQ (counter.log, "[v]");

    // Held at the maximum: no change, and no empty gesture.
    sw.mouseWheelMove (wheelEvent (sw, {}), wheel (0.1f, true));
    EXPECT_EQ (counter.log, "[v]");
}

TEST_F (SmoothWheel, ReversedAndDownwardTravelMoveDownAndHoldAtTheMinimum)
{
    sw.setValue (0.5, juce::dontSendNotification);
    // A reversed wheel flips the travel to -2.5, three steps down from 0.5, clamped at 0.
    sw.mouseWheelMove (wheelEvent (sw, {}), wheel (0.1f, true, true));
    EXPECT_EQ (sw.getValue(), 0.0);

    sw.setValue (1.0, juce::dontSendNotification);
    // Clears the +0.5 left by the first wheel so that it cannot cancel the next travel.
    sw.wheelAccumulator = 0.0f;
    sw.mouseWheelMove (wheelEvent (sw, {}), wheel (-0.02f, true));
    EXPECT_EQ (sw.getValue(), 0.5); // -0.5 steps, halves away from zero: one step down
    EXPECT_EQ (counter.log, "[v][v]");
}

TEST_F (SmoothWheel, QuarterStepsAccumulateWithinTheRestTime)
{
    const float quarter = travel (0.01f);
    // 0.25 rounds to no step, but two quarters make 0.5, which rounds to one step.
    ASSERT_EQ (nearestSteps (quarter), 0.0f);
    ASSERT_EQ (nearestSteps (quarter + quarter), 1.0f);

    sw.mouseWheelMove (wheelEvent (sw, {}), wheel (0.01f, true));
    EXPECT_EQ (sw.getValue(), 0.0);
    EXPECT_FLOAT_EQ (sw.wheelAccumulator, quarter);

    // The rest timer cannot fire before the message loop runs.
    sw.mouseWheelMove (wheelEvent (sw, {}), wheel (0.01f, true));
    EXPECT_EQ (sw.getValue(), 0.5);
    // One step of 0.5 is taken and 0.5 - 1 = -0.5 remains.
    EXPECT_FLOAT_EQ (sw.wheelAccumulator, quarter + quarter - 1.0f);
}

TEST_F (SmoothWheel, PartialStepIsForgottenAfterTheRestTime)
{
    sw.mouseWheelMove (wheelEvent (sw, {}), wheel (0.01f, true));
    ASSERT_GT (sw.wheelAccumulator, 0.0f);

    // After the 500 ms rest timer fires and stops, the stored quarter is gone; without that, the
    // next quarter would make 0.5 and step the value.
    testloop::runUntil ([&] { return ! sw.isTimerRunning(); });
    EXPECT_EQ (sw.wheelAccumulator, 0.0f);
    EXPECT_FALSE (sw.isTimerRunning());

    sw.mouseWheelMove (wheelEvent (sw, {}), wheel (0.01f, true));
    EXPECT_EQ (sw.getValue(), 0.0);
}

//==============================================================================
// Wheels the quantised path does not take go to the framework slider.
TEST (VRTSliderWheel, SmoothWheelOnAContinuousKnobUsesTheFrameworkStep)
{
    TolvarKnob knob ("");
    juce::Slider reference (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);

    // The cast lets the initializer list deduce juce::Slider* for both elements.
    for (juce::Slider* s : { (juce::Slider*) &knob, &reference })
    {
        // An interval of 0 makes the knob continuous, so it skips the quantised wheel path.
        s->setRange (0.0, 1.0, 0.0);
        s->setSize (84, 84);
        s->setValue (0.5, juce::dontSendNotification);
        s->mouseWheelMove (wheelEvent (*s, {}), wheel (0.1f, true));
    }

    EXPECT_NE (knob.getValue(), 0.5);
    EXPECT_EQ (knob.getValue(), reference.getValue());
    EXPECT_EQ (knob.wheelAccumulator, 0.0f);
    EXPECT_FALSE (knob.isTimerRunning());
}

TEST (VRTSliderWheel, CtrlAloneMovesATenthAsFar)
{
    struct Case { const char* name; int flags; double fraction; };
    const Case cases[] = {
        { "no modifier", 0, 1.0 },
        { "ctrl alone", juce::ModifierKeys::ctrlModifier, 0.1 },
        { "ctrl and shift", juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 1.0 },
    };

    // Reference distance: the framework slider with no modifier.
    juce::Slider reference (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    reference.setRange (0.0, 1.0, 0.0);
    reference.setValue (0.5, juce::dontSendNotification);
    // A non-smooth wheel with no modifier sets the full distance the knob cases are measured
    // against.
    reference.mouseWheelMove (wheelEvent (reference, {}), wheel (0.2f, false));
    const double fullDistance = reference.getValue() - 0.5;
    ASSERT_GT (fullDistance, 0.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TolvarKnob knob ("");
        knob.setSize (84, 84);
        knob.setValue (0.5, juce::dontSendNotification);

        knob.mouseWheelMove (wheelEvent (knob, juce::ModifierKeys (c.flags)), wheel (0.2f, false));

        // Ctrl alone gives a tenth of the reference distance; ctrl with shift, or no modifier,
        // gives all of it.
        EXPECT_NEAR (knob.getValue() - 0.5, fullDistance * c.fraction, 1.0e-6);
    }
}
