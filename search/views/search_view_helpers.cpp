/*
 * Fills the combo boxes of the search views and holds small rules for their lists, filters,
 * addresses and message boxes. The fillers store an id or the source index as item data, because
 * sorting makes the row number meaningless. Except for the market list, which selects from the
 * settings, they read the selected data before clearing and select it again afterwards. Sorted
 * lists are built by inserting each entry at the place SortedPosition finds.
 */
#include "search/views/search_view_helpers.h"

#include "addrlib/url_util.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "search/search_order.h"

#include <QComboBox>

#include <algorithm>

namespace searchviews {

// Compares UTF-16 code units without regard to locale or case, so "Z" (90) sorts before "a" (97),
// and a prefix before the longer text.
bool OrdinalLess(const QString& a, const QString& b)
{
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

// Expects the rows from `from` on to be sorted already. Equal texts are passed over, so a
// duplicate lands after the existing one; rows before `from` keep their place.
int SortedPosition(const QComboBox* combo, const QString& text, int from)
{
    for (int i = std::max(0, from); i < combo->count(); ++i)
        if (OrdinalLess(text, combo->itemText(i)))
            return i;
    return combo->count();
}

namespace {

int rememberedData(const QComboBox* combo)
{
    const int i = combo->currentIndex();
    return i < 0 ? 0 : combo->itemData(i).toInt();
}

void reselect(QComboBox* combo, int remembered)
{
    // 0 stands both for no earlier selection and for data 0, and both lead to the first row. Other
    // data that is no longer in the list clears the selection, since findData then gives -1.
    if (remembered == 0) {
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        return;
    }
    combo->setCurrentIndex(combo->findData(remembered));
}

} // namespace

void FillComboPlain(QComboBox* combo, const QStringList& strings)
{
    const int remembered = rememberedData(combo);
    combo->clear();
    for (int i = 0; i < strings.size(); ++i)
        combo->addItem(strings.at(i), i);
    reselect(combo, remembered);
}

void FillComboSorted(QComboBox* combo, const QStringList& strings)
{
    const int remembered = rememberedData(combo);
    combo->clear();
    for (int i = 0; i < strings.size(); ++i) {
        // The first string is pinned to row 0 and the rest are sorted below it: "Any", "Web",
        // "Doc" become Any, Doc, Web with data 0, 2, 1.
        const int at = i == 0 ? 0 : SortedPosition(combo, strings.at(i), 1);
        combo->insertItem(at, strings.at(i), i);
    }
    reselect(combo, remembered);
}

void FillCountryCombo(QComboBox* combo, const std::map<QString, int>& nameToId)
{
    const int remembered = rememberedData(combo);
    combo->clear();
    for (const auto& [name, id] : nameToId) {
        if (id == 2900) {
            combo->insertItem(0, name, id);
            continue;
        }
        // Entry 2900 goes on top whenever the map reaches it. Until then names sort from row 0,
        // afterwards from row 1, so none is placed above it.
        const bool anyFirst = combo->count() > 0 && combo->itemData(0).toInt() == 2900;
        combo->insertItem(SortedPosition(combo, name, anyFirst ? 1 : 0), name, id);
    }
    reselect(combo, remembered);
}

void FillMarketCombo(QComboBox* combo)
{
    // Keeps listeners from taking the rebuild for a choice by the user.
    combo->blockSignals(true);
    combo->clear();
    for (const int id : MarketIds()) {
        const QString name = LoadText(id);
        combo->insertItem(SortedPosition(combo, name, 0), name, id);
    }
    const QString current = LoadText(core::settings().general.SearchEngineCountry);
    // Qt selects a row by itself when an empty combo gets its first item; this undoes it, so that
    // without a matching name nothing is selected.
    combo->setCurrentIndex(-1);
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(current, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            break;
        }
    }
    combo->blockSignals(false);
}

// Data that is not in the list leaves the current selection as it was.
bool SelectByData(QComboBox* combo, int data)
{
    const int i = combo->findData(data);
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    return true;
}

const QList<int>& MarketIds()
{
    static const QList<int> ids{2902, 2903, 2905, 2906, 2909, 2910, 2911, 2912, 2913, 2914, 2915, 2916, 2917,
                                2918, 2920, 2921, 2922, 2923, 2924, 2925, 2926, 2971, 2907, 2969, 2908, 2968};
    return ids;
}

QList<int> CountryIds()
{
    QList<int> ids;
    for (int id = 2900; id <= 2926; ++id)
        ids << id;
    ids << 2969;
    return ids;
}

QList<int> LanguageIds()
{
    QList<int> ids;
    for (int id = 2800; id <= 2831; ++id)
        ids << id;
    return ids;
}

QStringList ResultsEntries()
{
    return {QStringLiteral("10"),  QStringLiteral("20"),  QStringLiteral("30"),  QStringLiteral("50"), QStringLiteral("100"),
            QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("500"), LoadText(3102)};
}

QStringList FileTypeNames()
{
    QStringList names;
    for (int id = 2850; id <= 2855; ++id)
        names << LoadText(id);
    return names;
}

// Every name is followed by a semicolon, the last one too; an empty list gives an empty text.
QString LanguageListText(const QList<int>& ids)
{
    QString text;
    for (const int id : ids)
        text += LoadText(id) + QLatin1Char(';');
    return text;
}

// `marked` is the entry's state before the click, so an unmarked id is added and a marked one
// removed. 2800 stands alone: picking it replaces the list, and any other pick drops it. Starting
// from {2800}, picking 2805 gives {2805}, and picking it again returns to {2800}, so the list
// doesn't become empty by removing its only id.
void ApplyLanguageChoice(QList<int>& ids, int id, bool marked)
{
    if (id == 2800) {
        if (!marked)
            ids = {2800};
        return;
    }
    if (!marked) {
        ids.removeAll(2800);
        ids.append(id);
        return;
    }
    if (ids.size() == 1 && ids.first() == id)
        ids = {2800};
    else
        ids.removeAll(id);
}

bool IsFilterDelimiter(QChar c)
{
    return core::IsKeywordSeparator(c);
}

bool FilterWordMatches(const QString& text, const QString& word)
{
    if (word.isEmpty())
        return false;
    // A word with CJK text matches anywhere, without the boundary test below.
    if (core::ContainsCjkText(word))
        return text.contains(word);
    // A CJK neighbour counts as a boundary too, so a Latin word written directly against CJK text
    // is still found whole.
    const auto bound = [](QChar c) { return IsFilterDelimiter(c) || core::IsCjkUnit(c.unicode()); };
    // A hit inside a longer word doesn't end the search; the next try starts one unit further on.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        const bool before = at == 0 || bound(text.at(at - 1));
        const bool after = end >= text.size() || bound(text.at(end));
        if (before && after)
            return true;
    }
    return false;
}

