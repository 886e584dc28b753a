#include "watch/keyword_tree.h"

#include "watch/text_segmentation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <climits>
#include <cstring>
#include <memory>
#include <span>

namespace watch {

namespace {

// First bit at which two keys differ (bits past either end are 0); -1 when none does.
int firstDifferingBit(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    qsizetype c = 0;
    // Four units at a time, then the unit that differs.
    while (c + 4 <= common) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, pa + c, sizeof wa);
        std::memcpy(&wb, pb + c, sizeof wb);
        if (wa != wb)
            break;
        c += 4;
    }
    while (c < common && pa[c] == pb[c])
        ++c;
    char16_t diff = 0;
    if (c < common)
        diff = char16_t(pa[c] ^ pb[c]);
    else if (c < a.size())
        diff = pa[c];
    else if (c < b.size())
        diff = pb[c];
    else
        return -1;
    if (diff == 0) {
        // A U+0000 past the shorter key's end reads as the end: look on for a set bit.
        const QStringView rest = a.size() > b.size() ? a : b;
        while (++c < rest.size() && rest[c].unicode() == 0) {
        }
        if (c >= rest.size())
            return -1;
        diff = rest[c].unicode();
    }
    return int(c) * 16 + std::countl_zero(std::uint16_t(diff));
}

void lowerAscii(QString& text)
{
    // A text without capitals is left shared: most phrases are lower case already.
    const char16_t* u = QStringView(text).utf16();
    qsizetype first = 0;
    while (first < text.size() && !(u[first] >= 'A' && u[first] <= 'Z'))
        ++first;
    if (first == text.size())
        return;
    QChar* d = text.data();
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t u = d[i].unicode();
        if (u >= 'A' && u <= 'Z')
            d[i] = QChar(char16_t(u + 32));
    }
}

// A key ends at the first U+0000: the tree reads keys as zero-terminated texts.
QStringView untilNul(QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

} // namespace

PAT_TREE::PAT_TREE()
{
    resetHeader();
}

PAT_TREE::PAT_TREE(PartTag) : m_partHeader(std::make_unique<PAT_NODE>())
{
    resetHeader();
}

std::unique_ptr<PAT_TREE> PAT_TREE::MakePart()
{
    return std::unique_ptr<PAT_TREE>(new PAT_TREE(PartTag()));
}

void PAT_TREE::resetHeader()
{
    if (m_partHeader) {
        m_partHeader->resetKeepingRoom();
        m_header = m_partHeader.get();
    } else {
        m_header = newNode();
    }
    m_header->bitIndex = -1;
    m_header->link[0] = m_header;
    m_header->link[1] = m_header;
}

void PAT_TREE::Clear()
{
    // The nodes stay constructed, to be handed out again with the room of their id lists.
    std::fill(m_blockUsed.begin(), m_blockUsed.end(), std::size_t(0));
    m_blockAt = 0;
    m_nodeCount = 0;
    m_largeIds.clear();
    m_adoptedIds.clear();
    m_idBlockAt = 0;
    m_idAt = nullptr;
    m_idLeft = 0;
    m_texts.clear();
    m_units.clear();
    m_unitsAt = nullptr;
    m_unitsLeft = 0;
    m_wordAloneNodes = -1;
    m_preOrderNodes = -1;
    m_postOrderNodes = -1;
    m_partHeads.clear();
    resetHeader();
}

void PAT_TREE::LayOutInPreOrder()
{
    // In place, so that no memory is touched for the first time: the places the tree's nodes
    // fill, block by block, get the nodes in pre-order (the header stays first).
    std::vector<PAT_NODE*> places;
    places.reserve(std::size_t(m_nodeCount));
    for (std::size_t b = 0; b < m_blocks.size(); ++b)
        for (std::size_t i = 0; i < m_blockUsed[b]; ++i)
            places.push_back(&m_blocks[b][i]);
    const std::vector<PAT_NODE*>& order = PreOrderOf(m_header);
    // Each node's rank by its number; the links are rewritten before any node moves.
    std::vector<int> rank(std::size_t(m_nodeCount), 0);
    for (std::size_t k = 0; k < order.size(); ++k)
        rank[std::size_t(order[k]->index)] = int(k + 1);
    auto placeOf = [&](const PAT_NODE* n) { return places[std::size_t(rank[std::size_t(n->index)])]; };
    for (PAT_NODE* n : places) {
        PAT_NODE* l0 = placeOf(n->link[0]);
        PAT_NODE* l1 = placeOf(n->link[1]);
        PAT_NODE* parent = n->parent ? placeOf(n->parent) : nullptr;
        n->link[0] = l0;
        n->link[1] = l1;
        n->parent = parent;
    }
    // Each place then takes the node meant for it, cycle by cycle: one move a node rather than
    // a swap, and the node two steps on fetched while one moves.
    constexpr std::size_t kDone = SIZE_MAX;
    std::vector<std::size_t> from(places.size()); // the place that holds the node meant for each
    for (std::size_t at = 0; at < places.size(); ++at) {
        PAT_NODE* n = places[at];
        n->index = rank[std::size_t(n->index)];
        from[std::size_t(n->index)] = at;
    }
    auto fetch = [&](std::size_t at) {
        if (at != kDone) {
            __builtin_prefetch(places[at]);
            __builtin_prefetch(reinterpret_cast<const char*>(places[at]) + 64);
        }
    };
    for (std::size_t start = 0; start < places.size(); ++start) {
        if (from[start] == start || from[start] == kDone)
            continue;
        PAT_NODE held = std::move(*places[start]);
        for (std::size_t at = start;;) {
            const std::size_t source = from[at];
            from[at] = kDone;
            if (source == start) {
                *places[at] = std::move(held);
                break;
            }
            if (const std::size_t next = from[source]; next != start && next != kDone)
                fetch(from[next]);
            *places[at] = std::move(*places[source]);
            at = source;
        }
    }
    m_header = places[0];
    m_wordAloneNodes = -1;
    // The pre-order is now the order of the places.
    m_preOrder.assign(places.begin() + 1, places.end());
    m_preOrderNodes = m_nodeCount;
    m_postOrderNodes = -1;
}

