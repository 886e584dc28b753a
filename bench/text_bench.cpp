// Main-text extraction speed and peak memory on the generated article page of
// ../shared/bench/gen_page.py and a CJK variant of it, against python3-readability (Debian's
// python3-readability, Document(html).summary()) on the same pages in the same run. Both run as
// whole processes that extract the page N times, in paired rounds (ours, peer, ours, peer ...);
// ours is text_extract_child, which links only the extractor's library, as the peer loads only
// its own modules.
// Memory is what the extractions add, not the runtimes' start-up sizes: each process, once it has
// read the page, resets its peak (/proc/self/clear_refs), notes its resident size, extracts N
// times and reports its peak; the growth per extracted page is (peak - resident before) / N.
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
#include <cstring>

namespace {

// The three figures of a run's result file, or empty.
std::vector<double> memoryFigures(const QString& result)
{
    QFile f(result);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::vector<double> kb;
    for (const QByteArray& field : f.readAll().trimmed().split(' '))
        kb.push_back(field.toDouble());
    if (kb.size() != 3 || kb[0] <= 0 || kb[2] < kb[0])
        return {};
    return kb;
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
def kb(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1])
    return -1
html = open(sys.argv[1], encoding="utf-8").read()
with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")
before = kb("VmRSS:")
first = -1
n = 0
for i in range(int(sys.argv[2])):
    n += len(Document(html).summary())
    if i == 0:
        first = kb("VmHWM:")
with open(sys.argv[3], "w") as out:
    out.write("%d %d %d\n" % (before, first, kb("VmHWM:")))
sys.exit(0 if n > 0 else 3)
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
        benchsupport::cannotMeasure("gen_page.py failed");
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

    const QString child = benchsupport::benchProgramDir() + QStringLiteral("/text_extract_child");
    if (!QFileInfo(child).isExecutable()) {
        benchsupport::cannotMeasure("no text_extract_child beside the benchmark");
        return 1;
    }
    const int rounds = benchsupport::rounds(5);
    const int count = std::max(1, std::atoi(qgetenv("ZEMTU_BENCH_PAGES").constData()));
    const int n = qgetenv("ZEMTU_BENCH_PAGES").isEmpty() ? 200 : count;
    for (const auto& [label, path] : {std::pair<const char*, QString>{"article page", latinPath}, {"CJK article page", cjkPath}}) {
        const double mb = double(QFileInfo(path).size()) * n / 1e6;
        std::vector<double> ours, theirs, ratios, oursKb, theirsKb, memoryRatios;
        const QString oursResult = dir.path() + QStringLiteral("/ours.txt"), theirsResult = dir.path() + QStringLiteral("/peer.txt");
        for (int r = 0; r < rounds; ++r) {
            QFile::remove(oursResult);
            QFile::remove(theirsResult);
            const auto a = benchsupport::runChild({child, path, QString::number(n), oursResult},
                                                  QString(), QStringLiteral("/dev/null"));
            const auto b = benchsupport::runChild(
                {QStringLiteral("/usr/bin/python3"), peerPath, path, QString::number(n), theirsResult}, QString(),
                QStringLiteral("/dev/null"));
            const std::vector<double> am = memoryFigures(oursResult), bm = memoryFigures(theirsResult);
            if (!a.started || a.exitCode != 0 || !b.started || b.exitCode != 0 || am.empty() || bm.empty()) {
                benchsupport::cannotMeasure(std::string(label) + ": a run failed (ours " + std::to_string(a.exitCode) +
                                            ", peer " + std::to_string(b.exitCode) + "; is python3-readability installed?)");
                return 1;
            }
            ours.push_back(mb / a.wallSeconds);
            theirs.push_back(mb / b.wallSeconds);
            ratios.push_back((mb / a.wallSeconds) / (mb / b.wallSeconds));
            // Growth per page; at least 1 kB over the run, so that a ratio stays defined.
            const double aKb = std::max(1.0, am[2] - am[0]) / n, bKb = std::max(1.0, bm[2] - bm[0]) / n;
            oursKb.push_back(aKb);
            theirsKb.push_back(bKb);
            memoryRatios.push_back(aKb / bKb);
            std::printf("%s round %d: ours %.2f MB/s, +%.0f kB at the first page, %.1f kB a page; readability %.2f MB/s, "
                        "+%.0f kB at the first page, %.1f kB a page\n",
                        label, r + 1, mb / a.wallSeconds, am[1] - am[0], aKb, mb / b.wallSeconds, bm[1] - bm[0], bKb);
        }
        benchsupport::addGoalRow(std::string(label) + " extraction (" + std::to_string(n) + " pages a process)",
                                 benchsupport::format("%.2f MB/s", benchsupport::median(ours)),
                                 benchsupport::format("%.2f MB/s", benchsupport::median(theirs)),
                                 benchsupport::format("%.1fx", benchsupport::median(ratios)), ">= 30x the peer",
                                 benchsupport::verdict(benchsupport::median(ratios) >= 30));
        benchsupport::addGoalRow(std::string(label) + " memory growth per extracted page (peak over " + std::to_string(n) +
                                     " pages less the size before them, / pages)",
                                 benchsupport::format("%.1f kB", benchsupport::median(oursKb)),
                                 benchsupport::format("%.1f kB", benchsupport::median(theirsKb)),
                                 benchsupport::format("%.2f", benchsupport::median(memoryRatios)), "below the peer",
                                 benchsupport::verdict(benchsupport::median(memoryRatios) < 1));
    }
    benchsupport::printRows();
    return benchsupport::exitStatus();
}
