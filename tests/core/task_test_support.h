// Shared helpers of the task, database thread and compaction tests: a task made of a function,
// a gate that holds work back, a scripted dialog host and a fake main window.
#pragma once

#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/task_agent.h"
#include "core/task_item.h"
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tasktest {

using namespace std::chrono_literals;

// Runs the UI thread's nested loop until the predicate holds (bounded).
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    return platform::waitUntil(done, limit);
}

// Holds work back until opened. Copies share one gate, so work may keep a copy that outlives
// the test's own.
class Gate {
public:
    void open() { m_event->set(); }
    bool wait(std::chrono::milliseconds limit = 10s) const { return m_event->wait(limit); }

private:
    std::shared_ptr<platform::Event> m_event = std::make_shared<platform::Event>(true, false);
};

// A task whose work is a function; without one it does what the base does.
class FnTask : public core::CTaskItem {
public:
    explicit FnTask(std::function<int(FnTask&)> work = {}, int kind = 0, int priority = 1)
        : m_work(std::move(work))
    {
        SetKind(kind);
        SetPriority(priority);
    }
    ~FnTask() override { ++destroyed(); }

    int DoTask() override
    {
        ran = true;
        return m_work ? m_work(*this) : CTaskItem::DoTask();
    }

    static std::atomic<int>& destroyed()
    {
        static std::atomic<int> n{0};
        return n;
    }

    std::atomic<bool> ran{false};

private:
    std::function<int(FnTask&)> m_work;
};

inline std::shared_ptr<FnTask> makeTask(std::function<int(FnTask&)> work = {}, int kind = 0, int priority = 1)
{
    return std::make_shared<FnTask>(std::move(work), kind, priority);
}

// Order of events seen from several threads.
class Journal {
public:
    void add(int v)
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(v);
    }
    std::vector<int> items() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_items;
};

// Stops the agent after each test so that every test starts with a fresh one.
class AgentTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
        core::setDialogHost(nullptr);
    }
};

// A dialog host whose answers are scripted and whose calls are recorded.
class ScriptedDialogHost : public core::DialogHost {
public:
    struct Notice {
        QString caption;
        QString text;
    };

    int showBox(int style, const QString&, const QString&, const std::vector<core::DialogButton>& buttons) override
    {
        return core::defaultButtonFor(style, buttons);
    }
    void systemMessageBox(const QString& caption, const QString& text) override
    {
        std::lock_guard lock(m_mutex);
        m_notices.push_back({caption, text});
    }
    int runProgressBox(core::ProgressBox& box) override;

    std::vector<Notice> notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

    // Runs on the UI thread while the progress box is up.
    std::function<void()> whileBoxRuns;
    // Runs on the UI thread once the box has closed.
    std::function<void()> afterBoxCloses;
    std::atomic<int> askCloseCount{0};
    std::atomic<int> closeCount{0};
    std::atomic<int> boxesRun{0};

private:
    mutable std::mutex m_mutex;
    std::vector<Notice> m_notices;
};

class ScriptedProgressWindow : public core::ProgressWindow {
public:
    explicit ScriptedProgressWindow(ScriptedDialogHost& host) : m_host(host) {}
    void askClose(std::uintptr_t wParam, std::uint8_t* flag) override
    {
        ++m_host.askCloseCount;
        if (wParam == 0 && flag)
            *flag = 1;
    }
    void setProgress(int) override {}
    void close() override
    {
        ++m_host.closeCount;
        m_closed.set();
    }
    void workFinished() override { m_closed.set(); }
    bool waitClosed() { return m_closed.wait(30s); }

private:
    ScriptedDialogHost& m_host;
    platform::Event m_closed{true, false};
};

inline int ScriptedDialogHost::runProgressBox(core::ProgressBox& box)
{
    ++boxesRun;
    auto window = std::make_shared<ScriptedProgressWindow>(*this);
    box.attachWindow(window);
    if (whileBoxRuns)
        whileBoxRuns();
    window->waitClosed();
    box.detachWindow();
    if (afterBoxCloses)
        afterBoxCloses();
    return core::IDC_BASICDIALOG_OK;
}

// The main window as the database code finds it: records what it is sent.
class FakeMainWindow {
public:
    FakeMainWindow()
        : m_receiver([this](const platform::Message& m) -> platform::MsgResult {
              std::lock_guard lock(m_mutex);
              m_messages.push_back({m.id, m.wParam});
              return 0;
          })
    {
        m_receiver.registerName(QStringLiteral("Zemtu2"));
    }

    struct Seen {
        std::uint32_t id;
        platform::WParam wParam;
    };
    std::vector<Seen> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    int count(std::uint32_t id) const
    {
        int n = 0;
        for (const Seen& s : messages())
            n += s.id == id ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Seen> m_messages;
    platform::Receiver m_receiver;
};

} // namespace tasktest
