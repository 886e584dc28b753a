/*
 * Builds the tabbed dialog of the sync settings and the small box that shows a device's space.
 * Each page's constructor fills its controls from core::settings().sync; a user's click or choice
 * then marks the page as changed and enables Apply. OK and Apply both go through OnApply, which
 * lets the changed pages write their controls back with OnOK and then saves the configuration. The
 * device page also queries a device on a second thread and waits for the answer in a local event
 * loop.
 */
#include "sync/views/sync_setup_dlg.h"
#include "ui/window_title_fit.h"

#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "platform/registry.h"
#include "sync/android_remoter.h"
#include "sync/sync_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <future>

using core::LoadText;

namespace coreui {

namespace {

// Control 1221 becomes "control_1221". The podcast page finds its inherited group box by such a
// name, so the pattern must match on both sides.
QString controlName(int id)
{
    return QStringLiteral("control_%1").arg(id);
}

// The library's kinds in list order, with their labels' text ids.
struct FileKind {
    // The key stored in the settings. The label beside it is a fixed name used for lookups, while
    // the text on screen comes from textId.
    const char* kind;
    const char* label;
    int textId;
};
// The order matters: the library page lists these after one leading entry, so table index i is
// list item i + 1.
constexpr FileKind kFileKinds[] = {
    {"html", "Html", 32619}, {"doc", "Word", 32620}, {"ppt", "PowerPoint", 32621},
    {"xls", "Excel", 32622}, {"pdf", "PDF", 32623},  {"txt", "TXT", 32624},
};

// The number a list item's text begins with (0 without one).
int leadingNumber(const QString& text)
{
    // "10%" gives 10 and "3+" gives 3. Without a leading digit the cut text is empty and toInt
    // returns 0.
    int i = 0;
    while (i < text.size() && text.at(i).isDigit())
        ++i;
    return text.left(i).toInt();
}

// Selects the item beginning with `prefix`, or none.
void selectBeginning(QComboBox* combo, const QString& prefix)
{
    // A missing item gives -1, which clears the selection; the pages' OnOK methods take that as a
    // sign to keep the stored value.
    combo->setCurrentIndex(FindItemBeginning(combo, prefix));
}

CDialogSyncSetupDevice::RemoterFactory& remoterFactory()
{
    // One factory shared by the whole program, created on first use. An empty one means that the
    // sync manager's own remoters are used.
    static CDialogSyncSetupDevice::RemoterFactory factory;
    return factory;
}

// The found flag tells a missing device from one that reports zero bytes.
struct SpaceAnswer {
    bool found = false;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

// Each kind in turn until one device answers; its transport is gone after each try.
SpaceAnswer queryDeviceSpace()
{
    SpaceAnswer answer;
    // Windows CE is tried before Android, and the first connected device ends the search, so a
    // second one is not asked.
    for (int kind : {devsync::DEVICE_WINCE, devsync::DEVICE_ANDROID}) {
        std::unique_ptr<devsync::Remoter> remoter =
            remoterFactory() ? remoterFactory()(kind) : devsync::SyncManager::CreateRemoter(kind);
        if (!remoter)
            continue;
        // Only the Android remoter has this timeout. It is held to at least one second, so a
        // setting of 0 becomes 1.
        if (auto* android = dynamic_cast<devsync::AndroidRemoter*>(remoter.get()))
            android->commandTimeout = std::chrono::seconds(std::max(1, int(core::settings().sync.GDEVCommandTimeout)));
        if (!remoter->Initialize())
            continue;
        // Here the transport is already initialized, so it is disconnected before the next kind is
        // tried.
        if (!remoter->IsDeviceConnected()) {
            remoter->Disconnect();
            continue;
        }
        // Both sizes are asked for the remoter's temp folder, so they describe the storage which
        // holds that folder.
        answer.total = remoter->GetTotalSpace(remoter->tempFolder);
        answer.free = remoter->GetFreeSpace(remoter->tempFolder);
        remoter->Disconnect();
        answer.found = true;
        return answer;
    }
    return answer;
}

} // namespace

// Maps "doc" to "Word". The comparison is exact, and any key outside the table, "all" among them,
// gives a null string.
QString FileKindToLabel(const QString& kind)
{
    for (const FileKind& k : kFileKinds) {
        if (kind == QLatin1String(k.kind))
            return QLatin1String(k.label);
    }
    return QString();
}

// The reverse lookup. It expects the table's fixed label, not the translated text shown in the
// list.
QString LabelToFileKind(const QString& label)
{
    for (const FileKind& k : kFileKinds) {
        if (label == QLatin1String(k.label))
            return QLatin1String(k.kind);
    }
    return QString();
}

// Returns the first match, so in lists where a short number is also the start of a longer one the
// short one must come first: "5" is found before "50", and "10" before "100".
int FindItemBeginning(const QComboBox* combo, const QString& prefix)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// ---- pages ----

SyncSetupPage::SyncSetupPage(CDialogSyncSetup* owner) : QWidget(nullptr), m_owner(owner) {}

// The flag decides whether OnApply asks this page to write its settings; without it, edits on the
// page would be skipped.
void SyncSetupPage::SetChanged()
{
    m_changed = true;
    m_owner->EnableApply();
}

// The watch methods use clicked and activated, which Qt emits for user actions but not for
// setChecked or setCurrentIndex. Filling the controls in a constructor therefore does not mark the
// page as changed, nor does it reach the Apply button before that exists.
void SyncSetupPage::watch(QCheckBox* box)
{
    connect(box, &QCheckBox::clicked, this, [this] { SetChanged(); });
}

void SyncSetupPage::watch(QRadioButton* button)
{
    connect(button, &QRadioButton::clicked, this, [this] { SetChanged(); });
}

void SyncSetupPage::watch(QComboBox* combo)
{
    connect(combo, &QComboBox::activated, this, [this] { SetChanged(); });
}

QCheckBox* SyncSetupPage::checkBox(int id, int textId)
{
    // The page is only the first parent: adding the box to a group's layout later moves it under
    // that group. The same holds for the lists and labels made below.
    auto* box = new QCheckBox(LoadText(textId), this);
    box->setObjectName(controlName(id));
    watch(box);
    return box;
}

QComboBox* SyncSetupPage::list(int id, const QStringList& items)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(controlName(id));
    combo->addItems(items);
    watch(combo);
    return combo;
}

QLabel* SyncSetupPage::label(int id, int textId)
{
    auto* l = new QLabel(LoadText(textId), this);
    l->setObjectName(controlName(id));
    return l;
}

// Device

CDialogSyncSetupDevice::CDialogSyncSetupDevice(CDialogSyncSetup* owner) : SyncSetupPage(owner)
{
    const core::SyncSettings& s = core::settings().sync;
    auto* layout = new QVBoxLayout(this);
    // The device kind stays in the settings, but its choice is not offered: Windows Mobile
    // devices cannot be reached on this system, so the sync always goes to an Android device.
    m_group = new QGroupBox(LoadText(32608), this);
    m_group->setObjectName(controlName(1213));
    auto* groupLayout = new QVBoxLayout(m_group);
    m_wince = new QRadioButton(LoadText(32609), m_group);
    m_wince->setObjectName(controlName(1214));
    m_android = new QRadioButton(LoadText(32610), m_group);
    m_android->setObjectName(controlName(1215));
    groupLayout->addWidget(m_wince);
    groupLayout->addWidget(m_android);
    // The hidden buttons are wired and filled like visible ones, because OnOK still reads the
    // device kind from them.
    watch(m_wince);
    watch(m_android);
    (s.GDEVSyncDevice != 0 ? m_android : m_wince)->setChecked(true);
    m_group->hide();
    layout->addWidget(m_group);

    auto* row = new QHBoxLayout;
    row->addWidget(label(1216, 32611));
    QStringList percents;
    // Offers the eight values from 10% to 80% in steps of ten.
    for (int p = 10; p <= 80; p += 10)
        percents << QStringLiteral("%1%").arg(p);
    m_reserve = list(1217, percents);
    // The percent sign is part of the prefix, so a stored 20 matches "20%" in full, while a stored
    // 1 matches nothing instead of picking "10%".
    selectBeginning(m_reserve, QStringLiteral("%1%").arg(int(s.GDEVReservePercent)));
    row->addWidget(m_reserve);
    row->addStretch();
    layout->addLayout(row);
    m_check = new QPushButton(LoadText(32612), this);
    m_check->setObjectName(controlName(1218));
    connect(m_check, &QPushButton::clicked, this, [this] { OnCheckDeviceSpace(); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_check);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    layout->addStretch();
}

void CDialogSyncSetupDevice::SetRemoterFactory(RemoterFactory factory)
{
    // The worker thread of a space check reads this factory, so it should be set before a check
    // starts.
    remoterFactory() = std::move(factory);
}

int CDialogSyncSetupDevice::SelectedReserve() const
{
    // Uses the choice on the page even when it has not been applied, so the space box reflects
    // what the user sees. With nothing selected it falls back to the stored percentage.
    return m_reserve->currentIndex() < 0 ? int(core::settings().sync.GDEVReservePercent) : leadingNumber(m_reserve->currentText());
}

void CDialogSyncSetupDevice::OnOK()
{
    core::SyncSettings& s = core::settings().sync;
    s.GDEVSyncDevice = m_wince->isChecked() ? devsync::DEVICE_WINCE : devsync::DEVICE_ANDROID;
    // No selection means that the stored percentage is not in the list; it is then left alone.
    if (m_reserve->currentIndex() >= 0)
        s.GDEVReservePercent = leadingNumber(m_reserve->currentText());
}

void CDialogSyncSetupDevice::OnCheckDeviceSpace()
{
    // The device is asked off the UI thread (adb may take its time); the dialog stays drawn
    // but takes no input meanwhile.
    m_check->setEnabled(false);
    // The async policy forces a separate thread. A deferred task would not start here, since
    // wait_for would report it as deferred and not as ready, and the loop would go on forever.
    std::future<SpaceAnswer> pending = std::async(std::launch::async, queryDeviceSpace);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    // Looks every 20 ms without blocking; the wait of zero seconds only asks whether the result is
    // there.
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pending.valid() && pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            loop.quit();
    });
    poll.start();
    // User input is held back, so the dialog cannot be closed by a click while the locals captured
    // by the timer are in use.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The poll must not outlive the answer: the look-up box below runs an event loop of its own,
    // where a tick would ask a future that get() has emptied.
    poll.stop();
    // The result is ready by now, so this does not block; an exception thrown in the worker would
    // surface here.
    const SpaceAnswer answer = pending.get();
    m_check->setEnabled(true);
    if (!answer.found) {
        core::dialogHost().showBox(1, LoadText(32201), LoadText(32203));
        return;
    }
    CDialogSyncStorageLookUp lookUp(answer.total, answer.free, SelectedReserve(), this);
    lookUp.DoModal();
}

