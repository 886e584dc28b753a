/*
 * Queues notices and shows them one at a time in a toast pop-up that is made on first use and then
 * reused. The Post functions wrap a notice in a shared payload and post it to the button's
 * receiver; OnMessage unpacks it into the queue, which starts a show if none is running. The shown
 * notice stays at the front of m_queue until the pop-up reports that it has closed; only then is
 * it removed and the next one shown. m_lock guards m_queue and m_popup.
 */
#include "newsviews/rss_refresh_button.h"

#include "core/language_manager.h"
#include "ui/notice_icons.h"
#include "ui/toast_popup_control.h"

#include <QFontMetrics>

namespace newsviews {

namespace {

int noticeIcon(int kind)
{
    switch (kind) {
    case POPUP_MSG_NEWS_CHANNEL: return shell::IDI_NOTICE_NEWS;
    case POPUP_MSG_PODCAST_CHANNEL: return shell::IDI_NOTICE_PODCAST;
    case POPUP_MSG_SENDER_TEXT: return shell::IDI_NOTICE_PODCAST_TEXT;
    default: return shell::IDI_NOTICE_TEXT;
    }
}

} // namespace

CRssRefreshButton::CRssRefreshButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setIcon(QIcon(shell::NoticePicture(shell::IDI_NOTICE_NEWS, 16)));
    setIconSize(QSize(16, 16));
    // A click on the button itself does nothing.
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    m_handle = m_receiver->handle();
}

CRssRefreshButton::~CRssRefreshButton()
{
    // No post arrives once the receiver is gone.
    m_receiver.reset();
    std::lock_guard lock(m_lock);
    if (m_popup) {
        // Cut the connection before deleting, so that a state change sent by the dying pop-up
        // can't call back into this button.
        m_popup->disconnect(this);
        delete m_popup.data();
    }
    m_queue.clear();
}

void CRssRefreshButton::PostNewsUpdated(const QString& channelTitle, int count)
{
    PostNewsUpdated(m_handle, channelTitle, count);
}

// Needs just the handle, so a caller can post without holding a pointer to the button. The result
// is that of the post, not a sign that the notice was shown.
bool CRssRefreshButton::PostNewsUpdated(const platform::ReceiverHandle& button, const QString& channelTitle, int count)
{
    auto payload = std::make_shared<NewsUpdatedNotice>(NewsUpdatedNotice{channelTitle, count});
    return button.post(WM_NOTICE_NEWS_UPDATED, 0, count, payload);
}

void CRssRefreshButton::PostNewsSummary(const QList<ChannelGrowth>& channels)
{
    PostNewsSummary(m_handle, channels);
}

bool CRssRefreshButton::PostNewsSummary(const platform::ReceiverHandle& button, const QList<ChannelGrowth>& channels)
{
    if (channels.isEmpty())
        return false;
    // The notice has a single owner while the payload is shared, so it travels in a holder from
    // which OnMessage moves it out.
    auto holder = std::make_shared<NoticeHolder>();
    holder->notice = MakeNewsSummary(channels);
    return button.post(WM_NOTICE_ADD, 0, 0, holder);
}

// For five channels the text names the first three, such as "A (2), B (1), C (4)", and passes 2 as
// the number left over. The caption gets the number of channels, 5, not the number of news items.
std::unique_ptr<PopupMsgInfo> CRssRefreshButton::MakeNewsSummary(const QList<ChannelGrowth>& channels)
{
    // The text stays on one line of the pop-up: a few titles, each kept short.
    constexpr int kNamed = 3;
    constexpr int kTitleChars = 24;
    QStringList names;
    for (int i = 0; i < std::min<int>(kNamed, channels.size()); ++i) {
        // Collapses line breaks and runs of spaces, which would otherwise break the single line.
        QString title = channels.at(i).title.simplified();
        // A title of 30 characters becomes 23 plus the ellipsis, 24 in all; one of exactly 24
        // stays whole.
        if (title.size() > kTitleChars)
            title = title.left(kTitleChars - 1) + QChar(0x2026);
        // Both values go into one arg call, so a "%2" inside a channel title is left as text and
        // not replaced by the count.
        names << QStringLiteral("%1 (%2)").arg(title, QString::number(channels.at(i).count));
    }
    QString text = names.join(QStringLiteral(", "));
    if (channels.size() > kNamed)
        text = LoadText(31302).arg(text, QString::number(channels.size() - kNamed));
    auto notice = std::make_unique<StringMsgInfo>(false, LoadText(31301).arg(channels.size()), text);
    notice->kind = POPUP_MSG_NEWS_CHANNEL;
    return notice;
}

bool CRssRefreshButton::PostPodcastUpdated(const QString& channelTitle, int count) const
{
    auto payload = std::make_shared<NewsUpdatedNotice>(NewsUpdatedNotice{channelTitle, count});
    return handle().post(WM_NOTICE_PODCAST_UPDATED, 0, count, payload);
}

bool CRssRefreshButton::PostNotice(std::unique_ptr<PopupMsgInfo> notice) const
{
    if (!notice)
        return false;
    auto holder = std::make_shared<NoticeHolder>();
    holder->notice = std::move(notice);
    return handle().post(WM_NOTICE_ADD, 0, 0, holder);
}

