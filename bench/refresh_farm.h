// What the refresh benchmarks share: the generated feed farm served by a loopback nginx that logs
// each answer's status and body size, the farm's channels written into RSS.db, and small reads
// of a store file.
#pragma once

#include "bench/bench_support.h"

#include "platform/messages.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>

namespace refreshfarm {

inline bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

inline int scalar(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000); // the run's last row write-backs may still be going
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// The channels of the farm, in the order of urls.txt, in the folder `parentId` (1: the top of
// the tree); a parent above 1 is made first as a folder titled `folderTitle`.
inline bool writeChannels(const QString& rssPath, const QStringList& urls, int parentId = 1,
                          const char* folderTitle = "Farm")
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(rssPath).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    bool ok = true;
    if (parentId > 1) {
        sqlite3_stmt* folder = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO RSSFolder(folder_id, folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                           "folder_parentid, folder_type) VALUES (?, ?, 0, 0, 1, 1, 1)",
                           -1, &folder, nullptr);
        sqlite3_bind_int(folder, 1, parentId);
        sqlite3_bind_text(folder, 2, folderTitle, -1, SQLITE_STATIC);
        ok = sqlite3_step(folder) == SQLITE_DONE;
        sqlite3_finalize(folder);
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, channel_htmlURL, "
                       "channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, channel_setUtime, "
                       "channel_desc, channel_kind) VALUES (?, 0, 0, ?, '', 0, 0, 0, ?, 0, '', 0)",
                       -1, &st, nullptr);
    int n = 0;
    for (const QString& url : urls) {
        const QByteArray title = QStringLiteral("Feed %1").arg(++n, 4, 10, QLatin1Char('0')).toUtf8();
        const QByteArray u = url.toUtf8();
        sqlite3_bind_text(st, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, u.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, parentId);
        ok = sqlite3_step(st) == SQLITE_DONE && ok;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ok = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

// nginx's log of the answers, one "status body-bytes" line each: what a refresh moved.
struct AnswerLog {
    QString path;
    qint64 offset = 0; // where the refresh under count began
    void mark() { offset = QFileInfo(path).size(); }
    struct Counts {
        int answers = 0, notModified = 0;
        qint64 bodyBytes = 0;
    };
    // The answers logged since mark(), once `expected` are there (nginx logs each after sending it).
    Counts since(int expected) const
    {
        Counts c;
        platform::waitUntil(
            [&] {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
                    return false;
                c = {};
                for (const QByteArray& line : f.readAll().split('\n')) {
                    const QList<QByteArray> fields = line.split(' ');
                    if (fields.size() < 2)
                        continue;
                    ++c.answers;
                    c.notModified += fields[0] == "304";
                    c.bodyBytes += fields[1].toLongLong();
                }
                return c.answers >= expected;
            },
            std::chrono::seconds(5));
        return c;
    }
};

// The farm (ZEMTU_BENCH_FEEDS picks its size) under a shared folder, served by nginx on a free
// loopback port, each answer logged to `answers`.
struct FarmServer {
    testsupport::SharedFolder site;
    int port = 0;
    benchsupport::Farm farm;
    testsupport::NginxServer nginx;
    AnswerLog answers;
    int items = 0; // each RSS <item> and Atom <entry> the farm serves

    // False (the reason on stderr) when the farm or the server cannot be had.
    bool start()
    {
        port = testsupport::freeLoopbackPort();
        if (!site.isValid() ||
            !benchsupport::generateFarm(farm, site.path("site"), QStringLiteral("http://127.0.0.1:%1").arg(port))) {
            std::fprintf(stderr, "cannot generate the feed farm\n");
            return false;
        }
        answers.path = site.path("answers.log");
        const QString blocks = QStringLiteral("  types { application/xml xml; }\n  log_format answers '$status $body_bytes_sent';\n"
                                              "  access_log %3 answers;\n"
                                              "  server { listen 127.0.0.1:%1; root %2; }\n")
                                   .arg(QString::number(port), site.path("site"), answers.path);
        if (!nginx.start(site, blocks, port)) {
            std::fprintf(stderr, "cannot start nginx: %s\n", qPrintable(nginx.error()));
            return false;
        }
        items = 0;
        for (const QByteArray& file : farm.files)
            items += int(file.count("<item>") + file.count("<entry>"));
        return true;
    }
    void stop()
    {
        nginx.stop();
        QDir(site.path()).removeRecursively();
    }
};

} // namespace refreshfarm
