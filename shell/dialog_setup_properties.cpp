/*
 * Runs the options sheet, whose four tabs edit general, news, podcast and search settings. Each
 * page fills its controls from the shared settings in its constructor and writes them back in
 * Store; RestoreDefaults changes the controls alone. A change by the user calls SetModified, which
 * flags the page and enables the sheet's Apply button. OK and Apply run OnApply, which stores the
 * flagged pages and then has the configuration manager save. The search orders are stored by a
 * function that also reloads the search options and sorts open results again when an order
 * changed.
 */
#include "shell/dialog_setup_properties.h"

#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/module_version.h"
#include "core/registry_helpers.h"
#include "core/settings.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "search/search_order.h"
#include "shell/firstrun/wizard_page.h" // LoadPngResource
#include "shell/main_frame.h"
#include "ui/control_id.h"
#include "ui/update_interval.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace shell {

namespace {

template <typename W>
W* withId(W* widget, int id)
{
    setControlId(widget, id);
    widget->setObjectName(QString::number(id));
    return widget;
}

QGroupBox* group(int id, const QString& title, QWidget* parent)
{
    return withId(new QGroupBox(title, parent), id);
}

// Resetting controls from code emits none of the user signals the page listens to, so SetModified
// is called by hand. The settings themselves change later, when OK or Apply stores the page.
QPushButton* restoreButton(SetupPage* page)
{
    auto* button = new QPushButton(LoadText(4313), page);
    button->setObjectName(QStringLiteral("restore"));
    QObject::connect(button, &QPushButton::clicked, page, [page] {
        page->RestoreDefaults();
        page->SetModified();
    });
    return button;
}

// clicked follows a user's click and not setChecked, so loading values does not mark the page.
void markOnChange(SetupPage* page, QCheckBox* box)
{
    QObject::connect(box, &QCheckBox::clicked, page, &SetupPage::SetModified);
}

void markOnChange(SetupPage* page, QRadioButton* radio)
{
    QObject::connect(radio, &QRadioButton::clicked, page, &SetupPage::SetModified);
}

void markOnChange(SetupPage* page, QComboBox* combo)
{
    // A selection the user makes (programmatic fills do not count).
    QObject::connect(combo, &QComboBox::activated, page, &SetupPage::SetModified);
}

// Called last by a page's constructor, as the closing stretch takes the remaining height and keeps
// the groups at the top.
void addRestore(QVBoxLayout* layout, SetupPage* page)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(restoreButton(page));
    layout->addLayout(row);
    layout->addStretch();
}

void fillOrderCombo(QComboBox* combo, const QStringList& entries, int index)
{
    combo->clear();
    combo->addItems(entries);
    combo->setCurrentIndex(index);
}

} // namespace

// The entry order has to agree with UpdateIntervalToIndex and ComboIndexToMinutes, because the
// index is the sole link between an entry and its minutes. A new or moved entry needs both
// functions changed as well.
void FillIntervalCombo(QComboBox* combo, int minutes)
{
    combo->clear();
    combo->addItems({LoadText(3105), LoadText(3106), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                     QStringLiteral("8"), QStringLiteral("12")});
    combo->setCurrentIndex(coreui::UpdateIntervalToIndex(minutes));
}

// Selects by text, not by position: 200 finds "200" at index 3, and 0 or less finds the first
// entry. A value that no entry begins with, such as 75, leaves the list without a selection.
void FillKeepCombo(QComboBox* combo, int maxAmount)
{
    combo->clear();
    combo->addItems({LoadText(3102), QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("200"),
                     QStringLiteral("300"), QStringLiteral("500"), QStringLiteral("1000")});
    const QString text = maxAmount <= 0 ? LoadText(3102) : QString::number(maxAmount);
    // The list's prefix search: the first entry that begins with the text, case ignored.
    int found = -1;
    // Since the match is by prefix, "50" has to stand above "500" and "100" above "1000";
    // otherwise a stored 50 would select 500.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            found = i;
            break;
        }
    }
    combo->setCurrentIndex(found);
}

