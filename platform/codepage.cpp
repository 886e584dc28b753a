/*
 * Converts between bytes in a numbered code page and QString, maps charset names to numbers and
 * back, and guesses the page of undeclared bytes. A number is first looked up in one table, which
 * decides whether it is supported. UTF-16 and the decoding of the Windows-1252 group use loops
 * written here; the other pages go through an iconv descriptor opened for that call, so no shift
 * state passes from one call to the next. The guess is built on the decoder: a page fits when its
 * output holds no U+FFFD.
 */
#include "platform/codepage.h"

#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <vector>

#include <iconv.h>

namespace platform::codepage {

namespace {

// Two numbers may share one iconv name, as 20932 and 51932 do with EUC-JP, so the table cannot be
// read backwards to a single number.
struct CodePageName {
    int codePage;
    const char* iconvName;
};

// Windows code page numbers and the glibc iconv names of the same tables.
constexpr CodePageName kCodePages[] = {
    {874, "WINDOWS-874"},   {932, "CP932"},         {936, "CP936"},         {949, "CP949"},
    {950, "CP950"},         {1200, "UTF-16LE"},     {1201, "UTF-16BE"},     {1250, "CP1250"},
    {1251, "CP1251"},       {1252, "CP1252"},       {1253, "CP1253"},       {1254, "CP1254"},
    {1255, "CP1255"},       {1256, "CP1256"},       {1257, "CP1257"},       {1258, "CP1258"},
    {12000, "UTF-32LE"},    {12001, "UTF-32BE"},    {20127, "ASCII"},       {20866, "KOI8-R"},
    {20932, "EUC-JP"},      {21866, "KOI8-U"},      {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},      {51949, "EUC-KR"},
    {54936, "GB18030"},     {65001, "UTF-8"},
};

// Charset names as they appear in documents and headers, mapped as Windows maps them.
struct CharsetName {
    // Must be written in lower case: codePageForCharset() lowers its input and then compares
    // exactly.
    const char* name;
    // May be a wider page than the name says: "iso-8859-1" gives 1252 and "euc-kr" gives 949.
    int codePage;
};

constexpr CharsetName kCharsets[] = {
    {"utf-8", 65001},          {"utf8", 65001},           {"unicode-1-1-utf-8", 65001},
    {"utf-16", 1200},          {"utf-16le", 1200},        {"unicode", 1200},
    {"ucs-2", 1200},           {"utf-16be", 1201},        {"unicodefffe", 1201},
    {"utf-32", 12000},         {"utf-32le", 12000},       {"utf-32be", 12001},
    {"us-ascii", 20127},       {"ascii", 20127},
    {"gb2312", 936},           {"gbk", 936},              {"cp936", 936},
    {"ms936", 936},            {"windows-936", 936},      {"x-gbk", 936},
    {"gb_2312-80", 936},       {"csgb2312", 936},         {"euc-cn", 936},
    {"x-euc-cn", 936},         {"chinese", 936},          {"gb18030", 54936},
    {"big5", 950},             {"big-5", 950},            {"cn-big5", 950},
    {"csbig5", 950},           {"x-x-big5", 950},         {"cp950", 950},
    {"big5-hkscs", 950},       {"shift_jis", 932},        {"shift-jis", 932},
    {"sjis", 932},             {"x-sjis", 932},           {"ms_kanji", 932},
    {"csshiftjis", 932},       {"windows-31j", 932},      {"cp932", 932},
    {"ms932", 932},            {"euc-jp", 20932},         {"x-euc-jp", 20932},
    {"cseucpkdfmtjapanese", 20932}, {"iso-2022-jp", 50220}, {"csiso2022jp", 50220},
    {"euc-kr", 949},           {"ks_c_5601-1987", 949},   {"ks_c_5601", 949},
    {"ks_c_5601-1989", 949},   {"ksc_5601", 949},         {"ksc5601", 949},
    {"korean", 949},           {"csksc56011987", 949},    {"cp949", 949},
    {"windows-949", 949},      {"uhc", 949},
    {"tis-620", 874},          {"windows-874", 874},      {"cp874", 874},
    {"iso-8859-11", 874},      {"dos-874", 874},
    {"koi8-r", 20866},         {"koi8", 20866},           {"cskoi8r", 20866},
    {"koi8-u", 21866},         {"koi8-ru", 21866},
    {"iso-8859-1", 1252},      {"iso8859-1", 1252},       {"iso_8859-1", 1252},
    {"latin1", 1252},          {"l1", 1252},              {"cp819", 1252},
    {"ibm819", 1252},          {"iso-ir-100", 1252},      {"csisolatin1", 1252},
    {"iso-8859-2", 28592},     {"iso-8859-3", 28593},     {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},     {"iso-8859-6", 28596},     {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},     {"iso-8859-8-i", 28598},   {"iso-8859-9", 28599},
    {"iso-8859-13", 28603},    {"iso-8859-15", 28605},    {"latin-9", 28605},
    {"latin2", 28592},         {"latin5", 28599},
};

// Owns an iconv conversion descriptor.
class Iconv {
public:
    // iconv_open() takes the target first and the source second, the reverse of how a conversion
    // is usually spoken of.
    Iconv(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid())
            ::iconv_close(m_cd);
    }
    // A copy would hold the same descriptor, and the second destructor would close it again.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // iconv_open() reports failure as (iconv_t)-1, not as null, so a plain null test would miss
    // it.
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// The byte order is spelled out because QString holds units in host order without a mark; with
// plain "UTF-16" iconv may write a byte order mark of its own.
const char* hostUtf16()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

int normalise(int codePage)
{
    // CP_ACP and CP_THREAD_ACP: the "ANSI" page of narrow strings is UTF-8 here.
    return (codePage == 0 || codePage == 3) ? kUtf8 : codePage;
}

// Gives a pointer to a literal in the table, so callers need not free or copy it; nullptr means
// the number is not supported.
const char* lookup(int codePage)
{
    codePage = normalise(codePage);
    for (const auto& e : kCodePages) {
        if (e.codePage == codePage)
            return e.iconvName;
    }
    return nullptr;
}

bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }
bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 in either byte order, done by hand so that lone surrogates and an odd last byte
// become U+FFFD instead of stopping the conversion.
QString decodeUtf16(const QByteArray& bytes, bool bigEndian)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n / 2 + 1);
    auto unitAt = [&](qsizetype i) -> char16_t {
        // Bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order. Reads p[i
        // + 1], so callers check that bound first.
        return bigEndian ? char16_t((p[i] << 8) | p[i + 1]) : char16_t((p[i + 1] << 8) | p[i]);
    };
    qsizetype i = 0;
    // Runs while a whole two-byte unit is left. With 5 bytes it takes the units at 0 and 2 and
    // stops with i at 4, on the odd byte.
    for (; i + 1 < n; i += 2) {
        const char16_t u = unitAt(i);
        if (!isSurrogate(u)) {
            out.append(QChar(u));
        } else if (isHigh(u) && i + 3 < n && isLow(unitAt(i + 2))) {
            out.append(QChar(u));
            out.append(QChar(unitAt(i + 2)));
            // Skips the low half, on top of the loop's own step. A high half with no low one after
            // it does not get here: it alone is replaced, and the next unit is read afresh.
            i += 2;
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
        }
    }
    if (i < n)
        out.append(QChar(QChar::ReplacementCharacter));
    return out;
}

