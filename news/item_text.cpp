#include "news/item_text.h"

#include <QByteArray>

#include <sys/mman.h>

#include <algorithm>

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

void ItemText::retainPooled() const noexcept
{
    ItemTextPool::chunkOf(pooledText())->refs.fetch_add(1, std::memory_order_relaxed);
}

void ItemText::release() noexcept
{
    const std::uintptr_t bits = std::exchange(m_bits, 0);
    if (!bits || bits == reinterpret_cast<std::uintptr_t>(&g_empty))
        return;
    if (bits & kPooled) {
        ItemTextPool::releaseChunk(ItemTextPool::chunkOf(reinterpret_cast<const void*>(bits & ~kPooled)), 1);
        return;
    }
    Block* block = reinterpret_cast<Block*>(bits);
    if (block->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        std::free(block);
    }
}

ItemText ItemText::fromUtf8(const char* bytes, qsizetype size)
{
    ItemText made;
    if (!bytes)
        return made;
    if (size <= 0) {
        made.m_bits = reinterpret_cast<std::uintptr_t>(&g_empty);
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
    Block* block = allocate(size);
    block->bytes = int(size);
    block->length = int(units);
    std::memcpy(reinterpret_cast<char*>(block + 1), bytes, std::size_t(size));
    made.m_bits = reinterpret_cast<std::uintptr_t>(block);
    return made;
}

namespace {

unsigned char* writeNumber(unsigned char* p, std::uint32_t value)
{
    while (value >= 0x80) {
        *p++ = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<unsigned char>(value);
    return p;
}

std::size_t numberBytes(std::uint32_t value)
{
    std::size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

} // namespace

ItemText ItemText::fromUtf8(const char* bytes, qsizetype size, ItemTextPool& pool)
{
    if (!bytes || size <= 0 || size > ItemTextPool::kMaxPooledBytes)
        return fromUtf8(bytes, size);
    bool valid = false;
    const qsizetype units = utf16Length(reinterpret_cast<const unsigned char*>(bytes), size, valid);
    if (!valid || startsWithBom(bytes, size))
        return fromUtf8(bytes, size);
    const bool ascii = units == size;
    const std::uint32_t first = std::uint32_t(size) * 2 + (ascii ? 0 : 1);
    const std::size_t header = numberBytes(first) + (ascii ? 0 : numberBytes(std::uint32_t(units)));
    unsigned char* room = pool.take(header + std::size_t(size));
    if (!room)
        return fromUtf8(bytes, size);
    unsigned char* p = writeNumber(room, first);
    if (!ascii)
        p = writeNumber(p, std::uint32_t(units));
    std::memcpy(p, bytes, std::size_t(size));
    ItemText made;
    made.m_bits = reinterpret_cast<std::uintptr_t>(room) | kPooled;
    return made;
}

void ItemText::assign(const QString& text)
{
    release();
    if (text.isNull())
        return;
    if (text.isEmpty()) {
        m_bits = reinterpret_cast<std::uintptr_t>(&g_empty);
        return;
    }
    Block* block = nullptr;
    if (!QStringView(text).isValidUtf16()) {
        const qsizetype bytes = text.size() * qsizetype(sizeof(char16_t));
        block = allocate(bytes);
        block->bytes = -int(bytes);
        block->length = int(text.size());
        std::memcpy(reinterpret_cast<char*>(block + 1), text.constData(), std::size_t(bytes));
    } else {
        const QByteArray utf8 = text.toUtf8();
        block = allocate(utf8.size());
        block->bytes = int(utf8.size());
        block->length = int(text.size());
        std::memcpy(reinterpret_cast<char*>(block + 1), utf8.constData(), std::size_t(utf8.size()));
    }
    m_bits = reinterpret_cast<std::uintptr_t>(block);
}

QString ItemText::toString() const
{
    if (!m_bits)
        return QString();
    const Parts p = parts();
    if (p.length == 0)
        return QStringLiteral("");
    if (p.utf16)
        return QString(reinterpret_cast<const QChar*>(p.data), p.length);
    if (p.bytes == p.length)
        return QString::fromLatin1(p.data, p.bytes); // ASCII
    // fromUtf8 would drop a leading byte order mark that the text itself holds.
    if (startsWithBom(p.data, p.bytes))
        return QChar(0xfeff) + QString::fromUtf8(p.data + 3, p.bytes - 3);
    return QString::fromUtf8(p.data, p.bytes);
}

QByteArray ItemText::toUtf8() const
{
    if (!m_bits)
        return QByteArray();
    const Parts p = parts();
    if (p.utf16)
        return toString().toUtf8();
    return QByteArray(p.data, p.bytes);
}

qsizetype ItemText::blockBytes() const
{
    if (!m_bits)
        return 0;
    const Parts p = parts();
    return p.header + p.bytes;
}

bool operator==(const ItemText& a, const ItemText& b)
{
    if (a.m_bits == b.m_bits)
        return true;
    // Null and empty compare equal, as QStrings do.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    const ItemText::Parts pa = a.parts();
    const ItemText::Parts pb = b.parts();
    if (!pa.utf16 && !pb.utf16)
        return pa.bytes == pb.bytes && std::memcmp(pa.data, pb.data, std::size_t(pa.bytes)) == 0;
    return a.toString() == b.toString();
}

// Pool

namespace {

std::atomic<std::size_t> g_bytesHeld{0};

} // namespace

std::size_t ItemTextPool::BytesHeld()
{
    return g_bytesHeld.load(std::memory_order_relaxed);
}

void ItemTextPool::releaseChunk(Chunk* chunk, std::int64_t refs) noexcept
{
    if (refs > 0 && chunk->refs.fetch_sub(refs, std::memory_order_acq_rel) == refs) {
        g_bytesHeld.fetch_sub(chunk->used, std::memory_order_relaxed);
        munmap(chunk, kChunkBytes);
    }
}

namespace {

// More counts than a chunk can ever hand out: the pool holds them, and each text it makes
// takes one over, so making a text touches no shared count.
constexpr std::int64_t kChunkCounts = std::int64_t(1) << 40;

// Huge pages only for a chunk the texts still to come are expected to fill, with a margin: a
// partly used huge page would cost its whole 2 MiB.
constexpr double kFillMargin = 1.25;

// Until a few texts have come, their size is guessed.
constexpr std::size_t kGuessedTextBytes = 48;

} // namespace

bool ItemTextPool::openChunk()
{
    // A chunk on its own alignment: map twice the size and cut the ends off.
    const std::size_t span = 2 * kChunkBytes;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (begin + kChunkBytes - 1) & ~std::uintptr_t(kChunkBytes - 1);
    if (aligned > begin)
        munmap(mapped, aligned - begin);
    if (aligned + kChunkBytes < begin + span)
        munmap(reinterpret_cast<void*>(aligned + kChunkBytes), begin + span - aligned - kChunkBytes);
#ifdef MADV_HUGEPAGE
    const std::size_t average = m_texts >= 64 ? m_textBytes / std::size_t(m_texts) : kGuessedTextBytes;
    const double toCome = double(std::max<qsizetype>(0, m_expectedTexts - m_texts)) * double(average);
    // Where huge pages are the system's default, the chunk must say no to them too.
    madvise(reinterpret_cast<void*>(aligned), kChunkBytes,
            toCome >= kFillMargin * double(kChunkBytes) ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
    m_chunk = new (reinterpret_cast<void*>(aligned)) Chunk;
    m_chunk->refs.store(kChunkCounts, std::memory_order_relaxed);
    m_chunk->used = 0;
    m_unhanded = kChunkCounts;
    m_next = reinterpret_cast<unsigned char*>(aligned) + kChunkHeader;
    m_end = reinterpret_cast<unsigned char*>(aligned) + kChunkBytes;
    return true;
}

unsigned char* ItemTextPool::take(std::size_t bytes)
{
    if (bytes > kChunkBytes - kChunkHeader)
        return nullptr;
    if (!m_chunk || std::size_t(m_end - m_next) < bytes) {
        retire();
        if (!openChunk())
            return nullptr;
    }
    unsigned char* room = m_next;
    // Even addresses: the lowest bit marks a pooled text.
    m_next += (bytes + 1) & ~std::size_t(1);
    --m_unhanded;
    ++m_texts;
    m_textBytes += bytes;
    return room;
}

void ItemTextPool::retire() noexcept
{
    if (!m_chunk)
        return;
    m_chunk->used = std::size_t(m_next - reinterpret_cast<unsigned char*>(m_chunk)) - kChunkHeader;
    g_bytesHeld.fetch_add(m_chunk->used, std::memory_order_relaxed);
    releaseChunk(m_chunk, m_unhanded);
    m_chunk = nullptr;
    m_next = m_end = nullptr;
    m_unhanded = 0;
}

} // namespace news
