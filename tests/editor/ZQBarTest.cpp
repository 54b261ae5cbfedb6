// The bar along the bottom of the editor: its two buttons, its menu and what the items open,
// and the look-and-feel that draws the menu.

#include "Snapshot.h"
#include "MessageLoop.h"
#include "XErrors.h"
#include "editor/ZQBar.h"

#include "CorvexResources.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// What the bar tried to open, instead of a browser or a document viewer.
struct OpenedLog
{
    // Replaces both of the bar's hooks with recorders that capture this, so the log must outlive
    // every call the bar makes through them; each hook reports success by returning true.
    explicit OpenedLog (ZQBar& bar)
    {
        bar.openWebPage = [this] (const juce::URL& url) { pages.add (url.toString (true)); return true; };
        bar.openDocument = [this] (const juce::String& path, const juce::String& parameters)
        {
            // Path and parameters are joined with "|", so a call with empty parameters logs the
            // path followed by a lone "|", as the manual test expects.
            documents.add (path + "|" + parameters);
            return true;
        };
    }

    // Filled in call order; tests clear them between cases so each check sees only the result of
    // one action.
    juce::StringArray pages, documents;
};

// An unreadable or empty buffer decodes to an invalid (null) image, which the tests reject with
// isValid before comparing.
juce::Image decoded (const void* data, int size) { return juce::ImageFileFormat::loadFrom (data, (size_t) size); }

// Pixel-exact comparison: differing bounds fail at once, otherwise every pixel is read with
// getPixelAt, so two null images (both with empty bounds) compare equal.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Cleared ARGB image, so any pixel still at alpha 0 after drawing was never painted.
juce::Image transparent (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

// Checks the half-open column range [x0, x1) of row y for any pixel with non-zero alpha; an empty
// range (x0 >= x1) counts as empty.
bool rowIsEmpty (const juce::Image& image, int y, int x0, int x1)
{
    for (int x = x0; x < x1; ++x)
        if (image.getPixelAt (x, y).getAlpha() != 0)
            return false;
    return true;
}

// Each channel is checked on its own within the tolerance, so a miss reports that channel alone
// and the test goes on.
void expectNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance);
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance);
}
} // namespace

