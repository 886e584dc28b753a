/*
 * Translates between the code of an engine order, its combo index and the entry text shown for it.
 * The index is the position in a list of six, so the code lists and the lists that orders() makes
 * have to run through the permutations in the same sequence; changing one without the other would
 * show one order and store another. Unknown codes become 0 and indexes out of range give the first
 * code.
 */
#include "search/search_order.h"

#include "core/settings.h"

namespace search {

namespace {

const QStringList kWebDefault{"GMY", "GYM", "MGY", "MYG", "YGM", "YMG"};
const QStringList kWebChina{"GMB", "GBM", "MGB", "MBG", "BGM", "BMG"};
const QStringList kWebRussia{"GRY", "GYR", "RGY", "RYG", "YGR", "YRG"};
const QStringList kBlog{"GBI", "GIB", "BGI", "BIG", "IGB", "IBG"};
const QStringList kFeed{"YRB", "YBR", "RYB", "RBY", "BYR", "BRY"};

int indexIn(const QStringList& codes, const QString& code)
{
    const int i = int(codes.indexOf(code)); // exact, case-sensitive
    return i < 0 ? 0 : i;
}

QString codeAt(const QStringList& codes, int index)
{
    return index >= 0 && index < codes.size() ? codes.at(index) : codes.first();
}

// The six orders of three engines, in the order of the codes (first, second, third letter).
QStringList orders(const QString& a, const QString& b, const QString& c)
{
    const QString s = QStringLiteral("/");
    // Index 3 is b, c, a: for the default web engines "bing/Yahoo/Google", which matches the code
    // MYG.
    return {a + s + b + s + c, a + s + c + s + b, b + s + a + s + c, b + s + c + s + a, c + s + a + s + b, c + s + b + s + a};
}

} // namespace

int OrderStringToIndex(const QString& code)
{
    // The families use different sets of letters, so a code is in one of them at most and no
    // country is needed: BGM is found in the China list and gives 4.
    for (const QStringList* family : {&kWebDefault, &kWebChina, &kWebRussia}) {
        const int i = int(family->indexOf(code));
        if (i >= 0)
            return i;
    }
    return 0;
}

QStringList WebOrderCodes(int country)
{
    if (country == kCountryChina)
        return kWebChina;
    if (country == kCountryRussia)
        return kWebRussia;
    return kWebDefault;
}

QString IndexToOrderString(int index, int country)
{
    return codeAt(WebOrderCodes(country), index);
}

QString IndexToOrderString(int index)
{
    return IndexToOrderString(index, core::settings().general.SearchEngineCountry);
}

int NewsOrderToIndex(const QString& code) { return indexIn(kWebDefault, code); }
QString IndexToNewsOrder(int index) { return codeAt(kWebDefault, index); }
int BlogOrderToIndex(const QString& code) { return indexIn(kBlog, code); }
QString IndexToBlogOrder(int index) { return codeAt(kBlog, index); }
int FeedOrderToIndex(const QString& code) { return indexIn(kFeed, code); }
QString IndexToFeedOrder(int index) { return codeAt(kFeed, index); }

QStringList WebOrderEntries(int country, bool sogouForChina)
{
    if (country == kCountryChina)
        return orders(sogouForChina ? QStringLiteral("Sogou") : QStringLiteral("Google"), QStringLiteral("bing"), QStringLiteral("Baidu"));
    if (country == kCountryRussia)
        return orders(QStringLiteral("Google"), QStringLiteral("Yandex"), QStringLiteral("Yahoo"));
    // News and the default web family share kWebDefault, hence the same entries.
    return NewsOrderEntries();
}

QStringList NewsOrderEntries()
{
    return orders(QStringLiteral("Google"), QStringLiteral("bing"), QStringLiteral("Yahoo"));
}

QStringList BlogOrderEntries()
{
    return orders(QStringLiteral("Google"), QStringLiteral("Blogpulse"), QStringLiteral("Icerocket"));
}

QStringList FeedOrderEntries()
{
    return orders(QStringLiteral("Yahoo"), QStringLiteral("Rssmicro"), QStringLiteral("Blogline"));
}

SearchOrderHooks& searchOrderHooks()
{
    // One instance, made at the first call. Calling an empty std::function throws, so a hook is to
    // be tested first.
    static SearchOrderHooks hooks;
    return hooks;
}

} // namespace search
