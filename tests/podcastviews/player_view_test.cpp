// The player view over the real player, offscreen and without a sound device: a whole list
// plays with one start and one stop, entries are found by path whatever their names, entries
// that cannot be played are passed over, reorders keep the map's order, and without a player
// every message answers 1.
#include "tests/podcastviews/media_fixture.h"

#include "podcastviews/view_media_play.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <numeric>

using namespace podcastviews;
using namespace mediatest;
using platform::media::PlayList;

namespace {

// Called with a condition that stays false, this is a fixed wait: the tests use it that way to
// give late messages time to arrive.
bool waitFor(const std::function<bool()>& done, int ms)
{
    return testsupport::waitFor(done, ms);
}

// Plays the part of the playlist pane: it keeps the ids of the messages in the order they come and
// answers 0 to each. The receiver's function holds this object's address, so a recorder must stay
// where it was made. got is declared first so that it exists before the receiver and outlives it.
struct PaneRecorder {
    std::vector<std::uint32_t> got;
    platform::Receiver receiver{[this](const platform::Message& m) {
        got.push_back(m.id);
        return platform::MsgResult(0);
    }};
};

// The functions given to the view write into pane, frameChanged, tray and opened. These are
// declared before view, and members are destroyed in reverse order, so they are still there while
// the view is being destroyed.
struct ViewFixture : ::testing::Test {
    QTemporaryDir dir;
    EpisodeFiles episodes;
    PaneRecorder pane;
    int frameChanged = 0;
    std::vector<QString> tray;
    std::vector<QString> opened;
    std::unique_ptr<CViewMediaPlay> view;
    std::vector<QUrl> ended;
    std::vector<QUrl> failed;

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests can take both tools for
        // granted.
        if (!haveTool("sox") || !haveTool("ffmpeg"))
            GTEST_SKIP() << "sox and ffmpeg make the media files";
    }
    // The availability function belongs to the process, not to one view. Taking it back here,
    // which also happens after a failed assertion, keeps a test that switched the player off from
    // changing the next one.
    void TearDown() override { platform::media::SetPlayerAvailableForTests({}); }

    // Called from the test bodies and not from SetUp, because a test may first have to decide
    // whether a player is available.
    void makeView()
    {
        PlayerViewPeers peers;
        peers.playlistPane = pane.receiver.handle();
        peers.frameTreeItemChanged = [this] { ++frameChanged; };
        peers.setNowPlaying = [this](const QString& t) { tray.push_back(t); };
        peers.openExternal = [this](const QString& link) { opened.push_back(link); return true; };
        peers.episodeFile = episodes.fn();
        view = std::make_unique<CViewMediaPlay>(std::move(peers));
        // Without a player there is no list, and then ended and failed stay empty. The list is
        // also the context object of both connections, so they end with it.
        if (PlayList* list = view->playList()) {
            QObject::connect(list, &PlayList::entryEnded, list, [this](const QUrl& u) { ended.push_back(u); });
            QObject::connect(list, &PlayList::entryFailed, list, [this](const QUrl& u, const QString&) { failed.push_back(u); });
        }
    }
    QString file(const QString& name) { return dir.filePath(name); }
    // The WParam carries either a pointer to the message's data or a plain index. For an index the
    // caller casts the number to a pointer, as the move and remove messages further down do.
    platform::MsgResult send(std::uint32_t id, const void* w = nullptr, platform::LParam l = 0)
    {
        return view->handle().send(id, reinterpret_cast<platform::WParam>(w), l);
    }
    // Drives the view as the playlist manager does: clear, append, open the first.
    void playAll(const std::vector<std::shared_ptr<podcast::CPodItem>>& items)
    {
        // Clearing first makes the list hold just the given items, so that its indexes match those
        // of the vector.
        send(WM_PLAYER_CLEAR_PLAYLIST);
        // A failed ASSERT returns from this helper and not from the test: the open is then not
        // sent, and the test goes on to its own checks.
        for (const auto& i : items)
            ASSERT_EQ(send(WM_PLAYER_APPEND_ITEM, i.get()), 0);
        // Needs at least one item. The open names the item itself, not an index, and the view has
        // to find its entry.
        send(WM_PLAYER_CONTROL, items.front().get(), PLAYER_OPEN);
    }
    // Looks through everything recorded since got was last cleared, so an earlier stop would
    // satisfy it at once. A test that has already sent stops must clear got before it waits here.
    bool stoppedAtEnd(int ms)
    {
        return waitFor([this] { return std::count(pane.got.begin(), pane.got.end(), WM_PLAYLIST_PLAYER_STOPPED) > 0; }, ms);
    }
};

} // namespace