//==============================================================================
TEST (ZQBar, ButtonsSitAtBothEndsWhateverTheWidth)
{
    ZQBar bar;
    EXPECT_EQ (bar.getWidth(), 600);
    EXPECT_EQ (bar.getHeight(), 24);

    // The widths go up, down and past the default, so the layout must follow every resize; at 940
    // the menu button spans x 916 to 939 while the logo stays at 0 to 113.
    for (int width : { 940, 600, 300, 1200 })
    {
        SCOPED_TRACE (width);
        bar.setSize (width, 24);
        EXPECT_EQ (bar.logoButton->getBounds(), juce::Rectangle<int> (0, 0, 114, 24));
        EXPECT_EQ (bar.menuButton->getBounds(), juce::Rectangle<int> (width - 24, 0, 24, 24));
    }

    // Both buttons carry the same generic name, so the tests tell them apart by pointer, never by
    // name.
    EXPECT_EQ (bar.logoButton->getName(), juce::String ("new button"));
    EXPECT_EQ (bar.menuButton->getName(), juce::String ("new button"));
    EXPECT_TRUE (bar.logoButton->isVisible());
    EXPECT_TRUE (bar.menuButton->isVisible());

    // The bar draws with the look-and-feel it inherits; the menu's is only for the menu.
    EXPECT_EQ (&bar.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
    // Neither the bar nor its button uses the menu's look-and-feel; the asynchronous test finds it
    // only on the shown popup.
    EXPECT_EQ (&bar.menuButton->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
}

TEST (ZQBar, ButtonsShowTheirOnPictureOnlyWhileHeldDown)
{
    ZQBar bar;

    struct Case { juce::ImageButton* button; juce::Image normal, down; };
    // Each button's expected pictures, decoded from the embedded resources; both must be valid, or
    // sameImage would pass trivially on two null images.
    const Case cases[] {
        { bar.logoButton.get(),
          decoded (CorvexResources::resource_ZQBar_zqbar_brandlogo_png, CorvexResources::resource_ZQBar_zqbar_brandlogo_pngSize),
          decoded (CorvexResources::resource_ZQBar_zqbar_brandlogo_on_png, CorvexResources::resource_ZQBar_zqbar_brandlogo_on_pngSize) },
        { bar.menuButton.get(),
          decoded (CorvexResources::resource_ZQBar_zqbar_menu_png, CorvexResources::resource_ZQBar_zqbar_menu_pngSize),
          decoded (CorvexResources::resource_ZQBar_zqbar_menu_on_png, CorvexResources::resource_ZQBar_zqbar_menu_on_pngSize) },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.normal.isValid());
        ASSERT_TRUE (c.down.isValid());
        EXPECT_TRUE (sameImage (c.button->getNormalImage(), c.normal));
        EXPECT_TRUE (sameImage (c.button->getOverImage(), c.normal));   // no picture of its own
        // Guards against a down picture equal to the normal one, which would let the down check
        // pass with no visible change.
        EXPECT_FALSE (sameImage (c.normal, c.down));
        EXPECT_TRUE (sameImage (c.button->getDownImage(), c.down));
    }

    // Twice the widths of the button bounds checked above: 228 for the 114-wide logo, 48 for the
    // 24-wide menu button.
    EXPECT_EQ (cases[0].normal.getWidth(), 228);
    EXPECT_EQ (cases[1].normal.getWidth(), 48);

    // The whole rectangle takes clicks, transparent pixels included.
    bar.setSize (940, 24);
    bar.setVisible (true);
    // (113, 23) is the logo's last pixel, (916, 0) the menu button's first at width 940 (940 -
    // 24), and (500, 12) lies between them on the bar itself.
    EXPECT_EQ (bar.getComponentAt (113, 23), bar.logoButton.get());
    EXPECT_EQ (bar.getComponentAt (916, 0), bar.menuButton.get());
    EXPECT_EQ (bar.getComponentAt (500, 12), &bar);
}

TEST (ZQBar, PaintsBlackUnderItsButtons)
{
    ZQBar bar;
    bar.setSize (940, 24);
    // The snapshot includes children, but column 500 lies between both buttons, so only the bar's
    // own fill shows in its top, middle and bottom rows.
    const auto shot = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);

    EXPECT_EQ (shot.getPixelAt (500, 12), juce::Colours::black);
    EXPECT_EQ (shot.getPixelAt (500, 0), juce::Colours::black);
    EXPECT_EQ (shot.getPixelAt (500, 23), juce::Colours::black);
}

TEST (ZQBar, MenuListsTheManualAndFourPages)
{
    ZQBar bar;
    const auto menu = bar.createMenu();

    struct Expected { int id; const char* text; bool separator; };
    // Listed top to bottom in iterator order; separators carry no id or text, so only their flag
    // is checked.
    const std::vector<Expected> expected {
        { 1, "Open Manual...", false },
        { 0, "", true },
        { 2, "Product Info...", false },
        { 3, "Download Updates...", false },
        { 4, "Brevant Website...", false },
        { 5, "Tolvar Plugins Website...", false },
    };

    size_t n = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++n)
    {
        // Stops the loop before expected[n] is read past its end when the menu has extra items.
        ASSERT_LT (n, expected.size());
        const auto& item = it.getItem();
        SCOPED_TRACE (n);
        EXPECT_EQ (item.isSeparator, expected[n].separator);

        if (! expected[n].separator)
        {
            EXPECT_EQ (item.itemID, expected[n].id);
            EXPECT_EQ (item.text, juce::String (expected[n].text));
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
            EXPECT_EQ (item.subMenu, nullptr);
            EXPECT_EQ (item.image, nullptr);
            EXPECT_TRUE (item.shortcutKeyDescription.isEmpty());
        }
    }

    // Catches a menu with fewer items than expected, which the loop alone would let pass.
    EXPECT_EQ (n, expected.size());
}

