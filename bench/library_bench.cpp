// The library store against plain tools on the same data, in one run: listing a folder of
// 10,000 documents through the database thread (1048) beside the sqlite3 tool reading the same
// rows, and the document filter over 2,000 stored pages (1179) beside grep -rliwF over the
// Documents folder. Data from a fixed-seed generator; paired rounds A B A B, medians.
#include "bench_support.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/schema_library.h"
#include "core/settings.h"
#include "library/bm_folders.h"
#include "library/rpt_folder_store.h"
#include "library/rpt_operations.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <random>

namespace {

// Row numbers decide the folder: i from 0 to 9999 is a listed document, i from 10000 to 11999 a
// stored page.
constexpr int kListed = 10000;
constexpr int kPages = 2000;
const char* const kWords[] = {"release", "update", "kernel",  "network", "storage", "market",  "council",
                              "report",  "study",  "energy",  "climate", "science", "library", "browser",
                              "security", "patch", "database", "server", "desktop", "privacy", "policy"};

// Appends random words, each with a trailing space, until the text has at least length characters,
// then cuts it to exactly length, so the last word may be broken off. Each call moves the shared
// generator on.
QString words(std::mt19937& rng, int length)
{
    std::uniform_int_distribution<int> pick(0, int(std::size(kWords)) - 1);
    QString s;
    while (s.size() < length)
        s += QLatin1String(kWords[pick(rng)]) + ' ';
    return s.left(length);
}

// Folder 2 holds the listed documents, folder 3 the stored pages; the rare word "zebrafish"
// is in one page of 40, in its body only.
bool generate(const QString& library)
{
    // This one generator feeds titles, descriptions and bodies in turn, so adding, dropping or
    // reordering a words() call changes all text after it.
    std::mt19937 rng(20261217);
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(library + "/RPT.db").constData(), &db) != SQLITE_OK)
        return false;
    // One transaction around the 12,000 inserts; otherwise each insert would be its own commit,
    // with its own wait for the disk.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    // The ids are fixed because main looks the folders up as 2 and 3, and the sqlite3 tool's
    // SELECT names folder 2 as well.
    sqlite3_exec(db, "INSERT INTO RPTFolder(folder_id, folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, "
                     "folder_type) VALUES(2, 'Listed', 0, 0, 0, 1, 1), (3, 'Pages', 0, 0, 0, 1, 1);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO RPTDocument(doc_title, doc_htmlURL, doc_lastUpdateTime, doc_createTime, doc_desc, "
                       "doc_folderid, doc_isRead, doc_Filetype, doc_Filepath, doc_Filename, doc_Source, doc_type) "
                       "VALUES(?, ?, 1700000000, 1700000000, ?, ?, 0, 'html', '\\Documents', ?, 'bench', 0)",
                       -1, &st, nullptr);
    QDir().mkpath(library + "/Documents");
    for (int i = 0; i < kListed + kPages; ++i) {
        const bool page = i >= kListed;
        const QByteArray title = words(rng, 60).toUtf8();
        const QByteArray url = QStringLiteral("http://library.example/doc/%1").arg(i).toUtf8();
        const QByteArray desc = words(rng, 300).toUtf8();
        // The row number as eight hex digits, so names are unique and of equal length: i = 10000
        // gives 00002710. A page's file below uses the same name plus .html.
        const QByteArray name = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy; the byte arrays end with this pass of
        // the loop, while the bindings stay on the statement.
        sqlite3_bind_text(st, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, url.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, desc.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 4, page ? 3 : 2);
        sqlite3_bind_text(st, 5, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        // A stepped statement must be reset before it can be bound again. The old bindings survive
        // the reset, but the next pass replaces all five.
        sqlite3_reset(st);
        if (page) {
            QString body = words(rng, 6000);
            // Hits are i = 10000, 10040, up to 11960, which makes 50 pages. The word goes in just
            // after the first space at or beyond character 3000 and brings its own trailing space,
            // so it stands as a whole word, as grep -w requires.
            if (i % 40 == 0)
                body.insert(body.indexOf(' ', 3000) + 1, QStringLiteral("zebrafish "));
            QFile file(library + "/Documents/" + QString::fromUtf8(name) + ".html");
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write("<html><head><meta charset=\"utf-8\"><title>page</title></head><body><p class=\"zebra\">" +
                       body.toUtf8() + "</p></body></html>");
        }
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has an open
    // statement.
    sqlite3_finalize(st);
    const bool ok = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The paths must point into the temporary folder before CreateRptDb runs, as generate then
    // opens RPT.db under GBMPATH and fills the tables made there.
    auto& root = core::settings().root;
    root.GGLOBALPATH = dir.path();
    root.GBMPATH = dir.path() + "/Scrapbook";
    QDir().mkpath(root.GBMPATH);
    if (!core::CreateRptDb() || !generate(root.GBMPATH)) {
        std::fprintf(stderr, "could not make the library\n");
        return 1;
    }
    const QString sqlite3Tool = benchsupport::findOnPath("sqlite3");
    const QString grep = benchsupport::findOnPath("grep");
    if (sqlite3Tool.isEmpty() || grep.isEmpty()) {
        std::fprintf(stderr, "sqlite3 or grep is missing\n");
        return 1;
    }
    // Loaded after generate, so that folders 2 and 3 are there to be found. The tree stays in
    // scope through all rounds, which use pointers obtained from it.
    std::unique_ptr<library::BMFolders> tree = library::LoadRptFolderTree();
    library::RegisterLibraryOperations();
    if (!tree || !core::CDbThread::Start()) {
        std::fprintf(stderr, "no library tree or database thread\n");
        return 1;
    }
    library::BMFolders* listed = tree->FindChild(2);
    library::BMFolders* pages = tree->FindChild(3);
    const QString rptDb = root.GBMPATH + "/RPT.db";

    const int n = benchsupport::rounds();
    std::vector<double> listOurs, listPeer, listRatio, filterOurs, filterPeer, filterRatio;
    qsizetype listedCount = 0, matched = 0;
    for (int round = 0; round < n; ++round) {
        auto start = std::chrono::steady_clock::now();
        // A new record for each round, with an empty list and result false, so nothing is carried
        // over from the round before.
        library::RptLoadNewsItemsRecord load{listed, {}, false};
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_FOLDER_LOAD_NEWS_ITEMS, &load);
        listOurs.push_back(benchsupport::secondsSince(start));
        // -1 marks a failed load, which the printed row thus tells apart from an empty folder (0).
        listedCount = load.result ? load.list.size() : -1;
        // The tool's time includes starting the process, opening the database and formatting every
        // row as text; the output itself is thrown away.
        const auto peer = benchsupport::runChild(
            {sqlite3Tool, "-batch", rptDb, "SELECT * FROM RPTDocument WHERE doc_folderid=2;"}, QString(), "/dev/null");
        listPeer.push_back(peer.wallSeconds);
        // Both times come from the same round, so a slow spell of the machine tends to hit both.
        // Below 1 the store was faster: 20 ms against 40 ms gives 0.50.
        listRatio.push_back(listOurs.back() / peer.wallSeconds);

        start = std::chrono::steady_clock::now();
        library::RptFolderFilterRecord filter{pages, "zebrafish", {}, false};
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_FOLDER_FILTER_DOC, &filter);
        filterOurs.push_back(benchsupport::secondsSince(start));
        matched = filter.result ? filter.list.size() : -1;
        // grep reads the raw HTML, tags included, and with -l stops at the first match in a file.
        // The class "zebra" in each page is no match for the whole word.
        const auto greps =
            benchsupport::runChild({grep, "-rliwF", "zebrafish", root.GBMPATH + "/Documents"}, QString(), "/dev/null");
        filterPeer.push_back(greps.wallSeconds);
        filterRatio.push_back(filterOurs.back() / greps.wallSeconds);
    }
    // The thread is told to stop and given up to 10 seconds before main returns and the tree and
    // the temporary folder are destroyed.
    core::CDbThread::Quit();
    core::CDbThread::WaitEnded(std::chrono::seconds(10));

    using benchsupport::format;
    // The last figure is the median of the rounds' ratios, not the ratio of the two medians:
    // 10/40, 20/100 and 60/60 give 0.25, while the medians 20 and 60 would give 0.33.
    benchsupport::addGoalRow(format("list a folder of %.0f documents (1048), %.0f listed", kListed, double(listedCount)),
                             format("%.1f ms", benchsupport::median(listOurs) * 1e3),
                             format("sqlite3 tool %.1f ms", benchsupport::median(listPeer) * 1e3),
                             format("%.2f", benchsupport::median(listRatio)), "report", benchsupport::Verdict::Unjudged);
    benchsupport::addGoalRow(format("filter %.0f stored pages (1179), %.0f found", kPages, double(matched)),
                             format("%.1f ms", benchsupport::median(filterOurs) * 1e3),
                             format("grep -rliwF %.1f ms", benchsupport::median(filterPeer) * 1e3),
                             format("%.2f", benchsupport::median(filterRatio)), "report", benchsupport::Verdict::Unjudged);
    std::printf("\n%d paired rounds\n", n);
    benchsupport::printRows();
    return 0;
}
