// Library playlists as M3U files: titles kept inside, atomic private writes, deletes never
// through a link, the hidden player's messages, the shared reader, and mpg123 as the peer that
// plays an exported list.
#include "tests/podcastviews/media_fixture.h"

#include "podcast/m3u_reader.h"
#include "podcast/playlists/play_nodes.h"
#include "platform/media/media_player.h"
#include "podcastviews/mp_list_control.h"

#include <QFile>
#include <sys/stat.h>

using namespace podcastviews;
using namespace mediatest;

namespace {

// These tests check playlists at three levels: the M3U text written and read back, the folder of
// playlist files, and the window messages that fill those files from episodes. The fixture's
// temporary folder lives for one test and is removed with all in it. Expectations look at the file
// system itself, its modes, links and bytes, as well as at the return values. The message test
// needs ffmpeg for its episodes, and where mpg123 is installed it also plays the finished list.
struct LibraryFixture : ::testing::Test {
    QTemporaryDir dir;
    QString folder() const { return dir.filePath(QStringLiteral("Playlists")); }
};

// Uses lstat, so a link reports its own mode and not its target's. If the call fails, the zeroed
// struct gives 0, which matches none of the expected modes.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(M3uText, ExtendedListsRoundTripAndPlainEntriesKeepTheSharedRules)
{
    podcast::M3uPlaylist list;
    // The newline must come out as a space: written raw it would end the #PLAYLIST line and leave
    // "show" to be read as an entry.
    list.title = QStringLiteral("Morning\nshow");
    // The reader has to split #EXTINF at the first comma only, and the path's #, %20 and ? must
    // stay literal, with no URL decoding.
    list.entries = {{QStringLiteral("/m/a b#1 %20 ?.mp3"), QStringLiteral("Ep, one"), 61},
                    {QStringLiteral("/m/東京.ogg"), QString(), -1}};
    const QByteArray text = podcast::WriteM3uPlaylist(list);
    EXPECT_TRUE(text.startsWith("#EXTM3U\n#PLAYLIST:Morning show\n#EXTINF:61,Ep, one\n/m/a b#1 %20 ?.mp3\n"));
    // A UTF-8 byte order mark goes in front, which must not hide the header or end up in the
    // title.
    const podcast::M3uPlaylist back = podcast::ReadM3uPlaylist(QByteArray("\xEF\xBB\xBF") + text);
    EXPECT_EQ(back.title, QStringLiteral("Morning show"));
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[0].location, list.entries[0].location);
    EXPECT_EQ(back.entries[0].title, QStringLiteral("Ep, one"));
    EXPECT_EQ(back.entries[0].duration, 61);
    EXPECT_EQ(back.entries[1].location, list.entries[1].location);
    EXPECT_EQ(back.entries[1].duration, -1);
    // CRLF lines, blank lines, a stray tag.
    const auto crlf = podcast::ReadM3uPlaylist("#EXTM3U\r\n\r\n#EXTINF:abc,x\r\nhttp://127.0.0.1/a.mp3\r\n#whatever\r\n");
    ASSERT_EQ(crlf.entries.size(), 1u);
    EXPECT_EQ(crlf.entries[0].location, QStringLiteral("http://127.0.0.1/a.mp3"));
    // "abc" is no number, so the duration falls back to -1, the same value an entry without a
    // known length carries.
    EXPECT_EQ(crlf.entries[0].duration, -1);
    // The downloads' reading of a fetched list is unchanged.
    EXPECT_EQ(podcast::FirstHttpM3uEntry("#EXTM3U\nftp://x/y\nhttp://127.0.0.1/ep.mp3\n"), QStringLiteral("http://127.0.0.1/ep.mp3"));
}

