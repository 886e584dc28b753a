/*
 * Translates the playlist manager's calls for its two players. Playlist edits and play control go
 * to the player view as numbered messages, with the position or a raw pointer packed into the
 * parameters; whole lists go to the view by a direct call. Library playlist calls go straight to
 * the hidden player.
 */
#include "podcastviews/player_link.h"

#include "podcast/podcasts/pod_nodes.h"
#include "podcastviews/mp_list_control.h"
#include "podcastviews/view_media_play.h"

namespace podcastviews {

void ViewPlayerLink::send(std::uint32_t id, std::uintptr_t w, std::intptr_t l)
{
    if (m_view)
        m_view->handle().send(id, w, l);
}

void ViewPlayerLink::ClearPlaylist()
{
    send(WM_PLAYER_CLEAR_PLAYLIST);
}

void ViewPlayerLink::AppendItem(const podcast::PodItemPtr& item)
{
    if (item)
        send(WM_PLAYER_APPEND_ITEM, platform::WParam(item.get()));
}

void ViewPlayerLink::Control(const podcast::PodItemPtr& item, int op)
{
    // A null item is let through here, unlike in AppendItem: it becomes wParam 0, which this
    // message allows.
    send(WM_PLAYER_CONTROL, platform::WParam(item.get()), op);
}

void ViewPlayerLink::MoveUp(int position)
{
    send(WM_PLAYER_MOVE_UP, platform::WParam(position));
}

void ViewPlayerLink::MoveDown(int position)
{
    send(WM_PLAYER_MOVE_DOWN, platform::WParam(position));
}

void ViewPlayerLink::Reorder(const std::map<int, int>& map)
{
    // Only the address of the caller's map travels, so the receiver must be finished with it when
    // this call returns.
    send(WM_PLAYER_REORDER, platform::WParam(&map));
}

void ViewPlayerLink::RemoveItem(int position)
{
    send(WM_PLAYER_REMOVE_ITEM, platform::WParam(position));
}

void ViewPlayerLink::AppendItems(const std::vector<podcast::PodItemPtr>& items, int position)
{
    if (!m_view)
        return;
    std::vector<podcast::PodItemPtr> copy(items); // the view takes its entries out of the list
    m_view->AppendItems(copy, position);
}

void ViewPlayerLink::ClearLibraryPlaylist(const QString& title)
{
    if (m_hidden)
        m_hidden->ClearLibraryPlaylist(title);
}

void ViewPlayerLink::AddToLibraryPlaylist(const QString& title, const podcast::PodItemPtr& copy)
{
    if (m_hidden && copy)
        m_hidden->AddToLibraryPlaylist(title, *copy);
}

} // namespace podcastviews