const QString* PAT_TREE::keep(QString text)
{
    return &m_texts.emplace_back(std::move(text));
}

PAT_NODE* PAT_TREE::newNode()
{
    while (m_blockAt < m_blocks.size() && m_blockUsed[m_blockAt] == m_blocks[m_blockAt].capacity())
        ++m_blockAt;
    if (m_blockAt == m_blocks.size()) {
        const std::size_t capacity = m_blocks.empty() ? 32 : std::min<std::size_t>(m_blocks.back().capacity() * 2, 4096);
        m_blocks.emplace_back().reserve(capacity);
        m_blockUsed.push_back(0);
    }
    std::vector<PAT_NODE>& block = m_blocks[m_blockAt];
    std::size_t& used = m_blockUsed[m_blockAt];
    PAT_NODE* n = nullptr;
    if (used < block.size()) {
        // A node of the tree before Clear: a fresh one that keeps its lists' room.
        n = &block[used];
        n->resetKeepingRoom();
    } else {
        n = &block.emplace_back();
    }
    ++used;
    n->index = m_nodeCount++;
    return n;
}

int* PAT_TREE::takeIds(std::size_t n)
{
    if (n > m_idLeft) {
        if (n > kIdBlock / 4) {
            m_largeIds.push_back(std::make_unique_for_overwrite<int[]>(n));
            return m_largeIds.back().get();
        }
        if (m_idBlockAt == m_idBlocks.size())
            m_idBlocks.push_back(std::make_unique_for_overwrite<int[]>(kIdBlock));
        m_idAt = m_idBlocks[m_idBlockAt++].get();
        m_idLeft = kIdBlock;
    }
    int* at = m_idAt;
    m_idAt += n;
    m_idLeft -= n;
    return at;
}

void PAT_TREE::insertId(IdRun& run, int v)
{
    if (run.m_size == run.m_capacity) {
        if (run.m_data && run.m_data + run.m_capacity == m_idAt && m_idLeft > 0) {
            // The last run handed out grows where it stands.
            const std::size_t more = std::min<std::size_t>(m_idLeft, std::max<std::uint32_t>(run.m_capacity, 1));
            m_idAt += more;
            m_idLeft -= more;
            run.m_capacity += std::uint32_t(more);
        } else {
            const std::uint32_t capacity = std::max<std::uint32_t>(2 * run.m_capacity, 2);
            int* data = takeIds(capacity);
            std::copy(run.begin(), run.end(), data);
            run.m_data = data;
            run.m_capacity = capacity;
        }
    }
    int* const e = run.m_data + run.m_size;
    int* at = e;
    // Results arrive in ascending order: the place is nearly always the end.
    while (at != run.m_data && at[-1] > v)
        --at;
    std::copy_backward(at, e, e + 1);
    *at = v;
    ++run.m_size;
}

void PAT_TREE::assignIds(IdRun& run, IdSpan ids)
{
    if (ids.size() > run.m_capacity) {
        run.m_data = takeIds(ids.size());
        run.m_capacity = std::uint32_t(ids.size());
    }
    std::copy(ids.begin(), ids.end(), run.m_data);
    run.m_size = std::uint32_t(ids.size());
}

void PAT_TREE::unionIds(IdSpan source, IdRun& target)
{
    if (source.empty())
        return;
    m_unionScratch.assign(target.begin(), target.end());
    UnionIdLists(source, m_unionScratch);
    if (m_unionScratch.size() != target.size())
        assignIds(target, m_unionScratch);
}

QStringView PAT_TREE::copyKey(QStringView key)
{
    const std::size_t n = std::size_t(key.size());
    if (n > m_unitsLeft) {
        const std::size_t size = std::max<std::size_t>(n, 8192);
        m_units.push_back(std::make_unique_for_overwrite<char16_t[]>(size));
        m_unitsAt = m_units.back().get();
        m_unitsLeft = size;
    }
    char16_t* at = m_unitsAt;
    std::copy(key.utf16(), key.utf16() + n, at);
    m_unitsAt += n;
    m_unitsLeft -= n;
    return QStringView(at, qsizetype(n));
}

PAT_NODE* PAT_TREE::insertKey(QStringView key, const QString* stored, const Params& params, bool nulFree, int cjkAt)
{
    if (!nulFree)
        key = untilNul(key);
    if (key.isEmpty())
        return nullptr;
    // 1. Descend to the candidate key, keeping the path: the new node's place is on it.
    PAT_NODE* p = m_header;
    PAT_NODE* x = m_header->link[0];
    m_path.clear();
    while (x->bitIndex > p->bitIndex) {
        m_path.push_back(x);
        p = x;
        x = x->link[bitAt(key, x->bitIndex)];
    }
    // 2. An equal key: no bit differs (keys hold no U+0000, so a proper leading part differs in
    // the longer key's next unit).
    const int d = firstDifferingBit(key, x->key);
    if (x != m_header && d < 0) {
        if (params.forResult) {
            x->keyScore += params.score;
            x->frequency += params.frequency;
            insertId(x->keyIds, params.resultIndex);
            x->keyResultCount += 1;
        } else {
            x->frequency += 1;
        }
        return nullptr;
    }
    // 3. The first differing bit.
    if (d < 0)
        return nullptr;
    // 4. The new node, hung where the descent says.
    PAT_NODE* n = newNode();
    n->key = stored ? key : copyKey(key);
    n->keyLength = int(n->key.size());
    n->cjkAt = cjkAt;
    if (params.forResult) {
        n->keyScore = params.score;
        n->frequency = params.frequency;
        insertId(n->keyIds, params.resultIndex);
        n->keyResultCount = 1;
    } else {
        n->frequency = 1;
    }
    hangNode(n, key, d, x);
    return n;
}

