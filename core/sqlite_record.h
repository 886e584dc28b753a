// One row of a query: its values, in column order.
#pragma once

#include "core/sqlite_variant.h"

#include <vector>

namespace core {

class CSQLiteRecord {
public:
    // Drops the old values and makes `count` empty ones.
    void SetSize(int count) { m_values.assign(static_cast<std::size_t>(count > 0 ? count : 0), SQLiteVariant()); }
    void CopyFrom(const CSQLiteRecord& other) { m_values = other.m_values; }
    // Empties every value and keeps the count.
    void ClearValues()
    {
        for (SQLiteVariant& v : m_values)
            v.clear();
    }
    void Free()
    {
        m_values.clear();
        m_values.shrink_to_fit();
    }

    int count() const { return static_cast<int>(m_values.size()); }
    const SQLiteVariant& value(int index) const { return m_values.at(static_cast<std::size_t>(index)); }
    SQLiteVariant& value(int index) { return m_values.at(static_cast<std::size_t>(index)); }
    const std::vector<SQLiteVariant>& values() const { return m_values; }

private:
    std::vector<SQLiteVariant> m_values;
};

} // namespace core