// News and Watch News

CDialogSyncSetupRSS::CDialogSyncSetupRSS(CDialogSyncSetup* owner, bool watches) : SyncSetupPage(owner), m_watches(watches)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(LoadText(32613), this);
    group->setObjectName(controlName(1220));
    auto* grid = new QGridLayout(group);
    int row = 0;
    // Creates the count and day controls and takes grid rows 0 and 1. It has to come before the
    // settings are loaded below, which uses those controls.
    addCriteria(grid, row);
    layout->addWidget(group);
    m_notSync = checkBox(1221, 32616);
    layout->addWidget(m_notSync);
    layout->addStretch();
    connect(m_notSync, &QCheckBox::clicked, this, [this] { onDoNotSync(); });

    const core::SyncSettings& s = core::settings().sync;
    // The same page serves two groups of settings; m_watches picks the GWCH values for Watch News
    // and the GRSS values for News.
    const int byDay = watches ? s.GWCHIsSyncDay : s.GRSSIsSyncDay;
    const int notSync = watches ? s.GWCHNotSync : s.GRSSNotSync;
    const int count = watches ? s.GWCHSyncCount : s.GRSSSyncCount;
    const int days = watches ? s.GWCHSyncDay : s.GRSSSyncDay;
    m_byDay->setChecked(byDay == 1);
    // setChecked does not emit clicked, so the handlers do not run here and the enabled states
    // have to be set by hand.
    m_days->setEnabled(byDay == 1);
    m_notSync->setChecked(notSync == 1);
    // Comes after the day list has been enabled from byDay, because "do not sync" overrides that
    // state.
    if (notSync == 1) {
        for (QWidget* w : {static_cast<QWidget*>(m_countLabel), static_cast<QWidget*>(m_count),
                           static_cast<QWidget*>(m_byDay), static_cast<QWidget*>(m_days)})
            w->setEnabled(false);
    }
    selectBeginning(m_count, QString::number(count));
    selectBeginning(m_days, QString::number(days));
}

