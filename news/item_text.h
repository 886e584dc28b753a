// A text of an item record: its characters in one shared block, as UTF-8, behind one pointer.
// A list of 200,000 items holds two or three texts each, and QString's UTF-16 and header
// would double what the items take; the text turns into a QString where it is read.
// Copies share the block (the count is atomic, as QString's is), null and empty stay apart.
// A large load makes its texts in an ItemTextPool instead: packed one after another in big
// chunks, with a header of a byte or two and no allocator overhead, the chunk counting the
// texts that point into it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace news {

class ItemTextPool;

class ItemText {
public:
    ItemText() noexcept = default; // null
    ItemText(const QString& text) { assign(text); } // NOLINT: stands where a QString stood
    ItemText(const ItemText& other) noexcept : m_bits(other.m_bits) { retain(); }
    ItemText(ItemText&& other) noexcept : m_bits(std::exchange(other.m_bits, 0)) {}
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
    void swap(ItemText& other) noexcept { std::swap(m_bits, other.m_bits); }

    // UTF-8 bytes as a store hands them out; invalid sequences read back as QString::fromUtf8
    // reads them.
    static ItemText fromUtf8(const char* bytes, qsizetype size);
    // The same, the characters kept in the pool (a text too long for it, or one whose bytes
    // QString would change, gets a block of its own).
    static ItemText fromUtf8(const char* bytes, qsizetype size, ItemTextPool& pool);

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT
    bool isNull() const { return !m_bits; }
    bool isEmpty() const { return !m_bits || (!pooled() && block()->length == 0); } // pooled texts are never empty
    // In UTF-16 code units, as QString counts.
    qsizetype size() const { return m_bits ? parts().length : 0; }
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
        if (!m_bits) {
            bytes = "";
            size = 0;
            return true;
        }
        const Parts p = parts();
        if (p.utf16)
            return false;
        bytes = p.data;
        size = p.bytes;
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

    // Bytes the text takes in its block or pool, header included, for the memory figures.
    qsizetype blockBytes() const;

private:
    friend class ItemTextPool;
    struct Block {
        std::atomic<int> ref;
        int bytes;  // stored bytes; negative: the characters are kept as UTF-16 (text that is
                    // not valid UTF-16 would not survive a trip through UTF-8)
        int length; // UTF-16 code units
        // the bytes follow
    };
    // The text read out of either kind of storage.
    struct Parts {
        const char* data;
        qsizetype bytes;  // stored bytes
        qsizetype length; // UTF-16 code units
        bool utf16;       // the bytes are UTF-16 code units
        qsizetype header; // bytes before the data
    };
    // A Block's address, or a pooled text's with kPooled set (blocks and chunks are aligned,
    // so the lowest bit is free). A pooled text is its header, one or two variable-length
    // numbers (the bytes times two, plus one when the UTF-16 length differs; then that length),
    // and the UTF-8 bytes.
    static constexpr std::uintptr_t kPooled = 1;
    std::uintptr_t m_bits = 0;

    bool pooled() const { return m_bits & kPooled; }
    Block* block() const { return reinterpret_cast<Block*>(m_bits); }
    const unsigned char* pooledText() const { return reinterpret_cast<const unsigned char*>(m_bits & ~kPooled); }
    static std::uint32_t readNumber(const unsigned char*& p)
    {
        std::uint32_t value = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = *p++;
            value |= std::uint32_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
    }
    Parts parts() const
    {
        if (!pooled()) {
            const Block* b = block();
            const bool utf16 = b->bytes < 0;
            return {reinterpret_cast<const char*>(b + 1), utf16 ? -qsizetype(b->bytes) : b->bytes, b->length, utf16,
                    qsizetype(sizeof(Block))};
        }
        const unsigned char* start = pooledText();
        const unsigned char* p = start;
        const std::uint32_t first = readNumber(p);
        const qsizetype bytes = first >> 1;
        const qsizetype length = (first & 1) ? qsizetype(readNumber(p)) : bytes;
        return {reinterpret_cast<const char*>(p), bytes, length, false, qsizetype(p - start)};
    }
    void retain() const noexcept
    {
        if (!m_bits)
            return;
        if (pooled())
            retainPooled();
        else
            block()->ref.fetch_add(1, std::memory_order_relaxed);
    }
    void retainPooled() const noexcept;
    void release() noexcept;
    void assign(const QString& text);
    static Block* allocate(qsizetype bytes);
};

// Room for the texts of one large load. Texts made here stay valid after the pool goes: each
// chunk lives until the last text in it does, on whichever thread that goes. Not for use by
// two threads at once.
class ItemTextPool {
public:
    // expectedTexts: about how many texts will come (0: unknown), so that chunks that will be
    // filled are backed by huge pages and the last, partly filled one is not.
    explicit ItemTextPool(qsizetype expectedTexts = 0) : m_expectedTexts(expectedTexts) {}
    ~ItemTextPool() { retire(); }
    ItemTextPool(const ItemTextPool&) = delete;
    ItemTextPool& operator=(const ItemTextPool&) = delete;

    // Chunk size and alignment: a pooled text finds its chunk's count from its own address.
    static constexpr std::size_t kChunkBytes = std::size_t(2) << 20;
    // Longer texts get a block of their own.
    static constexpr qsizetype kMaxPooledBytes = 16384;
    // The bytes that the chunks of every pool hold for texts (headers included), counted from
    // when a pool is done with a chunk to when its last text goes; for the memory figures.
    static std::size_t BytesHeld();

private:
    friend class ItemText;
    struct Chunk {
        std::atomic<std::int64_t> refs;
        std::size_t used; // set when the pool is done with it
    };
    // The chunk starts with its count, alone on its cache line.
    static constexpr std::size_t kChunkHeader = 64;
    static Chunk* chunkOf(const void* text)
    {
        return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(text) & ~std::uintptr_t(kChunkBytes - 1));
    }
    static void releaseChunk(Chunk* chunk, std::int64_t refs) noexcept;

    // Room for a text of `bytes` bytes, header included, at an even address; null when no chunk
    // can be had.
    unsigned char* take(std::size_t bytes);
    bool openChunk();
    void retire() noexcept;

    qsizetype m_expectedTexts = 0;
    qsizetype m_texts = 0;          // texts made so far
    std::size_t m_textBytes = 0;    // their bytes, headers included
    Chunk* m_chunk = nullptr;
    unsigned char* m_next = nullptr;
    unsigned char* m_end = nullptr;
    std::int64_t m_unhanded = 0; // counts of the current chunk not yet held by a text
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
