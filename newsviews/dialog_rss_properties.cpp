/*
 * Shows the news settings on two tabs and writes them back on OK or Apply. Fixed tables tie each
 * combo box position to a stored number, and small converters translate both ways. A combo box
 * counts only after the user has picked an entry in it, so a stored number that its list lacks
 * survives an untouched box. ApplySettings copies the controls into the shared settings, saves
 * them, and rearms the refresh timer if the period changed.
 */
#include "newsviews/dialog_rss_properties.h"

#include "core/config_data_manager.h"
#include "core/language_manager.h"
#include "core/settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace newsviews {

namespace {

// Minutes, in the order of the period box's entries: position 3 is 120 and carries the caption
// "2", for hours. Table and captions must change together, and the same holds for the three tables
// below and their boxes.
constexpr int kIntervals[] = {0, 30, 60, 120, 240, 480, 720};
constexpr int kNewsAges[] = {3, 5, 7, 10, 14, 20, 30};
constexpr int kAmounts[] = {50, 100, 200, 300, 500, 1000};
constexpr int kWatchAges[] = {7, 14, 30, 60};

// Returns -1 when the value is not in the list. A combo box given that index shows no selection.
template <std::size_t N>
int indexIn(const int (&list)[N], int value)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (list[i] == value)
            return int(i);
    }
    return -1;
}

// Any index outside the list, including the -1 of an empty selection, yields `none` instead of
// reading past the array.
template <std::size_t N>
int valueAt(const int (&list)[N], int index, int none)
{
    return index >= 0 && index < int(N) ? list[index] : none;
}

// "Touched": the user chose a position since the sheet opened.
constexpr const char* kTouched = "touched";

// The touched mark hangs on activated, which Qt emits only for a user's choice, so setCurrentIndex
// from code does not set it. Picking the entry already shown does count as a choice.
QComboBox* combo(QWidget* parent, int controlId, const QStringList& entries, int index)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QStringLiteral("combo%1").arg(controlId));
    c->addItems(entries);
    c->setCurrentIndex(index);
    c->setProperty(kTouched, false);
    QObject::connect(c, qOverload<int>(&QComboBox::activated), c, [c] { c->setProperty(kTouched, true); });
    return c;
}

QStringList numbers(std::initializer_list<int> values)
{
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    return out;
}

