// Small pieces the search panels and result views share: ordinal sorting of list entries, the
// combo fillers, the market and language lists, the result filter's word match, the feed
// address trim, the share kind and the web order's remap for a market.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <map>

class QComboBox;

namespace searchviews {

// Ordinal comparison of UTF-16 code units (no locale).
bool OrdinalLess(const QString& a, const QString& b);
// The position before the first entry from `from` on whose text compares greater.
int SortedPosition(const QComboBox* combo, const QString& text, int from);

// Each remembers the item data of the current selection and selects it again afterwards
// (0 or none: the first entry; a value no longer present: nothing).
void FillComboPlain(QComboBox* combo, const QStringList& strings);
void FillComboSorted(QComboBox* combo, const QStringList& strings);
// "Any Country" (2900) first, every other name sorted from position 1; item data = the id.
void FillCountryCombo(QComboBox* combo, const std::map<QString, int>& nameToId);
// The 26 markets sorted by their names from position 0, item data the id; the entry whose
// text begins with the current market's name is selected.
void FillMarketCombo(QComboBox* combo);
// Selects the entry whose item data is `data`; false (selection unchanged) when absent.
bool SelectByData(QComboBox* combo, int data);

// The market ids, in their table order.
const QList<int>& MarketIds();
// The country ids of the country lists: 2900 to 2926 and 2969.
QList<int> CountryIds();
// "Any Language" 2800 then 2801 to 2831.
QList<int> LanguageIds();
// The results-per-engine entries: "10" ... "500", "Unlimited".
QStringList ResultsEntries();
// The file-type names 2850 to 2855.
QStringList FileTypeNames();
// The names of the list's ids, each followed by ";".
QString LanguageListText(const QList<int>& ids);
// The language chooser's rule for a choice of `id`, marked or not.
void ApplyLanguageChoice(QList<int>& ids, int id, bool marked);

// The filter's delimiters.
bool IsFilterDelimiter(QChar c);
// Whether the lower-cased text holds the lower-cased word as the filter counts it: a word with
// a CJK character anywhere; another word only between delimiters, CJK characters and the ends.
bool FilterWordMatches(const QString& text, const QString& word);

// Cut before the first "%20", else before the first blank; unchanged with neither.
QString TrimFeedUrl(const QString& url);
// "Document" for pdf, doc, xls, ppt and txt addresses, else "Link".
QString ShareMediaType(const QString& url);
// The share query with the installation codes emptied unless the user agreed to send them.
QString WithoutUsageCodes(const QString& query, bool consent);

// SDSPSEQ re-expressed in the letters of the current market's trio, keeping its index.
void RemapOrderForMarket();

// The message boxes of the views, through core's dialog host: alert (one OK) and confirm
// (OK and Cancel, answers the button id).
void AlertBox(int titleId, int textId);
int ConfirmBox(const QString& title, const QString& text);

} // namespace searchviews
