// The values that travel between the program and SQLite: text (UTF-16), 64-bit integer and
// byte array, plus the empty value that has no text form.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

namespace core {

class SQLiteVariant {
public:
    enum class Kind { Empty, Text, Integer, Blob };

    SQLiteVariant() = default;
    SQLiteVariant(const QString& text) : m_value(text) {}
    SQLiteVariant(const char* utf8) : m_value(QString::fromUtf8(utf8)) {}
    SQLiteVariant(qint64 value) : m_value(value) {}
    SQLiteVariant(int value) : m_value(static_cast<qint64>(value)) {}
    static SQLiteVariant fromBlob(const QByteArray& bytes)
    {
        SQLiteVariant v;
        v.m_value = bytes;
        return v;
    }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isText() const { return kind() == Kind::Text; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isBlob() const { return kind() == Kind::Blob; }

    // Text form: the text, an integer in decimal, a byte array as UTF-8; empty for Empty.
    QString toText() const;
    // Integer form: the integer, or the leading integer of the text (0 when there is none).
    qint64 toInt64() const;
    int toInt() const { return static_cast<int>(toInt64()); }
    QByteArray toBlob() const;

    void clear() { m_value = std::monostate{}; }
    bool operator==(const SQLiteVariant& other) const = default;

private:
    std::variant<std::monostate, QString, qint64, QByteArray> m_value;
};

// Wraps `length` bytes in a byte-array value. Always succeeds.
bool MakeBlobVariant(const void* bytes, qint64 length, SQLiteVariant& out);

// The leading integer of a text the way the C runtime reads one: blanks, a sign, digits; 0 when
// there are no digits.
qint64 LeadingInt64(const QString& text);

} // namespace core
