// The adapter as the recording host drives it, linked in so the editor can be looked at.
#include "AAXTestInstance.h"
#include "AllocationCounter.h"
#include "JuceAAXWrapper.h"

#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

using namespace aax_test;
using AAXClasses::JuceAAX_GUI;
using AAXClasses::JuceAAX_Processor;

// Registration entry point of the linked plug-in, called directly with the recording host.
extern "C" ACFRESULT ACFRegisterPlugin (IACFUnknown* host, IACFPluginDefinition** definition);

namespace
{
constexpr float kSampleRate = 48000.0f;

// A view container that records size changes and parameter mouse events as text.
struct ViewHost final : HostObject<AAX_IACFViewContainer>
{
    ViewHost() { interfaces = { IID_IAAXViewContainerV1 }; }
    int32_t GetType() override { return AAX_eViewContainer_Type_NULL; }
    void* GetPtr() override { return nullptr; }
    AAX_Result GetModifiers (uint32_t* m) override { *m = 0; return 0; }
    AAX_Result SetViewSize (AAX_Point& size) override { calls.push_back (format ("size %gx%g", size.horz, size.vert)); return 0; }
    AAX_Result HandleParameterMouseDown (AAX_CParamID id, uint32_t m) override { calls.push_back (format ("down %s %u", id, m)); return 0; }
    AAX_Result HandleParameterMouseDrag (AAX_CParamID id, uint32_t m) override { calls.push_back (format ("drag %s %u", id, m)); return 0; }
    AAX_Result HandleParameterMouseUp (AAX_CParamID id, uint32_t m) override { calls.push_back (format ("up %s %u", id, m)); return 0; }
    std::vector<std::string> calls;
};

// A registration made in-process, so the instances are this executable's own objects.
struct Registered
{
    Registered()
    {
        host = new Host();
        host->AddRef();
        IACFPluginDefinition* definition = nullptr;
        // After this call the host's registration holds the procedures; the returned definition is
        // not needed and is released at once.
        ACFRegisterPlugin (host, &definition);
        definition->Release();
    }

    ~Registered() { host->Release(); }

    Host* host;
};

class AAXWrapper : public ::testing::Test
{
protected:
    // Declared before instance, so it is built first and destroyed last; this keeps the
    // registration valid while the instance is made and torn down.
    Registered registered;
    Instance instance { registered.host->registration, AAX_eStemFormat_Stereo, kSampleRate };

    // The cast goes through AAX_IEffectParameters so the pointer is adjusted along the class
    // hierarchy before the downcast.
    JuceAAX_Processor& processor() { return *static_cast<JuceAAX_Processor*> (static_cast<AAX_IEffectParameters*> (instance.effect)); }
};

juce::MouseEvent mouseOn (juce::Component& c, juce::ModifierKeys mods)
{
    // Builds an event at position zero with the given modifiers, with c as both the event
    // component and the originating component, and a click count of one.
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false };
}
} // namespace