TEST_F(ViewFixture, AListOfFourFormatsPlaysToItsEndWithOnePlayingEachAndOneStopped)
{
    std::vector<std::shared_ptr<podcast::CPodItem>> items;
    for (const char* name : {"one.wav", "two.mp3", "three.ogg", "four.m4a"}) {
        ASSERT_TRUE(makeTone(file(QString::fromLatin1(name)), 1.0)) << name;
        items.push_back(episodes.add(file(QString::fromLatin1(name))));
    }
    makeView();
    ASSERT_TRUE(view->HasPlayer());
    playAll(items);
    // Nothing is waited for between the open and this check, so the tray text has to be set while
    // the open message is being handled.
    EXPECT_EQ(tray.back(), QStringLiteral("one.wav"));
    ASSERT_TRUE(stoppedAtEnd(20000));
    waitFor([] { return false; }, 300); // nothing more may come
    // Each entry that starts is told as playing, so the pane's mark follows it; the end once.
    EXPECT_EQ(pane.got, (std::vector<std::uint32_t>{WM_PLAYLIST_PLAYER_PLAYING, WM_PLAYLIST_PLAYER_PLAYING, WM_PLAYLIST_PLAYER_PLAYING,
                                                    WM_PLAYLIST_PLAYER_PLAYING, WM_PLAYLIST_PLAYER_STOPPED}));
    ASSERT_EQ(ended.size(), 4u) << "every entry plays to its end";
    // ended has to follow the list's order. The expected address is built from the path that the
    // episode fixture keeps for the item.
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(ended[i], QUrl::fromLocalFile(episodes.files[items[i].get()]));
    EXPECT_TRUE(failed.empty());

    // Starts at a value that is no play state, so a message that leaves the number untouched fails
    // the check below.
    std::int32_t state = -1;
    EXPECT_EQ(send(WM_PLAYER_GET_PLAY_STATE, &state), 0);
    EXPECT_EQ(state, platform::media::PlayStopped);
    // A second ready while started starts nothing: it refreshes the frame and the tray text.
    EXPECT_TRUE(view->started());
    EXPECT_EQ(send(WM_PLAYER_CONTROL, nullptr, PLAYER_PLAY), 1);
    // This is the count for the whole test: playing the four entries has not called the frame
    // function, and the PLAYER_PLAY above has called it once.
    EXPECT_EQ(frameChanged, 1);
    EXPECT_EQ(view->playList()->player()->playbackState(), QMediaPlayer::StoppedState);
}

