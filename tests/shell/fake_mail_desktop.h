// A desktop whose mail program is a fake: xdg-email and xdg-settings first on PATH record what
// they were given, for the tests of "Forward via Email".
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

namespace shelltest {

// xdg-email logs its arguments (one run a line, tab-separated) and answers its exit code;
// xdg-settings names a mail handler unless told there is none.
class FakeMailDesktop {
public:
    FakeMailDesktop(bool handler, int emailExit = 0, bool withEmail = true)
    {
        m_log = m_dir.filePath(QStringLiteral("email.log"));
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        if (withEmail)
            write(bin + QStringLiteral("/xdg-email"),
                  QStringLiteral("#!/bin/sh\nline=\"\"\nfor a in \"$@\"; do line=\"$line$a\t\"; done\n"
                                 "printf '%s\\n' \"$line\" >> '%1'\nexit %2\n").arg(m_log).arg(emailExit));
        write(bin + QStringLiteral("/xdg-settings"),
              handler ? QStringLiteral("#!/bin/sh\necho mailer.desktop\n") : QStringLiteral("#!/bin/sh\nexit 2\n"));
        m_oldPath = qgetenv("PATH");
        // Without xdg-email, PATH holds only the fakes and the shell's own folder.
        qputenv("PATH", (bin + QStringLiteral(":")).toUtf8() + (withEmail ? m_oldPath : QByteArray("/nonexistent")));
    }
    ~FakeMailDesktop() { qputenv("PATH", m_oldPath); }

    QList<QStringList> runs() const
    {
        QList<QStringList> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList args = QString::fromUtf8(line).split(QLatin1Char('\t'));
            args.removeLast();
            out << args;
        }
        return out;
    }

private:
    static void write(const QString& path, const QString& text)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QTemporaryDir m_dir;
    QString m_log;
    QByteArray m_oldPath;
};

} // namespace shelltest
