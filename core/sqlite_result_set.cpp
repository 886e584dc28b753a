/*
 * Steps a cursor through rows held in memory and looks values up by column name. MoveNext copies
 * the row it reaches into m_current, which the two getters read, while value() goes straight to
 * m_rows and ignores the cursor.
 */
#include "core/sqlite_result_set.h"

namespace core {

bool SQLiteResultSet::MoveNext()
{
    if (m_cursor < 0 || m_cursor >= m_rowCount)
        return false;
    ++m_cursor;
    if (m_cursor < m_rowCount)
        m_current.CopyFrom(m_rows[static_cast<std::size_t>(m_cursor)]);
    return true;
}

bool SQLiteResultSet::GetFieldValue(const QString& name, SQLiteVariant& out) const
{
    if (m_cursor < 0 || m_current.count() == 0)
        return false;
    const int index = m_columnNames.indexOf(name);
    if (index < 0 || index >= m_current.count()) {
        out = SQLiteVariant(1);
        return false;
    }
    out = m_current.value(index);
    return true;
}

bool SQLiteResultSet::GetFirstValue(SQLiteVariant& out) const
{
    // Clear leaves m_current filled, so the zero column count is what makes this fail after it.
    if (m_columnCount <= 0 || m_current.count() == 0)
        return false;
    out = m_current.value(0);
    return true;
}

void SQLiteResultSet::Clear()
{
    m_rows.clear();
    m_columnNames.clear();
    m_columnTypes.clear();
    m_columnCount = 0;
    m_rowCount = 0;
    m_cursor = -1;
}

SQLiteVariant SQLiteResultSet::value(int rowIndex, const QString& column) const
{
    const int c = m_columnNames.indexOf(column);
    if (rowIndex < 0 || rowIndex >= m_rowCount || c < 0)
        return SQLiteVariant();
    // The row's own count is checked too, so a row shorter than the name list gives an empty
    // value.
    const CSQLiteRecord& r = m_rows[static_cast<std::size_t>(rowIndex)];
    return c < r.count() ? r.value(c) : SQLiteVariant();
}

} // namespace core