// Reads the value from the text rather than the index, so the entries have to stay plain numbers
// apart from the one of text 3102, which stands for 0.
int KeepComboValue(const QComboBox* combo)
{
    const QString text = combo->currentIndex() < 0 ? QString() : combo->currentText();
    if (text == LoadText(3102))
        return 0;
    return text.toInt(); // empty text gives 0
}

// ---- page base ----

SetupPage::SetupPage(CDialogSetupProperties* sheet) : QWidget(nullptr), m_sheet(sheet) {}

// The flag decides whether OnApply stores this page. The checks allow for a page without a sheet
// or a sheet whose button does not exist yet.
void SetupPage::SetModified()
{
    m_modified = true;
    if (m_sheet && m_sheet->ApplyButton())
        m_sheet->ApplyButton()->setEnabled(true);
}

// ---- General ----

CDialogSetupProperties01::CDialogSetupProperties01(CDialogSetupProperties* sheet) : SetupPage(sheet)
{
    withId(this, 545);
    auto* layout = new QVBoxLayout(this);

    auto* update = group(143, LoadText(4167), this);
    auto* updateLayout = new QVBoxLayout(update);
    m_notice = withId(new QCheckBox(LoadText(4133), update), 1153);
    updateLayout->addWidget(m_notice);
    // The installation's codes and languages go to the online service only with this consent.
    m_usageData = new QCheckBox(LoadText(31413), update);
    m_usageData->setObjectName(QStringLiteral("sendUsageData"));
    updateLayout->addWidget(m_usageData);
    layout->addWidget(update);

    auto* compress = group(1239, LoadText(9992), this);
    auto* compressLayout = new QGridLayout(compress);
    compressLayout->addWidget(withId(new QLabel(LoadText(9993), compress), 1240), 0, 0);
    m_reorganize = withId(new QComboBox(compress), 1241);
    m_reorganize->addItems({QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("200")});
    compressLayout->addWidget(m_reorganize, 0, 1);
    m_compressNow = withId(new QCheckBox(LoadText(9994), compress), 1242);
    compressLayout->addWidget(m_compressNow, 1, 0, 1, 2);
    layout->addWidget(compress);

    auto* program = group(1248, LoadText(9999), this);
    auto* programLayout = new QHBoxLayout(program);
    auto* setDefault = withId(new QPushButton(LoadText(9998), program), 1247);
    // Its picture, a 16 x 16 image of the program's own.
    if (QImage picture; LoadPngResource(597, picture, true)) {
        setDefault->setIcon(QIcon(QPixmap::fromImage(picture)));
        setDefault->setIconSize(QSize(16, 16));
    }
    connect(setDefault, &QPushButton::clicked, this, &CDialogSetupProperties01::OnSetDefaultProgram);
    programLayout->addWidget(setDefault);
    programLayout->addStretch();
    layout->addWidget(program);

    auto* browser = group(1249, LoadText(10002), this);
    auto* browserLayout = new QVBoxLayout(browser);
    m_emulation = withId(new QCheckBox(LoadText(10003), browser), 1250);
    m_gpu = withId(new QCheckBox(LoadText(10004), browser), 1251);
    auto* note = withId(new QLabel(LoadText(10005), browser), 1252);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #0000ff; background: transparent;"));
    browserLayout->addWidget(m_emulation);
    browserLayout->addWidget(m_gpu);
    browserLayout->addWidget(note);
    layout->addWidget(browser);
    addRestore(layout, this);

    // Open.
    const core::Settings& s = core::settings();
    // Just the value 1 ticks this box, while the next one is ticked by any value but 0.
    m_notice->setChecked(s.rss.UPTNOTIFY == 1);
    m_usageData->setChecked(s.general.SendUsageData != 0);
    const int count = s.general.ReorganizeCount;
    // A stored count other than 50 and 200 shows the middle entry: 75 appears as 100. The setting
    // keeps 75 until the page is marked and stored.
    m_reorganize->setCurrentIndex(count == 50 ? 0 : count == 200 ? 2 : 1);
    m_compressNow->setChecked(CMainFrame::CompressAtExit());
    int emulation = 0;
    core::GetBrowserEmulation(emulation);
    m_emulation->setChecked(emulation != 0);
    int gpu = 0;
    core::GetGpuRendering(gpu);
    m_gpu->setChecked(gpu != 0);
    QString version;
    core::GetIEVersion(version);
    // The box is usable from major version 9 on. Disabling it does not clear its tick, and Store
    // writes the tick in either case.
    m_gpu->setEnabled(core::MajorVersion(version) >= 9);

    for (QCheckBox* box : {m_notice, m_usageData, m_compressNow, m_emulation, m_gpu})
        markOnChange(this, box);
    markOnChange(this, m_reorganize);
}

