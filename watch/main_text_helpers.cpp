// The HTML and text helpers of the main-text extractor.
#include "watch/main_text_extract.h"
#include "watch/text_segmentation.h"

#include <algorithm>

namespace watch {

namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The no-break space counts as a blank too, so it parts attribute words just as a plain space
// does.
bool isTagBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == 0xA0;
}

void appendCodePoint(QString& out, quint64 value, bool overflow)
{
    if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        out += QChar(QChar::ReplacementCharacter);
    } else if (value > 0xFFFF) {
        // QString holds UTF-16 units, so a value above U+FFFF takes two of them: 0x1F600 becomes
        // 0xD83D followed by 0xDE00.
        out += QChar(QChar::highSurrogate(char32_t(value)));
        out += QChar(QChar::lowSurrogate(char32_t(value)));
    } else {
        out += QChar(char16_t(value));
    }
}

// Gives 0 to 15, or -1 for anything else, which is what ends the digit loop in DecodeEntities.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

// The range from U+3000 also holds the ideographic space and wide punctuation such as U+3001, so
// code that must split at those has to test for them before asking this. Callers here pass single
// UTF-16 units, so characters above U+FFFF arrive as surrogate halves and do not count as CJK.
bool IsCjkChar(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF)
           || (c >= 0xFE30 && c <= 0xFE4F);
}

bool IsAsciiBreakChar(char32_t c)
{
    switch (c) {
    case '"': case '&': case '(': case ')': case ',': case '-': case '.': case '/': case ':':
    case ';': case '<': case '>': case '?': case '[': case ']': case '|': case 0x00B7:
        return true;
    default:
        return false;
    }
}

bool IsWideBreakChar(char32_t c)
{
    switch (c) {
    case 0x00A1: case 0x00AB: case 0x00BB: case 0x00BF: case 0x201C: case 0x201D: case 0x3001:
    case 0x3002: case 0x300A: case 0x300B: case 0x300C: case 0x300D: case 0xFF01: case 0xFF08:
    case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F:
        return true;
    default:
        return false;
    }
}

// Looks at each "<" in turn and stops at the first that can open a tag, a comment or a
// declaration; one followed by something else, as in "a < b", is passed over as text. A start of 0
// or more with `end` at -1 means a tag that is not closed, which callers must tell apart from no
// tag at all.
int ScanHtmlTag(QStringView text, int position, int& end)
{
    const int n = int(text.size());
    if (position < 0)
        position = 0;
    int lt = position < n ? int(text.indexOf(QLatin1Char('<'), position)) : -1;
    auto scanTag = [&](int start) {
        // A quote opens a value once an "=" has been seen, and from there a ">" is ignored until
        // the same quote returns. So `<a title="x>y">` ends at its last ">", while a stray quote
        // before any "=" does not swallow the rest of the page. Closing the quote disarms the scan
        // until the next "=".
        bool armed = false;
        QChar quote;
        for (int j = start + 1; j < n; ++j) {
            const QChar c = text[j];
            if (!quote.isNull()) {
                if (c == quote) {
                    quote = QChar();
                    armed = false;
                }
                continue;
            }
            if (c == QLatin1Char('='))
                armed = true;
            else if (armed && (c == QLatin1Char('"') || c == QLatin1Char('\'')))
                quote = c;
            else if (c == QLatin1Char('>'))
                return j;
        }
        return -1;
    };
    while (lt >= 0) {
        // With fewer than two characters after the "<" it is reported as an unclosed tag. This
        // also guarantees that the reads at lt + 1 and lt + 2 below stay inside the text.
        if (n - lt - 1 < 2) {
            end = -1;
            return lt;
        }
        const QChar next = text[lt + 1];
        int tagEnd = -2; // -2: not a tag, go on
        if (isAsciiLetter(next) || next == QLatin1Char('/')) {
            tagEnd = scanTag(lt);
        } else if (next == QLatin1Char('!')) {
            // Eight characters is the length of the shortest comment with content, `<!--x-->`, and
            // the check keeps the read at lt + 4 in range. A `<!-->` is left to the plain scan and
            // ends at its own ">".
            if (n - lt >= 8 && text[lt + 2] == QLatin1Char('-') && text[lt + 3] == QLatin1Char('-')
                && text[lt + 4] != QLatin1Char('>')) {
                // The result points at the ">" of "-->", hence the + 2. Inside a comment, tags and
                // quotes do not matter; when no "-->" follows, the comment ends like an ordinary
                // tag, so one missing terminator need not hide the rest of the page.
                const int close = int(text.indexOf(QLatin1String("-->"), lt + 5));
                tagEnd = close >= 0 ? close + 2 : scanTag(lt);
            } else {
                tagEnd = scanTag(lt);
            }
        } else if (next == QLatin1Char('?') && text[lt + 2] != QLatin1Char('>')) {
            tagEnd = scanTag(lt);
        }
        if (tagEnd != -2) {
            end = tagEnd;
            return lt;
        }
        lt = int(text.indexOf(QLatin1Char('<'), lt + 1));
    }
    end = -1;
    return -1;
}

