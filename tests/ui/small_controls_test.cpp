// The colour and small controls, the aqua buttons and the gradient dialog.
#include "ui/aqua_button.h"
#include "ui/black_tree_ctrl.h"
#include "ui/child_view.h"
#include "ui/color_button.h"
#include "ui/color_edit.h"
#include "ui/color_static.h"
#include "ui/control_id.h"
#include "ui/custom_tip_color_controls.h"
#include "ui/grad_dialog.h"
#include "ui/transparent_static.h"
#include "tests/ui/ui_fixtures.h"

#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

using namespace shell;
using namespace shelltest;

// The click is reported as a message to an owner handle, so the test plays the owner with a
// receiver that stores what arrives. The list is declared before the receiver that captures it by
// reference, and so outlives it.
TEST(SmallControls, ColorStaticTellsItsOwnerItsIdOnClick)
{
    QList<platform::Message> got;
    platform::Receiver owner([&](const platform::Message& m) {
        got.append(m);
        return 1;
    });
    CColorStatic label(QStringLiteral("News"));
    setControlId(&label, 32931);
    label.resize(80, 20);
    QTest::mouseClick(&label, Qt::LeftButton); // no owner: swallowed
    EXPECT_TRUE(got.isEmpty());
    label.SetOwner(owner.handle());
    // The same click now yields one message, with the control id 32931 carried in wParam. That
    // lets an owner with several labels tell which of them was clicked.
    QTest::mouseClick(&label, Qt::LeftButton);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].id, CColorStatic::WM_COLORSTATIC_CLICKED);
    EXPECT_EQ(got[0].id, 5137u);
    EXPECT_EQ(got[0].wParam, 32931u);
    // A press that ends outside is no click.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    // The label is 80 pixels wide, so a release at x = 200 falls outside it. The count staying at
    // 1 shows that the message depends on the place of the release, not on the press alone.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(got.size(), 1);
    EXPECT_EQ(label.GetTextColor(), QColor(0, 0, 0));
}

TEST(SmallControls, ColorStaticShowsItsHoverImage)
{
    CColorStatic label;
    QPixmap hover(16, 16);
    hover.fill(Qt::red);
    label.SetHoverImage(hover);
    label.resize(20, 20);
    QTest::mouseMove(&label, QPoint(5, 5));
    EXPECT_TRUE(label.pixmap().isNull()); // hover image off
    label.SetHoverImageOn(true);
    // The move is built by hand and sent directly, so the label handles it before sendEvent
    // returns. The check below needs no shown window and no real pointer position.
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), QPointF(6, 6), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &move);
    EXPECT_FALSE(label.pixmap().isNull());
}

TEST(SmallControls, TransparentStaticDrawsTextOrElseItsBitmap)
{
    QWidget parent;
    parent.resize(60, 30);
    // The parent fills itself with yellow, a colour the label is not given. A yellow pixel in the
    // grabbed picture therefore means that the label left that spot unpainted.
    parent.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::yellow);
    parent.setPalette(pal);
    auto* label = new CTransparentStatic(&parent);
    label->setGeometry(0, 0, 60, 30);
    QImage bitmap(8, 8, QImage::Format_RGB32);
    bitmap.fill(CTransparentStatic::TransparentColor());
    // One blue pixel in a bitmap otherwise filled with the transparent colour gives both cases in
    // one picture: (0, 0) must be drawn and (4, 4) must be skipped.
    bitmap.setPixelColor(0, 0, Qt::blue);
    label->SetBitmap(bitmap, 8, 8);
    label->SetBitmapMode(1);
    QImage shot = parent.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(4, 4), QColor(Qt::yellow)); // the transparent colour shows the parent
    label->SetText(QStringLiteral("Hi"));
    // The text starts at (20, 5), clear of the corner. The bitmap mode is still 1 here, so yellow
    // at (0, 0) proves that a text suppresses the bitmap altogether instead of being drawn over
    // it.
    label->SetTextPosition(20, 5);
    shot = parent.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::yellow)); // text only
    EXPECT_EQ(label->GetTextFont().pixelSize(), 12);
    label->SetText(QString());
    // With the text gone the bitmap would be drawn again, as in the first picture, so its mode has
    // to be switched off as well to reach the empty case.
    label->SetBitmapMode(0);
    shot = parent.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::yellow)); // nothing at all
}

