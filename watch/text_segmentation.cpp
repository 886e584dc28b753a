/*
 * Cuts text into phrases with a three-state scanner and reduces titles to short comparison keys.
 * SplitIntoPhrases builds a PhraseSplitter, which decodes the text to whole characters and feeds
 * them to step(). That moves between the Between, Latin and Cjk states and gathers text in
 * separate buffers for the main phrase, a quotation and a bracket. A finished buffer is trimmed
 * and added to the result, which run() moves out, so a splitter serves one run. MakeCjkKeyText
 * shares the decoding and script tests but not the states.
 */
#include "watch/text_segmentation.h"

#include <algorithm>
#include <string>
#include <vector>

namespace watch {

bool IsDigitChar(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19);
}

bool IsNumeralChar(char32_t c)
{
    switch (c) {
    case 0x4E00: case 0x4E8C: case 0x4E09: case 0x56DB: case 0x4E94:
    case 0x516D: case 0x4E03: case 0x516B: case 0x4E5D: case 0x5341:
        return true;
    default:
        return IsDigitChar(c);
    }
}

bool ChineseNumeralToDigit(QChar c, QChar& out)
{
    char16_t mapped = 0;
    switch (c.unicode()) {
    case 0x4E00: mapped = u'1'; break;
    case 0x4E8C: mapped = u'2'; break;
    case 0x4E09: mapped = u'3'; break;
    case 0x56DB: mapped = u'4'; break;
    case 0x4E94: mapped = u'5'; break;
    case 0x516D: mapped = u'6'; break;
    case 0x4E03: mapped = u'7'; break;
    case 0x516B: mapped = u'8'; break;
    case 0x4E5D: mapped = u'9'; break;
    case 0x96F6: mapped = u'0'; break;
    case 0x81FA: mapped = 0x53F0; break;
    default: return false;
    }
    out = QChar(mapped);
    return true;
}