// Writes no byte order mark. Each unit of the text gives exactly two bytes, replaced or not, so
// the reserved size is the final one.
QByteArray encodeUtf16(const QString& text, bool bigEndian)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    auto put = [&](char16_t u) {
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        if (bigEndian) {
            out.append(hi);
            out.append(lo);
        } else {
            out.append(lo);
            out.append(hi);
        }
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (!isSurrogate(u)) {
            put(u);
        } else if (isHigh(u) && i + 1 < n && isLow(text.at(i + 1).unicode())) {
            put(u);
            put(text.at(i + 1).unicode());
            ++i;
        } else {
            put(0xFFFD);
        }
    }
    return out;
}

// Windows-1252, as Windows decodes it: its five unused bytes stay the C1 controls. Latin-1 and
// US-ASCII labels are decoded the same way, because the bytes under them are 1252 in practice
// (quotes, dashes, the euro sign), as Windows and every browser read them.
QString decodeWindows1252(const QByteArray& bytes)
{
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // The characters start out unset; this is sound because the loop fills one for each byte.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char b : bytes) {
        // Plain char may be signed, and then bytes from 0x80 up would be negative and miss the
        // range test. Byte 0x80 takes kHigh[0], the euro sign; 0xE9 lies past the table and
        // becomes U+00E9 directly.
        const auto u = static_cast<unsigned char>(b);
        *dst++ = QChar(u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : char16_t(u));
    }
    return out;
}