TEST_F(ViewFixture, StopFromTheCompactionStopsAPlayingListAndStatesMapOnce)
{
    ASSERT_TRUE(makeTone(file(QStringLiteral("long.wav")), 1.0));
    // A copy is enough here: the second entry is there to show that the stop does not move on to
    // it.
    ASSERT_TRUE(QFile::copy(file(QStringLiteral("long.wav")), file(QStringLiteral("next.wav"))));
    auto a = episodes.add(file(QStringLiteral("long.wav")));
    auto b = episodes.add(file(QStringLiteral("next.wav")));
    makeView();
    ASSERT_TRUE(view->HasPlayer());
    playAll({a, b});
    std::int32_t state = 0;
    // The stop has to hit a list that is really playing, otherwise the PLAYING expected below
    // might not have been sent. The state is asked for again at each look.
    ASSERT_TRUE(waitFor([&] { send(WM_PLAYER_GET_PLAY_STATE, &state); return state == platform::media::PlayPlaying; }, 5000));
    // The compaction's pause: 10243 with 0 on a view handle.
    EXPECT_EQ(view->handle().send(WM_PLAYER_CONTROL, 0, PLAYER_STOP), 0);
    ASSERT_TRUE(stoppedAtEnd(3000));
    EXPECT_EQ(pane.got, (std::vector<std::uint32_t>{WM_PLAYLIST_PLAYER_PLAYING, WM_PLAYLIST_PLAYER_STOPPED}));
    // A stop is not an end of the entry. Together with the single PLAYING above this shows that
    // next.wav was not started either.
    EXPECT_TRUE(ended.empty());
    // Duration of the current media (1.0 s exactly is not above 1.0: unchanged).
    a->duration = 7;
    send(WM_PLAYER_CONTROL, a.get(), PLAYER_READ_DURATION);
    EXPECT_EQ(a->duration.load(), 7);

    using S = QMediaPlayer;
    // For a stopped player the playback state does not settle the result, the media status does:
    // LoadedMedia gives 10, LoadingMedia gives 9, and EndOfMedia, InvalidMedia and NoMedia give 1.
    // Playing gives 3 and paused gives 2.
    struct Row { S::PlaybackState state; S::MediaStatus status; int expected; };
    for (const Row& r : {Row{S::PlayingState, S::BufferedMedia, 3}, Row{S::PausedState, S::BufferedMedia, 2},
                         Row{S::StoppedState, S::LoadedMedia, 10}, Row{S::StoppedState, S::LoadingMedia, 9},
                         Row{S::StoppedState, S::EndOfMedia, 1}, Row{S::StoppedState, S::InvalidMedia, 1},
                         Row{S::StoppedState, S::NoMedia, 1}})
        EXPECT_EQ(platform::media::MapPlayState(r.state, r.status), r.expected) << r.state << " " << r.status;
}

