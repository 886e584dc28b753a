// The program itself, in this process: nothing but the main window's own close ends it. A
// saved search and a click on the history's root leave it running, and so does a box without
// an owner that closes while the main window is hidden in the tray.
#include "core/config_data_manager.h"

#include <QPointer>
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "search/search_request.h"
#include "search/views/search_workspace.h"
#include "search/views/view_search_history.h"
#include "search/views/view_search_reports.h"
#include "shell/frames/frame_search.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "shell/vovado_rer.h"
#include "tests/shell/quiet_profile.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Counts the requests to end the event loop.
class QuitCounter : public QObject {
public:
    QuitCounter() { qApp->installEventFilter(this); }
    ~QuitCounter() override { qApp->removeEventFilter(this); }
    int quits = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            ++quits;
        return false;
    }
};

class ProgramStaysOpen : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeQuietProfile());
    }
    void TearDown() override
    {
        search::GetSearchRequest().Clear();
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
};

} // namespace

TEST_F(ProgramStaysOpen, OnlyTheMainWindowsCloseEndsTheProgram)
{
    shell::VovadoRer app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu")}));
    shell::CMainFrame* window = app.GetMainWnd();
    ASSERT_TRUE(window);
    QuitCounter counter;

    // A search saved, then a click on the history's root.
    window->OnModeSearch();
    shell::CFrameSEARCH* frame = window->GetSearchFrame();
    ASSERT_TRUE(frame && frame->GetWorkspace());
    searchviews::SearchWorkspace& ws = *frame->GetWorkspace();
    search::GetSearchRequest().m_strQuery = QStringLiteral("zemtu");
    ws.Reports()->OnSaveToHistory();
    searchviews::CViewSearchHistory* history = ws.History();
    ASSERT_TRUE(history && history->Root());
    ASSERT_EQ(history->Root()->childCount(), 1);
    QTreeWidget* tree = history->Tree();
    const QRect root = tree->visualItemRect(history->Root());
    for (const int x : {10, 60})
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(x, root.center().y()));
    QTest::qWait(1500);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->IsClosing());
    EXPECT_EQ(counter.quits, 0);

    // Hidden in the tray, a box without an owner comes and goes, with the event loop running
    // as in the program: the loop goes on until the test ends it.
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    QTimer::singleShot(0, window, [window, &end] {
        window->OnCommand(shell::ID_TRAY_HIDE_SHOW);
        auto* box = new QDialog;
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        QTimer::singleShot(50, box, [box] { box->close(); });
        end.start(600);
    });
    EXPECT_EQ(QCoreApplication::exec(), 7) << "the event loop ended by itself";
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->IsClosing());
    EXPECT_EQ(counter.quits, 0);

    // The main window's close does end it.
    window->OnCommand(shell::ID_TRAY_HIDE_SHOW);
    ASSERT_TRUE(window->isVisible());
    // The closed main window may be gone by now (deleted on its close).
    QPointer<shell::CMainFrame> guard(window);
    EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
    EXPECT_TRUE(!guard || guard->IsClosing());
    EXPECT_GT(counter.quits, 0);
    EXPECT_EQ(app.ExitInstance(0), 0);
}
