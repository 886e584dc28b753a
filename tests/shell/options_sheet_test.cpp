// The options sheet end to end: its pages read and store the settings, Apply then Cancel keeps
// what Apply stored in the settings file, the refresh timer follows a new interval, and a
// settings file that cannot be written is said so. Also the interval and order conversions.
#include "core/config_data_manager.h"
#include "core/registry_helpers.h"
#include "platform/registry.h"
#include "search/search_order.h"
#include "shell/dialog_setup_properties.h"
#include "shell/menu_resources.h"
#include "shell/options_commands.h"
#include "tests/shell/main_frame_fixtures.h"
#include "ui/update_interval.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

using namespace shell;
using namespace mainframetest;

namespace {

// The controls carry their numeric id as object name, so control<QComboBox>(page, 1101) looks for
// a QComboBox named "1101". W has to match the widget's class, because findChild filters by type
// as well as by name.
template <typename W>
W* control(QWidget* page, int id)
{
    W* w = page->findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// The user's pick in a combo (a programmatic index change would not mark the page).
void pick(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

} // namespace

TEST_F(MainFrameTest, OptionsApplyThenCancelKeepsTheIntervalAndRearmsTheTimer)
{
    // Sixty minutes is the entry at index 2 of the interval list, and in the timer's unit it is 60
    // * 60000 = 3,600,000 ms.
    core::settings().rss.AUTOUPT = 60;
    auto w = makeWindow();
    // Puts the timer in its running state before the sheet opens; otherwise the test could not
    // tell a timer left alone from one started by Apply.
    w->FullRefreshStarted();
    ASSERT_TRUE(w->IsRefreshTimerArmed());
    InstallOptionsCommands(*w);
    CommandState state;
    w->UpdateCommand(ID_OPTIONS, state);
    EXPECT_TRUE(state.enabled);

    {
        CDialogSetupProperties sheet(w.get());
        ASSERT_EQ(sheet.Tabs()->count(), 4);
        EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
        QWidget* news = sheet.Page(1);
        auto* interval = control<QComboBox>(news, 1101);
        EXPECT_EQ(interval->currentIndex(), 2);
        EXPECT_EQ(interval->count(), 7);

        // The same interval again leaves the timer alone.
        pick(interval, 2);
        // Picking the entry that is already selected still marks the page, so the Apply below
        // really goes through the page and is no empty click.
        EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
        const std::int64_t stamp = w->LastFullRefresh();
        // Waits a little over a second, so that a stamp counted in whole seconds would differ if
        // the first Apply had restarted the timer. The later check for a greater stamp relies on
        // the same gap.
        QTest::qWait(1100);
        sheet.ApplyButton()->click();
        EXPECT_EQ(w->LastFullRefresh(), stamp);
        EXPECT_EQ(w->RefreshTimerInterval(), 60 * 60000);

        // Four hours: stored, saved, and the timer runs with it from now.
        pick(interval, 4);
        sheet.ApplyButton()->click();
        EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
        EXPECT_GT(w->LastFullRefresh(), stamp);
        EXPECT_TRUE(w->IsRefreshTimerArmed());
        EXPECT_EQ(w->RefreshTimerInterval(), 240 * 60000);
        // Cancel after Apply: it must not bring back the 60 minutes that the sheet opened with.
        sheet.reject();
    }
    // Clears the value in memory, so the 240 expected below can only have been read from the file
    // by the fresh manager.
    core::settings().rss.AUTOUPT = 0;
    core::RegDataManager fresh;
    ASSERT_TRUE(fresh.LoadRssSettings());
    EXPECT_EQ(core::settings().rss.AUTOUPT, 240);

    // Disable: stored as 0 and the timer stops.
    {
        CDialogSetupProperties sheet(w.get());
        pick(control<QComboBox>(sheet.Page(1), 1101), 0);
        sheet.accept();
    }
    EXPECT_EQ(core::settings().rss.AUTOUPT, 0);
    EXPECT_FALSE(w->IsRefreshTimerArmed());
}

// Each case puts a raw value in the settings, builds a new sheet to see which entry it selects,
// then stores the page without a pick to see what is written back. The sheet is built inside the
// loops because a page has to read the value set just before it.
TEST_F(MainFrameTest, OptionsPagesShowStoredValuesByTheirTables)
{
    struct KeepCase {
        int stored;
        int index;
        int written;
    };
    // Stored value, selected index, value written back. The two small numbers are mapped: 5
    // selects entry 1 and comes back as 50, 10 selects entry 2 and comes back as 100. 7 matches no
    // entry, shows no selection and is stored as 0, as is the negative -3.
    const KeepCase keep[] = {{0, 0, 0}, {-3, 0, 0}, {5, 1, 50}, {10, 2, 100}, {7, -1, 0}, {200, 3, 200}, {1000, 6, 1000}};
    for (const KeepCase& c : keep) {
        core::settings().rss.MAXAMT = c.stored;
        core::settings().podcast.MAXAMT = c.stored;
        CDialogSetupProperties sheet;
        for (int page : {1, 2}) {
            auto* combo = control<QComboBox>(sheet.Page(page), 1049);
            EXPECT_EQ(combo->currentIndex(), c.index) << c.stored;
            sheet.Page(page)->SetModified();
        }
        sheet.Page(1)->Store();
        sheet.Page(2)->Store();
        EXPECT_EQ(core::settings().rss.MAXAMT, c.written) << c.stored;
        EXPECT_EQ(core::settings().podcast.MAXAMT, c.written) << c.stored;
    }

    // 45 has no entry of its own and falls back to index 0, the disabled one, so storing the page
    // turns it into 0. 30 and 720 keep their value.
    const std::pair<int, int> intervals[] = {{45, 0}, {30, 1}, {720, 6}, {0, 0}};
    for (auto [stored, index] : intervals) {
        core::settings().podcast.AUTOUPT = stored;
        CDialogSetupProperties sheet;
        EXPECT_EQ(control<QComboBox>(sheet.Page(2), 1101)->currentIndex(), index) << stored;
        EXPECT_EQ(control<QComboBox>(sheet.Page(2), 1101)->itemText(0), LoadText(3105));
        // The page was not marked as changed here, yet calling Store directly writes it: 45
        // becomes 0.
        sheet.Page(2)->Store();
        EXPECT_EQ(core::settings().podcast.AUTOUPT, index == 0 ? 0 : stored);
    }

    // DLMAX out of range shows no selection and writes the default, never -1.
    const std::pair<int, int> dlmax[] = {{0, 0}, {3, 3}, {4, 1}, {-1, 1}};
    for (auto [stored, written] : dlmax) {
        core::settings().podcast.DLMAX = stored;
        CDialogSetupProperties sheet;
        auto* combo = control<QComboBox>(sheet.Page(2), 1104);
        // The valid values 0 to 3 are their own indexes; 4 and -1 select nothing and are stored as
        // 1.
        EXPECT_EQ(combo->currentIndex(), stored >= 0 && stored <= 3 ? stored : -1);
        sheet.Page(2)->Store();
        EXPECT_EQ(core::settings().podcast.DLMAX, written) << stored;
    }

    // 75 is not offered and selects entry 1, which stands for 100, so a Store without a pick
    // raises it to 100. The other three values come back as they were.
    const std::pair<int, int> reorganize[] = {{50, 0}, {75, 1}, {100, 1}, {200, 2}};
    for (auto [stored, index] : reorganize) {
        core::settings().general.ReorganizeCount = stored;
        CDialogSetupProperties sheet;
        EXPECT_EQ(control<QComboBox>(sheet.Page(0), 1241)->currentIndex(), index);
        sheet.Page(0)->Store();
        EXPECT_EQ(core::settings().general.ReorganizeCount, stored == 75 ? 100 : stored);
    }
}

TEST_F(MainFrameTest, OptionsRestoreAndPodcastDependenciesAndUntouchedPages)
{
    // Both boxes start unticked, so the ticks seen after the restore button can only come from the
    // defaults it sets.
    core::settings().podcast.DLNEWS = 0;
    core::settings().podcast.DLFILES = 0;
    core::settings().rss.UPTNOTIFY = 0;
    CDialogSetupProperties sheet;
    QWidget* pod = sheet.Page(2);
    auto* purge = control<QCheckBox>(pod, 1192);
    auto* files = control<QCheckBox>(pod, 1188);
    EXPECT_FALSE(files->isEnabled());
    // The second box is enabled only while the first is ticked; clicking twice checks both
    // directions.
    purge->click();
    EXPECT_TRUE(files->isEnabled());
    purge->click();
    EXPECT_FALSE(files->isEnabled());
    pod->findChild<QPushButton*>(QStringLiteral("restore"))->click();
    EXPECT_TRUE(purge->isChecked());
    EXPECT_TRUE(files->isChecked());
    EXPECT_TRUE(files->isEnabled());
    EXPECT_EQ(control<QComboBox>(pod, 1104)->currentIndex(), 1);
    EXPECT_EQ(control<QComboBox>(pod, 1049)->currentText(), QStringLiteral("200"));
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());

    // OK stores only the changed page (General stays untouched) and saves all groups.
    sheet.accept();
    EXPECT_EQ(core::settings().podcast.DLNEWS, 1);
    EXPECT_EQ(core::settings().rss.UPTNOTIFY, 0);
    // Starts at a value that the check box does not produce, so the 1 below proves that the
    // registry read filled it.
    std::uint32_t saved = 9;
    EXPECT_TRUE(core::ReadRegistryDword(core::RegistryRoot::CurrentUser, QStringLiteral("Software\\Zemtu\\Zemtu2\\Podcast"),
                                        QStringLiteral("DLNEWS"), saved));
    EXPECT_EQ(saved, 1u);
}

TEST_F(MainFrameTest, OptionsSearchPageWritesCodesAndTellsTheMetaSearch)
{
    // The country decides which engines the web list offers: 2968 brings in Yandex. It must be set
    // before the sheet is built, as the list is filled from it.
    core::settings().general.SearchEngineCountry = 2968;
    core::settings().searchHistory.SDSPSEQ = QStringLiteral("GYR");
    core::settings().searchHistory.SDSPSEQNEWS = QStringLiteral("GYM");
    // A code that fits no entry selects index 0. It is replaced by GBI on OK although its combo is
    // not touched, since the page stores its lists together.
    core::settings().searchHistory.SDSPSEQBLOG = QStringLiteral("nonsense");
    core::settings().searchHistory.SDSPSEQFEED = QStringLiteral("YRB");
    int reloads = 0;
    int resorts = 0;
    search::searchOrderHooks() = {[&] { ++reloads; }, [&] { ++resorts; }};
    {
        CDialogSetupProperties sheet;
        QWidget* page = sheet.Page(3);
        auto* web = control<QComboBox>(page, 32970);
        EXPECT_EQ(web->itemText(0), QStringLiteral("Google/Yandex/Yahoo"));
        EXPECT_EQ(web->currentIndex(), 1);
        EXPECT_EQ(control<QComboBox>(page, 35235)->currentText(), QStringLiteral("Google/Yahoo/bing"));
        EXPECT_EQ(control<QComboBox>(page, 35236)->currentIndex(), 0);
        // The letters follow the names, G for Google, Y for Yahoo, R for Yandex. Entry 0 is
        // Google/Yandex/Yahoo, GYR sits at entry 1, and entry 5 is written as YRG.
        pick(web, 5);
        sheet.accept();
    }
    EXPECT_EQ(core::settings().searchHistory.SDSPSEQ.get(), QStringLiteral("YRG"));
    EXPECT_EQ(core::settings().searchHistory.SDSPSEQNEWS.get(), QStringLiteral("GYM"));
    EXPECT_EQ(core::settings().searchHistory.SDSPSEQBLOG.get(), QStringLiteral("GBI"));
    // One OK calls each hook once, although two codes changed: GYR to YRG and the unreadable one
    // to GBI.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(resorts, 1);
    {
        // The same codes again: panels reload, nothing re-sorts.
        CDialogSetupProperties sheet;
        // Marks the page by hand, because OK passes over a page without changes and the hooks
        // would not be reached.
        sheet.Page(3)->SetModified();
        sheet.accept();
    }
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(resorts, 1);
    // The hooks are shared by the program and capture this test's counters by reference, so they
    // must be cleared before the counters go out of scope.
    search::searchOrderHooks() = {};
    core::settings().general.SearchEngineCountry = 2924;
}

TEST_F(MainFrameTest, OptionsSayWhenTheSettingsFileCannotBeWritten)
{
    // A folder where the settings file belongs.
    const QString file = platform::registry::currentUserFile();
    QFile::remove(file);
    // Opening a folder as a file for writing fails for root too, which taking away write
    // permission would not achieve.
    ASSERT_TRUE(QDir().mkpath(file));
    core::settings().rss.UPTALL = 0;
    CDialogSetupProperties sheet;
    control<QCheckBox>(sheet.Page(1), 1070)->click();
    EXPECT_FALSE(sheet.OnApply());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].content, LoadText(30970).arg(file));
    EXPECT_EQ(core::settings().rss.UPTALL, 1); // kept in memory
    // Clears the way for the settings file again, so that later saves can create it.
    QDir(file).removeRecursively();
}

