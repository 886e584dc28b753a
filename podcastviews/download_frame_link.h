// The download manager's link to the podcast tree: its calls arrive on the manager thread and
// are handed to the UI thread, where the tree manager lives, without waiting (a stop of the
// manager blocks the UI thread). The owner is found again by (channel id, item id) there.
#pragma once

#include "podcast/download/dmanager_thread.h"

#include <functional>
#include <memory>

namespace podcast {
class CPodTreeManager;
}

namespace podcastviews {

class TreeDownloadFrameLink : public podcast::DownloadFrameLink {
public:
    // The tree manager of the moment; empty while there is none (calls are then dropped).
    using ManagerFn = std::function<std::shared_ptr<podcast::CPodTreeManager>()>;
    explicit TreeDownloadFrameLink(ManagerFn manager) : m_manager(std::move(manager)) {}

    void UpdateItemMediaInfo(int channelId, int itemId) override;
    void ResetDownloadInfo(int channelId, int itemId, bool dropRecord) override;
    void SaveTreeItem(int channelId, int itemId) override;

private:
    enum class Call { Media, Reset, Drop, Save };
    void later(Call call, int channelId, int itemId);

    ManagerFn m_manager;
};

} // namespace podcastviews