TEST (ZQBar, MenuItemsOpenTheirPages)
{
    ZQBar bar;
    OpenedLog opened (bar);

    // Both site pages end in "/", so appending a path such as "plugins/..." gives exactly one
    // slash between root and path.
    const auto root = ZQBar::pageFor (ZQBar::distributorSiteId).toString (true);
    const auto maker = ZQBar::pageFor (ZQBar::makerSiteId).toString (true);
    ASSERT_TRUE (root.startsWith ("https://") && root.endsWith ("/"));
    ASSERT_TRUE (maker.startsWith ("https://") && maker.endsWith ("/"));
    EXPECT_NE (root, maker);

    struct Case { int id; juce::String page; };
    // Comparing whole arrays means each id must open exactly one page; a second, duplicate open
    // fails too.
    const Case cases[] {
        { ZQBar::productInfoId, root + "plugins/tolvar_corvex" },
        { ZQBar::downloadUpdatesId, root + "downloads/tolvar_corvex" },
        { ZQBar::distributorSiteId, root },
        { ZQBar::makerSiteId, maker },
    };

    for (const auto& c : cases)
    {
        opened.pages.clear();
        bar.performMenuItem (c.id);
        EXPECT_EQ (opened.pages, juce::StringArray (c.page)) << c.id;
    }

    // The logo opens the distributor's home page.
    opened.pages.clear();
    // Called directly, as the framework does after a click, to reach the listener without any
    // mouse events.
    bar.buttonClicked (bar.logoButton.get());
    EXPECT_EQ (opened.pages, juce::StringArray (root));

    // A dismissed menu (0), an unknown id or a foreign button opens nothing.
    opened.pages.clear();
    juce::TextButton stranger;
    // 0 is what a dismissed popup returns; 6 is one past the last item id and -1 lies below all of
    // them.
    bar.performMenuItem (0);
    bar.performMenuItem (6);
    bar.performMenuItem (-1);
    // A button the bar doesn't own must be ignored rather than treated as one of its own.
    bar.buttonClicked (&stranger);
    EXPECT_TRUE (opened.pages.isEmpty());
    EXPECT_TRUE (opened.documents.isEmpty());
}

// The question mark shows the menu without a loop of its own: the click returns with the menu
// open, the chosen item acts later, and a bar deleted before then receives nothing.
TEST (ZQBar, MenuIsShownAsynchronouslyAndSurvivesTheBarsDeletion)
{
    // Runs the message loop for 100 ms so queued callbacks, such as the menu's result and its
    // window's teardown, get delivered.
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (100); };
    // Topmost modal component: the popup window while the menu is shown, otherwise null.
    const auto openMenu = [] { return juce::ModalComponentManager::getInstance()->getModalComponent (0); };

    // The menu needs a window, so a display.
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    // Kept for the whole test so X errors raised by the bar's window and the popup's don't end the
    // process.
    const editortest::IgnoredXErrors hostLikeXErrorHandling;

    auto bar = std::make_unique<ZQBar>();
    OpenedLog opened (*bar);
    bar->setBounds (0, 565, 940, 24);
    // Gives the bar its own desktop window, so the popup has a real peer to open beside.
    bar->addToDesktop (0);
    bar->setVisible (true);

    // Chooses the third item down ("Download Updates...") with the keys, in the shown menu.
    const auto chooseThirdItem = [&]
    {
        // Returns at once with the popup modal; the chosen item's action waits for the message
        // loop.
        bar->buttonClicked (bar->menuButton.get());
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        EXPECT_EQ (&menu->getLookAndFeel(), bar->menuLookAndFeel.get());
        // From no highlight, the first Down selects the first item and navigation skips the
        // separator, so three Downs land on the third item, on the fourth row.
        for (int i = 0; i < 3; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    };

    chooseThirdItem();
    // Return only schedules the result: nothing opens until the loop runs.
    EXPECT_TRUE (opened.pages.isEmpty());
    // Waits until the page is logged and the menu is gone, so neither check below depends on which
    // is delivered first.
    testloop::runUntil ([&] { return ! opened.pages.isEmpty() && openMenu() == nullptr; });
    EXPECT_EQ (opened.pages, juce::StringArray (ZQBar::pageFor (ZQBar::downloadUpdatesId).toString (true)));
    EXPECT_EQ (openMenu(), nullptr);

    // Escape dismisses it: nothing opens.
    opened.pages.clear();
    bar->buttonClicked (bar->menuButton.get());
    ASSERT_NE (openMenu(), nullptr);
    openMenu()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    testloop::runUntil ([&] { return openMenu() == nullptr; });
    // Further pumping gives any late result time to show up before asserting that nothing opened.
    pump();
    EXPECT_EQ (openMenu(), nullptr);
    EXPECT_TRUE (opened.pages.isEmpty());

    // The host closes the editor between the choice and its delivery: nothing acts.
    chooseThirdItem();
    // Deleting the bar while the choice is still pending; its later delivery must find the bar
    // gone and do nothing.
    bar.reset();
    pump();
    EXPECT_EQ (openMenu(), nullptr);
    EXPECT_TRUE (opened.pages.isEmpty());
    EXPECT_TRUE (opened.documents.isEmpty());
}

