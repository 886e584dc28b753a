/*
 * Answers the player's messages by driving one play list, and feeds that list's own play states
 * back in as messages. A message enters Handle, which picks the work by its id; WM_PLAYER_CONTROL
 * branches again in control by its lParam. A state change of the list goes through the sink to the
 * receiver's handle, so it reaches the same Handle and is passed on to the playlist pane from
 * there. Episodes become file URLs through the peers' episodeFile, and one without a local file is
 * skipped. m_started tells the first play of an opened or cleared list from later ones.
 */
#include "podcastviews/view_media_play.h"

#include "platform/desktop.h"
#include "podcast/podcasts/pod_nodes.h"

#include <QLoggingCategory>

namespace podcastviews {

using platform::MsgResult;
using platform::media::PlayList;

// The default for the episodeFile peer. An empty result means that there is no file to play: urlOf
// turns it into an empty QUrl, and its callers then skip the episode.
QString DownloadedEpisodeFile(podcast::CPodItem& item)
{
    QString url;
    if (!item.GetLocalFileURL(url))
        return QString();
    return QUrl(url).toLocalFile();
}

CViewMediaPlay::CViewMediaPlay(PlayerViewPeers peers) : m_peers(std::move(peers))
{
    if (!m_peers.episodeFile)
        m_peers.episodeFile = DownloadedEpisodeFile;
    if (!m_peers.openExternal)
        m_peers.openExternal = [](const QString& link) { return platform::desktop::openWebLink(link); };
    // The receiver has to exist before the sink, which takes its handle. When Create gives no list
    // there is no sink either, and Handle answers 1 to nearly everything.
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return Handle(m); });
    m_list = PlayList::Create();
    if (m_list)
        m_sink = std::make_unique<CWMPEventDispatch>(m_list.get(), m_receiver->handle());
}

void CViewMediaPlay::SetPeers(PlayerViewPeers peers)
{
    // The whole set is replaced, so a caller that clears the peers with an empty struct also
    // clears the two defaults. They are filled in again because urlOf and WM_PLAYER_OPEN_EXTERNAL
    // call them without a test, and calling an empty std::function throws.
    m_peers = std::move(peers);
    if (!m_peers.episodeFile)
        m_peers.episodeFile = DownloadedEpisodeFile;
    if (!m_peers.openExternal)
        m_peers.openExternal = [](const QString& link) { return platform::desktop::openWebLink(link); };
}

CViewMediaPlay::~CViewMediaPlay()
{
    // The receiver's callback runs Handle on this object, so it goes before the list that Handle
    // uses; the sink goes before the list it is connected to. The members' declaration order gives
    // the same sequence, and should be kept so.
    m_receiver.reset();
    m_sink.reset();
    m_list.reset();
}

