/*
 * Tells whether a term is a stop word, a stop phrase or a badly cut Chinese term. Each language
 * class builds its tables when first constructed and shares them, read-only, with later objects.
 * Word tests are plain set look-ups, while the Chinese tests look at the characters on the edges
 * and ask the keyword tree whether the remainder is a term by itself. Their answer therefore
 * depends on the reject flags the tree carries at the time of the call.
 */
#include "watch/stop_words.h"

#include "watch/keyword_tree.h"

#include <algorithm>
#include <array>

namespace watch {

namespace {

#include "watch/stop_words_data/tables.inc"

// N is deduced from the array type, so a table must be passed as a real array, not as a pointer.
// Repeated entries collapse in the set.
template <std::size_t N>
void fill(QSet<QString>& set, const char* const (&entries)[N])
{
    set.reserve(qsizetype(N));
    for (const char* e : entries)
        set.insert(QString::fromUtf8(e));
}

// The three phrase sets stay empty, so IsStopPhrase is false for every language built this way.
template <std::size_t N>
std::shared_ptr<const STOP_WORD::Tables> wordsOnly(const char* const (&entries)[N])
{
    auto t = std::make_shared<STOP_WORD::Tables>();
    fill(t->words, entries);
    return t;
}

// These texts serve as sets of single characters: the tests ask whether one edge character occurs
// in them, so the order means nothing.
const QString kLeadingEdge = QStringLiteral(
    "的得年了是於到由為及等不也使而之這場在支與們:_一或你我他盃請有怎據但再就另讓此個篇很當要加看給可沒以只都來幾還麼今昨兩");
const QString kTrailingEdge = QStringLiteral(
    "的得是在與有這到等和不也而以於至最說十1234567890:_著第或及為時去麼挑下用段號了之否就個一要看來很多我都麼完");
const QString kFinalReject = QStringLiteral("我都沒");
// A character from the two strip lists is not enough by itself: what remains without it must also
// be a valid term of the tree.
const QString kLeadingStrip = QStringLiteral(
    "像對說打會賽赛來和以市級縣國用要把球得性屆區往版用式本件項手找出就去看式從間隻支得位上吃些回條過種著被去");
const QString kTrailingStrip = QStringLiteral(
    "像對說打會來和以用之了球又將昨今明自還中須需嗎因代可再一好上成很得常每加被吃後裡已跟前啦過超卻所");
// Every entry must be two characters long, because IsChineseStopTerm cuts off exactly two.
const QStringList kTrailingWords = {QStringLiteral("認為"), QStringLiteral("指出"), QStringLiteral("表示"),
                                    QStringLiteral("今天"), QStringLiteral("明天"), QStringLiteral("昨天"),
                                    QStringLiteral("昨日"), QStringLiteral("已經")};

// The rest of a term is still a valid term of the tree.
bool validInTree(QStringView rest, const PAT_TREE& tree)
{
    int flag = 0;
    const PAT_NODE* node = tree.FindPrefix(rest, flag);
    if (!node)
        return false;
    // With flag 1 the text was found as a node's prefix, otherwise as a key; the two carry
    // separate reject flags, so the matching one must be read.
    return flag == 1 ? !node->prefixRejected : !node->keyRejected;
}

} // namespace

STOP_WORD::~STOP_WORD() = default;

bool IsLatinStopWord(const StopWordSets& sets, const QString& text)
{
    const std::array<const STOP_WORD*, 10> latin = {&sets.en, &sets.fr, &sets.de, &sets.es, &sets.it,
                                                    &sets.sv, &sets.nl, &sets.pt, &sets.fin, &sets.cz};
    // Every set of a language shares its tables for the process: their union is made once, from
    // the first sets asked, and serves every sets that holds those same tables.
    struct Union {
        std::array<const STOP_WORD::Tables*, 10> tables{};
        QSet<QString> words;
    };
    // Initialised by the first call, with concurrent callers waiting for it; read-only afterwards.
    // The table addresses are stored to recognise the same tables later.
    static const Union all = [&] {
        Union u;
        for (std::size_t k = 0; k < latin.size(); ++k) {
            u.tables[k] = &latin[k]->tables();
            u.words.unite(latin[k]->tables().words);
        }
        return u;
    }();
    bool same = true;
    for (std::size_t k = 0; k < latin.size() && same; ++k)
        same = &latin[k]->tables() == all.tables[k];
    if (same)
        return all.words.contains(text);
    // Reached only when some table differs from those in the union; asking set by set then keeps
    // the answer right.
    return std::any_of(latin.begin(), latin.end(), [&](const STOP_WORD* set) { return set->IsStopWord(text); });
}

bool STOP_WORD::IsStopWord(const QString& text) const
{
    // The match is exact and case-sensitive, so the text must come in the spelling the tables use.
    return m_tables && m_tables->words.contains(text);
}

bool STOP_WORD::IsStopPhrase(const QString& text) const
{
    if (!m_tables)
        return false;
    // The words are looked up in place (raw data of the text, no copy made).
    auto part = [&text](qsizetype from, qsizetype length) { return QString::fromRawData(text.constData() + from, length); };
    // 1.
    const qsizetype firstSpace = text.indexOf(QLatin1Char(' '));
    // A text without a space skips the edge tests and goes straight to the token scan.
    if (firstSpace >= 0) {
        if (m_tables->phraseStarts.contains(part(0, firstSpace)))
            return true;
        const qsizetype lastWord = text.lastIndexOf(QLatin1Char(' ')) + 1;
        if (m_tables->phraseEnds.contains(part(lastWord, text.size() - lastWord)))
            return true;
        // Four or more words are judged by their first and last word alone: "a b c d" has three
        // spaces and stops here.
        if (text.count(QLatin1Char(' ')) >= 3)
            return false;
    }
    // 2. Tokens cut at spaces and at the digit 0.
    qsizetype start = 0;
    // Runs one step past the last character so that the final token is tested too. "ab0cd" yields
    // "ab" and "cd"; neighbouring separators yield no empty token.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('0')) {
            if (i > start && m_tables->innerWords.contains(part(start, i - start)))
                return true;
            start = i + 1;
        }
    }
    return false;
}