void PAT_TREE::hangNode(PAT_NODE* n, QStringView key, int d, PAT_NODE* x)
{
    // Where the new node goes: the first node of the path that tests bit d or a later one (the
    // path's bits rise), else the upward link that ended it.
    const auto at = std::lower_bound(m_path.begin(), m_path.end(), d,
                                     [](const PAT_NODE* node, int bit) { return node->bitIndex < bit; });
    PAT_NODE* p = at == m_path.begin() ? m_header : *(at - 1);
    if (at != m_path.end())
        x = *at;
    n->bitIndex = d;
    const int b = Bit(key, d);
    n->link[b] = n;
    n->link[1 - b] = x;
    if (d < x->bitIndex)
        x->parent = n;
    p->link[p == m_header ? 0 : bitAt(key, p->bitIndex)] = n;
    n->parent = p;
}

void PAT_TREE::InsertKeyForResultInPart(std::uint64_t order, int resultIndex, QStringView key, float score,
                                        int frequency, int cjkAt)
{
    Params params;
    params.forResult = true;
    params.resultIndex = resultIndex;
    params.score = score;
    params.frequency = frequency;
    if (PAT_NODE* n = insertKey(key, nullptr, params, true, cjkAt); n && n->bitIndex < 16)
        m_partHeads.emplace_back(order, n);
}

void PAT_TREE::JoinParts(std::vector<std::unique_ptr<PAT_TREE>>& parts)
{
    // Only the first key of a first unit makes a node that tests a bit of the first unit, and
    // every other key of that unit stays below it: each part holds, under its heads, the
    // subtrees the whole tree has. The heads are hung here in the whole order, as their
    // inserts would have hung them, and each subtree goes where the descent of its first unit
    // then ends.
    struct Head {
        std::uint64_t order;
        PAT_NODE* node;
        PAT_NODE* below; // the subtree of the head's first unit, or none
    };
    std::vector<Head> heads;
    for (const auto& part : parts) {
        for (const auto& [order, node] : part->m_partHeads) {
            const QStringView key = node->key;
            PAT_NODE* p = part->m_header;
            PAT_NODE* x = p->link[0];
            while (x->bitIndex > p->bitIndex && x->bitIndex < 16) {
                p = x;
                x = x->link[bitAt(key, x->bitIndex)];
            }
            heads.push_back({order, node, x->bitIndex > p->bitIndex ? x : nullptr});
        }
    }
    std::sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) { return a.order < b.order; });
    for (const Head& h : heads) {
        PAT_NODE* p = m_header;
        PAT_NODE* x = m_header->link[0];
        m_path.clear();
        const QStringView key = h.node->key;
        while (x->bitIndex > p->bitIndex) {
            m_path.push_back(x);
            p = x;
            x = x->link[bitAt(key, x->bitIndex)];
        }
        hangNode(h.node, key, firstDifferingBit(key, x->key), x);
    }
    for (const Head& h : heads) {
        if (!h.below)
            continue;
        const QStringView key = h.node->key;
        PAT_NODE* p = m_header;
        PAT_NODE* x = m_header->link[0];
        while (x->bitIndex > p->bitIndex) {
            p = x;
            x = x->link[bitAt(key, x->bitIndex)];
        }
        p->link[p == m_header ? 0 : bitAt(key, p->bitIndex)] = h.below;
        h.below->parent = p;
    }
    // The parts' room becomes this tree's; the nodes are numbered again, block by block.
    for (auto& part : parts) {
        for (std::size_t b = 0; b < part->m_blocks.size(); ++b) {
            m_blocks.push_back(std::move(part->m_blocks[b]));
            m_blockUsed.push_back(part->m_blockUsed[b]);
        }
        part->m_blocks.clear();
        part->m_blockUsed.clear();
        part->m_blockAt = 0;
        part->m_nodeCount = 0;
        part->m_partHeads.clear();
        for (auto& ids : part->m_idBlocks)
            m_idBlocks.push_back(std::move(ids));
        part->m_idBlocks.clear();
        part->m_idBlockAt = 0;
        for (auto& ids : part->m_largeIds)
            m_largeIds.push_back(std::move(ids));
        part->m_largeIds.clear();
        for (auto& units : part->m_units)
            m_units.push_back(std::move(units));
        part->m_units.clear();
        for (QString& text : part->m_texts)
            m_texts.push_back(std::move(text));
        part->m_texts.clear();
        part->resetHeader();
    }
    // Lists still to come take fresh blocks: the parts' last blocks are partly full of theirs.
    m_idBlockAt = m_idBlocks.size();
    m_idAt = nullptr;
    m_idLeft = 0;
    int count = 0;
    for (std::size_t b = 0; b < m_blocks.size(); ++b)
        for (std::size_t i = 0; i < m_blockUsed[b]; ++i)
            m_blocks[b][i].index = count++;
    m_nodeCount = count;
    m_wordAloneNodes = -1;
    m_preOrderNodes = -1;
    m_postOrderNodes = -1;
}

void PAT_TREE::Insert(QStringView text)
{
    insertKey(text, nullptr, Params());
}

void PAT_TREE::InsertForResult(int resultIndex, QStringView text, float score, int frequency)
{
    Params params;
    params.forResult = true;
    params.resultIndex = resultIndex;
    params.score = score;
    params.frequency = frequency;
    insertKey(text, nullptr, params);
}

void PAT_TREE::InsertKeyForResult(int resultIndex, QStringView key, float score, int frequency, int cjkAt)
{
    Params params;
    params.forResult = true;
    params.resultIndex = resultIndex;
    params.score = score;
    params.frequency = frequency;
    insertKey(key, nullptr, params, true, cjkAt);
}

