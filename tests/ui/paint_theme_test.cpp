// The paint themes: highlight cells and images, the banner with its mode strip, the pane
// captions, the theme image library.
#include "ui/active_mode.h"
#include "ui/command_bars.h"
#include "ui/custom_pane_theme.h"
#include "ui/dock_bar.h"
#include "ui/shell_images.h"
#include "ui/theme_images.h"
#include "ui/theme_looks.h"
#include "ui/toolbar_background_theme.h"
#include "tests/ui/ui_fixtures.h"

#include <QPainter>

using namespace shell;
using namespace shelltest;

namespace {

// Compares what the themes draw and choose with fixed values: highlight cells, image names and
// sizes, and single pixels of bars, banner and captions. paint() hands the drawing code an
// off-screen canvas filled with magenta, so a spot that was not painted does not pass for a theme
// colour. The mode colour comes through a process-wide callback, which ModeSource installs and
// removes around a test. The last test goes through real widgets and grabs them, where the earlier
// ones call the theme directly.
QImage paint(const QSize& size, const std::function<void(QPainter&)>& draw)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    draw(p);
    return img;
}

// The callback captures this object, so the destructor must remove it, and an instance must not be
// copied or moved. A test changes the mode by writing the field, because the callback reads it at
// each call.
struct ModeSource {
    unsigned mode = MODE_NONE;
    ModeSource() { SetActiveModeSource([this] { return mode; }); }
    ~ModeSource() { SetActiveModeSource({}); }
};

} // namespace