QLabel* text(QWidget* parent, int id)
{
    auto* l = new QLabel(LoadText(id), parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

int IndexToUpdateInterval(int index)
{
    return valueAt(kIntervals, index, 0);
}

// A period that is not listed falls back to position 0, the same as a stored 0: 45 gives 0, 60
// gives 2. The constructor tells the two cases apart itself.
int UpdateIntervalToIndex(int minutes)
{
    const int i = indexIn(kIntervals, minutes);
    return i > 0 ? i : 0;
}

// Unlike the period, an unlisted age gives -1: 10 is position 3, 12 is none.
int NewsAgeToIndex(int days)
{
    return indexIn(kNewsAges, days);
}

int NewsAmountToIndex(int amount)
{
    return indexIn(kAmounts, amount);
}

int WatchAgeToIndex(int days)
{
    return indexIn(kWatchAges, days);
}

// An index without an entry gives 3, the first age in the table; index 4 gives 14.
int IndexToNewsAge(int index)
{
    return valueAt(kNewsAges, index, 3);
}

// Used for both amount boxes, which share one table; an index out of range gives 50.
int IndexToNewsAmount(int index)
{
    return valueAt(kAmounts, index, 50);
}

int IndexToWatchAge(int index)
{
    return valueAt(kWatchAges, index, 7);
}

// Builds both pages from the current settings and connects the signals last, so filling the
// controls does not enable Apply. The timer owner may be null; the period is then saved without
// rearming anything.
CDialogRssProperties::CDialogRssProperties(QWidget* parent, RefreshTimerOwner* timerOwner)
    : QDialog(parent), m_timerOwner(timerOwner)
{
    setObjectName(QStringLiteral("CDialogRssProperties"));
    setWindowTitle(LoadText(4047));
    const core::RssSettings& rss = core::settings().rss;
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tab1100"));

    // Page 1 (418).
    auto* page1 = new QWidget(m_tabs);
    page1->setObjectName(QStringLiteral("CDialogRssProperties01"));
    m_refreshAtStart = new QCheckBox(LoadText(4048), page1);
    m_refreshAtStart->setChecked(rss.UPTALL != 0);
    m_notice = new QCheckBox(LoadText(4133), page1);
    m_notice->setChecked(rss.UPTNOTIFY != 0);
    // The two loaded captions stand for 0 and 30 minutes; the numbers after them are the hours
    // from 60 minutes up to 720.
    m_period = combo(page1, 1101, QStringList{LoadText(3105), LoadText(3106)} + numbers({1, 2, 4, 8, 12}),
                     UpdateIntervalToIndex(rss.AUTOUPT));
    // A period that the list does not hold shows no position and stays as it is.
    if (rss.AUTOUPT != 0 && indexIn(kIntervals, rss.AUTOUPT) < 0)
        m_period->setCurrentIndex(-1);
    m_preloadYes = new QRadioButton(LoadText(3100), page1);
    m_preloadNo = new QRadioButton(LoadText(3101), page1);
    (rss.PRELOAD != 0 ? m_preloadYes : m_preloadNo)->setChecked(true);
    auto* update = new QGroupBox(LoadText(4167), page1);
    auto* updateLayout = new QVBoxLayout(update);
    updateLayout->addWidget(m_refreshAtStart);
    updateLayout->addWidget(m_notice);
    auto* period = new QGroupBox(LoadText(4049), page1);
    auto* periodLayout = new QHBoxLayout(period);
    periodLayout->addWidget(text(period, 4050));
    periodLayout->addWidget(m_period);
    auto* offline = new QGroupBox(LoadText(4051), page1);
    auto* offlineLayout = new QGridLayout(offline);
    offlineLayout->addWidget(m_preloadYes, 0, 0);
    offlineLayout->addWidget(text(offline, 4052), 0, 1);
    offlineLayout->addWidget(m_preloadNo, 1, 0);
    offlineLayout->addWidget(text(offline, 4053), 1, 1);
    offlineLayout->setColumnStretch(1, 1);
    auto* page1Layout = new QVBoxLayout(page1);
    page1Layout->addWidget(update);
    page1Layout->addWidget(period);
    page1Layout->addWidget(offline);
    page1Layout->addStretch(1);

    // Page 2 (419); its two start-up boxes have no setting behind them.
    auto* page2 = new QWidget(m_tabs);
    page2->setObjectName(QStringLiteral("CDialogRssProperties02"));
    // These numbers repeat kNewsAges in the same order, because the position alone links a caption
    // to its value. An unlisted stored age leaves the box without a selection.
    m_age = combo(page2, 1112, numbers({3, 5, 7, 10, 14, 20, 30}), NewsAgeToIndex(rss.MAXAGE));
    m_amount = combo(page2, 1049, numbers({50, 100, 200, 300, 500, 1000}), NewsAmountToIndex(rss.MAXAMT));
    m_watchAge = combo(page2, 1050, numbers({7, 14, 30, 60}), WatchAgeToIndex(rss.WCHMAXAGE));
    m_watchAmount = combo(page2, 1051, numbers({50, 100, 200, 300, 500, 1000}), NewsAmountToIndex(rss.WCHMAXAMT));
    m_askAtStart = new QCheckBox(LoadText(4115), page2);
    m_purgeAtStart = new QCheckBox(LoadText(4116), page2);
    auto* grid = new QGridLayout;
    const auto row = [&](int r, int titleId, int prefixId, QComboBox* c) {
        grid->addWidget(text(page2, titleId), r, 0);
        grid->addWidget(text(page2, prefixId), r, 1);
        grid->addWidget(c, r, 2);
    };
    row(0, 4054, 4055, m_age);
    row(1, 4056, 4057, m_amount);
    row(2, 4058, 4059, m_watchAge);
    row(3, 4060, 4057, m_watchAmount);
    auto* purge = new QGroupBox(LoadText(4114), page2);
    auto* purgeLayout = new QVBoxLayout(purge);
    purgeLayout->addWidget(m_askAtStart);
    purgeLayout->addWidget(m_purgeAtStart);
    auto* page2Layout = new QVBoxLayout(page2);
    page2Layout->addLayout(grid);
    page2Layout->addWidget(purge);
    page2Layout->addStretch(1);

    m_tabs->addTab(page1, LoadText(4112));
    m_tabs->addTab(page2, LoadText(4113));

    auto* ok = new QPushButton(LoadText(3001), this);
    ok->setObjectName(QStringLiteral("button1"));
    auto* cancel = new QPushButton(LoadText(3005), this);
    cancel->setObjectName(QStringLiteral("button2"));
    m_apply = new QPushButton(LoadText(3003), this);
    m_apply->setObjectName(QStringLiteral("button281"));
    // Enabled by changed() and switched off again after each Apply.
    m_apply->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);
    resize(480, 420);

    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApply(); });
    // Uses clicked rather than toggled, so only the user's own action enables Apply.
    for (QCheckBox* box : {m_refreshAtStart, m_notice, m_purgeAtStart})
        connect(box, &QCheckBox::clicked, this, [this] { changed(); });
    connect(m_askAtStart, &QCheckBox::clicked, this, [this] {
        // The purge box can be used only while the ask box is unchecked.
        m_purgeAtStart->setEnabled(!m_askAtStart->isChecked());
        changed();
    });
    for (QRadioButton* radio : {m_preloadYes, m_preloadNo})
        connect(radio, &QRadioButton::clicked, this, [this] { changed(); });
    // This is a second connection to activated; the one made in combo() sets the touched mark,
    // this one only enables Apply.
    for (QComboBox* c : {m_period, m_age, m_amount, m_watchAge, m_watchAmount})
        connect(c, qOverload<int>(&QComboBox::activated), this, [this] { changed(); });
}

