// Durability of the news store under kill -9: a child process (this program run with
// --child) adds batch after batch of items through RSSDB::AddNewsList and writes a line after
// each batch that reported success; the parent kills it with SIGKILL at a random moment, then
// checks that RSS.db passes PRAGMA integrity_check, that every reported batch is there whole and
// that no batch is there in part. The same RSS.db goes through every run, so each run also
// starts on whatever the previous kill left (a hot journal included).
// ZEMTU_BENCH_KILLS sets the number of runs (default 50); the seed is fixed.
#include "bench/bench_support.h"

#include "core/db_files.h"
#include "core/schema_news.h"
#include "core/settings.h"
#include "core/sqlite_connection.h"
#include "news/feed_channel.h"
#include "news/rss_channels.h"
#include "news/rss_db_add_items.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>

namespace {

constexpr int kItemsPerBatch = 50;
constexpr int kBatchesPerRun = 1000; // batch numbers of run r are r * kBatchesPerRun + 0..999

void useRoot(const QString& root)
{
    core::settings().root.GGLOBALPATH = root;
    core::settings().root.GRSSPATH = root + "/Zemtu2/RSS";
}

// The child: batches from `first` on, each reported on stdout (unbuffered) once stored.
int child(const QString& root, int first)
{
    useRoot(root);
    // As on the database thread: the connection stays open from batch to batch.
    core::KeptConnections kept;
    news::RSSChannels channel;
    channel.id = 1;
    channel.title = "kill";
    const QString text = QString("<p>%1</p>").arg(QString(800, QLatin1Char('x')));
    for (int batch = first; batch < first + kBatchesPerRun; ++batch) {
        news::FeedChannel feed;
        for (int i = 0; i < kItemsPerBatch; ++i) {
            auto item = std::make_unique<news::FeedItem>();
            item->title = QStringLiteral("Batch %1 item %2").arg(QString::number(batch), QString::number(i));
            item->link = QStringLiteral("https://kill.example/%1/%2").arg(QString::number(batch), QString::number(i));
            item->guid = QStringLiteral("kill:%1:%2").arg(QString::number(batch), QString::number(i));
            item->description = text;
            item->date = 1700000000 + batch;
            feed.AppendItem(std::move(item));
        }
        news::RSSNewsList out;
        bool ok = false;
        try {
            ok = news::RSSDB::AddNewsList(out, feed.FirstItem(), &channel);
        } catch (...) {
            ok = false;
        }
        if (!ok || out.size() != kItemsPerBatch)
            return 1;
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%d\n", batch);
        if (::write(1, line, std::size_t(n)) != n)
            return 1;
    }
    return 0;
}

struct Check {
    bool integrityOk = false;
    std::map<int, int> itemsPerBatch;
};

Check inspect(const QString& dbPath)
{
    Check check;
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(dbPath).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return check;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        check.integrityOk = std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") == 0;
    sqlite3_finalize(st);
    // guid "kill:<batch>:<i>"
    if (sqlite3_prepare_v2(db,
                           "SELECT CAST(substr(news_guid, 6, instr(substr(news_guid, 6), ':') - 1) AS INTEGER), COUNT(*) "
                           "FROM RSSNews WHERE news_guid LIKE 'kill:%' GROUP BY 1",
                           -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            check.itemsPerBatch[sqlite3_column_int(st, 0)] = sqlite3_column_int(st, 1);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return check;
}

std::set<int> reportedBatches(const QString& path)
{
    std::set<int> batches;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return batches;
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        const int batch = line.toInt(&ok);
        if (ok)
            batches.insert(batch);
    }
    return batches;
}

int parent()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    useRoot(root);
    QDir().mkpath(core::settings().root.GRSSPATH);
    core::CreateRssDb();
    {
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(core::RssDbPath()).constData(), &h);
        sqlite3_exec(h,
                     "INSERT INTO RSSChannel(channel_id, channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                     "channel_htmlURL, channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, "
                     "channel_setUtime, channel_desc, channel_kind) VALUES (1, 'kill', 0, 0, 'http://kill/feed', '', 0, 0, "
                     "0, 1, 0, '', 0)",
                     nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    const QString dbPath = core::RssDbPath();
    int runs = std::atoi(qgetenv("ZEMTU_BENCH_KILLS").constData());
    if (runs < 1 || runs > 1000)
        runs = 50;

    std::mt19937 rng(20240618);
    // The child needs up to a few hundred milliseconds to start on a loaded machine; a batch some tens.
    std::uniform_int_distribution<int> killAfterMs(30, 1500);
    int failures = 0, withHotJournal = 0, killedAlive = 0;
    long reportedTotal = 0, unreportedButStored = 0;
    for (int run = 0; run < runs; ++run) {
        const QString out = root + QStringLiteral("/run-%1.txt").arg(run);
        const QByteArray outPath = QFile::encodeName(out);
        const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
        const QByteArray rootArg = QFile::encodeName(root);
        const QByteArray firstArg = QByteArray::number(run * kBatchesPerRun);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::execl(self.constData(), self.constData(), "--child", rootArg.constData(), firstArg.constData(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid < 0)
            return 2;
        const int delay = killAfterMs(rng);
        QThread::msleep(std::uint32_t(delay));
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ++killedAlive;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        const bool byKill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

        // A journal kept between commits has a zeroed header: only one with its header is hot.
        QFile journal(dbPath + "-journal");
        withHotJournal += journal.open(QIODevice::ReadOnly) && journal.read(8) == QByteArray::fromHex("d9d505f920a163d7") ? 1 : 0;
        const std::set<int> reported = reportedBatches(out);
        const Check check = inspect(dbPath);
        reportedTotal += long(reported.size());
        QStringList problems;
        if (!byKill)
            problems << QStringLiteral("the child ended before the kill (status %1)").arg(status);
        if (!check.integrityOk)
            problems << QStringLiteral("integrity_check failed");
        for (int batch : reported) {
            const auto it = check.itemsPerBatch.find(batch);
            if (it == check.itemsPerBatch.end() || it->second != kItemsPerBatch)
                problems << QStringLiteral("reported batch %1 is missing or partial").arg(batch);
        }
        for (const auto& [batch, items] : check.itemsPerBatch) {
            if (items != kItemsPerBatch)
                problems << QStringLiteral("batch %1 holds %2 items").arg(QString::number(batch),
                    QString::number(items));
            if (batch / kBatchesPerRun == run && !reported.count(batch))
                ++unreportedButStored; // committed, killed before its line: allowed
        }
        if (!problems.isEmpty()) {
            ++failures;
            std::printf("run %d (kill after %d ms): %s\n", run, delay, qPrintable(problems.join("; ")));
        }
    }
    const Check final = inspect(dbPath);
    std::printf("kill -9 during AddNewsList batches of %d items: %d runs, %d failed; %ld batches reported and all "
                "present; %ld stored but killed before reporting; %d kills left a hot journal; %d kills hit a "
                "running child; %zu batches in RSS.db at the end\n",
                kItemsPerBatch, runs, failures, reportedTotal, unreportedButStored, withHotJournal, killedAlive,
                final.itemsPerBatch.size());
    std::printf("| durability: kill -9 during a batch of AddNewsList calls | %d of %d runs pass | - | - | 50 of 50 pass "
                "(integrity_check ok, every reported batch present) |\n",
                runs - failures, runs);
    benchsupport::ReportGoal("durability: kill -9 during a batch of AddNewsList calls",
                             benchsupport::format("%.0f of %.0f runs pass", runs - failures, runs), "-", "-",
                             "50 of 50 pass (integrity_check ok, every reported batch present)",
                             benchsupport::verdict(failures == 0));
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0)
        return child(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    return parent();
}
