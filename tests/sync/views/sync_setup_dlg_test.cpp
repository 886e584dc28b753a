// "Mobile Sync Settings": six tabs that read the Sync settings and store only what was changed,
// OK and Apply saving them to the settings file (read back by a fresh load), a settings file that
// cannot be written said so with the values kept; the device space look-up through the real
// transports (Android behind the real adb client, Windows Mobile unavailable here); and pictures
// of the tabs, the look-up, the question boxes of a sync and every error box of a sync.
#include "sync/views/sync_setup_dlg.h"

#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "platform/registry.h"
#include "sync/sync_manager.h"
#include "tests/support/temp_home.h"
#include "tests/sync/adb_device.h"
#include "tests/ui/dialog_driver.h"
#include "ui/basic_dialog.h"
#include "sync/views/sync_progress_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace coreui;
using core::LoadText;

namespace {

QString shotPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

template <class W>
W* control(QWidget* page, int id)
{
    W* w = page->findChild<W*>(QStringLiteral("control_%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// The user's pick in a list (a change in code would not mark the page).
void pick(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

class Boxes : public core::DialogHost {
public:
    int showBox(int style, const QString& title, const QString& content, const std::vector<core::DialogButton>&) override
    {
        shown << QStringLiteral("%1|%2|%3").arg(QString::number(style), title, content);
        return core::IDC_BASICDIALOG_OK;
    }
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return 0; }
    QStringList shown;
};

class SyncSetup : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(core::GetConfigDataManager()->LoadAll());
        core::setDialogHost(&boxes);
    }
    void TearDown() override
    {
        CDialogSyncSetupDevice::SetRemoterFactory({});
        core::setDialogHost(nullptr);
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    Boxes boxes;
};

} // namespace

TEST(SyncSetupKinds, FileKindsAndTheirLabelsBothWays)
{
    const std::pair<const char*, const char*> table[] = {{"html", "Html"}, {"doc", "Word"}, {"ppt", "PowerPoint"},
                                                         {"xls", "Excel"}, {"pdf", "PDF"},  {"txt", "TXT"}};
    for (const auto& [kind, label] : table) {
        EXPECT_EQ(FileKindToLabel(QLatin1String(kind)), QLatin1String(label));
        EXPECT_EQ(LabelToFileKind(QLatin1String(label)), QLatin1String(kind));
    }
    for (const char* unknown : {"HTML", "all", "", "pdf "}) {
        EXPECT_EQ(FileKindToLabel(QLatin1String(unknown)), QString()) << unknown;
        EXPECT_EQ(LabelToFileKind(QLatin1String(unknown)), QString()) << unknown;
    }
}

// A fresh profile syncs to an Android device: Windows Mobile devices cannot connect here.
TEST_F(SyncSetup, TheDefaultDeviceIsAndroidAndItsChoiceIsHidden)
{
    EXPECT_EQ(core::settings().sync.GDEVSyncDevice, devsync::DEVICE_ANDROID);
    CDialogSyncSetup dialog;
    ASSERT_EQ(dialog.Tabs()->count(), 6);
    QStringList captions;
    for (int i = 0; i < 6; ++i)
        captions << dialog.Tabs()->tabText(i);
    EXPECT_EQ(captions, (QStringList{"Device", "News", "Watch News", "Podcast", "Playlist", "Library"}));
    EXPECT_EQ(dialog.windowTitle(), LoadText(32600));
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
    QWidget* device = dialog.Page(0);
    dialog.show();
    EXPECT_FALSE(control<QGroupBox>(device, 1213)->isVisible());
    EXPECT_TRUE(control<QRadioButton>(device, 1215)->isChecked());
    EXPECT_FALSE(control<QRadioButton>(device, 1214)->isChecked());
    EXPECT_EQ(control<QComboBox>(device, 1217)->currentText(), QStringLiteral("10%"));
    for (int i = 0; i < 6; ++i) {
        dialog.Tabs()->setCurrentIndex(i);
        EXPECT_TRUE(dialog.grab().save(shotPath(QStringLiteral("sync_setup_tab%1").arg(i))));
    }
}

// Stored values select their items (a value not among them selects none and stays), the
// controls follow the check boxes, and OK writes what the changed pages hold: to memory and to
// the settings file, which a fresh load reads back.
TEST_F(SyncSetup, ThePagesShowStoreAndSaveTheirSettings)
{
    core::SyncSettings& s = core::settings().sync;
    s.GDEVReservePercent = 30;
    s.GRSSSyncCount = 30; // not in the list
    s.GRSSIsSyncDay = 1;
    s.GRSSSyncDay = 7;
    s.GWCHNotSync = 1;
    s.GPODSyncSize = 20480;
    s.GPODIsSyncSize = 0;
    s.GPLSSyncRating = 3;
    s.GRPTSyncKind = QStringLiteral("pdf");
    CDialogSyncSetup dialog;
    QWidget* device = dialog.Page(0);
    QWidget* news = dialog.Page(1);
    QWidget* watches = dialog.Page(2);
    QWidget* pod = dialog.Page(3);
    QWidget* playlist = dialog.Page(4);
    QWidget* library = dialog.Page(5);
    EXPECT_EQ(control<QComboBox>(device, 1217)->currentText(), QStringLiteral("30%"));
    EXPECT_EQ(control<QComboBox>(news, 1227)->currentIndex(), -1);
    EXPECT_TRUE(control<QCheckBox>(news, 1228)->isChecked());
    EXPECT_EQ(control<QComboBox>(news, 1229)->currentText(), QStringLiteral("7"));
    EXPECT_TRUE(control<QComboBox>(news, 1229)->isEnabled());
    EXPECT_TRUE(control<QCheckBox>(watches, 1221)->isChecked());
    for (int id : {1227, 1228, 1229})
        EXPECT_FALSE(control<QWidget>(watches, id)->isEnabled()) << id;
    EXPECT_EQ(control<QComboBox>(pod, 1212)->currentText(), QStringLiteral("20MB"));
    EXPECT_FALSE(control<QComboBox>(pod, 1212)->isEnabled());
    EXPECT_EQ(control<QComboBox>(playlist, 1225)->currentText(), QStringLiteral("3+"));
    EXPECT_EQ(control<QComboBox>(library, 1223)->currentText(), QStringLiteral("PDF"));

    // The check boxes switch their lists.
    control<QCheckBox>(news, 1228)->click();
    EXPECT_FALSE(control<QComboBox>(news, 1229)->isEnabled());
    control<QCheckBox>(watches, 1221)->click();
    EXPECT_TRUE(control<QComboBox>(watches, 1227)->isEnabled());
    EXPECT_FALSE(control<QComboBox>(watches, 1229)->isEnabled()); // its day box is unchecked
    control<QCheckBox>(pod, 1211)->click();
    EXPECT_TRUE(control<QComboBox>(pod, 1212)->isEnabled());
    control<QCheckBox>(pod, 1221)->click();
    for (int id : {1227, 1228, 1229, 1211, 1212})
        EXPECT_FALSE(control<QWidget>(pod, id)->isEnabled()) << id;
    control<QCheckBox>(pod, 1221)->click();
    EXPECT_TRUE(control<QComboBox>(pod, 1212)->isEnabled());
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
    pick(control<QComboBox>(pod, 1212), 1); // "1MB"
    pick(control<QComboBox>(playlist, 1225), 0);
    pick(control<QComboBox>(library, 1223), 2); // "Word"
    pick(control<QComboBox>(device, 1217), 4);  // "50%"

    // A value changed behind the dialog on a page nobody touched stays as it is.
    s.GPLSNotSync = 0;
    dialog.accept();
    EXPECT_EQ(s.GRSSSyncCount, 30);
    EXPECT_EQ(s.GRSSIsSyncDay, 0);
    EXPECT_EQ(s.GRSSSyncDay, 7);
    EXPECT_EQ(s.GWCHNotSync, 0);
    EXPECT_EQ(s.GPODIsSyncSize, 1);
    EXPECT_EQ(s.GPODSyncSize, 1024);
    EXPECT_EQ(s.GPLSSyncRating, 0);
    EXPECT_EQ(s.GRPTSyncKind, QStringLiteral("doc"));
    EXPECT_EQ(s.GDEVReservePercent, 50);
    EXPECT_EQ(s.GDEVSyncDevice, devsync::DEVICE_ANDROID);
    EXPECT_TRUE(boxes.shown.isEmpty());

    // Read back from the file.
    s.GPODSyncSize = 1;
    s.GRPTSyncKind = QStringLiteral("x");
    s.GDEVReservePercent = 1;
    ASSERT_TRUE(core::GetConfigDataManager()->LoadAll());
    EXPECT_EQ(s.GPODSyncSize, 1024);
    EXPECT_EQ(s.GRPTSyncKind, QStringLiteral("doc"));
    EXPECT_EQ(s.GDEVReservePercent, 50);
    EXPECT_EQ(s.GRSSIsSyncDay, 0);

    // Apply, then Cancel: what Apply stored stays.
    CDialogSyncSetup again;
    pick(control<QComboBox>(again.Page(3), 1212), 0); // "500KB"
    again.ApplyButton()->click();
    EXPECT_FALSE(again.ApplyButton()->isEnabled());
    again.reject();
    EXPECT_EQ(s.GPODSyncSize, 500);
    ASSERT_TRUE(core::GetConfigDataManager()->LoadAll());
    EXPECT_EQ(s.GPODSyncSize, 500);
}

TEST_F(SyncSetup, ASettingsFileThatCannotBeWrittenIsSaidSoAndTheValuesStay)
{
    const QString file = platform::registry::currentUserFile();
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file belongs
    CDialogSyncSetup dialog;
    control<QCheckBox>(dialog.Page(1), 1221)->click();
    EXPECT_FALSE(dialog.OnApply());
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("1|%1|%2").arg(LoadText(32600), LoadText(30970).arg(file))});
    EXPECT_EQ(core::settings().sync.GRSSNotSync, 1);
    QDir(file).removeRecursively();
}