// Leaves row pointing at the next unused grid row: starting from 0 it ends at 2.
void CDialogSyncSetupRSS::addCriteria(QGridLayout* grid, int& row)
{
    m_countLabel = label(1232, 32614);
    m_count = list(1227, {QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100")});
    grid->addWidget(m_countLabel, row, 0);
    grid->addWidget(m_count, row++, 1);
    m_byDay = checkBox(1228, 32615);
    m_days = list(1229, {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("10"),
                         QStringLiteral("14"), QStringLiteral("20"), QStringLiteral("30")});
    grid->addWidget(m_byDay, row, 0);
    grid->addWidget(m_days, row++, 1);
    grid->setColumnStretch(2, 1);
    connect(m_byDay, &QCheckBox::clicked, this, [this] { m_days->setEnabled(m_byDay->isChecked()); });
}

void CDialogSyncSetupRSS::onDoNotSync()
{
    const bool on = !m_notSync->isChecked();
    m_countLabel->setEnabled(on);
    m_count->setEnabled(on);
    m_byDay->setEnabled(on);
    // Switching the sync back on must not enable the day list unless its own check box is set.
    m_days->setEnabled(on && m_byDay->isChecked());
}

void CDialogSyncSetupRSS::OnOK()
{
    // The conditional expressions below yield the setting itself, not a copy, so each assignment
    // lands in the group that m_watches selects. The day number is stored even when the day check
    // is off, which keeps the choice for later.
    core::SyncSettings& s = core::settings().sync;
    (m_watches ? s.GWCHIsSyncDay : s.GRSSIsSyncDay) = m_byDay->isChecked() ? 1 : 0;
    (m_watches ? s.GWCHNotSync : s.GRSSNotSync) = m_notSync->isChecked() ? 1 : 0;
    // A list without a selection (a stored value not among its items) keeps that value.
    if (m_count->currentIndex() >= 0)
        (m_watches ? s.GWCHSyncCount : s.GRSSSyncCount) = leadingNumber(m_count->currentText());
    if (m_days->currentIndex() >= 0)
        (m_watches ? s.GWCHSyncDay : s.GRSSSyncDay) = leadingNumber(m_days->currentText());
}

// Podcast

CDialogSyncSetupPOD::CDialogSyncSetupPOD(CDialogSyncSetup* owner) : CDialogSyncSetupRSS(owner, false)
{
    // The same layout over the podcast settings, plus the size limit.
    auto* group = findChild<QGroupBox*>(controlName(1220));
    // The base constructor has already put this grid in the group and used rows 0 and 1, so the
    // size limit goes into row 2. Changing the base's rows means changing these too.
    auto* grid = qobject_cast<QGridLayout*>(group->layout());
    m_bySize = checkBox(1211, 32617);
    m_size = list(1212, {QStringLiteral("500KB"), QStringLiteral("1MB"), QStringLiteral("5MB"), QStringLiteral("20MB")});
    grid->addWidget(m_bySize, 2, 0);
    grid->addWidget(m_size, 2, 1);
    connect(m_bySize, &QCheckBox::clicked, this, [this] { m_size->setEnabled(m_bySize->isChecked()); });
    // A second handler on the same signal: the base's own one still switches the count and day
    // controls, and this one adds only the size controls.
    connect(m_notSync, &QCheckBox::clicked, this, [this] {
        const bool on = !m_notSync->isChecked();
        m_bySize->setEnabled(on);
        m_size->setEnabled(on && m_bySize->isChecked());
    });

    // The base constructor has filled the shared controls with the News values. Everything it set
    // is replaced here, including the enabled states, so that no News value shows on the podcast
    // page.
    const core::SyncSettings& s = core::settings().sync;
    m_byDay->setChecked(s.GPODIsSyncDay == 1);
    m_notSync->setChecked(s.GPODNotSync == 1);
    m_bySize->setChecked(s.GPODIsSyncSize == 1);
    const bool on = s.GPODNotSync != 1;
    m_countLabel->setEnabled(on);
    m_count->setEnabled(on);
    m_byDay->setEnabled(on);
    m_days->setEnabled(on && s.GPODIsSyncDay == 1);
    m_bySize->setEnabled(on);
    m_size->setEnabled(on && s.GPODIsSyncSize == 1);
    // A podcast count that is not in the list clears the selection, which also removes the News
    // choice made by the base; OnOK would otherwise store it as the podcast's.
    selectBeginning(m_count, QString::number(int(s.GPODSyncCount)));
    selectBeginning(m_days, QString::number(int(s.GPODSyncDay)));
    // The limit is stored in kilobytes: 500 is matched by its own item, and 5120 / 1024 = 5
    // selects "5MB".
    selectBeginning(m_size, s.GPODSyncSize == 500 ? QStringLiteral("500KB") : QStringLiteral("%1MB").arg(s.GPODSyncSize / 1024));
}

void CDialogSyncSetupPOD::OnOK()
{
    // Replaces the base's OnOK without calling it, so saving this page writes only the GPOD
    // settings and leaves those of News untouched.
    core::SyncSettings& s = core::settings().sync;
    s.GPODIsSyncDay = m_byDay->isChecked() ? 1 : 0;
    s.GPODNotSync = m_notSync->isChecked() ? 1 : 0;
    s.GPODIsSyncSize = m_bySize->isChecked() ? 1 : 0;
    if (m_count->currentIndex() >= 0)
        s.GPODSyncCount = leadingNumber(m_count->currentText());
    if (m_days->currentIndex() >= 0)
        s.GPODSyncDay = leadingNumber(m_days->currentText());
    if (m_size->currentIndex() >= 0) {
        // Strips the unit letters and works on the number: "500KB" becomes 500 and is stored as it
        // is, while "20MB" becomes 20 and is stored as 20 * 1024 = 20480. This works because no
        // megabyte item has the number 500.
        QString text = m_size->currentText().toLower();
        text.remove(u'k').remove(u'm').remove(u'b');
        const int number = text.toInt();
        s.GPODSyncSize = number == 500 ? 500 : number * 1024;
    }
}

// Playlist

CDialogSyncSetupPlaylist::CDialogSyncSetupPlaylist(CDialogSyncSetup* owner) : SyncSetupPage(owner)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(LoadText(32613), this);
    group->setObjectName(controlName(1220));
    auto* grid = new QGridLayout(group);
    m_ratingLabel = label(1231, 4157);
    // The first entry is a translated text without a number to rely on, so rating 0 is tied to its
    // position, and the others to their leading digit.
    m_rating = list(1225, {LoadText(6768), QStringLiteral("1+"), QStringLiteral("2+"), QStringLiteral("3+"), QStringLiteral("4+"),
                           QStringLiteral("5")});
    grid->addWidget(m_ratingLabel, 0, 0);
    grid->addWidget(m_rating, 0, 1);
    grid->setColumnStretch(2, 1);
    layout->addWidget(group);
    m_notSync = checkBox(1221, 32616);
    layout->addWidget(m_notSync);
    layout->addStretch();
    connect(m_notSync, &QCheckBox::clicked, this, [this] {
        m_ratingLabel->setEnabled(!m_notSync->isChecked());
        m_rating->setEnabled(!m_notSync->isChecked());
    });

    const core::SyncSettings& s = core::settings().sync;
    m_notSync->setChecked(s.GPLSNotSync == 1);
    // Loading does not trigger the clicked handler above, so the label and list get their initial
    // state here.
    m_ratingLabel->setEnabled(s.GPLSNotSync != 1);
    m_rating->setEnabled(s.GPLSNotSync != 1);
    // Rating 0 has no item that begins with "0" and is chosen by index; a rating of 3 selects
    // "3+".
    if (s.GPLSSyncRating == 0)
        m_rating->setCurrentIndex(0);
    else
        selectBeginning(m_rating, QString::number(int(s.GPLSSyncRating)));
}

void CDialogSyncSetupPlaylist::OnOK()
{
    core::SyncSettings& s = core::settings().sync;
    s.GPLSNotSync = m_notSync->isChecked() ? 1 : 0;
    // Item 0 stands for rating 0 and "3+" is stored as 3. An index of -1 fits neither branch, so a
    // stored rating outside the list survives.
    if (m_rating->currentIndex() == 0)
        s.GPLSSyncRating = 0;
    else if (m_rating->currentIndex() > 0)
        s.GPLSSyncRating = leadingNumber(m_rating->currentText());
}

// Library

CDialogSyncSetupLibrary::CDialogSyncSetupLibrary(CDialogSyncSetup* owner) : SyncSetupPage(owner)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(LoadText(32613), this);
    group->setObjectName(controlName(1220));
    auto* grid = new QGridLayout(group);
    m_kindLabel = label(1230, 32618);
    // One entry for all kinds comes first, which shifts the table's kinds by one place in the
    // list.
    QStringList labels{LoadText(6768)};
    for (const FileKind& k : kFileKinds)
        labels << LoadText(k.textId);
    m_kind = list(1223, labels);
    grid->addWidget(m_kindLabel, 0, 0);
    grid->addWidget(m_kind, 0, 1);
    grid->setColumnStretch(2, 1);
    layout->addWidget(group);
    m_notSync = checkBox(1221, 32616);
    layout->addWidget(m_notSync);
    layout->addStretch();
    connect(m_notSync, &QCheckBox::clicked, this, [this] {
        m_kindLabel->setEnabled(!m_notSync->isChecked());
        m_kind->setEnabled(!m_notSync->isChecked());
    });

    const core::SyncSettings& s = core::settings().sync;
    m_notSync->setChecked(s.GRPTNotSync == 1);
    m_kindLabel->setEnabled(s.GRPTNotSync != 1);
    m_kind->setEnabled(s.GRPTNotSync != 1);
    // The list's labels are translated: the kind is found by its place, not by its text.
    const QString kind = s.GRPTSyncKind.get();
    // "all" selects item 0 and "pdf", at table index 4, selects item 5. An unknown kind leaves -1,
    // so nothing is selected and OnOK keeps the stored value.
    int index = kind == QLatin1String("all") ? 0 : -1;
    for (int i = 0; i < int(std::size(kFileKinds)); ++i) {
        if (FileKindToLabel(kind) == QLatin1String(kFileKinds[i].label))
            index = i + 1;
    }
    m_kind->setCurrentIndex(index);
}