TEST(PaintTheme, HighlightCellFollowsTheStates)
{
    struct Case {
        bool enabled, popped, checked;
        // The cell is an index from 0 to 3 into a strip of four, and -1 stands for no highlight.
        int selected, pressed, cell;
    };
    // For an enabled control, pressed and selected together give cell 1, even when it is checked.
    // Checked alone gives 2 and checked with selected gives 3, while popped gives 2. Selected or
    // pressed alone gives 0, though a pressed value of 2 gives 1 by itself. A disabled control
    // gets no cell for selected 0 or 1, and cell 0 for 2 or for the popped row with 3.
    const QList<Case> cases = {
        {false, false, false, 0, 0, -1}, {false, false, false, 1, 0, -1}, {false, false, false, 2, 0, 0},
        {false, true, true, 3, 1, 0},    {true, true, false, 0, 0, 2},    {true, false, true, 1, 0, 3},
        {true, false, true, 0, 0, 2},    {true, false, true, 1, 1, 1},    {true, false, false, 0, 2, 1},
        {true, false, false, 1, 1, 1},   {true, false, false, 1, 0, 0},   {true, false, false, 0, 1, 0},
        {true, false, false, 0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CToolBarBackgroundTheme::HighlightCell(c.enabled, c.popped, c.checked, c.selected, c.pressed), c.cell)
            << c.enabled << c.popped << c.checked << c.selected << c.pressed;
}

TEST(PaintTheme, HighlightImageByBarAndHeight)
{
    EXPECT_EQ(CToolBarBackgroundTheme::HighlightImageName(BAR_MENU, 22), QStringLiteral("TOOLBARBUTTONS22"));
    EXPECT_EQ(CToolBarBackgroundTheme::HighlightImageName(BAR_TAB_BUTTONS, 32), QStringLiteral("TOOLBARBUTTONS22"));
    // The tab button bar changes its image between heights 32 and 33, so both sides of the limit
    // are checked.
    EXPECT_EQ(CToolBarBackgroundTheme::HighlightImageName(BAR_TAB_BUTTONS, 33), QStringLiteral("TOOLBARBUTTONS50"));
    EXPECT_EQ(CToolBarBackgroundTheme::HighlightImageName(BAR_TAB_BUTTONS, 50), QStringLiteral("TOOLBARBUTTONS50"));
    // The dark pane has an image of its own and does not take the one for height 50 that the tab
    // buttons get.
    EXPECT_EQ(CToolBarBackgroundTheme::HighlightImageName(BAR_DARK_PANE, 50), QStringLiteral("TOOLBARBUTTONSBLACKAQUA"));
    EXPECT_EQ(CToolBarBackgroundTheme::HighlightImageName(BAR_TREE_PANE, 22), QStringLiteral("TOOLBARBUTTONSDOCKPANEL"));
}

TEST(PaintTheme, ThemeImageLibraryHasEveryNamedImage)
{
    // Emptied first, so images left by an earlier test cannot hide a failing load.
    ThemeResourceImages::instance().reset();
    ASSERT_TRUE(LoadThemeResourceLibrary());
    for (const char* name : {"TOOLBARBUTTONS22", "TOOLBARBUTTONS50", "TOOLBARBUTTONSBLACKAQUA", "TOOLBARBUTTONSDOCKPANEL",
                             "MENUCHECKEDITEM", "MENUSELECTEDITEM22", "MENUSELECTEDITEM54", "MENUSELECTEDDISABLEDITEM22",
                             "MENUSELECTEDDISABLEDITEM54", "TOOLBARBUTTONDROPDOWNGLYPHBLACK"})
        EXPECT_FALSE(ThemeResourceImages::instance().image(QLatin1String(name)).isNull()) << name;
    EXPECT_TRUE(ThemeResourceImages::instance().image(QStringLiteral("NOSUCHIMAGE")).isNull());
    // A name that holds a path must not reach an image outside the library.
    EXPECT_TRUE(ThemeResourceImages::instance().image(QStringLiteral("../images/logo")).isNull());
    // A missing image or cell draws nothing.
    QImage target(10, 10, QImage::Format_RGB32);
    QPainter p(&target);
    EXPECT_FALSE(DrawThemeImage(&p, target.rect(), QImage(), 0, 4, QMargins()));
    const QImage strip = ThemeResourceImages::instance().image(QStringLiteral("TOOLBARBUTTONS22"));
    // Cells count from 0, so index 4 of 4 lies past the end, and 3 is the last one that draws.
    EXPECT_FALSE(DrawThemeImage(&p, target.rect(), strip, 4, 4, QMargins()));
    EXPECT_TRUE(DrawThemeImage(&p, target.rect(), strip, 3, 4, QMargins(3, 3, 3, 3)));
}

TEST(PaintTheme, ProgramImagesHaveTheirSizes)
{
    // The banner tests build on this size: the tile repeats every 32 columns and has 65 rows to
    // share between the menu bar and the bar below it.
    EXPECT_EQ(LoadImageResource(IDB_BANNER_TILE).size(), QSize(32, 65));
    EXPECT_EQ(LoadImageResource(IDB_LOGO).size(), QSize(110, 30));
    EXPECT_EQ(SplitIconStrip(LoadImageResource(IDB_PANE_ICONS_NEWS), Qt::magenta).size(), 4);
    EXPECT_EQ(SplitIconStrip(LoadImageResource(IDB_PANE_ICONS_SEARCH), Qt::white).size(), 7);
    EXPECT_EQ(SplitIconStrip(LoadImageResource(IDB_PANE_ICONS_LIBRARY), Qt::magenta).size(), 3);
    EXPECT_TRUE(LoadImageResource(4711).isNull());
    // A file that is no image must give a null image, as the unknown id above does.
    EXPECT_TRUE(LoadImageFile(QStringLiteral("../config/Layout/Standard.layout")).isNull());
}

TEST(PaintTheme, BannerStripFollowsTheActiveMode)
{
    ModeSource source;
    CToolBarBackgroundTheme theme(169, 50);
    // The tile starts at the top of the menu bar, so its first 22 rows are used up there and the
    // tab bar continues with row 22 of the tile.
    theme.SetMenuBarHeight(22);
    const QList<QPair<unsigned, QColor>> modes = {{MODE_NEWS, QColor(66, 178, 236)},
                                                  {MODE_PODCAST, QColor(231, 140, 68)},
                                                  {MODE_SEARCH, QColor(234, 203, 64)},
                                                  {MODE_LIBRARY, QColor(125, 193, 57)},
                                                  {MODE_NONE, QColor(66, 178, 236)}};
    // One theme serves all rounds, which shows that the mode is read at each painting and not
    // kept. Without a mode the strip has the colour of the news mode.
    for (const auto& [mode, colour] : modes) {
        source.mode = mode;
        const QImage img = paint(QSize(200, 50), [&](QPainter& p) { theme.FillCommandBar(&p, BAR_TAB_BUTTONS, QRect(0, 0, 200, 50)); });
        EXPECT_EQ(img.pixelColor(100, 49), colour) << mode;
        EXPECT_EQ(img.pixelColor(100, 43), colour) << mode; // 7 rows: the tile covers 65 - 22 = 43
        EXPECT_NE(img.pixelColor(100, 42), colour) << mode;
    }
}

TEST(PaintTheme, BannerTileRepeatsAndTheLogoKeepsItsPlace)
{
    ModeSource source;
    CToolBarBackgroundTheme theme(169, 50);
    const QImage& tile = theme.bannerTile();
    ASSERT_FALSE(tile.isNull());
    QWidget dockBar;
    // The theme tells the banner's dock bar from others by this pointer, so it must be set before
    // the painting.
    theme.SetDockBarWindow(&dockBar);
    const QRect r(0, 0, 300, 80);
    const QImage img = paint(r.size(), [&](QPainter& p) { theme.FillDockBar(&p, &dockBar, r); });
    // All four columns leave 3 when divided by 32, as 259 = 8 * 32 + 3, so each must match column
    // 3 of the tile. Column 259 lies within the logo's width, but row 10 is above its top edge.
    for (int x : {3, 35, 67, 259})
        EXPECT_EQ(img.pixelColor(x, 10), tile.pixelColor(x % 32, 10)) << x;
    // The logo's right edge lies 5 pixels from the right, its bottom 14 above the bottom.
    const QImage& logo = theme.logo();
    ASSERT_FALSE(logo.isNull());
    // With a logo of 110 x 30 this is (300 - 110 - 5, 80 - 30 - 14) = (185, 36).
    const QPoint at(300 - logo.width() - 5, 80 - logo.height() - 14);
    // One fully opaque logo pixel found in its place is enough. Translucent pixels are passed over
    // because they blend with the tile and would not match.
    bool logoPainted = false;
    for (int y = 0; y < logo.height() && !logoPainted; ++y)
        for (int x = 0; x < logo.width(); ++x)
            if (logo.pixelColor(x, y).alpha() == 255 && img.pixelColor(at + QPoint(x, y)) == logo.pixelColor(x, y)) {
                logoPainted = true;
                break;
            }
    EXPECT_TRUE(logoPainted);
    // Row 40 crosses the logo, which fills rows 36 to 65 and columns 185 to 294, so a logo placed
    // too far right would show here.
    for (int x = 296; x < 300; ++x) // nothing of the logo in the last 5 columns
        EXPECT_EQ(img.pixelColor(x, 40), tile.pixelColor(x % 32, 40));
    // Any other dock bar has the light look.
    QWidget other;
    const QImage light = paint(QSize(50, 20), [&](QPainter& p) { theme.FillDockBar(&p, &other, QRect(0, 0, 50, 20)); });
    EXPECT_EQ(light.pixelColor(10, 0), QColor(98, 96, 97));
    EXPECT_EQ(light.pixelColor(10, 19), QColor(108, 110, 123));
    // The last row is a line of its own, so the row above it is checked as well to catch a look
    // that is shifted by one.
    EXPECT_EQ(light.pixelColor(10, 18), QColor(140, 142, 155));
}

TEST(PaintTheme, BlackLookRows)
{
    // Painted at 26 pixels, the caption height of the pane theme, so the rows are sampled at the
    // size a caption has.
    const QImage img = paint(QSize(10, 26), [](QPainter& p) { looks::drawBlack(&p, QRect(0, 0, 10, 26)); });
    EXPECT_EQ(img.pixelColor(5, 0), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(5, 1), QColor(134, 135, 137));
    EXPECT_EQ(img.pixelColor(5, 2), QColor(255, 255, 255));
    EXPECT_EQ(img.pixelColor(5, 3), QColor(178, 178, 178));
    EXPECT_EQ(img.pixelColor(5, 9), QColor(34, 34, 34));
    EXPECT_EQ(img.pixelColor(5, 25), QColor(19, 19, 19));
}

TEST(PaintTheme, CustomPaneThemeCaptions)
{
    CCustomPaneTheme theme;
    EXPECT_EQ(theme.captionHeight(), 26);
    EXPECT_EQ(theme.m_splitterColor, QColor(133, 134, 138));
    EXPECT_EQ(theme.m_captionStyle, 4);
    // Buttons are laid out from the right. Button 0 covers columns 182 to 197 and button 1 ends at
    // 178, which leaves the three free columns 179 to 181.
    const QList<QRect> buttons = theme.captionButtonRects(QRect(0, 0, 200, 26), 2);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0].right(), 197); // 2 pixels off the right
    EXPECT_EQ(buttons[0].width(), 16);
    EXPECT_EQ(buttons[0].left() - buttons[1].right() - 1, 3);
    const QImage img = paint(QSize(200, 26), [&](QPainter& p) {
        theme.drawCaption(&p, QRect(0, 0, 200, 26), QStringLiteral("Channel Watch"), {}, false, nullptr);
    });
    EXPECT_EQ(img.pixelColor(2, 0), QColor(0, 0, 0));
    // Any light pixel will do, because the exact glyphs depend on the font. The search starts at
    // row 8 to stay clear of the bright lines at the top of the black look, where row 2 is pure
    // white.
    bool white = false; // the title in white around the middle
    for (int x = 80; x < 120 && !white; ++x)
        for (int y = 8; y < 20; ++y)
            white = white || img.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(white);
}