// The look-up asks Windows Mobile first (unavailable here), then the Android device behind the
// real adb client, with the reserve chosen on the page; red when the reserve exceeds the free
// space; without a device the error box.
TEST_F(SyncSetup, TheDeviceSpaceComesFromTheDeviceThatAnswers)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    std::vector<int> asked;
    CDialogSyncSetupDevice::SetRemoterFactory([&](int kind) {
        asked.push_back(kind);
        return devsync::SyncManager::CreateRemoter(kind);
    });
    synctest::AdbDevice device(home().path(QStringLiteral("device")));
    device.server.totalKb = 1000 * 1024; // 1000 MB
    device.server.freeKb = 400 * 1024;
    CDialogSyncSetup dialog;
    auto* page = static_cast<CDialogSyncSetupDevice*>(dialog.Page(0));
    pick(control<QComboBox>(page, 1217), 4); // "50%", not yet stored
    QString reserved, free;
    bool red = false;
    coreuitest::whenModal<CDialogSyncStorageLookUp>([&](CDialogSyncStorageLookUp* d) {
        reserved = d->ReservedText();
        free = d->FreeText();
        red = d->FreeInRed();
        EXPECT_EQ(d->windowTitle(), LoadText(32612));
        EXPECT_TRUE(d->grab().save(shotPath(QStringLiteral("sync_device_space"))));
        // The box stays up a while, as a user reads it: the page's poll of the finished look-up
        // must not tick on meanwhile.
        QTest::qWait(100);
        d->accept();
    });
    page->OnCheckDeviceSpace();
    EXPECT_EQ(asked, (std::vector<int>{devsync::DEVICE_WINCE, devsync::DEVICE_ANDROID}));
    EXPECT_EQ(reserved, QStringLiteral("500 MB / 1000 MB"));
    EXPECT_EQ(free, QStringLiteral("400 MB"));
    EXPECT_TRUE(red);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(core::settings().sync.GDEVReservePercent, 10);

    // No device answers: the box.
    asked.clear();
    device.server.offline = true;
    page->OnCheckDeviceSpace();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("1|%1|%2").arg(LoadText(32201), LoadText(32203))});
}

