// Media attributes over libavformat beside ffprobe: durations with the stored rounding, kinds,
// bad files failing with libavformat's reason and the episode untouched, no hang on a FIFO or
// a passed deadline, and the posted request of a worker that stops waiting.
#include "tests/podcastviews/media_fixture.h"

#include "platform/media/media_attributes.h"
#include "podcastviews/mp_list_control.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <sys/stat.h>
#include <thread>

using namespace podcastviews;
using namespace mediatest;
using platform::media::ReadMediaAttributes;

namespace {

// ffprobe's container duration, or nullopt when ffprobe cannot read the file.
std::optional<double> ffprobeDuration(const QString& path)
{
    QByteArray out;
    if (!run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                          QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path},
             &out))
        return std::nullopt;
    bool ok = false;
    const double d = out.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::optional<double>(-1);
}

struct MediaInfo : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        if (!haveTool("sox") || !haveTool("ffmpeg") || !haveTool("ffprobe"))
            GTEST_SKIP() << "sox, ffmpeg and ffprobe make and check the media files";
    }
    QString file(const QString& name) { return dir.filePath(name); }
    void cut(const QString& from, const QString& to, qint64 bytes)
    {
        QFile in(from);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(to);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(bytes < 0 ? in.size() + bytes : bytes));
    }
    void write(const QString& to, const QByteArray& bytes)
    {
        QFile out(to);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
};

} // namespace