// Cuts at the first "%20" or, when there is none, at the first plain space. A cut at position 0
// gives an empty text.
QString TrimFeedUrl(const QString& url)
{
    qsizetype cut = url.indexOf(QStringLiteral("%20"));
    if (cut < 0)
        cut = url.indexOf(QLatin1Char(' '));
    return cut < 0 ? url : url.left(cut);
}

QString ShareMediaType(const QString& url)
{
    QString ext;
    URLUtil_GetFileExtension(url, ext);
    // Lower case lets "PDF" match the list; an unlisted or missing extension counts as a link.
    ext = ext.toLower();
    static const QStringList documents{QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("xls"),
                                       QStringLiteral("ppt"), QStringLiteral("txt")};
    return documents.contains(ext) ? QStringLiteral("Document") : QStringLiteral("Link");
}

// Without consent the values go but the keys stay, so the number and order of fields are
// unchanged: "q=a&bundlecode=7&x=1" becomes "q=a&bundlecode=&x=1". Keys are matched by exact case.
QString WithoutUsageCodes(const QString& query, bool consent)
{
    if (consent)
        return query;
    QStringList fields = query.split(QLatin1Char('&'));
    for (QString& f : fields) {
        for (const QLatin1String key : {QLatin1String("internalcode="), QLatin1String("bundlecode="),
                                        QLatin1String("language_gui=")})
            if (f.startsWith(key))
                f = key;
    }
    return fields.join(QLatin1Char('&'));
}

void RemapOrderForMarket()
{
    // A reference, so the assignment below changes the stored setting itself.
    auto& order = core::settings().searchHistory.SDSPSEQ;
    order = search::IndexToOrderString(search::OrderStringToIndex(order.get()));
}

void AlertBox(int titleId, int textId)
{
    core::dialogHost().showBox(1, LoadText(titleId), LoadText(textId));
}

int ConfirmBox(const QString& title, const QString& text)
{
    return core::dialogHost().showBox(2, title, text);
}

} // namespace searchviews