template <typename Starts>
void PAT_TREE::insertSuffixes(const QString* stored, const Params& params, Starts starts)
{
    const QStringView all(*stored);
    // One scan for a U+0000 and for CJK units; most pieces hold neither.
    bool cjk = false;
    const char16_t* units = all.utf16();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const char16_t c = units[i];
        if (c == 0) {
            // Keys end at a U+0000: each suffix is cut where it is inserted.
            starts([&](qsizetype i) { insertKey(all.mid(i), stored, params); });
            return;
        }
        cjk = cjk || IsCjkUnit(c);
    }
    if (!cjk) {
        starts([&](qsizetype i) { insertKey(all.mid(i), stored, params, true, INT_MAX); });
        return;
    }
    // The first CJK unit at or after each position, found in one backward scan, so that no key
    // is read through for it later.
    m_cjkFrom.resize(std::size_t(all.size()));
    int next = INT_MAX;
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        if (IsCjkUnit(all[i].unicode()))
            next = int(i);
        m_cjkFrom[std::size_t(i)] = next;
    }
    starts([&](qsizetype i) {
        const int at = m_cjkFrom[std::size_t(i)];
        insertKey(all.mid(i), stored, params, true, at == INT_MAX ? INT_MAX : at - int(i));
    });
}

void PAT_TREE::addWordSuffixes(QString text, const Params& params)
{
    if (text.isEmpty())
        return;
    lowerAscii(text);
    // Most texts are one piece: kept as they are, with no list of pieces made.
    const std::vector<QString> pieces =
        text.size() > kMaxTreePieceLength ? CutLongPiece(text) : std::vector<QString>();
    for (const QString& piece : pieces.empty() ? std::span<const QString>(&text, 1) : std::span<const QString>(pieces)) {
        const QString* stored = keep(piece);
        insertSuffixes(stored, params, [stored](auto insert) {
            const QStringView all(*stored);
            const char16_t* u = all.utf16();
            insert(0);
            bool blankBefore = u[0] == u' ' || u[0] == u'\t';
            for (qsizetype i = 1; i < all.size(); ++i) {
                const bool blank = u[i] == u' ' || u[i] == u'\t';
                if (blankBefore && !blank)
                    insert(i);
                blankBefore = blank;
            }
        });
    }
}

void PAT_TREE::addCharSuffixes(const QString& text, const Params& params)
{
    for (const QString& piece : CutLongPiece(text)) {
        const QString* stored = keep(piece);
        insertSuffixes(stored, params, [stored](auto insert) {
            const QStringView all(*stored);
            for (qsizetype i = 0; i < all.size(); ++i) {
                if (i > 0 && all[i].isLowSurrogate() && all[i - 1].isHighSurrogate())
                    continue;
                insert(i);
            }
        });
    }
}

void PAT_TREE::AddWordSuffixes(QString text)
{
    addWordSuffixes(std::move(text), Params());
}

void PAT_TREE::AddResultWordSuffixes(QString text, int resultIndex)
{
    Params params;
    params.forResult = true;
    params.resultIndex = resultIndex;
    params.frequency = 0;
    addWordSuffixes(std::move(text), params);
}

void PAT_TREE::AddCharSuffixes(const QString& text)
{
    addCharSuffixes(text, Params());
}

void PAT_TREE::AddResultCharSuffixes(const QString& text, int resultIndex)
{
    Params params;
    params.forResult = true;
    params.resultIndex = resultIndex;
    params.frequency = 0;
    addCharSuffixes(text, params);
}

std::vector<QStringView> CutLongPieceViews(QStringView text)
{
    std::vector<QStringView> pieces;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (n - start > kMaxTreePieceLength) {
        qsizetype cut = start + kMaxTreePieceLength;
        qsizetype blank = cut;
        while (blank > start + 1 && text[blank - 1] != QLatin1Char(' ') && text[blank - 1] != QLatin1Char('\t'))
            --blank;
        if (blank > start + 1)
            cut = blank;
        else if (text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate())
            --cut;
        pieces.push_back(text.mid(start, cut - start));
        start = cut;
    }
    if (start < n)
        pieces.push_back(text.mid(start));
    return pieces;
}

std::vector<QString> CutLongPiece(const QString& text)
{
    const std::vector<QStringView> views = CutLongPieceViews(text);
    std::vector<QString> pieces;
    pieces.reserve(views.size());
    for (QStringView v : views)
        pieces.push_back(v.size() == text.size() ? text : v.toString()); // a short text stays shared
    return pieces;
}

PAT_NODE* PAT_TREE::Find(QStringView text) const
{
    if (text.isEmpty())
        return nullptr;
    PAT_NODE* p = m_header;
    PAT_NODE* x = m_header->link[0];
    while (x->bitIndex > p->bitIndex) {
        p = x;
        x = x->link[bitAt(text, x->bitIndex)];
    }
    return x != m_header && x->key == text ? x : nullptr;
}

void PAT_TREE::FindPhraseAndWord(QStringView text, PAT_NODE*& phrase, int& flag, PAT_NODE*& word) const
{
    phrase = nullptr;
    word = nullptr;
    flag = 0;
    const qsizetype n = text.size();
    const int common = int(n) * 16;
    const char16_t* units = text.utf16();
    PAT_NODE* p = m_header;
    PAT_NODE* x = m_header->link[0];
    while (x->bitIndex > p->bitIndex && x->bitIndex < common) {
        p = x;
        x = x->link[bitWithin(units, x->bitIndex)];
    }
    {
        // On through the blank at the text's end.
        PAT_NODE* pp = p;
        PAT_NODE* xx = x;
        const int end = common + 16;
        while (xx->bitIndex > pp->bitIndex && xx->bitIndex < end) {
            pp = xx;
            xx = xx->link[(char16_t(' ') >> (15 - (unsigned(xx->bitIndex) & 15))) & 1];
        }
        if (xx != m_header && xx->key.size() > n && xx->key[n] == QLatin1Char(' ') && xx->key.startsWith(text)) {
            phrase = xx;
            flag = xx->bitIndex > pp->bitIndex ? 1 : 0;
        }
    }
    if (n == 0)
        return;
    // On through the zero bits past the text's end.
    while (x->bitIndex > p->bitIndex) {
        p = x;
        x = x->link[bitAt(text, x->bitIndex)];
    }
    if (x != m_header && x->key == text)
        word = x;
}