namespace {

// The text as characters: a surrogate pair is one character, so no rule cuts between its halves.
std::vector<char32_t> toCharacters(const QString& text, qsizetype count)
{
    std::vector<char32_t> out;
    out.reserve(std::size_t(count));
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = s[i].unicode();
        // The low half must also lie within count, so a pair cut by the limit leaves its high half
        // as a character of its own. Unpaired halves pass through unchanged.
        if (QChar::isHighSurrogate(u) && i + 1 < count && QChar::isLowSurrogate(s[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(u, s[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

void appendChar(QString& s, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        s += QChar(QChar::highSurrogate(c));
        s += QChar(QChar::lowSurrogate(c));
    } else {
        s += QChar(char16_t(c));
    }
}

bool isLetter(char32_t c)
{
    return c != 0 && QChar::isLetter(c);
}

bool isQuoteOpener(char32_t c)
{
    return c == '[' || c == 0x201C || c == 0x300A || c == 0x300C || c == 0x3010;
}

bool isQuoteCloser(char32_t c)
{
    return c == ']' || c == 0x201D || c == 0x300B || c == 0x300D || c == 0x3011;
}

// Skipped while no phrase is open. The set is cjkSeparator's plus brackets, braces, colons and
// U+3001, which the Cjk state treats differently; U+3001 and colons, for instance, stay inside a
// CJK phrase.
bool ignoredBetweenPhrases(char32_t c)
{
    switch (c) {
    case '\t': case ' ': case '&': case '(': case ')': case ',': case '-': case '.': case '/':
    case ':': case ';': case '<': case '>': case '?': case '{': case '|': case '}':
    case 0x00A1: case 0x00AB: case 0x00B7: case 0x00BB: case 0x00BF: case 0x2605: case 0x3000:
    case 0x3001: case 0x3002: case 0xA150: case 0xA158: case 0xFF01: case 0xFF08: case 0xFF09:
    case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F: case 0xFF5E:
        return true;
    default:
        return false;
    }
}

bool cjkSeparator(char32_t c)
{
    switch (c) {
    case '\t': case ' ': case '&': case ',': case '-': case '.': case '/': case ';': case '<':
    case '>': case '?': case '|':
    case 0x00A1: case 0x00AB: case 0x00B7: case 0x00BB: case 0x00BF: case 0x2605: case 0x3000:
    case 0x3002: case 0xA150: case 0xA158: case 0xFF01: case 0xFF0C: case 0xFF0E: case 0xFF1B:
    case 0xFF1F: case 0xFF5E:
        return true;
    default:
        return false;
    }
}

// Blank, hyphen, full stop, U+00B7 and the ASCII colon are absent because their effect depends on
// the neighbours or the buffer; step() decides them in branches of its own.
bool latinSeparator(char32_t c)
{
    switch (c) {
    case '\t': case '&': case ',': case '/': case ';': case '<': case '=': case '>': case '?':
    case '{': case '|': case '}':
    case 0x00A1: case 0x00AB: case 0x00BB: case 0x00BF: case 0x3000: case 0x3001: case 0x3002:
    case 0xA150: case 0xA158: case 0xFF01: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B:
    case 0xFF1F: case 0xFF5E:
        return true;
    default:
        return false;
    }
}

// A phrase being gathered. Appending a character is the splitter's inner step: the units go into
// a plain buffer, and a QString is made once per phrase.
class PhraseBuffer {
public:
    void append(char32_t c)
    {
        if (QChar::requiresSurrogates(c)) {
            m_units.push_back(QChar::highSurrogate(c));
            m_units.push_back(QChar::lowSurrogate(c));
        } else {
            m_units.push_back(char16_t(c));
        }
    }
    void appendBlank() { m_units.push_back(u' '); }
    bool isEmpty() const { return m_units.empty(); }
    bool endsWithBlank() const { return !m_units.empty() && m_units.back() == u' '; }
    qsizetype size() const { return qsizetype(m_units.size()); }
    void reserve(qsizetype n) { m_units.reserve(std::size_t(n)); }
    QString takeTrimmed()
    {
        QString out = QStringView(m_units.data(), qsizetype(m_units.size())).trimmed().toString();
        m_units.clear();
        return out;
    }

private:
    std::u16string m_units;
};

// Characters that every rule of the Latin state passes over to the phrase as they are.
bool plainInLatin(char32_t c)
{
    // The last range ends where IsCjkUnit begins and starts above the punctuation U+00A1 to
    // U+00BF, which has rules. Widening a range over a character with a rule would bypass that
    // rule.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= 0xC0 && c < 0x530);
}

class PhraseSplitter {
public:
    explicit PhraseSplitter(const QString& text) : m_c(toCharacters(text, text.size())) { m_main.reserve(text.size()); }

    QStringList run()
    {
        const std::size_t n = m_c.size();
        // step() answers false only in the Between state, after leaving that state, so a character
        // is read at most twice and the loop ends.
        for (std::size_t i = 0; i < n;) {
            if (step(i))
                ++i;
        }
        if (m_state != Between)
            emitBuffer(m_main);
        return std::move(m_out);
    }

private:
    // Between waits for a phrase to start; the other two give the script of the phrase being
    // gathered. The values start at 1, which leaves 0 in m_bracketOpenedIn for no open bracket.
    enum State { Between = 1, Latin = 2, Cjk = 3 };

    // Positions outside the text read as 0, which fails the digit, letter and CJK tests, so rules
    // can look at neighbours without checking bounds. The index is signed because p - 2 can be
    // negative.
    char32_t at(std::ptrdiff_t i) const
    {
        return i >= 0 && std::size_t(i) < m_c.size() ? m_c[std::size_t(i)] : 0;
    }

    void emitBuffer(PhraseBuffer& buffer) { m_out << buffer.takeTrimmed(); }
    // The main phrase takes quoted text but not bracketed text; a quotation inside a bracket
    // therefore goes to all three buffers.
    bool mainIsCurrent() const { return m_inQuote || !m_inBracket; }
    void addCurrent(char32_t c)
    {
        if (m_inQuote)
            m_quote.append(c);
        if (m_inBracket)
            m_bracket.append(c);
        if (mainIsCurrent())
            m_main.append(c);
    }
    // Inside a quotation this ends both the quotation and the phrase around it, the quotation
    // first. With only a bracket open it ends the bracket's phrase and leaves the main one to
    // continue.
    void emitCurrent()
    {
        if (m_inQuote) {
            emitBuffer(m_quote);
            emitBuffer(m_main);
        }
        if (m_inBracket)
            emitBuffer(m_bracket);
        else if (!m_inQuote)
            emitBuffer(m_main);
    }
    // Serves a change of script: each buffer in use is emitted, and c becomes the first character
    // of its next phrase.
    void restartCurrent(char32_t c)
    {
        if (m_inQuote) {
            emitBuffer(m_quote);
            m_quote.append(c);
        }
        if (mainIsCurrent()) {
            emitBuffer(m_main);
            m_main.append(c);
        }
        if (m_inBracket) {
            emitBuffer(m_bracket);
            m_bracket.append(c);
        }
    }
    PhraseBuffer& mainOrBracket() { return m_inBracket ? m_bracket : m_main; }

    // Handles the character at i; false when it is to be read again in the new state.
    bool step(std::size_t i)
    {
        const char32_t c = m_c[i];
        const std::ptrdiff_t p = std::ptrdiff_t(i);
        // Most characters of Latin text are letters and digits that no rule below looks at.
        if (m_state == Latin && plainInLatin(c)) {
            addCurrent(c);
            return true;
        }
        // Quote marks come before the state rules because the non-ASCII ones pass IsCjkUnit and
        // would be taken as text. They do not cut the main phrase: "the [big] cat" gives "big",
        // then "the big cat".
        if (isQuoteOpener(c)) {
            m_inQuote = true;
            return true;
        }
        if (isQuoteCloser(c)) {
            emitBuffer(m_quote);
            m_inQuote = false;
            return true;
        }
        switch (m_state) {
        case Between:
            if (!ignoredBetweenPhrases(c)) {
                m_state = c < 0x10000 && IsCjkUnit(c) ? Cjk : Latin;
                return false;
            }
            return true;
        case Cjk:
            // Separators must be tested before the CJK range, which also contains U+3000 and
            // U+3002.
            if (cjkSeparator(c)) {
                emitCurrent();
            } else if (c == '(' || c == 0xFF08) {
                m_inBracket = true;
                m_bracketOpenedIn = Cjk;
            } else if (c == ')' || c == 0xFF09) {
                emitBuffer(m_bracket);
                m_inBracket = false;
                if (m_bracketOpenedIn == Latin)
                    m_state = Latin;
                m_bracketOpenedIn = 0;
            } else if (c == '"') {
                // dropped
            } else if (c == '_') {
                m_main.append(c);
                if (m_inQuote)
                    m_quote.append(c);
            } else if ((c < 0x10000 && IsCjkUnit(c)) || c == 0x3001 || IsDigitChar(c) || c == ':' || c == 0xFF1A) {
                addCurrent(c == 0x81FA ? char32_t(0x53F0) : c);
            } else if (IsCjkUnit(at(p + 2)) || IsDigitChar(at(p + 1))) {
                // A short foreign piece stays in the CJK phrase. The G of "G20" is kept because a
                // digit follows, and both letters of "TV" are kept when two CJK characters come
                // after them. Otherwise the letter starts a Latin phrase.
                addCurrent(c);
            } else {
                restartCurrent(c);
                m_state = Latin;
            }
            return true;
        case Latin:
            if (c == ' ') {
                for (PhraseBuffer* b : {m_inQuote ? &m_quote : nullptr, m_inBracket ? &m_bracket : nullptr,
                                        mainIsCurrent() ? &m_main : nullptr}) {
                    if (b && !b->isEmpty() && !b->endsWithBlank())
                        b->appendBlank();
                }
            } else if (latinSeparator(c)) {
                emitCurrent();
            } else if (c == '(' || c == 0xFF08) {
                m_inBracket = true;
                m_bracketOpenedIn = Latin;
            } else if (c == ')' || c == 0xFF09) {
                emitBuffer(m_bracket);
                m_inBracket = false;
                // The script may change inside a bracket, so the outer state is restored. In CJK
                // text holding "(TV)", the T switches to Latin; without the return to Cjk, the
                // next CJK character would cut the outer phrase in two.
                if (m_bracketOpenedIn == Cjk)
                    m_state = Cjk;
                m_bracketOpenedIn = 0;
            } else if (c == '"') {
                emitBuffer(m_main);
            } else if (c == '\'') {
                // Elsewhere the apostrophe is dropped without a cut: "Bob's" keeps it, "don't"
                // becomes "dont".
                const char32_t next = at(p + 1);
                if (next == ' ' || next == 's')
                    m_main.append(c);
            } else if (c == ':') {
                // "10:30" stays whole. "Sport: News" ends at the colon, and Between then skips the
                // blank and lets the N choose the script.
                if (IsDigitChar(at(p - 1)))
                    mainOrBracket().append(c);
                else {
                    emitBuffer(mainOrBracket());
                    m_state = Between;
                }
            } else if (c == '-') {
                // "Covid-19" stays whole, while "News - Sport" has blanks around the hyphen and
                // becomes two phrases.
                const char32_t prev = at(p - 1), next = at(p + 1);
                if ((isLetter(prev) || IsDigitChar(prev)) && (isLetter(next) || IsDigitChar(next)))
                    mainOrBracket().append(c);
                else
                    emitBuffer(mainOrBracket());
            } else if (c == '.' || c == 0x00B7) {
                // A stop is kept after a digit ("2.5"), after a lone letter (both stops of "U.S.")
                // or after a letter while the main phrase is under four units ("Dr."). In "The
                // end." the d follows a letter and the phrase has seven units, so it ends.
                const char32_t prev = at(p - 1), prev2 = at(p - 2);
                const bool kept = IsDigitChar(prev) || (isLetter(prev) && !isLetter(prev2))
                                  || (isLetter(prev) && m_main.size() < 4);
                if (kept) {
                    if (m_inQuote) {
                        m_quote.append(c);
                        m_main.append(c);
                    } else {
                        mainOrBracket().append(c);
                    }
                } else {
                    if (m_inQuote) {
                        emitBuffer(m_main);
                        emitBuffer(m_quote);
                    } else {
                        emitBuffer(mainOrBracket());
                    }
                    m_state = Between;
                }
            } else if (c < 0x10000 && IsCjkUnit(c)) {
                restartCurrent(c);
                m_state = Cjk;
            } else {
                addCurrent(c);
            }
            return true;
        }
        return true;
    }

    std::vector<char32_t> m_c;
    QStringList m_out;
    PhraseBuffer m_main, m_quote, m_bracket;
    bool m_inQuote = false;
    bool m_inBracket = false;
    int m_bracketOpenedIn = 0;
    State m_state = Between;
};

// These marks pass IsCjkUnit, so without this list MakeCjkKeyText would keep them in the key.
bool droppedKeyPunctuation(char32_t c)
{
    switch (c) {
    case 0x3001: case 0x3002: case 0x300A: case 0x300B: case 0x300C: case 0x300D: case 0x3010:
    case 0x3011: case 0x3014: case 0x3015: case 0xFE30:
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList SplitIntoPhrases(const QString& text)
{
    if (text.isEmpty())
        return {};
    return PhraseSplitter(text).run();
}

int MakeCjkKeyText(const QString& text, QStringList& list, int& length, int count)
{
    // A negative count gives an empty key, and one past the end takes the whole text. The limit
    // counts UTF-16 units; half of a pair split by it is no letter and is dropped.
    const qsizetype n = std::clamp<qsizetype>(count, 0, text.size());
    QString key;
    bool inLetterRun = false;
    for (const char32_t c : toCharacters(text, n)) {
        // CJK is tested before letters because ideographs are letters too and would shrink to one
        // per run. A skipped mark leaves inLetterRun alone: "ab" and "cd" give "a" with U+3001
        // between them, but "ac" with a comma.
        if ((c < 0x10000 && IsCjkUnit(c)) || IsDigitChar(c)) {
            if (droppedKeyPunctuation(c))
                continue;
            QChar mapped{char16_t(c)};
            ChineseNumeralToDigit(mapped, mapped);
            key += mapped;
            inLetterRun = false;
        } else if (isLetter(c)) {
            if (!inLetterRun)
                appendChar(key, c);
            inLetterRun = true;
        } else {
            inLetterRun = false;
        }
    }
    key = key.trimmed();
    length = int(key.size());
    list << key;
    return 1;
}

} // namespace watch