// The function-local static gives each class its own tables, built once even when threads
// construct objects at the same time.
#define ZEMTU_WORDS_ONLY(Name, table)                                        \
    void Name::LoadStopWords()                                               \
    {                                                                        \
        static const std::shared_ptr<const Tables> shared = wordsOnly(table); \
        use(shared);                                                         \
    }

ZEMTU_WORDS_ONLY(STOP_WORD_CHS, k_chs_words)
ZEMTU_WORDS_ONLY(STOP_WORD_CHT, k_cht_words)
ZEMTU_WORDS_ONLY(STOP_WORD_CZ, k_cz_words)
ZEMTU_WORDS_ONLY(STOP_WORD_DE, k_de_words)
ZEMTU_WORDS_ONLY(STOP_WORD_ES, k_es_words)
ZEMTU_WORDS_ONLY(STOP_WORD_FIN, k_fin_words)
ZEMTU_WORDS_ONLY(STOP_WORD_FR, k_fr_words)
ZEMTU_WORDS_ONLY(STOP_WORD_IT, k_it_words)
ZEMTU_WORDS_ONLY(STOP_WORD_JP, k_jp_words)
ZEMTU_WORDS_ONLY(STOP_WORD_KR, k_kr_words)
ZEMTU_WORDS_ONLY(STOP_WORD_NL, k_nl_words)
ZEMTU_WORDS_ONLY(STOP_WORD_PT, k_pt_words)
ZEMTU_WORDS_ONLY(STOP_WORD_RUS, k_rus_words)
ZEMTU_WORDS_ONLY(STOP_WORD_SV, k_sv_words)

#undef ZEMTU_WORDS_ONLY

void STOP_WORD_EN::LoadStopWords()
{
    // English alone fills all four sets, so it is the only language for which IsStopPhrase can be
    // true.
    static const std::shared_ptr<const Tables> shared = [] {
        auto t = std::make_shared<Tables>();
        fill(t->words, k_en_words);
        fill(t->innerWords, k_en_inner_words);
        fill(t->phraseStarts, k_en_phrase_starts);
        fill(t->phraseEnds, k_en_phrase_ends);
        return t;
    }();
    use(shared);
}

bool HasChineseStopCharAtEdge(const QString& term)
{
    if (term.isEmpty())
        return false;
    return kLeadingEdge.contains(term.front()) || kTrailingEdge.contains(term.back());
}

bool IsChineseStopTerm(const QString& term, const PAT_TREE& tree)
{
    const qsizetype n = term.size();
    if (n == 0)
        return false;
    // 1.
    if (n == 2 && (kLeadingEdge.contains(term[0]) || kTrailingEdge.contains(term[1])))
        return true;
    // 2.
    if (n > 2 && kFinalReject.contains(term.back()))
        return true;
    const QStringView view(term);
    // 3.
    if (kLeadingStrip.contains(term.front()) && n > 1 && validInTree(view.mid(1), tree))
        return true;
    // 4.
    if (kTrailingStrip.contains(term.back()) && n > 1 && validInTree(view.chopped(1), tree))
        return true;
    // 5.
    if (n >= 4) {
        // "專家認為" ends in a listed word and is rejected if "專家" is valid. The minimum of four
        // leaves at least two characters to look up.
        for (const QString& word : kTrailingWords) {
            if (term.endsWith(word) && validInTree(view.chopped(2), tree))
                return true;
        }
    }
    return false;
}

bool IsEnglishEdForm(const QString& word)
{
    if (word.size() < 3 || !word.endsWith(QLatin1String("ed")))
        return false;
    // "worked" has k before the ending and passes; "need" has e there and does not. Short words
    // such as "red" pass as well.
    const QChar before = word[word.size() - 3];
    return before != QLatin1Char('a') && before != QLatin1Char('e') && before != QLatin1Char('o')
           && before != QLatin1Char('u');
}

} // namespace watch
