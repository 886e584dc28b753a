// Main-text extraction speed and peak memory on the generated article page of
// ../shared/bench/gen_page.py and a CJK variant of it, against python3-readability (Debian's
// python3-readability, Document(html).summary()) on the same pages in the same run. Both run as
// whole processes that extract the page N times, in paired rounds (ours, peer, ours, peer ...).
#include "bench/bench_support.h"
#include "watch/main_text_extract.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

int extractLoop(const QString& path, int count)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    const QString html = QString::fromUtf8(f.readAll());
    qsizetype total = 0;
    for (int i = 0; i < count; ++i)
        total += watch::ExtractMainText(html, QStringLiteral("Synthetic article for page saving"), QString()).size();
    return total > 0 ? 0 : 3;
}

// The same page with its words replaced by Chinese words, seeded so it is the same every run.
QByteArray cjkVariant(const QByteArray& page)
{
    static const char* words[] = {"新聞", "閱讀", "文章", "網路", "儲存", "頁面", "離線", "資訊",
                                  "技術", "發展", "市場", "政府", "城市", "交通", "計畫", "報導"};
    QString html = QString::fromUtf8(page);
    static const QRegularExpression word(QStringLiteral("\\b(lorem|ipsum|dolor|sit|amet|feed|reader|article|network|storage|page|save|offline)\\b"));
    QString out;
    qsizetype last = 0;
    unsigned seed = 4242;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Only text between tags, not names inside them.
        const qsizetype lt = html.lastIndexOf(QLatin1Char('<'), m.capturedStart());
        const qsizetype gt = html.lastIndexOf(QLatin1Char('>'), m.capturedStart());
        if (lt > gt)
            continue;
        out += html.mid(last, m.capturedStart() - last);
        seed = seed * 1103515245u + 12345u;
        out += QString::fromUtf8(words[(seed >> 16) % 16]);
        last = m.capturedEnd();
    }
    out += html.mid(last);
    out.replace(QStringLiteral("Synthetic article for page saving"), QString::fromUtf8("城市交通新聞報導"));
    out.replace(QStringLiteral(" </p>"), QStringLiteral("。</p>"));
    return out.toUtf8();
}

const char* kPeer = R"(import sys
from readability import Document
html = open(sys.argv[1], encoding="utf-8").read()
n = 0
for _ in range(int(sys.argv[2])):
    n += len(Document(html).summary())
sys.exit(0 if n > 0 else 3)
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--extract")
        return extractLoop(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    // --print <page>: the text page that the runs extract, to check what is measured.
    if (argc == 3 && std::string(argv[1]) == "--print") {
        QFile f(QString::fromLocal8Bit(argv[2]));
        if (!f.open(QIODevice::ReadOnly))
            return 2;
        const QString page = watch::ExtractMainText(QString::fromUtf8(f.readAll()),
                                                    QStringLiteral("Synthetic article for page saving"), QString());
        std::printf("%s\n", page.toUtf8().constData());
        return 0;
    }

    QTemporaryDir dir;
    QProcess gen;
    gen.start(QStringLiteral("/usr/bin/python3"), {benchsupport::sharedBenchDir() + QStringLiteral("/gen_page.py"), dir.path()});
    if (!gen.waitForFinished(120000) || gen.exitCode() != 0) {
        std::fprintf(stderr, "gen_page.py failed\n");
        return 1;
    }
    const QString latinPath = dir.path() + QStringLiteral("/page/index.html");
    QFile latin(latinPath);
    if (!latin.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray latinBytes = latin.readAll();
    const QString cjkPath = dir.path() + QStringLiteral("/page/index_cjk.html");
    QFile cjk(cjkPath);
    if (!cjk.open(QIODevice::WriteOnly) || cjk.write(cjkVariant(latinBytes)) < 0)
        return 1;
    cjk.close();
    const QString peerPath = dir.path() + QStringLiteral("/peer.py");
    QFile peer(peerPath);
    if (!peer.open(QIODevice::WriteOnly) || peer.write(kPeer) < 0)
        return 1;
    peer.close();

    const QString self = QCoreApplication::applicationFilePath();
    const int rounds = benchsupport::rounds(5);
    const int count = std::max(1, std::atoi(qgetenv("ZEMTU_BENCH_PAGES").constData()));
    const int n = qgetenv("ZEMTU_BENCH_PAGES").isEmpty() ? 200 : count;
    for (const auto& [label, path] : {std::pair<const char*, QString>{"article page", latinPath}, {"CJK article page", cjkPath}}) {
        const double mb = double(QFileInfo(path).size()) * n / 1e6;
        std::vector<double> ours, theirs, ratios, oursKb, theirsKb;
        for (int r = 0; r < rounds; ++r) {
            const auto a = benchsupport::runChild({self, QStringLiteral("--extract"), path, QString::number(n)}, QString(), QStringLiteral("/dev/null"));
            const auto b = benchsupport::runChild({QStringLiteral("/usr/bin/python3"), peerPath, path, QString::number(n)}, QString(), QStringLiteral("/dev/null"));
            if (!a.started || a.exitCode != 0 || !b.started || b.exitCode != 0) {
                std::fprintf(stderr, "%s: a run failed (ours %d, peer %d; is python3-readability installed?)\n", label, a.exitCode, b.exitCode);
                return 1;
            }
            ours.push_back(mb / a.wallSeconds);
            theirs.push_back(mb / b.wallSeconds);
            ratios.push_back((mb / a.wallSeconds) / (mb / b.wallSeconds));
            oursKb.push_back(double(a.maxRssKb));
            theirsKb.push_back(double(b.maxRssKb));
            std::printf("%s round %d: ours %.2f MB/s %ld KB, readability %.2f MB/s %ld KB\n", label, r + 1,
                        mb / a.wallSeconds, a.maxRssKb, mb / b.wallSeconds, b.maxRssKb);
        }
        benchsupport::addRow(std::string(label) + " extraction (" + std::to_string(n) + " pages a process)",
                             benchsupport::format("%.2f MB/s", benchsupport::median(ours)),
                             benchsupport::format("%.2f MB/s", benchsupport::median(theirs)),
                             benchsupport::format("%.1fx", benchsupport::median(ratios)), "faster than the peer");
        benchsupport::addRow(std::string(label) + " peak memory",
                             benchsupport::format("%.1f MB", benchsupport::median(oursKb) / 1024),
                             benchsupport::format("%.1f MB", benchsupport::median(theirsKb) / 1024),
                             benchsupport::format("%.2f", benchsupport::median(oursKb) / benchsupport::median(theirsKb)),
                             "below the peer");
    }
    benchsupport::printRows();
    return 0;
}
