// The rows of the news list, newest first, flat or grouped by their date group (a group row
// over its items). One CRssRecord per row; the texts of the time and group columns are made
// when drawn.
#pragma once

#include "newsviews/rss_record.h"

#include <QAbstractItemModel>
#include <QHash>

#include <memory>
#include <vector>

namespace newsviews {

class RssReportModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column : int { COL_PRELOAD = 0, COL_READ, COL_TITLE, COL_TIME, COL_SOURCE, COL_DATE, COLUMN_COUNT };
    static constexpr int ItemIdRole = Qt::UserRole + 1;

    explicit RssReportModel(QObject* parent = nullptr);
    ~RssReportModel() override;

    void SetGrouped(bool grouped);
    bool IsGrouped() const { return m_grouped; }
    void SetPreview(bool on);
    bool IsPreview() const { return m_preview; }

    void Clear();
    // Rows join in time order (a row as new as others goes after them); answers how many.
    int AddRecords(std::vector<std::unique_ptr<CRssRecord>> records);
    // Removes the rows at these positions (in row order, flat).
    void RemoveRows(QList<int> positions);
    bool HasItem(int itemId) const { return m_ids.contains(itemId); }
    int RecordCount() const { return int(m_rows.size()); }
    CRssRecord* RecordAt(int position) const;
    // Position of the row of an item id, -1 when none.
    int PositionOf(int itemId) const;
    // The row of an index (none for group rows), and back.
    int PositionOf(const QModelIndex& index) const;
    CRssRecord* RecordOf(const QModelIndex& index) const { return RecordAt(PositionOf(index)); }
    QModelIndex IndexOf(int position, int column = 0) const;
    // A row's texts changed (read, preload, source).
    void RowChanged(int position);
    // Group rows, in order.
    int GroupCount() const { return int(m_groups.size()); }
    int GroupCaptionId(int group) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Group {
        int captionId;
        int first;
        int count;
    };
    void rebuildGroups();
    void rebuildIds();

    std::vector<std::unique_ptr<CRssRecord>> m_rows;
    std::vector<Group> m_groups;
    QHash<int, int> m_ids; // item id -> rows of that id
    bool m_grouped = false;
    bool m_preview = false;
};

} // namespace newsviews
