// The add-channel wizard. Step 1 (CDialogRss01) takes a feed address and checks it on a worker
// by fetching and parsing it; step 2 (CDialogRss02) shows the feed, takes the title and the
// folder, and Finish hands the channel to a worker (CDialogRss02Thread) that stores it, has the
// UI thread insert it into the channel tree, and runs its first fetch through the refresh's own
// per-channel steps. Workers get their values by copy and never touch a widget.
#pragma once

#include "core/running_workers.h"
#include "platform/messages.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace news {
class FeedChannel;
class RSSFolders;
} // namespace news

namespace shell {
class CTreeComboBox;
}

namespace newsviews {

class CViewRssTree;

enum WizardMessage : std::uint32_t {
    WM_FEED_DETECTION_DONE = 0x0400 + 12, // 1036: payload the feed, lParam the detection result
    // 1037: lParam 1 added; ours: 0 the store refused it, with wParam 1 when the store's fault
    // was told to the user already.
    WM_CHANNEL_ADD_DONE = 0x0400 + 13,
};

// The online member service's recommendation of a channel. The client posts over https and off
// the UI thread; without a client installed the share box stays disabled and nothing is sent.
class OnlineChannelSharing {
public:
    virtual ~OnlineChannelSharing() = default;
    virtual void PushChannel(const QString& title, const QString& feedUrl) = 0;
};
void SetOnlineChannelSharing(std::shared_ptr<OnlineChannelSharing> client);
std::shared_ptr<OnlineChannelSharing> OnlineChannelSharingClient();

// The detection's fetch (default: ParseFeedFromUrl); tests replace it where a real peer cannot
// show the case (a 30-second time-out).
using FeedDetectionFetch = std::function<std::int32_t(const QString& url, news::FeedChannel& feed, bool allowPrompt)>;
void SetFeedDetectionFetchForTesting(FeedDetectionFetch fetch);

// The title rule of the wizard: the trimmed text, else the feed's title, else its address.
QString WizardChannelTitle(const QString& typed, const QString& feedTitle, const QString& feedUrl);

class CDialogRss01 : public QDialog {
    Q_OBJECT

public:
    CDialogRss01(const QString& initialUrl, news::RSSFolders* folder, CViewRssTree* tree, QWidget* parent = nullptr);
    ~CDialogRss01() override;

    // The wizard as its creators run it: step 1, step 2 after a detection, step 1 again after
    // Previous. `parent` is the window both steps belong to (the tree view when null).
    static void RunWizard(const QString& url, news::RSSFolders* folder, CViewRssTree* tree, QWidget* parent = nullptr);

    void OnNext();
    void OnShareClicked();
    // Activation: a feed address on the clipboard fills the box (also the OPML address dialog).
    static void TakeClipboardAddress(QLineEdit* edit);

    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);

    bool IsDetecting() const { return bool(m_detection); }
    int ShareFlag() const { return m_share; }
    // After a successful detection (the dialog then ended with Accepted).
    bool Detected() const { return bool(m_feed); }
    std::unique_ptr<news::FeedChannel> TakeFeed();
    QString DetectedAddress() const { return m_detectedAddress; }
    bool AccountStored() const { return m_accountStored; }
    news::RSSFolders* TargetFolder() const { return m_folder; }

    QLineEdit* AddressEdit() const { return m_address; }
    QPushButton* NextButton() const { return m_next; }
    QCheckBox* ShareBox() const { return m_shareBox; }

public slots:
    void reject() override;

protected:
    bool event(QEvent* e) override;

private:
    struct Detection {
        std::atomic<bool> abandoned{false};
    };

    QString m_initialUrl;
    news::RSSFolders* m_folder;
    QPointer<CViewRssTree> m_tree;
    std::shared_ptr<Detection> m_detection;
    int m_share = 0;
    std::unique_ptr<news::FeedChannel> m_feed;
    QString m_detectedAddress;
    bool m_accountStored = false;
    std::unique_ptr<platform::Receiver> m_receiver;

    QLineEdit* m_address = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
    QCheckBox* m_shareBox = nullptr;
};

class CDialogRss02 : public QDialog {
    Q_OBJECT

public:
    enum Ending { EndedCancel = 0, EndedFinish = 1, EndedPrevious = 2 };

    CDialogRss02(const QString& step1Url, std::unique_ptr<news::FeedChannel> feed, news::RSSFolders* folder,
                 bool accountStored, CViewRssTree* tree, QWidget* parent = nullptr);
    ~CDialogRss02() override;

    void SetShareFlag(int share) { m_share = share; }
    int ShareFlag() const { return m_share; }
    Ending GetEnding() const { return m_ending; }
    QString Step1Address() const { return m_step1Url; }

    void OnFinish();
    void OnPrevious();
    // Adds the channel to the store and the tree without fetching it; false when the store
    // refused it (nothing inserted).
    bool AddChannelWithoutRefresh();
    void DropStoredAccount();

    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);

    QLineEdit* AddressEdit() const { return m_address; }
    QLineEdit* TitleEdit() const { return m_title; }
    shell::CTreeComboBox* FolderPicker() const { return m_picker; }
    QPushButton* FinishButton() const { return m_finish; }
    QPushButton* PreviousButton() const { return m_previous; }
    // The folder chosen in the picker (the root when none).
    news::RSSFolders* ChosenFolder() const;
    bool HasFeed() const { return bool(m_feed); }

public slots:
    void reject() override;

private:
    void dropFeed();

    QString m_step1Url;
    std::unique_ptr<news::FeedChannel> m_feed;
    // The feed while the worker has it: back to m_feed when the store refused the channel.
    std::shared_ptr<news::FeedChannel> m_handedFeed;
    news::RSSFolders* m_folder;
    bool m_accountStored;
    QPointer<CViewRssTree> m_tree;
    int m_share = 0;
    Ending m_ending = EndedCancel;
    bool m_working = false;
    std::unique_ptr<platform::Receiver> m_receiver;

    QLineEdit* m_address = nullptr;
    QLineEdit* m_title = nullptr;
    shell::CTreeComboBox* m_picker = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_previous = nullptr;
};

// The add-channel worker of one Finish.
class CDialogRss02Thread : public core::StoppableWorker {
public:
    struct Job {
        QString feedUrl;
        QString title; // after the title rule and the cut to 80 characters
        QString siteUrl;
        news::RSSFolders* folder = nullptr;
        std::shared_ptr<news::FeedChannel> feed;
        platform::ReceiverHandle dialog;
        platform::ReceiverHandle mainWindow;
        QPointer<CViewRssTree> tree;
    };

    explicit CDialogRss02Thread(Job job);
    ~CDialogRss02Thread() override;

    // Lists the worker among the add-channel workers and starts its thread.
    static std::shared_ptr<CDialogRss02Thread> Start(Job job);

    // The whole job; answers the new channel's id, or -1 when the store refused it.
    int AddChannel();
    int ChannelId() const { return m_channelId.load(); }
    bool IsFinished() const { return m_finished.load(); }

private:
    Job m_job;
    std::atomic<int> m_channelId{0};
    std::atomic<bool> m_finished{false};
};

} // namespace newsviews
