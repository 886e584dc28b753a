// The search properties and theme control dialogs, and renders of the options sheet's pages and
// of both dialogs.
#include "search/search_order.h"
#include "shell/dialog_rss08.h"
#include "shell/dialog_setup_properties.h"
#include "shell/main_window_messages.h"
#include "shell/theme_control_dlg.h"
#include "tests/shell/main_frame_fixtures.h"
#include "tests/support/render_checks.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>

using namespace shell;
using namespace mainframetest;

namespace {

// A host that also records the plain message boxes.
class RecordingHost : public ScriptedHost {
public:
    // Caption and text are joined with a bar, so that one string comparison covers both.
    void systemMessageBox(const QString& caption, const QString& text) override { plain << caption + "|" + text; }
    QStringList plain;
};

// The main window as the theme dialog finds it: a receiver named "Zemtu2" that logs messages.
struct FakeMainWindow {
    // Logs each message as "id:wParam" and adds the text only for WM_COPYDATA, whose payload is
    // read as a QString; a skin message thus reads "74:0:blue.qss". The handler captures this
    // object, so it must not be copied or moved while the receiver is registered.
    FakeMainWindow()
        : receiver([this](const platform::Message& m) -> platform::MsgResult {
              QString entry = QString::number(m.id) + ":" + QString::number(m.wParam);
              if (m.id == WM_COPYDATA && m.payload)
                  entry += ":" + *std::static_pointer_cast<QString>(m.payload);
              log << entry;
              return 1;
          })
    {
        receiver.registerName(QStringLiteral("Zemtu2"));
    }
    // Declared before the receiver so that it is destroyed after it; the handler writes to this
    // list.
    QStringList log;
    platform::Receiver receiver;
};

// Saves the window's picture and checks it shows its caption and the pack's texts of the ids.
void shoot(QWidget* w, const QString& name, int titleId, std::initializer_list<int> textIds)
{
    w->show();
    // Lets the event loop run, so that the window is laid out and painted before its picture is
    // taken.
    QTest::qWait(50);
    testsupport::RenderExpect expect;
    expect.title = LoadText(titleId);
    for (int id : textIds)
        expect.texts << LoadText(id);
    testsupport::checkRender(w, QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots"), QStringLiteral("shell_") + name, expect);
}

} // namespace

TEST_F(MainFrameTest, SearchPropertiesSortTheListsAndStoreWhatIsChosen)
{
    // With this country the web list offers Google, bing and Baidu, whereas the options sheet test
    // gets Yandex with 2968.
    core::settings().general.SearchEngineCountry = 2907;
    core::settings().general.SearchEngineLanguage = 2803;
    core::settings().searchHistory.SDSPSEQ = QStringLiteral("GBM");
    core::settings().searchHistory.SDSPSEQNEWS = QStringLiteral("GYM");
    CDialogRss08 dialog;
    QComboBox* country = dialog.Combo(162);
    QComboBox* language = dialog.Combo(32972);
    ASSERT_EQ(country->count(), 25);
    ASSERT_EQ(language->count(), 31);
    // Each entry must be strictly less than the next, which also rules out two equal names. As the
    // order follows the shown text, entries are found by their data further down and not by a
    // fixed index.
    for (QComboBox* list : {country, language})
        for (int i = 1; i < list->count(); ++i)
            EXPECT_LT(QString::compare(list->itemText(i - 1), list->itemText(i)), 0) << list->itemText(i).toStdString();
    // The country list is filled and usable but hidden. isVisibleTo answers this although the
    // dialog itself has not been shown.
    EXPECT_FALSE(country->isVisibleTo(&dialog));
    EXPECT_EQ(country->currentData().toInt(), 2907);
    EXPECT_EQ(language->currentData().toInt(), 2803);
    // Here M stands for bing and B for Baidu: entry 0 is GMB, so the stored GBM is found at entry
    // 1.
    EXPECT_EQ(dialog.Combo(32970)->itemText(0), QStringLiteral("Google/bing/Baidu"));
    EXPECT_EQ(dialog.Combo(32970)->currentIndex(), 1);
    EXPECT_EQ(dialog.Combo(35235)->currentText(), QStringLiteral("Google/Yahoo/bing"));
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());

