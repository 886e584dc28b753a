// The status bar's feed button: told of every page the browser shows, it looks for the feeds the
// page announces; while there are some it lights up, pops up a notice, and a click offers the
// feeds in a menu, whose choice goes to the add-channel dialog of the news views (a hook, since
// this layer knows no view).
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace news {
class RSSFolders;
}

namespace shell {

class ToastPopupControl;

class CDetectRssButton : public QPushButton {
    Q_OBJECT

public:
    static constexpr int ID_DETECT_RSS = 32861;
    static constexpr int kFirstFeedCommand = 32771;
    static constexpr int kLastFeedCommand = 32998;
    static constexpr int kMaxFeedEntries = kLastFeedCommand - kFirstFeedCommand + 1; // 228

    // The add-channel dialog with a feed address (the news views set it).
    using AddChannelHook = std::function<void(const QString& feedUrl)>;
    static void SetAddChannelHook(AddChannelHook hook);

    explicit CDetectRssButton(QWidget* parent = nullptr);
    ~CDetectRssButton() override;

    // Keeps the page and looks for its feeds; true when it announces at least one.
    bool SetDetectedPage(const QString& pageUrl, const QString& html);
    void ShowDetectedNotice();
    // The menu a click shows, detected again from the kept page; none when nothing is offered.
    std::unique_ptr<QMenu> BuildFeedMenu();
    // A command of the menu (32771 to 32998).
    void OnFeedCommand(int id);

    bool HasFeeds() const { return m_hasFeeds; }
    void SetNoticesEnabled(bool on) { m_noticesEnabled = on; }
    bool NoticesEnabled() const { return m_noticesEnabled; }
    ToastPopupControl* Notice() const { return m_notice; }
    news::RSSFolders* DetectedFeeds() const { return m_feeds.get(); }

    // The feeds-detected and no-feeds looks (bitmaps 299 and 248) that the browser pane sets.
    void SetFeedPicture(int bitmapId, int size);

    int noticeAnimation = 1;
    int noticeAnimationTime = 300;
    int noticeDisplayTime = 1500;

private:
    void onClicked();

    QString m_pageUrl;
    QString m_pageText;
    bool m_hasFeeds = false;
    bool m_noticesEnabled = false;
    std::unique_ptr<news::RSSFolders> m_feeds;
    QPointer<ToastPopupControl> m_notice;
};

} // namespace shell