TEST_F (AAXWrapper, EditorAttachesHighlightsAndReportsParameterMice)
{
    // The GUI object is made through the registered procedure; the reference from the query is the
    // one gui->Release drops at the end.
    auto* gui = static_cast<JuceAAX_GUI*> (static_cast<AAX_IEffectGUI*> (
        static_cast<AAX_IACFEffectGUI*> ([&] {
            void* answer = nullptr;
            reinterpret_cast<AAX_CreateObjectProc> (registered.host->registration.createGUI)()->QueryInterface (IID_IAAXEffectGUIV1, &answer);
            return answer;
        }())));
    ASSERT_EQ (gui->Initialize (instance.services), AAX_SUCCESS);

    auto* editor = dynamic_cast<DedodorOzideAudioProcessorEditor*> (gui->getEditor());
    ASSERT_NE (editor, nullptr);

    auto* view = new ViewHost();
    view->AddRef();
    gui->SetViewContainer (view);
    AAX_Point size {};
    gui->GetViewSize (&size);
    EXPECT_EQ (size.horz, 940.0f);
    EXPECT_EQ (size.vert, 589.0f);
    // Attaching the container reports the editor size once.
    EXPECT_EQ (view->calls, (std::vector<std::string> { "size 940x589" }));

    // Highlights reach the module panel that owns the parameter; the bypass never does.
    gui->SetControlHighlightInfo ("30", 1, AAX_eHighlightColor_Green);
    ASSERT_EQ (editor->stripUI->nqeT8UI->highlights.count (13), 1u);
    EXPECT_EQ (editor->stripUI->nqeT8UI->highlights[13].colour, juce::Colours::green);
    // 77 is not one of the named highlight colours; the test expects black for it.
    gui->SetControlHighlightInfo ("31", 1, 77);
    ASSERT_EQ (editor->stripUI->wvnUI->highlights.count (0), 1u);
    EXPECT_EQ (editor->stripUI->wvnUI->highlights[0].colour, juce::Colours::black);
    gui->SetControlHighlightInfo ("30", 0, AAX_eHighlightColor_Green);
    EXPECT_EQ (editor->stripUI->nqeT8UI->highlights.count (13), 0u);
    // Bypass and null identifiers still answer success, with nothing to highlight.
    EXPECT_EQ (gui->SetControlHighlightInfo ("MasterBypassID", 1, AAX_eHighlightColor_Red), AAX_SUCCESS);
    EXPECT_EQ (gui->SetControlHighlightInfo (nullptr, 1, AAX_eHighlightColor_Red), AAX_SUCCESS);

    // Mouse events on a control go to the host as events on its parameter.
    auto* control = editor->stripUI->wvnUI->paramToControl.at (3);
    ASSERT_NE (control, nullptr);
    view->calls.clear();
    auto& listener = static_cast<juce::MouseListener&> (*gui);
    listener.mouseDown (mouseOn (*control, juce::ModifierKeys::shiftModifier));
    listener.mouseDrag (mouseOn (*control, {}));
    listener.mouseUp (mouseOn (*editor, {}));
    // Shift is expected as modifier 1; the up event lands on the editor itself rather than a
    // control, so only down and drag reach the host.
    EXPECT_EQ (view->calls, (std::vector<std::string> { "down 34 1", "drag 34 0" }));

    gui->SetViewContainer (nullptr);
    gui->Uninitialize();
    gui->Release();
    // A result of zero shows the GUI gave back every reference it took on the view.
    EXPECT_EQ (view->Release(), 0u);
}

TEST_F (AAXWrapper, StripSideEditsReachTheHostAsTouchSetRelease)
{
    auto& strip = processor().getStrip();
    auto& knob = *strip.getParameters()[5];
    // Cleared so that only the edits below appear.
    instance.services->automation.clear();

    knob.beginChangeGesture();
    knob.setValueNotifyingHost (0.25f);
    knob.setValueNotifyingHost (0.5f);
    knob.endChangeGesture();
    // An edit made outside a gesture is expected to arrive wrapped in its own touch and release.
    strip.getParameters()[61]->setValueNotifyingHost (0.2f);

    EXPECT_EQ (instance.services->automation,
               (std::vector<std::string> { "touch 5", "set 5 0.250000", "set 5 0.500000", "release 5", "touch 61", "set 61 0.200000", "release 61" }));

    double value = 0;
    // confirmAtOnce is on, so the last set has already reached the effect.
    instance.effect->GetParameterNormalizedValue ("5", &value);
    EXPECT_EQ ((float) value, knob.getValue());
}

TEST_F (AAXWrapper, CallbackAllocatesNothing)
{
    // 1500 samples is the longest block below; the single impulse gives the callback a signal to
    // work on.
    juce::AudioBuffer<float> buffer (2, 1500);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    instance.effect->GenerateCoefficients();

    size_t allocations = 0;

    for (int n : { 64, 512, 1, 1500, 333 })
    {
        instance.effect->SetParameterNormalizedValue ("3", 0.001 * n);
        // The block with n of 1 runs bypassed.
        instance.effect->SetParameterNormalizedValue ("MasterBypassID", n == 1 ? 1.0 : 0.0);
        instance.effect->GenerateCoefficients();

        int32_t length = n;
        int32_t bypass = instance.services->bypassPort;
        auto** channels = const_cast<float**> (buffer.getArrayOfWritePointers());
        Instance::JUCEContext context { channels, channels, &length, &bypass, instance.privateData };
        void* contexts[] { &context };

        // Counting covers only the callback, so set-up and parameter changes may allocate.
        allocation_counter::ScopedAllocationCount counter;
        instance.process (contexts, contexts + 1);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0u);
}
