/*
 * Builds the folder tree from the store, loads the XML news of the channels that keep it, and
 * deletes files that no item or channel in the tree accounts for. The cleanup judges files by the
 * names the tree collects, so it needs a fully loaded tree: whatever is missing from it loses its
 * files.
 */
#include "news/news_startup.h"

#include "core/file_helpers.h"
#include "news/rss_db.h"
#include "news/store_support.h"
#include "news/rss_folders.h"
#include "news/store_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace news {

namespace {

// A link is removed itself, never followed.
void deleteEntry(const QFileInfo& entry)
{
    // isDir() follows links, so a link to a folder would pass for one; testing isSymLink() first
    // sends it to QFile::remove.
    if (!entry.isSymLink() && entry.isDir())
        core::DeleteFolderTree(entry.filePath());
    else
        QFile::remove(entry.filePath());
}

QFileInfoList entriesOf(const QString& folder)
{
    // Hidden and system entries are listed so they get cleaned too. Leaving out "." and ".." keeps
    // the folder and its parent from being deleted.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

std::unique_ptr<RSSFolders> RSSFolders::Create()
{
    auto root = std::make_unique<RSSFolders>(true);
    root->id = 1;
    if (!RSSDB::LoadTree(root.get()))
        return nullptr; // the partly loaded tree goes with the root
    return root;
}

void RSSFolders::LoadChannelXmlFiles()
{
    for (const auto& [key, folder] : m_folders)
        folder->LoadChannelXmlFiles();
    for (const auto& [key, channel] : m_channels) {
        if (channel->storeKind != RSS_STORE_NEWS && channel->storeKind != RSS_STORE_WATCH)
            continue;
        // Clearing first keeps a repeated load from adding the file's items to those already held.
        channel->ClearNews(false);
        channel->LoadNewsXmlFile();
    }
}

void CleanOrphanNewsFiles(RSSFolders* folder)
{
    if (!folder)
        return;
    // Names come from the whole tree, or files belonging to channels outside the given folder
    // would look orphaned.
    RSSFolders* root = folder->GetRoot();
    if (!root)
        root = folder;
    QHash<QString, RSSNews*> itemNames;
    QHash<QString, RSSChannels*> channelNames;
    root->CollectFileNames(itemNames, channelNames);

    const QString rss = RssFolder();
    // With an empty base, the paths below would start at the file system's root.
    if (rss.isEmpty())
        return;
    const QString channels = rss + QStringLiteral("/News/Channels");
    for (const QFileInfo& entry : entriesOf(channels)) {
        const QString name = entry.fileName();
        if (name == QLatin1String("Channels"))
            continue;
        // The name is cut at the first dot here, so "a.b.xml" is looked up as "a"; item files
        // below are cut at the last, giving "a.b".
        const int dot = name.indexOf(QLatin1Char('.'));
        if (!channelNames.contains(dot < 0 ? name : name.left(dot)))
            deleteEntry(entry);
    }
    const QString items = rss + QStringLiteral("/News");
    for (const QFileInfo& entry : entriesOf(items)) {
        const QString name = entry.fileName();
        // The channel files' folder lies inside this one and must survive the pass.
        if (name == QLatin1String("Channels"))
            continue;
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        if (!itemNames.contains(dot < 0 ? name : name.left(dot)))
            deleteEntry(entry);
    }
    const QString watchTemp = rss + QStringLiteral("/Watch/temp");
    if (QFileInfo::exists(watchTemp))
        core::DeleteFolderTree(watchTemp);
}

} // namespace news
