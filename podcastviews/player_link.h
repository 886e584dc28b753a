// The playlist manager's player (podcast::PlayerLink) over the player view's messages and the
// hidden player's library playlists. Either side may be missing: calls to it do nothing.
#pragma once

#include "podcast/playlists/playlist_manager.h"

namespace podcastviews {

class CViewMediaPlay;
class CMPListControl;

class ViewPlayerLink : public podcast::PlayerLink {
public:
    // Both stay owned by the caller and outlive this link's use (UI thread only).
    ViewPlayerLink(CViewMediaPlay* view, CMPListControl* hidden) : m_view(view), m_hidden(hidden) {}

    void ClearPlaylist() override;
    void AppendItem(const podcast::PodItemPtr& item) override;
    void Control(const podcast::PodItemPtr& item, int op) override;
    void MoveUp(int position) override;
    void MoveDown(int position) override;
    void Reorder(const std::map<int, int>& map) override;
    void RemoveItem(int position) override;
    void AppendItems(const std::vector<podcast::PodItemPtr>& items, int position) override;
    bool HasHiddenPlayer() const override { return m_hidden != nullptr; }
    void ClearLibraryPlaylist(const QString& title) override;
    void AddToLibraryPlaylist(const QString& title, const podcast::PodItemPtr& copy) override;

private:
    void send(std::uint32_t id, std::uintptr_t w = 0, std::intptr_t l = 0);

    CViewMediaPlay* m_view;
    CMPListControl* m_hidden;
};

} // namespace podcastviews
