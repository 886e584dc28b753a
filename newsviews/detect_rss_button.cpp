/*
 * Keeps the last page given to SetDetectedPage together with the feeds found in it, and offers
 * those feeds through a toast and a menu. A click rebuilds the feeds from the kept page, numbers
 * the menu entries by channel key, and sends the chosen command back through OnFeedCommand to the
 * shared hook. Command ids therefore only make sense against the current m_feeds. The notices
 * flag, off by default, gates both the toast and the menu.
 */
#include "newsviews/detect_rss_button.h"

#include "core/language_manager.h"
#include "news/feed_discovery.h"
#include "news/rss_folders.h"
#include "ui/notice_icons.h"
#include "ui/toast_popup_control.h"

#include <QMenu>
#include <QMutex>
#include <QUrl>

namespace shell {

namespace {

CDetectRssButton::AddChannelHook& addChannelHook()
{
    // One hook serves all buttons; until it is set, choosing a feed does nothing.
    static CDetectRssButton::AddChannelHook hook;
    return hook;
}

// Pages announce feeds of any scheme; only web feeds are offered.
bool isWebFeed(const news::RSSChannels* channel)
{
    if (!channel)
        return false;
    const QUrl url(channel->xmlUrl.trimmed());
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The channel behind menu entry `key` (1-based), when it is one that may be offered.
news::RSSChannels* offeredChannel(const news::RSSFolders* feeds, int key)
{
    if (!feeds || key < 1 || key > CDetectRssButton::kMaxFeedEntries)
        return nullptr;
    news::RSSChannels* channel = feeds->LookupChannel(key);
    return isWebFeed(channel) ? channel : nullptr;
}

} // namespace

void CDetectRssButton::SetAddChannelHook(AddChannelHook hook)
{
    addChannelHook() = std::move(hook);
}

CDetectRssButton::CDetectRssButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    SetFeedPicture(IDB_FEED_NONE, 16);
    connect(this, &QPushButton::clicked, this, &CDetectRssButton::onClicked);
}

CDetectRssButton::~CDetectRssButton()
{
    // The notice is created without a parent, so no widget deletes it for us. The QPointer is null
    // if it has already gone, and deleting null does nothing.
    delete m_notice.data();
}

void CDetectRssButton::SetFeedPicture(int bitmapId, int size)
{
    setIcon(QIcon(NoticePicture(bitmapId, size)));
    setIconSize(QSize(size, size));
}

bool CDetectRssButton::SetDetectedPage(const QString& pageUrl, const QString& html)
{
    // 1-2.
    m_pageUrl = pageUrl.isNull() ? QString(QLatin1String("")) : pageUrl;
    m_pageText = html.isNull() ? QString(QLatin1String("")) : html;
    // Dropped before the search, so a page with empty text leaves no feeds of the previous page
    // behind.
    m_feeds.reset();
    // 3-4.
    bool found = false;
    if (!m_pageText.isEmpty()) {
        m_feeds = news::DiscoverFeedLinks(m_pageUrl, m_pageText);
        found = m_feeds && m_feeds->GetChannelCount() > 0;
    }
    m_hasFeeds = found;
    return found;
}

void CDetectRssButton::ShowDetectedNotice()
{
    // 1.
    if (!m_noticesEnabled)
        return;
    // 2. A notice already made keeps its place and gets new items.
    if (m_notice) {
        m_notice->RemoveAllItems();
    } else {
        m_notice = new ToastPopupControl(nullptr);
        m_notice->SetPopupPos(ToastPopupControl::DefaultPopupPos(QPoint(10, 2)));
    }
    // 3-4.
    m_notice->SetPopupAnimation(noticeAnimation);
    // The timings are copied from the public fields on every call, so a changed setting takes
    // effect with the next notice, even on a reused popup.
    m_notice->SetShowDelay(noticeDisplayTime);
    m_notice->SetAnimateDelay(noticeAnimationTime);
    m_notice->SetTransparency(200);
    m_notice->SetPopupSize(QSize(270, 80));
    // 5-6.
    m_notice->AddTextItem(QRect(QPoint(38, 30), QPoint(270, 60)), LoadText(5021), QColor(0, 0, 255), true);
    m_notice->AddIconItem(QRect(QPoint(16, 30), QPoint(30, 44)), NoticePicture(IDB_FEED_DETECTED, 16));
    // 7.
    m_notice->Show();
}

std::unique_ptr<QMenu> CDetectRssButton::BuildFeedMenu()
{
    if (!m_feeds || !m_noticesEnabled)
        return nullptr;
    // 2. The page is read again: what it offers now is what the menu shows.
    m_feeds = news::DiscoverFeedLinks(m_pageUrl, m_pageText);
    if (!m_feeds || m_feeds->GetChannelCount() == 0)
        return nullptr;
    // 1, 3. Entries stay within the command range; feeds beyond it are not offered.
    auto menu = std::make_unique<QMenu>();
    // Keys are walked up to the counter, not the channel count, so gaps are possible and are
    // skipped below. A counter of 300 is cut to 228.
    const int last = std::min(m_feeds->channelKeyCounter, kMaxFeedEntries);
    for (int key = 1; key <= last; ++key) {
        news::RSSChannels* channel = offeredChannel(m_feeds.get(), key);
        if (!channel)
            continue;
        // Key 1 becomes 32771 and key 228 becomes 32998. A skipped key leaves its id unused, which
        // keeps the way back from id to key a plain subtraction.
        const int id = kFirstFeedCommand + key - 1;
        QAction* action = menu->addAction(channel->title);
        action->setData(id);
        // Captures the id, not the channel: the channel belongs to m_feeds, which a new page can
        // replace while the menu is open.
        connect(action, &QAction::triggered, this, [this, id] { OnFeedCommand(id); });
    }
    // Channels may have been found and yet all filtered out, for instance when none has an http or
    // https address.
    if (menu->actions().isEmpty())
        return nullptr;
    return menu;
}

void CDetectRssButton::onClicked()
{
    std::unique_ptr<QMenu> menu = BuildFeedMenu();
    if (!menu)
        return;
    // 4. Below the status bar, at the main window's right edge.
    const QWidget* top = window();
    const QWidget* bar = parentWidget() ? parentWidget() : this;
    const QPoint at(top->mapToGlobal(QPoint(top->width(), 0)).x(), bar->mapToGlobal(QPoint(0, bar->height())).y());
    // popup() returns at once, so the menu must outlive this function; from here on it deletes
    // itself when closed.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(at);
}

void CDetectRssButton::OnFeedCommand(int id)
{
    if (!m_feeds || id < kFirstFeedCommand || id > kLastFeedCommand)
        return;
    // 32771 minus 32770 gives key 1. The channel is looked up and filtered again because the feeds
    // may have changed since the menu was built.
    news::RSSChannels* channel = offeredChannel(m_feeds.get(), id - (kFirstFeedCommand - 1));
    if (!channel)
        return;
    // Copied first, so the address survives if the hook's work leads to m_feeds being replaced.
    const QString url = channel->xmlUrl;
    if (addChannelHook())
        addChannelHook()(url);
}

} // namespace shell
