// The extraction that text_bench times against readability: a process that reads the page and
// extracts its main text N times, and does nothing else. It links only the keyword-watch library
// (where the extractor lives) and what that needs, as the peer loads only its own modules; the
// benchmark program itself links every library of the program, the browser engine with them.
//
// text_extract_child <page> <count> <result file>
// writes "<resident kB before> <peak kB after the first> <peak kB after all>" to the result
// file: once it has read the page it resets its peak (/proc/self/clear_refs) and notes its
// resident size, so the figures are what the extractions add.
#include "watch/main_text_extract.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>
#include <cstring>

namespace {

long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    const int count = std::atoi(argv[2]);
    const QString html = QString::fromUtf8(f.readAll());
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 4;
    clear.close();
    const long before = statusKb("VmRSS:");
    long afterFirst = -1;
    qsizetype total = 0;
    for (int i = 0; i < count; ++i) {
        total += watch::ExtractMainText(html, QStringLiteral("Synthetic article for page saving"), QString()).size();
        if (i == 0)
            afterFirst = statusKb("VmHWM:");
    }
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QByteArray::number(qlonglong(before)) + ' ' + QByteArray::number(qlonglong(afterFirst)) + ' ' +
                  QByteArray::number(qlonglong(statusKb("VmHWM:"))) + '\n') < 0)
        return 5;
    return total > 0 ? 0 : 3;
}