TEST(PaintTheme, StyledBarsPaintTheirLooks)
{
    ModeSource source;
    source.mode = MODE_PODCAST;
    // Made on the heap because it is still the current theme when the test returns, which a local
    // object could not be.
    auto* theme = new CToolBarBackgroundTheme(169, 50);
    CToolBarBackgroundTheme::SetCurrent(theme);
    EXPECT_EQ(CToolBarBackgroundTheme::Current(), theme);
    CViewPlain tree(QStringLiteral("t"), 140, BAR_TREE_PANE);
    tree.CreateCommandBars();
    CommandBar* light = tree.GetCommandBars()->GetToolBar(140);
    CommandBar* dark = tree.GetCommandBars()->Add(QStringLiteral("b"), Qt::TopToolBarArea, 144, BAR_DARK_PANE);
    dark->AddLabel(1, QStringLiteral("Go"));
    tree.resize(300, 200);
    tree.show();
    settle();
    const QImage l = light->grab().toImage();
    // Sampled near the right edge, away from controls that start at the left. The colour is the
    // top row of the light look checked for other dock bars.
    EXPECT_EQ(l.pixelColor(l.width() - 2, 0), QColor(98, 96, 97));
    const QImage d = dark->grab().toImage();
    // Row 1 of the black look, the same value as in the test of its rows.
    EXPECT_EQ(d.pixelColor(d.width() - 2, 1), QColor(134, 135, 137));
    EXPECT_EQ(theme->ControlTextColor(BAR_DARK_PANE, TAG_LABEL, false, true), QColor(Qt::white));
    EXPECT_EQ(theme->ControlTextColor(BAR_TREE_PANE, TAG_LABEL, false, true), QColor(Qt::black));
    // On the same light bar a label is black, but this combination turns the text white, so the
    // bar alone does not decide the colour.
    EXPECT_EQ(theme->ControlTextColor(BAR_TREE_PANE, 0, true, true), QColor(Qt::white));
    EXPECT_EQ(theme->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, light), 0);

    // The dock bar shows the banner with the colour of the active mode at its bottom.
    DockBar dock;
    theme->SetDockBarWindow(&dock);
    dock.resize(400, 72);
    const QImage b = dock.grab().toImage();
    // At a height of 72 the tile covers rows 0 to 64 and the strip the remaining 7, so row 70
    // shows the podcast colour.
    EXPECT_EQ(b.pixelColor(200, 70), QColor(231, 140, 68));
}