TEST_F(LibraryFixture, TitlesStayApartWritesArePrivateAndDeletesStayInside)
{
    LibraryPlaylists lib(folder());
    const QString a = lib.Ensure(QStringLiteral("News/Talk"));
    const QString b = lib.Ensure(QStringLiteral("News_Talk"));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b) << "one safe base name, two titles, two playlists";
    // Ensure on a known title returns the file it already has and makes no further one.
    EXPECT_EQ(lib.Ensure(QStringLiteral("News/Talk")), a);
    EXPECT_EQ(lib.Find(QStringLiteral("News_Talk")), b);
    EXPECT_EQ(modeOf(a), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    ASSERT_TRUE(lib.Append(QStringLiteral("News/Talk"), {QStringLiteral("/x/one.mp3"), QStringLiteral("One"), 5}));
    // Checked again after Append, since a write that swaps in a new file could bring default
    // permissions with it.
    EXPECT_EQ(modeOf(a), 0600u);
    EXPECT_TRUE(lib.Read(QStringLiteral("News_Talk"))->entries.empty());
    // A path that is not in the list answers false and changes nothing; the next call still finds
    // the one entry.
    EXPECT_FALSE(lib.RemoveFirst(QStringLiteral("News/Talk"), QStringLiteral("/x/other.mp3")));
    EXPECT_TRUE(lib.RemoveFirst(QStringLiteral("News/Talk"), QStringLiteral("/x/one.mp3")));
    EXPECT_TRUE(lib.Read(QStringLiteral("News/Talk"))->entries.empty());

    // A link in the folder that claims a title is neither read nor deleted, nor its target.
    const QString outside = dir.filePath(QStringLiteral("precious.m3u"));
    {
        // The inner scope closes the file, so its bytes are on disk before the link is made and
        // read.
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n#PLAYLIST:Linked\n/x/keep.mp3\n");
    }
    // The target names the title "Linked" inside, so a lookup that followed the link would find
    // it.
    ASSERT_TRUE(QFile::link(outside, folder() + QStringLiteral("/Linked.m3u")));
    EXPECT_TRUE(lib.Find(QStringLiteral("Linked")).isEmpty());
    EXPECT_FALSE(lib.Delete(QStringLiteral("Linked")));
    // A new playlist of that title gets a file of its own beside the link.
    EXPECT_TRUE(lib.Append(QStringLiteral("Linked"), {QStringLiteral("/x/new.mp3"), QString(), -1}));
    // The link already holds the name Linked.m3u, so the new file takes the suffix (2).
    EXPECT_EQ(lib.Find(QStringLiteral("Linked")), folder() + QStringLiteral("/Linked (2).m3u"));
    EXPECT_TRUE(QFileInfo(outside).exists());
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The same bytes as before show that neither Delete nor Append went through the link.
    EXPECT_EQ(f.readAll(), QByteArray("#EXTM3U\n#PLAYLIST:Linked\n/x/keep.mp3\n"));
    EXPECT_TRUE(lib.Delete(QStringLiteral("News_Talk")));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(a));
}

