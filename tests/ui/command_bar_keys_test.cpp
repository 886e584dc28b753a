// The standard keys of the command bars: a key goes to its owner's control, a command without a
// control gets a key of the pane that works only while the focus is in the pane, one key may run
// several commands, and the keys outlive a save and load of the bar state, also of a state saved
// before they existed.
#include "tests/support/temp_home.h"
#include "tests/ui/ui_fixtures.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace shell;
using namespace shelltest;

namespace {

constexpr int kKeyOnlyA = 34001;
constexpr int kKeyOnlyB = 34002;

class CommandBarKeysTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        CommandBars::SetStandardKeys({
            {QStringLiteral("CViewPlain"), 33001, QKeySequence(Qt::Key_F5)},
            {QStringLiteral("CViewPlain"), kKeyOnlyA, QKeySequence(Qt::Key_Delete)},
            {QStringLiteral("CViewPlain"), kKeyOnlyB, QKeySequence(Qt::Key_Delete)},
            {QStringLiteral("CViewOther"), 33002, QKeySequence(Qt::Key_F6)},
        });
    }
    void TearDown() override
    {
        CommandBars::SetStandardKeys({});
        TempHomeTest::TearDown();
    }

    // A window with a pane and a button outside it.
    struct Window {
        QWidget top;
        CViewPlain* pane = nullptr;
        QPushButton* outside = nullptr;
        QList<int> ran;
    };
    std::unique_ptr<Window> makeWindow()
    {
        auto w = std::make_unique<Window>();
        auto* layout = new QVBoxLayout(&w->top);
        w->pane = new CViewPlain(QStringLiteral("pane"));
        w->pane->setParent(&w->top);
        CreatePaneView(w->pane, &w->top);
        w->pane->GetInnerControl()->setFocusPolicy(Qt::StrongFocus);
        w->outside = new QPushButton(QStringLiteral("outside"));
        layout->addWidget(w->pane);
        layout->addWidget(w->outside);
        QObject::connect(w->pane->GetCommandBars(), &CommandBars::commandExecuted, &w->top,
                         [raw = w.get()](int id) { raw->ran << id; });
        w->top.resize(400, 300);
        w->top.show();
        w->top.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w->top));
        return w;
    }
};

} // namespace

TEST_F(CommandBarKeysTest, KeysGoToTheOwnersControlsAndPaneKeysOnlyWhileTheFocusIsInThePane)
{
    auto w = makeWindow();
    CommandBars* bars = w->pane->GetCommandBars();
    EXPECT_EQ(bars->FindControl(33001)->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(bars->FindControl(33002)->shortcut().isEmpty()) << "another owner's key";

    const struct {
        QWidget* focus;
        QKeySequence key;
        QList<int> ran;
    } cases[] = {
        {w->outside, QKeySequence(Qt::Key_F5), {33001}},            // a control's key: the whole window
        {w->outside, QKeySequence(Qt::Key_Delete), {}},             // a pane's key: not outside the pane
        {w->pane->GetInnerControl(), QKeySequence(Qt::Key_Delete), {kKeyOnlyA, kKeyOnlyB}},
        {w->pane->GetInnerControl(), QKeySequence(Qt::Key_F6), {}},
    };
    for (const auto& c : cases) {
        w->ran.clear();
        c.focus->setFocus();
        QTest::keySequence(c.focus, c.key);
        // As vectors: comparing two empty QLists hands memcmp a null pointer.
        EXPECT_EQ(std::vector<int>(w->ran.begin(), w->ran.end()), std::vector<int>(c.ran.begin(), c.ran.end()))
            << c.key.toString().toStdString();
    }
}

TEST_F(CommandBarKeysTest, KeysSurviveSaveAndLoadAndAnOlderStateWithoutKeys)
{
    {
        auto w = makeWindow();
        w->pane->OnDestroyView(); // saves the user's state, keys included
    }
    auto again = makeWindow();
    EXPECT_EQ(again->pane->GetCommandBars()->shortcuts().value(kKeyOnlyA), QKeySequence(Qt::Key_Delete));

    // A state saved before the keys existed: loading it leaves the keys in place.
    CommandBars* bars = again->pane->GetCommandBars();
    bars->SetShortcuts({});
    ASSERT_TRUE(bars->FindControl(33001)->shortcut().isEmpty());
    again->pane->OnDestroyView();
    auto third = makeWindow();
    CommandBars* loaded = third->pane->GetCommandBars();
    EXPECT_EQ(loaded->FindControl(33001)->shortcut(), QKeySequence(Qt::Key_F5));
    third->pane->GetInnerControl()->setFocus();
    QTest::keySequence(third->pane->GetInnerControl(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(third->ran, (QList<int>{kKeyOnlyA, kKeyOnlyB}));

    // The same after the layout reset to the state the pane had when first made.
    loaded->SetShortcuts({});
    third->pane->ReloadCommandBars();
    EXPECT_EQ(loaded->FindControl(33001)->shortcut(), QKeySequence(Qt::Key_F5));
}

TEST_F(CommandBarKeysTest, AControlAddedLaterTakesTheKeyFromTheHost)
{
    QMainWindow host;
    CommandBars bars(&host);
    bars.SetShortcut(35001, QKeySequence(Qt::Key_F9));
    ASSERT_EQ(bars.keyActions().size(), 1);
    EXPECT_EQ(bars.keyActions().first()->shortcutContext(), Qt::WindowShortcut) << "a top-level host";
    QAction* button = bars.Add(QStringLiteral("bar"), Qt::TopToolBarArea)->AddButton(35001, QStringLiteral("b"));
    EXPECT_EQ(button->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_TRUE(bars.keyActions().isEmpty()) << "one key, one binding";
    EXPECT_EQ(CommandBars::StandardKeyOf(33001), QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(CommandBars::StandardKeyOf(35001).isEmpty());
    // Menus show the key after a tab; an entry without a key keeps its text.
    EXPECT_EQ(CommandBars::TextWithStandardKey(kKeyOnlyA, QStringLiteral("Delete")),
              QStringLiteral("Delete\t") + QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText));
    EXPECT_EQ(CommandBars::TextWithStandardKey(35001, QStringLiteral("Other")), QStringLiteral("Other"));
}
