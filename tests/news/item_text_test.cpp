#include "news/item_text.h"
#include "news/rss_news.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using news::ItemText;
using news::ItemTextPool;

TEST(ItemText, ReadsBackEveryTextAsItWasGiven)
{
    const QString cases[] = {
        QString(),                                   // null
        QStringLiteral(""),                          // empty
        QStringLiteral("Kernel release notes"),      // ASCII
        QString::fromUtf8("Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d"), // Latin-1 and beyond
        QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"),     // CJK
        QString::fromUtf8("emoji \xf0\x9f\x98\x80 pair"),              // a surrogate pair
        QString(QChar(0xd800)) + QStringLiteral("lone high"),          // not valid UTF-16
        QStringLiteral("lone low ") + QChar(0xdc00),
        QString(QChar(0)) + QStringLiteral("nul inside"),
        QString(QChar(0xfeff)) + QStringLiteral("leading byte order mark"),
    };
    for (const QString& text : cases) {
        const ItemText t(text);
        EXPECT_EQ(t.isNull(), text.isNull()) << text.toStdString();
        EXPECT_EQ(t.isEmpty(), text.isEmpty()) << text.toStdString();
        EXPECT_EQ(t.size(), text.size()) << text.toStdString();
        const QString back = t;
        EXPECT_EQ(back.isNull(), text.isNull());
        EXPECT_EQ(back, text);
        EXPECT_TRUE(t == text);
        EXPECT_EQ(t.toUtf8(), text.toUtf8());
    }
}

TEST(ItemText, StoreBytesReadAsQStringReadsThem)
{
    const QByteArray cases[] = {
        QByteArray(""),
        QByteArray("plain title"),
        QByteArray("Caf\xc3\xa9"),
        QByteArray("\xf0\x9f\x98\x80"),
        QByteArray("bad \xff byte"),       // invalid: replaced as fromUtf8 replaces it
        QByteArray("cut \xe2\x80"),        // a sequence cut short
        QByteArray("overlong \xc0\xaf"),
        QByteArray("surrogate \xed\xa0\x80"),
        QByteArray("beyond \xf4\x90\x80\x80"),
        QByteArray("\xef\xbb\xbfmarked"),  // fromUtf8 drops the mark
    };
    for (const QByteArray& bytes : cases) {
        const ItemText t = ItemText::fromUtf8(bytes.constData(), bytes.size());
        const QString expected = QString::fromUtf8(bytes);
        EXPECT_FALSE(t.isNull());
        EXPECT_EQ(t.toString(), expected) << bytes.toHex().constData();
        EXPECT_EQ(t.size(), expected.size()) << bytes.toHex().constData();
    }
    EXPECT_TRUE(ItemText::fromUtf8(nullptr, 0).isNull());
}

// Random code units, surrogates and all, against QString itself.
TEST(ItemText, RandomTextsMatchQString)
{
    std::mt19937 rng(49);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int n = length(rng);
        for (int i = 0; i < n; ++i) {
            switch (kind(rng)) {
            case 0: text += QChar(char16_t(0x20 + rng() % 0x5f)); break;
            case 1: text += QChar(char16_t(0xa0 + rng() % 0x700)); break;
            case 2: text += QChar(char16_t(0xd800 + rng() % 0x800)); break; // surrogates, paired or not
            default: text += QChar(char16_t(0xe000 + rng() % 0x2000)); break;
            }
        }
        const ItemText t(text);
        ASSERT_EQ(t.toString(), text) << round;
        ASSERT_EQ(t.size(), text.size()) << round;
        const QByteArray utf8 = text.toUtf8();
        ASSERT_EQ(ItemText::fromUtf8(utf8.constData(), utf8.size()).toString(), QString::fromUtf8(utf8)) << round;
    }
}

