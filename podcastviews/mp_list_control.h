// The hidden player: media attributes of downloaded episodes for the podcast store, and the
// library playlists. A widget-free receiver on the UI thread; workers post a
// WM_MPL_READ_MEDIA_INFO with an owned request and wait for its event.
#pragma once

#include "platform/messages.h"
#include "podcast/download/download_link.h"
#include "podcast/playlists/playlist_manager.h"
#include "podcastviews/episode_files.h"
#include "podcastviews/library_playlists.h"
#include "podcastviews/player_messages.h"

#include <chrono>
#include <memory>

namespace podcast {
class CPodItem;
}

namespace podcastviews {

// How long one attribute read may take on the UI thread.
constexpr std::chrono::milliseconds kMediaInfoDeadline{5000};

// The library playlist of WM_MPL_ADD_TO_PLAYCENTER.
inline constexpr const char* kPlaycenterPlaylist = "Zemtu_playcenter";

// A posted WM_MPL_READ_MEDIA_INFO: the worker and the message own it together, so a wait that
// ends at its bound meets no late write into the episode.
struct MediaInfoRequest {
    QString path;
    QString enclosureType;
    qint64 duration = 0;  // in: the episode's; out: the new one
    int mediaKind = 0;    // in: the episode's; out: the new one
    bool ok = false;
    QString error;
    platform::Event done;
};

// The attributes of one file into duration and kind (1 audio, 2 video, otherwise the enclosure
// type decides); false with the reason when the file could not be read, fields untouched.
bool ReadEpisodeMediaInfo(const QString& path, const QString& enclosureType, qint64& duration, int& kind,
                          QString* error = nullptr);

class CMPListControl {
public:
    // nullptr when no player can be made (then the frame has no player pane).
    static std::unique_ptr<CMPListControl> Create(LibraryPlaylists playlists, EpisodeFileFn episodeFile = {});
    ~CMPListControl();

    platform::ReceiverHandle handle() const { return m_receiver->handle(); }
    LibraryPlaylists& playlists() { return m_playlists; }

    platform::MsgResult Handle(const platform::Message& msg);

    // The library side of CPlaylistManager::ExportToPlayerLibrary.
    bool ClearLibraryPlaylist(const QString& title);
    bool AddToLibraryPlaylist(const QString& title, podcast::CPodItem& item);

private:
    CMPListControl(LibraryPlaylists playlists, EpisodeFileFn episodeFile);
    QString pathOf(podcast::CPodItem& item) const;

    LibraryPlaylists m_playlists;
    EpisodeFileFn m_episodeFile;
    std::unique_ptr<platform::Receiver> m_receiver;
};

// Whether the podcast frame offers the embedded player (Hooks::podcastHasMediaPlayer).
bool PodcastHasMediaPlayer();

// The store's MediaInfoReader over the hidden player: posts the request and waits at most
// the store's bound; called on workers only.
class HiddenPlayerMediaInfo : public podcast::MediaInfoReader {
public:
    explicit HiddenPlayerMediaInfo(platform::ReceiverHandle hiddenPlayer) : m_player(std::move(hiddenPlayer)) {}
    bool ReadMediaInfo(const QString& localPath, const QString& enclosureType, qint64& duration, int& mediaKind,
                       std::chrono::milliseconds limit) override;

private:
    platform::ReceiverHandle m_player;
};

} // namespace podcastviews
