// Stand-ins for the main window's tests: mode frames that record what the window asks of them,
// and a dialog host that answers boxes from a script and records them.
#pragma once

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/running_workers.h"
#include "core/shared_utils.h"
#include "core/settings.h"
#include "platform/messages.h"
#include "shell/main_frame.h"
#include "shell/frames/mode_frame.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QTest>

#include <deque>
#include <thread>
#include <mutex>
#include <vector>

namespace mainframetest {

class FakeModeFrame : public shell::ModeFrame {
public:
    FakeModeFrame(int mode, QWidget* parent) : shell::ModeFrame(parent), m_mode(mode) {}
    int ModeCode() const override { return m_mode; }
    int MenuResourceId() const override
    {
        switch (m_mode) {
        case 1: return 129;
        case 2: return 132;
        case 3: return 130;
        default: return 131;
        }
    }
    void ResetLayout(int paneMode) override { resets.push_back(paneMode); }
    void ReloadCaptions() override { ++captionReloads; }
    void FreeTrees() override { ++treesFreed; }
    void ShowFindDialogs(bool show) override { findDialogsShown = show; }
    bool OnFrameCommand(int id) override
    {
        if (id != kPaneToggle)
            return false;
        ++paneToggles;
        return true;
    }
    bool UpdateFrameCommand(int id, shell::CommandState& state) const override
    {
        if (id != kPaneToggle)
            return false;
        state.enabled = true;
        state.checked = true;
        return true;
    }

    static constexpr int kPaneToggle = 32786;
    std::vector<int> resets;
    int captionReloads = 0;
    int treesFreed = 0;
    int paneToggles = 0;
    bool findDialogsShown = false;

private:
    int m_mode;
};

// Makes the frames of the listed modes.
inline shell::CMainFrame::FrameFactory fakeFrames(std::vector<int> modes)
{
    // The list is captured by value, so the factory stays valid after the caller's vector is gone.
    return [modes](int mode, QWidget* parent) -> shell::ModeFrame* {
        for (int m : modes) {
            if (m == mode)
                return new FakeModeFrame(mode, parent);
        }
        // Null tells the window that the mode has no frame; with {1, 3, 4} a request for mode 2
        // ends here.
        return nullptr;
    };
}

// A refresh thread as the lists know it: listed by a thread id, stoppable.
class ListedRefreshThread : public core::ListedThread, public core::StoppableWorker {
public:
    ListedRefreshThread() : m_id(nextId()) {}
    std::uint64_t threadId() const override { return m_id; }

private:
    static std::uint64_t nextId()
    {
        // The counter is atomic and incremented before use, so ids start at 1001 and stay distinct
        // even when workers are built on several threads.
        static std::atomic<std::uint64_t> id{1000};
        return ++id;
    }
    std::uint64_t m_id;
};

// A running worker in its list on a thread of its own: it leaves the list when asked to stop,
// or (stubborn) only when the test ends.
class FakeWorker {
public:
    enum Kind { AddChannel, Refresh };

    FakeWorker(Kind kind, bool obeys) : m_kind(kind)
    {
        if (kind == AddChannel) {
            m_worker = std::make_shared<core::StoppableWorker>();
            core::AddChannelWorkers().Add(m_worker);
        } else {
            auto t = std::make_shared<ListedRefreshThread>();
            m_listed = t;
            // Shares ownership with m_listed but points at the StoppableWorker base, whose address
            // can differ from that of the whole object.
            m_worker = std::shared_ptr<core::StoppableWorker>(t, t.get());
            // The worker is listed before its thread starts, so a test sees it counted as soon as
            // the constructor returns. The lock ends with this block.
            std::lock_guard lock(core::RefreshThreads().lock);
            core::RefreshThreads().threads.push_back(t);
        }
        m_thread = std::thread([this, obeys] {
            // Both waits end after 30 seconds at the latest, so a test that goes wrong cannot
            // leave the thread hanging for good.
            if (obeys)
                m_worker->WaitForStop(std::chrono::seconds(30));
            else
                m_done.wait(std::chrono::seconds(30));
            leave();
        });
    }
    ~FakeWorker()
    {
        // The event frees only a stubborn worker. An obeying one waits for a stop request, so
        // without one the join lasts until its 30 seconds are over.
        m_done.set();
        m_thread.join();
    }
    bool stopRequested() const { return m_worker->StopRequested(); }
    const core::StoppableWorker* worker() const { return m_worker.get(); }

private:
    void leave()
    {
        if (m_kind == AddChannel)
            core::AddChannelWorkers().Remove(m_worker.get());
        else
            core::RemoveRefreshThread(*m_listed);
    }

    Kind m_kind;
    std::shared_ptr<core::StoppableWorker> m_worker;
    std::shared_ptr<ListedRefreshThread> m_listed;
    platform::Event m_done{true, false};
    // The thread's lambda uses the members above through this, so the destructor must join before
    // they are destroyed.
    std::thread m_thread;
};

class ScriptedHost : public core::DialogHost {
public:
    struct Box {
        int style = 0;
        QString title;
        QString content;
        std::vector<core::DialogButton> buttons;
    };

