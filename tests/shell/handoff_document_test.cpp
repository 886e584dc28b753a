// "zemtu /e <document>" end to end: the real program hands the document to a first instance
// whose main window was set up as start-up sets it up (the peer), which opens it by its kind.
#include "core/config_data_manager.h"
#include "core/schema_news.h"
#include "core/settings.h"
#include "tests/core/db_files_fixture.h"
#include "tests/support/temp_home.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace {

QString programPath()
{
    return QStringLiteral(ZEMTU_TEST_BINARY_DIR "/bin/zemtu");
}

QString peerPath()
{
    return QStringLiteral(ZEMTU_TEST_BINARY_DIR "/bin/instance_peer");
}

QProcessEnvironment offscreen()
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

class FirstInstance {
public:
    explicit FirstInstance(const QString& answer)
    {
        m_process.setProcessEnvironment(offscreen());
        m_process.start(peerPath(), {QStringLiteral("mainframe"), answer});
    }
    ~FirstInstance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(20000))
                m_process.kill();
        }
    }
    // Waits for a line that starts with the text; the lines read so far stay.
    bool waitFor(const QString& start, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (const QString& line : std::as_const(m_lines)) {
                if (line.startsWith(start))
                    return true;
            }
            if (timer.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(200);
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        }
    }
    // Ends the peer and answers its whole log.
    QStringList finish()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
        for (const QByteArray& line : m_process.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                m_lines << QString::fromUtf8(line).trimmed();
        return m_lines;
    }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    QStringList m_lines;
};

// A second start: zemtu /e <path>; answers its exit code.
int handOver(const QString& path)
{
    QProcess second;
    second.setProcessEnvironment(offscreen());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(programPath(), {QStringLiteral("/e"), path});
    if (!second.waitForFinished(60000)) {
        second.kill();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

QByteArray zemtuml(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zemtuml xsdVersion=\"1.0\">" + body + "</zemtuml>\n";
}

const QByteArray kBackup = zemtuml(
    "<backup><title>&lt;b&gt;Work&lt;/b&gt;</title><folders>"
    "<folder name=\"Tech\"><feed type=\"rss\"><title>LWN</title><link>https://lwn.net/headlines/rss</link></feed>"
    "<feed type=\"rss\"><title>Local</title><link>file:///etc/passwd</link></feed></folder>"
    "<folder name=\"Science\"><feed type=\"atom\"><title>arXiv</title><link>http://arxiv.org/rss/cs</link></feed></folder>"
    "</folders></backup>");

class HandedOffDocument : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (!QFile::exists(programPath()) || !QFile::exists(peerPath()))
            GTEST_SKIP() << "program not built";
        auto* manager = core::GetConfigDataManager();
        manager->LoadAll();
        core::settings().root.GESEARCHFIRST = 0;
        core::settings().root.GQUICKGUIDE = 0;
        ASSERT_TRUE(manager->SaveAll());
        ASSERT_TRUE(core::CreateRssDb());
        m_rssDb = core::RssDbPath();
    }
    void TearDown() override
    {
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = home().path(name);
        testsupport::writeFile(path, bytes);
        return path;
    }
    QString rows(const QString& sql) const { return dbtest::sqliteTool(m_rssDb, sql); }

    QString m_rssDb;
};

} // namespace

TEST_F(HandedOffDocument, ABackupIsAskedForThenLandsInTheStoreAndTheTree)
{
    FirstInstance first(QStringLiteral("yes"));
    ASSERT_TRUE(first.waitFor(QStringLiteral("published 1"))) << first.finish().join('\n').toStdString();

    EXPECT_EQ(handOver(write(QStringLiteral("backup.zemtu"), kBackup)), 0);
    ASSERT_TRUE(first.waitFor(QStringLiteral("tree Science")));
    const QStringList log = first.finish();
    EXPECT_EQ(first.exitCode(), 0);

    // The question names the title as plain text, the counts and what is left out.
    const QStringList boxes = log.filter(QStringLiteral("box "));
    ASSERT_EQ(boxes.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\"<b>Work</b>\" with 2 folders and 2 channels"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("1 channels whose address"))) << boxes[0].toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("tree Tech 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("tree Science 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("folders 2")));

    EXPECT_EQ(rows(QStringLiteral("SELECT folder_title FROM RSSFolder WHERE folder_id > 1 ORDER BY folder_id;")),
              QStringLiteral("Tech\nScience"));
    EXPECT_EQ(rows(QStringLiteral("SELECT channel_title || ' ' || channel_xmlURL FROM RSSChannel ORDER BY channel_id;")),
              QStringLiteral("LWN https://lwn.net/headlines/rss\narXiv http://arxiv.org/rss/cs"));
}

TEST_F(HandedOffDocument, DeclinedBrokenMissingAndReplyChangeNothing)
{
    const QString before = rows(QStringLiteral("SELECT count(*) FROM RSSFolder;")) + rows(QStringLiteral("SELECT count(*) FROM RSSChannel;"));
    FirstInstance first(QStringLiteral("no"));
    ASSERT_TRUE(first.waitFor(QStringLiteral("published 1")));

    EXPECT_EQ(handOver(write(QStringLiteral("backup.zemtu"), kBackup)), 0);
    ASSERT_TRUE(first.waitFor(QStringLiteral("box ")));
    EXPECT_EQ(handOver(write(QStringLiteral("broken.zemtu"), "<zemtuml xsdVersion=\"1\"><backup>")), 0);
    EXPECT_EQ(handOver(home().path(QStringLiteral("missing.zemtu"))), 0);
    EXPECT_EQ(handOver(write(QStringLiteral("reply.zemtu"), zemtuml("<reply><title>ok</title></reply>"))), 0);
    const QStringList log = first.finish();
    EXPECT_EQ(first.exitCode(), 0);

    EXPECT_EQ(log.filter(QStringLiteral("box ")).size(), 1) << "declined: no failure is shown";
    EXPECT_TRUE(log.filter(QStringLiteral("tree ")).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("folders 0")));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM RSSFolder;")) + rows(QStringLiteral("SELECT count(*) FROM RSSChannel;")), before);
}

TEST_F(HandedOffDocument, AOneChannelRssPublicationReachesTheNewsSubscription)
{
    FirstInstance first(QStringLiteral("no"));
    ASSERT_TRUE(first.waitFor(QStringLiteral("published 1")));
    EXPECT_EQ(handOver(write(QStringLiteral("pub.zemtu"),
                             zemtuml("<publication><feeds><feed type=\"rss\"><title>LWN</title>"
                                     "<link>https://lwn.net/headlines/rss</link><panel>rss</panel></feed></feeds>"
                                     "</publication>"))),
              0);
    ASSERT_TRUE(first.waitFor(QStringLiteral("subscribe news ")));
    const QStringList log = first.finish();
    EXPECT_TRUE(log.contains(QStringLiteral("subscribe news https://lwn.net/headlines/rss"))) << log.join('\n').toStdString();
    EXPECT_EQ(first.exitCode(), 0);
}