TEST_F(ViewFixture, OddNamesAreFoundAndPlayAndUnplayableEntriesArePassedOver)
{
    // These names break when a path is pasted into a URL as text: # would start a fragment, ? a
    // query, and %20 would be decoded to a blank. They survive only if both sides go through a
    // proper file URL.
    const QStringList names = {QStringLiteral("with blank.wav"), QStringLiteral("hash#tag.wav"),
                               QStringLiteral("per%20cent.wav"), QStringLiteral("what?.wav"),
                               QStringLiteral("Ünïcødé – 東京.wav")};
    ASSERT_TRUE(makeTone(file(QStringLiteral("base.wav")), 1.0));
    // Random bytes, and an MP4 cut before its index.
    QFile junk(file(QStringLiteral("junk.mp3")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    QByteArray bytes(40000, '\0');
    // The bytes come from a formula, so the file is the same on every run: byte 0 is 13, and byte
    // 1 is 7932 % 251 = 151.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919 + 13) % 251);
    junk.write(bytes);
    junk.close();
    ASSERT_TRUE(makeVideo(file(QStringLiteral("whole.mp4")), 1.0));
    {
        // The inner block closes both files, which also writes out what is still buffered for
        // cut.mp4 before the player opens it.
        QFile whole(file(QStringLiteral("whole.mp4")));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(file(QStringLiteral("cut.mp4")));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 2));
    }
    std::vector<std::shared_ptr<podcast::CPodItem>> items;
    for (const QString& n : names) {
        ASSERT_TRUE(QFile::copy(file(QStringLiteral("base.wav")), file(n)));
        items.push_back(episodes.add(file(n)));
    }
    // After both inserts the order is blank, junk, hash, per, cut, what and the non-Latin name.
    // Each unplayable entry has playable ones on both sides, so passing over it has to lead on to
    // a real entry.
    items.insert(items.begin() + 1, episodes.add(file(QStringLiteral("junk.mp3"))));
    items.insert(items.begin() + 4, episodes.add(file(QStringLiteral("cut.mp4"))));
    makeView();
    ASSERT_TRUE(view->HasPlayer());
    send(WM_PLAYER_CLEAR_PLAYLIST);
    for (const auto& i : items)
        send(WM_PLAYER_APPEND_ITEM, i.get());
    // Select finds each by its path; one that is not in the list selects nothing.
    for (int i = 0; i < int(items.size()); ++i) {
        send(WM_PLAYER_CONTROL, items[size_t(i)].get(), PLAYER_SELECT);
        EXPECT_EQ(view->playList()->current(), i);
        // A stop leaves the current index alone: the check after the loop still finds the last
        // selected one.
        send(WM_PLAYER_CONTROL, nullptr, PLAYER_STOP);
    }
    // This item is known to the episode fixture but was not appended, so the search has a path to
    // look for and finds no entry with it.
    auto stranger = episodes.add(file(QStringLiteral("not in the list.wav")));
    send(WM_PLAYER_CONTROL, stranger.get(), PLAYER_SELECT);
    EXPECT_EQ(view->playList()->current(), int(items.size()) - 1);

    // The selects and stops above may still have messages on the way. They are let in before the
    // records are cleared, because a late STOPPED would make stoppedAtEnd return at once.
    waitFor([] { return false; }, 200);
    pane.got.clear();
    ended.clear();
    failed.clear();
    send(WM_PLAYER_CONTROL, items.front().get(), PLAYER_OPEN);
    ASSERT_TRUE(stoppedAtEnd(30000));
    // The two broken entries must not count as ended, so the seven entries give five ends and two
    // failures, the failures in list order.
    EXPECT_EQ(ended.size(), size_t(names.size()));
    EXPECT_EQ(failed, (std::vector<QUrl>{QUrl::fromLocalFile(file(QStringLiteral("junk.mp3"))),
                                         QUrl::fromLocalFile(file(QStringLiteral("cut.mp4")))}));
    // A failure in the middle of the list is not told to the pane as a stop.
    EXPECT_EQ(std::count(pane.got.begin(), pane.got.end(), WM_PLAYLIST_PLAYER_STOPPED), 1);
}

