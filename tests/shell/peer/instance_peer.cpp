// A program start for the hand-off tests, run as its own process.
//   instance_peer first [minimized]  publishes itself with a main window and logs what its
//                                    receivers get to stdout, until stdin closes
//   instance_peer second <args...>   a later start with that command line
//   instance_peer mainframe yes|no   a first instance with the program's main window over the
//                                    profile's stores, as start-up installs it for documents;
//                                    questions are answered yes or no, and boxes, subscriptions
//                                    and folders shown in the tree are logged, until stdin closes
#include "core/config_data_manager.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/mime_cmd_line_info.h"
#include "core/settings.h"
#include "news/rss_db.h"
#include "news/rss_folders.h"
#include "shell/main_frame.h"
#include "shell/zemtuml_document.h"
#include "shell/handoff.h"
#include "shell/instance_checker.h"
#include "shell/main_window_messages.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>

#include <unistd.h>

namespace {

// Flushes after each line, because stdout is fully buffered when it goes to a pipe and a waiting
// reader would not see the line until much later.
void say(const QString& line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int runFirst(QApplication& app, bool minimized)
{
    QWidget window;
    window.resize(300, 200);
    if (minimized)
        window.showMinimized();
    else
        window.show();

    // Set before the receivers exist, so a document that arrives early finds its opener. Each
    // document gives two lines, "msg" from the receiver and then "open" from here.
    shell::SetHandedOffDocumentOpener([](const QString& path) {
        say(QStringLiteral("open ") + path);
        return 1;
    });
    platform::Receiver mainWindow([](const platform::Message& m) -> platform::MsgResult {
        QString line = QStringLiteral("msg %1 %2 %3").arg(m.id).arg(m.wParam).arg(m.lParam);
        if (m.id == shell::WM_HANDOFF_OPEN_DOCUMENT) {
            // A message without a text payload is logged with an empty path instead of
            // dereferencing null.
            say(line + QStringLiteral(" ") + (m.data<QString>() ? *m.data<QString>() : QString()));
            shell::OpenHandedOffDocument(m);
            return 0;
        }
        // The broadcast reaches this receiver too; only the hand-off is logged here.
        if (m.id == shell::WM_HANDOFF_SWITCH_MODE || m.id == shell::WM_HANDOFF_SWITCH_LANGUAGE)
            say(line);
        return 0;
    });
    mainWindow.registerName(QString::fromLatin1(shell::MainWindowReceiverName));
    platform::Receiver tray([](const platform::Message& m) -> platform::MsgResult {
        if (m.id == shell::WM_SINGLE_INSTANCE)
            say(QStringLiteral("single"));
        return 0;
    });
    tray.registerName(QStringLiteral("TrayIcon"));

    shell::CInstanceChecker checker;
    // Printed once both receivers have their names, so a reader can take "published 1" as the sign
    // that a second start may be launched.
    say(QStringLiteral("published %1").arg(checker.TrackFirstInstanceRunning(&window) ? 1 : 0));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        // What is typed is thrown away; only the end of input (0) or an error (-1) ends the loop.
        // The notifier also fires when the other side closes the pipe.
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
            app.quit();
    });
    const int rc = app.exec();
    // Read after the loop, so it tells whether a window started minimized was brought up in the
    // meantime.
    say(QStringLiteral("minimized %1").arg(window.isMinimized() ? 1 : 0));
    return rc;
}

// Answers questions as told (3100 Yes, else the default) and logs every box.
class PeerDialogHost : public core::DialogHost {
public:
    explicit PeerDialogHost(bool yes) : m_yes(yes) {}
    // Line breaks become blanks so that each box stays one line of output. Title and text go into
    // a single arg call, which fills both places in one pass, so a "%2" inside the title is not
    // taken for a placeholder.
    int showBox(int style, const QString& title, const QString& content,
                const std::vector<core::DialogButton>& buttons) override
    {
        QString text = content;
        say(QStringLiteral("box %1|%2").arg(title, text.replace(QLatin1Char('\n'), QLatin1Char(' '))));
        for (const auto& b : buttons) {
            // "Yes" counts only if the box offers button 3100; a box without it gets its default
            // button even when the peer was started with yes.
            if (m_yes && b.id == 3100)
                return 3100;
        }
        return core::defaultButtonFor(style, buttons);
    }
    void systemMessageBox(const QString& caption, const QString& text) override
    {
        say(QStringLiteral("system %1|%2").arg(caption, text));
    }
    // Answers OK at once and logs nothing.
    int runProgressBox(core::ProgressBox&) override { return core::IDC_BASICDIALOG_OK; }

private:
    bool m_yes;
};

