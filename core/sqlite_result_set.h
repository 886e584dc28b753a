// The rows of one query, copied into memory, with a cursor over them.
#pragma once

#include "core/sqlite_record.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace core {

class SQLiteResultSet {
public:
    // Moves the cursor on. False when it is already past the end or was never set; otherwise
    // true, and the current row becomes the next row when there is one (after the last row the
    // current row keeps the last row's values).
    bool MoveNext();
    // The value of a column of the current row, by its exact name. False when there is no
    // current row (out untouched) or no such column (out becomes the integer 1).
    bool GetFieldValue(const QString& name, SQLiteVariant& out) const;
    // The current row's first value (the answer of "SELECT COUNT(*)"); false without columns.
    bool GetFirstValue(SQLiteVariant& out) const;
    // Empties rows, names and types, counts 0, cursor unset; the current row keeps its values.
    void Clear();

    int rowCount() const { return m_rowCount; }
    int columnCount() const { return m_columnCount; }
    const QStringList& columnNames() const { return m_columnNames; }
    // Declared types, lower-cased; empty for an expression column.
    const QStringList& columnTypes() const { return m_columnTypes; }
    const CSQLiteRecord& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    const CSQLiteRecord& currentRow() const { return m_current; }
    // -1 when the cursor is unset; rowCount() when it is past the end.
    int cursor() const { return m_cursor; }
    // Index of a column by its exact name, -1 when absent.
    int columnIndex(const QString& name) const { return m_columnNames.indexOf(name); }
    // A value of a row by column name; an empty value when either is absent.
    SQLiteVariant value(int rowIndex, const QString& column) const;

private:
    friend struct ResultSetFiller;

    CSQLiteRecord m_current;
    QStringList m_columnNames;
    QStringList m_columnTypes;
    int m_columnCount = 0;
    int m_rowCount = 0;
    std::vector<CSQLiteRecord> m_rows;
    int m_cursor = -1;
};

} // namespace core