TEST_F(ViewFixture, ReorderEndsInTheMapsOrderAndTheCurrentEntryStaysCurrent)
{
    ASSERT_TRUE(makeTone(file(QStringLiteral("e0.wav")), 1.0));
    std::vector<std::shared_ptr<podcast::CPodItem>> items;
    for (int i = 0; i < 5; ++i) {
        const QString n = file(QStringLiteral("e%1.wav").arg(i));
        if (i) {
            ASSERT_TRUE(QFile::copy(file(QStringLiteral("e0.wav")), n));
        }
        items.push_back(episodes.add(n));
    }
    makeView();
    ASSERT_TRUE(view->HasPlayer());
    PlayList* list = view->playList();
    int cases = 0;
    for (int n = 1; n <= 5; ++n) {
        std::vector<int> perm(static_cast<size_t>(n));
        // next_permutation goes through all orders only when it starts from the ascending one. It
        // answers false when it wraps back to that order, which ends the loop.
        std::iota(perm.begin(), perm.end(), 0);
        do {
            send(WM_PLAYER_CLEAR_PLAYLIST);
            for (int i = 0; i < n; ++i)
                send(WM_PLAYER_APPEND_ITEM, items[size_t(i)].get());
            // Moves the current entry about from case to case. With n 5, case 33 gives 99 % 5 = 4
            // and case 34 gives 102 % 5 = 2. With n 3 it stays 0, since the product is a multiple
            // of 3.
            const int currentOld = (cases * 3) % n;
            send(WM_PLAYER_CONTROL, items[size_t(currentOld)].get(), PLAYER_OPEN);
            std::map<int, int> map;
            // The key is the new place and the value the old one: with the order 2, 0, 1, place 0
            // receives the entry that stood at 2.
            for (int i = 0; i < n; ++i)
                map[i] = perm[size_t(i)];
            // Reorder answers 1 here and also without a player, so the answer does not show that
            // it worked. The order checked below does.
            EXPECT_EQ(send(WM_PLAYER_REORDER, &map), 1);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(list->entry(i), QUrl::fromLocalFile(episodes.files[items[size_t(perm[size_t(i)])].get()]))
                    << "n " << n << " case " << cases << " at " << i;
            // The index of the current entry may change in a reorder, its address may not.
            EXPECT_EQ(list->entry(list->current()), QUrl::fromLocalFile(episodes.files[items[size_t(currentOld)].get()]));
            ++cases;
        } while (std::next_permutation(perm.begin(), perm.end()));
    }
    // Guards the loops themselves: a run that covered fewer orders would otherwise pass unnoticed.
    EXPECT_EQ(cases, 1 + 2 + 6 + 24 + 120);
    // Moves and removals keep the current entry, an empty map does nothing.
    send(WM_PLAYER_CLEAR_PLAYLIST);
    for (const auto& i : items)
        send(WM_PLAYER_APPEND_ITEM, i.get());
    // The list is e0 to e4 with e2 current. Moving 2 up gives e0 e2 e1 e3 e4, and moving 0 down
    // gives e2 e0 e1 e3 e4, so the current index goes from 2 to 1 to 0.
    send(WM_PLAYER_CONTROL, items[2].get(), PLAYER_OPEN);
    const std::map<int, int> empty;
    send(WM_PLAYER_REORDER, &empty);
    send(WM_PLAYER_MOVE_UP, reinterpret_cast<const void*>(std::uintptr_t(2)));
    EXPECT_EQ(list->current(), 1);
    send(WM_PLAYER_MOVE_DOWN, reinterpret_cast<const void*>(std::uintptr_t(0)));
    EXPECT_EQ(list->current(), 0);
    // Removing e3, which stands after the current entry, leaves e2 e0 e1 e4 and the index at 0.
    send(WM_PLAYER_REMOVE_ITEM, reinterpret_cast<const void*>(std::uintptr_t(3)));
    EXPECT_EQ(list->current(), 0);
    // Gives e2 e1 e0 e4. The removal of place 1 then takes e1, and e2 e0 e4 remain.
    send(WM_PLAYER_MOVE_UP, reinterpret_cast<const void*>(std::uintptr_t(2)));
    send(WM_PLAYER_REMOVE_ITEM, reinterpret_cast<const void*>(std::uintptr_t(1)));
    EXPECT_EQ(list->entry(list->current()), QUrl::fromLocalFile(episodes.files[items[2].get()]));
    EXPECT_EQ(list->count(), 3);
    // AppendItems empties the given list; a position inserts in order.
    std::vector<std::shared_ptr<podcast::CPodItem>> more = {items[3], items[4]};
    // Two entries go in before the current one, so e2 is now found at index 2. The new entries
    // keep their own order, e3 before e4.
    view->AppendItems(more, 0);
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(list->entry(0), QUrl::fromLocalFile(episodes.files[items[3].get()]));
    EXPECT_EQ(list->entry(1), QUrl::fromLocalFile(episodes.files[items[4].get()]));
    EXPECT_EQ(list->entry(list->current()), QUrl::fromLocalFile(episodes.files[items[2].get()]));
}

