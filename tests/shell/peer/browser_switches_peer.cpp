// A program start up to its first page, run as its own process: the browser switches applied
// as the program's start does it, then one page of the program's profile loaded.
//   browser_switches_peer <url>
// Writes "flags=", "profile=", "editor=" and "page=" lines (the engine's switches, the user
// agents of the two profiles and the one the page's script reads), "command=" with the engine's
// command line, then "engine=" with the command line of each engine process below this one,
// and ends.
#include "newsviews/html_edit_page.h"
#include "platform/web/web_profile.h"
#include "platform/web/web_sandbox.h"
#include "shell/program_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cstdio>

#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The command lines of every process descending from this one.
QStringList descendantCommandLines()
{
    QMap<qint64, qint64> parentOf;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(pid, fields.at(1).toLongLong());
    }
    QSet<qint64> ours{qint64(::getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
            if (!ours.contains(it.key()) && ours.contains(it.value())) {
                ours.insert(it.key());
                grew = true;
            }
        }
    }
    QStringList out;
    for (qint64 pid : ours) {
        if (pid == ::getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            out.append(QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ')).trimmed());
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    platform::web::disableSandboxForRoot(::geteuid(), nullptr);
    shell::ApplyBrowserSwitches(argc, argv);
    QApplication app(argc, argv);
    say(QStringLiteral("flags=") + QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    say(QStringLiteral("profile=") + platform::web::webProfile()->httpUserAgent());
    say(QStringLiteral("editor=") + newsviews::htmlEditProfile()->httpUserAgent());

    QWebEnginePage page(platform::web::webProfile());
    int code = 1;
    // The engine's own command line, as its GPU page shows it (filled by the page's script).
    const auto sayEngineCommandLine = [&] {
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&, poll] {
            page.toPlainText([&, poll](const QString& text) {
                const qsizetype at = text.indexOf(QStringLiteral("Command Line\t"));
                if (at < 0 || !poll->isActive())
                    return;
                poll->stop();
                say(QStringLiteral("command=") + text.mid(at).section('\n', 0, 0).section('\t', 1));
                for (const QString& line : descendantCommandLines())
                    say(QStringLiteral("engine=") + line);
                code = 0;
                app.quit();
            });
        });
        poll->start(100);
    };
    bool first = true;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &app, [&](bool ok) {
        if (!ok) {
            app.exit(3);
            return;
        }
        if (!first) {
            sayEngineCommandLine();
            return;
        }
        first = false;
        page.runJavaScript(QStringLiteral("navigator.userAgent"), [&](const QVariant& agent) {
            say(QStringLiteral("page=") + agent.toString());
            page.load(QUrl(QStringLiteral("chrome://gpu")));
        });
    });
    QTimer::singleShot(60000, &app, [&] { app.exit(4); });
    page.load(QUrl(QString::fromLocal8Bit(argv[1])));
    const int loop = app.exec();
    return loop != 0 ? loop : code;
}
