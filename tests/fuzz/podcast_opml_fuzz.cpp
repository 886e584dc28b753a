// Outside OPML through the podcast tree's import into a Podcast.db of its own: any document
// imports or fails cleanly, a failed import leaves neither rows nor nodes behind, and what was
// imported is in the tree and the store alike. Includes are never fetched: the network is down.
#include "core/settings.h"
#include "core/sqlite_execute.h"
#include "platform/sysinfo.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "podcast/tree/opml_parser.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct World {
    QTemporaryDir dir;
    std::shared_ptr<podcast::CPodTreeManager> manager;
    World()
    {
        platform::setNetworkAliveTest([](std::uint32_t*) { return false; });
        manager = std::make_shared<podcast::CPodTreeManager>(
            std::make_shared<podcast::CPodTreeDB>(dir.path() + QStringLiteral("/Podcast.db")));
        manager->CreateRoot();
        if (!manager->GetStore()->Connect() || !manager->SortAllTreeNode())
            std::abort();
    }
    int rows()
    {
        return manager->GetPodStore()->CountFolders() + manager->GetPodStore()->CountChannels();
    }
    int nodes()
    {
        std::vector<podcast::NodePtr> all;
        manager->GetRoot()->CollectSubtree(all);
        return static_cast<int>(all.size());
    }
};

World& world()
{
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    const int rowsBefore = w.rows();
    const int nodesBefore = w.nodes();
    w.manager->SetCurrentNode(w.manager->GetRoot());
    podcast::COPMLParser reader(core::XML_MODE_TEXT, w.manager, w.manager->GetRoot());
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const int result = reader.Load(text);
    const int added = w.rows() - rowsBefore;
    if (w.nodes() - nodesBefore != added)
        std::abort(); // tree and store agree
    if (result != 0 && added != 0)
        std::abort();
    // Back to the root alone for the next input.
    for (const podcast::NodePtr& child : w.manager->GetRoot()->GetChildren()) {
        w.manager->SetSelectedNode(w.manager->GetRoot());
        w.manager->RemoveNode(child);
    }
    return 0;
}