TEST_F(ViewFixture, ExternalOpenTakesOnlyWebLinks)
{
    makeView();
    struct Row { const char* link; platform::MsgResult answer; bool opened; };
    // An answer of 0 means that the link was handed on. A blank inside a web link does not stop
    // it; an empty link and the file, ftp and javascript schemes are refused.
    for (const Row& r : {Row{"https://127.0.0.1/ep.mp3", 0, true}, Row{"http://127.0.0.1/a b.mp3", 0, true},
                         Row{"", 1, false}, Row{"file:///etc/passwd", 1, false}, Row{"ftp://127.0.0.1/x.mp3", 1, false},
                         Row{"javascript:alert(1)", 1, false}}) {
        opened.clear();
        auto item = std::make_shared<podcast::CPodItem>();
        item->enclosureLink = QString::fromUtf8(r.link);
        // On a machine without a player the expected answer is 1 for all rows and nothing is
        // opened, so the test holds there as well.
        EXPECT_EQ(send(WM_PLAYER_OPEN_EXTERNAL, item.get()), view->HasPlayer() ? r.answer : 1) << r.link;
        EXPECT_EQ(opened.size(), r.opened && view->HasPlayer() ? 1u : 0u) << r.link;
    }
    EXPECT_EQ(send(WM_PLAYER_FULL_SCREEN), 1);
}

TEST_F(ViewFixture, WithoutAPlayerEveryMessageAnswersOneAndStatesStillReachThePane)
{
    // Has to come before makeView, because the view is made with or without a player.
    platform::media::SetPlayerAvailableForTests([] { return false; });
    makeView();
    EXPECT_FALSE(view->HasPlayer());
    auto item = episodes.add(file(QStringLiteral("x.wav")));
    item->enclosureLink = QStringLiteral("http://127.0.0.1/x.wav");
    std::int32_t state = 0;
    CurrentMedia media;
    const std::map<int, int> map = {{0, 0}};
    // The messages that take data get usable data, so an answer of 1 comes from the absent player
    // and not from a null pointer.
    const std::vector<std::pair<std::uint32_t, const void*>> calls = {
        {WM_PLAYER_GET_PLAY_STATE, &state}, {WM_PLAYER_GET_CURRENT_MEDIA, &media}, {WM_PLAYER_APPEND_ITEM, item.get()},
        {WM_PLAYER_CONTROL, item.get()}, {WM_PLAYER_OPEN_EXTERNAL, item.get()}, {WM_PLAYER_MOVE_UP, nullptr},
        {WM_PLAYER_MOVE_DOWN, nullptr}, {WM_PLAYER_REORDER, &map}, {WM_PLAYER_REMOVE_ITEM, nullptr},
        {WM_PLAYER_CLEAR_PLAYLIST, nullptr}, {WM_PLAYER_PLAYING, nullptr}, {WM_PLAYER_STOPPED, nullptr},
        {WM_PLAYER_FULL_SCREEN, nullptr}};
    // WM_PLAYER_CONTROL is sent with the operations 0 to 5, the other messages once with 0.
    for (const auto& [id, w] : calls)
        for (int op = 0; op <= (id == WM_PLAYER_CONTROL ? 5 : 0); ++op)
            EXPECT_EQ(send(id, w, op), 1) << id << " " << op;
    // Two ids in all: WM_PLAYER_PLAYING and WM_PLAYER_STOPPED are passed on, and the six control
    // operations tell the pane nothing.
    EXPECT_EQ(pane.got, (std::vector<std::uint32_t>{WM_PLAYLIST_PLAYER_PLAYING, WM_PLAYLIST_PLAYER_STOPPED}));
    EXPECT_TRUE(opened.empty());
}

// The playlist manager's player interface over the view and the hidden player.
#include "podcastviews/mp_list_control.h"
#include "podcastviews/player_link.h"

