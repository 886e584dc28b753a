// The standard keys and the menus' access keys on the main window: every key of the table, typed
// on the window, runs its command; the menus show their keys; every menu entry has an access
// key of its own letter within its menu; Alt with the File menu's letter opens it.
#include "shell/menu_resources.h"
#include "shell/standard_keys.h"
#include "tests/shell/main_frame_fixtures.h"
#include "ui/command_bars.h"
#include "ui/command_bars_view.h"
#include "ui/splash_wnd.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

using namespace shell;
using namespace mainframetest;

namespace keytest {

// Stand-ins of the panes that carry keys, under their class names, with the toolbar buttons the
// real panes have; each records the commands its bars run.
class StandInPane : public CCommandBarsView {
    Q_OBJECT

public:
    explicit StandInPane(QList<int> buttons) : m_buttons(std::move(buttons)) {}
    void CreateCommandBars() override
    {
        CommandBar* bar = GetCommandBars()->Add(QStringLiteral("bar"), Qt::TopToolBarArea, 900);
        for (int id : std::as_const(m_buttons))
            bar->AddButton(id, QString::number(id));
        auto* content = new QWidget;
        content->setFocusPolicy(Qt::StrongFocus);
        SetInnerControl(content);
        connect(GetCommandBars(), &CommandBars::commandExecuted, this, [this](int id) { ran << id; });
    }
    QList<int> ran;

private:
    QList<int> m_buttons;
};

class CViewRssTree : public StandInPane {
    Q_OBJECT

public:
    using StandInPane::StandInPane;
};
class CViewRssReport : public StandInPane {
    Q_OBJECT

public:
    using StandInPane::StandInPane;
};
class CViewRptReport : public StandInPane {
    Q_OBJECT

public:
    using StandInPane::StandInPane;
};
class CViewWebBrowser : public StandInPane {
    Q_OBJECT

public:
    using StandInPane::StandInPane;
};

// The News frame with the four panes; it records the commands the window hands it.
class KeyFrame : public FakeModeFrame {
public:
    using FakeModeFrame::FakeModeFrame;
    void AddPanes()
    {
        auto* central = new QWidget;
        auto* layout = new QHBoxLayout(central);
        const std::pair<QString, StandInPane*> panes[] = {
            {QStringLiteral("CViewRssTree"), new CViewRssTree({32817, 32814, 32816})},
            {QStringLiteral("CViewRssReport"), new CViewRssReport({32879})},
            {QStringLiteral("CViewRptReport"), new CViewRptReport(QList<int>())},
            {QStringLiteral("CViewWebBrowser"), new CViewWebBrowser({32830, 32831, 33139})},
        };
        for (const auto& [name, pane] : panes) {
            pane->setParent(central);
            CreatePaneView(pane, this);
            layout->addWidget(pane);
            this->panes.insert(name, pane);
        }
        setCentralWidget(central);
    }
    bool OnFrameCommand(int id) override
    {
        commands << id;
        return true;
    }
    QMap<QString, StandInPane*> panes;
    QList<int> commands;
};

} // namespace keytest

namespace {

// Swallows the window's close so a test sees that Exit asked for it.
class CloseCatcher : public QObject {
public:
    int closes = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Close)
            return false;
        ++closes;
        e->ignore();
        return true;
    }
};

// The access-key letter of a menu text, 0 when it has none.
QChar accessKey(const QString& text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&'))
                return text[i + 1].toUpper();
            ++i;
        }
    }
    return QChar();
}

class StandardKeysTest : public MainFrameTest {
protected:
    std::unique_ptr<CMainFrame> makeKeyWindow()
    {
        auto w = std::make_unique<CMainFrame>();
        w->SetExitAction([this](int code) { exitCodes.push_back(code); });
        auto frames = fakeFrames({3, 4});
        EXPECT_TRUE(w->Create([frames](int mode, QWidget* parent) -> ModeFrame* {
            return mode == 1 ? new keytest::KeyFrame(1, parent) : frames(mode, parent);
        }));
        static_cast<keytest::KeyFrame*>(w->GetFrame(1))->AddPanes();
        w->resize(1000, 700);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_Shift); // the first key only takes the splash away
        EXPECT_TRUE(QTest::qWaitFor([] { return !coreui::CSplashWnd::Instance(); }, 2000));
        QTest::qWait(20);
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w.get(); }, 2000));
        return w;
    }
};

} // namespace

