// The step before a download: a playlist link (".m3u") is replaced by the first media link the
// playlist names; every other link stays as it is.
#pragma once

#include "podcast/download/download_link.h"

namespace podcast {

// The playlist fetch reads at most this much.
inline constexpr qint64 kPlaylistBodyCap = 256 * 1024;

class PlaylistDownAction : public PreDownloadAction {
public:
    QString Run(const QString& link) override;
};

// A PlaylistDownAction when the link holds ".m3u" in any letter case, else none (the link stays).
std::unique_ptr<PreDownloadAction> MakePreDownloadAction(const QString& link);
void InstallPreDownloadActions();

} // namespace podcast