    int showBox(int style, const QString& title, const QString& content,
                const std::vector<core::DialogButton>& buttons) override
    {
        // Boxes can be asked for from several threads; the lock keeps recording a box and taking
        // its answer together.
        std::lock_guard lock(m_mutex);
        boxes.push_back({style, title, content, buttons});
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        // Answers are used up in order. With answers {3100} the first box returns 3100 and the
        // second falls back to its default button.
        return core::defaultButtonFor(style, buttons);
    }
    // Leaves no trace in boxes, so a test cannot count these.
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox& box) override
    {
        ++progressBoxes;
        progressTitle = box.title();
        progressContent = box.content();
        auto window = std::make_shared<Window>();
        box.attachWindow(window);
        // Runs on the calling thread while the window is attached. If it finishes the work itself,
        // the event is already set and the wait below returns at once.
        if (whileBoxRuns)
            whileBoxRuns();
        window->closed.wait(std::chrono::seconds(60));
        closedByHandshake = window->closedByRequest.load();
        box.detachWindow();
        return core::IDC_BASICDIALOG_OK;
    }

    struct Window : core::ProgressWindow {
        void askClose(std::uintptr_t wParam, std::uint8_t* flag) override
        {
            // The flag is set only for a zero wParam; otherwise it keeps the value the caller gave
            // it.
            if (wParam == 0 && flag)
                *flag = 1;
        }
        void setProgress(int) override {}
        void close() override
        {
            // The flag is stored before the event is set, because runProgressBox reads it as soon
            // as it wakes.
            closedByRequest.store(true);
            closed.set();
        }
        // Ends the box without setting closedByRequest, which is how closedByHandshake tells
        // finished work from a requested close.
        void workFinished() override { closed.set(); }
        platform::Event closed{true, false};
        std::atomic<bool> closedByRequest{false};
    };

    std::vector<Box> boxes;
    std::deque<int> answers;
    std::function<void()> whileBoxRuns;
    int progressBoxes = 0;
    QString progressTitle;
    QString progressContent;
    bool closedByHandshake = false;

private:
    std::mutex m_mutex;
};

// A private home, the scripted host installed, and settings that start nothing by themselves.
class MainFrameTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // The copy must be taken before the changes below, or TearDown would hand them on to the
        // next test.
        m_settings = core::settings();
        core::setDialogHost(&host);
        core::settings().rss.UPTALL = 0;
        core::settings().rss.AUTOUPT = 0;
        core::settings().rss.UPTNOTIFY = 1;
        core::settings().root.GUSECOUNT = 1;
        core::settings().general.ReorganizeCount = 100;
        // These flags are static, so a test that ended in a forced exit would otherwise leave the
        // next window closing from the start.
        shell::CMainFrame::SetCompressAtExit(false);
        shell::CMainFrame::SetApplicationClosing(false);
    }
    void TearDown() override
    {
        // The host is a member of this fixture and must be uninstalled before it is destroyed.
        core::setDialogHost(nullptr);
        // What a test set (or an options page applied) is not the next test's start.
        core::settings() = m_settings;
        TempHomeTest::TearDown();
    }

    // A created window with the frames of the listed modes and small shutdown bounds. A test
    // that waits for workers which do stop gives them rounds enough for a loaded machine (the
    // wait ends as soon as they have left).
    static constexpr int kRoomyRounds = 250; // 5 s
    // The default bounds give 5 rounds of 20 ms, about 100 ms for each kind of worker, which keeps
    // tests with stubborn workers short.
    std::unique_ptr<shell::CMainFrame> makeWindow(std::vector<int> modes = {1, 3, 4}, int addChannelRounds = 5,
                                                  int refreshRounds = 5)
    {
        auto w = std::make_unique<shell::CMainFrame>();
        shell::CMainFrame::ShutdownBounds bounds;
        bounds.addChannelRounds = addChannelRounds;
        bounds.refreshRounds = refreshRounds;
        bounds.round = std::chrono::milliseconds(20);
        bounds.threadWait = std::chrono::milliseconds(2000);
        bounds.startDelay = std::chrono::milliseconds(10);
        bounds.afterDownloads = std::chrono::milliseconds(1);
        w->SetShutdownBounds(bounds);
        // Records the exit code in place of ending the test process. The window must not outlive
        // the fixture, whose this is captured.
        w->SetExitAction([this](int code) { exitCodes.push_back(code); });
        // An ASSERT cannot be used here, since it returns without a value.
        EXPECT_TRUE(w->Create(fakeFrames(std::move(modes))));
        return w;
    }

    static FakeModeFrame* frame(shell::CMainFrame& w, int mode)
    {
        // The cast is unchecked, so it holds only for windows whose frames came from fakeFrames.
        return static_cast<FakeModeFrame*>(w.GetFrame(mode));
    }

    // qWait keeps processing events while it waits, so queued window events are handled.
    static void settle(int ms = 20) { QTest::qWait(ms); }

    ScriptedHost host;
    std::vector<int> exitCodes;

private:
    core::Settings m_settings;
};

} // namespace mainframetest