TEST (ZQBar, ManualIsLookedUpInTheApplicationsFolder)
{
    // Rooted at the platform's global applications folder, so the expected path differs from one
    // system to another; the three names fix the folder, sub-folder and file.
    const auto expected = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                              .getChildFile ("Brevant")
                              .getChildFile ("Tolvar Corvex")
                              .getChildFile ("Tolvar Corvex Manual.pdf");
    EXPECT_EQ (ZQBar::manualFile(), expected);
}

TEST (ZQBar, OpenManualOnlyWhenTheFileExists)
{
    ZQBar bar;
    OpenedLog opened (bar);

    // Not installed here: the item does nothing, shows nothing, opens no page instead.
    if (! ZQBar::manualFile().exists())
    {
        // Checked only when no manual is installed, since an installed one would rightly be
        // opened.
        bar.performMenuItem (ZQBar::openManualId);
        EXPECT_TRUE (opened.documents.isEmpty());
        EXPECT_TRUE (opened.pages.isEmpty());
    }

    // Used only for its unique name: the file itself is never written, and the name becomes a
    // directory.
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    // An existing directory is not a document, so nothing may open; next comes a path that doesn't
    // exist at all.
    bar.openManual (folder);
    EXPECT_TRUE (opened.documents.isEmpty());

    bar.openManual (folder.getChildFile ("missing.pdf"));
    EXPECT_TRUE (opened.documents.isEmpty());

    const auto manual = folder.getChildFile ("Tolvar Corvex Manual.pdf");
    // A short PDF header as content; the hook records the full path with empty parameters, hence
    // the trailing "|".
    ASSERT_TRUE (manual.replaceWithText ("%PDF-1.4"));
    bar.openManual (manual);
    EXPECT_EQ (opened.documents, juce::StringArray (manual.getFullPathName() + "|"));
    EXPECT_TRUE (opened.pages.isEmpty());

    // Removes the folder and the file written inside it.
    folder.deleteRecursively();
}

//==============================================================================
TEST (ZQBarLNF, MenuColours)
{
    ZQBar bar;
    auto& lnf = *bar.menuLookAndFeel;

    // Alpha 0: this colour id contributes no fill of its own.
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0x00000000));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xFF626C77));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::textColourId), juce::Colour (0xFF000000));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (lnf.getPopupMenuFont().getHeight(), 17.0f);
}