// An unclosed tag takes the whole rest of the text as its copy. When fewer than two characters
// follow the "<", `text` stays empty although `start` is set, as for "a<b", so test `start` to
// learn whether a tag was found.
HtmlTag NextHtmlTag(const QString& text, int position)
{
    HtmlTag tag;
    tag.start = ScanHtmlTag(text, position, tag.end);
    if (tag.start >= 0 && (tag.end >= 0 || text.size() - tag.start - 1 >= 2))
        tag.text = tag.end >= 0 ? text.mid(tag.start, tag.end - tag.start + 1) : text.mid(tag.start);
    return tag;
}

// Opening and closing tags give the same name: `<br/>` gives "br" and `</p>` gives "p". Letter
// case is kept. The result points into `tagText` and must not outlive it; text that is not a
// complete "<...>" gives a null view.
QStringView TagNameView(QStringView tagText)
{
    if (tagText.size() < 2 || tagText.front() != QLatin1Char('<') || tagText.back() != QLatin1Char('>'))
        return QStringView();
    const bool closing = tagText[1] == QLatin1Char('/');
    const qsizetype from = closing ? 2 : 1;
    const qsizetype last = tagText.size() - 1;
    qsizetype i = from;
    while (i < last) {
        const QChar c = tagText[i];
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(' '))
            break;
        if (!closing && c == QLatin1Char('/'))
            break;
        ++i;
    }
    return tagText.mid(from, i - from);
}

QString TagName(const QString& tagText)
{
    return TagNameView(tagText).toString();
}

// Walks from one "=" to the next, taking the word before it as the name and what follows as the
// value; blanks around the "=" are allowed. Names compare without regard to ASCII case, the value
// keeps its own, and the first match wins. An attribute written without "=" is not seen.
QString GetTagAttribute(const QString& tagText, const QString& name)
{
    if (!tagText.startsWith(QLatin1Char('<')) || !tagText.endsWith(QLatin1Char('>')))
        return QString();
    QString wanted = name;
    LowerCaseString(wanted);
    const qsizetype n = tagText.size();
    const qsizetype last = n - 1;
    qsizetype from = 0;
    while (from < n) {
        const qsizetype eq = tagText.indexOf(QLatin1Char('='), from);
        if (eq < 0)
            break;
        // The word before the "=".
        qsizetype j = eq - 1;
        while (j >= 0 && isTagBlank(tagText[j]))
            --j;
        const qsizetype wordEnd = j + 1;
        while (j >= 0 && !isTagBlank(tagText[j]))
            --j;
        const qsizetype wordStart = j + 1;
        QString word = wordStart > 0 ? tagText.mid(wordStart, wordEnd - wordStart) : QString();
        LowerCaseString(word);
        // The value after it.
        qsizetype v = eq + 1;
        while (v < n && isTagBlank(tagText[v]))
            ++v;
        QString value;
        qsizetype valueEnd = v;
        if (v < n && (tagText[v] == QLatin1Char('"') || tagText[v] == QLatin1Char('\''))) {
            const qsizetype close = tagText.indexOf(tagText[v], v + 1);
            // An unclosed quote leaves no way to tell where the value ends, so the search gives up
            // on the whole tag, even if another attribute was wanted.
            if (close < 0)
                return QString();
            value = tagText.mid(v + 1, close - v - 1);
            valueEnd = close;
        } else {
            // An unquoted value runs to the next blank or to the tag's final ">", so a slash
            // belongs to it: `<a href=x/>` gives "x/".
            qsizetype k = v;
            while (k < last && !isTagBlank(tagText[k]))
                ++k;
            value = tagText.mid(v, k - v);
            valueEnd = k;
        }
        // A word that begins at index 0 contains the "<" itself and so cannot be an attribute
        // name.
        if (wordStart > 0 && word == wanted)
            return value;
        // Continues beyond the value, so that an "=" inside it, as in an address with a query, is
        // not taken for another attribute.
        from = std::max(valueEnd + 3, eq + 1);
    }
    return QString();
}

