/*
 * Runs a dialog that edits the display order of search results for four kinds of search, plus
 * country and language in two lists that stay hidden. The constructor builds the controls, fills
 * the lists and selects the stored values; Store copies the selections back into the shared
 * settings and saves them. OK and Apply both go through Store, while Cancel skips it. Apply is
 * enabled once the user picks an entry and is disabled again after use.
 */
#include "shell/dialog_rss08.h"

#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "platform/registry.h"
#include "search/search_order.h"
#include "shell/dialog_setup_properties.h"
#include "ui/control_id.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace shell {

namespace {

// String ids that double as the stored country values: the text fills the list, the id is its data
// and goes into SearchEngineCountry. The order here does not show, as the list is sorted by text.
constexpr int kCountries[] = {2902, 2903, 2905, 2906, 2909, 2910, 2911, 2912, 2913, 2914, 2915, 2916, 2917,
                              2918, 2921, 2922, 2923, 2924, 2925, 2926, 2971, 2907, 2969, 2908, 2968};

// Gives a widget its control id and the same number as object name; Combo depends on the name to
// find a list.
template <typename W>
W* withId(W* widget, int id)
{
    setControlId(widget, id);
    widget->setObjectName(QString::number(id));
    return widget;
}

// The list's prefix search: the first entry from the top that begins with the text, case ignored.
void selectPrefix(QComboBox* combo, const QString& text)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (!text.isEmpty() && combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // Reached without a match or with an empty text, which would otherwise match the first entry.
    // With no selection Store leaves the setting as it was.
    combo->setCurrentIndex(-1);
}

} // namespace

void CDialogRss08::FillSorted(QComboBox* combo, const int* ids, int count)
{
    combo->clear();
    for (int i = 0; i < count; ++i) {
        const QString text = LoadText(ids[i]);
        // Stays at the end unless a greater text is found. Equal texts do not count as greater, so
        // they keep the order of the ids.
        int at = combo->count();
        for (int j = 0; j < combo->count(); ++j) {
            // QString compares UTF-16 code units as unsigned numbers.
            if (QString::compare(combo->itemText(j), text, Qt::CaseSensitive) > 0) {
                at = j;
                break;
            }
        }
        combo->insertItem(at, text, ids[i]);
    }
}

CDialogRss08::CDialogRss08(QWidget* parent) : QDialog(parent)
{
    withId(this, 313);
    setWindowTitle(LoadText(4062));
    auto* layout = new QVBoxLayout(this);
    auto* box = withId(new QGroupBox(LoadText(4066), this), 143);
    auto* grid = new QGridLayout(box);
    grid->addWidget(withId(new QLabel(LoadText(4067), box), 239), 0, 0, 1, 2);
    const int rows[] = {31630, 31631, 31632, 31633};
    // Addresses of the members, so the loop can create the four lists and store them in place; the
    // three arrays run in step.
    QComboBox** combos[] = {&m_web, &m_news, &m_blog, &m_feed};
    const int ids[] = {32970, 35235, 35236, 35237};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(LoadText(rows[i]), box), i + 1, 0);
        *combos[i] = withId(new QComboBox(box), ids[i]);
        grid->addWidget(*combos[i], i + 1, 1);
    }
    grid->setColumnStretch(1, 1);
    m_country = withId(new QComboBox(box), 162);
    m_language = withId(new QComboBox(box), 32972);
    m_country->setVisible(false);
    m_language->setVisible(false);
    layout->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = withId(new QPushButton(LoadText(3001), this), 1);
    auto* cancel = withId(new QPushButton(LoadText(3005), this), 2);
    m_apply = withId(new QPushButton(LoadText(3003), this), 281);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CDialogRss08::accept);
    connect(cancel, &QPushButton::clicked, this, &CDialogRss08::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        Store();
        m_apply->setEnabled(false);
    });

    const core::Settings& s = core::settings();
    FillSorted(m_country, kCountries, int(std::size(kCountries)));
    selectPrefix(m_country, LoadText(s.general.SearchEngineCountry));
    int languages[31];
    // Ids 2801 to 2831, stored as the language value in the same way as the countries.
    for (int i = 0; i < 31; ++i)
        languages[i] = 2801 + i;
    FillSorted(m_language, languages, 31);
    selectPrefix(m_language, LoadText(s.general.SearchEngineLanguage));

    m_web->addItems(search::WebOrderEntries(s.general.SearchEngineCountry, false));
    m_web->setCurrentIndex(search::OrderStringToIndex(s.searchHistory.SDSPSEQ));
    m_news->addItems(search::NewsOrderEntries());
    m_news->setCurrentIndex(search::NewsOrderToIndex(s.searchHistory.SDSPSEQNEWS));
    m_blog->addItems(search::BlogOrderEntries());
    m_blog->setCurrentIndex(search::BlogOrderToIndex(s.searchHistory.SDSPSEQBLOG));
    m_feed->addItems(search::FeedOrderEntries());
    m_feed->setCurrentIndex(search::FeedOrderToIndex(s.searchHistory.SDSPSEQFEED));

    // activated comes from the user's choice and not from setCurrentIndex, so the selections made
    // above do not enable Apply.
    for (QComboBox* combo : {m_language, m_web, m_news, m_blog, m_feed})
        connect(combo, &QComboBox::activated, this, [this] { m_apply->setEnabled(true); });
    m_apply->setEnabled(false);
}

QComboBox* CDialogRss08::Combo(int id) const
{
    return findChild<QComboBox*>(QString::number(id));
}

bool CDialogRss08::Store()
{
    core::GeneralSettings& general = core::settings().general;
    // A list without selection leaves its setting alone.
    if (m_country->currentIndex() >= 0)
        general.SearchEngineCountry = m_country->currentData().toInt();
    if (m_language->currentIndex() >= 0)
        general.SearchEngineLanguage = m_language->currentData().toInt();
    StoreSearchOrders(m_web, m_news, m_blog, m_feed);
    if (core::GetConfigDataManager()->SaveAll())
        return true;
    core::dialogHost().showBox(1, LoadText(4062), LoadText(30970).arg(platform::registry::currentUserFile()));
    return false;
}

void CDialogRss08::accept()
{
    // The result is not needed: Store has already shown a failed save, and the box closes either
    // way.
    Store();
    QDialog::accept();
}

} // namespace shell
