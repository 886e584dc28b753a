// The rows of the news list: their order by time and their date groups.
#include "newsviews/rss_record.h"
#include "newsviews/rss_report_model.h"

#include <QDateTime>

#include <algorithm>

#include <gtest/gtest.h>

using namespace newsviews;

TEST(RssRecordItemLastUpdate, ComparesWholeSixtyFourBitTimes)
{
    struct Case {
        std::int64_t a, b;
        int sign;
    } cases[] = {
        {100, 200, -1},
        {200, 100, 1},
        {5, 5, 0},
        {0x100000000LL, 1, 1},         // equal low halves would say older
        {0, 0x80000001LL, -1},        // a low-half difference past 2^31 would flip the sign
        {4102444800LL, 1700000000, 1}, // 2100 against 2023
    };
    for (const Case& c : cases) {
        const int r = CRssRecordItemLastUpdate(c.a).Compare(CRssRecordItemLastUpdate(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(RssRecordDateGroups, CaptionsByDayRelativeToToday)
{
    const QDate thursday(2026, 12, 17); // a Thursday; its week began on Sunday the 13th
    ASSERT_EQ(thursday.dayOfWeek(), 4);
    struct Case {
        QDate day;
        int caption;
    } cases[] = {
        {thursday.addDays(1), 1322},        // After Today
        {thursday, 1321},                   // Today
        {thursday.addDays(-1), 1323},       // Yesterday
        {QDate(2026, 12, 14), 1325},        // Monday of this week
        {QDate(2026, 12, 13), 1324},        // Sunday of this week
        {QDate(2026, 12, 12), 1329},        // Saturday before: Last Week
        {QDate(2026, 12, 7), 1329},
        {QDate(2026, 12, 6), 1330},         // seven days before the week began
        {QDate(2026, 11, 30), 1330},
        {QDate(2026, 11, 29), 1331},        // Three Weeks Ago
        {QDate(2026, 11, 14), 1331},
        {QDate(2026, 11, 12), 1332},        // 35 days old, in the month 30 days back: Last Month
        {QDate(2026, 10, 31), 1333},        // before that month: Older
        {QDate(1970, 1, 1), 1333},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateGroupCaptionId(c.day, thursday), c.caption) << c.day.toString(Qt::ISODate).toStdString();
    // Viewed on a Saturday, Friday is yesterday and Thursday has its caption.
    const QDate saturday(2026, 12, 19);
    EXPECT_EQ(DateGroupCaptionId(QDate(2026, 12, 18), saturday), 1323);
    EXPECT_EQ(DateGroupCaptionId(QDate(2026, 12, 17), saturday), 1328);
    // A 35-day-old item whose day lies in an earlier month than 30 days back is Older.
    EXPECT_EQ(DateGroupCaptionId(QDate(2026, 3, 31).addDays(-35), QDate(2026, 3, 31)), 1333);
}

TEST(RssRecordDateGroups, TimesAreShownInLocalTime)
{
    const QDateTime t(QDate(2026, 5, 4), QTime(7, 8, 9));
    EXPECT_EQ(FormatItemTime(t.toSecsSinceEpoch()), QStringLiteral("2026/05/04 07:08"));
    EXPECT_EQ(DateGroupCaptionId(t.toSecsSinceEpoch(), t.addSecs(3600).toSecsSinceEpoch()), 1321);
}

TEST(RssReportModel, NewestFirstGroupedInRuns)
{
    RssReportModel model;
    // Never in the first hour after midnight, so "now - 60" is still today.
    const std::int64_t now = std::max(QDateTime::currentSecsSinceEpoch(),
                                      QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch() + 3600);
    std::vector<std::unique_ptr<CRssRecord>> rows;
    const std::int64_t times[] = {now - 40 * 86400, now, now - 86400, now - 60, now - 41 * 86400};
    int id = 0;
    for (std::int64_t t : times) {
        ++id;
        rows.push_back(std::make_unique<CRssRecord>(2, 7, id, QStringLiteral("t%1").arg(id), QStringLiteral("s"), t, false, false, 1));
    }
    EXPECT_EQ(model.AddRecords(std::move(rows)), 5);
    QList<int> order;
    for (int i = 0; i < model.RecordCount(); ++i)
        order.append(model.RecordAt(i)->itemId);
    EXPECT_EQ(order, (QList<int>{2, 4, 3, 1, 5}));
    EXPECT_EQ(model.rowCount(), 5);

    model.SetGrouped(true);
    ASSERT_GE(model.GroupCount(), 3);
    EXPECT_EQ(model.GroupCaptionId(0), 1321);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 2);
    int total = 0;
    for (int g = 0; g < model.GroupCount(); ++g)
        total += model.rowCount(model.index(g, 0));
    EXPECT_EQ(total, 5);
    // Group rows are no item rows; every item row maps back to its record.
    EXPECT_EQ(model.RecordOf(model.index(0, 0)), nullptr);
    EXPECT_EQ(model.RecordOf(model.index(1, 0, model.index(0, 0)))->itemId, 4);
    EXPECT_EQ(model.PositionOf(model.IndexOf(3)), 3);

    model.RemoveRows({0, 4});
    EXPECT_FALSE(model.HasItem(2));
    EXPECT_FALSE(model.HasItem(5));
    EXPECT_EQ(model.RecordCount(), 3);
}
