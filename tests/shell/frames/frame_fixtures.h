// Fixtures of the mode frames' tests: a private data root with the questions answered by a
// script (the database tests' fixture), a stand-in main window that records what the frames
// send it, a splash that records its progress, and a frame made, sized and shown.
#pragma once

#include "core/settings.h"
#include "core/splash_host.h"
#include "platform/messages.h"
#include "search/meta_search_config.h"
#include "shell/frames/docking_pane.h"
#include "shell/main_window_messages.h"
#include "tests/core/db_files_fixture.h"
#include "tests/shell/frames/shell_fixtures.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace frametest {

// The main window as the frames reach it: every message it gets, by number.
class FakeMainWindow {
public:
    FakeMainWindow()
        : m_receiver([this](const platform::Message& m) {
              received.push_back(m.id);
              return platform::MsgResult(1);
          })
    {
        m_receiver.registerName(QLatin1String(shell::MainWindowReceiverName));
    }
    int count(std::uint32_t id) const { return int(std::count(received.begin(), received.end(), id)); }

    std::vector<std::uint32_t> received;

private:
    platform::Receiver m_receiver;
};

class FakeSplash : public core::SplashHost {
public:
    void HideSplashScreen() override { ++hidden; }
    int GetProgress() const override { return progress.empty() ? 0 : progress.back(); }
    void SetProgress(int p) override { progress.push_back(p); }
    void RedrawProgress() override { ++redraws; }

    std::vector<int> progress;
    int hidden = 0;
    int redraws = 0;
};

class FrameStoreTest : public dbtest::DbFilesTest {
protected:
    void SetUp() override
    {
        DbFilesTest::SetUp();
        auto& s = core::settings();
        s.general.PaneMode = 0;
        s.general.RSSWebViewMax = 0;
        s.general.RPTWebViewMax = 0;
        s.general.SCHWebViewMax = 0;
        s.general.RSSFavorite = 0;
        s.general.RPTFavorite = 0;
        s.general.SearchHistoryFavorite = 0;
        mainWindow = std::make_unique<FakeMainWindow>();
        core::setSplashHost(&splash);
    }
    void TearDown() override
    {
        core::setSplashHost(nullptr);
        mainWindow.reset();
        // A search frame loads the engines' configuration for the process; the main window's
        // close frees it in the program.
        search::DeleteMetaSearchConfig();
        DbFilesTest::TearDown();
    }

    QString rssFolder() const { return core::RssDbFolder(); }

    template <class F>
    std::unique_ptr<F> makeFrame()
    {
        auto f = std::make_unique<F>();
        EXPECT_TRUE(f->Create());
        f->resize(1000, 700);
        f->show();
        shelltest::settle();
        return f;
    }

    static shell::DockingPane* pane(shell::BaseFrame& f, int id) { return f.GetDockingPaneManager()->findPane(id); }
    static QList<int> open(shell::BaseFrame& f) { return shelltest::openPanes(f); }

    // The owner-write bit cleared, as the read-only tests look at it.
    static void makeReadOnly(const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0444); }

    std::unique_ptr<FakeMainWindow> mainWindow;
    FakeSplash splash;
};

} // namespace frametest