// Writes part of the page into the settings object, which OnApply saves afterwards; the last three
// values go through setters of their own instead.
void CDialogSetupProperties01::Store()
{
    core::Settings& s = core::settings();
    s.rss.UPTNOTIFY = m_notice->isChecked() ? 1 : 0;
    s.general.SendUsageData = m_usageData->isChecked() ? 1 : 0;
    const int index = m_reorganize->currentIndex();
    // The reverse of the choice in the constructor: 0 gives 50, 2 gives 200, and 1 or no selection
    // gives 100.
    s.general.ReorganizeCount = index == 0 ? 50 : index == 2 ? 200 : 100;
    CMainFrame::SetCompressAtExit(m_compressNow->isChecked());
    core::SetBrowserEmulation(m_emulation->isChecked() ? 1 : 0);
    core::SetGpuRendering(m_gpu->isChecked() ? 1 : 0);
}

void CDialogSetupProperties01::RestoreDefaults()
{
    m_notice->setChecked(true);
    // Consent has to come from the user, so the default is off.
    m_usageData->setChecked(false);
    m_reorganize->setCurrentIndex(1);
    m_compressNow->setChecked(false);
    m_emulation->setChecked(true);
    m_gpu->setChecked(false);
}

// Acts at once, without waiting for OK or Apply. The tool runs on its own, so the message tells
// whether it could be started and not whether the registration worked.
void CDialogSetupProperties01::OnSetDefaultProgram()
{
    const QString folder = platform::executablesFolder();
    // The version goes as an argument of its own: no quoting is needed without a shell.
    const bool started = platform::startDetachedProcess(platform::joinPath(folder, QStringLiteral("zemtuconfig")),
                                                        {QStringLiteral("/s"), core::GetProgramVersion()});
    if (started)
        core::dialogHost().showBox(4, LoadText(9999), LoadText(10000));
    else
        core::dialogHost().showBox(1, LoadText(9999), LoadText(10001));
}

// ---- News ----

