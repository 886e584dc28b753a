// A text of an item record: its characters in one shared block, as UTF-8, behind one pointer.
// A list of 200,000 items holds two or three texts each, and QString's UTF-16 and header
// would double what the items take; the text turns into a QString where it is read.
// Copies share the block (the count is atomic, as QString's is), null and empty stay apart.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

namespace news {

class ItemText {
public:
    ItemText() noexcept = default; // null
    ItemText(const QString& text) { assign(text); } // NOLINT: stands where a QString stood
    ItemText(const ItemText& other) noexcept : m_block(other.m_block) { retain(); }
    ItemText(ItemText&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    ~ItemText() { release(); }
    ItemText& operator=(const ItemText& other) noexcept
    {
        ItemText copy(other);
        swap(copy);
        return *this;
    }
    ItemText& operator=(ItemText&& other) noexcept
    {
        ItemText moved(std::move(other));
        swap(moved);
        return *this;
    }
    ItemText& operator=(const QString& text)
    {
        ItemText made(text);
        swap(made);
        return *this;
    }
    void swap(ItemText& other) noexcept { std::swap(m_block, other.m_block); }

    // UTF-8 bytes as a store hands them out; invalid sequences read back as QString::fromUtf8
    // reads them.
    static ItemText fromUtf8(const char* bytes, qsizetype size);

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT
    bool isNull() const { return !m_block; }
    bool isEmpty() const { return !m_block || m_block->length == 0; }
    // In UTF-16 code units, as QString counts.
    qsizetype size() const { return m_block ? m_block->length : 0; }
    qsizetype length() const { return size(); }
    void clear() { *this = ItemText(); }

    // The QString calls the callers make, on the text read out.
    QString left(qsizetype n) const { return toString().left(n); }
    QString mid(qsizetype position, qsizetype n = -1) const { return toString().mid(position, n); }
    QString trimmed() const { return toString().trimmed(); }
    QString simplified() const { return toString().simplified(); }
    QString right(qsizetype n) const { return toString().right(n); }
    QString toHtmlEscaped() const { return toString().toHtmlEscaped(); }
    std::string toStdString() const { return toUtf8().toStdString(); }
    int compare(const QString& other, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return toString().compare(other, cs);
    }
    QString toUpper() const { return toString().toUpper(); }
    QString toLower() const { return toString().toLower(); }
    QByteArray toUtf8() const;
    // The stored UTF-8 bytes, without a copy, valid while the text lives ("" for a null text);
    // false, with nothing set, when the characters are kept as UTF-16.
    bool utf8(const char*& bytes, qsizetype& size) const
    {
        if (!m_block) {
            bytes = "";
            size = 0;
            return true;
        }
        if (m_block->bytes < 0)
            return false;
        bytes = data();
        size = m_block->bytes;
        return true;
    }
    bool contains(const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return toString().contains(text, cs);
    }
    bool startsWith(const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return toString().startsWith(text, cs);
    }

    friend bool operator==(const ItemText& a, const ItemText& b);
    friend bool operator!=(const ItemText& a, const ItemText& b) { return !(a == b); }
    friend bool operator==(const ItemText& a, const QString& b) { return a.toString() == b; }
    friend bool operator!=(const ItemText& a, const QString& b) { return !(a == b); }
    friend bool operator==(const QString& a, const ItemText& b) { return b == a; }
    friend bool operator!=(const QString& a, const ItemText& b) { return !(b == a); }
    friend QString operator+(const ItemText& a, const QString& b) { return a.toString() + b; }
    friend QString operator+(const QString& a, const ItemText& b) { return a + b.toString(); }

    // Heap bytes of the block, for the memory figures.
    qsizetype blockBytes() const { return m_block ? qsizetype(sizeof(Block)) + byteCount() : 0; }

private:
    struct Block {
        std::atomic<int> ref;
        int bytes;  // stored bytes; negative: the characters are kept as UTF-16 (text that is
                    // not valid UTF-16 would not survive a trip through UTF-8)
        int length; // UTF-16 code units
        // the bytes follow
    };
    Block* m_block = nullptr;

    const char* data() const { return reinterpret_cast<const char*>(m_block + 1); }
    qsizetype byteCount() const { return m_block->bytes < 0 ? -qsizetype(m_block->bytes) : m_block->bytes; }
    void retain() const noexcept
    {
        if (m_block)
            m_block->ref.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;
    void assign(const QString& text);
    static Block* allocate(qsizetype bytes);
};

// A text's UTF-8 bytes as the store layer binds them ('' for a null text, never NULL): the
// record's own bytes where it keeps them so, else a converted copy held here.
class Utf8Bytes {
public:
    explicit Utf8Bytes(const ItemText& text)
    {
        if (!text.utf8(m_bytes, m_size))
            hold(text.toUtf8());
    }
    explicit Utf8Bytes(QByteArray bytes) { hold(std::move(bytes)); }
    explicit Utf8Bytes(const QString& text) { hold(text.toUtf8()); }
    const char* data() const { return m_bytes; }
    int size() const { return int(m_size); }
    QByteArrayView view() const { return QByteArrayView(m_bytes, m_size); }

private:
    void hold(QByteArray bytes)
    {
        m_held = std::move(bytes);
        m_bytes = m_held.isNull() ? "" : m_held.constData();
        m_size = m_held.size();
    }
    QByteArray m_held;
    const char* m_bytes = "";
    qsizetype m_size = 0;
};

} // namespace news

Q_DECLARE_TYPEINFO(news::ItemText, Q_RELOCATABLE_TYPE);
