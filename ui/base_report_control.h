// The base of the program's lists: a multi-column QTreeView over a model that keeps the reader's
// top row when its rows are rebuilt, remembers its visible columns per report in the settings
// store ("R<name>_SHOW_COLUMN" under Interface\Reports), and paints the program's colours and
// an optional preview line under each row (the text of PreviewTextRole in column 0).
//
// A list view: sets its model, SetReportName, LoadColumnMask once its columns exist, calls
// Populate after changing its records, and SaveColumnMask when the user changes the columns.
#pragma once

#include "ui/base_report_paint.h"

#include <QTreeView>

#include <cstdint>
#include <memory>

namespace shell {

class BaseReportControl : public QTreeView {
    Q_OBJECT

public:
    static constexpr int PreviewTextRole = Qt::UserRole + 0x700;

    explicit BaseReportControl(QWidget* parent = nullptr);
    ~BaseReportControl() override;

    void setModel(QAbstractItemModel* model) override;

    void SetReportName(const QString& name) { m_reportName = name; }
    QString GetReportName() const { return m_reportName; }
    // "R<name>_SHOW_COLUMN"; empty for an empty name.
    QString GetSettingsKey() const;

    // Rebuilds the rows (PopulatePlain) and brings the reader's top row back into view.
    void Populate() { AdjustScrollBars(); }
    virtual void AdjustScrollBars();
    // The rebuild itself; the base re-applies the sort and filter of a proxy model and lays the
    // rows out again. Views that fill their model themselves do it here.
    virtual void PopulatePlain();

    virtual int RestoreColumnMask();
    virtual int KeepColumnMask();
    virtual int LoadColumnMask();
    virtual int SaveColumnMask();

    // Bit i set: column i is visible (columns 0 to 31).
    std::uint32_t VisibleColumnMask() const;
    // Shows exactly the columns whose bit is set; a mask naming no existing column (0 among
    // them) changes nothing, so the list never loses all its columns.
    void ApplyColumnMask(std::uint32_t mask);
    std::uint32_t GetKeptColumnMask() const { return m_keptColumnMask; }

    void SetPaintManager(std::unique_ptr<BaseReportPaint> paint);
    BaseReportPaint* GetPaintManager() const { return m_paint.get(); }

    void EnablePreviewMode(bool on);
    bool IsPreviewModeEnabled() const { return m_previewMode; }

    // Columns take their content's width when the list is first shown: each interactive column
    // that cuts its caption or a shown cell is widened, and room left over goes to `fillColumn`
    // (-1 for none). Done again once when the first rows arrive; the user's widths stay after.
    void SetFitColumnsOnFirstShow(int fillColumn);
    void FitColumnsToContents();

    // Index of the row at the top of the view.
    int GetTopRowIndex() const;
    // Height of the preview part of a row (0 without preview text).
    int PreviewHeight(const QModelIndex& index) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleFit();
    void keepTopRow(int topRow);
    void applyPalette();

    QString m_reportName;
    std::uint32_t m_keptColumnMask = 0;
    std::unique_ptr<BaseReportPaint> m_paint;
    bool m_previewMode = false;
    bool m_populating = false;
    int m_resetTopRow = -1;
    // -2: no fitting; else the fill column, with whether the rows have been fitted.
    int m_fitFillColumn = -2;
    bool m_fittedRows = false;
    bool m_fitQueued = false;
};

} // namespace shell