TEST_F(MainFrameTest, SetAsDefaultSubscriptionProgramStartsTheTool)
{
    CDialogSetupProperties sheet;
    // OnSetDefaultProgram belongs to the first page's own class, hence the cast from the type that
    // Page returns.
    auto* page = static_cast<CDialogSetupProperties01*>(sheet.Page(0));
    page->OnSetDefaultProgram();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, LoadText(9999));
    EXPECT_EQ(host.boxes[0].content, LoadText(10000));
    // The tool registers the program in the private home; it runs on its own.
    QString answer;
    // The tool finishes in its own time, so the answer is asked for afresh every 100 ms, up to 100
    // times, and the loop ends early once it is right.
    for (int i = 0; i < 100 && answer != QLatin1String("zemtu.desktop"); ++i) {
        QTest::qWait(100);
        QProcess p;
        p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-zemtu")});
        p.waitForFinished(30000);
        answer = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    EXPECT_EQ(answer, QStringLiteral("zemtu.desktop"));
}

TEST_F(MainFrameTest, OptionsUsageDataIsOffUntilTheUserTicksItAndIsSaved)
{
    {
        CDialogSetupProperties sheet;
        sheet.show();
        auto* box = sheet.Page(0)->findChild<QCheckBox*>(QStringLiteral("sendUsageData"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), LoadText(31413));
        EXPECT_FALSE(box->isChecked());
        // The click point below is computed from the box's height, so the sheet must be laid out
        // and on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); // on its indicator
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
        QTest::mouseClick(sheet.ApplyButton(), Qt::LeftButton);
        EXPECT_EQ(int(core::settings().general.SendUsageData), 1);
        // Restore gives the default back: off.
        QTest::mouseClick(sheet.Page(0)->findChild<QPushButton*>(QStringLiteral("restore")), Qt::LeftButton);
        EXPECT_FALSE(box->isChecked());
        // Drops the restored "off" without storing it, which leaves the 1 from Apply in the file
        // for the check below.
        sheet.reject();
    }
    core::settings().general.SendUsageData = 0;
    core::RegDataManager fresh;
    ASSERT_TRUE(fresh.LoadGeneralSettings());
    EXPECT_EQ(int(core::settings().general.SendUsageData), 1); // the Apply above reached the file
}
