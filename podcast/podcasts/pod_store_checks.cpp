/*
 * Gives core the start-up checks of the podcast databases and imports default podcast lists from
 * OPML files. Each check works on a store or manager of its own and reports a bool. The two
 * imports share openManager, which connects the store and creates the root that the lists are
 * imported under, and importListFile, which turns the import's result into a bool; both close the
 * manager when done.
 */
#include "podcast/podcasts/pod_store_checks.h"

#include "core/db_files.h"
#include "podcast/download/download_store.h"
#include "podcast/playlists/playlist_db.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "setupkit/kavano.h"

#include <QFileInfo>

namespace podcast {

namespace {

class Checks : public core::PodcastStoreChecks {
public:
    bool OpenPodcastDatabase() override { return CPodTreeDB().OpenDatabase(); }
    bool OpenPlaylistDatabase() override { return CPlaylistDB().OpenDatabase(); }
    bool CheckDownloadTables() override { return podcast::CheckDownloadTables(); }
    bool ConnectPodcastStore() override
    {
        // A trial connection: the store is closed whether or not Connect succeeded, and just the
        // result is kept.
        CPodTreeDB store;
        const bool ok = store.Connect();
        store.Close();
        return ok;
    }
    bool ConnectPlaylistStore() override
    {
        CPlaylistDB store;
        const bool ok = store.Connect();
        store.Close();
        return ok;
    }
    bool PrepareDownloadDB() override { return podcast::PrepareDownloadDB(); }
    bool LoadPodcastTree() override
    {
        auto manager = std::make_shared<CPodTreeManager>();
        if (!manager->GetStore()->Connect())
            return false;
        // The root comes before the channels, in the same order as in openManager.
        manager->CreateRoot();
        const bool ok = manager->LoadDefaultChannels();
        manager->Close();
        return ok;
    }
};

// A manager over a connected store with its root, or nullptr.
std::shared_ptr<CPodTreeManager> openManager()
{
    auto manager = std::make_shared<CPodTreeManager>();
    if (!manager->GetStore()->Connect())
        return nullptr;
    manager->CreateRoot();
    return manager;
}

// A list we do not ship is an empty list: nothing imported, nothing shown.
bool importListFile(const std::shared_ptr<CPodTreeManager>& manager, const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    return manager->ImportOPMLFile(path, true) == 0;
}

} // namespace

void InstallPodcastStore()
{
    // Static because core is given a pointer to it, which must stay valid after this function
    // returns.
    static Checks checks;
    core::SetPodcastStoreChecks(&checks);
}

void ImportLocalPodcastLists(const QList<int>& listIds, const std::function<void()>& corrupted)
{
    auto manager = openManager();
    if (!manager)
        return;
    for (int id : listIds) {
        // A corrupted list is reported and the loop goes on, so one bad file does not cost the
        // user the other lists.
        if (!importListFile(manager, DefaultPodcastListPath(Kavano_getLanguageCode(std::uint32_t(id)))) && corrupted)
            corrupted();
    }
    manager->Close();
}

int ImportOnlinePodcastLists(const QList<int>& listIds, bool defaultMode, const DefaultPodcastQuery& query,
                             const std::function<void()>& corrupted)
{
    QList<int> locales;
    for (int id : listIds)
        locales << Kavano_getLCID(id);
    auto manager = openManager();
    if (!manager)
        return 1;
    const QMap<int, QString> answers = query ? query(locales) : QMap<int, QString>();
    // A missing query function ends here too, since it counts as an empty answer.
    if (answers.isEmpty()) {
        manager->Close();
        return 5;
    }
    for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
        if (!importListFile(manager, it.value())) {
            if (corrupted)
                corrupted();
            // The first bad file ends the downloaded lists, yet the local lists below may still
            // follow.
            break;
        }
    }
    // Locales without an answer get the local list: with three asked for and two answered, the
    // third is imported from its default path. In default mode the gap is left.
    if (answers.size() < locales.size() && !defaultMode) {
        for (int id : listIds) {
            if (answers.contains(Kavano_getLCID(id)))
                continue;
            if (!importListFile(manager, DefaultPodcastListPath(Kavano_getLanguageCode(std::uint32_t(id)))) && corrupted)
                corrupted();
        }
    }
    manager->Close();
    return 0;
}

} // namespace podcast
