/*
 * Implements the bottom bar. The constructor builds the logo and menu image buttons, and resized
 * puts them at the bar's two ends. A logo click opens a web page at once. A menu click shows an
 * asynchronous popup menu, and the chosen id goes to performMenuItem. Pages come from pageFor and
 * the manual path from manualFile, and both are opened through the public openWebPage and
 * openDocument function members. The constructor points these at the default browser and the
 * system document opener, and callers can reassign them. The popup is drawn by a shared LNF, which
 * the menu's callback also holds.
 */
#include "editor/ZQBar.h"

#include "CorvexResources.h"

namespace
{
// Both roots end in a slash, so pageFor can append sub-paths such as "plugins/" without adding a
// separator.
const char* const distributorRoot = "https://brevant.example/";
const char* const makerRoot = "https://tolvar.example/";
// pageFor appends this after "plugins/" or "downloads/" to form the product info and update pages.
const char* const productSlug = "tolvar_corvex";

// The plug-in's name, as the strip processor reports it; it names the manual's folder and file.
const char* const productName = "Tolvar Corvex";

// drawPopupMenuItem draws a separator as two one-pixel lines: first the dark colour, then the
// light one just below it.
constexpr juce::uint32 separatorDarkArgb = 0x33000000;
constexpr juce::uint32 separatorLightArgb = 0x66FFFFFF;
// The constructor stores this as the menu's backgroundColourId. drawPopupMenuBackground does not
// read it: it fills with LNF::backgroundArgb.
constexpr juce::uint32 menuBackgroundArgb = 0x00000000;
// drawPopupMenuItem reads this back through highlightedBackgroundColourId to build its highlight
// gradient.
constexpr juce::uint32 menuHighlightArgb = 0xFF626C77;

// Normal and over: the plain picture; down: the "_on" picture. The whole rectangle takes clicks.
void setBarImages (juce::ImageButton& button, const juce::Image& normal, const juce::Image& down)
{
    // The three flags: the button is not resized to fit the image, so the bounds from resized()
    // are kept; images are rescaled to those bounds; and image proportions are preserved.
    button.setImages (false, true, true,
                      normal, 1.0f, juce::Colour (0x00000000),
                      juce::Image(), 1.0f, juce::Colour (0x00000000),
                      down, 1.0f, juce::Colour (0x00000000),
                      0.0f);
}
} // namespace

//==============================================================================
ZQBar::LNF::LNF() = default;
ZQBar::LNF::~LNF() = default;

// Fills the whole menu rectangle with the LNF's own colour and corner radius. The colour id set in
// the constructor plays no part.
void ZQBar::LNF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (backgroundArgb));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerRadius);
}

void ZQBar::LNF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                    bool isSeparator, bool isActive, bool isHighlighted,
                                    bool isTicked, bool hasSubMenu, const juce::String& text,
                                    const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                    const juce::Colour* textColourToUse)
{
    // A separator gets no text, icon or highlight. It returns after drawing its two lines.
    if (isSeparator)
    {
        auto r = area.reduced (2, 0);
        // Moves the lines to the middle of the row. For a 20 px row, 9 rows are skipped, so the
        // lines fall on rows 9 and 10. jmax stops a negative skip when the row is under 2 px high.
        r.removeFromTop (juce::jmax (0, r.getHeight() / 2 - 1));

        g.setColour (juce::Colour (separatorDarkArgb));
        g.fillRect (r.removeFromTop (1));

        g.setColour (juce::Colour (separatorLightArgb));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    const auto textColour = textColourToUse != nullptr ? *textColourToUse
                                                       : findColour (juce::PopupMenu::textColourId);
    // r is inset by one pixel for the contents only. The highlight below still fills the full
    // area.
    auto r = area.reduced (1);

    if (isHighlighted)
    {
        const auto c = findColour (juce::PopupMenu::highlightedBackgroundColourId);

        // The gradient runs from a brighter shade at the top of r down to the base highlight
        // colour at its bottom.
        g.setGradientFill (juce::ColourGradient (c.brighter (0.4f), 0.0f, (float) r.getY(),
                                                 c, 0.0f, (float) r.getBottom(), false));
        g.fillRect (area);

        if (area.getWidth() > 0)
        {
            g.setColour (c.darker (0.4f).withMultipliedAlpha (0.5f));
            // A darker, half-transparent line along the top edge of the highlighted row.
            g.drawHorizontalLine (area.getY(), (float) area.getX(), (float) area.getRight());
        }

        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour);
    }

    // The opacity is set after the colour, so it dims whichever colour was chosen above. It
    // applies to the tick, arrow, text and shortcut drawn afterwards.
    if (! isActive)
        g.setOpacity (0.3f);

    auto font = getPopupMenuFont();
    // Caps the font at the row height divided by 1.3. For a 26 px row the cap is 20 px, so a 24 px
    // menu font is shrunk to 20.
    const auto maxFontHeight = (float) area.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // The icon or tick square is 5/4 of the row height wide, then inset by 3. For r 22 px high, 27
    // px are taken from the left, leaving a 21 x 16 area.
    const auto iconArea = r.removeFromLeft ((r.getHeight() * 5) / 4).reduced (3).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    if (hasSubMenu)
    {
        // The arrow size comes from the unshrunk menu font's ascent, so it does not follow the
        // height cap above.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        // Takes arrowH pixels off the right of r. The triangle points right and is 0.6 * arrowH
        // wide.
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path arrow;
        arrow.addTriangle (x, halfH - arrowH * 0.5f,
                           x, halfH + arrowH * 0.5f,
                           x + arrowH * 0.6f, halfH);
        g.fillPath (arrow);
    }

    r.removeFromRight (3);
    // Draws the label on one line, left-aligned in whatever is left of r after the icon, arrow and
    // 3 px gap.
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1, 0.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        // The shortcut is drawn right-aligned in the same rectangle as the label, with a font 0.75
        // times as high and slightly narrowed.
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

//==============================================================================
ZQBar::ZQBar()
{
    // Both defaults return whether the launch succeeded. Callers in this file ignore that result.
    openWebPage = [] (const juce::URL& url) { return url.launchInDefaultBrowser(); };
    openDocument = [] (const juce::String& path, const juce::String& parameters)
    {
        return juce::Process::openDocument (path, parameters);
    };

    logoButton = std::make_unique<juce::ImageButton> ("new button");
    addAndMakeVisible (logoButton.get());
    logoButton->addListener (this);
    setBarImages (*logoButton,
                  images.get (CorvexResources::resource_ZQBar_zqbar_brandlogo_png,
                              CorvexResources::resource_ZQBar_zqbar_brandlogo_pngSize),
                  images.get (CorvexResources::resource_ZQBar_zqbar_brandlogo_on_png,
                              CorvexResources::resource_ZQBar_zqbar_brandlogo_on_pngSize));

    menuButton = std::make_unique<juce::ImageButton> ("new button");
    addAndMakeVisible (menuButton.get());
    menuButton->addListener (this);
    setBarImages (*menuButton,
                  images.get (CorvexResources::resource_ZQBar_zqbar_menu_png,
                              CorvexResources::resource_ZQBar_zqbar_menu_pngSize),
                  images.get (CorvexResources::resource_ZQBar_zqbar_menu_on_png,
                              CorvexResources::resource_ZQBar_zqbar_menu_on_pngSize));

    // 600 is only a starting width: resized() places the menu button from the actual width.
    setSize (600, barHeight);

    // Held by shared_ptr so that an open menu's callback can keep the look-and-feel alive after
    // the bar is gone.
    menuLookAndFeel = std::make_shared<LNF>();
    menuLookAndFeel->setColour (juce::PopupMenu::backgroundColourId, juce::Colour (menuBackgroundArgb));
    menuLookAndFeel->setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (menuHighlightArgb));
}