TEST_F(ViewFixture, ThePlayerLinkDrivesTheViewAndTheLibraryPlaylists)
{
    ASSERT_TRUE(makeTone(file(QStringLiteral("e0.wav")), 1.0));
    std::vector<std::shared_ptr<podcast::CPodItem>> items;
    for (int i = 0; i < 4; ++i) {
        const QString n = file(QStringLiteral("e%1.wav").arg(i));
        if (i) {
            ASSERT_TRUE(QFile::copy(file(QStringLiteral("e0.wav")), n));
        }
        items.push_back(episodes.add(n));
    }
    makeView();
    ASSERT_TRUE(view->HasPlayer());
    auto hidden = CMPListControl::Create(LibraryPlaylists(file(QStringLiteral("lists"))), episodes.fn());
    ASSERT_TRUE(hidden);
    // The link is given bare pointers, so the view and the hidden player must outlive it.
    ViewPlayerLink link(view.get(), hidden.get());
    PlayList* list = view->playList();
    // at(i) is the file the player holds at place i, path(i) the file of episode i wherever it
    // stands. The checks below compare the two.
    const auto at = [&](int i) { return list->entry(i).toLocalFile(); };
    const auto path = [&](int i) { return episodes.files[items[size_t(i)].get()]; };

    link.ClearPlaylist();
    for (int i = 0; i < 3; ++i)
        link.AppendItem(items[size_t(i)]);
    // The steps from here, by episode number: 0 1 2 with 1 current, reorder to 2 0 1, MoveUp(2) to
    // 2 1 0, MoveDown(0) to 1 2 0, RemoveItem(2) to 1 2, and the append at -1, the end, to 1 2 3.
    link.Control(items[1], PLAYER_OPEN);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(at(list->current()), path(1));
    link.Reorder({{0, 2}, {1, 0}, {2, 1}});
    EXPECT_EQ(at(0), path(2));
    EXPECT_EQ(at(1), path(0));
    EXPECT_EQ(at(2), path(1));
    link.MoveUp(2);
    EXPECT_EQ(at(1), path(1));
    link.MoveDown(0);
    EXPECT_EQ(at(1), path(2));
    link.RemoveItem(2);
    link.AppendItems({items[3]}, -1);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(at(0), path(1));
    EXPECT_EQ(at(1), path(2));
    EXPECT_EQ(at(2), path(3));
    EXPECT_EQ(at(list->current()), path(1)) << "the current entry stays current";

    EXPECT_TRUE(link.HasHiddenPlayer());
    // This call goes to the hidden player's stored playlists and not to the view. The first add
    // also brings the playlist "Mine" into being.
    link.AddToLibraryPlaylist(QStringLiteral("Mine"), items[0]);
    link.AddToLibraryPlaylist(QStringLiteral("Mine"), items[3]);
    auto stored = hidden->playlists().Read(QStringLiteral("Mine"));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->entries.size(), 2u);
    EXPECT_EQ(stored->entries[1].location, path(3));
    link.ClearLibraryPlaylist(QStringLiteral("Mine"));
    stored = hidden->playlists().Read(QStringLiteral("Mine"));
    // Clearing may leave an empty playlist or none at all, and both are accepted.
    EXPECT_TRUE(!stored || stored->entries.empty());

    // Without either side every call is a no-op.
    ViewPlayerLink none(nullptr, nullptr);
    EXPECT_FALSE(none.HasHiddenPlayer());
    none.ClearPlaylist();
    none.AppendItem(items[0]);
    none.AppendItems({items[1]}, 0);
    none.AddToLibraryPlaylist(QStringLiteral("Mine"), items[0]);
    // The view's list still has its three entries, so the calls on the empty link have not reached
    // it by another way.
    EXPECT_EQ(list->count(), 3);
}