void LowerCaseString(QString& text)
{
    // Branch-free, so the loop runs on whole vectors of units; only ASCII letters change.
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = d[i];
        // The subtraction wraps in 16 bits, so one comparison tests both bounds: "A" to "Z" give 0
        // to 25, "@" wraps to 0xFFFF and "a" gives 32. The length does not change, so positions in
        // the lowered text are also valid in the original.
        d[i] = char16_t(u + (char16_t(u - u'A') < 26 ? 32 : 0));
    }
}

void LowerCaseInto(QStringView text, QString& out)
{
    out.resize(text.size());
    const char16_t* in = text.utf16();
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t u = in[i];
        d[i] = char16_t(u + (char16_t(u - u'A') < 26 ? 32 : 0));
    }
}

// Empty text counts as blank. The entity is recognised only in its exact form "&nbsp;", lower case
// and with the semicolon.
bool IsBlankText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == ' ' || u == 0xA0 || u == '\r' || u == '\n' || u == '\t')
            continue;
        if (u == '&' && text.mid(i, 6) == QLatin1String("&nbsp;")) {
            // Five here and one from the loop step over the six characters of "&nbsp;".
            i += 5;
            continue;
        }
        return false;
    }
    return true;
}

// Blanks before the text are dropped, but a run at the end still leaves one space: "a b  " becomes
// "a b ". Use TrimWhitespace as well where that matters.
QString CollapseWhitespace(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\t')))
        ++i;
    // Written in place: the text never grows, so one buffer of its size holds it. Without
    // branches on the units, as spaces come every few units in CJK text as in Latin.
    QString out(text.size() - i, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = o;
    const char16_t* in = text.utf16();
    bool inRun = false;
    for (const qsizetype n = text.size(); i < n; ++i) {
        const char16_t u = in[i];
        const bool blank = u == u' ' || u == u'\n' || u == u'\t' || u == u'\r';
        *o = blank ? u' ' : u;
        // Each unit is written, but the position stays put for a blank that follows a blank, so
        // the next unit overwrites it. For "a", space, newline, "b" the position goes 1, 2, 2, 3
        // and the result is "a b". The position cannot pass the number of units read, so the
        // writes stay in the buffer.
        o += !(blank && inRun);
        inRun = blank;
    }
    out.truncate(o - begin);
    return out;
}

// The entity vanishes without leaving a space: "a&nbsp;b" becomes "ab". DecodeEntities turns it
// into a space instead.
QString RemoveNbsp(const QString& text)
{
    QString out = text;
    out.remove(QLatin1String("&nbsp;"));
    return out;
}

QString TrimWhitespace(const QString& text)
{
    auto blank = [](QChar c) {
        return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(' ');
    };
    qsizetype a = 0, b = text.size();
    while (a < b && blank(text[a]))
        ++a;
    while (b > a && blank(text[b - 1]))
        --b;
    return text.mid(a, b - a);
}

// Decodes in a single pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". The closing semicolon is optional for both numbers and names.
QString DecodeEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('&') || i + 1 >= n) {
            out += c;
            continue;
        }
        if (text[i + 1] == QLatin1Char('#')) {
            const bool hex = i + 2 < n && (text[i + 2] == QLatin1Char('x') || text[i + 2] == QLatin1Char('X'));
            qsizetype j = i + (hex ? 3 : 2);
            const qsizetype digitsStart = j;
            quint64 value = 0;
            bool overflow = false;
            while (j < n) {
                const int d = hex ? hexValue(text[j]) : (text[j].unicode() >= '0' && text[j].unicode() <= '9' ? text[j].unicode() - '0' : -1);
                if (d < 0)
                    break;
                value = value * (hex ? 16 : 10) + quint64(d);
                // Clamping keeps the value small however many digits follow, so the multiplication
                // cannot wrap round to a valid code point. The remaining digits are still consumed
                // as part of the reference.
                if (value > 0x10FFFF) {
                    overflow = true;
                    value = 0x110000;
                }
                ++j;
            }
            // "&#" or "&#x" without digits is no reference; the "&" stays as text and the loop
            // copies what follows it.
            if (j == digitsStart) {
                out += c;
                continue;
            }
            appendCodePoint(out, value, overflow);
            if (j < n && text[j] == QLatin1Char(';'))
                ++j;
            // The loop's own increment then lands on the first character after the reference.
            i = j - 1;
            continue;
        }
        // The name is the longest run of ASCII letters and digits, so without a semicolon it must
        // end at some other character: "&lt x" is decoded, "&ltx" is not.
        qsizetype j = i + 1;
        while (j < n && text[j].unicode() < 0x80 && text[j].isLetterOrNumber())
            ++j;
        const QStringView name = QStringView(text).mid(i + 1, j - i - 1);
        QChar replacement;
        // Becomes an ordinary space, which the whitespace helpers trim and collapse; the numeric
        // form "&#160;" yields U+00A0, which they leave alone.
        if (name == QLatin1String("nbsp"))
            replacement = QLatin1Char(' ');
        else if (name == QLatin1String("quot"))
            replacement = QLatin1Char('"');
        else if (name == QLatin1String("amp"))
            replacement = QLatin1Char('&');
        else if (name == QLatin1String("apos"))
            replacement = QLatin1Char('\'');
        else if (name == QLatin1String("lt"))
            replacement = QLatin1Char('<');
        else if (name == QLatin1String("gt"))
            replacement = QLatin1Char('>');
        // An unknown name such as "&copy;" is kept as written: the "&" is added here and the rest
        // by the following rounds.
        if (replacement.isNull()) {
            out += c;
            continue;
        }
        out += replacement;
        if (j < n && text[j] == QLatin1Char(';'))
            ++j;
        i = j - 1;
    }
    return out;
}