TEST (ZQBarLNF, BackgroundIsALightRoundedRectangle)
{
    // Constructed without a bar, so the drawing is tested apart from the colours the bar sets.
    ZQBar::LNF lnf;
    auto image = transparent (120, 60);
    {
        juce::Graphics g (image);
        lnf.drawPopupMenuBackground (g, 120, 60);
    }

    // Centre and the middles of the top and left edges are fully covered; only the corners are
    // cut.
    EXPECT_EQ (image.getPixelAt (60, 30), juce::Colour (0xFFFCFCFC));
    EXPECT_EQ (image.getPixelAt (60, 0), juce::Colour (0xFFFCFCFC));
    EXPECT_EQ (image.getPixelAt (0, 30), juce::Colour (0xFFFCFCFC));

    // Corners stay clear (radius 5), so the window behind shows through.
    for (auto corner : { juce::Point<int> (0, 0), juce::Point<int> (119, 0), juce::Point<int> (0, 59), juce::Point<int> (119, 59) })
        EXPECT_LT (image.getPixelAt (corner.x, corner.y).getAlpha(), 0x80) << corner.toString();
}

TEST (ZQBarLNF, SeparatorIsADarkRowAboveALightRow)
{
    struct Case { int height; int darkRow; };
    // The dark row is height / 2 - 1, so 4 for 10 and 2 for 7, held at 0 for heights 2 and 1; at
    // height 1 the light row would fall outside the item and isn't expected.
    const Case cases[] { { 10, 4 }, { 7, 2 }, { 2, 0 }, { 1, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        const int width = 100;
        ZQBar::LNF lnf;
        auto image = transparent (width, c.height + 2);
        {
            juce::Graphics g (image);
            g.setOrigin (0, 1);   // one spare row above and below the item
            // Drawn as a separator (first flag true) with empty text and no colours or icon.
            lnf.drawPopupMenuItem (g, { 0, 0, width, c.height }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        }

        for (int y = 0; y < c.height + 2; ++y)
        {
            // Item coordinates: rows -1 and height are the spare rows, which must stay clear so
            // drawing outside the item is caught.
            const int row = y - 1;

            // Height 1: darkRow + 1 = 1 is not below 1, so only the dark row is expected.
            if (row == c.darkRow || (row == c.darkRow + 1 && row < c.height))
            {
                // Dark row black at alpha 0x33, light row white at 0x66; drawn on a transparent
                // image, each pixel equals its colour exactly.
                const auto expected = juce::Colour (row == c.darkRow ? 0x33000000 : 0x66FFFFFF);
                // Two columns at each side stay clear: the lines run from x = 2 to width - 3
                // inclusive.
                EXPECT_TRUE (rowIsEmpty (image, y, 0, 2)) << row;
                EXPECT_TRUE (rowIsEmpty (image, y, width - 2, width)) << row;

                for (int x = 2; x <= width - 3; ++x)
                    ASSERT_EQ (image.getPixelAt (x, y), expected) << "row " << row << " column " << x;
            }
            else
            {
                EXPECT_TRUE (rowIsEmpty (image, y, 0, width)) << "row " << row;
            }
        }
    }
}

TEST (ZQBarLNF, HighlightedItemFillsItsWholeAreaWithAGradient)
{
    const int width = 200, height = 22;
    ZQBar bar;
    auto& lnf = *bar.menuLookAndFeel;
    const auto c = juce::Colour (0xFF626C77);

    auto image = transparent (width, height);
    {
        juce::Graphics g (image);
        // Not a separator, active, highlighted, not ticked, no submenu.
        lnf.drawPopupMenuItem (g, { 0, 0, width, height }, false, true, true, false, false,
                               "Product Info...", {}, nullptr, nullptr);
    }

    // Every row is painted, no margin.
    for (int y = 0; y < height; ++y)
        for (int x : { 0, 5, width - 1 })
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;

    // Left of the text (the icon column): the gradient from c.brighter(0.4) at the top of the
    // inner area (row 1) to c at its bottom (row 21).
    expectNear (image.getPixelAt (5, 1), c.brighter (0.4f), 2);
    expectNear (image.getPixelAt (5, height - 1), c, 2);
    // Row 11 is midway between rows 1 and 21, so it gets the half-way mix; the wider tolerance
    // allows for gradient rounding.
    expectNear (image.getPixelAt (5, 11), c.brighter (0.4f).interpolatedWith (c, 0.5f), 3);

    // The top row carries a line of c.darker(0.4) at half opacity over the gradient.
    expectNear (image.getPixelAt (5, 0), c.brighter (0.4f).interpolatedWith (c.darker (0.4f), 0.5f), 3);

    // The text is white.
    bool hasWhite = false;
    // Searches from x = 28, past the icon column, until the first pure white pixel.
    for (int y = 0; y < height && ! hasWhite; ++y)
        for (int x = 28; x < width && ! hasWhite; ++x)
            hasWhite = image.getPixelAt (x, y) == juce::Colours::white;
    EXPECT_TRUE (hasWhite);
}

TEST (ZQBarLNF, PlainItemPaintsOnlyItsText)
{
    const int width = 200, height = 22;
    ZQBar bar;
    auto& lnf = *bar.menuLookAndFeel;

    // The same item drawn active and inactive; neither is highlighted, so no background may
    // appear.
    for (bool active : { true, false })
    {
        SCOPED_TRACE (active);
        auto image = transparent (width, height);
        {
            juce::Graphics g (image);
            lnf.drawPopupMenuItem (g, { 0, 0, width, height }, false, active, false, false, false,
                                   "Open Manual...", {}, nullptr, nullptr);
        }

        // Nothing outside the text: the top and bottom rows and the icon column stay clear.
        EXPECT_TRUE (rowIsEmpty (image, 0, 0, width));
        EXPECT_TRUE (rowIsEmpty (image, height - 1, 0, width));
        // The first 24 columns form the icon column, which a plain item leaves empty.
        for (int y = 0; y < height; ++y)
            ASSERT_TRUE (rowIsEmpty (image, y, 0, 24)) << y;

        // Black text, at 0.3 opacity when inactive.
        int darkest = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 24; x < width; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Holds for every pixel, clear ones included (all channels 0), so any tint other
                // than black fails.
                EXPECT_LT (p.getRed(), 20);
                darkest = juce::jmax (darkest, (int) p.getAlpha());
            }

        // 0.3 opacity is 0.3 * 255 = 76.5, so the strongest text pixel is expected near 77.
        if (active)
            EXPECT_EQ (darkest, 255);
        else
            EXPECT_NEAR (darkest, 77, 2);
    }
}

TEST (ZQBarLNF, SnapshotOfTheMenu)
{
    ZQBar bar;
    auto& lnf = *bar.menuLookAndFeel;
    const auto menu = bar.createMenu();

    // The menu as its window draws it, item 2 under the mouse, over a mid-grey ground.
    const int width = 220, itemHeight = 24, separatorHeight = 10;
    // Four pixels of padding above and below five items and one separator: 4 + 120 + 10 + 4 = 138.
    const int height = 4 + 5 * itemHeight + separatorHeight + 4;

    // Painted at twice the size through a scale transform, into a 440 by 276 sheet.
    juce::Image sheet (juce::Image::ARGB, width * 2, height * 2, true);
    {
        juce::Graphics g (sheet);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        // A mid-grey ground, so the background's transparent corners show up in the picture.
        g.fillAll (juce::Colour (0xff5a5d61));
        lnf.drawPopupMenuBackground (g, width, height);

        int y = 4;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            const int h = item.isSeparator ? separatorHeight : itemHeight;
            // Saves and restores around each item so its clip and origin don't carry over to the
            // next.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (0, y, width, h);
            g.setOrigin (0, y);
            // Highlights id 2, the first item after the separator.
            lnf.drawPopupMenuItem (g, { 0, 0, width, h }, item.isSeparator, item.isEnabled, item.itemID == 2,
                                   item.isTicked, false, item.text, {}, nullptr, nullptr);
            y += h;
        }
    }

    // Compared with the stored reference picture named bar_menu.
    editortest::expectMatchesReference (sheet, "bar_menu");
}