CDialogSetupProperties02::CDialogSetupProperties02(CDialogSetupProperties* sheet) : SetupPage(sheet)
{
    withId(this, 552);
    setWindowTitle(LoadText(4173));
    auto* layout = new QVBoxLayout(this);

    auto* update = group(1106, LoadText(4167), this);
    auto* updateLayout = new QVBoxLayout(update);
    m_refreshAtStart = withId(new QCheckBox(LoadText(4048), update), 1070);
    updateLayout->addWidget(m_refreshAtStart);
    layout->addWidget(update);

    auto* period = group(1107, LoadText(4049), this);
    auto* periodLayout = new QHBoxLayout(period);
    periodLayout->addWidget(withId(new QLabel(LoadText(4050), period), 1109));
    m_interval = withId(new QComboBox(period), 1101);
    periodLayout->addWidget(m_interval);
    periodLayout->addStretch();
    layout->addWidget(period);

    auto* offline = group(1108, LoadText(4051), this);
    auto* offlineLayout = new QGridLayout(offline);
    // Both buttons have the same parent, which makes them exclude each other; moving one to
    // another group would end that.
    m_preloadYes = withId(new QRadioButton(LoadText(3100), offline), 1105);
    m_preloadNo = withId(new QRadioButton(LoadText(3101), offline), 1104);
    auto* yesNote = withId(new QLabel(LoadText(4052), offline), 1110);
    auto* noNote = withId(new QLabel(LoadText(4053), offline), 1111);
    yesNote->setWordWrap(true);
    noNote->setWordWrap(true);
    offlineLayout->addWidget(m_preloadYes, 0, 0);
    offlineLayout->addWidget(yesNote, 0, 1);
    offlineLayout->addWidget(m_preloadNo, 1, 0);
    offlineLayout->addWidget(noNote, 1, 1);
    offlineLayout->setColumnStretch(1, 1);
    layout->addWidget(offline);

    auto* capacity = group(1114, LoadText(4056), this);
    auto* capacityLayout = new QHBoxLayout(capacity);
    capacityLayout->addWidget(withId(new QLabel(LoadText(4057), capacity), 275));
    m_keep = withId(new QComboBox(capacity), 1049);
    capacityLayout->addWidget(m_keep);
    capacityLayout->addStretch();
    layout->addWidget(capacity);
    addRestore(layout, this);

    const core::RssSettings& rss = core::settings().rss;
    // These flags are tested against 1: a PRELOAD of any other value selects the "no" button, so
    // one of the two is chosen from the start.
    m_refreshAtStart->setChecked(rss.UPTALL == 1);
    (rss.PRELOAD == 1 ? m_preloadYes : m_preloadNo)->setChecked(true);
    FillIntervalCombo(m_interval, rss.AUTOUPT);
    FillKeepCombo(m_keep, rss.MAXAMT);

    markOnChange(this, m_refreshAtStart);
    markOnChange(this, m_preloadYes);
    markOnChange(this, m_preloadNo);
    markOnChange(this, m_interval);
    markOnChange(this, m_keep);
}

void CDialogSetupProperties02::Store()
{
    core::RssSettings& rss = core::settings().rss;
    rss.UPTALL = m_refreshAtStart->isChecked() ? 1 : 0;
    if (m_preloadNo->isChecked())
        rss.PRELOAD = 0;
    if (m_preloadYes->isChecked())
        rss.PRELOAD = 1;
    const int minutes = coreui::ComboIndexToMinutes(m_interval->currentIndex());
    // Without this test a repeated OK or Apply would restart the timer although the interval is
    // the same. The setting is assigned before the call so that the timer counts with the new
    // value.
    if (minutes != rss.AUTOUPT) {
        rss.AUTOUPT = minutes;
        // The main window's timer counts from now with the new interval (none for 0).
        if (CMainFrame* main = CMainFrame::Instance())
            main->FullRefreshStarted();
    }
    rss.MAXAMT = KeepComboValue(m_keep);
}

void CDialogSetupProperties02::RestoreDefaults()
{
    m_refreshAtStart->setChecked(true);
    m_interval->setCurrentIndex(coreui::UpdateIntervalToIndex(0));
    m_preloadYes->setChecked(false);
    // This line makes the change: an exclusive button that is checked cannot be cleared directly,
    // it gives way when another is checked.
    m_preloadNo->setChecked(true);
    FillKeepCombo(m_keep, 200);
}

// ---- Podcast ----

