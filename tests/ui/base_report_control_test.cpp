// The list base: the reader's top row across rebuilds, the visible columns in the settings and
// the preview lines and colours.
#include "core/config_data_manager.h"
#include "ui/base_report_control.h"
#include "tests/ui/ui_fixtures.h"
#include "tests/support/temp_home.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>

using namespace shell;
using namespace shelltest;

namespace {

// Gives each test a shown report of 200 rows and 5 columns. At 300 pixels high it cannot show all
// the rows, so the top row can be moved and checked.
class ReportTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Released here and again in TearDown, so settings held in memory by one test do not carry
        // over into the next.
        core::ReleaseConfigDataManager();
        report.setModel(&model);
        fill(200);
        report.resize(500, 300);
        report.show();
        settle();
    }
    void TearDown() override
    {
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }

    void fill(int rows, int columns = 5)
    {
        // clear() drops the columns as well as the rows, so the column count is set again; with 0
        // rows the model still has its columns.
        model.clear();
        model.setColumnCount(columns);
        for (int r = 0; r < rows; ++r) {
            QList<QStandardItem*> row;
            for (int c = 0; c < columns; ++c)
                row.append(new QStandardItem(QStringLiteral("row %1 col %2").arg(r).arg(c)));
            // The model takes ownership of the items and deletes them at the next clear().
            model.appendRow(row);
        }
    }

    // A report view's own rebuild: refills its model.
    class RefillingReport : public BaseReportControl {
    public:
        std::function<void()> refill;
        // Refills the model first and then runs the base step, which therefore works on the new
        // rows. With no refill set, the model stays as it is.
        void PopulatePlain() override
        {
            if (refill)
                refill();
            BaseReportControl::PopulatePlain();
        }
    };

    // Declared before the report, so it is destroyed after it and the view never outlives its
    // model.
    QStandardItemModel model;
    RefillingReport report;
};

} // namespace

TEST_F(ReportTest, RebuildKeepsTheTopRow)
{
    report.scrollTo(model.index(120, 0), QAbstractItemView::PositionAtTop);
    report.setCurrentIndex(model.index(125, 0)); // focused row below the top: row p comes back at the top
    ASSERT_EQ(report.GetTopRowIndex(), 120);
    // The refill replaces every item, so indexes from before it are no longer valid; only a row
    // number can carry the position across.
    report.refill = [this] { fill(200); };
    report.Populate();
    EXPECT_EQ(report.GetTopRowIndex(), 120);

    // Focused row above the top (none: row 0 counts): the row a page below is brought up from the
    // bottom, which puts the top row back too.
    report.scrollTo(model.index(80, 0), QAbstractItemView::PositionAtTop);
    report.Populate();
    EXPECT_EQ(report.GetTopRowIndex(), 80);
}

TEST_F(ReportTest, RebuildWithFewerRowsAndEmptyReports)
{
    // Row 150 no longer exists once the refill has left 20 rows.
    report.scrollTo(model.index(150, 0), QAbstractItemView::PositionAtTop);
    report.refill = [this] { fill(20); };
    report.Populate();
    // Fewer rows than the old top: the list ends at its last row.
    EXPECT_EQ(report.GetTopRowIndex(), report.verticalScrollBar()->maximum());
    // Twenty rows must still overflow the view; with a scroll range of 0 the check above would
    // pass without any scrolling.
    EXPECT_GT(report.GetTopRowIndex(), 0);
    report.refill = [this] { fill(0); };
    report.Populate(); // nothing to scroll to: nothing happens
    EXPECT_EQ(report.GetTopRowIndex(), 0);
}

TEST_F(ReportTest, AModelResetOfItsOwnAlsoKeepsTheTopRow)
{
    report.scrollTo(model.index(60, 0), QAbstractItemView::PositionAtTop);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    report.setModel(&proxy);
    // The new model needs its own scroll, with an index made by the proxy, as an index belongs to
    // the model that created it.
    report.scrollTo(proxy.index(60, 0), QAbstractItemView::PositionAtTop);
    // Other text now stands in row 60: what is kept is the row number, not the entry that was
    // there.
    proxy.sort(0, Qt::DescendingOrder); // a layout change of the model
    settle();
    EXPECT_EQ(report.GetTopRowIndex(), 60);
    proxy.invalidate();
    settle();
    EXPECT_EQ(report.GetTopRowIndex(), 60);
}

TEST_F(ReportTest, ColumnMaskIsKeptInTheSettingsUnderTheReportsKey)
{
    // Without a report name there is no key. With one, the key is R, the name and _SHOW_COLUMN,
    // which is why RssNews gives a double R.
    EXPECT_EQ(report.GetSettingsKey(), QString());
    report.SetReportName(QStringLiteral("RssNews"));
    EXPECT_EQ(report.GetSettingsKey(), QStringLiteral("RRssNews_SHOW_COLUMN"));
    report.setColumnHidden(1, true);
    report.setColumnHidden(3, true);
    // Bit c stands for column c and is set while the column is visible: with 1 and 3 hidden,
    // columns 0, 2 and 4 give 1 + 4 + 16 = 21, or 0b10101.
    EXPECT_EQ(report.VisibleColumnMask(), 0b10101u);
    report.SaveColumnMask();
    EXPECT_EQ(core::GetConfigDataManager()->GetValue(QStringLiteral("RRssNews_SHOW_COLUMN")), 0b10101u);

    // Shows all five columns first, so the mask seen after loading can only come from the
    // settings.
    for (int c = 0; c < 5; ++c)
        report.setColumnHidden(c, false);
    report.LoadColumnMask();
    EXPECT_EQ(report.VisibleColumnMask(), 0b10101u);

    // The store writes the value under Interface\Reports and reads it back.
    ASSERT_TRUE(core::GetConfigDataManager()->SaveAll());
    // Drops the values held in memory, so the one read below must have come back from the store.
    core::ReleaseConfigDataManager();
    ASSERT_TRUE(core::GetConfigDataManager()->LoadAll());
    EXPECT_EQ(core::GetConfigDataManager()->GetValue(QStringLiteral("RRssNews_SHOW_COLUMN")), 0b10101u);
}