void CDialogSyncSetupLibrary::OnOK()
{
    core::SyncSettings& s = core::settings().sync;
    s.GRPTNotSync = m_notSync->isChecked() ? 1 : 0;
    // Reverses the shift: item 5 is table entry 4, whose fixed label "PDF" leads back to "pdf".
    // The translated text plays no part, so the stored key is the same in every language.
    const int index = m_kind->currentIndex();
    if (index == 0)
        s.GRPTSyncKind = QStringLiteral("all");
    else if (index > 0)
        s.GRPTSyncKind = LabelToFileKind(QLatin1String(kFileKinds[index - 1].label));
}

// ---- the dialog ----

CDialogSyncSetup::CDialogSyncSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogSyncSetup"));
    setWindowTitle(LoadText(32600));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(controlName(1100));
    // Every tab in sight: the dialog is as wide as its six captions.
    m_tabs->setUsesScrollButtons(false);
    // The pages get the dialog as owner, not as widget parent; addTab then places them in the tab
    // widget, which becomes responsible for deleting them.
    m_pages[0] = new CDialogSyncSetupDevice(this);
    m_pages[1] = new CDialogSyncSetupRSS(this);
    m_pages[2] = new CDialogSyncSetupWatch(this);
    m_pages[3] = new CDialogSyncSetupPOD(this);
    m_pages[4] = new CDialogSyncSetupPlaylist(this);
    m_pages[5] = new CDialogSyncSetupLibrary(this);
    // Parallel to m_pages: a new or moved page needs its caption at the same index, and the loop's
    // bound must fit both arrays.
    const int captions[] = {32602, 32603, 32604, 32605, 32606, 32607};
    for (int i = 0; i < 6; ++i)
        m_tabs->addTab(m_pages[i], LoadText(captions[i]));
    layout->addWidget(m_tabs);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("button_1"));
    m_cancel = buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("button_2"));
    m_apply = buttons->addButton(LoadText(3003), QDialogButtonBox::ApplyRole);
    m_apply->setObjectName(QStringLiteral("button_281"));
    // Stays disabled until a page reports a change through EnableApply.
    m_apply->setEnabled(false);
    m_ok->setDefault(true);
    // Goes to this class's accept, so OK saves before it closes, while Cancel goes straight to
    // reject and writes nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &CDialogSyncSetup::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        OnApply();
        m_apply->setEnabled(false);
    });
    layout->addWidget(buttons);
}

