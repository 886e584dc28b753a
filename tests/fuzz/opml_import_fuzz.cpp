// Outside OPML through the import into a news store of its own (a private data root made on
// the first input): any document must import or fail cleanly, a failed import must leave no
// rows behind, and what was imported must export to a document that imports again. Nested
// documents are never fetched here: the network test answers "down".
#include "core/db_files.h"
#include "core/schema_news.h"
#include "core/settings.h"
#include "core/sqlite_execute.h"
#include "news/opml_export.h"
#include "news/opml_import.h"
#include "news/rss_folders.h"
#include "platform/sysinfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Store {
    QTemporaryDir dir;
    QString input;
    Store()
    {
        platform::setNetworkAliveTest([](std::uint32_t*) { return false; });
        core::settings().root.GGLOBALPATH = dir.path();
        core::settings().root.GRSSPATH = dir.path() + "/Zemtu2/RSS";
        QDir().mkpath(core::settings().root.GRSSPATH);
        if (!core::CreateRssDb())
            std::abort();
        input = dir.path() + "/input.opml";
    }
    qint64 rows()
    {
        core::SQLiteConnection db;
        db.Open(core::RssDbPath());
        core::SQLiteResultSet rs;
        core::ExecuteSql(db, "SELECT (SELECT COUNT(*) FROM RSSFolder) + (SELECT COUNT(*) FROM RSSChannel)", rs);
        core::SQLiteVariant v;
        rs.GetFirstValue(v);
        return v.toInt64();
    }
    void empty()
    {
        core::SQLiteConnection db;
        db.Open(core::RssDbPath());
        core::SQLiteResultSet rs;
        core::ExecuteSql(db, "DELETE FROM RSSChannel", rs);
        core::ExecuteSql(db, "DELETE FROM RSSFolder WHERE folder_id>1", rs);
    }
};

Store& store()
{
    static Store s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Store& s = store();
    {
        QFile f(s.input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const qint64 before = s.rows();
    auto root = std::make_unique<news::RSSFolders>(true);
    root->id = 1;
    news::RSSFolders* imported = nullptr;
    const std::int32_t result = news::ImportRssOpmlFile(root.get(), s.input, true, &imported);
    if (result != 1) {
        if (imported || s.rows() != before || root->GetFirstFolder() || root->GetFirstChannel())
            std::abort(); // a failed import leaves nothing behind
    } else {
        if (!imported)
            std::abort();
        const QString out = s.dir.path() + "/export.opml";
        if (!news::ExportRssOpml(out, imported))
            std::abort();
        const bool hasOutlines = imported->GetFirstFolder() || imported->GetFirstChannel();
        news::RSSFolders* again = nullptr;
        if (hasOutlines && news::ImportRssOpmlFile(root.get(), out, true, &again) != 1)
            std::abort(); // what we export imports again
    }
    s.empty();
    return 0;
}