TEST(SyncStorageLookUp, RedOnlyWhenTheReserveExceedsTheFreeSpace)
{
    const std::uint64_t mb = 1048576;
    const struct {
        std::uint64_t total, free;
        int percent;
        const char* reserved;
        const char* freeText;
        bool red;
    } cases[] = {
        {1000 * mb, 400 * mb, 50, "500 MB / 1000 MB", "400 MB", true},
        {1000 * mb, 500 * mb, 50, "500 MB / 1000 MB", "500 MB", false},
        {0, 0, 10, "0 MB / 0 MB", "0 MB", false},
        {1536 * mb + 1, 100 * mb, 10, "153 MB / 1536 MB", "100 MB", true},
    };
    for (const auto& c : cases) {
        CDialogSyncStorageLookUp d(c.total, c.free, c.percent);
        EXPECT_EQ(d.ReservedText(), QLatin1String(c.reserved));
        EXPECT_EQ(d.FreeText(), QLatin1String(c.freeText));
        EXPECT_EQ(d.FreeInRed(), c.red) << c.reserved;
    }
}

TEST(SyncStorageLookUp, TheBoxIsWideEnoughForItsWholeTitle)
{
    CDialogSyncStorageLookUp d(1000 * 1048576ull, 400 * 1048576ull, 50);
    d.show();
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The title in a title bar's bold font beside an icon and three buttons of about 24 pixels.
    const int title = QFontMetrics(bold).horizontalAdvance(LoadText(32612)) + 4 * 24;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_GE(d.width(), title);
    EXPECT_GE(d.minimumWidth(), title) << "and stays so when the user narrows it";
    EXPECT_TRUE(d.grab().save(shotPath(QStringLiteral("sync_storage_lookup"))));
}

