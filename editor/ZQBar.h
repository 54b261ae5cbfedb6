#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/EditorImages.h"

#include <functional>
#include <memory>

// The black bar along the bottom of the editor: the distributor's logo at the left opens its
// home page, the question mark at the right pops up a menu with the manual and the web pages
// (asynchronously: the bar never runs a modal loop).
class ZQBar : public juce::Component,
              public juce::Button::Listener
{
public:
    // Look-and-feel of the bar's popup menu: a light rounded background and items highlighted
    // with a vertical gradient.
    class LNF : public juce::LookAndFeel_V3
    {
    public:
        LNF();
        ~LNF() override;

        void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                bool isSeparator, bool isActive, bool isHighlighted,
                                bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColourToUse) override;

        static constexpr juce::uint32 backgroundArgb = 0xFFFCFCFC;
        static constexpr float cornerRadius = 5.0f;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LNF)
    };

    // Menu item ids (0 is "nothing chosen").
    enum MenuItemId
    {
        openManualId = 1,
        productInfoId,
        downloadUpdatesId,
        distributorSiteId,
        makerSiteId
    };

    static constexpr int barHeight = 24;
    static constexpr int logoWidth = 114;

    ZQBar();
    ~ZQBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    // The menu the question mark pops up, drawn by menuLookAndFeel.
    juce::PopupMenu createMenu();

    // Acts on the id the menu returned; any other id does nothing.
    void performMenuItem (int itemId);

    // Opens the manual with the document opener when it exists and is a file.
    void openManual (const juce::File& manual);

    // The web page of a menu item (or of the logo, distributorSiteId); empty for other ids.
    static juce::URL pageFor (int itemId);

    // <applications folder>/Brevant/Tolvar Corvex/Tolvar Corvex Manual.pdf
    static juce::File manualFile();

    // How pages and documents are opened (the default browser and the system's document opener).
    std::function<bool (const juce::URL&)> openWebPage;
    std::function<bool (const juce::String& path, const juce::String& parameters)> openDocument;

    std::unique_ptr<juce::ImageButton> logoButton;
    std::unique_ptr<juce::ImageButton> menuButton;
    std::shared_ptr<LNF> menuLookAndFeel; // shared with an open menu, which may outlive the bar

private:
    EditorImages images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZQBar)
};