CDialogRssProperties::~CDialogRssProperties() = default;

void CDialogRssProperties::changed()
{
    m_apply->setEnabled(true);
}

// An untouched box returns the stored number itself, not the one for its position. With a stored
// period of 45 the box shows nothing, and saving keeps 45; without this test it would turn into 0.
int CDialogRssProperties::comboValue(const QComboBox* combo, int stored, const std::function<int(int)>& fromIndex)
{
    if (!combo->property(kTouched).toBool())
        return stored;
    return fromIndex(combo->currentIndex());
}

// Works on the live settings object, so the old period has to be read before it is overwritten.
// The timer is rearmed only on a real change: picking 60 when 60 is stored leaves it running.
void CDialogRssProperties::ApplySettings()
{
    core::RssSettings& rss = core::settings().rss;
    // 1.
    const int previousPeriod = rss.AUTOUPT;
    // 2.
    rss.UPTALL = m_refreshAtStart->isChecked() ? 1 : 0;
    rss.UPTNOTIFY = m_notice->isChecked() ? 1 : 0;
    // The two radio buttons are tested separately, so the setting would keep its value if neither
    // were checked.
    if (m_preloadNo->isChecked())
        rss.PRELOAD = 0;
    if (m_preloadYes->isChecked())
        rss.PRELOAD = 1;
    rss.AUTOUPT = comboValue(m_period, rss.AUTOUPT, IndexToUpdateInterval);
    rss.MAXAGE = comboValue(m_age, rss.MAXAGE, IndexToNewsAge);
    rss.MAXAMT = comboValue(m_amount, rss.MAXAMT, IndexToNewsAmount);
    rss.WCHMAXAGE = comboValue(m_watchAge, rss.WCHMAXAGE, IndexToWatchAge);
    rss.WCHMAXAMT = comboValue(m_watchAmount, rss.WCHMAXAMT, IndexToNewsAmount);
    // 3.
    if (core::ConfigDataManager* manager = core::GetConfigDataManager())
        manager->SaveAll();
    // 4.
    if (rss.AUTOUPT != previousPeriod && m_timerOwner)
        m_timerOwner->RearmRefreshTimer();
    // The values just written are now the stored ones. Clearing the marks means that a later Apply
    // keeps whatever the settings hold by then, unless the user picks again.
    for (QComboBox* c : {m_period, m_age, m_amount, m_watchAge, m_watchAmount})
        c->setProperty(kTouched, false);
}

// Saves even if nothing was changed; untouched boxes write back the numbers already stored.
void CDialogRssProperties::OnOK()
{
    ApplySettings();
    accept();
}

// Saves and leaves the dialog open. A later Cancel does not undo what was applied here.
void CDialogRssProperties::OnApply()
{
    ApplySettings();
    m_apply->setEnabled(false);
}

} // namespace newsviews