// Consulted for decoding only. Encoding to 28591 or 20127 still follows the strict iconv table, so
// the euro sign read from byte 0x80 of a 28591 text is written back as "?".
bool readsAsWindows1252(int codePage)
{
    return codePage == 1252 || codePage == 28591 || codePage == 20127;
}

// Runs one iconv step, appending what it produced to `out`. Answers iconv's result and keeps
// errno for the caller.
template <typename Out>
size_t step(iconv_t cd, char** in, size_t* inLeft, std::vector<char>& buf, Out& out)
{
    char* o = buf.data();
    size_t oLeft = buf.size();
    const size_t r = ::iconv(cd, in, inLeft, &o, &oLeft);
    // The append may allocate and so change errno, which the callers read to tell a full buffer
    // from a bad character.
    const int saved = errno;
    // Done on failure too: iconv may have converted a good part before it stopped, and the next
    // step reuses the buffer from its start.
    out(buf.data(), size_t(o - buf.data()));
    errno = saved;
    return r;
}

} // namespace

bool isSupported(int codePage)
{
    return lookup(codePage) != nullptr;
}

QByteArray iconvName(int codePage)
{
    const char* n = lookup(codePage);
    return n ? QByteArray(n) : QByteArray();
}

QString toUtf16(const QByteArray& bytes, int codePage, bool* ok)
{
    const char* name = lookup(codePage);
    if (ok)
        *ok = name != nullptr;
    if (!name)
        return QString();
    // lookup() mapped 0 and 3 to UTF-8 in its own copy only, so the number is mapped again before
    // it is compared here.
    codePage = normalise(codePage);
    if (codePage == kUtf16LE || codePage == kUtf16BE)
        return decodeUtf16(bytes, codePage == kUtf16BE);
    if (readsAsWindows1252(codePage))
        return decodeWindows1252(bytes);
    // *ok is already true at this point: empty input in a supported page is a success, unlike the
    // empty text of an unknown page.
    if (bytes.isEmpty())
        return QString();

    // A page in the table can still fail here, when the installed iconv lacks that converter; *ok
    // is then turned back to false.
    Iconv cd(hostUtf16(), name);
    if (!cd.valid()) {
        if (ok)
            *ok = false;
        return QString();
    }

    QString result;
    result.reserve(bytes.size());
    auto append = [&result](const char* data, size_t len) {
        // iconv writes whole UTF-16 units, so len is even and half of it is the number of
        // characters.
        result.append(reinterpret_cast<const QChar*>(data), qsizetype(len / 2));
    };
    // A guess, not a limit: 1000 bytes get 2016 and 10 bytes get the floor of 256. The floor
    // leaves room for at least one character, so a retry after E2BIG moves forward.
    std::vector<char> buf(std::max<size_t>(256, size_t(bytes.size()) * 2 + 16));
    QByteArray input = bytes; // iconv wants a non-const pointer
    char* in = input.data();
    size_t inLeft = size_t(input.size());
    while (inLeft > 0) {
        if (step(cd.get(), &in, &inLeft, buf, append) != size_t(-1))
            continue;
        // The output was full. step() has already emptied it and iconv has moved `in` on, so the
        // same call simply resumes.
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (or anything else): this byte does not convert; step over it.
        result.append(QChar(QChar::ReplacementCharacter));
        // Only one byte is given up, so those after it get their own try: 41 FF 42 read as UTF-8
        // gives "A", U+FFFD, "B". Moving on here is also what ends the loop on bad input.
        ++in;
        --inLeft;
    }
    // Flush what a stateful or composing decoder still holds.
    for (;;) {
        if (step(cd.get(), nullptr, nullptr, buf, append) != size_t(-1) || errno != E2BIG)
            break;
    }
    return result;
}

