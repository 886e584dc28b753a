// The display order of the engines' results: a code of three capital letters per category,
// one letter an engine, and its index in the order combos (0 to 5). Also the reach from the
// settings dialogs to the meta-search when the orders change.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace search {

// The search countries whose web engines differ from the others.
inline constexpr int kCountryChina = 2907;
inline constexpr int kCountryRussia = 2968;

// Web codes of all three families to their index; any other code 0.
int OrderStringToIndex(const QString& code);
// The web code of the index in the family of the country (the current search country when
// none is given); an index outside 0 to 5 gives the family's first code.
QString IndexToOrderString(int index);
QString IndexToOrderString(int index, int country);
// The six web codes of a country's family, in combo order.
QStringList WebOrderCodes(int country);

int NewsOrderToIndex(const QString& code);
QString IndexToNewsOrder(int index);
int BlogOrderToIndex(const QString& code);
QString IndexToBlogOrder(int index);
int FeedOrderToIndex(const QString& code);
QString IndexToFeedOrder(int index);

// The combo entries, in the order of the codes. The web row of China is named after its first
// engine: the options sheet shows Sogou, the search properties dialog Google.
QStringList WebOrderEntries(int country, bool sogouForChina);
QStringList NewsOrderEntries();
QStringList BlogOrderEntries();
QStringList FeedOrderEntries();

// What the meta-search does when the orders were stored: refresh its configuration and have
// its input panels reload their options; re-sort the open results. Empty until the search
// views install them (then only the codes are stored).
struct SearchOrderHooks {
    std::function<void()> reloadOptions;
    std::function<void()> resortOpenResults;
};
SearchOrderHooks& searchOrderHooks();

} // namespace search
