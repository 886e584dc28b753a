// A fresh first run for the wizard's tests: default settings in a private home, the locale
// table built, boxes answered and recorded, the network down, and a driver that presses the
// buttons of each modal page as it comes up.
#pragma once

#include "core/config_data_manager.h"
#include "core/db_damage.h"
#include "core/db_status.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/system_info.h"
#include "core/task_agent.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "setupkit/kavano.h"
#include "shell/firstrun/wizard_page.h"
#include "shell/firstrun/wizard_storage_dlg.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <sqlite3.h>

#include <deque>
#include <functional>
#include <vector>

namespace wizardtest {

struct ShownBox {
    int style;
    QString title;
    QString content;
};

// Records the boxes and answers their first button; a progress box stays up until its work
// closes it, as the real one does, without a window.
class RecordingDialogs : public core::DialogHost {
public:
    int showBox(int style, const QString& title, const QString& content,
                const std::vector<core::DialogButton>& buttons) override
    {
        boxes.push_back({style, title, content});
        return buttons.empty() ? core::IDC_BASICDIALOG_OK : buttons.front().id;
    }
    void systemMessageBox(const QString& caption, const QString& text) override { boxes.push_back({-1, caption, text}); }
    int runProgressBox(core::ProgressBox& box) override
    {
        ++progressBoxes;
        auto window = std::make_shared<Window>();
        box.attachWindow(window);
        window->closed.wait(std::chrono::seconds(60));
        box.detachWindow();
        return 2;
    }
    std::vector<ShownBox> boxes;
    int progressBoxes = 0;

private:
    struct Window : core::ProgressWindow {
        void askClose(std::uintptr_t, std::uint8_t* flag) override { *flag = 1; }
        void setProgress(int) override {}
        void close() override { closed.set(); }
        void workFinished() override { closed.set(); }
        platform::Event closed{true, false};
    };
};

// Presses through the modal pages: each step waits for its page (by class name) to be the
// active modal window, then acts on it. Steps left when the time runs out cancel the page.
class PageDriver {
public:
    using Action = std::function<void(shell::CWizardPage&)>;
    void on(const QString& pageClass, Action act) { m_steps.push_back({pageClass, std::move(act)}); }

    // Runs `modal` (which shows the first page) with the steps armed.
    int run(const std::function<int()>& modal)
    {
        QTimer poll;
        poll.setInterval(15);
        QObject::connect(&poll, &QTimer::timeout, [this] { tick(); });
        poll.start();
        const int result = modal();
        poll.stop();
        return result;
    }
    bool done() const { return m_steps.empty(); }
    QStringList seen() const { return m_seen; }
    int timeouts() const { return m_timeouts; }

private:
    struct Step {
        QString page;
        Action act;
    };
    void tick()
    {
        auto* page = qobject_cast<shell::CWizardPage*>(QApplication::activeModalWidget());
        if (!page || !page->isVisible() || m_busy)
            return;
        if (++m_ticks > 1500) { // about 20 seconds without progress
            ++m_timeouts;
            m_steps.clear();
            QTimer::singleShot(0, page, [page] { page->ClickCancel(); });
            return;
        }
        if (m_steps.empty() || page->objectName() != m_steps.front().page)
            return;
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        m_seen << step.page;
        m_busy = true;
        m_ticks = 0;
        QTimer::singleShot(0, page, [this, page, act = std::move(step.act)] {
            m_busy = false;
            act(*page);
        });
    }
    std::deque<Step> m_steps;
    QStringList m_seen;
    bool m_busy = false;
    int m_ticks = 0;
    int m_timeouts = 0;
};

class WizardTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        core::settings() = core::Settings{};
        core::ReleaseConfigDataManager();
        ASSERT_TRUE(core::GetConfigDataManager()->LoadAll());
        core::InitUserAccountInfo();
        Kavano_CreateLCIDTable();
        core::SetStartupLocaleId(1033);
        forgetDbFailures();
        core::setDialogHost(&m_dialogs);
        platform::setNetworkAliveTest([](std::uint32_t*) { return false; });
    }
    void TearDown() override
    {
        using namespace std::chrono_literals;
        shell::SetWizardFolderChooser({});
        platform::setNetworkAliveTest({});
        core::setDialogHost(nullptr);
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        core::WaitTaskAgentEnded(20s);
        Kavano_ReleaseLCIDTable();
        core::ReleaseConfigDataManager();
        core::settings() = core::Settings{};
        // A store a test broke is not reported to a main window of a later test.
        forgetDbFailures();
        TempHomeTest::TearDown();
    }

    static void forgetDbFailures()
    {
        for (int i = 0; i < core::DbFileCount; ++i)
            core::DbStatusWord(static_cast<core::DbFile>(i)).store(0);
        core::DbOpenFailedFlag().store(0);
        core::DbFatalErrorFlag().store(0);
        core::ForgetDbFaults();
    }

    // Settings as the next start reads them.
    static core::Settings reloadedSettings()
    {
        const core::Settings kept = core::settings();
        core::ReleaseConfigDataManager();
        core::settings() = core::Settings{};
        core::GetConfigDataManager()->LoadAll();
        core::Settings read = core::settings();
        core::settings() = kept;
        return read;
    }

    QString defaultRoot() const { return platform::joinPath(platform::dataHome(), QStringLiteral("Zemtu")); }

    std::vector<ShownBox>& boxes() { return m_dialogs.boxes; }
    int progressBoxCount() const { return m_dialogs.progressBoxes; }

private:
    RecordingDialogs m_dialogs;
};

// Rows of a query, "a|b" per row.
inline QStringList query(const QString& path, const char* sql)
{
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList cols;
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    cols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
                rows << cols.join(u'|');
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace wizardtest
