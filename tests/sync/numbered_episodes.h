// A channel of numbered episodes ("ep000.mp3" ...) on this computer, as the store would give
// them: for the sync's copy in the session tests and the sync bench.
#pragma once

#include "sync/sync_processers.h"

#include <memory>

namespace synctest {

class NumberedEpisodes : public devsync::PodSyncProcesser {
public:
    int count = 0;
    bool QueryItems(const devsync::SyncChannel&, ItemList& out) override
    {
        for (int i = 0; i < count; ++i) {
            auto item = std::make_unique<devsync::SyncPodcastItem>();
            item->SetTitle(QStringLiteral("Episode %1").arg(i));
            item->downloadTitle = QStringLiteral("ep%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
            item->downloadTime = 1700000000 + i;
            out.push_back(std::move(item));
        }
        return true;
    }
};

} // namespace synctest