TEST_F(StandardKeysTest, EveryKeyOfTheTableRunsItsCommand)
{
    auto w = makeKeyWindow();
    auto* frame = static_cast<keytest::KeyFrame*>(w->GetFrame(1));
    CloseCatcher catcher;
    w->installEventFilter(&catcher);

    const QString window = QStringLiteral("CMainFrame");
    for (const CommandBars::StandardKey& k : StandardKeyTable()) {
        // The focus in the owner's pane; the window's own keys are typed in the tree pane.
        keytest::StandInPane* pane = frame->panes.value(k.owner == window ? QStringLiteral("CViewRssTree") : k.owner);
        ASSERT_TRUE(pane) << k.owner.toStdString();
        QWidget* focus = pane->GetInnerControl();
        focus->setFocus();
        for (keytest::StandInPane* p : std::as_const(frame->panes))
            p->ran.clear();
        frame->commands.clear();
        catcher.closes = 0;
        QTest::keySequence(focus, k.keys);
        QTest::qWait(1);
        const std::string what = k.owner.toStdString() + " " + k.keys.toString().toStdString();
        if (k.commandId == ID_APP_EXIT) {
            EXPECT_EQ(catcher.closes, 1) << what;
        } else if (k.owner == window) {
            EXPECT_EQ(frame->commands, QList<int>{k.commandId}) << what;
        } else {
            EXPECT_TRUE(pane->ran.contains(k.commandId)) << what;
            for (keytest::StandInPane* p : std::as_const(frame->panes))
                if (p != pane) {
                    EXPECT_TRUE(p->ran.isEmpty()) << what << " also ran in another pane";
                }
        }
    }
}

TEST_F(StandardKeysTest, MenusHaveUniqueAccessKeysShowTheirKeysAndAltOpensTheFileMenu)
{
    auto w = makeKeyWindow();
    // Every mode's menus: each entry has an access key, none shared within its menu.
    std::function<void(QMenu*, const QString&)> check = [&](QMenu* menu, const QString& path) {
        QMap<QChar, QString> taken;
        for (QAction* a : menu->actions()) {
            const int id = a->data().toInt();
            if (a->isSeparator() || !a->isVisible() || id == ID_LANGUAGE_NOT_FOUND || id == ID_SKIN_FIRST
                || (id >= ID_LANGUAGE_FIRST && id <= ID_LANGUAGE_LAST))
                continue;
            const QChar key = accessKey(a->text());
            EXPECT_FALSE(key.isNull()) << (path + " > " + a->text()).toStdString() << " has no access key";
            if (!key.isNull() && taken.contains(key))
                ADD_FAILURE() << (path + ": " + taken.value(key) + " and " + a->text()).toStdString() << " share "
                              << QString(key).toStdString();
            taken.insert(key, a->text());
            if (a->menu())
                check(a->menu(), path + " > " + a->text());
        }
    };
    for (int mode : {1, 3, 4}) {
        w->OnCommand(mode == 1 ? ID_VIEW_NEWS : mode == 3 ? ID_VIEW_SEARCH : ID_VIEW_LIBRARY);
        QMenu top;
        for (QAction* a : w->MenuBar()->actions())
            top.addAction(a);
        check(&top, QStringLiteral("mode %1").arg(mode));
    }
    w->OnCommand(ID_VIEW_NEWS);

    // File > Exit shows its key.
    QMenu* file = w->MenuBar()->actions().first()->menu();
    ASSERT_TRUE(file);
    const QList<QAction*> entries = file->actions();
    const auto exit = std::find_if(entries.begin(), entries.end(), [](QAction* a) { return a->data().toInt() == ID_APP_EXIT; });
    ASSERT_NE(exit, entries.end());
    EXPECT_TRUE((*exit)->text().endsWith(QStringLiteral("\t") + QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText)))
        << (*exit)->text().toStdString();

    // Alt and the File menu's letter open it.
    const QChar letter = accessKey(w->MenuBar()->actions().first()->text());
    ASSERT_EQ(letter, QLatin1Char('F'));
    QTest::qWait(10); // the menu bar takes the letters of its new entries as it lays out
    QTest::keyClick(w.get(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(file->grab().save(folder + QStringLiteral("/shell_file_menu_keys.png")));
    file->close();
}

#include "standard_keys_test.moc"