TEST(ItemText, CopiesShareAndOutliveTheOriginal)
{
    auto original = std::make_unique<ItemText>(QStringLiteral("shared title"));
    ItemText copy = *original;
    ItemText moved = std::move(*original);
    EXPECT_TRUE(original->isNull());
    original.reset();
    EXPECT_EQ(copy.toString(), QStringLiteral("shared title"));
    EXPECT_TRUE(copy == moved);
    copy = QStringLiteral("other");
    EXPECT_EQ(moved.toString(), QStringLiteral("shared title"));
    EXPECT_FALSE(copy == moved);
    // Null and empty compare equal, as QStrings do, and stay apart otherwise.
    EXPECT_TRUE(ItemText() == ItemText(QStringLiteral("")));
    EXPECT_TRUE(ItemText(QStringLiteral("")).isEmpty());
    EXPECT_FALSE(ItemText(QStringLiteral("")).isNull());
}

TEST(ItemText, RecordSettersKeepTheirNullRule)
{
    news::RSSNews item;
    item.SetTitle(QStringLiteral("first"));
    item.SetTitle(QString()); // a null text leaves the field as it is
    EXPECT_EQ(item.title.toString(), QStringLiteral("first"));
    item.SetTitle(QStringLiteral(""));
    EXPECT_TRUE(item.title.isEmpty());
    EXPECT_FALSE(item.title.isNull());
    news::RSSNews copy(item);
    EXPECT_FALSE(copy.title.isNull());
}

// Texts made in a pool read back as the same bytes made alone do, compare equal to them, and
// outlive the pool; those it cannot hold get a block of their own.
TEST(ItemText, PooledTextsReadAsBlockTexts)
{
    const QByteArray cases[] = {
        QByteArray(""),
        QByteArray("plain title"),
        QByteArray("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"),
        QByteArray(200, 'x'),                  // a header of two bytes
        QByteArray("bad \xff byte"),           // invalid: not pooled
        QByteArray("\xef\xbb\xbfmarked"),      // fromUtf8 drops the mark: not pooled
        QByteArray(ItemTextPool::kMaxPooledBytes + 1, 'y'),
    };
    std::vector<ItemText> kept;
    {
        ItemTextPool pool(100);
        for (const QByteArray& bytes : cases) {
            const ItemText alone = ItemText::fromUtf8(bytes.constData(), bytes.size());
            const ItemText pooled = ItemText::fromUtf8(bytes.constData(), bytes.size(), pool);
            EXPECT_EQ(pooled.toString(), alone.toString()) << bytes.left(20).toHex().constData();
            EXPECT_EQ(pooled.size(), alone.size()) << bytes.left(20).toHex().constData();
            EXPECT_EQ(pooled.isEmpty(), alone.isEmpty());
            EXPECT_EQ(pooled.toUtf8(), alone.toUtf8());
            EXPECT_TRUE(pooled == alone);
            const char* data = nullptr;
            qsizetype size = -1;
            ASSERT_TRUE(pooled.utf8(data, size));
            EXPECT_EQ(QByteArray(data, size), alone.toUtf8());
            kept.push_back(pooled);
        }
        EXPECT_TRUE(ItemText::fromUtf8(nullptr, 0, pool).isNull());
        EXPECT_FALSE(kept[1] == kept[2]);
    }
    ItemText copy = kept[2];
    kept.erase(kept.begin(), kept.begin() + 3);
    EXPECT_EQ(copy.toString(), QString::fromUtf8(cases[2]));
}

// Enough texts to fill several chunks: each reads back its own characters, whichever chunk it
// went to and whichever order the texts go in.
TEST(ItemText, PoolSpreadsOverChunks)
{
    std::vector<ItemText> texts;
    std::vector<QByteArray> bytes;
    {
        ItemTextPool pool(1000);
        for (int i = 0; bytes.size() < 40000; ++i) {
            bytes.push_back(QByteArray::number(i) + ' ' + QByteArray(i % 300, char('a' + i % 26)));
            texts.push_back(ItemText::fromUtf8(bytes.back().constData(), bytes.back().size(), pool));
        }
    }
    std::mt19937 rng(7);
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t i : order) {
        ASSERT_EQ(texts[i].toUtf8(), bytes[i]) << i;
        texts[i] = ItemText(); // the last text of a chunk frees it
    }
}