QByteArray fromUtf16(const QString& text, int codePage, bool* ok)
{
    const char* name = lookup(codePage);
    if (ok)
        *ok = name != nullptr;
    if (!name)
        return QByteArray();
    codePage = normalise(codePage);
    if (codePage == kUtf16LE || codePage == kUtf16BE)
        return encodeUtf16(text, codePage == kUtf16BE);
    if (text.isEmpty())
        return QByteArray();

    Iconv cd(name, hostUtf16());
    if (!cd.valid()) {
        if (ok)
            *ok = false;
        return QByteArray();
    }

    // Tells whether the target can hold U+FFFD as the substitute. UTF-16 has left the function
    // above, so the other Unicode pages named are UTF-8 and the two UTF-32 orders.
    const bool unicode = codePage == kUtf8 || codePage == 12000 || codePage == 12001;
    char16_t substitute = unicode ? char16_t(0xFFFD) : char16_t(u'?');

    QByteArray result;
    result.reserve(text.size() * 2);
    auto append = [&result](const char* data, size_t len) { result.append(data, qsizetype(len)); };
    std::vector<char> buf(std::max<size_t>(256, size_t(text.size()) * 4 + 16));
    // The non-const data() below detaches this copy, so the caller's text is not exposed to
    // iconv's writable pointer.
    QString input = text;
    char* in = reinterpret_cast<char*>(input.data());
    // iconv counts bytes, and a UTF-16 unit has two.
    size_t inLeft = size_t(input.size()) * 2;
    while (inLeft > 0) {
        if (step(cd.get(), &in, &inLeft, buf, append) != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // A character the code page lacks, or a lone surrogate: write the substitute through
        // the same descriptor (so a shifted encoding stays in step) and go on after it.
        const auto* units = reinterpret_cast<const char16_t*>(in);
        // Counted in bytes: 2 for one unit, 4 for a surrogate pair. U+1F600 written to 1252 thus
        // gives a single "?"; stepping by 2 would leave its low half to be replaced a second time.
        size_t skip = 2;
        if (inLeft >= 4 && isHigh(units[0]) && isLow(units[1]))
            skip = 4;
        char* sub = reinterpret_cast<char*>(&substitute);
        size_t subLeft = 2;
        step(cd.get(), &sub, &subLeft, buf, append);
        in += skip;
        inLeft -= std::min(skip, inLeft);
    }
    // With no input iconv writes what closes the text. In ISO-2022-JP (50220) a text ending in
    // Japanese needs the escape back to ASCII, or bytes joined on later would be read in the wrong
    // set. Repeats only while the buffer was too small.
    for (;;) {
        if (step(cd.get(), nullptr, nullptr, buf, append) != size_t(-1) || errno != E2BIG)
            break;
    }
    return result;
}

std::optional<int> codePageForCharset(const QString& name)
{
    const QByteArray key = name.trimmed().toLower().toLatin1();
    if (key.isEmpty())
        return std::nullopt;
    // Exact names come first, so "cp932" is settled here and does not reach the prefix rule, whose
    // range would refuse it.
    for (const auto& e : kCharsets) {
        if (key == e.name)
            return e.codePage;
    }
    // "windows-1250" .. "windows-1258", also written "cp1252" or "x-cp1252".
    for (const char* prefix : {"windows-", "cp", "x-cp"}) {
        if (key.startsWith(prefix)) {
            bool isNumber = false;
            // "x-cp1251" leaves "1251" and gives 1251. "cp866" leaves 866, outside the range, and
            // gives nothing; a rest that is not a number clears isNumber.
            const int n = key.mid(qsizetype(std::strlen(prefix))).toInt(&isNumber);
            if (isNumber && n >= 1250 && n <= 1258)
                return n;
        }
    }
    return std::nullopt;
}

} // namespace platform::codepage

