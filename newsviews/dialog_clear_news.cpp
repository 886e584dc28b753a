/*
 * Runs one purge of channel news or watch news from a small modal dialog; the constructor flag
 * picks the texts, lists and settings. DoModal has OnInitDialog load the captions, fill the lists
 * and reset the state, then shows the dialog. Clicks change the scope flag and the two condition
 * flags, and applyChecks copies those flags to the controls, so the flags and not the buttons hold
 * the state. OnOK turns them into numbers, calls the virtual Purge that the two subclasses supply,
 * and closes.
 */
#include "newsviews/dialog_clear_news.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "newsviews/dialog_purge_properties.h"
#include "ui/color_button.h"
#include "ui/color_static.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace newsviews {

// Index of the setting in the channel day list: 14 gives 4. A value the list lacks, such as 15,
// gives -1 and falls back to 0, the 3-day entry.
int ChannelDaysPosition(int maxAge)
{
    const int at = int(PurgeDayChoices(CPurgePage::PAGE_CHANNELS).indexOf(maxAge));
    return at < 0 ? 0 : at;
}

// Zero is not in the list and maps to the last entry, 1000, at position 5. Other unlisted values
// fall back to position 0, so 200 gives 2 but 150 gives 0.
int ChannelCountPosition(int maxAmount)
{
    if (maxAmount == 0)
        return 5;
    const int at = int(PurgeCountChoices().indexOf(maxAmount));
    return at < 0 ? 0 : at;
}

int WatchDaysPosition(int maxAge)
{
    const int at = int(PurgeDayChoices(CPurgePage::PAGE_WATCHES).indexOf(maxAge));
    return at < 0 ? 0 : at;
}

// Unlike the channel count, an unlisted value falls to the last entry here. The search covers the
// first five entries, so 0, 150 and 1000 all end at 5, which is the place of 1000 itself.
int WatchCountPosition(int maxAmount)
{
    const int at = int(PurgeCountChoices().mid(0, 5).indexOf(maxAmount));
    return at < 0 ? 5 : at;
}