// Fast episode switching: while the first source is still loading, later stops, sources and
// plays are held (a flush of a pipeline whose decoder is adding its pads can deadlock the
// backend); only the latest request reaches the pipeline once the first has loaded.
TEST(PlayListSwitching, OnlyTheLatestOfAFastRunOfOpensReachesThePipeline)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "sox makes the media files";
    QTemporaryDir dir;
    std::vector<QUrl> urls;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("s%1.wav").arg(i));
        ASSERT_TRUE(makeTone(path, 1.0));
        urls.push_back(QUrl::fromLocalFile(path));
    }
    auto list = PlayList::Create();
    if (!list)
        GTEST_SKIP() << "no player";
    for (const QUrl& u : urls)
        list->append(u);
    // Records the addresses that get through to the media player, as opposed to those asked of the
    // list.
    std::vector<QUrl> reached;
    QObject::connect(list->player(), &QMediaPlayer::sourceChanged, list.get(), [&](const QUrl& u) { reached.push_back(u); });

    // No events are processed between these calls, so the first source cannot be reported as
    // loaded before the check below.
    for (int round = 0; round < 20; ++round)
        list->open(urls[size_t(round % 3)]);
    list->playItem(1);
    list->open(urls[2]);
    EXPECT_EQ(reached, std::vector<QUrl>{urls[0]}) << "held while the first source loads";
    // The list's current entry follows the latest request at once, although the media player still
    // has the first source.
    EXPECT_EQ(list->entry(list->current()), urls[2]);

    // Waits for the source and its loaded state together, since the new source is set before it
    // has loaded.
    ASSERT_TRUE(waitFor([&] { return list->player()->source() == urls[2]
                                      && list->player()->mediaStatus() == QMediaPlayer::LoadedMedia; }, 10000));
    // Of 22 requests two get through. The play asked for by playItem(1) is dropped with its
    // source, which is why the player stays stopped.
    EXPECT_EQ(reached, (std::vector<QUrl>{urls[0], urls[2]}));
    EXPECT_EQ(list->player()->playbackState(), QMediaPlayer::StoppedState) << "the last request was an open";
    EXPECT_EQ(list->entry(list->current()), urls[2]);
}

// A user switching episodes as fast as a player allows: 200 switches between sources, some
// while the one before is still loading, some after it loaded, with plays and stops among them.
// The player neither hangs nor loses the last request.
TEST(PlayListSwitching, TwoHundredQuickSwitchesEndOnTheLastRequestWithoutHanging)
{
    if (!haveTool("sox") || !haveTool("ffmpeg"))
        GTEST_SKIP() << "sox and ffmpeg make the media files";
    QTemporaryDir dir;
    std::vector<QUrl> urls;
    for (const char* name : {"q0.wav", "q1.mp3", "q2.ogg", "q3.m4a"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(makeTone(path, 2.0)) << name;
        urls.push_back(QUrl::fromLocalFile(path));
    }
    auto list = PlayList::Create();
    if (!list)
        GTEST_SKIP() << "no player";
    for (const QUrl& u : urls)
        list->append(u);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 200; ++i) {
        // 4 and 5 share no factor, so within 20 steps each of the cases that name an entry meets
        // all four files: the opens at i 0, 5, 10 and 15 take entries 0, 1, 2 and 3.
        switch (i % 5) {
        case 0: list->open(urls[size_t(i % 4)]); break;
        case 1: list->playItem(i % 4); break;
        case 2: list->play(); break;
        case 3: list->stop(); break;
        default: list->playItem((i + 1) % 4); break;
        }
        // Now and then the loop gives the pipeline time to load, as a user's clicks would.
        if (i % 3 == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // A sleep handles no events: the backend's own threads may go on while their notices wait,
        // so the next request can meet a load that has finished but is not yet reported.
        if (i % 17 == 0)
            QThread::msleep(15);
    }
    // The loop's last step, i 199, asks for entry 0. The final request names another one, so a
    // leftover of the loop cannot pass for it.
    list->playItem(2);
    ASSERT_TRUE(waitFor([&] {
        return list->player()->source() == urls[2] && list->player()->playbackState() == QMediaPlayer::PlayingState;
    }, 20000)) << "after " << clock.elapsed() << " ms the last request has not reached the player";
    EXPECT_EQ(list->current(), 2);
    // The player must still obey after the rush. The state is waited for because a stop need not
    // take effect within the call.
    list->stop();
    EXPECT_TRUE(waitFor([&] { return list->player()->playbackState() == QMediaPlayer::StoppedState; }, 10000));
}