CDialogSetupProperties04::CDialogSetupProperties04(CDialogSetupProperties* sheet) : SetupPage(sheet)
{
    withId(this, 547);
    auto* layout = new QVBoxLayout(this);

    auto* update = group(143, LoadText(4167), this);
    auto* updateLayout = new QVBoxLayout(update);
    m_refreshAtStart = withId(new QCheckBox(LoadText(4048), update), 1071);
    m_autoDownload = withId(new QCheckBox(LoadText(4146), update), 1170);
    updateLayout->addWidget(m_refreshAtStart);
    updateLayout->addWidget(m_autoDownload);
    layout->addWidget(update);

    auto* period = group(234, LoadText(4049), this);
    auto* periodLayout = new QHBoxLayout(period);
    periodLayout->addWidget(withId(new QLabel(LoadText(4050), period), 239));
    m_interval = withId(new QComboBox(period), 1101);
    periodLayout->addWidget(m_interval);
    periodLayout->addStretch();
    layout->addWidget(period);

    auto* downloads = group(235, LoadText(4147), this);
    auto* downloadsLayout = new QHBoxLayout(downloads);
    downloadsLayout->addWidget(withId(new QLabel(LoadText(4148), downloads), 240));
    m_downloads = withId(new QComboBox(downloads), 1104);
    // The index is the stored number here, from 0 to 3, so DLMAX needs no conversion. Adding an
    // entry means widening the range test below.
    m_downloads->addItems({LoadText(3105), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    downloadsLayout->addWidget(m_downloads);
    downloadsLayout->addStretch();
    layout->addWidget(downloads);

    auto* capacity = group(1245, LoadText(1451), this);
    auto* capacityLayout = new QGridLayout(capacity);
    capacityLayout->addWidget(withId(new QLabel(LoadText(4057), capacity), 1246), 0, 0);
    m_keep = withId(new QComboBox(capacity), 1049);
    capacityLayout->addWidget(m_keep, 0, 1);
    m_purgeNews = withId(new QCheckBox(LoadText(4282), capacity), 1192);
    m_deleteFiles = withId(new QCheckBox(LoadText(4283), capacity), 1188);
    capacityLayout->addWidget(m_purgeNews, 1, 0, 1, 2);
    capacityLayout->addWidget(m_deleteFiles, 2, 0, 1, 2);
    capacityLayout->setColumnStretch(2, 1);
    layout->addWidget(capacity);
    addRestore(layout, this);

    const core::PodcastSettings& pod = core::settings().podcast;
    m_refreshAtStart->setChecked(pod.UPTALL == 1);
    m_autoDownload->setChecked(pod.AUTODL == 1);
    FillIntervalCombo(m_interval, pod.AUTOUPT);
    const int dlmax = pod.DLMAX;
    // A DLMAX of 5, for example, leaves the list without a selection; the setting stays as it is
    // unless the page is stored, and then becomes 1 if nothing was chosen.
    m_downloads->setCurrentIndex(dlmax >= 0 && dlmax <= 3 ? dlmax : -1);
    FillKeepCombo(m_keep, pod.MAXAMT);
    m_purgeNews->setChecked(pod.DLNEWS == 1);
    m_deleteFiles->setChecked(pod.DLFILES == 1);
    // The second option is open just while the first is ticked; the connection below keeps this up
    // as the user clicks.
    m_deleteFiles->setEnabled(m_purgeNews->isChecked());

    connect(m_purgeNews, &QCheckBox::clicked, this, [this] { m_deleteFiles->setEnabled(m_purgeNews->isChecked()); });
    for (QCheckBox* box : {m_refreshAtStart, m_autoDownload, m_purgeNews, m_deleteFiles})
        markOnChange(this, box);
    for (QComboBox* combo : {m_interval, m_downloads, m_keep})
        markOnChange(this, combo);
}

void CDialogSetupProperties04::Store()
{
    core::PodcastSettings& pod = core::settings().podcast;
    pod.UPTALL = m_refreshAtStart->isChecked() ? 1 : 0;
    pod.AUTODL = m_autoDownload->isChecked() ? 1 : 0;
    // A combo left without selection (a stored value out of range) writes the default, not -1.
    const int downloads = m_downloads->currentIndex();
    pod.DLMAX = downloads >= 0 ? downloads : 1;
    // The podcast frame takes the interval when it next arms its own timer.
    pod.AUTOUPT = coreui::ComboIndexToMinutes(m_interval->currentIndex());
    pod.MAXAMT = KeepComboValue(m_keep);
    pod.DLNEWS = m_purgeNews->isChecked() ? 1 : 0;
    // The tick is stored even while the box is disabled, so it shows again when the sheet is next
    // opened.
    pod.DLFILES = m_deleteFiles->isChecked() ? 1 : 0;
}

void CDialogSetupProperties04::RestoreDefaults()
{
    m_refreshAtStart->setChecked(true);
    m_autoDownload->setChecked(true);
    m_interval->setCurrentIndex(0);
    m_downloads->setCurrentIndex(1);
    FillKeepCombo(m_keep, 200);
    m_purgeNews->setChecked(true);
    m_deleteFiles->setChecked(true);
    // Needed because setChecked does not emit clicked, so the connection that normally updates
    // this state does not run here.
    m_deleteFiles->setEnabled(true);
}

// ---- Search ----

CDialogSetupProperties05::CDialogSetupProperties05(CDialogSetupProperties* sheet) : SetupPage(sheet)
{
    withId(this, 551);
    auto* layout = new QVBoxLayout(this);
    auto* box = group(143, LoadText(4066), this);
    auto* grid = new QGridLayout(box);
    grid->addWidget(withId(new QLabel(LoadText(4067), box), 234), 0, 0, 1, 2);
    const int rowLabels[] = {1435, 1436, 1437, 1438};
    // The addresses let one loop create the four lists and put them in their members. The row
    // decides label, list and ids together, so the arrays have to keep one order; the labels get
    // ids 35258 to 35261.
    QComboBox** combos[] = {&m_web, &m_news, &m_blog, &m_feed};
    const int comboIds[] = {32970, 35235, 35236, 35237};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(withId(new QLabel(LoadText(rowLabels[i]) + LoadText(33146), box), 35258 + i), i + 1, 0);
        *combos[i] = withId(new QComboBox(box), comboIds[i]);
        grid->addWidget(*combos[i], i + 1, 1);
        markOnChange(this, *combos[i]);
    }
    grid->setColumnStretch(2, 1);
    layout->addWidget(box);
    addRestore(layout, this);

    const core::SearchHistorySettings& sh = core::settings().searchHistory;
    fillOrderCombo(m_web, search::WebOrderEntries(core::settings().general.SearchEngineCountry, true),
                   search::OrderStringToIndex(sh.SDSPSEQ));
    fillOrderCombo(m_news, search::NewsOrderEntries(), search::NewsOrderToIndex(sh.SDSPSEQNEWS));
    fillOrderCombo(m_blog, search::BlogOrderEntries(), search::BlogOrderToIndex(sh.SDSPSEQBLOG));
    fillOrderCombo(m_feed, search::FeedOrderEntries(), search::FeedOrderToIndex(sh.SDSPSEQFEED));
}

void CDialogSetupProperties05::Store()
{
    StoreSearchOrders(m_web, m_news, m_blog, m_feed);
}

// The defaults are given as order strings and turned into indexes by the converter of each list,
// as in the constructor, so they do not depend on how the entries are arranged.
void CDialogSetupProperties05::RestoreDefaults()
{
    m_web->setCurrentIndex(search::OrderStringToIndex(QStringLiteral("GMY")));
    m_news->setCurrentIndex(search::NewsOrderToIndex(QStringLiteral("GMY")));
    m_blog->setCurrentIndex(search::BlogOrderToIndex(QStringLiteral("GIB")));
    m_feed->setCurrentIndex(search::FeedOrderToIndex(QStringLiteral("YRB")));
}

// Shared by the Search page and CDialogRss08, so both dialogs treat a new order alike. The caller
// still has to save the settings. The lists are expected to hold the entries of their own
// converter, as their index is all that is read.
void StoreSearchOrders(QComboBox* web, QComboBox* news, QComboBox* blog, QComboBox* feed)
{
    core::SearchHistorySettings& sh = core::settings().searchHistory;
    const QString before[] = {sh.SDSPSEQ, sh.SDSPSEQNEWS, sh.SDSPSEQBLOG, sh.SDSPSEQFEED};
    sh.SDSPSEQ = search::IndexToOrderString(web->currentIndex());
    sh.SDSPSEQNEWS = search::IndexToNewsOrder(news->currentIndex());
    sh.SDSPSEQBLOG = search::IndexToBlogOrder(blog->currentIndex());
    sh.SDSPSEQFEED = search::IndexToFeedOrder(feed->currentIndex());
    const search::SearchOrderHooks& hooks = search::searchOrderHooks();
    // Runs on every store, changed or not, and before the results are sorted again, so that
    // sorting comes after the reload. An unset hook is skipped.
    if (hooks.reloadOptions)
        hooks.reloadOptions();
    const QString after[] = {sh.SDSPSEQ, sh.SDSPSEQNEWS, sh.SDSPSEQBLOG, sh.SDSPSEQFEED};
    bool changed = false;
    // One difference is enough: a new blog order alone makes the third pair differ and sorts the
    // open results again. Equal strings do not trigger the sorting.
    for (int i = 0; i < 4; ++i)
        changed = changed || before[i] != after[i];
    if (changed && hooks.resortOpenResults)
        hooks.resortOpenResults();
}

// ---- the sheet ----

CDialogSetupProperties::CDialogSetupProperties(QWidget* parent) : QDialog(parent)
{
    withId(this, 534);
    setWindowTitle(LoadText(4171));
    auto* layout = new QVBoxLayout(this);
    m_tabs = withId(new QTabWidget(this), 1100);
    layout->addWidget(m_tabs);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = withId(new QPushButton(LoadText(3001), this), 1);
    m_cancel = withId(new QPushButton(LoadText(3005), this), 2);
    m_apply = withId(new QPushButton(LoadText(3003), this), 281);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);

    // The position in m_pages is also the tab index; SetPodcastAvailable relies on the podcast
    // page being at 2. The pages are created without a parent and get one from addTab.
    m_pages[0] = new CDialogSetupProperties01(this);
    m_pages[1] = new CDialogSetupProperties02(this);
    m_pages[2] = new CDialogSetupProperties04(this);
    m_pages[3] = new CDialogSetupProperties05(this);
    const int captions[] = {4112, 2550, 33110, 2551};
    for (int i = 0; i < 4; ++i)
        m_tabs->addTab(m_pages[i], LoadText(captions[i]));

    connect(m_ok, &QPushButton::clicked, this, &CDialogSetupProperties::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CDialogSetupProperties::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        OnApply();
        m_apply->setEnabled(false);
    });
    m_apply->setEnabled(false);
}

void CDialogSetupProperties::SetPodcastAvailable(bool available)
{
    m_tabs->setTabEnabled(2, available);
    m_tabs->setTabToolTip(2, available ? QString() : LoadText(32018));
}

bool CDialogSetupProperties::OnApply()
{
    // The modified flags stay set, so a later OK stores the same pages again (to the same values).
    for (SetupPage* page : m_pages) {
        // Unmarked pages are skipped, so values a list cannot show exactly survive an OK: a
        // ReorganizeCount of 75 is not turned into 100 by opening and closing the sheet.
        if (page->IsModified())
            page->Store();
    }
    // Saves even when no page was marked. The result tells of the save alone; by then the settings
    // in memory have been changed.
    if (core::GetConfigDataManager()->SaveAll())
        return true;
    core::dialogHost().showBox(1, LoadText(4171),
                               LoadText(30970).arg(platform::registry::currentUserFile()));
    return false;
}

void CDialogSetupProperties::accept()
{
    // The result is not used, since OnApply has reported a failure and the sheet closes in any
    // case.
    OnApply();
    QDialog::accept();
}

} // namespace shell
