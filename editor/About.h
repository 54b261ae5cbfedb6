#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/EditorImages.h"

#include <memory>

// Credits box of the editor, 450 x 300 with rounded corners: background picture, two logos,
// the product title with its version, two credit blocks and the maker's web-site link. Its
// owner shows it; a click anywhere on it (outside the link) hides it again.
class About : public juce::Component
{
public:
    About();
    ~About() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;

    static constexpr int boxWidth = 450;
    static constexpr int boxHeight = 300;
    static constexpr float cornerSize = 20.0f;

    static const char* const siteAddress;
    static const char* const versionText;

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> firstNameLabel;
    std::unique_ptr<juce::Label> firstRolesLabel;
    std::unique_ptr<juce::Label> secondNameLabel;
    std::unique_ptr<juce::Label> secondRolesLabel;
    std::unique_ptr<juce::HyperlinkButton> siteLink;

    juce::Image backgroundImage;
    juce::Image frameworkLogo;
    juce::Image makerLogo;

private:
    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (About)
};
