// The player panel's transport over the real player, offscreen: a generated tone plays, the
// panel's key and buttons pause it where it is, seek it while paused, go on from the new place,
// stop it, and set the volume and the mute; the time label follows. A picture of the panel in
// <build>/renders/.
#include "tests/podcastviews/media_fixture.h"

#include "core/language_manager.h"
#include "tests/support/event_wait.h"
#include "podcastviews/podcast_player_panel.h"
#include "podcastviews/view_media_play.h"
#include "ui/command_bars_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QToolButton>

using namespace podcastviews;
using platform::media::PlayList;

namespace {

using testsupport::waitFor;

struct PlayerPanel : ::testing::Test {
    QTemporaryDir dir;
    mediatest::EpisodeFiles episodes;
    std::unique_ptr<CViewMediaPlay> view;
    std::unique_ptr<CPodcastPlayerPanel> panel;
    std::shared_ptr<podcast::CPodItem> tone;

    void SetUp() override
    {
        if (!mediatest::haveTool("sox"))
            GTEST_SKIP() << "sox makes the tone";
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        ASSERT_TRUE(mediatest::makeTone(path, 12));
        tone = episodes.add(path, QStringLiteral("Tone"));
        PlayerViewPeers peers;
        peers.episodeFile = episodes.fn();
        view = std::make_unique<CViewMediaPlay>(std::move(peers));
        if (!view->HasPlayer())
            GTEST_SKIP() << "no player";
        panel = std::make_unique<CPodcastPlayerPanel>();
        shell::CreatePaneView(panel.get(), nullptr);
        panel->SetView(view.get());
        panel->resize(420, 240);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        // Opened as the playlist manager opens an episode; the ready player starts it.
        view->handle().send(WM_PLAYER_CONTROL, platform::WParam(tone.get()), PLAYER_OPEN);
    }
    void TearDown() override
    {
        if (panel)
            panel->SetView(nullptr);
        panel.reset();
        view.reset();
    }
    PlayList* list() const { return view->playList(); }
    void key(int k)
    {
        panel->setFocus();
        QTest::keyClick(panel->GetInnerControl(), Qt::Key(k));
    }
};

} // namespace

TEST_F(PlayerPanel, SpacePausesWhereItIsASeekHoldsAndPlayGoesOnFromThere)
{
    ASSERT_TRUE(waitFor([&] { return list()->playState() == platform::media::PlayPlaying && list()->position() > 600; }));
    EXPECT_EQ(panel->PlayButton()->toolTip(), LoadText(32705));
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return list()->paused() && list()->playState() == platform::media::PlayPaused; }));
    EXPECT_EQ(panel->PlayButton()->toolTip(), LoadText(32704));
    const qint64 held = list()->position();
    EXPECT_GT(held, 500);
    QTest::qWait(400); // paused: the place does not move meanwhile
    EXPECT_LT(std::abs(list()->position() - held), 150);

    // Right seeks five seconds on, while paused; the slider and the label follow.
    key(Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return std::abs(list()->position() - (held + 5000)) < 300; }))
        << list()->position() << " after " << held;
    EXPECT_TRUE(list()->paused());
    ASSERT_TRUE(waitFor([&] { return std::abs(panel->PositionSlider()->value() - list()->position()) < 300; }));
    EXPECT_EQ(panel->TimeLabel()->text(), CPodcastPlayerPanel::FormatTimes(list()->position(), list()->currentDuration()));
    EXPECT_TRUE(panel->TimeLabel()->text().endsWith(QLatin1String("/ 0:12"))) << panel->TimeLabel()->text().toStdString();

    // The slider, as a key on it moves it, seeks back to the start of its page.
    const qint64 beforeSlider = list()->position();
    QTest::keyClick(panel->PositionSlider(), Qt::Key_Home);
    ASSERT_TRUE(waitFor([&] { return list()->position() < 300; })) << list()->position() << " from " << beforeSlider;
    key(Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return std::abs(list()->position() - 5000) < 300; })) << list()->position();

    // The play button goes on from the place it was left at.
    QTest::mouseClick(panel->PlayButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return list()->playState() == platform::media::PlayPlaying && list()->position() > 5200; }));
    EXPECT_LT(list()->position(), 9000);

    // Stop: the entry stays, the place goes back to its start.
    QTest::mouseClick(panel->StopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return list()->playState() == platform::media::PlayStopped; }));
    EXPECT_EQ(list()->current(), 0);
    EXPECT_TRUE(panel->PlayButton()->isEnabled());
}

TEST_F(PlayerPanel, VolumeAndMuteFromKeysSliderAndButton)
{
    ASSERT_TRUE(waitFor([&] { return list()->playState() == platform::media::PlayPlaying; }));
    panel->VolumeSlider()->setValue(50);
    EXPECT_NEAR(list()->volume(), 0.5f, 0.01f);
    const struct {
        int key;
        float volume;
    } steps[] = {{Qt::Key_Up, 0.6f}, {Qt::Key_Up, 0.7f}, {Qt::Key_Down, 0.6f}};
    for (const auto& s : steps) {
        key(s.key);
        EXPECT_NEAR(list()->volume(), s.volume, 0.01f) << s.key;
        EXPECT_EQ(panel->VolumeSlider()->value(), qRound(s.volume * 100));
    }
    for (int i = 0; i < 12; ++i)
        key(Qt::Key_Up);
    EXPECT_NEAR(list()->volume(), 1.0f, 0.001f);

    EXPECT_FALSE(list()->muted());
    QTest::mouseClick(panel->MuteButton(), Qt::LeftButton);
    EXPECT_TRUE(list()->muted());
    EXPECT_EQ(panel->MuteButton()->toolTip(), LoadText(32708));
    key(Qt::Key_M);
    EXPECT_FALSE(list()->muted());
    EXPECT_NEAR(list()->volume(), 1.0f, 0.001f); // the mute leaves the volume as it was
    EXPECT_EQ(list()->playState(), platform::media::PlayPlaying);

    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    EXPECT_TRUE(panel->grab().save(folder + QStringLiteral("/player_panel_transport.png")));
}

TEST(PlayerPanelTimes, ElapsedAndTotalInMinutesOrHours)
{
    const struct {
        qint64 elapsed, total;
        const char* text;
    } cases[] = {
        {0, 0, "0:00 / 0:00"},
        {5400, 12000, "0:05 / 0:12"},
        {61000, 754000, "1:01 / 12:34"},
        {59000, 3723000, "0:00:59 / 1:02:03"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPodcastPlayerPanel::FormatTimes(c.elapsed, c.total), QString::fromLatin1(c.text)) << c.text;
}
