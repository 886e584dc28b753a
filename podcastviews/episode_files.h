// How the player views find an episode's downloaded file; tests replace it.
#pragma once

#include <QString>
#include <functional>

namespace podcast {
class CPodItem;
}

namespace podcastviews {

// The local path of the episode's file for playing, empty when it has none yet.
using EpisodeFileFn = std::function<QString(podcast::CPodItem&)>;
// CPodItem::GetLocalFileURL as a path.
QString DownloadedEpisodeFile(podcast::CPodItem& item);

} // namespace podcastviews