void CDialogSyncSetup::EnableApply() const
{
    m_apply->setEnabled(true);
}

bool CDialogSyncSetup::OnApply()
{
    // Untouched pages are passed over, so their settings are not rewritten from the controls.
    for (SyncSetupPage* page : m_pages) {
        if (page->IsChanged())
            page->OnOK();
    }
    // The pages have already updated the settings in memory at this point; this call is what
    // stores them. When it fails, the user is shown the file concerned and the caller gets false.
    if (core::GetConfigDataManager()->SaveAll())
        return true;
    core::dialogHost().showBox(1, LoadText(32600), LoadText(30970).arg(platform::registry::currentUserFile()));
    return false;
}

void CDialogSyncSetup::accept()
{
    // Runs before the base closes the dialog, so a failure box appears while the dialog is still
    // open.
    OnApply();
    QDialog::accept();
}

// ---- device space ----

CDialogSyncStorageLookUp::CDialogSyncStorageLookUp(std::uint64_t totalBytes, std::uint64_t freeBytes, int reservePercent,
                                                   QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogSyncStorageLookUp"));
    setWindowTitle(LoadText(32612));
    // Sizes are shown in units of 1048576 bytes. The arithmetic stays in double, and only the
    // displayed texts are cut to whole numbers.
    const double totalMb = double(totalBytes) / 1048576.0;
    const double freeMb = double(freeBytes) / 1048576.0;
    // With 32768 MB in total and a reserve of 20 percent this is 6553.6, shown as 6553.
    const double reservedMb = reservePercent / 100.0 * totalMb;
    auto* grid = new QGridLayout(this);
    auto* reservedLabel = new QLabel(LoadText(32611), this);
    reservedLabel->setObjectName(controlName(1216));
    m_reserved = new QLabel(LoadText(32626).arg(QString::number(std::int64_t(reservedMb)), QString::number(std::int64_t(totalMb))), this);
    m_reserved->setObjectName(controlName(1238));
    auto* freeLabel = new QLabel(LoadText(32625), this);
    freeLabel->setObjectName(controlName(1236));
    m_free = new QLabel(LoadText(32627).arg(QString::number(std::int64_t(freeMb))), this);
    m_free->setObjectName(controlName(1235));
    // Compares the uncut values: a reserve of 6553.6 MB against 6000 MB free turns the free line
    // red. Equal values do not, nor does a device reporting zero for both.
    m_red = reservedMb > freeMb;
    if (m_red) {
        // Works on a copy of the label's palette and changes only the text colour, so its other
        // colours stay as they are.
        QPalette palette = m_free->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
        m_free->setPalette(palette);
    }
    grid->addWidget(reservedLabel, 0, 0);
    grid->addWidget(m_reserved, 0, 1);
    grid->addWidget(freeLabel, 1, 0);
    grid->addWidget(m_free, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("button_1"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(buttons, 2, 0, 1, 2);
    // The two lines alone would make the box narrower than its title.
    shell::FitWindowTitle(*this);
}

QString CDialogSyncStorageLookUp::ReservedText() const
{
    return m_reserved->text();
}

QString CDialogSyncStorageLookUp::FreeText() const
{
    return m_free->text();
}

} // namespace coreui