const PAT_NODE* PAT_TREE::WordAlone(const PAT_NODE* x) const
{
    if (m_wordAloneNodes != m_nodeCount) {
        m_wordAlone.assign(std::size_t(m_nodeCount), m_header);
        m_wordAloneNodes = m_nodeCount;
    }
    const PAT_NODE*& at = m_wordAlone[std::size_t(x->index)];
    if (at == m_header)
        at = Find(x->prefix().chopped(1));
    return at;
}

void PAT_TREE::PrepareForSharedReading(const PartRunner& runner) const
{
    const std::vector<PAT_NODE*>& order = PreOrderOf(m_header);
    PostOrderOf(m_header);
    if (m_wordAloneNodes != m_nodeCount) {
        m_wordAlone.assign(std::size_t(m_nodeCount), m_header);
        m_wordAloneNodes = m_nodeCount;
    }
    for (const PAT_NODE* x : order)
        x->firstCjk();
    // Each node's answer is written by the one part that holds the node.
    const std::size_t parts = order.size() < 1024 ? 1 : 16;
    auto part = [&](std::size_t k) {
        const std::size_t to = order.size() * (k + 1) / parts;
        for (std::size_t i = order.size() * k / parts; i < to; ++i) {
            const PAT_NODE* x = order[i];
            if (x->bitIndex >= 32 && x->prefix().endsWith(QLatin1Char(' ')))
                WordAlone(x);
        }
    };
    if (runner && parts > 1)
        runner(parts, part);
    else
        for (std::size_t k = 0; k < parts; ++k)
            part(k);
}

const std::vector<PAT_NODE*>& PAT_TREE::PreOrderOf(PAT_NODE* x) const
{
    if (x != m_header) {
        x->PreOrderInto(m_otherOrder, m_orderStack);
        return m_otherOrder;
    }
    if (m_preOrderNodes != m_nodeCount) {
        x->PreOrderInto(m_preOrder, m_orderStack);
        m_preOrderNodes = m_nodeCount;
    }
    return m_preOrder;
}

const std::vector<PAT_NODE*>& PAT_TREE::PostOrderOf(PAT_NODE* x) const
{
    if (x != m_header) {
        x->PostOrderInto(m_otherOrder, m_orderStack);
        return m_otherOrder;
    }
    if (m_postOrderNodes != m_nodeCount) {
        x->PostOrderInto(m_postOrder, m_orderStack);
        m_postOrderNodes = m_nodeCount;
    }
    return m_postOrder;
}

PAT_NODE* PAT_TREE::FindPrefix(QStringView text, int& flag) const
{
    flag = 0;
    if (text.isEmpty())
        return nullptr;
    const int end = int(text.size()) * 16;
    const char16_t* units = text.utf16();
    PAT_NODE* p = m_header;
    PAT_NODE* x = m_header->link[0];
    while (x->bitIndex > p->bitIndex && x->bitIndex < end) {
        p = x;
        x = x->link[bitWithin(units, x->bitIndex)];
    }
    if (x == m_header || !x->key.startsWith(text))
        return nullptr;
    flag = x->bitIndex > p->bitIndex ? 1 : 0;
    return x;
}

PAT_NODE* PAT_TREE::FindPrefixWithSpace(QStringView text, int& flag) const
{
    // FindPrefix of text + ' ', read through the blank without building that text.
    flag = 0;
    const qsizetype n = text.size();
    const int end = int(n + 1) * 16;
    const char16_t* units = text.utf16();
    auto bit = [&](int i) {
        const unsigned b = unsigned(i); // descents test only bits of 0 and above
        const qsizetype c = qsizetype(b >> 4);
        const char16_t u = c < n ? units[c] : (c == n ? char16_t(' ') : char16_t(0));
        return (u >> (15 - (b & 15))) & 1;
    };
    PAT_NODE* p = m_header;
    PAT_NODE* x = m_header->link[0];
    while (x->bitIndex > p->bitIndex && x->bitIndex < end) {
        p = x;
        x = x->link[bit(x->bitIndex)];
    }
    if (x == m_header || x->key.size() <= n || x->key[n] != QLatin1Char(' ') || !x->key.startsWith(text))
        return nullptr;
    flag = x->bitIndex > p->bitIndex ? 1 : 0;
    return x;
}

// Every leading part of the text, longest first, in one descent. The key that ends the text's
// own search path shares the longest leading part with the text of all keys; no longer part can
// be found. The search path of a part agrees with the text's path up to the first node that tests
// a bit at or past the part's end, and from there follows 0 bits. A part ends at a leaf reference
// of its own length only when no longer key begins with it, so only as that key itself.
PAT_NODE* PAT_TREE::FindLongestKeyPrefix(QStringView text, int& flag, int& count, int& length) const
{
    flag = 0;
    count = 0;
    length = 0;
    if (text.size() < 2)
        return nullptr;
    std::vector<PAT_NODE*> path;
    PAT_NODE* leaf = nullptr;
    {
        PAT_NODE* p = m_header;
        PAT_NODE* x = m_header->link[0];
        while (x->bitIndex > p->bitIndex) {
            path.push_back(x);
            p = x;
            x = x->link[bitAt(text, x->bitIndex)];
        }
        leaf = x;
    }
    if (leaf == m_header)
        return nullptr;
    qsizetype shared = 0;
    while (shared < text.size() && shared < leaf->key.size() && text[shared] == leaf->key[shared])
        ++shared;
    for (qsizetype l = shared; l >= 2; --l) {
        const QStringView part = text.left(l);
        PAT_NODE* found = nullptr;
        const int end = int(l) * 16;
        auto at = std::lower_bound(path.begin(), path.end(), end,
                                   [](const PAT_NODE* n, int bit) { return n->bitIndex < bit; });
        if (at != path.end()) {
            PAT_NODE* q = *at;
            while (q->charPosition() == l) {
                if (q->key.startsWith(part)) {
                    found = q;
                    flag = 1;
                    break;
                }
                PAT_NODE* next = q->link[Bit(part, q->bitIndex)];
                if (next->bitIndex <= q->bitIndex)
                    break;
                q = next;
            }
        }
        if (!found && l == shared && leaf->keyLength == l) {
            found = leaf;
            flag = 0;
        }
        if (found) {
            count = found->prefixCount;
            length = int(l);
            return found;
        }
    }
    flag = 0;
    return nullptr;
}

