// The podcast store's part of the start-up checks (core::PodcastStoreChecks) and the first
// run's default podcast lists.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace podcast {

// Installs the checks of Podcast.db, Playlist.db and Dmanager.db into core. The program calls
// it once at start-up.
void InstallPodcastStore();

// The online service's podcast lists: for the requested locales, the local paths of the lists
// it downloaded, by locale id.
using DefaultPodcastQuery = std::function<QMap<int, QString>(const QList<int>& locales)>;

// The wizard's podcast import of the chosen default lists. `corrupted` shows the "corrupted"
// message. The online form answers 0 when the service answered and the answers were handled,
// 5 when it answered nothing, 1 when the podcast store cannot be opened.
int ImportOnlinePodcastLists(const QList<int>& listIds, bool defaultMode, const DefaultPodcastQuery& query,
                             const std::function<void()>& corrupted);
void ImportLocalPodcastLists(const QList<int>& listIds, const std::function<void()>& corrupted);

} // namespace podcast
