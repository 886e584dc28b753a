#include "news/item_text.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace news {

namespace {

// The one block of every empty, non-null text; never freed.
struct EmptyBlock {
    std::atomic<int> ref{1};
    int bytes = 0;
    int length = 0;
    char nul = 0;
};
EmptyBlock g_empty;

// UTF-16 code units of valid UTF-8; the count QString::fromUtf8 would give for it.
qsizetype utf16Length(const unsigned char* p, qsizetype n, bool& valid)
{
    qsizetype i = 0;
    valid = true;
    // ASCII runs eight bytes at a time: list texts are mostly ASCII.
    for (std::uint64_t word; i + 8 <= n; i += 8) {
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    qsizetype units = i;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            ++units;
            continue;
        }
        int follow = 0;
        if ((c & 0xe0) == 0xc0 && c >= 0xc2)
            follow = 1;
        else if ((c & 0xf0) == 0xe0)
            follow = 2;
        else if ((c & 0xf8) == 0xf0 && c <= 0xf4)
            follow = 3;
        else {
            valid = false;
            return 0;
        }
        if (i + follow >= n) {
            valid = false;
            return 0;
        }
        for (int k = 1; k <= follow; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) {
                valid = false;
                return 0;
            }
        }
        // Overlong three-byte forms, surrogates and overlong four-byte forms are invalid too.
        if (follow == 2 && ((c == 0xe0 && p[i + 1] < 0xa0) || (c == 0xed && p[i + 1] >= 0xa0))) {
            valid = false;
            return 0;
        }
        if (follow == 3 && ((c == 0xf0 && p[i + 1] < 0x90) || (c == 0xf4 && p[i + 1] >= 0x90))) {
            valid = false;
            return 0;
        }
        units += follow == 3 ? 2 : 1;
        i += follow + 1;
    }
    return units;
}

bool startsWithBom(const char* bytes, qsizetype size)
{
    return size >= 3 && std::memcmp(bytes, "\xef\xbb\xbf", 3) == 0;
}

} // namespace

ItemText::Block* ItemText::allocate(qsizetype bytes)
{
    void* memory = std::malloc(sizeof(Block) + std::size_t(bytes));
    if (!memory)
        throw std::bad_alloc();
    Block* block = new (memory) Block;
    block->ref.store(1, std::memory_order_relaxed);
    return block;
}

void ItemText::release() noexcept
{
    if (!m_block || m_block == reinterpret_cast<Block*>(&g_empty))
        return;
    if (m_block->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~Block();
        std::free(m_block);
    }
    m_block = nullptr;
}

ItemText ItemText::fromUtf8(const char* bytes, qsizetype size)
{
    ItemText made;
    if (!bytes)
        return made;
    if (size <= 0) {
        made.m_block = reinterpret_cast<Block*>(&g_empty);
        return made;
    }
    bool valid = false;
    const qsizetype units = utf16Length(reinterpret_cast<const unsigned char*>(bytes), size, valid);
    if (!valid || startsWithBom(bytes, size)) {
        // Kept as the characters QString makes of it (it drops a leading byte order mark), so
        // that it reads back as a QString of the row did.
        made.assign(QString::fromUtf8(bytes, size));
        return made;
    }
    made.m_block = allocate(size);
    made.m_block->bytes = int(size);
    made.m_block->length = int(units);
    std::memcpy(reinterpret_cast<char*>(made.m_block + 1), bytes, std::size_t(size));
    return made;
}

void ItemText::assign(const QString& text)
{
    release();
    if (text.isNull())
        return;
    if (text.isEmpty()) {
        m_block = reinterpret_cast<Block*>(&g_empty);
        return;
    }
    if (!QStringView(text).isValidUtf16()) {
        const qsizetype bytes = text.size() * qsizetype(sizeof(char16_t));
        m_block = allocate(bytes);
        m_block->bytes = -int(bytes);
        m_block->length = int(text.size());
        std::memcpy(reinterpret_cast<char*>(m_block + 1), text.constData(), std::size_t(bytes));
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    m_block = allocate(utf8.size());
    m_block->bytes = int(utf8.size());
    m_block->length = int(text.size());
    std::memcpy(reinterpret_cast<char*>(m_block + 1), utf8.constData(), std::size_t(utf8.size()));
}

QString ItemText::toString() const
{
    if (!m_block)
        return QString();
    if (m_block->length == 0)
        return QStringLiteral("");
    if (m_block->bytes < 0)
        return QString(reinterpret_cast<const QChar*>(data()), m_block->length);
    if (m_block->bytes == m_block->length)
        return QString::fromLatin1(data(), m_block->bytes); // ASCII
    // fromUtf8 would drop a leading byte order mark that the text itself holds.
    if (startsWithBom(data(), m_block->bytes))
        return QChar(0xfeff) + QString::fromUtf8(data() + 3, m_block->bytes - 3);
    return QString::fromUtf8(data(), m_block->bytes);
}

QByteArray ItemText::toUtf8() const
{
    if (!m_block)
        return QByteArray();
    if (m_block->bytes < 0)
        return toString().toUtf8();
    return QByteArray(data(), m_block->bytes);
}

bool operator==(const ItemText& a, const ItemText& b)
{
    if (a.m_block == b.m_block)
        return true;
    // Null and empty compare equal, as QStrings do.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    if (a.m_block->bytes >= 0 && b.m_block->bytes >= 0)
        return a.m_block->bytes == b.m_block->bytes && std::memcmp(a.data(), b.data(), std::size_t(a.m_block->bytes)) == 0;
    return a.toString() == b.toString();
}

} // namespace news