platform::MsgResult CRssRefreshButton::OnMessage(const platform::Message& m)
{
    switch (m.id) {
    case WM_NOTICE_NEWS_UPDATED:
        if (const auto* n = m.data<NewsUpdatedNotice>())
            queue(std::make_unique<RSSChannelsInfo>(n->title, n->count));
        return 0;
    case WM_NOTICE_PODCAST_UPDATED:
        if (const auto* n = m.data<NewsUpdatedNotice>())
            queue(std::make_unique<PODChannelsInfo>(n->title, n->count));
        return 0;
    case WM_NOTICE_ADD:
        // Moving the notice out empties the holder, hence the check for a holder that has nothing
        // left.
        if (auto* holder = m.data<NoticeHolder>(); holder && holder->notice)
            queue(std::move(holder->notice));
        return 0;
    case WM_NOTICE_CLEAR: {
        std::lock_guard lock(m_lock);
        // This also drops the notice on screen, though its pop-up stays up. When that closes,
        // onPopupStateChanged finds the queue empty and frees the button for new notices.
        m_queue.clear();
        return 0;
    }
    case WM_NOTICE_CLOSE: {
        // Later notices still enter the queue, but showFirstNotice returns at its first check.
        m_noticesEnabled = false;
        std::lock_guard lock(m_lock);
        if (m_popup) {
            m_popup->disconnect(this);
            delete m_popup.data();
        }
        return 0;
    }
    // The value 2 matches what the stateChanged connection in showFirstNotice passes.
    case WM_POPUP_NOTIFY:
        if (m.wParam == 2)
            onPopupStateChanged();
        return 0;
    case WM_NOTICE_NO_ACTION:
    default:
        return 0;
    }
}

int CRssRefreshButton::QueuedCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_queue.size());
}

// The pointer is valid only while the notice stays in the queue; the lock is released on return
// and does not protect the caller's use of it.
const PopupMsgInfo* CRssRefreshButton::FirstNotice() const
{
    std::lock_guard lock(m_lock);
    return m_queue.empty() ? nullptr : m_queue.front().get();
}

// The lock covers just the push. If a notice is already showing, the new one waits for
// onPopupStateChanged to reach it.
void CRssRefreshButton::queue(std::unique_ptr<PopupMsgInfo> notice)
{
    show();
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(notice));
    }
    if (!m_showing)
        showFirstNotice();
}

void CRssRefreshButton::showFirstNotice()
{
    // 1.
    if (!m_noticesEnabled)
        return;
    // onPopupStateChanged calls this while holding m_lock, so the lock must be one that the same
    // thread can take twice.
    std::lock_guard lock(m_lock);
    if (m_queue.empty())
        return;
    // Set before the pop-up appears, so that a notice arriving meanwhile is queued and does not
    // start a second show.
    m_showing = true;
    const PopupMsgInfo& notice = *m_queue.front();
    // 2.
    if (!m_popup) {
        m_popup = new shell::ToastPopupControl(nullptr);
        // Connected once, together with the creation of the pop-up. Connecting for each notice
        // would handle one close several times and drop notices that were not shown.
        connect(m_popup, &shell::ToastPopupControl::stateChanged, this,
                [this] { OnMessage(platform::Message{WM_POPUP_NOTIFY, 2, 0, {}}); });
    }
    m_popup->RemoveAllItems();
    // 3.
    QSize size = notice.GetWindowSize();
    const QString caption = notice.GetCaption();
    const QString text = notice.GetMessageText();
    // Only the width is measured, from the wider of the two lines in the button's font; the height
    // stays as the notice gave it.
    if (notice.measure) {
        const QFontMetrics fm(font());
        const int w = std::max(fm.horizontalAdvance(caption), fm.horizontalAdvance(text));
        size.setWidth(MeasuredPopupWidth(w));
    }
    // 4.
    m_popup->SetPopupAnimation(animation);
    m_popup->SetShowDelay(showDelay);
    m_popup->SetAnimateDelay(animationDelay);
    m_popup->SetTransparency(200);
    m_popup->SetPopupSize(size);
    m_popup->SetPopupPos(shell::ToastPopupControl::DefaultPopupPos());
    // 5.
    const QColor blue(0, 0, 255);
    // The second point is the bottom right corner, not a size. Caption and text start 20 pixels
    // apart and share the same right and bottom edges.
    m_popup->AddTextItem(QRect(QPoint(45, 25), QPoint(size.width(), size.height() - 20)), caption, blue);
    m_popup->AddTextItem(QRect(QPoint(45, 45), QPoint(size.width(), size.height() - 20)), text, blue);
    m_popup->AddIconItem(QRect(QPoint(5, 18), QPoint(30, 44)), shell::NoticePicture(noticeIcon(notice.kind), 35));
    // 6.
    m_popup->Show();
}

// Runs on every state change of the pop-up, but only the closed state moves the queue on.
void CRssRefreshButton::onPopupStateChanged()
{
    std::lock_guard lock(m_lock);
    if (!m_popup || m_popup->GetPopupState() != shell::ToastPopupControl::StateClosed)
        return;
    // The queue may already be empty here if it was cleared while the notice was showing.
    if (!m_queue.empty())
        m_queue.pop_front();
    // A queue emptied while the notice showed must not leave the button waiting for a close
    // that already happened: later notices would never show.
    if (m_queue.empty())
        m_showing = false;
    else
        showFirstNotice();
}

} // namespace newsviews
