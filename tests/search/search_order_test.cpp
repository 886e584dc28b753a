// The engine order codes of the four categories and their combo indexes and entries.
#include "search/search_order.h"

#include <gtest/gtest.h>

#include <QSet>

// Checks that engine order codes and combo indexes map to each other in both directions, and that
// the display entries follow the same rows. Web codes depend on the country, while news, blog and
// feed functions take none. Input outside the tables still gets a usable answer: an unknown code
// reads as index 0, and a web index of -1 or 6 gives the first code.
TEST(SearchOrder, CodesAndIndexesOfEveryRow)
{
    // Web codes of all families read back; the index writes the code of the country's family.
    for (int country : {2907, 2968, 2924}) {
        const QStringList codes = search::WebOrderCodes(country);
        QSet<QString> distinct;
        for (int i = 0; i < 6; ++i) {
            // No country is passed here, so a code that two families share has to stand at the
            // same index in both.
            EXPECT_EQ(search::OrderStringToIndex(codes[i]), i);
            EXPECT_EQ(search::IndexToOrderString(i, country), codes[i]);
            distinct.insert(codes[i]);
        }
        EXPECT_EQ(distinct.size(), 6);
        EXPECT_EQ(search::IndexToOrderString(-1, country), codes[0]);
        EXPECT_EQ(search::IndexToOrderString(6, country), codes[0]);
    }
    EXPECT_EQ(search::IndexToOrderString(5, 2968), QStringLiteral("YRG"));
    EXPECT_EQ(search::OrderStringToIndex(QStringLiteral("gym")), 0); // case-sensitive
    EXPECT_EQ(search::NewsOrderToIndex(QStringLiteral("GYM")), 1);
    EXPECT_EQ(search::NewsOrderEntries().at(1), QStringLiteral("Google/Yahoo/bing"));
    EXPECT_EQ(search::NewsOrderToIndex(QStringLiteral("XYZ")), 0);
    EXPECT_EQ(search::IndexToNewsOrder(-1), QStringLiteral("GMY"));
    EXPECT_EQ(search::BlogOrderToIndex(QStringLiteral("IBG")), 5);
    EXPECT_EQ(search::IndexToBlogOrder(1), QStringLiteral("GIB"));
    EXPECT_EQ(search::FeedOrderToIndex(QStringLiteral("RBY")), 3);
    EXPECT_EQ(search::IndexToFeedOrder(9), QStringLiteral("YRB"));
    // The flag alone changes the first engine shown for the same country and row.
    EXPECT_EQ(search::WebOrderEntries(2907, true).at(0), QStringLiteral("Sogou/bing/Baidu"));
    EXPECT_EQ(search::WebOrderEntries(2907, false).at(0), QStringLiteral("Google/bing/Baidu"));
    EXPECT_EQ(search::WebOrderEntries(2968, true).at(5), QStringLiteral("Yahoo/Yandex/Google"));
    EXPECT_EQ(search::FeedOrderEntries().at(4), QStringLiteral("Blogline/Yahoo/Rssmicro"));
}
