// The channel tree over a real store (newsviews_fixture.h) with the message boxes recorded, for
// the add-channel wizard and the channel, folder and OPML dialogs.
#pragma once

#include "core/dialog_host.h"
#include "newsviews/dialog_rss01.h"
#include "tests/newsviews/newsviews_fixture.h"
#include "tests/support/event_wait.h"

#include <QApplication>
#include <QElapsedTimer>

#include <mutex>

namespace viewstest {

// Every box shown: its title and text; the default button answers unless a test scripts one.
class BoxRecorder : public core::DialogHost {
public:
    struct Box {
        QString title;
        QString text;
    };
    int showBox(int style, const QString& title, const QString& content,
                const std::vector<core::DialogButton>& buttons) override
    {
        // A box may be shown from a worker thread while the test reads the list, so each access to
        // the two lists takes the lock.
        std::lock_guard lock(m_mutex);
        m_boxes.push_back({title, content});
        // Scripted answers go out in the order given, one per box. After answer(1) and answer(2),
        // the third box gets its default button.
        if (!m_answers.empty()) {
            const int answer = m_answers.front();
            m_answers.erase(m_answers.begin());
            return answer;
        }
        return core::defaultButtonFor(style, buttons);
    }
    // Goes through showBox, so it is recorded too and uses up a scripted answer if one is waiting.
    void systemMessageBox(const QString& caption, const QString& text) override { showBox(0, caption, text, {}); }
    int runProgressBox(core::ProgressBox&) override { return 0; }

    std::vector<Box> boxes() const
    {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }
    QStringList texts() const
    {
        QStringList out;
        // boxes() takes the lock and returns a copy. Holding m_mutex here as well would deadlock,
        // since std::mutex is not recursive.
        for (const Box& b : boxes())
            out << b.text;
        return out;
    }
    void clear()
    {
        // Forgets the recorded boxes only; scripted answers stay queued.
        std::lock_guard lock(m_mutex);
        m_boxes.clear();
    }
    void answer(int id)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(id);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
    std::vector<int> m_answers;
};

inline bool pumpUntil(const std::function<bool()>& done, int ms)
{
    return testsupport::waitFor(done, ms);
}

class SubscribeTest : public NewsViewsTest {
protected:
    void SetUp() override
    {
        NewsViewsTest::SetUp();
        core::setDialogHost(&boxes);
    }
    void TearDown() override
    {
        // Workers must be through before the hooks below are withdrawn, as they may still fetch or
        // show a box.
        EXPECT_TRUE(core::AddChannelWorkers().WaitEmpty(200, std::chrono::milliseconds(50)));
        newsviews::SetFeedDetectionFetchForTesting({});
        newsviews::SetOnlineChannelSharing(nullptr);
        // The host is a member of this fixture, so the global pointer must be cleared before it is
        // destroyed.
        core::setDialogHost(nullptr);
        NewsViewsTest::TearDown();
    }
    int channelRows() const { return count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel")); }
    int folderRows() const { return count(QStringLiteral("SELECT COUNT(*) FROM RSSFolder")); }

    BoxRecorder boxes;
};

} // namespace viewstest
