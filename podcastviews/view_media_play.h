// The player view's message table over our play list, and the sink that turns the player's
// play states into messages to the view. Widget-free receivers on the UI thread; the visible
// video and the panel come with the podcast frame.
#pragma once

#include "platform/media/media_attributes.h"
#include "platform/media/media_player.h"
#include "platform/messages.h"
#include "podcastviews/episode_files.h"
#include "podcastviews/player_messages.h"

#include <QObject>
#include <QUrl>
#include <memory>
#include <vector>

namespace podcast {
class CPodItem;
}

namespace podcastviews {

// What the podcast frame supplies to the view.
struct PlayerViewPeers {
    platform::ReceiverHandle playlistPane;                 // gets 9475 and 9476
    std::function<void()> frameTreeItemChanged;            // the frame's WM_TREE_ITEM_CHANGED (1, 0)
    std::function<void(const QString&)> setNowPlaying;     // the tray icon's playing text
    std::function<bool(const QString&)> openExternal;      // default: platform::desktop::openWebLink
    EpisodeFileFn episodeFile;                             // default: DownloadedEpisodeFile
    std::function<bool()> fullScreen;                      // the panel's video fills the screen
};

// The answer of WM_PLAYER_GET_CURRENT_MEDIA.
struct CurrentMedia {
    bool valid = false;
    QUrl url;
    qint64 durationMs = 0;
};

class CWMPEventDispatch;

class CViewMediaPlay {
public:
    explicit CViewMediaPlay(PlayerViewPeers peers);
    ~CViewMediaPlay();

    bool HasPlayer() const { return m_list != nullptr; }
    // The podcast frame sets its peers once it exists (and clears them when it goes).
    const PlayerViewPeers& Peers() const { return m_peers; }
    void SetPeers(PlayerViewPeers peers);
    platform::ReceiverHandle handle() const { return m_receiver->handle(); }
    platform::media::PlayList* playList() const { return m_list.get(); }
    bool started() const { return m_started; }

    platform::MsgResult Handle(const platform::Message& msg);
    // Each episode, first to last, taken out of the list: appended at -1, else inserted at the
    // position, which then grows by one.
    void AppendItems(std::vector<std::shared_ptr<podcast::CPodItem>>& items, int position);

private:
    QUrl urlOf(podcast::CPodItem& item) const;
    platform::MsgResult control(podcast::CPodItem* item, int op);
    void reorder(const std::map<int, int>& map);
    void relay(std::uint32_t id);
    void nowPlaying(const QString& text);

    PlayerViewPeers m_peers;
    std::unique_ptr<platform::media::PlayList> m_list;
    std::unique_ptr<CWMPEventDispatch> m_sink;
    std::unique_ptr<platform::Receiver> m_receiver;
    bool m_started = false;
};

// The player's events: PlayStateChange sends 10251 (stopped), 10250 (playing) and 10243 with
// play (ready) to the view; other states are passed over.
class CWMPEventDispatch : public QObject {
    Q_OBJECT
public:
    CWMPEventDispatch(platform::media::PlayList* list, platform::ReceiverHandle view);
    void PlayStateChange(int state);

private:
    platform::ReceiverHandle m_view;
};

} // namespace podcastviews