// Pictures of what a sync shows: the sync-type questions, the main window's confirmation, the
// progress box while a file is copied, and the box of every failure that has one.
TEST(SyncScreenshots, QuestionsProgressAndErrorBoxes)
{
    const auto shoot = [](int style, const QString& title, const QString& content, const std::vector<core::DialogButton>& buttons,
                          const QString& name) {
        CBasicDialog box;
        box.SetStyle(style);
        box.SetTitle(title);
        box.SetContent(content);
        for (const auto& b : buttons)
            box.AddCustomButton(b.id, b.text);
        coreuitest::whenModal<CBasicDialog>([name](CBasicDialog* d) {
            EXPECT_TRUE(d->grab().save(shotPath(name)));
            d->done(-1);
        });
        box.DoModal();
    };
    const auto link = [](int caption, int note) { return LoadText(caption) + QLatin1Char('\n') + LoadText(note); };
    shoot(6, LoadText(6798), LoadText(6779).replace(QLatin1String("%s"), QStringLiteral("Tech")),
          {{3005, link(6783, 6784)}, {3006, link(6785, 6786)}, {3007, link(6787, 6788)}, {2, LoadText(3005)}}, QStringLiteral("sync_type_news"));
    shoot(6, LoadText(6798), LoadText(6782), {{3005, link(6793, 6794)}, {3006, link(6768, 6792)}, {2, LoadText(3005)}},
          QStringLiteral("sync_type_library"));
    shoot(2, LoadText(6775), QStringLiteral("%1\n\n%2\n\n%3").arg(LoadText(6773), LoadText(6774), LoadText(9985)),
          {{core::IDC_BASICDIALOG_OK, LoadText(3001)}, {3157, LoadText(6771)}, {core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}},
          QStringLiteral("sync_confirmation"));

    // Mid-sync: the second of three channels, a file on its way.
    devsync::SyncDataPack pack;
    for (const char* t : {"Alpha", "Beta", "Gamma"}) {
        auto r = std::make_unique<devsync::SyncChannel>(devsync::SYNC_KIND_NEWS_CHANNEL);
        r->SetTitle(QLatin1String(t));
        pack.AddChannel(std::move(r));
    }
    SyncProgressDlg progress(pack, 10000 / 3);
    QMetaObject::invokeMethod(&progress, [&] {
        devsync::SyncVariant first;
        first.record = pack.NewsChannels().at(0).get();
        progress.Notify(devsync::SYNC_EVENT_CHANNEL_START, &first);
        progress.Notify(devsync::SYNC_EVENT_STEP_DONE, nullptr);
        devsync::SyncVariant channel;
        channel.record = pack.NewsChannels().at(1).get();
        progress.Notify(devsync::SYNC_EVENT_CHANNEL_START, &channel);
        devsync::SyncVariant file;
        file.text = QStringLiteral("Episode one.mp3");
        progress.Notify(devsync::SYNC_EVENT_FILE, &file);
        QMetaObject::invokeMethod(&progress, [&] {
            EXPECT_TRUE(progress.grab().save(shotPath(QStringLiteral("sync_progress_file"))));
            progress.Notify(devsync::SYNC_EVENT_ALL_DONE, nullptr);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    progress.RunModal();

    int shots = 0;
    for (int code = 0; code <= 25; ++code) {
        QString title, text;
        bool alert = false;
        if (!devsync::SyncManager::SyncErrorBox(code, QStringLiteral("Episode one.mp3"), &title, &text, &alert))
            continue;
        shoot(alert ? 1 : 4, title, text, {}, QStringLiteral("sync_error_%1").arg(code));
        ++shots;
    }
    EXPECT_EQ(shots, 13);

    // The one box at the end of a run: what arrived, and on a failure what did not and why.
    devsync::SyncDataPack done;
    done.tally = {3, 2, 4, 1, 52428800};
    done.SetFailedFile(QStringLiteral("Episode one.mp3"));
    done.SetFailureReason(QStringLiteral("adb push: adb: error: failed to copy 'ep1.mp3': No space left on device"));
    for (const int code : {0, int(devsync::SYNC_ERROR_TRANSFER)}) {
        done.resultCode = code;
        QString title, text;
        int style = 4;
        devsync::SyncManager::SyncResultBox(done, &title, &text, &style);
        EXPECT_EQ(text.contains(done.GetFailureReason()), code != 0);
        EXPECT_TRUE(text.contains(LoadText(32222).arg(QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("1"),
                                                      QStringLiteral("50.000 MB"))));
        shoot(style, title, text, {}, QStringLiteral("sync_result_%1").arg(code));
    }
}