#include <unicode/ucsdet.h>

namespace platform::codepage {

namespace {

// Leans on toUtf16() marking what it cannot convert with U+FFFD. Bytes that properly encode U+FFFD
// itself, such as EF BF BD in UTF-8, therefore count as not clean, and so does an unsupported
// page.
bool decodesCleanly(const QByteArray& bytes, int codePage)
{
    bool ok = false;
    const QString text = toUtf16(bytes, codePage, &ok);
    return ok && !text.contains(QChar(0xFFFD));
}

// Empty input counts as ASCII, so a probe of no bytes answers the first candidate if that page is
// supported.
bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The candidate that stands for a detector's answer: Windows pages answer for their ISO twins
// where the list names only those.
int candidateFor(const char* detected, const QList<int>& candidates)
{
    // The detector spells its names in mixed case, such as "ISO-8859-1" or "windows-1252"; the
    // rows below are lower case.
    const QString name = QString::fromLatin1(detected).toLower();
    static const struct {
        const char* name;
        // Tried from left to right, with 0 as filler. This order, not that of the candidates,
        // decides within a row: "windows-1252" prefers 28591, which toUtf16() decodes exactly as
        // 1252.
        int pages[3];
    } table[] = {
        {"utf-8", {65001, 0, 0}},        {"iso-8859-1", {28591, 1252, 28605}}, {"windows-1252", {28591, 1252, 28605}},
        {"iso-8859-2", {28592, 1250, 0}}, {"windows-1250", {28592, 1250, 0}},  {"iso-8859-5", {28595, 0, 0}},
        {"windows-1251", {1251, 28595, 0}}, {"koi8-r", {20866, 0, 0}},         {"iso-8859-6", {28596, 0, 0}},
        {"windows-1256", {1256, 28596, 0}}, {"iso-8859-7", {28597, 1253, 0}},  {"windows-1253", {28597, 1253, 0}},
        {"iso-8859-8", {28598, 1255, 0}}, {"windows-1255", {28598, 1255, 0}},  {"iso-8859-8-i", {28598, 1255, 0}},
        {"iso-8859-9", {28599, 1254, 0}}, {"windows-1254", {28599, 1254, 0}},  {"shift_jis", {932, 0, 0}},
        {"euc-jp", {20932, 51932, 0}},    {"euc-kr", {949, 51949, 0}},         {"gb18030", {936, 54936, 0}},
        {"big5", {950, 0, 0}},
    };
    for (const auto& row : table)
        if (name == QLatin1String(row.name))
            for (const int page : row.pages)
                if (page && candidates.contains(page))
                    return page;
    return 0;
}

} // namespace

// Built on the first call and shared after that, so the reference stays good. The order matters:
// the first entry answers for pure ASCII, and the last resort of ProbeCodePage() walks the list
// from the front.
const QList<int>& WebViewProbeList()
{
    static const QList<int> list{65001, 28592, 28591, 28593, 28594, 28595, 28596, 28597, 28598,
                                 28599, 874,   28605, 950,   936,   949,   932,   20932};
    return list;
}

int ProbeCodePage(const QByteArray& bytes, const QList<int>& candidates)
{
    if (candidates.isEmpty())
        return -1;
    // ASCII fits most pages, so it tells nothing and the first candidate is the only one tried.
    // "abc" gives 65001 with the list above; with 1200 in front its odd third byte would become
    // U+FFFD and the answer would be -1.
    if (isAscii(bytes))
        return decodesCleanly(bytes, candidates.first()) ? candidates.first() : -1;
    // Comes before the detector because UTF-8 has strict byte patterns: non-ASCII text of another
    // page seldom passes by chance, so a pass is stronger evidence than a ranking.
    if (candidates.contains(kUtf8) && decodesCleanly(bytes, kUtf8))
        return kUtf8;
    // Nearly any bytes decode in a single-byte page, so "decodes" alone would always answer
    // the first of those: let the detector rank them.
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open(&status);
    if (U_SUCCESS(status)) {
        // ICU keeps the pointer and does not copy the text, so `bytes` must stay alive and
        // unchanged until the detector is closed.
        ucsdet_setText(detector, bytes.constData(), int32_t(bytes.size()), &status);
        int32_t count = 0;
        // Ordered with the most confident match first. The array and its matches belong to the
        // detector: they are not freed here and must not be used after ucsdet_close().
        const UCharsetMatch** matches = U_SUCCESS(status) ? ucsdet_detectAll(detector, &count, &status) : nullptr;
        for (int32_t i = 0; matches && U_SUCCESS(status) && i < count; ++i) {
            // Kept apart from `status`, which the loop condition tests: a match whose name cannot
            // be read is skipped without ending the search.
            UErrorCode nameStatus = U_ZERO_ERROR;
            const char* name = ucsdet_getName(matches[i], &nameStatus);
            if (U_FAILURE(nameStatus) || !name)
                continue;
            const int page = candidateFor(name, candidates);
            // A likely page must also decode the bytes without a replacement; if it does not, the
            // next match gets its turn.
            if (page && decodesCleanly(bytes, page)) {
                ucsdet_close(detector);
                return page;
            }
        }
        ucsdet_close(detector);
    }
    // Reached when the detector failed, or named no page that is both a candidate and clean. Here
    // plain order of preference decides.
    for (const int page : candidates)
        if (decodesCleanly(bytes, page))
            return page;
    return -1;
}

// Not an exact inverse of codePageForCharset(): 51949 is named "euc-kr", which maps back to 949,
// and 28591 is named "iso-8859-1", which maps back to 1252.
QString CodePageToCharsetName(int codePage)
{
    static const struct {
        int page;
        const char* name;
    } table[] = {
        {65001, "utf-8"},       {1200, "utf-16le"},     {1201, "utf-16be"},     {12000, "utf-32le"},
        {12001, "utf-32be"},    {20127, "us-ascii"},    {28591, "iso-8859-1"},  {28592, "iso-8859-2"},
        {28593, "iso-8859-3"},  {28594, "iso-8859-4"},  {28595, "iso-8859-5"},  {28596, "iso-8859-6"},
        {28597, "iso-8859-7"},  {28598, "iso-8859-8"},  {28599, "iso-8859-9"},  {28603, "iso-8859-13"},
        {28605, "iso-8859-15"}, {874, "windows-874"},   {1250, "windows-1250"}, {1251, "windows-1251"},
        {1252, "windows-1252"}, {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"},
        {1256, "windows-1256"}, {1257, "windows-1257"}, {1258, "windows-1258"}, {932, "shift_jis"},
        {936, "gbk"},           {949, "euc-kr"},        {950, "big5"},          {20932, "euc-jp"},
        {51932, "euc-jp"},      {51949, "euc-kr"},      {54936, "gb18030"},     {20866, "koi8-r"},
        {21866, "koi8-u"},      {50220, "iso-2022-jp"}, {866, "ibm866"},        {10000, "macintosh"},
    };
    for (const auto& row : table)
        if (row.page == codePage)
            return QString::fromLatin1(row.name);
    // Catches a page that lookup() knows under a number without a row above: 3 is mapped to UTF-8
    // there and gives "utf-8".
    const QByteArray name = iconvName(codePage);
    if (!name.isEmpty() && codePage != 0)
        return QString::fromLatin1(name).toLower();
    return QStringLiteral("utf-8");
}

} // namespace platform::codepage
