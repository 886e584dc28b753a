// A stand-in for a desktop program (xdg-open, xdg-email): a script of that name in a private
// folder put first on PATH, which writes each run's arguments to a log, one run a line with the
// arguments separated by a tab. PATH is restored when it goes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

namespace testsupport {

class FakeProgram {
public:
    explicit FakeProgram(const QString& name, int exitCode = 0);
    ~FakeProgram();
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    // Each run's arguments, in the order the runs ended.
    QList<QStringList> runs() const;
    // Waits until at least n runs were logged (the program is started detached).
    bool waitForRuns(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    QString m_log;
};

} // namespace testsupport
