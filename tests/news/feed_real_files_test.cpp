// The readers over the real feed files that Debian's golang-github-mmcdole-gofeed-dev installs
// (read where the package puts them, never copied): none may crash or hang, and what we read
// from each (result, channel title, every item's title and link) must match the table in
// tests/news/data/gofeed_read.tsv, so that a change in the readers shows up.
// ZEMTU_WRITE_FEED_TABLE=<path> writes the table anew instead of comparing.
#include "core/response_decoding.h"
#include "news/feed_channel.h"
#include "news/feed_entities.h"
#include "news/feed_reader_fetch.h"
#include "news/feed_reader_rss.h"

#include <QDirIterator>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

const QString kTestData = QStringLiteral("/usr/share/gocode/src/github.com/mmcdole/gofeed/testdata");

QString escaped(QString s)
{
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return s;
}

// What the fetch would make of the file's bytes.
QStringList readLines(const QString& relative, const QByteArray& fileBytes)
{
    QByteArray bytes = fileBytes;
    core::BomState bom;
    core::DetectBOM(bytes, bom);
    news::FeedChannel channel;
    platform::xml::Document document;
    int result = -1;
    if (news::LoadXmlTextWithRepair(document, news::DecodeXmlBody(bytes, bom.wideText)))
        result = news::ReadFeedDocument(document, channel);
    QStringList lines;
    lines << QStringLiteral("%1\tchannel\t%2\tresult=%3 items=%4 link=%5")
                 .arg(relative, escaped(channel.title))
                 .arg(result)
                 .arg(channel.ItemCount())
                 .arg(escaped(channel.link));
    int n = 0;
    for (const news::FeedItem* item = channel.FirstItem(); item; item = item->Next())
        lines << QStringLiteral("%1\t%2\t%3\t%4").arg(relative).arg(++n).arg(escaped(item->title), escaped(item->link));
    return lines;
}

} // namespace

TEST(FeedRealFiles, ReadersOverTheGofeedTestData)
{
    if (!QFileInfo(kTestData).isDir())
        GTEST_FAIL() << "golang-github-mmcdole-gofeed-dev is not installed (" << kTestData.toStdString() << ")";
    news::SetMainTextExtractor(nullptr);

    QStringList files;
    QDirIterator it(kTestData, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    ASSERT_GT(files.size(), 300);

    QStringList table;
    table << QStringLiteral("# file\tentry\ttitle\tlink or result");
    int read = 0;
    for (const QString& path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString relative = path.mid(kTestData.size() + 1);
        const QStringList lines = readLines(relative, f.readAll());
        read += lines.front().contains(QLatin1String("result=0"));
        table << lines;
    }
    EXPECT_GT(read, files.size() / 2);

    const QByteArray target = qgetenv("ZEMTU_WRITE_FEED_TABLE");
    if (!target.isEmpty()) {
        QFile out(QString::fromLocal8Bit(target));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(table.join(QLatin1Char('\n')).toUtf8() + "\n");
        return;
    }
    QFile expected(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/tests/news/data/gofeed_read.tsv"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    const QStringList want = QString::fromUtf8(expected.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Line by line, so a difference names its file.
    const qsizetype n = std::min(want.size(), table.size());
    int differences = 0;
    for (qsizetype i = 0; i < n && differences < 20; ++i) {
        if (want[i] != table[i]) {
            ++differences;
            ADD_FAILURE() << "expected: " << want[i].toStdString() << "\n     got: " << table[i].toStdString();
        }
    }
    EXPECT_EQ(want.size(), table.size());
}