    // No selection leaves the setting alone; the orders are written as the options sheet does.
    country->setCurrentIndex(-1);
    language->setCurrentIndex(language->findData(2810));
    emit language->activated(language->currentIndex());
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
    // Needs no activated signal, since the language pick has already enabled Apply, and Apply
    // reads the combos as they stand. Entry 5 is Baidu/bing/Google, written as BMG.
    dialog.Combo(32970)->setCurrentIndex(5);
    dialog.ApplyButton()->click();
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
    EXPECT_EQ(core::settings().general.SearchEngineCountry, 2907);
    EXPECT_EQ(core::settings().general.SearchEngineLanguage, 2810);
    EXPECT_EQ(core::settings().searchHistory.SDSPSEQ.get(), QStringLiteral("BMG"));
    EXPECT_EQ(core::settings().searchHistory.SDSPSEQNEWS.get(), QStringLiteral("GYM"));
    core::settings().general.SearchEngineCountry = 2924;
}

TEST_F(MainFrameTest, ThemeControlSendsItsMessagesToTheMainWindow)
{
    RecordingHost plainHost;
    // The host is installed by pointer and plainHost is a local, so the fixture's host has to be
    // put back at the end of the test.
    core::setDialogHost(&plainHost);
    {
        // No main window: the plain box, nothing sent.
        CThemeControlDlg dialog;
        dialog.OnSetBarTheme();
        EXPECT_EQ(plainHost.plain, QStringList{QStringLiteral("錯誤|找不到 zemtu 程式")});
    }
    plainHost.plain.clear();
    // Created only now, because registering the name is what lets the dialog find a main window.
    FakeMainWindow main;
    CThemeControlDlg dialog;
    // Empties whatever the dialog listed on its own, so the missing choice does not depend on the
    // skins installed.
    dialog.SkinList()->clear();
    dialog.OnSetSkin();
    EXPECT_EQ(plainHost.plain, QStringList{QStringLiteral("錯誤|請選擇一個 skin 檔")});
    EXPECT_TRUE(main.log.isEmpty());
    // With an empty list, OK sends only the two themes.
    dialog.BarThemes()->button(4)->setChecked(true);
    dialog.PaneThemes()->button(9)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(main.log, (QStringList{QStringLiteral("1124:4"), QStringLiteral("1125:9")}));

    // With an entry in the list, OK sends the skin name and its follow-up message before the two
    // themes. The order is part of the check, as the whole log is compared.
    main.log.clear();
    dialog.SkinList()->addItem(QStringLiteral("blue.qss"));
    dialog.accept();
    EXPECT_EQ(main.log, (QStringList{QStringLiteral("74:0:blue.qss"), QStringLiteral("1126:0"), QStringLiteral("1124:4"),
                                     QStringLiteral("1125:9")}));
    // Reload lists the base names of the styles folders.
    dialog.OnReloadSkins();
    // The hand-added blue.qss must be gone: were it kept, the count would be one more than the
    // scan finds.
    EXPECT_EQ(dialog.SkinList()->count(), CMainFrame::ScanSkins().size());
    core::setDialogHost(&host);
}

TEST_F(MainFrameTest, RendersOfTheOptionsPagesAndTheDialogs)
{
    CDialogSetupProperties sheet;
    struct Page {
        const char* name;
        std::initializer_list<int> texts;
    };
    // Listed in tab order, since the loop below uses the same index for the tab and for its texts.
    const Page pages[] = {
        {"options_general", {4112, 3001, 3005, 3003, 4167, 4133, 31413, 9992, 9993, 9994, 9999, 9998, 10002, 10003, 10004, 10005}},
        {"options_news", {2550, 3001, 4167, 4048, 4049, 4050, 4051, 3100, 3101, 4052, 4053, 4056, 4057}},
        {"options_podcast", {33110, 3001, 4167, 4048, 4146, 4049, 4050, 4147, 4148, 1451, 4057, 4282, 4283}},
        {"options_search", {2551, 3001, 4066, 4067}},
    };
    for (int i = 0; i < 4; ++i) {
        sheet.Tabs()->setCurrentIndex(i);
        // The caption id is the same for the four pictures because the pages share the sheet's
        // window; only the texts change with the tab.
        shoot(&sheet, QString::fromLatin1(pages[i].name), 4171, pages[i].texts);
    }
    sheet.hide();
    CDialogRss08 order;
    shoot(&order, QStringLiteral("search_properties"), 4062, {4066, 4067, 31630, 31631, 31632, 31633, 3001, 3005, 3003});
    order.hide();
    CThemeControlDlg theme;
    shoot(&theme, QStringLiteral("theme_control"), 31620, {31621, 31622, 31623, 31624, 31625, 3001, 3005});
    theme.hide();
}
