// Removal of the user data at uninstall: the stores and folders that the settings name, then
// the settings themselves. Only the current user's data is touched.
#include "setupkit/install.h"

#include "setupkit/safe_remove.h"

#include "platform/paths.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include <sqlite3.h>

#include <memory>
#include <optional>

namespace {

using setupkit::FolderHandle;

const QString kSettingsKey = QStringLiteral("Software\\%1").arg(QStringLiteral("Zemtu\\Zemtu2"));
// Values were read through a buffer of 2048 bytes: a longer text was unreadable.
constexpr qsizetype kMaxPathText = 1023;

// A folder setting as a usable absolute path; nothing when missing, empty, too long or
// not absolute (a path of another system means nothing here).
std::optional<QString> folderSetting(const platform::registry::Key& key, const QString& name)
{
    QString text;
    if (!key.readString(name, text) || text.isEmpty() || text.size() > kMaxPathText)
        return std::nullopt;
    const QString path = QDir::cleanPath(platform::fromStoredPath(text));
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    return path;
}

bool samePath(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

void removeFiles(const FolderHandle& folder, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        setupkit::removeFileIn(folder, QString::fromLatin1(name));
}

// Every "<file_path>/<file_title>" that the download store records, relative to the episode
// folder; these are the files the program downloaded.
QSet<QString> recordedDownloads(const QString& podcastFolder)
{
    QSet<QString> files;
    const QString dbPath = podcastFolder + QStringLiteral("/Dmanager.db");
    if (!QFileInfo(dbPath).isFile())
        return files;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &raw,
                                   SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    if (rc != SQLITE_OK)
        return files;
    sqlite3_busy_timeout(db.get(), 3000);
    sqlite3_stmt* rawStmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT file_path, file_title FROM FileBody", -1, &rawStmt, nullptr) != SQLITE_OK)
        return files;
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(rawStmt, &sqlite3_finalize);
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        const auto text = [&](int column) {
            const auto* p = reinterpret_cast<const char16_t*>(sqlite3_column_text16(stmt.get(), column));
            return p ? QString::fromUtf16(p) : QString();
        };
        const QString folder = platform::fromStoredPath(text(0));
        const QString title = text(1);
        if (title.isEmpty())
            continue;
        files.insert(QDir::cleanPath(folder.isEmpty() ? title : folder + '/' + title));
    }
    return files;
}

// The folders that hold the recorded files, with every level between them and the root.
QSet<QString> foldersOf(const QSet<QString>& files)
{
    QSet<QString> folders;
    for (const QString& file : files) {
        QString folder = file.section('/', 0, -2);
        while (!folder.isEmpty() && !folders.contains(folder)) {
            folders.insert(folder);
            folder = folder.section('/', 0, -2);
        }
    }
    return folders;
}

// A temporary or episode folder is removed whole only when it is the program's own default
// folder or holds nothing but what the program put there; a folder the user chose may hold
// the user's own files.
void removeOwnFolder(const QString& folder, const QString& defaultFolder,
                     const std::function<bool(const QString&)>& acceptFolder,
                     const std::function<bool(const QString&)>& acceptFile)
{
    if (samePath(folder, defaultFolder) || setupkit::onlyAcceptedEntries(folder, acceptFolder, acceptFile))
        setupkit::removeTree(folder);
}

} // namespace

int Install_RemoveData()
{
    using namespace platform::registry;
    const std::optional<Key> key = Key::open(Root::CurrentUser, kSettingsKey);
    if (!key)
        return 1;

    const std::optional<QString> globalPath = folderSetting(*key, QStringLiteral("GGLOBALPATH"));
    const QString dataRoot = globalPath ? *globalPath : platform::joinPath(platform::dataHome(), QStringLiteral("Zemtu"));

    if (const auto p = folderSetting(*key, QStringLiteral("GRSSPATH"))) {
        const FolderHandle folder(*p);
        removeFiles(folder, {"RSS.db", "RSSFile.db"});
        setupkit::removeTreeIn(folder, QStringLiteral("News"));
        removeFiles(folder, {"Watch.db", "WatchFile.db"});
        setupkit::removeTreeIn(folder, QStringLiteral("Watch"));
        setupkit::removeEmptyFolder(*p);
    }
    if (const auto q = folderSetting(*key, QStringLiteral("GBMPATH"))) {
        const FolderHandle folder(*q);
        removeFiles(folder, {"RPT.db", "RPTFile.db"});
        setupkit::removeTreeIn(folder, QStringLiteral("Documents"));
        setupkit::removeEmptyFolder(*q);
    }
    if (const auto r = folderSetting(*key, QStringLiteral("GSHISTORYPATH"))) {
        const FolderHandle folder(*r);
        removeFiles(folder, {"SearchHistory.db"});
        setupkit::removeEmptyFolder(*r);
    }
    if (const auto t = folderSetting(*key, QStringLiteral("GTEMPPATH"))) {
        // What the program keeps there on its own: the news image cache.
        removeOwnFolder(*t, dataRoot + QStringLiteral("/Zemtu2/Temp"),
                        [](const QString& dir) { return dir == QLatin1String("NewsImg"); },
                        [](const QString& file) { return file.startsWith(QLatin1String("NewsImg/")); });
    }
    if (const auto e = folderSetting(*key, QStringLiteral("GPODFILEPATH"))) {
        const auto podcastPath = folderSetting(*key, QStringLiteral("GPODPATH"));
        const QSet<QString> files =
            recordedDownloads(podcastPath ? *podcastPath : dataRoot + QStringLiteral("/Zemtu2/Podcast"));
        const QSet<QString> folders = foldersOf(files);
        removeOwnFolder(*e, platform::joinPath(platform::musicFolder(), QStringLiteral("Zemtu_podcast")),
                        [&](const QString& dir) { return folders.contains(dir); },
                        [&](const QString& file) { return files.contains(file); });
    }
    if (globalPath) {
        const FolderHandle folder(*globalPath);
        setupkit::removeTreeIn(folder, QStringLiteral("Zemtu2"));
        setupkit::removeTreeIn(folder, QStringLiteral("DownloadPacks"));
        removeFiles(folder, {"ChannelID.xml", "ChannelIDs.xml", "ImportChannelID.xml",
                             "ImportChannelIDs.xml", "Reply.xml", "SubscriptionChannel.xml",
                             "BackupChannels.xml", "RecommendChannel.xml", "TextPage01.htm"});
    }

    deleteKey(Root::CurrentUser, kSettingsKey);
    return 1;
}
