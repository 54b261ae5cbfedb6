/*
 * Builds the credits box: five read-only labels, a hyperlink button and three pictures taken from
 * the shared image store, each placed at fixed coordinates in resized. paint clips to a rounded
 * rectangle before filling and drawing, so nothing is painted outside the rounded corners. The
 * labels let clicks pass through, so a click on them or on bare area reaches mouseUp, which hides
 * the box.
 */
#include "editor/About.h"

#include "CorvexResources.h"

const char* const About::siteAddress = "https://tolvar.example/";
const char* const About::versionText = "1.2.0";

namespace
{
// Returns a label that has already been added as a visible child of the owner; the owner must keep
// the returned pointer alive for as long as it holds the child.
std::unique_ptr<juce::Label> makeLabel (About& owner, const juce::String& text, bool bold,
                                        juce::Justification justification, juce::Colour colour)
{
    auto label = std::make_unique<juce::Label> ("new label", text);
    owner.addAndMakeVisible (label.get());
    label->setFont (juce::Font (15.0f, bold ? juce::Font::bold : juce::Font::plain));
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, colour);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    // Transparent background for the label's editor, although the label is never made editable.
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    return label;
}

const juce::Colour greyText { 0xffaeaeae };
} // namespace

About::About()
{
    titleLabel = makeLabel (*this, "Corvex", false, juce::Justification::centredLeft, greyText);
    firstNameLabel = makeLabel (*this, TRANS ("Ansel Dravik"), true, juce::Justification::centredLeft, juce::Colours::white);
    firstRolesLabel = makeLabel (*this, TRANS ("Programming\nGraphics\nCircuit modeling"), false,
                                 juce::Justification::topLeft, greyText);
    secondNameLabel = makeLabel (*this, TRANS ("Lior Mestani"), true, juce::Justification::centredLeft, juce::Colours::white);
    secondRolesLabel = makeLabel (*this, TRANS ("Concept\nDesign\nTest, Tuning"), false,
                                  juce::Justification::topLeft, greyText);

    // The same address serves as the button's target URL and, passed through TRANS, as its text
    // and tooltip.
    siteLink = std::make_unique<juce::HyperlinkButton> (siteAddress, juce::URL (siteAddress));
    siteLink->setTooltip (TRANS (siteAddress));
    siteLink->setButtonText (TRANS (siteAddress));
    siteLink->setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xccffffff));
    addAndMakeVisible (siteLink.get());

    backgroundImage = images.get (CorvexResources::resource_About_aboutBackground_png2,
                                  CorvexResources::resource_About_aboutBackground_png2Size);
    frameworkLogo = images.get (CorvexResources::resource_About_vrtlogo_png,
                                CorvexResources::resource_About_vrtlogo_pngSize);
    makerLogo = images.get (CorvexResources::resource_About_tolvarAudioLogo_png,
                            CorvexResources::resource_About_tolvarAudioLogo_pngSize);

    // Clicks over the texts reach the box, which closes on them.
    for (auto* label : { titleLabel.get(), firstNameLabel.get(), firstRolesLabel.get(),
                         secondNameLabel.get(), secondRolesLabel.get() })
        label->setInterceptsMouseClicks (false, false);

    // setSize can call resized, which positions every label and the link, so it has to come after
    // all of them exist.
    setSize (boxWidth, boxHeight);

    // Replaces the plain title given at creation with the name followed by " v. " and versionText.
    titleLabel->setText (juce::String ("Corvex") + " v. " + versionText, juce::dontSendNotification);
}

About::~About()
{
    // Releases the children here, so they go before the picture members and the image store are
    // destroyed.
    titleLabel = nullptr;
    firstNameLabel = nullptr;
    firstRolesLabel = nullptr;
    secondNameLabel = nullptr;
    secondRolesLabel = nullptr;
    siteLink = nullptr;
}

void About::mouseUp (const juce::MouseEvent&)
{
    // Only hides the box; clicks on the link go to the button instead of reaching here.
    setVisible (false);
}

void About::paint (juce::Graphics& g)
{
    juce::Path outline;
    // All four corners are rounded by cornerSize (20), and the clip below keeps the fill and the
    // pictures inside this outline.
    outline.addRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(),
                                 cornerSize, cornerSize, true, true, true, true);
    g.reduceClipRegion (outline);

    g.fillAll (juce::Colour (0xff454545));

    g.setColour (juce::Colours::black);
    // The background is stretched over the whole box, whatever its decoded size.
    g.drawImage (backgroundImage, 0, 0, proportionOfWidth (1.0f), proportionOfHeight (1.0f),
                 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());

    g.setColour (juce::Colours::black);
    g.drawImage (frameworkLogo, 29, 81, 90, 36, 0, 0, frameworkLogo.getWidth(), frameworkLogo.getHeight());

    g.setColour (juce::Colours::black);
    g.drawImage (makerLogo, 5, 177, 138, 32, 0, 0, makerLogo.getWidth(), makerLogo.getHeight());
}

void About::focusLost (FocusChangeType)
{
}

void About::resized()
{
    titleLabel->setBounds (168, 24, 150, 24);
    firstNameLabel->setBounds (168, 56, 264, 24);
    firstRolesLabel->setBounds (176, 80, 150, 64);
    secondNameLabel->setBounds (168, 152, 240, 24);
    secondRolesLabel->setBounds (176, 176, 150, 64);
    // Centres the 232-wide link: at a width of 450 the left edge is 225 - 116 = 109.
    siteLink->setBounds (proportionOfWidth (0.5f) - 116, 272, 232, 24);
}
