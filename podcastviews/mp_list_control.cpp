/*
 * Serves library playlist and media information requests that arrive as messages. Handle takes a
 * tree node or episode pointer from the message, works out title and file path, and passes them to
 * the playlist store, or reads the file's attributes through ReadEpisodeMediaInfo. Senders that
 * need to wait pass an event, which is set after the work. HiddenPlayerMediaInfo is the waiting
 * side for media information: it posts a shared request, waits up to a limit and copies the
 * results out.
 */
#include "podcastviews/mp_list_control.h"

#include "platform/media/media_attributes.h"
#include "platform/media/media_player.h"
#include "podcast/podcasts/pod_nodes.h"
#include "podcast/tree/tree_node.h"

#include <QLoggingCategory>
#include <QUrl>

namespace podcastviews {

namespace {
Q_LOGGING_CATEGORY(lcHidden, "zemtu.media.library")

void setEvent(const platform::Message& msg)
{
    // lParam carries the address of the sender's event, or zero when nobody waits.
    if (msg.lParam)
        reinterpret_cast<platform::Event*>(msg.lParam)->set();
}

// An episode without a channel gives an empty title, which the playlist calls turn down.
QString parentTitle(podcast::CPodItem& item)
{
    const auto parent = item.GetChannel();
    return parent ? parent->GetTitle() : QString();
}
} // namespace

// On entry duration holds the known value, and a failed read leaves it alone. kind is overwritten
// in either case.
bool ReadEpisodeMediaInfo(const QString& path, const QString& enclosureType, qint64& duration, int& kind,
                          QString* error)
{
    // "Other" until the file says what it holds: a file that cannot be read is not played as
    // the kind it was thought to be.
    kind = podcast::MEDIA_OTHER;
    const platform::media::MediaAttributes a = platform::media::ReadMediaAttributes(path, kMediaInfoDeadline);
    if (!a.ok) {
        if (error)
            *error = a.error;
        return false;
    }
    duration = platform::media::StoredDuration(a.duration, duration);
    const QString type = a.mediaType();
    if (type == QLatin1String("audio")) {
        kind = podcast::MEDIA_AUDIO;
    } else if (type == QLatin1String("video")) {
        kind = podcast::MEDIA_VIDEO;
    } else {
        // The file is neither audio nor video by its own account, so the feed's enclosure type
        // decides. A throwaway item runs the usual detection without touching the real episode.
        podcast::CPodItem probe;
        probe.enclosureType = enclosureType;
        probe.DetectMediaType();
        kind = probe.mediaKind.load();
    }
    return true;
}

// Null when the platform has no player, so callers must test the result.
std::unique_ptr<CMPListControl> CMPListControl::Create(LibraryPlaylists playlists, EpisodeFileFn episodeFile)
{
    if (!platform::media::IsPlayerAvailable())
        return nullptr;
    return std::unique_ptr<CMPListControl>(new CMPListControl(std::move(playlists), std::move(episodeFile)));
}

CMPListControl::CMPListControl(LibraryPlaylists playlists, EpisodeFileFn episodeFile)
    : m_playlists(std::move(playlists)), m_episodeFile(std::move(episodeFile))
{
    // Calling an empty std::function throws, so the default is put in before the receiver exists
    // and Handle can run.
    if (!m_episodeFile)
        m_episodeFile = DownloadedEpisodeFile;
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return Handle(m); });
}

CMPListControl::~CMPListControl() = default;

QString CMPListControl::pathOf(podcast::CPodItem& item) const
{
    return m_episodeFile(item);
}

bool CMPListControl::ClearLibraryPlaylist(const QString& title)
{
    return !title.isEmpty() && m_playlists.Clear(title);
}

// Fails for an episode without a local file, as the path is what the playlist stores.
bool CMPListControl::AddToLibraryPlaylist(const QString& title, podcast::CPodItem& item)
{
    const QString path = pathOf(item);
    if (title.isEmpty() || path.isEmpty())
        return false;
    podcast::M3uEntry entry;
    entry.location = path;
    entry.title = item.title;
    const qint64 d = item.duration.load();
    // A length of 1800 is kept, while 0 or less becomes -1, the usual M3U mark for an unknown
    // length.
    entry.duration = d > 0 ? d : -1;
    return m_playlists.Append(title, entry);
}

