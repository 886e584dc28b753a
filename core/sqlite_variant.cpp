/*
 * Converts a value to text, integer or bytes by switching on kind(), which is the index of the
 * alternative held in m_value, so Kind and the variant's type list must keep the same order. Text
 * and bytes turn into each other as UTF-8, and both become integers through LeadingInt64.
 */
#include "core/sqlite_variant.h"

#include <cstdlib>

namespace core {

QString SQLiteVariant::toText() const
{
    switch (kind()) {
    case Kind::Text:
        return std::get<QString>(m_value);
    case Kind::Integer:
        return QString::number(std::get<qint64>(m_value));
    case Kind::Blob:
        return QString::fromUtf8(std::get<QByteArray>(m_value));
    case Kind::Empty:
        break;
    }
    return QString();
}

qint64 SQLiteVariant::toInt64() const
{
    switch (kind()) {
    case Kind::Integer:
        return std::get<qint64>(m_value);
    case Kind::Text:
        return LeadingInt64(std::get<QString>(m_value));
    case Kind::Blob:
        return LeadingInt64(QString::fromUtf8(std::get<QByteArray>(m_value)));
    case Kind::Empty:
        break;
    }
    return 0;
}

QByteArray SQLiteVariant::toBlob() const
{
    switch (kind()) {
    case Kind::Blob:
        return std::get<QByteArray>(m_value);
    case Kind::Text:
        return std::get<QString>(m_value).toUtf8();
    case Kind::Integer:
        return QByteArray::number(std::get<qint64>(m_value));
    case Kind::Empty:
        break;
    }
    return QByteArray();
}

bool MakeBlobVariant(const void* bytes, qint64 length, SQLiteVariant& out)
{
    // Null or no bytes still gives a Blob of length 0, not an Empty value.
    if (!bytes || length <= 0)
        out = SQLiteVariant::fromBlob(QByteArray());
    else
        out = SQLiteVariant::fromBlob(QByteArray(static_cast<const char*>(bytes), static_cast<qsizetype>(length)));
    return true;
}

qint64 LeadingInt64(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    // "12abc" gives 12; a number beyond 64 bits is clamped to the nearest limit.
    return std::strtoll(latin.constData(), nullptr, 10);
}

} // namespace core