TEST_F(MediaInfo, GeneratedFilesMatchFfprobeAndTheStoredRounding)
{
    ASSERT_TRUE(makeTone(file(QStringLiteral("short.wav")), 0.8));
    ASSERT_TRUE(makeTone(file(QStringLiteral("long.wav")), 61.5));
    ASSERT_TRUE(makeTone(file(QStringLiteral("long.mp3")), 61.5));
    ASSERT_TRUE(makeTone(file(QStringLiteral("two.ogg")), 2.0));
    ASSERT_TRUE(makeTone(file(QStringLiteral("two.m4a")), 2.0));
    ASSERT_TRUE(makeVideo(file(QStringLiteral("clip.mp4")), 2.0));
    // An MP3 with cover art: ffprobe lists the picture as a video stream (attached_pic).
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                                                QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                QStringLiteral("-i"), QStringLiteral("color=c=red:size=32x32"),
                                                QStringLiteral("-frames:v"), QStringLiteral("1"), file(QStringLiteral("cover.png"))}));
    ASSERT_TRUE(makeTone(file(QStringLiteral("plain.mp3")), 3.0));
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-i"), file(QStringLiteral("plain.mp3")), QStringLiteral("-i"), file(QStringLiteral("cover.png")),
                     QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-c"),
                     QStringLiteral("copy"), QStringLiteral("-id3v2_version"), QStringLiteral("3"), QStringLiteral("-disposition:v"),
                     QStringLiteral("attached_pic"), file(QStringLiteral("cover.mp3"))}));
    QByteArray streams;
    ASSERT_TRUE(run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                                 file(QStringLiteral("cover.mp3"))}, &streams));
    ASSERT_TRUE(streams.contains("codec_type=video") && streams.contains("DISPOSITION:attached_pic=1"));
    write(file(QStringLiteral("doc.pdf")), "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");

    struct Row {
        const char* name;
        const char* enclosureType;
        qint64 expectedDuration; // from an old value of 7
        int expectedKind;
    };
    const std::vector<Row> rows = {
        {"short.wav", "audio/wav", 7, podcast::MEDIA_AUDIO},
        {"long.wav", "audio/wav", 62, podcast::MEDIA_AUDIO},
        {"long.mp3", "audio/mpeg", 62, podcast::MEDIA_AUDIO},
        {"two.ogg", "audio/ogg", 2, podcast::MEDIA_AUDIO},
        {"two.m4a", "video/mp4", 2, podcast::MEDIA_AUDIO}, // the file's audio wins over the enclosure type
        {"clip.mp4", "audio/mp4", 2, podcast::MEDIA_VIDEO},
        {"cover.mp3", "audio/mpeg", 3, podcast::MEDIA_AUDIO},
        {"cover.png", "image/png", 7, podcast::MEDIA_VIDEO}, // a picture: the enclosure type decides
        {"cover.png", "", 7, podcast::MEDIA_OTHER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = file(QString::fromLatin1(r.name));
        const auto probe = ffprobeDuration(path);
        const auto a = ReadMediaAttributes(path, std::chrono::seconds(5));
        ASSERT_TRUE(a.ok) << a.error.toStdString();
        ASSERT_TRUE(probe.has_value());
        if (*probe >= 0) {
            EXPECT_NEAR(a.duration, *probe, 0.001);
        }
        qint64 duration = 7;
        int kind = 0;
        ASSERT_TRUE(ReadEpisodeMediaInfo(path, QString::fromLatin1(r.enclosureType), duration, kind));
        EXPECT_EQ(duration, r.expectedDuration);
        EXPECT_EQ(kind, r.expectedKind);
    }
    // The MP3's encoder padding: ffprobe says a little above 61.5 s, the stored value is 62.
    EXPECT_GT(*ffprobeDuration(file(QStringLiteral("long.mp3"))), 61.5);

    // A PDF is no media: the reader fails, the episode keeps its duration and is of kind "other".
    qint64 duration = 7;
    int kind = 1;
    QString error;
    EXPECT_FALSE(ffprobeDuration(file(QStringLiteral("doc.pdf"))).has_value());
    EXPECT_FALSE(ReadEpisodeMediaInfo(file(QStringLiteral("doc.pdf")), QStringLiteral("application/pdf"), duration, kind, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(duration, 7);
    EXPECT_EQ(kind, podcast::MEDIA_OTHER);
}

TEST_F(MediaInfo, BadFilesFailWithTheReasonAndNeverHang)
{
    ASSERT_TRUE(makeVideo(file(QStringLiteral("whole.mp4")), 2.0));
    ASSERT_TRUE(makeTone(file(QStringLiteral("whole.ogg")), 2.0));
    ASSERT_TRUE(makeTone(file(QStringLiteral("whole.mp3")), 61.5));
    cut(file(QStringLiteral("whole.mp4")), file(QStringLiteral("nomoov.mp4")), QFileInfo(file(QStringLiteral("whole.mp4"))).size() / 2);
    cut(file(QStringLiteral("whole.ogg")), file(QStringLiteral("headers.ogg")), 120);
    cut(file(QStringLiteral("whole.mp3")), file(QStringLiteral("half.mp3")), QFileInfo(file(QStringLiteral("whole.mp3"))).size() / 2);
    QByteArray noise(30000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    write(file(QStringLiteral("noise.bin")), noise);

    for (const char* name : {"nomoov.mp4", "headers.ogg", "noise.bin"}) {
        SCOPED_TRACE(name);
        const QString path = file(QString::fromLatin1(name));
        EXPECT_FALSE(ffprobeDuration(path).has_value()) << "ffprobe reads it";
        const auto a = ReadMediaAttributes(path, std::chrono::seconds(5));
        EXPECT_FALSE(a.ok);
        EXPECT_FALSE(a.error.isEmpty());
        qint64 duration = 7;
        int kind = 2;
        EXPECT_FALSE(ReadEpisodeMediaInfo(path, QStringLiteral("audio/mpeg"), duration, kind));
        EXPECT_EQ(duration, 7);
        EXPECT_EQ(kind, podcast::MEDIA_OTHER); // not the kind it was thought to be
    }
    // A truncated MP3 reads as ffprobe reads it.
    const auto half = ReadMediaAttributes(file(QStringLiteral("half.mp3")), std::chrono::seconds(5));
    ASSERT_TRUE(half.ok);
    EXPECT_NEAR(half.duration, *ffprobeDuration(file(QStringLiteral("half.mp3"))), 0.001);

    // A FIFO is refused at once (opening it would wait for a writer); so is a folder.
    const QString fifo = file(QStringLiteral("pipe.mp3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer t;
    t.start();
    const auto a = ReadMediaAttributes(fifo, std::chrono::seconds(5));
    EXPECT_FALSE(a.ok);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(ReadMediaAttributes(dir.path(), std::chrono::seconds(5)).ok);
    EXPECT_FALSE(ReadMediaAttributes(file(QStringLiteral("missing.mp3")), std::chrono::seconds(5)).ok);
    // A passed deadline ends the read through the interrupt callback.
    const auto late = ReadMediaAttributes(file(QStringLiteral("whole.mp3")), std::chrono::milliseconds(0));
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error, QStringLiteral("timed out"));
}

TEST_F(MediaInfo, APostedRequestIsCopiedByTheWorkerOnlyWithinItsBound)
{
    ASSERT_TRUE(makeTone(file(QStringLiteral("tone.wav")), 3.0));
    QTemporaryDir lists;
    auto hidden = CMPListControl::Create(LibraryPlaylists(lists.path()));
    ASSERT_TRUE(hidden);
    HiddenPlayerMediaInfo reader(hidden->handle());

    // A worker posts and waits; the UI thread answers.
    std::atomic<bool> finished{false};
    bool answer = false;
    qint64 duration = 0;
    int kind = 0;
    std::thread worker([&] {
        answer = reader.ReadMediaInfo(file(QStringLiteral("tone.wav")), QStringLiteral("video/mp4"), duration, kind, std::chrono::seconds(10));
        finished = true;
    });
    QElapsedTimer t;
    t.start();
    while (!finished && t.elapsed() < 10000)
        testsupport::restBriefly();
    worker.join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(duration, 3);
    EXPECT_EQ(kind, podcast::MEDIA_AUDIO);

    // An image episode: the posted read carries the enclosure type, which makes it kind 2.
    const QString picture = file(QStringLiteral("cover.png"));
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    finished = false;
    kind = 0;
    std::thread imageWorker([&] {
        answer = reader.ReadMediaInfo(picture, QStringLiteral("image/png"), duration, kind, std::chrono::seconds(10));
        finished = true;
    });
    t.restart();
    while (!finished && t.elapsed() < 10000)
        testsupport::restBriefly();
    imageWorker.join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(kind, podcast::MEDIA_VIDEO);

    // A file that cannot be read: the answer is false, the kind "other", the duration kept.
    write(file(QStringLiteral("broken.mp3")), QByteArray(4000, '\x5a'));
    finished = false;
    kind = podcast::MEDIA_AUDIO;
    duration = 41;
    std::thread brokenWorker([&] {
        answer = reader.ReadMediaInfo(file(QStringLiteral("broken.mp3")), QStringLiteral("audio/mpeg"), duration, kind, std::chrono::seconds(10));
        finished = true;
    });
    t.restart();
    while (!finished && t.elapsed() < 10000)
        testsupport::restBriefly();
    brokenWorker.join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(kind, podcast::MEDIA_OTHER);
    EXPECT_EQ(duration, 41);

    // A wait that ends at its bound before the UI thread ran: the answer is false, and the late
    // read writes only into the request both own.
    qint64 lateDuration = 9;
    int lateKind = 2;
    std::thread impatient([&] {
        answer = reader.ReadMediaInfo(file(QStringLiteral("tone.wav")), QString(), lateDuration, lateKind, std::chrono::milliseconds(1));
    });
    impatient.join();
    EXPECT_FALSE(answer);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(lateDuration, 9);
    EXPECT_EQ(lateKind, 2);
}