TEST(SmallControls, BlackTreeColoursTheSelectionOnlyWithoutFocus)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tree = new CBlackTreeCtrl;
    tree->Create();
    // A second widget that takes focus is needed, so that the tree can lose the focus while its
    // item stays selected.
    auto* other = new QLineEdit;
    layout->addWidget(tree);
    layout->addWidget(other);
    auto* a = new QTreeWidgetItem(tree, {QStringLiteral("a")});
    new QTreeWidgetItem(tree, {QStringLiteral("b")});
    window.show();
    // Qt gives keyboard focus to a widget of the active window, so the window is activated before
    // any setFocus call and the events are then allowed to run.
    QApplication::setActiveWindow(&window);
    tree->setCurrentItem(a);
    other->setFocus();
    settle();
    EXPECT_TRUE(tree->UsesPaleSelection(tree->currentIndex()));
    const QRect r = tree->visualItemRect(a);
    QImage shot = tree->viewport()->grab().toImage();
    // The sample lies near the right end of the row, well past the short text, so it reads the
    // row's background and not a letter.
    EXPECT_EQ(shot.pixelColor(r.right() - 2, r.center().y()), CBlackTreeCtrl::SelectedBackColor());
    // Twelve pixels under the selected row is either the unselected row "b" or the empty space
    // beneath it. Both must show the tree's own background.
    EXPECT_EQ(shot.pixelColor(r.right() - 2, r.bottom() + 12), CBlackTreeCtrl::BackgroundColor());
    tree->setFocus();
    settle();
    EXPECT_FALSE(tree->UsesPaleSelection(tree->currentIndex())); // selected and focused: the usual highlight
    shot = tree->viewport()->grab().toImage();
    // The focused highlight comes from the usual drawing and its colour may vary, so the test asks
    // just that it is not the pale one.
    EXPECT_NE(shot.pixelColor(r.right() - 2, r.center().y()), CBlackTreeCtrl::SelectedBackColor());
}

TEST(SmallControls, ColourControlsKeepOrSetTheirColours)
{
    CColorButton plain(QStringLiteral("OK"));
    EXPECT_FALSE(plain.HasBrush());
    // Without a colour of its own the button must follow the application palette, so the expected
    // value is read from there and not written as a number.
    EXPECT_EQ(plain.palette().color(QPalette::Button), QApplication::palette().color(QPalette::Button));
    plain.SetBackgroundColor(QColor(10, 20, 30));
    EXPECT_TRUE(plain.HasBrush());
    EXPECT_EQ(plain.palette().color(QPalette::Button), QColor(10, 20, 30));
    CColorEdit edit;
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 255, 255));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(0, 0, 0));
    CChildView child;
    EXPECT_EQ(child.cursor().shape(), Qt::ArrowCursor);
}

TEST(SmallControls, CustomTipColourControlsShowNoTooltip)
{
    CommandBarColorSelector plain;
    CCustomTipColorSelector custom;
    plain.resize(plain.sizeHint());
    const QPoint cell = plain.CellRect(3).center();
    // The hit number is the cell index plus one: cell 3 answers 4. This leaves 0 free to mean no
    // tooltip, which is what the custom selector answers for the same point.
    EXPECT_EQ(plain.ToolHitTest(cell), 4);
    EXPECT_EQ(custom.ToolHitTest(cell), 0);
    CommandBarColorButton button;
    CCustomTipColorButton customButton;
    button.resize(30, 22);
    customButton.resize(30, 22);
    EXPECT_TRUE(button.ToolHitTest(QPoint(5, 5)));
    EXPECT_FALSE(customButton.ToolHitTest(QPoint(5, 5)));
    // The button supplies the selector itself, so the cast checks that the custom button came with
    // the custom kind, whose grid shows no tooltips either.
    EXPECT_NE(qobject_cast<CCustomTipColorSelector*>(customButton.Selector()), nullptr);

    // Picking a colour in the grid sets the button's colour.
    QColor picked;
    QObject::connect(&customButton, &CommandBarColorButton::colorSelected, [&](const QColor& c) { picked = c; });
    CommandBarColorSelector* grid = customButton.Selector();
    // The grid is not laid out by a window here. It gets its preferred size first, so that the
    // rectangle of cell 13 lies inside the widget and the click can reach it.
    grid->resize(grid->sizeHint());
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(13).center());
    EXPECT_EQ(picked, QColor(0, 0, 255));
    EXPECT_EQ(customButton.GetColor(), QColor(0, 0, 255));
}