int PAT_TREE::GetKeyCount(int length, QStringView text) const
{
    if (text.isNull() || length <= 0)
        return 0;
    int flag = 0;
    const PAT_NODE* node = FindPrefix(text.left(length), flag);
    if (!node)
        return 0;
    return flag ? node->prefixCount : node->frequency;
}

// ---- traversal ---------------------------------------------------------------------------

std::vector<PAT_NODE*> PAT_NODE::PreOrder()
{
    std::vector<PAT_NODE*> order, stack;
    PreOrderInto(order, stack);
    return order;
}

std::vector<PAT_NODE*> PAT_NODE::PostOrder()
{
    std::vector<PAT_NODE*> order, stack;
    PostOrderInto(order, stack);
    return order;
}

void PAT_NODE::PreOrderInto(std::vector<PAT_NODE*>& order, std::vector<PAT_NODE*>& stack)
{
    order.clear();
    stack.clear();
    if (bitIndex >= 0)
        stack.push_back(this);
    else if (link[0]->bitIndex > bitIndex)
        stack.push_back(link[0]);
    while (!stack.empty()) {
        PAT_NODE* x = stack.back();
        stack.pop_back();
        order.push_back(x);
        if (x->isDownward(1))
            stack.push_back(x->link[1]);
        if (x->isDownward(0))
            stack.push_back(x->link[0]);
    }
}

void PAT_NODE::PostOrderInto(std::vector<PAT_NODE*>& order, std::vector<PAT_NODE*>& stack)
{
    // The reverse of a (node, link 1, link 0) pre-order visits both children before the node.
    order.clear();
    stack.clear();
    if (bitIndex >= 0)
        stack.push_back(this);
    else if (link[0]->bitIndex > bitIndex)
        stack.push_back(link[0]);
    while (!stack.empty()) {
        PAT_NODE* x = stack.back();
        stack.pop_back();
        order.push_back(x);
        if (x->isDownward(0))
            stack.push_back(x->link[0]);
        if (x->isDownward(1))
            stack.push_back(x->link[1]);
    }
    std::reverse(order.begin(), order.end());
}

// ---- summing -----------------------------------------------------------------------------

namespace {

struct Totals {
    long long frequency = 0;
    double score = 0;
};

// One node's sums from its children's totals, which its subtree's walk left by node number.
void sumNode(const PAT_TREE& tree, PAT_NODE* x, std::vector<Totals>& totals, bool scores)
{
    Totals sides[2];
    for (int k = 0; k < 2; ++k) {
        const PAT_NODE* c = x->link[k];
        if (x->isDownward(k)) {
            sides[k] = totals[std::size_t(c->index)];
        } else {
            sides[k] = {c->frequency, c->keyScore};
        }
    }
    x->prefixScore = 0;
    Totals all{sides[0].frequency + sides[1].frequency, sides[0].score + sides[1].score};
    if (x->bitIndex >= 32) {
        // 1. At the last bit of a character only the side of the node's own key counts.
        Totals t = x->bitIndex % 16 != 15 ? all : sides[PAT_TREE::Bit(x->key, x->bitIndex)];
        // 2. A Latin prefix ending in a space also counts the word alone.
        const QStringView pre = x->prefix();
        if (!x->prefixHasCjk() && pre.endsWith(QLatin1Char(' '))) {
            if (const PAT_NODE* w = tree.WordAlone(x)) {
                t.frequency += w->frequency;
                t.score += w->keyScore;
            }
        }
        // 3.
        x->prefixCount = int(std::min<long long>(t.frequency, INT_MAX));
        if (scores)
            x->prefixScore = float(t.score);
    }
    totals[std::size_t(x->index)] = all;
}

} // namespace

void PAT_NODE::sum(const PAT_TREE& tree, bool scores)
{
    const std::vector<PAT_NODE*>& order = tree.PostOrderOf(this);
    // Subtree totals by node number until their parent reads them.
    std::vector<Totals> totals(std::size_t(tree.NodeCount()) + 1);
    for (PAT_NODE* x : order)
        sumNode(tree, x, totals, scores);
}

void PAT_NODE::SumFrequencies(const PAT_TREE& tree)
{
    sum(tree, false);
}

void PAT_NODE::SumScores(const PAT_TREE& tree)
{
    sum(tree, true);
}

int PAT_NODE::MaxFrequency(const PAT_TREE& tree)
{
    std::vector<int> maxima(std::size_t(tree.NodeCount()) + 1, 0);
    int answer = 0;
    for (PAT_NODE* x : tree.PostOrderOf(this)) {
        int sides[2];
        for (int k = 0; k < 2; ++k) {
            const PAT_NODE* c = x->link[k];
            if (x->isDownward(k)) {
                sides[k] = maxima[std::size_t(c->index)];
            } else {
                sides[k] = c->frequency;
            }
        }
        const int m = std::max(sides[0], sides[1]);
        int result = m;
        const QStringView pre = x->prefix();
        if (x->bitIndex < 32) {
            result = std::max(m, x->frequency);
        } else if (x->prefixHasCjk()) {
            result = std::max(m, x->prefixCount);
        } else if (pre.endsWith(QLatin1Char(' '))) {
            const PAT_NODE* w = tree.WordAlone(x);
            result = std::max(x->prefixCount, m + (w ? w->frequency : 0));
        }
        maxima[std::size_t(x->index)] = result;
        answer = result;
    }
    return answer;
}

void PAT_NODE::SetRelativeFrequency(int maximum)
{
    for (PAT_NODE* x : PreOrder()) {
        // Every key is stored at exactly one node; the header has none.
        x->keyScore = maximum > 0 ? float(x->frequency) / float(maximum) : 0.0f;
    }
}

void PAT_NODE::SetRelativeFrequency(const PAT_TREE& own, int maximum)
{
    for (PAT_NODE* x : own.PreOrderOf(this))
        x->keyScore = maximum > 0 ? float(x->frequency) / float(maximum) : 0.0f;
}

