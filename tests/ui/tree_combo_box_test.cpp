// The tree combo box: its two forms, picking folders, sorting lines, opening and closing.
#include "ui/tree_combo_box.h"
#include "tests/ui/ui_fixtures.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace shell;
using namespace shelltest;

namespace {

// A window with the combo, a line edit that can take the focus, and a tree with one root and six
// folders. The window owns the widgets through its layout, so the plain pointers stay valid as
// long as this object does. The height passed in selects the form: 20 and 22 give the single line,
// 40 the multi-line one.
struct Dialog {
    QWidget window;
    QLineEdit* other = new QLineEdit;
    CTreeComboBox* combo;
    QTreeWidgetItem* root;

    explicit Dialog(int height, const QString& text = QString())
    {
        auto* layout = new QVBoxLayout(&window);
        combo = new CTreeComboBox(&window, height, text);
        layout->addWidget(combo);
        layout->addWidget(other);
        root = new QTreeWidgetItem(combo->GetTree(), {QStringLiteral("My Subscribed Channels")});
        // The names are chosen for the edge cases: "New" is the beginning of "News", and the mixed
        // capitals show whether sorting heeds case.
        for (const char* f : {"News", "New", "Sports", "apple", "Banana", "cherry"}) {
            auto* item = new QTreeWidgetItem(root, {QString::fromLatin1(f)});
            item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
        }
        // The folders must be visible rows, because the mouse tests ask for their rectangles and
        // click there.
        combo->GetTree()->expandAll();
        window.resize(300, 150);
        window.show();
        QApplication::setActiveWindow(&window);
        settle();
    }
    // Answers null for a name that is not among the root's direct children. The lookup compares
    // the exact text, so case matters here.
    QTreeWidgetItem* folder(const QString& name)
    {
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == name)
                return root->child(i);
        return nullptr;
    }
    // Takes a folder without mouse or pop-up: it makes the item current and then has the combo
    // read the selection. Setting the current item alone does not change the combo's text.
    void pick(const QString& name)
    {
        combo->GetTree()->setCurrentItem(folder(name));
        combo->UpdateText();
    }
};

} // namespace

TEST(TreeComboBox, FormFollowsTheHeight)
{
    Dialog low(20);
    EXPECT_FALSE(low.combo->IsMultiLine());
    EXPECT_TRUE(low.combo->GetTree()->AreFoldersSelectable());
    // The edit starts at 22 here but at 2 in the multi-line form below, which shows no icon. The
    // 20 pixels between them are the icon's place.
    EXPECT_EQ(low.combo->GetEdit()->geometry().left(), 22); // room for the icon
    low.pick(QStringLiteral("Sports"));
    EXPECT_EQ(low.combo->text(), QStringLiteral("Sports"));
    EXPECT_FALSE(low.combo->GetIcon().isNull());
    low.combo->GetTree()->setCurrentItem(low.root); // a folder with children may be picked here
    low.combo->UpdateText();
    EXPECT_EQ(low.combo->text(), QStringLiteral("My Subscribed Channels"));

    Dialog high(40, QStringLiteral("News, Sports"));
    EXPECT_TRUE(high.combo->IsMultiLine());
    EXPECT_FALSE(high.combo->GetTree()->AreFoldersSelectable());
    EXPECT_EQ(high.combo->GetEdit()->geometry().left(), 2);
    EXPECT_EQ(high.combo->text(), QStringLiteral("News\r\nSports")); // ", " in the start text breaks lines
    // The tooltip separates lines with a bare line feed, while text() uses a carriage return and
    // line feed. Code that compares the two has to allow for this.
    EXPECT_EQ(high.combo->GetEdit()->toolTip(), QStringLiteral("News\nSports"));
}

TEST(TreeComboBox, MultiLineCollectsWholeLinesSorted)
{
    Dialog d(40);
    d.pick(QStringLiteral("Sports"));
    d.pick(QStringLiteral("News"));
    // Picking "Sports" a second time adds no second line. After the three picks the text holds two
    // lines, sorted, with "News" ahead although it was picked later.
    d.pick(QStringLiteral("Sports"));
    EXPECT_EQ(d.combo->text(), QStringLiteral("News\r\nSports"));
    // "New" is a folder of its own, although "News" holds its letters.
    d.pick(QStringLiteral("New"));
    EXPECT_EQ(d.combo->text(), QStringLiteral("New\r\nNews\r\nSports"));
    EXPECT_EQ(d.combo->GetEdit()->toPlainText(), QStringLiteral("New\nNews\nSports"));
    EXPECT_TRUE(d.combo->GetIcon().isNull()); // no icon in the multi-line form

    d.combo->SetSortLines(false);
    // With sorting off the new line goes to the end. "apple" would have come first in the sorted
    // order, so its last place shows that the existing lines were left alone.
    d.pick(QStringLiteral("apple"));
    EXPECT_EQ(d.combo->text(), QStringLiteral("New\r\nNews\r\nSports\r\napple"));
}

TEST(TreeComboBox, SortingIgnoresCaseAndDropsEmptyLines)
{
    // The input mixes both kinds of line break, holds an empty line and ends with a break. The
    // result is joined with one kind and has no break at the end. "Banana" between "apple" and
    // "cherry" shows that capitals do not count.
    EXPECT_EQ(CTreeComboBox::SortLines(QStringLiteral("cherry\r\napple\r\n\r\nBanana\n")),
              QStringLiteral("apple\r\nBanana\r\ncherry"));
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many.append(QStringLiteral("line%1").arg(i, 3, 10, QLatin1Char('0')));
    // A result with 255 breaks has 256 lines, so of the 300 lines put in, 44 are dropped. This is
    // the upper limit on what the sort returns.
    EXPECT_EQ(CTreeComboBox::SortLines(many.join(QStringLiteral("\r\n"))).count(QStringLiteral("\r\n")), 255);
    EXPECT_TRUE(CTreeComboBox::HasLine(QStringLiteral("News\r\nSports"), QStringLiteral("News")));
    EXPECT_FALSE(CTreeComboBox::HasLine(QStringLiteral("News\r\nSports"), QStringLiteral("New")));
}