CDialogClearNews::CDialogClearNews(bool watches, QWidget* parent) : QDialog(parent), m_watches(watches)
{
    setObjectName(watches ? QStringLiteral("CDialogRss12") : QStringLiteral("CDialogRss11"));
    const auto label = [this](int id) { return new shell::CColorStatic(LoadText(id), this); };
    m_selectedRadio = new shell::CColorButton(QString(), this);
    m_everythingRadio = new shell::CColorButton(QString(), this);
    m_daysBox = new shell::CColorButton(QString(), this);
    m_countBox = new shell::CColorButton(QString(), this);
    m_ok = new shell::CColorButton(QString(), this);
    m_cancel = new shell::CColorButton(QString(), this);
    // A checkable button flips itself before clicked is sent. Clicking the chosen radio again
    // would leave it unchecked if OnScope did not set both radios anew through applyChecks.
    for (shell::CColorButton* b : {m_selectedRadio, m_everythingRadio, m_daysBox, m_countBox})
        b->setCheckable(true);
    m_daysList = new QComboBox(this);
    m_countList = new QComboBox(this);

    auto* grid = new QGridLayout;
    grid->addWidget(label(watches ? 4012 : 4002), 0, 0, 1, 2);
    grid->addWidget(label(watches ? 4013 : 4003), 1, 0, 1, 2);
    grid->addWidget(m_selectedRadio, 2, 0, 1, 2);
    grid->addWidget(m_everythingRadio, 3, 0, 1, 2);
    grid->addWidget(label(watches ? 4016 : 4006), 4, 0, 1, 2);
    grid->addWidget(m_daysBox, 5, 0);
    grid->addWidget(m_daysList, 5, 1);
    grid->addWidget(label(watches ? 4018 : 4008), 6, 0, 1, 2);
    grid->addWidget(m_countBox, 7, 0);
    grid->addWidget(m_countList, 7, 1);
    grid->addWidget(label(watches ? 4020 : 4010), 8, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(m_selectedRadio, &QPushButton::clicked, this, [this] { OnScope(true); });
    connect(m_everythingRadio, &QPushButton::clicked, this, [this] { OnScope(false); });
    connect(m_daysBox, &QPushButton::clicked, this, [this] { OnCondition(true); });
    connect(m_countBox, &QPushButton::clicked, this, [this] { OnCondition(false); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QPushButton* CDialogClearNews::OkButton() const
{
    return m_ok;
}

int CDialogClearNews::DoModal()
{
    OnInitDialog();
    return exec();
}

void CDialogClearNews::OnInitDialog()
{
    setWindowTitle(LoadText(m_watches ? 4011 : 4001));
    m_selectedRadio->setText(LoadText(m_watches ? 4014 : 4004));
    m_everythingRadio->setText(LoadText(m_watches ? 4015 : 4005));
    m_daysBox->setText(LoadText(m_watches ? 4017 : 4007));
    m_countBox->setText(LoadText(9989));
    m_ok->setText(LoadText(3001));
    m_cancel->setText(LoadText(3005));
    // The lists are emptied first so that a second DoModal does not double their entries.
    m_daysList->clear();
    m_countList->clear();
    const int kind = m_watches ? CPurgePage::PAGE_WATCHES : CPurgePage::PAGE_CHANNELS;
    for (int v : PurgeDayChoices(kind))
        m_daysList->addItem(QString::number(v), v);
    for (int v : PurgeCountChoices())
        m_countList->addItem(QString::number(v), v);
    const core::RssSettings& rss = core::settings().rss;
    // Must follow the filling: an empty combo box accepts no index.
    m_daysList->setCurrentIndex(m_watches ? WatchDaysPosition(rss.WCHMAXAGE) : ChannelDaysPosition(rss.MAXAGE));
    m_countList->setCurrentIndex(m_watches ? WatchCountPosition(rss.WCHMAXAMT) : ChannelCountPosition(rss.MAXAMT));
    m_selected = true;
    m_byDays = false;
    m_byCount = false;
    applyChecks();
}

// Both radios follow from m_selected, which keeps them exclusive. OK needs at least one condition,
// since OnOK passes 0 for an unchecked one.
void CDialogClearNews::applyChecks()
{
    m_selectedRadio->setChecked(m_selected);
    m_everythingRadio->setChecked(!m_selected);
    m_daysBox->setChecked(m_byDays);
    m_countBox->setChecked(m_byCount);
    m_daysList->setEnabled(m_byDays);
    m_countList->setEnabled(m_byCount);
    m_ok->setEnabled(m_byDays || m_byCount);
}

void CDialogClearNews::OnScope(bool selected)
{
    m_selected = selected;
    applyChecks();
}

void CDialogClearNews::OnCondition(bool days)
{
    bool& flag = days ? m_byDays : m_byCount;
    flag = !flag;
    applyChecks();
}

// Looks the value up by position, so the list must be filled in the order of PurgeDayChoices. With
// no current entry (index -1) the first choice is returned, 3 for channels or 7 for watches.
int CDialogClearNews::DaysValue() const
{
    const QList<int> choices = PurgeDayChoices(m_watches ? CPurgePage::PAGE_WATCHES : CPurgePage::PAGE_CHANNELS);
    const int at = m_daysList->currentIndex();
    return at >= 0 && at < choices.size() ? choices.at(at) : choices.first();
}

int CDialogClearNews::CountValue() const
{
    const QList<int> choices = PurgeCountChoices();
    const int at = m_countList->currentIndex();
    return at >= 0 && at < choices.size() ? choices.at(at) : choices.first();
}

void CDialogClearNews::OnOK()
{
    // 1-2.
    m_outcome = Purge(m_selected, m_byDays ? DaysValue() : 0, m_byCount ? CountValue() : 0);
    // 3.
    m_ok->setEnabled(false);
    accept();
}

// The namespace prefix is needed, because the plain name would find this member instead of the
// shared function.
int CDialogRss11::PurgeChannelNews(bool selectedScope, int days, int count)
{
    return newsviews::PurgeChannelNews(m_context, selectedScope, days, count);
}

int CDialogRss12::PurgeWatchNews(bool selectedScope, int days, int count)
{
    return newsviews::PurgeWatchNews(m_context, selectedScope, days, count);
}

} // namespace newsviews