// Finds the "(" of a parenthesis that ends the text, with nothing but blanks allowed after it: for
// "Title (Site) " the position is 6. With nested ones it is the innermost opening before the last
// ")". `position` is left untouched when the result is false.
bool FindTrailingParenthesis(const QString& text, int& position)
{
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (close < 0)
        return false;
    // The check on `close` matters because lastIndexOf takes a start of -1 as the last character
    // and would search the whole text.
    const qsizetype open = close > 0 ? text.lastIndexOf(QLatin1Char('('), close - 1) : -1;
    if (open < 0)
        return false;
    if (close != text.size() - 1 && !IsBlankText(QStringView(text).mid(close + 1)))
        return false;
    position = int(open);
    return true;
}

// CJK characters and wide punctuation marks count one each, while a run of other letters and
// digits counts once. "abc", two CJK characters and "12" make 4. Surrogate halves extend a run, so
// a lone character above U+FFFF counts as one word and not two.
int WordCount(const QString& text)
{
    int count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (IsCjkChar(u) || IsWideBreakChar(u)) {
            ++count;
            inWord = false;
        } else if (c.isLetterOrNumber() || c.isSurrogate()) {
            if (!inWord)
                ++count;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return count;
}

// Cuts the text at punctuation, line ends and each change between CJK and other characters. Spaces
// end a CJK piece but stay inside other pieces, so "Foo Bar" remains one phrase while "3.5"
// becomes "3" and "5". No piece is empty and each is wholly CJK or wholly not; CommonSubstrings
// relies on both when it judges a piece by its first character.
QStringList SplitIntoPieces(const QString& text)
{
    QStringList pieces;
    QString current;
    bool currentCjk = false;
    auto flush = [&] {
        while (!current.isEmpty() && current.back() == QLatin1Char(' '))
            current.chop(1);
        if (!current.isEmpty())
            pieces << current;
        current.clear();
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Must come before the CJK test, since marks such as U+3001 lie within the CJK ranges and
        // would otherwise join the pieces they separate.
        if (IsAsciiBreakChar(u) || IsWideBreakChar(u) || u == '\r' || u == '\n') {
            flush();
            continue;
        }
        if (u == ' ' || u == 0x3000) {
            if (currentCjk)
                flush();
            else if (!current.isEmpty())
                current += c;
            continue;
        }
        const bool cjk = IsCjkChar(u);
        if (!current.isEmpty() && cjk != currentCjk)
            flush();
        current += c;
        currentCjk = cjk;
    }
    flush();
    return pieces;
}

// The binary search needs `counts` sorted by term, and inserting at the found place keeps it so. A
// list reordered by count can no longer be passed here.
void AddTermCount(TermCounts& counts, const QString& term)
{
    const auto at = std::lower_bound(counts.begin(), counts.end(), term,
                                     [](const std::pair<QString, int>& p, const QString& t) { return p.first < t; });
    if (at != counts.end() && at->first == term)
        ++at->second;
    else
        counts.insert(at, {term, 1});
}

namespace {

bool asciiLetterAt(QStringView s, qsizetype i)
{
    // Positions outside the text count as no letter, so the start and end of the text are word
    // boundaries.
    return i >= 0 && i < s.size() && isAsciiLetter(s[i]);
}

// Where `needle` occurs in `hay` as whole words (no ASCII letter right before or after).
bool occursAsWords(QStringView hay, QStringView needle)
{
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
        if (!asciiLetterAt(hay, at - 1) && !asciiLetterAt(hay, at + needle.size()))
            return true;
    }
    return false;
}

} // namespace