TEST(TreeComboBox, ItemsWithChildrenAreNotPickedByClickInTheMultiLineForm)
{
    Dialog d(40);
    d.combo->ToggleDropDown();
    settle();
    CComboTree* tree = d.combo->GetTree();
    ASSERT_TRUE(d.combo->IsDroppedDown());
    const QRect rootRect = tree->visualItemRect(d.root);
    // The root has children, so in this form clicking it must leave the text empty. The leaf
    // clicked next goes through the same path and is taken.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rootRect.center());
    EXPECT_EQ(d.combo->text(), QString());
    const QRect leaf = tree->visualItemRect(d.folder(QStringLiteral("Banana")));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, leaf.center());
    EXPECT_EQ(d.combo->text(), QStringLiteral("Banana"));
    EXPECT_FALSE(d.combo->IsDroppedDown()); // picking closes the drop-down
}

TEST(TreeComboBox, DropDownOpensBelowAndClosesWithEscapeOrAClickElsewhere)
{
    Dialog d(22);
    d.pick(QStringLiteral("Sports"));
    CComboTree* tree = d.combo->GetTree();
    // Five pixels from the right edge is where the combo's button sits, so this opens the
    // drop-down as a user would. "Sports" was picked beforehand so that a later cancel has a text
    // to keep.
    QTest::mouseClick(d.combo, Qt::LeftButton, {}, QPoint(d.combo->width() - 5, 5));
    settle();
    ASSERT_TRUE(d.combo->IsDroppedDown());
    EXPECT_EQ(CTreeComboBox::Current(), d.combo);
    QWidget* popup = tree->popupWindow();
    // Compared in screen coordinates, since the pop-up is a window of its own: its top must meet
    // the combo's lower edge.
    EXPECT_EQ(popup->geometry().top(), d.combo->mapToGlobal(QPoint(0, d.combo->height())).y());
    EXPECT_EQ(popup->width(), d.combo->width());
    EXPECT_EQ(popup->height(), CTreeComboBox::kDropDownHeight);

    // Hovering selects, Escape closes without taking the selection.
    QTest::mouseMove(tree->viewport(), tree->visualItemRect(d.folder(QStringLiteral("News"))).center());
    // The hover has moved the selection to "News", but the text is copied on a pick and not on a
    // selection. Escape therefore leaves "Sports" in place.
    QTest::keyClick(tree, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(d.combo->IsDroppedDown());
    EXPECT_EQ(CTreeComboBox::Current(), nullptr);
    EXPECT_EQ(d.combo->text(), QStringLiteral("Sports"));

    // Enter takes the selected item.
    d.combo->ToggleDropDown();
    tree->setCurrentItem(d.folder(QStringLiteral("News")));
    // Return commits what the tree has selected. The item is set by code here, so the changed text
    // can come from the key press alone.
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(d.combo->text(), QStringLiteral("News"));
    EXPECT_FALSE(d.combo->IsDroppedDown());

    // The combo's own button toggles: a second press closes.
    d.combo->ToggleDropDown();
    ASSERT_TRUE(d.combo->IsDroppedDown());
    d.combo->ToggleDropDown();
    EXPECT_FALSE(d.combo->IsDroppedDown());

    // A press anywhere else closes it (the pop-up gets every press while it is up).
    d.combo->ToggleDropDown();
    ASSERT_TRUE(d.combo->IsDroppedDown());
    // The point is given in the pop-up's own coordinates, and x = width + 10 lies to the right of
    // it. The press thus arrives at the pop-up but counts as outside.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(popup->width() + 10, 5));
    settle();
    EXPECT_FALSE(d.combo->IsDroppedDown());

    // A press on the combo itself closes it without opening it again.
    d.combo->ToggleDropDown();
    // The press goes to the pop-up, so the combo's point is converted by way of the screen. As the
    // pop-up hangs below the combo, the resulting y is negative. The danger tested is that one
    // press closes the list and the combo's own toggle reopens it.
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(d.combo->mapToGlobal(QPoint(5, 5))));
    settle();
    EXPECT_FALSE(d.combo->IsDroppedDown());
}

TEST(TreeComboBox, KeysOnTheControlAndTheEdit)
{
    Dialog d(22);
    QTest::keyClick(d.combo, Qt::Key_Down);
    EXPECT_TRUE(d.combo->IsDroppedDown());
    d.combo->ToggleDropDown();
    QTest::keyClick(d.combo, Qt::Key_Space); // ignored
    EXPECT_FALSE(d.combo->IsDroppedDown());
    // The edit has the focus in normal use, so it needs a shortcut of its own that hands the
    // request on to the combo.
    QTest::keyClick(d.combo->GetEdit(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(d.combo->IsDroppedDown());
    // The call is static and names no combo. It closes whichever one is open, so code without a
    // pointer to the combo can use it.
    CTreeComboBox::CloseDropDown();
    EXPECT_FALSE(d.combo->IsDroppedDown());
    EXPECT_TRUE(d.combo->GetEdit()->isReadOnly());
}