QUrl CViewMediaPlay::urlOf(podcast::CPodItem& item) const
{
    const QString path = m_peers.episodeFile(item);
    // A file URL from the path, so blanks, "#", "%", "?" and non-ASCII names stay one path.
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void CViewMediaPlay::relay(std::uint32_t id)
{
    if (m_peers.playlistPane)
        m_peers.playlistPane.send(id);
}

void CViewMediaPlay::nowPlaying(const QString& text)
{
    if (m_peers.setNowPlaying)
        m_peers.setNowPlaying(text);
}

void CViewMediaPlay::AppendItems(std::vector<std::shared_ptr<podcast::CPodItem>>& items, int position)
{
    // Only an episode that was really inserted moves the position on. With position 3 and three
    // episodes of which the second has no file, the first goes to 3 and the third to 4.
    for (auto& item : items) {
        if (!item || !m_list)
            continue;
        const QUrl url = urlOf(*item);
        if (url.isEmpty())
            continue;
        if (position == -1) {
            m_list->append(url);
        } else {
            m_list->insert(position, url);
            ++position;
        }
    }
    // The caller's list is emptied even where episodes were skipped or there is no player.
    items.clear();
}

void CViewMediaPlay::reorder(const std::map<int, int>& map)
{
    // One shift per old position: moving an entry down to i pushes every entry before it one up.
    const int count = static_cast<int>(map.size());
    // The map gives for each new position i the old position b of the entry that belongs there;
    // shift[b] tells how far that entry has been pushed since. For A B C and the map 0:2, 1:0,
    // 2:1, the first round moves 2 to 0 and gives C A B, with shifts 1, 1, 0. Then A stands at 0 +
    // 1 and B at 1 + 1, both in place.
    std::vector<int> shift(static_cast<size_t>(std::max(count, 0)), 0);
    for (int i = 0; i < count; ++i) {
        // The keys must run from 0 to count - 1 without a gap and the values must lie in the same
        // range. A break of this ends the work, and the moves made before it stay.
        const auto it = map.find(i);
        if (it == map.end())
            return;
        const int b = it->second;
        if (b < 0 || b >= count)
            return;
        const int c = shift[static_cast<size_t>(b)];
        // An entry that already stands at i needs no move, and then nothing is pushed, so the
        // shifts stay too.
        if (b + c != i) {
            for (int k = 0; k < b; ++k)
                ++shift[static_cast<size_t>(k)];
            m_list->move(b + c, i);
        }
    }
}

// The list must exist; Handle sees to that before it calls. An answer of 0 means that a stop or
// play was carried out, and the other operations answer 1 even when they did their work.
MsgResult CViewMediaPlay::control(podcast::CPodItem* item, int op)
{
    switch (op) {
    case PLAYER_STOP:
        return m_list->stop() ? 0 : 1;
    case PLAYER_PLAY:
        // The first play after an open or a clear starts the list. A later one only tells the
        // frame that the item changed and empties the playing text.
        if (!m_started) {
            m_started = true;
            return m_list->play() ? 0 : 1;
        }
        if (m_peers.frameTreeItemChanged)
            m_peers.frameTreeItemChanged();
        nowPlaying(QString());
        return 1;
    case PLAYER_MARK_STARTED:
        // Sets the flag without playing, so the next PLAYER_PLAY takes the later branch instead of
        // starting the list.
        m_started = true;
        nowPlaying(QString());
        return 1;
    case PLAYER_SELECT:
        if (item) {
            const QUrl url = urlOf(*item);
            // Only an entry that is already in the list can be selected; an episode without a file
            // or not in the list leaves the playback as it is.
            const int index = url.isEmpty() ? -1 : m_list->indexOf(url);
            if (index >= 0)
                m_list->playItem(index);
        }
        return 1;
    case PLAYER_OPEN:
        // With the flag down, the ready state that the sink reports as PLAYER_PLAY starts the
        // newly opened file.
        m_started = false;
        if (item) {
            const QUrl url = urlOf(*item);
            if (!url.isEmpty()) {
                m_list->open(url);
                nowPlaying(item->title);
            }
        }
        return 1;
    case PLAYER_READ_DURATION:
        // The player counts in milliseconds and StoredDuration is given seconds, so 90500 goes in
        // as 90.5, together with the duration known so far. Without a current entry the episode
        // keeps what it has.
        if (item && m_list->current() >= 0)
            item->duration = platform::media::StoredDuration(m_list->currentDuration() / 1000.0, item->duration.load());
        return 1;
    default:
        return 1;
    }
}

MsgResult CViewMediaPlay::Handle(const platform::Message& msg)
{
    // What wParam holds depends on the id: an episode, an address for the answer, an index or a
    // map. This cast is made in advance, and only the ids that carry an episode may use it.
    auto* item = reinterpret_cast<podcast::CPodItem*>(msg.wParam);
    switch (msg.id) {
    // The playing and stopped reports are handled before the test for a list, so the pane hears of
    // them even when there is no player.
    case WM_PLAYER_PLAYING:
        relay(WM_PLAYLIST_PLAYER_PLAYING);
        return m_list ? 0 : 1;
    case WM_PLAYER_STOPPED:
        relay(WM_PLAYLIST_PLAYER_STOPPED);
        nowPlaying(QString());
        return m_list ? 0 : 1;
    default:
        break;
    }
    if (!m_list)
        return 1;
    switch (msg.id) {
    case WM_PLAYER_GET_PLAY_STATE:
        if (!msg.wParam)
            return 1;
        *reinterpret_cast<std::int32_t*>(msg.wParam) = m_list->playState();
        return 0;
    case WM_PLAYER_GET_CURRENT_MEDIA: {
        if (!msg.wParam)
            return 1;
        // The answer is reset first, so a caller that looks at it after a 1 finds valid false and
        // not an earlier medium.
        auto* out = reinterpret_cast<CurrentMedia*>(msg.wParam);
        *out = CurrentMedia();
        if (m_list->current() < 0)
            return 1;
        out->valid = true;
        out->url = m_list->entry(m_list->current());
        out->durationMs = m_list->currentDuration();
        return 0;
    }
    case WM_PLAYER_APPEND_ITEM: {
        if (!item)
            return 1;
        const QUrl url = urlOf(*item);
        if (url.isEmpty())
            return 1;
        m_list->append(url);
        return 0;
    }
    case WM_PLAYER_CONTROL:
        return control(item, static_cast<int>(msg.lParam));
    case WM_PLAYER_OPEN_EXTERNAL: {
        // Only web links leave the program; an empty or other link starts nothing.
        if (!item)
            return 1;
        const QUrl link(item->enclosureLink);
        const QString scheme = link.scheme().toLower();
        if (item->enclosureLink.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return 1;
        return m_peers.openExternal(item->enclosureLink) ? 0 : 1;
    }
    case WM_PLAYER_MOVE_UP: {
        const int n = static_cast<int>(msg.wParam);
        m_list->move(n, n - 1);
        return 1;
    }
    case WM_PLAYER_MOVE_DOWN: {
        const int n = static_cast<int>(msg.wParam);
        m_list->move(n, n + 1);
        return 1;
    }
    case WM_PLAYER_REORDER:
        if (msg.wParam)
            reorder(*reinterpret_cast<const std::map<int, int>*>(msg.wParam));
        return 1;
    case WM_PLAYER_REMOVE_ITEM:
        m_list->removeAt(static_cast<int>(msg.wParam));
        return 1;
    case WM_PLAYER_CLEAR_PLAYLIST:
        m_list->clear();
        // The next PLAYER_PLAY then counts as a first one and starts the list again.
        m_started = false;
        return 1;
    case WM_PLAYER_FULL_SCREEN:
        // The && binds tighter than the ?:, so 0 is answered only when the peer is set and reports
        // success.
        return m_peers.fullScreen && m_peers.fullScreen() ? 0 : 1;
    default:
        return 1;
    }
}

CWMPEventDispatch::CWMPEventDispatch(PlayList* list, platform::ReceiverHandle view) : m_view(std::move(view))
{
    // Both connections have the sink as their receiver, so Qt ends them when the sink is
    // destroyed.
    connect(list, &PlayList::playStateChanged, this, &CWMPEventDispatch::PlayStateChange);
    // Each entry of a list that plays on is playing anew, as the player reports it per media.
    connect(list, &PlayList::entryStarted, this, [this] {
        if (m_view)
            m_view.send(WM_PLAYER_PLAYING);
    });
}

void CWMPEventDispatch::PlayStateChange(int state)
{
    if (!m_view)
        return;
    switch (state) {
    case platform::media::PlayStopped:
        m_view.send(WM_PLAYER_STOPPED);
        break;
    case platform::media::PlayPlaying:
        m_view.send(WM_PLAYER_PLAYING);
        break;
    case platform::media::PlayReady:
        // Ready goes in as a play order with no episode: control starts the list if nothing has
        // started it since the last open or clear.
        m_view.send(WM_PLAYER_CONTROL, 0, PLAYER_PLAY);
        break;
    default:
        break;
    }
}

} // namespace podcastviews