void PAT_NODE::MergeInto(const PAT_TREE& own, PAT_TREE& other, int resultIndex)
{
    PAT_TREE::Params params;
    params.forResult = true;
    params.resultIndex = resultIndex;
    for (PAT_NODE* x : own.PreOrderOf(this)) {
        params.score = x->keyScore;
        params.frequency = x->frequency;
        other.insertKey(x->key, nullptr, params, true, x->firstCjk());
    }
}

void PAT_NODE::MergeInto(PAT_TREE& other, int resultIndex) const
{
    PAT_TREE::Params params;
    params.forResult = true;
    params.resultIndex = resultIndex;
    for (PAT_NODE* x : const_cast<PAT_NODE*>(this)->PreOrder()) {
        // InsertForResult, with the key's first CJK unit handed on: a node's key holds no U+0000.
        params.score = x->keyScore;
        params.frequency = x->frequency;
        other.insertKey(x->key, nullptr, params, true, x->firstCjk());
    }
}

// ---- result id lists ---------------------------------------------------------------------

namespace {

// MergeIdLists into a list whose room is reused: the pass below merges at every node, and fresh
// lists for each would make most of its time malloc and free.
void mergeIdListsInto(IdSpan a, IdSpan b, IdList& out)
{
    out.clear();
    out.resize(a.size() + b.size());
    int* o = out.data();
    const int* i = a.data();
    const int* const ie = i + a.size();
    const int* j = b.data();
    const int* const je = j + b.size();
    while (i != ie && j != je) {
        const int x = *i;
        const int y = *j;
        if (x == y) {
            *o++ = x;
            ++i;
            ++j;
        } else if (x < y) {
            *o++ = x;
            ++i;
        } else {
            *o++ = y;
            ++j;
        }
    }
    o = std::copy(i, ie, o);
    o = std::copy(j, je, o);
    out.resize(std::size_t(o - out.data()));
}

} // namespace

namespace {

// The lists of one node (its children's first): `assign(x, ids)` keeps a node's own list.
template <typename Assign>
void buildNodeIds(const PAT_TREE& tree, PAT_NODE* x, int fromBit, std::vector<IdList>& unions,
                  std::vector<IdList>& spare, IdList& withWord, Assign&& assign)
{
    // A downward side hands up its union; a leaf reference is read where it stands.
    IdSpan sides[2];
    for (int k = 0; k < 2; ++k) {
        const PAT_NODE* c = x->link[k];
        sides[k] = x->isDownward(k) ? IdSpan(unions[std::size_t(c->index)]) : IdSpan(c->keyIds);
    }
    IdList handedUp;
    if (!spare.empty()) {
        handedUp = std::move(spare.back());
        spare.pop_back();
    }
    std::size_t kept = 0;
    if (x->bitIndex < fromBit) {
        x->prefixIds.clear();
        x->prefixResultCount = 0;
    } else if (x->bitIndex >= 32) {
        const QStringView pre = x->prefix();
        const bool cjk = x->prefixHasCjk();
        const bool endsWithSpace = pre.endsWith(QLatin1Char(' '));
        if (cjk || endsWithSpace || pre.size() == x->keyLength) {
            // 1. The side of the node's own key first. The node keeps that list only at the
            // last bit of a character (step 3 replaces it elsewhere).
            const int own = PAT_TREE::Bit(x->key, x->bitIndex);
            IdSpan ownIds = sides[own];
            if (!cjk && endsWithSpace) {
                if (const PAT_NODE* w = tree.WordAlone(x)) {
                    mergeIdListsInto(ownIds, w->keyIds, withWord);
                    ownIds = withWord;
                }
            }
            mergeIdListsInto(ownIds, sides[1 - own], handedUp);
            if (x->bitIndex % 16 == 15) {
                assign(x, ownIds);
                kept = ownIds.size();
            }
        } else {
            // 2. A Latin prefix that ends inside a word is no term.
            x->prefixIds.clear();
            mergeIdListsInto(sides[0], sides[1], handedUp);
        }
        // 3.
        if (x->bitIndex % 16 != 15) {
            if (x->isTop()) {
                assign(x, IdSpan(handedUp));
                kept = handedUp.size();
            } else {
                x->prefixIds.clear();
            }
        }
        // 4.
        x->prefixResultCount = int(kept);
    } else {
        mergeIdListsInto(sides[0], sides[1], handedUp);
    }
    // The children's unions are read for the last time.
    for (int k = 0; k < 2; ++k) {
        if (x->isDownward(k))
            spare.push_back(std::move(unions[std::size_t(x->link[k]->index)]));
    }
    unions[std::size_t(x->index)] = std::move(handedUp);
}

} // namespace

void PAT_NODE::BuildIdLists(PAT_TREE& tree, int fromBit)
{
    std::vector<IdList> unions(std::size_t(tree.NodeCount()) + 1);
    // Lists whose union was read for the last time, kept for their room.
    std::vector<IdList> spare;
    IdList withWord;
    auto assign = [&tree](PAT_NODE* x, IdSpan ids) { tree.assignIds(x->prefixIds, ids); };
    for (PAT_NODE* x : tree.PostOrderOf(this))
        buildNodeIds(tree, x, fromBit, unions, spare, withWord, assign);
}