// Compares each piece of A with each piece of B of the same kind; mixed pairs yield nothing. A
// count is therefore per pair: a term in one piece of A and two pieces of B gets 2. The result is
// sorted by term, not by place in the text, and non-CJK terms come out in lower case.
TermCounts CommonSubstrings(const QString& a, const QString& b)
{
    TermCounts counts;
    if (a.isEmpty() || b.isEmpty())
        return counts;
    const QStringList piecesA = SplitIntoPieces(a);
    const QStringList piecesB = SplitIntoPieces(b);
    for (const QString& pa : piecesA) {
        for (const QString& pb : piecesB) {
            const bool cjkA = IsCjkChar(pa.front().unicode());
            const bool cjkB = IsCjkChar(pb.front().unicode());
            if (cjkA && cjkB) {
                // Matches in B must follow one another: each search starts after the previous
                // match. With letters standing for CJK characters, ABCD against CDAB gives only
                // AB, because nothing is left in B after it for C or D.
                qsizetype from = 0;
                qsizetype i = 0;
                while (i < pa.size()) {
                    qsizetype length = 0;
                    qsizetype foundAt = -1;
                    while (i + length < pa.size()) {
                        const qsizetype at = pb.indexOf(QStringView(pa).mid(i, length + 1), from);
                        if (at < 0)
                            break;
                        // Taken anew at each length, since the longer run may first occur further
                        // on than the shorter one did.
                        foundAt = at;
                        ++length;
                    }
                    if (length == 0) {
                        ++i;
                        continue;
                    }
                    AddTermCount(counts, pa.mid(i, length));
                    from = foundAt + length;
                    i += length;
                }
            } else if (!cjkA && !cjkB) {
                QString la = pa, lb = pb;
                LowerCaseString(la);
                LowerCaseString(lb);
                // Word starts and ends of A's piece.
                std::vector<std::pair<qsizetype, qsizetype>> words;
                for (qsizetype i = 0; i < la.size();) {
                    while (i < la.size() && la[i] == QLatin1Char(' '))
                        ++i;
                    const qsizetype s = i;
                    while (i < la.size() && la[i] != QLatin1Char(' '))
                        ++i;
                    if (i > s)
                        words.push_back({s, i});
                }
                // Takes the longest run of words from `w` that B contains, then goes on after it.
                // For "the red fox ran" against "a red fox", "the" fails, then "red" and "red fox"
                // match and "red fox ran" does not, so `best` is 3 and the term is "red fox".
                // Unlike the CJK branch, B is searched from its start each time, so word order
                // between runs does not matter.
                for (std::size_t w = 0; w < words.size();) {
                    std::size_t best = w;
                    for (std::size_t v = w; v < words.size(); ++v) {
                        const QStringView run = QStringView(la).mid(words[w].first, words[v].second - words[w].first);
                        // Stopping at the first failure loses nothing, as a longer run contains
                        // the shorter one and cannot occur without it.
                        if (!occursAsWords(lb, run))
                            break;
                        best = v + 1;
                    }
                    if (best == w) {
                        ++w;
                        continue;
                    }
                    AddTermCount(counts, la.mid(words[w].first, words[best - 1].second - words[w].first));
                    w = best;
                }
            }
        }
    }
    return counts;
}

} // namespace watch