TEST_F(ReportTest, MasksThatWouldHideEveryColumnChangeNothing)
{
    report.setColumnHidden(2, true);
    const std::uint32_t before = report.VisibleColumnMask();
    // None of these has a bit for columns 0 to 4, so applying one would leave nothing visible.
    // Such a mask is ignored as a whole, and the view stays at 0b11011.
    for (std::uint32_t mask : {0u, 1u << 7, 1u << 31})
        report.ApplyColumnMask(mask);
    EXPECT_EQ(report.VisibleColumnMask(), before);

    // An empty name reads and stores nothing.
    core::GetConfigDataManager()->SetValue(QString(), 1);
    // Had the 1 under the empty key been read, only column 0 would be left visible.
    report.LoadColumnMask();
    EXPECT_EQ(report.VisibleColumnMask(), before);
    report.SaveColumnMask();
    // Still 1: saving without a name did not write the current mask, 0b11011, over it.
    EXPECT_EQ(core::GetConfigDataManager()->GetValue(QString()), 1u);

    // A stored 0 is no mask.
    report.SetReportName(QStringLiteral("Docs"));
    core::GetConfigDataManager()->SetValue(report.GetSettingsKey(), 0);
    report.LoadColumnMask();
    EXPECT_EQ(report.VisibleColumnMask(), before);
}

TEST_F(ReportTest, KeptMaskIsRestored)
{
    report.setColumnHidden(4, true);
    // The kept mask is held by the report itself; no name is set here, so the settings play no
    // part.
    report.KeepColumnMask();
    EXPECT_EQ(report.GetKeptColumnMask(), 0b01111u);
    report.setColumnHidden(4, false);
    // The view is now at 0b11110, so restoring 0b01111 has to show column 0 and hide column 4.
    report.setColumnHidden(0, true);
    report.RestoreColumnMask();
    EXPECT_EQ(report.VisibleColumnMask(), 0b01111u);
}

TEST_F(ReportTest, PreviewLinesOnlyInPreviewModeAndAtMostTwoLines)
{
    model.item(0, 0)->setData(QStringLiteral("short"), BaseReportControl::PreviewTextRole);
    // Every five letters become a word and a space, which gives 40 words and places to wrap.
    model.item(1, 0)->setData(QString(200, QLatin1Char('w')).replace(QLatin1String("wwwww"), QLatin1String("word ")),
                              BaseReportControl::PreviewTextRole);
    // The row has a preview text, but outside preview mode it takes no height.
    EXPECT_EQ(report.PreviewHeight(model.index(0, 0)), 0);
    report.EnablePreviewMode(true);
    settle();
    const int line = report.fontMetrics().lineSpacing();
    EXPECT_EQ(report.PreviewHeight(model.index(0, 3)), line + 10); // any column of the row
    // The long text is capped at two lines: with a line spacing of 15, the height is 2 * 15 + 10 =
    // 40.
    EXPECT_EQ(report.PreviewHeight(model.index(1, 0)), 2 * line + 10);
    EXPECT_EQ(report.PreviewHeight(model.index(2, 0)), 0);
    // The row must have room for its own line of text as well as the preview; the style may add
    // more, so this is a lower bound.
    EXPECT_GE(report.visualRect(model.index(0, 0)).height(), line + 10 + report.fontMetrics().height());
}

TEST_F(ReportTest, PaintsTheProgramsColours)
{
    report.setCurrentIndex(model.index(0, 0));
    report.clearFocus();
    settle();
    const QImage img = report.viewport()->grab().toImage();
    const QRect row0 = report.visualRect(model.index(0, 1));
    // Sampled one pixel below the row's top edge, to stay clear of the text.
    EXPECT_EQ(img.pixelColor(row0.center().x(), row0.top() + 1), QColor(231, 233, 246)); // selected, no focus
    const QRect row5 = report.visualRect(model.index(5, 1));
    EXPECT_EQ(img.pixelColor(row5.right() - 2, row5.top() + 1), QColor(245, 248, 255));
    const QImage header = report.header()->grab().toImage();
    EXPECT_EQ(header.pixelColor(header.width() - 3, header.height() - 3), QColor(140, 142, 155));
    // A fresh object carries the default colours; its selectedBack differs from the colour sampled
    // above for a selected row without focus.
    BaseReportPaint paint;
    EXPECT_EQ(paint.selectedBack, QColor(0, 146, 255));
    EXPECT_EQ(paint.previewText, QColor(255, 120, 30));
    EXPECT_EQ(paint.previewIndent, QMargins(42, 0, 2, 10));
}
