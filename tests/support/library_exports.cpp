/*
 * Runs nm on the library's dynamic symbol table and sorts each defined symbol into expected,
 * tolerated or wrong. Problems are gathered over the whole list, and the expected names never seen
 * are added at the end, so one failure message shows them all. Names are compared in their mangled
 * form, because nm is not asked to demangle.
 */
#include "tests/support/library_exports.h"

#include <QProcess>
#include <QStringList>

namespace testsupport {

::testing::AssertionResult HasExactlyTheseExports(const QString& library, const QSet<QByteArray>& expected,
                                                  const QByteArrayList& ownWords)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), library});
    // waitForFinished is false both when nm cannot be started and when it takes more than 30 s.
    if (!nm.waitForFinished(30000) || nm.exitStatus() != QProcess::NormalExit || nm.exitCode() != 0)
        return ::testing::AssertionFailure() << "nm failed on " << library.toStdString() << ": "
                                             << nm.readAllStandardError().toStdString();

    static const QSet<QByteArray> linkerSymbols = {"_init", "_fini", "_edata", "_end", "__bss_start"};
    QSet<QByteArray> exported;
    QStringList problems;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        // A line such as "0000000000001139 T foo" gives address, type and name; shorter lines,
        // like the empty last one, are skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        const QByteArray& type = fields.at(1);
        const QByteArray& name = fields.at(2);
        if (expected.contains(name)) {
            exported.insert(name);
            // T is a global symbol in the code section. An expected name of another type, weak W
            // for example, counts as found but is still a problem.
            if (type != "T")
                problems << QStringLiteral("%1 has type %2, not T").arg(QString::fromLatin1(name), QString::fromLatin1(type));
            continue;
        }
        if (linkerSymbols.contains(name))
            continue;
        // Weak (W, V) and unique (u) symbols pass unless their name holds one of ownWords; any
        // other type is a problem whatever its name.
        bool own = type != "W" && type != "V" && type != "u";
        for (const QByteArray& word : ownWords)
            own = own || name.contains(word);
        if (own)
            problems << QStringLiteral("unexpected export %1 (%2)").arg(QString::fromLatin1(name), QString::fromLatin1(type));
    }
    for (const QByteArray& name : expected)
        if (!exported.contains(name))
            problems << QStringLiteral("missing export %1").arg(QString::fromLatin1(name));
    if (!problems.isEmpty()) {
        // QSet has no fixed order, so sorting keeps the message the same from run to run.
        problems.sort();
        return ::testing::AssertionFailure() << library.toStdString() << ":\n" << problems.join('\n').toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
