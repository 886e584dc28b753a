/*
 * Offers three purges as tabs of one sheet, all built from the same page class. A tick in a page
 * or a change of tab ends in updateOk, which enables OK when the current page has a condition.
 * OnOK asks the tabs for the current page and passes the sheet's context to that page's purge, so
 * SetContext has to come before it. The pages are made in the constructor but become tabs in
 * OnInitDialog, which DoModal calls before showing the sheet.
 */
#include "newsviews/dialog_purge_properties.h"

#include "core/language_manager.h"
#include "core/settings.h"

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

// The channel and podcast pages share the second list. The single purge dialogs turn settings into
// positions in these lists, so the order of the values counts.
QList<int> PurgeDayChoices(int pageKind)
{
    if (pageKind == CPurgePage::PAGE_WATCHES)
        return {7, 14, 30, 60};
    return {3, 5, 7, 10, 14, 20, 30};
}

// The single purge dialogs use position 5 as the last entry and search the first five separately;
// a change in length here must be carried over there.
QList<int> PurgeCountChoices()
{
    return {50, 100, 200, 300, 500, 1000};
}

namespace {

// Stores each number as text and as item data, which Days and Count read back. An unlisted
// preselection gives -1, raised to 0, so the first entry is chosen.
void fill(QComboBox* list, const QList<int>& values, int preselected)
{
    for (int v : values)
        list->addItem(QString::number(v), v);
    list->setCurrentIndex(std::max(0, int(values.indexOf(preselected))));
}

} // namespace

CPurgePage::CPurgePage(int kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    const bool watches = kind == PAGE_WATCHES;
    setObjectName(QStringLiteral("CDialogPurgeProperties0%1").arg(kind + 1));
    auto* title = new QLabel(LoadText(watches ? 4012 : 4002), this);
    auto* scope = new QGroupBox(LoadText(watches ? 4013 : 4003), this);
    selectedRadio = new QRadioButton(LoadText(watches ? 4014 : 4004), scope);
    // The podcast page borrows the channel texts except for this one, hence the three-way choice.
    everythingRadio = new QRadioButton(LoadText(kind == PAGE_CHANNELS ? 4005 : watches ? 4015 : 4166), scope);
    auto* scopeLayout = new QVBoxLayout(scope);
    scopeLayout->addWidget(selectedRadio);
    scopeLayout->addWidget(everythingRadio);

    auto* conditions = new QGroupBox(LoadText(watches ? 4016 : 4006), this);
    byDays = new QCheckBox(LoadText(watches ? 4017 : 4007), conditions);
    daysList = new QComboBox(conditions);
    byCount = new QCheckBox(LoadText(9989), conditions);
    countList = new QComboBox(conditions);
    auto* grid = new QGridLayout(conditions);
    grid->addWidget(byDays, 0, 0);
    grid->addWidget(daysList, 0, 1);
    grid->addWidget(new QLabel(LoadText(watches ? 4018 : 4008), conditions), 1, 0, 1, 2);
    grid->addWidget(byCount, 2, 0);
    grid->addWidget(countList, 2, 1);
    grid->addWidget(new QLabel(LoadText(watches ? 4020 : 4010), conditions), 3, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(scope);
    layout->addWidget(conditions);
    // On the other two pages these two pointers stay null, so check the kind before using them.
    if (kind == PAGE_PODCASTS) {
        purgeDownloaded = new QCheckBox(LoadText(4282), this);
        deleteFiles = new QCheckBox(LoadText(4283), this);
        layout->addWidget(purgeDownloaded);
        layout->addWidget(deleteFiles);
        purgeDownloaded->setChecked(int(core::settings().podcast.DLNEWS) != 0);
        deleteFiles->setChecked(int(core::settings().podcast.DLFILES) != 0);
        // Set by hand because the connection below is made after the boxes got their first state,
        // and toggled reports later changes only.
        deleteFiles->setEnabled(purgeDownloaded->isChecked());
        connect(purgeDownloaded, &QCheckBox::toggled, deleteFiles, &QWidget::setEnabled);
    }
    layout->addStretch(1);

    // The preselections are fixed here and not read from the settings: 30 is position 2 of the
    // watch list, 14 is position 4 of the other.
    fill(daysList, PurgeDayChoices(kind), watches ? 30 : 14);
    fill(countList, PurgeCountChoices(), 200);
    selectedRadio->setChecked(true);
    daysList->setEnabled(false);
    countList->setEnabled(false);
    connect(byDays, &QCheckBox::toggled, this, [this](bool on) {
        daysList->setEnabled(on);
        emit conditionsChanged();
    });
    connect(byCount, &QCheckBox::toggled, this, [this](bool on) {
        countList->setEnabled(on);
        emit conditionsChanged();
    });
}

// Showing a page counts as a change, so the sheet reconsiders OK for it.
void CPurgePage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    emit conditionsChanged();
}