TEST(SmallControls, AquaButtonTakesItsThemeOnce)
{
    auto theme = std::make_shared<CAquaButtonTheme>();
    auto other = std::make_shared<CBlackAquaTheme>();
    CAquaButton b(QStringLiteral("Next"));
    EXPECT_FALSE(b.IsThemeApplied());
    b.ApplyTheme(theme, QColor(60, 90, 140));
    // The second call must change nothing. Both the theme and the face colour are checked below,
    // since keeping one and replacing the other would mix two looks.
    b.ApplyTheme(other, QColor(1, 2, 3));
    EXPECT_EQ(b.GetTheme(), theme.get());
    EXPECT_EQ(b.GetFaceColor(), QColor(60, 90, 140));
    // Two owners are expected, the test's own pointer and the one the button keeps, so the button
    // shares the theme and does not copy it.
    EXPECT_EQ(theme.use_count(), 2);
    EXPECT_EQ(b.TextColor(), QColor(230, 245, 252));
    b.SetWhiteText(true);
    EXPECT_EQ(b.TextColor(), QColor(255, 255, 255));
    b.resize(80, 24);
    const QImage img = b.grab().toImage();
    // The point is low in the 24 pixel high button, where the face colour shows through. The
    // tolerance accepts a red value from 48 to 72, as shading shifts it a little.
    EXPECT_NEAR(img.pixelColor(40, 20).red(), 60, 12); // the face, below the gloss
    CAquaButton radio(QStringLiteral("Default"), nullptr, CAquaButton::Kind::RadioButton);
    EXPECT_TRUE(radio.isCheckable());
}

TEST(SmallControls, GradientDialogPaintsItsBackgroundAndWhiteTexts)
{
    CGradDialog page;
    EXPECT_EQ(page.GetButtonTheme()->borderColor, QColor(100, 99, 110));
    auto* layout = new QVBoxLayout(&page);
    auto* label = new QLabel(QStringLiteral("Welcome"));
    auto* untouched = new QLabel(QStringLiteral("Keeps its colours"));
    // Both labels are plain QLabel objects on the same page, so this id is the one thing that can
    // exempt the second from the white text.
    setControlId(untouched, CGradDialog::kUncolouredControlId);
    auto* aqua = new CAquaButton(QStringLiteral("Next"));
    layout->addWidget(label);
    layout->addWidget(untouched);
    layout->addWidget(aqua);
    page.resize(200, 120);
    page.show();
    settle();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_NE(untouched->palette().color(QPalette::WindowText), QColor(Qt::white));
    QImage img = page.grab().toImage();
    // The column x = 199 is the right edge of the 200 pixel wide page, outside the area the layout
    // gives to the controls. Top and bottom there show the two ends of the gradient.
    EXPECT_EQ(img.pixelColor(199, 0), QColor(26, 26, 26));
    EXPECT_EQ(img.pixelColor(199, 119), QColor(129, 127, 128));

    page.SetWholeArea(false);
    page.SetGradientRect(QRect(0, 0, 200, 60));
    img = page.grab().toImage();
    // The gradient now covers rows 0 to 59, so row 100 lies outside it. The expected colour is one
    // lower in each channel than the gradient's bottom end, which tells the two fills apart.
    EXPECT_EQ(img.pixelColor(199, 100), QColor(128, 126, 127));
    EXPECT_EQ(img.pixelColor(199, 0), QColor(26, 26, 26));
}
