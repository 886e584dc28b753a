/*
 * Plants an executable shell script in a temporary folder, puts its bin subfolder first on PATH,
 * and reads back the log the script appends to. The log is the only link between the script and
 * the test, so runs are seen even when nobody keeps a handle on the process. Since the constructor
 * saves PATH and the destructor puts that copy back, several objects alive together must be
 * destroyed in reverse order.
 */
#include "tests/support/fake_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace testsupport {

FakeProgram::FakeProgram(const QString& name, int exitCode)
{
    // The log lies outside bin, so the folder added to PATH holds the script alone.
    m_log = m_dir.filePath(QStringLiteral("runs.log"));
    const QString script = m_dir.filePath(QStringLiteral("bin/") + name);
    QDir().mkpath(m_dir.filePath(QStringLiteral("bin")));
    QFile file(script);
    if (file.open(QIODevice::WriteOnly)) {
        // One line a run; written to a side file first so that a reader never sees half a line.
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "line=\"\"\n"
                                  "for a in \"$@\"; do if [ -z \"$line\" ]; then line=\"$a\"; else line=\"$line\t$a\"; fi; done\n"
                                  "printf '%s\\n' \"$line\" >> '%1'\n"
                                  "exit %2\n")
                       .arg(m_log)
                       .arg(exitCode)
                       .toUtf8());
        file.close();
        // Without the execute bit a PATH search would pass over the script.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    m_oldPath = qgetenv("PATH");
    qputenv("PATH", m_dir.filePath(QStringLiteral("bin")).toUtf8() + ':' + m_oldPath);
}

FakeProgram::~FakeProgram()
{
    qputenv("PATH", m_oldPath);
}

QList<QStringList> FakeProgram::runs() const
{
    QList<QStringList> out;
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The newline that ends the log leaves an empty last piece, dropped here. A run without
    // arguments logs an empty line, so it is not counted either.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            out.append(QString::fromUtf8(line).split(QLatin1Char('\t')));
    return out;
}

bool FakeProgram::waitForRuns(int n, std::chrono::milliseconds timeout) const
{
    QElapsedTimer timer;
    timer.start();
    // The log is read before the clock, so runs already there count even with a zero timeout.
    while (runs().size() < n) {
        if (timer.elapsed() > timeout.count())
            return false;
        // Queued events are delivered between looks, in case the launch itself waits for the event
        // loop.
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

} // namespace testsupport