// Start-up order matters: settings first, then the dialog host, then the database thread, and only
// then the folder tree and the window. The end runs the other way round, with the window gone
// before the thread is stopped.
int runMainFrame(QApplication& app, bool yes)
{
    core::GetConfigDataManager()->LoadAll();
    PeerDialogHost host(yes);
    core::setDialogHost(&host);
    core::CDbThread::Start();
    shell::InstallHandedOffDocuments();

    // Owned outside the window's block, because the newsTreeRoot hook hands out this pointer for
    // as long as the window lives.
    auto root = std::make_unique<news::RSSFolders>(true);
    news::RSSDB::LoadTree(root.get());
    int code = 0;
    {
        shell::CMainFrame window;
        // An empty action, so that the window's exit does not end the process by itself; the loop
        // is ended through stdin.
        window.SetExitAction([](int) {});
        auto& hooks = window.hooks();
        hooks.newsTreeRoot = [&root] { return root.get(); };
        // The four URL hooks only log what they are given, so nothing is subscribed or fetched
        // through them.
        hooks.subscribeNewsUrl = [](const QString& url) { say(QStringLiteral("subscribe news ") + url); };
        hooks.subscribePodcastUrl = [](const QString& url) { say(QStringLiteral("subscribe podcast ") + url); };
        hooks.importNewsOpmlUrl = [](const QString& url) { say(QStringLiteral("opml news ") + url); };
        hooks.importPodcastOpmlUrl = [](const QString& url) { say(QStringLiteral("opml podcast ") + url); };
        hooks.insertNewsFolder = [](news::RSSFolders* folder) {
            say(QStringLiteral("tree %1 %2").arg(folder->title).arg(folder->channelMap().size()));
        };
        // The factory returns null for each mode, so the main window runs without any mode frame.
        if (!window.Create([](int, QWidget*) -> shell::ModeFrame* { return nullptr; }))
            return 3;
        window.show();
        shell::CInstanceChecker checker;
        say(QStringLiteral("published %1").arg(checker.TrackFirstInstanceRunning(&window) ? 1 : 0));

        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buf[256];
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                app.quit();
        });
        code = app.exec();
        // Counted after the loop, so it includes the folders that documents added while the peer
        // ran.
        say(QStringLiteral("folders %1").arg(root->folderMap().size()));
    }
    core::CDbThread::Quit();
    core::CDbThread::WaitEnded(std::chrono::seconds(10));
    // The host is a local of this function, so the pointer to it is withdrawn before it is
    // destroyed.
    core::setDialogHost(nullptr);
    return code;
}

int runSecond(const QStringList& args)
{
    core::CMIMECmdLineInfo info;
    // The parser expects the program's name in front, and main has cut off both the real one and
    // the word "second".
    core::ParseCommandLine(info, QStringList{QStringLiteral("zemtu")} + args);
    shell::CInstanceChecker checker;
    // Stays -1 if the hand-off never sets it, which keeps "nothing reported" apart from a reported
    // 0.
    int sent = -1;
    const bool handed = shell::HandOffToPreviousInstance(checker, info, &sent);
    say(QStringLiteral("handed %1 sent %2").arg(handed ? 1 : 0).arg(sent));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform plugin is chosen while QApplication is being constructed, so the variable has
    // to be set before this line.
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // value() gives an empty string for a missing argument, so a bare "first" shows a normal
    // window, "mainframe" without an answer means no, and no arguments at all end with 2.
    if (args.value(0) == QLatin1String("first"))
        return runFirst(app, args.value(1) == QLatin1String("minimized"));
    if (args.value(0) == QLatin1String("second"))
        return runSecond(args.mid(1));
    if (args.value(0) == QLatin1String("mainframe"))
        return runMainFrame(app, args.value(1) == QLatin1String("yes"));
    return 2;
}