void PAT_NODE::BuildIdLists(PAT_TREE& tree, const PartRunner& runner, bool sumScores)
{
    const std::vector<PAT_NODE*>& post = tree.PostOrderOf(this);
    const std::size_t nodes = std::size_t(tree.NodeCount()) + 1;
    constexpr std::size_t kParts = 12;
    if (!runner || bitIndex >= 0 || post.size() < 16 * kParts) {
        if (sumScores && runner) {
            runner(2, [&](std::size_t part) {
                if (part == 0)
                    SumScores(tree);
                else
                    BuildIdLists(tree);
            });
        } else {
            if (sumScores)
                SumScores(tree);
            BuildIdLists(tree);
        }
        return;
    }
    // The subtrees below a few top nodes go to the parts, each noting the lists its nodes keep;
    // then the top nodes in the one post-order, each part's lists handed to the tree's pool at
    // the part's root, so that the pool ends as the one pass leaves it.
    std::vector<std::uint32_t> size(nodes, 0);
    for (const PAT_NODE* x : post) {
        std::uint32_t n = 1;
        for (int k = 0; k < 2; ++k)
            if (x->isDownward(k))
                n += size[std::size_t(x->link[k]->index)];
        size[std::size_t(x->index)] = n;
    }
    std::vector<PAT_NODE*> roots{post.back()};
    std::vector<char> top(nodes, 0);
    const std::size_t largest = post.size() / kParts;
    for (;;) {
        auto big = std::max_element(roots.begin(), roots.end(), [&](const PAT_NODE* a, const PAT_NODE* b) {
            return size[std::size_t(a->index)] < size[std::size_t(b->index)];
        });
        if (size[std::size_t((*big)->index)] <= largest)
            break;
        PAT_NODE* r = *big;
        roots.erase(big);
        top[std::size_t(r->index)] = 1;
        for (int k = 0; k < 2; ++k)
            if (r->isDownward(k))
                roots.push_back(r->link[k]);
    }
    struct Kept {
        PAT_NODE* x;
        std::size_t at, count;
    };
    struct Part {
        std::vector<int> ids;
        std::vector<Kept> kept;
    };
    std::vector<Part> parts(roots.size());
    std::vector<std::uint32_t> partOf(nodes, 0); // part + 1 at each part's root
    for (std::size_t j = 0; j < roots.size(); ++j)
        partOf[std::size_t(roots[j]->index)] = std::uint32_t(j + 1);
    std::vector<IdList> unions(nodes);
    // The sums take the same parts: a node's totals, like its union, hang on its children only.
    std::vector<Totals> totals(sumScores ? nodes : 0);
    runner(roots.size(), [&](std::size_t i) {
        Part& part = parts[i];
        std::vector<PAT_NODE*> order, stack;
        roots[i]->PostOrderInto(order, stack);
        std::vector<IdList> spare;
        IdList withWord;
        auto note = [&part](PAT_NODE* x, IdSpan ids) {
            part.kept.push_back({x, part.ids.size(), ids.size()});
            part.ids.insert(part.ids.end(), ids.begin(), ids.end());
        };
        for (PAT_NODE* x : order) {
            if (sumScores)
                sumNode(tree, x, totals, true);
            buildNodeIds(tree, x, 0, unions, spare, withWord, note);
        }
    });
    std::vector<IdList> spare;
    IdList withWord;
    auto assign = [&tree](PAT_NODE* x, IdSpan ids) { tree.assignIds(x->prefixIds, ids); };
    for (PAT_NODE* x : post) {
        if (top[std::size_t(x->index)]) {
            if (sumScores)
                sumNode(tree, x, totals, true);
            buildNodeIds(tree, x, 0, unions, spare, withWord, assign);
        } else if (const std::uint32_t j = partOf[std::size_t(x->index)]) {
            // The part's lists stay where it made them, kept by the tree.
            Part& part = parts[j - 1];
            for (const Kept& k : part.kept)
                tree.adoptIds(k.x->prefixIds, part.ids.data() + k.at, k.count);
            tree.m_adoptedIds.push_back(std::move(part.ids));
        }
    }
}

// ---- word boundaries ---------------------------------------------------------------------

void PAT_NODE::FoldWordBoundaryCounts(PAT_TREE& tree)
{
    // The leaf each word took over in step 1, so that step 2 does not count its occurrences a
    // second time when it meets the same key as the node below the word.
    std::vector<const PAT_NODE*> foldedLeaf(std::size_t(tree.NodeCount()) + 1, nullptr);
    const std::vector<PAT_NODE*>& order = tree.PreOrderOf(this);
    // 1. A word that ends at its node takes over the texts that go on after a space.
    for (PAT_NODE* k : order) {
        if (k->keyLength < 2 || k->keyLength != k->charPosition() || k->keyHasCjk())
            continue;
        int flag = 0;
        const PAT_NODE* f = tree.FindPrefixWithSpace(k->key, flag);
        if (!f)
            continue;
        if (flag == 1 && f->charPosition() > k->keyLength + 1) {
            k->frequency += f->prefixCount;
            k->keyScore += f->prefixScore;
            tree.unionIds(f->prefixIds, k->keyIds);
            k->keyResultCount = int(k->keyIds.size());
        } else if (flag == 0) {
            k->frequency += f->frequency;
            k->keyScore += f->keyScore;
            tree.unionIds(f->keyIds, k->keyIds);
            k->keyResultCount = int(k->keyIds.size());
            foldedLeaf[std::size_t(k->index)] = f;
        }
    }
    // 2. A word reached by an upward link from the node of a longer key.
    for (PAT_NODE* n : order) {
        for (int side = 0; side < 2; ++side) {
            if (n->isDownward(side))
                continue;
            PAT_NODE* k = n->link[side];
            if (k->bitIndex < 0 || k->keyRejected || k->keyLength < 2 || k->frequency < 2 || k->keyHasCjk()
                || k->keyLength != n->charPosition())
                continue;
            if (n->keyLength <= k->keyLength || n->key[k->keyLength] != QLatin1Char(' '))
                continue;
            int flag = 0;
            if (tree.FindPrefixWithSpace(k->key, flag) && flag == 1)
                continue;
            if (foldedLeaf[std::size_t(k->index)] == n)
                continue;
            const int other = 1 - side;
            if (n->isDownward(other) && k->keyLength + 1 < n->link[other]->charPosition()) {
                k->frequency += n->prefixCount;
                tree.unionIds(n->prefixIds, k->keyIds);
            } else {
                k->frequency += n->frequency;
                tree.unionIds(n->keyIds, k->keyIds);
            }
            k->keyResultCount = int(k->keyIds.size());
        }
    }
}

} // namespace watch