TEST_F(LibraryFixture, HiddenPlayerMessagesExportTwiceOnceAndPlayInMpg123)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg makes the media files";
    EpisodeFiles episodes;
    // The function from fn() points into episodes, which is declared first and so outlives the
    // hidden player.
    auto hidden = CMPListControl::Create(LibraryPlaylists(folder()), episodes.fn());
    ASSERT_TRUE(hidden);
    const auto h = hidden->handle();

    // The playlist node and episodes whose parent it is.
    auto playlist = std::make_shared<podcast::CPlayChannel>();
    playlist->SetTitle(QStringLiteral("Road trip: 東京 #1"));
    const QString title = playlist->GetTitle();
    std::vector<std::shared_ptr<podcast::CPodItem>> items;
    for (const QString& name : {QStringLiteral("a b.mp3"), QStringLiteral("c#d.mp3"), QStringLiteral("e%20f.mp3"),
                                QStringLiteral("g?h.mp3"), QStringLiteral("Ünï – 東京.mp3")}) {
        ASSERT_TRUE(makeTone(dir.filePath(name), 1.0)) << name.toStdString();
        auto item = episodes.add(dir.filePath(name), name.chopped(4));
        // The add message carries only the episode, so the target playlist is found through its
        // channel.
        item->channel = playlist;
        item->duration = 1;
        // Messages carry raw pointers; this vector keeps the episodes alive while they are used.
        items.push_back(item);
    }
    platform::Event done;
    // The second round would leave ten entries instead of five if the clear message did not empty
    // the list.
    for (int round = 0; round < 2; ++round) {
        // Without the reset, the signal of round one would satisfy the check in round two.
        done.reset();
        EXPECT_EQ(h.send(WM_MPL_CLEAR_LIBRARY_PLAYLIST, platform::WParam(playlist.get()), platform::LParam(&done)), 0);
        EXPECT_TRUE(done.isSet());
        for (const auto& i : items)
            EXPECT_EQ(h.send(WM_MPL_ADD_TO_LIBRARY_PLAYLIST, platform::WParam(i.get())), 0);
    }
    const auto list = hidden->playlists().Read(title);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), items.size()) << "emptied first, so each entry once";
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(list->entries[i].location, episodes.files[items[i].get()]);

    // Remove the first entry of a path, then it is gone (answer 1 the second time).
    EXPECT_EQ(h.send(WM_MPL_REMOVE_FROM_LIBRARY_PLAYLIST, platform::WParam(items[1].get())), 0);
    EXPECT_EQ(h.send(WM_MPL_REMOVE_FROM_LIBRARY_PLAYLIST, platform::WParam(items[1].get())), 1);
    EXPECT_EQ(h.send(WM_MPL_REMOVE_FROM_LIBRARY_PLAYLIST, platform::WParam(items[1].get())), 1);
    EXPECT_EQ(h.send(WM_MPL_ADD_TO_LIBRARY_PLAYLIST, platform::WParam(items[1].get())), 0);
    // The play center, and opening without a node.
    EXPECT_EQ(h.send(WM_MPL_ADD_TO_PLAYCENTER, platform::WParam(items[0].get())), 0);
    EXPECT_EQ(hidden->playlists().Read(QStringLiteral("Zemtu_playcenter"))->entries.size(), 1u);
    done.reset();
    // The event must be set even when the answer is 1, or a caller waiting on it would never wake.
    EXPECT_EQ(h.send(WM_MPL_OPEN_LIBRARY_PLAYLIST, 0, platform::LParam(&done)), 1);
    EXPECT_TRUE(done.isSet());
    EXPECT_EQ(h.send(9989), 1);

    // The peer: mpg123 plays every entry of the exported list.
    if (haveTool("mpg123")) {
        QProcess p;
        // Merged, so that one read returns the program's messages whichever stream they were
        // written to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // -t decodes without playing, so no sound device is needed; -@ takes the entries from the
        // list file.
        p.start(QStringLiteral("mpg123"), {QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("-@"),
                                            hidden->playlists().Find(title)});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        // Read afresh, because one entry was removed and added again and the order may differ from
        // items.
        const auto now = hidden->playlists().Read(title)->entries;
        // The file name is filled in last, so the %20 in "e%20f.mp3" is not taken for a
        // placeholder by a later arg. The first line expected is "Playing MPEG stream 1 of 5: a
        // b.mp3 ...".
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_TRUE(out.contains(QStringLiteral("Playing MPEG stream %1 of %2: %3 ...").arg(i + 1).arg(now.size()).arg(QFileInfo(now[i].location).fileName())))
                << now[i].location.toStdString() << "\n" << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("Cannot open"))) << out.toStdString();
    }

    // Delete stays inside the folder.
    EXPECT_EQ(h.send(WM_MPL_DELETE_LIBRARY_PLAYLIST, platform::WParam(playlist.get())), 0);
    EXPECT_TRUE(hidden->playlists().Find(title).isEmpty());
}

TEST(HiddenPlayer, WithoutAPlayerThereIsNoneAndNoPlayerPane)
{
    // The override outlives this test unless it is cleared at the end. The checks in between are
    // EXPECTs, which do not return early, so the clearing call is reached.
    platform::media::SetPlayerAvailableForTests([] { return false; });
    QTemporaryDir dir;
    EXPECT_FALSE(CMPListControl::Create(LibraryPlaylists(dir.path())));
    EXPECT_FALSE(PodcastHasMediaPlayer());
    platform::media::SetPlayerAvailableForTests({});
}