ZQBar::~ZQBar()
{
    // The buttons are released before the look-and-feel. An open menu still holds its own copy of
    // the shared pointer.
    logoButton = nullptr;
    menuButton = nullptr;
    menuLookAndFeel = nullptr;
}

void ZQBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void ZQBar::resized()
{
    // Logo: a 114 x 24 area at the left edge. Menu button: a 24 px square flush right, for example
    // x = 916 in a 940 px wide bar.
    logoButton->setBounds (0, 0, logoWidth, barHeight);
    menuButton->setBounds (getWidth() - barHeight, 0, barHeight, barHeight);
}

void ZQBar::buttonClicked (juce::Button* button)
{
    if (button == logoButton.get())
    {
        // The logo shares the page of the "website" menu item.
        openWebPage (pageFor (distributorSiteId));
    }
    else if (button == menuButton.get())
    {
        // Asynchronous: a host runs the editor in its own event loop, so no loop of ours may
        // run inside it. The host may delete the bar while the menu is open; the menu then
        // closes and its result is dropped. The look-and-feel lives until the menu is gone.
        juce::Component::SafePointer<ZQBar> alive (this);
        // Copying the shared_ptr into the lambda keeps the LNF alive as long as the menu callback
        // exists.
        auto lookAndFeel = menuLookAndFeel;

        createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (menuButton.get()),
                                    [alive, lookAndFeel] (int chosen)
                                    {
                                        // The SafePointer turns null if the bar is deleted, so a
                                        // late result is dropped rather than sent to a dead
                                        // object.
                                        if (alive != nullptr)
                                            alive->performMenuItem (chosen);
                                    });
    }
}

juce::PopupMenu ZQBar::createMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (menuLookAndFeel.get());

    // The item ids are the MenuItemId values, so performMenuItem can switch on them directly.
    menu.addItem (openManualId, "Open Manual...", true, false);
    menu.addSeparator();
    menu.addItem (productInfoId, "Product Info...", true, false);
    menu.addItem (downloadUpdatesId, "Download Updates...", true, false);
    menu.addItem (distributorSiteId, "Brevant Website...", true, false);
    menu.addItem (makerSiteId, "Tolvar Plugins Website...", true, false);
    return menu;
}

void ZQBar::performMenuItem (int itemId)
{
    // Dismissing the menu yields 0, which falls to the default case and does nothing.
    switch (itemId)
    {
        case openManualId:
            openManual (manualFile());
            break;

        case productInfoId:
        case downloadUpdatesId:
        case distributorSiteId:
        case makerSiteId:
            openWebPage (pageFor (itemId));
            break;

        default:
            break;
    }
}

void ZQBar::openManual (const juce::File& manual)
{
    // A missing manual is ignored silently; nothing is shown to the user.
    if (manual.existsAsFile())
        openDocument (manual.getFullPathName(), {});
}

juce::URL ZQBar::pageFor (int itemId)
{
    const juce::String distributor (distributorRoot);

    switch (itemId)
    {
        case productInfoId:     return juce::URL (distributor + "plugins/" + productSlug);
        case downloadUpdatesId: return juce::URL (distributor + "downloads/" + productSlug);
        case distributorSiteId: return juce::URL (distributor);
        case makerSiteId:       return juce::URL (makerRoot);
        // Callers in this file pass only the four page ids, so the empty URL is reached only from
        // other callers.
        default:                return {};
    }
}

juce::File ZQBar::manualFile()
{
    const juce::String name (productName);

    // The product name is used twice: as the folder inside the vendor folder, and as the stem of
    // the PDF's file name.
    return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
               .getChildFile ("Brevant/" + name + "/" + name + " Manual.pdf");
}