bool CPurgePage::HasCondition() const
{
    return byDays->isChecked() || byCount->isChecked();
}

bool CPurgePage::SelectedScope() const
{
    return selectedRadio->isChecked();
}

// Zero means the condition is off, which is unambiguous because every choice is above zero. With
// 14 shown but the box unchecked, the result is 0.
int CPurgePage::Days() const
{
    return byDays->isChecked() ? daysList->currentData().toInt() : 0;
}

int CPurgePage::Count() const
{
    return byCount->isChecked() ? countList->currentData().toInt() : 0;
}

int CDialogPurgeProperties01::PurgeChannelNews(const PurgeContext& context)
{
    return newsviews::PurgeChannelNews(context, SelectedScope(), Days(), Count());
}

int CDialogPurgeProperties02::PurgeWatchNews(const PurgeContext& context)
{
    return newsviews::PurgeWatchNews(context, SelectedScope(), Days(), Count());
}

int CDialogPurgeProperties03::PurgePodcastItems(const PurgeContext& context)
{
    if (!context.purgePodcasts)
        return PURGE_NOT_RUN; // no podcast frame: nothing happens
    // The two switches hold for this run only; the settings stay as they are.
    const bool withDownloaded = purgeDownloaded->isChecked();
    // A disabled deleteFiles box keeps its tick, so the tick counts only together with
    // purgeDownloaded.
    return context.purgePodcasts(SelectedScope(), Days(), Count(), withDownloaded, withDownloaded && deleteFiles->isChecked());
}

CDialogPurgeProperties::CDialogPurgeProperties(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogPurgeProperties"));
    m_tabs = new QTabWidget(this);
    m_channels = new CDialogPurgeProperties01(m_tabs);
    m_watches = new CDialogPurgeProperties02(m_tabs);
    m_podcasts = new CDialogPurgeProperties03(m_tabs);
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("button1"));
    m_exit = new QPushButton(this);
    m_exit->setObjectName(QStringLiteral("button2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);
    // The casts give the braced list one element type; the three pointers have different classes.
    for (CPurgePage* page : {static_cast<CPurgePage*>(m_channels), static_cast<CPurgePage*>(m_watches),
                             static_cast<CPurgePage*>(m_podcasts)})
        connect(page, &CPurgePage::conditionsChanged, this, [this] { updateOk(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { updateOk(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
}

CDialogPurgeProperties::~CDialogPurgeProperties() = default;

int CDialogPurgeProperties::DoModal()
{
    OnInitDialog();
    return exec();
}

void CDialogPurgeProperties::OnInitDialog()
{
    setWindowTitle(LoadText(32768));
    m_ok->setText(LoadText(3001));
    m_exit->setText(LoadText(2506));
    // Tabs are added once. A later DoModal finds three of them and keeps the pages with their
    // ticks and choices.
    if (m_tabs->count() == 0) {
        m_tabs->addTab(m_channels, LoadText(4262));
        m_tabs->addTab(m_watches, LoadText(4263));
        m_tabs->addTab(m_podcasts, LoadText(33110));
    }
    updateOk();
}

// Before the tabs exist there is no current widget, the cast gives null and OK stays disabled.
void CDialogPurgeProperties::updateOk()
{
    auto* page = qobject_cast<CPurgePage*>(m_tabs->currentWidget());
    m_ok->setEnabled(page && page->HasCondition());
}

// Checks the condition again because it can be called without the button. After the two
// comparisons the podcast page is the one left.
int CDialogPurgeProperties::OnOK()
{
    auto* page = qobject_cast<CPurgePage*>(m_tabs->currentWidget());
    if (!page || !page->HasCondition())
        return PURGE_NOT_RUN;
    if (page == m_channels)
        return m_channels->PurgeChannelNews(m_context);
    if (page == m_watches)
        return m_watches->PurgeWatchNews(m_context);
    return m_podcasts->PurgePodcastItems(m_context);
}

} // namespace newsviews
