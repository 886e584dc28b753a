// The notice button of the News frame's status bar: it queues the notices of the refresh (new
// items of a channel), of the podcast update and of anyone with a text to tell, and shows them
// one at a time in a pop-up near the screen corner; the next one comes when the pop-up closed.
// Workers reach it only by posting (PostNewsUpdated, PostNotice); everything else runs on the UI
// thread.
#pragma once

#include "newsviews/news_list_sink.h"
#include "newsviews/popup_msg_info.h"
#include "platform/messages.h"
#include "ui/toast_popup_control.h"

#include <QPointer>
#include <QPushButton>

#include <deque>
#include <memory>
#include <mutex>

namespace newsviews {

// Messages of the notice button.
enum RefreshButtonMessage : std::uint32_t {
    WM_NOTICE_NEWS_UPDATED = 0x0400 + 4114,    // 5138: payload NewsUpdatedNotice
    WM_NOTICE_NO_ACTION = 0x0400 + 4115,       // 5139: answered 0
    WM_NOTICE_CLEAR = 0x0400 + 4116,           // 5140
    WM_NOTICE_PODCAST_UPDATED = 0x0400 + 4117, // 5141: payload NewsUpdatedNotice (podcast title)
    WM_NOTICE_CLOSE = 0x0400 + 4118,           // 5142
    WM_NOTICE_ADD = 0x0400 + 4119,             // 5143: payload NoticeHolder
    WM_POPUP_NOTIFY = 10061,                   // wParam 2: the pop-up's state changed
};

// What a refresh posts: copies of the title and the count, never the channel itself.
struct NewsUpdatedNotice {
    QString title;
    int count = 0;
};
// A ready notice handed over with WM_NOTICE_ADD; the button takes it out.
struct NoticeHolder {
    std::unique_ptr<PopupMsgInfo> notice;
};

class CRssRefreshButton : public QPushButton, public RefreshNoticeSink {
    Q_OBJECT

public:
    static constexpr int ID_REFRESH_NOTICE = 32861;

    explicit CRssRefreshButton(QWidget* parent = nullptr);
    ~CRssRefreshButton() override;

    platform::ReceiverHandle handle() const { return m_handle; }
    platform::MsgResult OnMessage(const platform::Message& message);

    // Any thread. The post answers false once the button is gone.
    void PostNewsUpdated(const QString& channelTitle, int count) override;
    // The same through a kept handle, for a worker that may outlive the button: false (and
    // nothing happens) once the button is gone.
    static bool PostNewsUpdated(const platform::ReceiverHandle& button, const QString& channelTitle, int count);
    // One notice for the channels a run brought news to.
    void PostNewsSummary(const QList<ChannelGrowth>& channels) override;
    static bool PostNewsSummary(const platform::ReceiverHandle& button, const QList<ChannelGrowth>& channels);
    // Its caption counts the channels; its text names the first few and how many more.
    static std::unique_ptr<PopupMsgInfo> MakeNewsSummary(const QList<ChannelGrowth>& channels);
    bool PostPodcastUpdated(const QString& channelTitle, int count) const;
    bool PostNotice(std::unique_ptr<PopupMsgInfo> notice) const;

    int QueuedCount() const;
    bool IsShowing() const { return m_showing; }
    bool NoticesEnabled() const { return m_noticesEnabled; }
    shell::ToastPopupControl* Popup() const { return m_popup; }
    // The first queued notice (the one on screen while showing); null when none.
    const PopupMsgInfo* FirstNotice() const;

    int animation = 1;
    int animationDelay = 200;
    int showDelay = 1500;

private:
    void queue(std::unique_ptr<PopupMsgInfo> notice);
    void showFirstNotice();
    void onPopupStateChanged();

    std::unique_ptr<platform::Receiver> m_receiver;
    platform::ReceiverHandle m_handle; // fixed at creation: workers read it
    mutable std::recursive_mutex m_lock; // the queue and the pop-up
    std::deque<std::unique_ptr<PopupMsgInfo>> m_queue;
    QPointer<shell::ToastPopupControl> m_popup;
    bool m_noticesEnabled = true;
    bool m_showing = false;
};

} // namespace newsviews