// wParam is cast both ways, but each case uses only the pointer type its message id stands for.
// The pointer is raw, so the sender must keep the object alive until the message has been handled.
platform::MsgResult CMPListControl::Handle(const platform::Message& msg)
{
    auto* node = reinterpret_cast<podcast::CTreeNode*>(msg.wParam);
    auto* item = reinterpret_cast<podcast::CPodItem*>(msg.wParam);
    switch (msg.id) {
    case WM_MPL_OPEN_LIBRARY_PLAYLIST: {
        platform::MsgResult r = 1;
        if (!node)
            qCDebug(lcHidden) << "NULL Channel pointer!";
        else
            r = m_playlists.Ensure(node->GetTitle()).isEmpty() ? 1 : 0;
        setEvent(msg);
        return node ? 0 : r;
    }
    case WM_MPL_ADD_TO_LIBRARY_PLAYLIST:
        if (item)
            AddToLibraryPlaylist(parentTitle(*item), *item);
        setEvent(msg);
        return 0;
    case WM_MPL_REMOVE_FROM_LIBRARY_PLAYLIST: {
        bool removed = false;
        if (item) {
            // The same lookup supplied the location when the entry was added, so the entry is
            // found only while the episode's path is unchanged.
            const QString path = pathOf(*item);
            removed = !path.isEmpty() && m_playlists.RemoveFirst(parentTitle(*item), path);
        }
        setEvent(msg);
        return removed ? 0 : 1;
    }
    case WM_MPL_DELETE_LIBRARY_PLAYLIST:
        if (node)
            m_playlists.Delete(node->GetTitle());
        setEvent(msg);
        return 0;
    case WM_MPL_ADD_TO_PLAYCENTER:
        // Success goes back in the reply alone; lParam is not looked at here.
        return item && AddToLibraryPlaylist(QString::fromLatin1(kPlaycenterPlaylist), *item) ? 0 : 1;
    case WM_MPL_READ_MEDIA_INFO: {
        // Two forms share this id: a request object with its own event, or a bare episode in
        // wParam whose fields are updated directly.
        if (auto* request = msg.data<MediaInfoRequest>()) {
            qint64 duration = request->duration;
            int kind = request->mediaKind;
            QString error;
            request->ok = ReadEpisodeMediaInfo(request->path, request->enclosureType, duration, kind, &error);
            request->duration = duration;
            request->mediaKind = kind;
            request->error = error;
            // Must come after the results are stored, because the waiting thread reads them as
            // soon as it wakes.
            request->done.set();
        } else if (item) {
            const QString path = pathOf(*item);
            qint64 duration = item->duration.load();
            int kind = item->mediaKind.load();
            QString error;
            if (!path.isEmpty() && ReadEpisodeMediaInfo(path, item->enclosureType, duration, kind, &error))
                item->duration = duration;
            else if (!error.isEmpty())
                qCInfo(lcHidden) << "no media attributes for" << path << ":" << error;
            // The kind is stored even after a failed read, when it is "other", but the duration
            // only after a good one. An episode without a file keeps both.
            if (!path.isEmpty())
                item->mediaKind = kind;
        }
        setEvent(msg);
        return 0;
    }
    case WM_MPL_CLEAR_LIBRARY_PLAYLIST:
        if (node)
            m_playlists.Clear(node->GetTitle());
        setEvent(msg);
        return 0;
    default:
        return 1;
    }
}

bool PodcastHasMediaPlayer()
{
    return platform::media::IsPlayerAvailable();
}

bool HiddenPlayerMediaInfo::ReadMediaInfo(const QString& localPath, const QString& enclosureType, qint64& duration,
                                          int& mediaKind, std::chrono::milliseconds limit)
{
    // Shared ownership keeps the request alive for the handler when this side gives up waiting
    // first.
    auto request = std::make_shared<MediaInfoRequest>();
    request->path = localPath;
    request->enclosureType = enclosureType;
    request->duration = duration;
    request->mediaKind = mediaKind;
    // If the post fails or the wait runs out, duration and mediaKind keep the caller's values;
    // after a failed read only mediaKind changes.
    if (!m_player.post(WM_MPL_READ_MEDIA_INFO, 0, 0, request))
        return false;
    if (!request->done.wait(limit))
        return false; // late: the request is the worker's no more
    mediaKind = request->mediaKind; // "other" after a failed read
    if (!request->ok)
        return false;
    duration = request->duration;
    return true;
}

} // namespace podcastviews
