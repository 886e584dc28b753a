// Generated media files (sox, ffmpeg) and episodes whose downloaded file the test names.
#pragma once

#include "podcast/podcasts/pod_nodes.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace mediatest {

// Makes small sound and video files with command line tools and ties them to episode objects for
// the tests. A test first asks whether a tool is installed, then has a file generated through one
// shared process runner, and registers the path under an episode. The lookup function handed to
// the code under test then answers with that path.
inline bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

inline bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 30000)
{
    QProcess p;
    p.start(program, args);
    // Also false when the program could not be started. On a timeout the QProcess destructor kills
    // what is still running.
    if (!p.waitForFinished(timeoutMs))
        return false;
    // Standard output only, and filled even when the program then counts as failed.
    if (out)
        *out = p.readAllStandardOutput();
    // Both are needed, as the exit code means nothing after a crash.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A tone of `seconds` in the format the name's extension gives.
inline bool makeTone(const QString& path, double seconds)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("wav") || ext == QLatin1String("ogg"))
        return run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                           QStringLiteral("-c"), QStringLiteral("1"), path, QStringLiteral("synth"),
                                           QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440")});
    // -nostdin keeps ffmpeg from reading the console, and -y overwrites an existing file without
    // asking.
    QStringList args = {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:sample_rate=22050:duration=%1").arg(seconds)};
    if (ext == QLatin1String("m4a"))
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << path;
    return run(QStringLiteral("ffmpeg"), args);
}

// A short MP4 with a video stream and a sound track.
inline bool makeVideo(const QString& path, double seconds)
{
    // -f lavfi stands twice because it applies only to the -i that follows it.
    return run(QStringLiteral("ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=size=64x48:rate=10:duration=%1").arg(seconds),
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=duration=%1").arg(seconds), QStringLiteral("-shortest"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
}

// The episodes' files, by episode.
struct EpisodeFiles {
    // The keys do not own the episodes; the caller must keep the pointer add returns, or the key
    // dangles.
    std::map<const podcast::CPodItem*, QString> files;
    std::shared_ptr<podcast::CPodItem> add(const QString& path, const QString& title = QString())
    {
        auto item = std::make_shared<podcast::CPodItem>();
        item->title = title.isEmpty() ? QFileInfo(path).fileName() : title;
        files[item.get()] = path;
        return item;
    }
    std::function<QString(podcast::CPodItem&)> fn()
    {
        // Captures this, so the fixture must stay in place while the function is in use. Episodes
        // added later are found too, and an unknown one gives an empty path.
        return [this](podcast::CPodItem& i) {
            const auto it = files.find(&i);
            return it == files.end() ? QString() : it->second;
        };
    }
};

} // namespace mediatest
