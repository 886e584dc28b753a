/*
 * Turns the date texts of feeds into seconds since 1970-01-01 UTC. ReadDateTime and ReadISO8601
 * first try strict readers for the common forms, then fall back to readers that split the text
 * into parts; each of the two also passes on texts written in the other's style. The general
 * readers compute the written clock time as if it were UTC with CivilToSeconds and then let
 * applyZone subtract the offset, so the zone step must come second. An empty optional means the
 * text could not be read, and ParseDateTime and ParseISO8601 answer the current time instead. No
 * state is kept between calls.
 */
#include "core/date_time_parser.h"

#include <QDateTime>
#include <QStringList>

#include <array>
#include <limits>
#include <optional>

namespace core {

namespace {

// Declared ahead because ReadDateTime calls it before its definition, which stands in the last
// unnamed namespace below.
std::optional<std::int64_t> parseIsoText(const QString& text);

// The fallback for unreadable dates, so the same bad text gives a different result at a later
// second.
std::int64_t now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Names must be in lower case, because applyZone compares them with the lowered text.
struct Zone {
    const char16_t* name;
    int minutes; // east of UTC positive
};

// One table for both readers: the 47 names feeds have always been read with, then RFC 822's
// own (UT, GMT and the military letters, which carry their military meaning: "A" is an hour
// east, as RFC 1123 corrected), then the short forms feeds write for the American and
// central European zones (their S and D forms are among the 47).
constexpr Zone kZones[] = {
    {u"acdt", 630},  {u"acst", 570},  {u"adt", -180},  {u"aedt", 660},  {u"aest", 600},
    {u"akdt", -480}, {u"akst", -540}, {u"ast", -240},  {u"aswt", 480},  {u"bst", 60},
    {u"cdt", -300},  {u"cedt", 120},  {u"cst", -360},  {u"cxt", 420},   {u"edt", -240},
    {u"eedt", 180},  {u"eest", 180},  {u"eet", 120},   {u"est", -300},  {u"haa", -180},
    {u"hac", -300},  {u"hadt", -540}, {u"hae", -240},  {u"har", -360},  {u"hast", -600},
    {u"hat", -150},  {u"hay", -480},  {u"hna", -240},  {u"hnc", -360},  {u"hne", -300},
    {u"hnp", -480},  {u"hnr", -420},  {u"hnt", -210},  {u"hny", -540},  {u"ist", 60},
    {u"mdt", -360},  {u"mesz", 120},  {u"mez", 60},    {u"mst", -420},  {u"ndt", -150},
    {u"nft", 690},   {u"nst", -210},  {u"pdt", -420},  {u"pst", -480},  {u"wedt", 60},
    {u"west", 60},   {u"wst", 480},
    {u"ut", 0},      {u"gmt", 0},     {u"utc", 0},     {u"z", 0},
    {u"a", 60},      {u"b", 120},     {u"c", 180},     {u"d", 240},     {u"e", 300},
    {u"f", 360},     {u"g", 420},     {u"h", 480},     {u"i", 540},     {u"k", 600},
    {u"l", 660},     {u"m", 720},     {u"n", -60},     {u"o", -120},    {u"p", -180},
    {u"q", -240},    {u"r", -300},    {u"s", -360},    {u"t", -420},    {u"u", -480},
    {u"v", -540},    {u"w", -600},    {u"x", -660},    {u"y", -720},
    {u"at", -240},   {u"et", -300},   {u"ct", -360},   {u"mt", -420},   {u"pt", -480},
    {u"cet", 60},    {u"met", 60},    {u"cest", 120},  {u"mest", 120},
};

// The leading decimal integer of a text, as the C runtime reads it (blanks, a sign, digits);
// 0 when there are none. Saturates instead of overflowing.
std::int64_t leadingInteger(QStringView text)
{
    // Reading stops at the first character that is no digit and ignores the rest, so "30.25" and
    // "30Z" both give 30 and "xx" gives 0. Callers that must refuse such texts test with allDigits
    // first.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Past the limit, further digits are consumed but ignored. The largest value still
        // multiplied is 2147483646, which gives at most 21474836469 and fits 64 bits.
        if (value < std::numeric_limits<std::int32_t>::max())
            value = value * 10 + (text[i].unicode() - u'0');
    }
    return negative ? -value : value;
}

// Splits at any of the separators; runs of separators give no empty parts.
QList<QStringView> tokens(QStringView text, QStringView separators)
{
    // The parts are views into the caller's text, which must outlive them and stay unchanged.
    QList<QStringView> out;
    qsizetype start = -1;
    // Runs one step past the last character and treats the end as a separator, so the last part is
    // closed by the same code. A start of -1 means no part is open.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool sep = i == text.size() || separators.contains(text[i]);
        if (sep) {
            if (start >= 0)
                out.append(text.sliced(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return out;
}

// By the Gregorian rule 2024 and 2000 are leap years, 1900 is not.
bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; callers test it before they call.
int daysInMonth(std::int64_t year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// A numeric offset "+hhmm", "+hh:mm", "+hh" (or "+h" when shortHours), in seconds east; false for anything else.
bool numericOffset(QStringView text, bool shortHours, std::int64_t& seconds)
{
    if (text.isEmpty() || (text[0] != u'+' && text[0] != u'-'))
        return false;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    // The length picks the form: "+0530" has five characters, "+05:30" six with the colon at index
    // 3, and both give 5 * 3600 + 30 * 60 = 19800.
    if (text.size() == 5) {
        hours = leadingInteger(text.sliced(1, 2));
        minutes = leadingInteger(text.sliced(3, 2));
    } else if (text.size() == 6 && text[3] == u':') {
        hours = leadingInteger(text.sliced(1, 2));
        minutes = leadingInteger(text.sliced(4, 2));
    } else if (text.size() == 3 || (shortHours && text.size() == 2)) {
        // A single hour digit counts only after a zone name: "GMT+2" gives 7200, while a bare "+2"
        // is refused.
        hours = leadingInteger(text.sliced(1));
    } else {
        return false;
    }
    const std::int64_t offset = hours * 3600 + minutes * 60;
    // The sign covers hours and minutes together, so "-0330" is -12600.
    seconds = text[0] == u'+' ? offset : -offset;
    return true;
}

// Both zone forms: the table, then a numeric offset, also after "GMT", "UT" or "UTC"
// ("GMT-01:01").
void applyZone(const QString& zone, ParsedDateTime& dateTime)
{
    const QString text = zone.trimmed();
    // No zone leaves the clock time as it is, which means UTC. An unknown name ends the same way,
    // since nothing is subtracted.
    if (text.isEmpty())
        return;
    const QString lower = text.toLower();
    // The whole text must equal a name, so "GMT" ends here while "GMT+2" goes on to the prefix
    // test.
    for (const Zone& z : kZones) {
        if (lower == QStringView(z.name)) {
            // Going to UTC means subtracting the offset: "EST" is -300 minutes, so 18000 seconds
            // are added and 12:00 becomes 17:00.
            dateTime.seconds -= std::int64_t(z.minutes) * 60;
            return;
        }
    }
    QStringView offset(text);
    bool prefixed = false;
    // "utc" must be tried before "ut"; otherwise "UTC+2" would leave "C+2", which is no offset.
    for (QStringView prefix : {QStringView(u"gmt"), QStringView(u"utc"), QStringView(u"ut")}) {
        if (lower.startsWith(prefix)) {
            offset = offset.sliced(prefix.size());
            prefixed = true;
            break;
        }
    }
    std::int64_t east = 0;
    if (numericOffset(offset, prefixed, east))
        dateTime.seconds -= east;
}

// Answers 1 to 12, or 0 for no month. A full name or its first three letters fit in any case:
// "Sep" gives 9, "Sept" gives 0.
int monthFromName(QStringView name)
{
    static constexpr const char16_t* kMonths[] = {
        u"january", u"february", u"march",     u"april",   u"may",      u"june",
        u"july",    u"august",   u"september", u"october", u"november", u"december"};
    const QString lower = name.toString().toLower();
    for (int m = 0; m < 12; ++m) {
        const QStringView full(kMonths[m]);
        if (lower == full || (lower.size() == 3 && full.startsWith(lower)))
            return m + 1;
    }
    return 0;
}

// Accepts only ASCII digits, the same ones leadingInteger reads. The length limits also keep the
// values small enough for the casts to int that follow.
bool allDigits(QStringView text, qsizetype minLength, qsizetype maxLength)
{
    if (text.size() < minLength || text.size() > maxLength)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// "H:MM[:SS]" with an optional "AM"/"PM" (attached or as the next part).
bool parseTime(QStringView time, QStringView meridiem, int& hour, int& minute, int& second)
{
    // Looks for an attached marker only when the caller passed none. The marker must be taken
    // before the time is shortened: "2:05PM" is split into "PM" and "2:05".
    if (meridiem.isEmpty()) {
        const QString upper = time.toString().toUpper();
        if (upper.endsWith(u"AM") || upper.endsWith(u"PM")) {
            meridiem = time.last(2);
            time.chop(2);
        }
    }
    const QList<QStringView> parts = time.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    for (QStringView p : parts) {
        if (!allDigits(p, 1, 2))
            return false;
    }
    hour = int(leadingInteger(parts[0]));
    minute = int(leadingInteger(parts[1]));
    second = parts.size() == 3 ? int(leadingInteger(parts[2])) : 0;
    // A second of 60 is refused, so a leap second is not read here.
    if (minute > 59 || second > 59)
        return false;
    if (!meridiem.isEmpty()) {
        const QString m = meridiem.toString().toUpper();
        if ((m != u"AM" && m != u"PM") || hour < 1 || hour > 12)
            return false;
        // Maps 12 to 0 before the afternoon is added, so 12 AM becomes 0, 12 PM becomes 12 and 2
        // PM becomes 14.
        hour %= 12;
        if (m == u"PM")
            hour += 12;
    }
    // Needed for times without a marker, whose hour has not been limited yet; "24:00" is refused.
    return hour <= 23;
}

// The two forms nearly every feed writes, read without splitting the text: RFC 822 with a
// weekday, seconds and a numeric or universal zone ("Mon, 03 Jun 2024 14:05:00 +0000"), and
// ISO 8601 in UTC or with an offset ("2024-06-03T14:05:00Z", "...+05:30"). Each answers only
// a text it reads whole and valid, as the general readers would read it; anything else is
// left to them.
class FastText {
public:
    explicit FastText(const QString& text) : m_text(text) {}
    qsizetype size() const { return m_text.size(); }
    // The index must be below size(); the readers compare lengths before they look at a character.
    char16_t at(qsizetype i) const { return m_text.at(i).unicode(); }
    bool isDigit(qsizetype i) const { return at(i) >= u'0' && at(i) <= u'9'; }
    bool isLetter(qsizetype i) const
    {
        const char16_t c = at(i);
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    }
    // Changes only A to Z, so other letters stay as they are and cannot match a month or zone
    // name.
    char16_t lower(qsizetype i) const { return at(i) >= u'A' && at(i) <= u'Z' ? char16_t(at(i) + 32) : at(i); }
    // A run of digits from i (at most max); its length, 0 when none.
    qsizetype digits(qsizetype i, qsizetype max, int& value) const
    {
        // Callers pass a maximum one above the length they accept where an overlong number must be
        // noticed: a five-digit year read with 5 answers 5, not 4, and is refused.
        qsizetype n = 0;
        value = 0;
        while (n < max && i + n < size() && isDigit(i + n)) {
            value = value * 10 + (at(i + n) - u'0');
            ++n;
        }
        return n;
    }

private:
    // Holds a reference, so the text must outlive this object; the readers build it on their own
    // parameter.
    const QString& m_text;
};

// Moves the index i through the text field by field. An empty answer only means "not this form",
// and ReadDateTime then tries its other readers. "Mon, 03 Jun 2024 14:05:00 +0000" gives
// 1717423500.
std::optional<std::int64_t> fastRfc822(const QString& text)
{
    // The shortest text of this form, "Mon, 3 Jun 2024 1:2:3 Z", has 23 characters. That minimum
    // also makes the fixed looks at the first five characters valid.
    const FastText t(text);
    // "Ddd, " then the day.
    if (t.size() < 23 || !t.isLetter(0) || !t.isLetter(1) || !t.isLetter(2) || t.at(3) != u',' || t.at(4) != u' ')
        return std::nullopt;
    // Starts behind the weekday and its comma and blank. The weekday is only checked to be three
    // letters and is not compared with the date.
    qsizetype i = 5;
    int day = 0;
    qsizetype n = t.digits(i, 2, day);
    if (n == 0 || i + n >= t.size() || t.at(i + n) != u' ')
        return std::nullopt;
    i += n + 1;
    // The month's three letters.
    if (i + 4 > t.size() || !t.isLetter(i) || !t.isLetter(i + 1) || !t.isLetter(i + 2) || t.at(i + 3) != u' ')
        return std::nullopt;
    static constexpr char16_t kMonths[12][4] = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                                u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
    int month = 0;
    // Stops at the first match; a month still 0 afterwards means an unknown name.
    for (int m = 0; m < 12 && month == 0; ++m) {
        if (t.lower(i) == kMonths[m][0] && t.lower(i + 1) == kMonths[m][1] && t.lower(i + 2) == kMonths[m][2])
            month = m + 1;
    }
    if (month == 0)
        return std::nullopt;
    i += 4;
    // Four digits of the year.
    int year = 0;
    // Exactly four digits are taken. A year such as "24" is left to ReadDateTime, which adds the
    // century.
    if (t.digits(i, 5, year) != 4 || i + 4 >= t.size() || t.at(i + 4) != u' ')
        return std::nullopt;
    i += 5;
    // H:MM:SS, each of one or two digits.
    int hms[3] = {0, 0, 0};
    // Hour and minute must end in ":" and the second in a blank, so a text without seconds is
    // refused here. Reading up to three digits exposes a number that is too long.
    for (int k = 0; k < 3; ++k) {
        n = t.digits(i, 3, hms[k]);
        if (n < 1 || n > 2 || i + n >= t.size() || t.at(i + n) != (k < 2 ? u':' : u' '))
            return std::nullopt;
        i += n + 1;
    }
    if (year < 1 || day < 1 || day > daysInMonth(year, month) || hms[0] > 23 || hms[1] > 59 || hms[2] > 59)
        return std::nullopt;
    // The zone: "+hhmm" or "-hhmm", or GMT, UT, UTC or Z in any case.
    std::int64_t east = 0;
    // The number of characters left decides the zone form: five with a leading sign is an offset,
    // anything else must be a name.
    const qsizetype zone = t.size() - i;
    if (zone == 5 && (t.at(i) == u'+' || t.at(i) == u'-')) {
        int hours = 0;
        int minutes = 0;
        if (t.digits(i + 1, 2, hours) != 2 || t.digits(i + 3, 2, minutes) != 2)
            return std::nullopt;
        east = std::int64_t(hours) * 3600 + std::int64_t(minutes) * 60;
        if (t.at(i) == u'-')
            east = -east;
    } else {
        // Only names for UTC are accepted. A text ending in "EST" falls through to the zone table
        // of the general reader, and an empty zone matches none of the names.
        QString name;
        for (qsizetype k = i; k < t.size(); ++k) {
            if (!t.isLetter(k))
                return std::nullopt;
            name += QChar(t.lower(k));
        }
        if (name != u"gmt" && name != u"ut" && name != u"utc" && name != u"z")
            return std::nullopt;
    }
    // A date before 1970 answers 0, as at the end of ReadDateTime.
    const std::int64_t seconds = CivilToSeconds(year, month, day, hms[0], hms[1], hms[2]) - east;
    return seconds < 0 ? 0 : seconds;
}

// The form has two lengths, 20 characters ending in "Z" and 25 with an offset such as "+05:30", so
// the positions are fixed and no searching is needed.
std::optional<std::int64_t> fastIso(const QString& text)
{
    const FastText t(text);
    if (t.size() != 20 && t.size() != 25)
        return std::nullopt;
    static constexpr qsizetype kDigitsAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    // Checks the digit positions first, so the number helper below can convert without testing
    // again.
    for (qsizetype i : kDigitsAt) {
        if (!t.isDigit(i))
            return std::nullopt;
    }
    if (t.at(4) != u'-' || t.at(7) != u'-' || t.at(10) != u'T' || t.at(13) != u':' || t.at(16) != u':')
        return std::nullopt;
    std::int64_t east = 0;
    if (t.size() == 20) {
        if (t.at(19) != u'Z')
            return std::nullopt;
    } else {
        if ((t.at(19) != u'+' && t.at(19) != u'-') || !t.isDigit(20) || !t.isDigit(21) || t.at(22) != u':' ||
            !t.isDigit(23) || !t.isDigit(24))
            return std::nullopt;
        const int hours = (t.at(20) - u'0') * 10 + (t.at(21) - u'0');
        const int minutes = (t.at(23) - u'0') * 10 + (t.at(24) - u'0');
        east = std::int64_t(hours) * 3600 + std::int64_t(minutes) * 60;
        if (t.at(19) == u'-')
            east = -east;
    }
    auto number = [&t](qsizetype at, qsizetype count) {
        int v = 0;
        for (qsizetype k = 0; k < count; ++k)
            v = v * 10 + (t.at(at + k) - u'0');
        return v;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // Years before 1970 are left to parseIsoText, which has its own rule for them. The month must
    // be tested before daysInMonth uses it as an index.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    // May be negative: "1970-01-01T00:00:00+05:30" gives -19800. The value is not raised to 0, in
    // agreement with parseIsoText.
    return CivilToSeconds(year, month, day, hour, minute, second) - east;
}

} // namespace

// Counts years from 1 March, so that a leap day is the last day of its year and the month lengths
// before it follow one formula. It checks no ranges; callers must pass a valid date and time.
std::int64_t CivilToSeconds(std::int64_t year, int month, int day, int hour, int minute,
                            int second)
{
    // Days from 1970-01-01 of a proleptic Gregorian date.
    year -= month <= 2 ? 1 : 0;
    // The adjustment makes the division round down for negative years, which keeps yearOfEra
    // within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Numbers the months from March as 0 to February as 11. For January that is 10, and (153 * 10
    // + 2) / 5 gives 306 days before it.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 the year becomes 1969, the era 4 and yearOfEra 369, so dayOfEra is 135080 and
    // 4 * 146097 + 135080 - 719468 gives 0.
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Reads a date with an optional time and no zone; the result is the written clock time counted as
// UTC. The output is set only on success, so a refused text leaves it unchanged.
bool ParseLocaleDateText(const QString& text, ParsedDateTime& out)
{
    const QList<QStringView> parts = tokens(text, u" \t");
    if (parts.isEmpty())
        return false;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    qsizetype next = 0;

    // Tried first because this date takes three parts, while the numeric forms take one.
    if (parts.size() >= 3 && allDigits(parts[0], 1, 2) && monthFromName(parts[1]) != 0 &&
        allDigits(parts[2], 4, 4)) {
        // "D Mon YYYY"
        day = int(leadingInteger(parts[0]));
        month = monthFromName(parts[1]);
        year = leadingInteger(parts[2]);
        next = 3;
    } else {
        const QStringView date = parts[0];
        const bool slash = date.contains(u'/');
        const bool dash = date.contains(u'-');
        // Equal means neither separator or both of them, and neither case has a clear order of
        // fields.
        if (slash == dash)
            return false;
        const QList<QStringView> fields = date.split(slash ? u'/' : u'-');
        if (fields.size() != 3)
            return false;
        // A leading four-digit field means year first, with either separator. Otherwise only
        // slashes are accepted, as month, day, year: "3/4/2024" is 4 March. The ISO reader below
        // takes slashes as day first.
        if (allDigits(fields[0], 4, 4) && allDigits(fields[1], 1, 2) &&
            allDigits(fields[2], 1, 2)) {
            // YYYY-M-D or YYYY/M/D
            year = leadingInteger(fields[0]);
            month = int(leadingInteger(fields[1]));
            day = int(leadingInteger(fields[2]));
        } else if (slash && allDigits(fields[0], 1, 2) && allDigits(fields[1], 1, 2) &&
                   allDigits(fields[2], 4, 4)) {
            // M/D/YYYY
            month = int(leadingInteger(fields[0]));
            day = int(leadingInteger(fields[1]));
            year = leadingInteger(fields[2]);
        } else {
            return false;
        }
        next = 1;
    }
    // The tests run left to right, so daysInMonth is reached only with a valid month.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;

    int hour = 0;
    int minute = 0;
    int second = 0;
    // What follows the date can be nothing, a time, or a time and a separate "AM" or "PM". Without
    // a time the result is midnight.
    const qsizetype rest = parts.size() - next;
    if (rest > 2)
        return false;
    if (rest >= 1 &&
        !parseTime(parts[next], rest == 2 ? parts[next + 1] : QStringView(), hour, minute,
                   second))
        return false;
    out.seconds = CivilToSeconds(year, month, day, hour, minute, second);
    out.valid = true;
    return true;
}

// The seconds must already hold the clock time. Numeric offsets are understood as well as names,
// so an RFC 822 text may also end in "+05:30".
void ZoneAbbrevToOffset(const QString& zone, ParsedDateTime& dateTime)
{
    applyZone(zone, dateTime);
}

void IsoZoneToOffset(const QString& zone, ParsedDateTime& dateTime)
{
    applyZone(zone, dateTime);
}

// After the strict readers, the number of parts decides the form. An empty answer tells the caller
// that the date is unreadable, which ParseDateTime hides.
std::optional<std::int64_t> ReadDateTime(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (const auto fast = fastRfc822(text))
        return *fast;
    if (const auto fast = fastIso(text)) // a single ISO word goes to the ISO reader
        return *fast;

    QString copy = text;
    const qsizetype comma = copy.indexOf(u',');
    const bool hasComma = comma >= 1;
    // "Mon,03 Jun 2024 14:05:00 GMT" would otherwise have one part fewer and be taken for another
    // form below.
    if (hasComma && (comma + 1 >= copy.size() || copy[comma + 1] != u' '))
        copy.insert(comma + 1, u' ');
    // The parts point into copy, so copy must not change from here on.
    const QList<QStringView> t = tokens(copy, u" \t");

    // Puts chosen parts back into one text for ParseLocaleDateText, which is needed because the
    // year may have been completed.
    auto join = [](std::initializer_list<QStringView> parts) {
        QString out;
        for (QStringView p : parts) {
            out += p;
            out += u' ';
        }
        return out;
    };
    // Turns "08" into "2008". A three-digit year becomes five digits long and is refused by the
    // four-digit test later.
    auto withCentury = [](QStringView year) {
        return year.size() < 4 ? QStringLiteral("20") + year.toString() : year.toString();
    };

    ParsedDateTime parsed;
    bool ok = false;
    switch (t.size()) {
    case 1:
        // The length test comes first, so index 10 exists. A shorter word such as "2024-06-03" is
        // read as a plain date.
        if (text.size() > 19 && (text[10] == u'T' || text[10] == u't'))
            return parseIsoText(text);
        ok = ParseLocaleDateText(text, parsed);
        break;
    case 2:
        ok = ParseLocaleDateText(text, parsed);
        break;
    case 3:
        ok = ParseLocaleDateText(join({t[0], t[1]}), parsed);
        break;
    case 5:
        // Five parts mean that one of the six is missing, and the comma tells which: with it there
        // is a weekday but no zone, without it a zone but no weekday.
        if (!hasComma) {
            // RFC 822 without weekday
            const QString year = withCentury(t[2]);
            ok = ParseLocaleDateText(join({t[0], t[1], year, t[3]}), parsed);
            if (ok)
                ZoneAbbrevToOffset(t[4].toString(), parsed);
        } else {
            // RFC 822 with weekday, without zone
            ok = ParseLocaleDateText(join({t[1], t[2], t[3], t[4]}), parsed);
        }
        break;
    case 6: {
        // For "Mon, 03 Jun 24 14:05 EST" the weekday is skipped, the year becomes 2024, and the
        // zone moves 14:05 to 19:05 UTC.
        const QString year = withCentury(t[3]);
        ok = ParseLocaleDateText(join({t[1], t[2], year, t[4]}), parsed);
        if (ok)
            ZoneAbbrevToOffset(t[5].toString(), parsed);
        break;
    }
    default:
        return std::nullopt;
    }
    if (!ok || !parsed.valid)
        return std::nullopt;
    // Dates before 1970 are raised to 0, so a readable date from these forms is never negative.
    return parsed.seconds < 0 ? 0 : parsed.seconds;
}

// Use ReadDateTime instead where an unreadable date must be told apart from a current one.
std::int64_t ParseDateTime(const QString& text)
{
    return ReadDateTime(text).value_or(now());
}

namespace {

// ISO's dates start with their number: "2008-01-15" or "15/01/2008".
bool startsLikeIsoDate(const QString& text)
{
    // Needs at least one digit followed directly by "-" or "/". "03 Jun 2024" fails at the blank
    // and "Mon, 03 Jun 2024" at its first letter, so both go to ReadDateTime.
    qsizetype i = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    return i > 0 && i < text.size() && (text[i] == u'-' || text[i] == u'/');
}

} // namespace

std::optional<std::int64_t> ReadISO8601(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (const auto fast = fastIso(text))
        return *fast;

    // Old Atom feeds write their dates as RFC 822 texts; ReadDateTime reads those.
    const QString trimmed = text.trimmed();
    // This cannot loop: ReadDateTime calls parseIsoText directly and does not come back to
    // ReadISO8601.
    if (!startsLikeIsoDate(trimmed))
        return ReadDateTime(trimmed);
    return parseIsoText(text);
}

std::int64_t ParseISO8601(const QString& text)
{
    return ReadISO8601(text).value_or(now());
}

namespace {

// Completes the text until it has a "T" and a zone, then cuts it into date, time and zone at those
// two places. It is more lenient than fastIso: several fields out of range get a default instead
// of ending the reading.
std::optional<std::int64_t> parseIsoText(const QString& text)
{
    QString copy = text;
    // A date alone ("2003-12-31") is that day's start in UTC, when it is a date: a text such as
    // "2013-xx-27" or "03-12-31" is none, so it gets no corrected date.
    if (!copy.contains(u'T', Qt::CaseInsensitive) && !copy.contains(u' ') &&
        copy.indexOf(u'-', 1) >= 1 && copy.indexOf(u'/') < 0 && tokens(copy, u"-").size() == 3) {
        // The enclosing test found three parts, so the three indexes exist.
        const QList<QStringView> f = tokens(QStringView(copy).trimmed(), u"-");
        if (!allDigits(f[0], 4, 4) || !allDigits(f[1], 1, 2) || !allDigits(f[2], 1, 2))
            return std::nullopt;
        const std::int64_t y = leadingInteger(f[0]);
        const int m = int(leadingInteger(f[1]));
        const int d = int(leadingInteger(f[2]));
        if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
            return std::nullopt;
        // "2003-12-31" becomes "2003-12-31T00:00:00", which has 19 characters, passes the
        // short-text check by its own "T" and gets "+00:00" further down.
        copy += QStringLiteral("T00:00:00");
    }
    if (copy.size() < 20) {
        // Must be counted before the replacement, which leaves no blanks. "2003-12-31 10:20:30"
        // has one and becomes a text with "T"; a text with two is refused.
        const qsizetype blanks = copy.count(u' ');
        copy.replace(u' ', u'T');
        // A short text needs one blank as its separator, or a "T" of its own (a date-time
        // without a zone).
        const bool ownSeparator = blanks == 0 && copy.contains(u'T', Qt::CaseInsensitive);
        if (blanks != 1 && !ownSeparator)
            return std::nullopt;
    }

    qsizetype separator = copy.indexOf(u'T');
    if (separator < 0)
        separator = copy.indexOf(u't');
    if (separator < 0)
        return std::nullopt;

    // The end of the time part, where the zone begins.
    qsizetype end = 0;
    // The date has dashes of its own, so a minus counts as the start of a zone only when the last
    // one stands behind the separator: index 19 in "2008-01-15T10:00:00-05:00", against a
    // separator at 10.
    const qsizetype plus = copy.indexOf(u'+');
    const qsizetype lastMinus = copy.lastIndexOf(u'-');
    if (plus >= separator) {
        end = plus;
    } else if (plus >= 0 || lastMinus < separator) {
        // Taken before the zone is appended, so end points at the new "+00:00". A closing "Z"
        // stays in the time part, where leadingInteger stops in front of it.
        end = copy.size();
        copy += QStringLiteral("+00:00");
    } else {
        end = lastMinus;
    }

    // The date: D/M/Y with "/", else Y-M-D.
    const QStringView date = QStringView(copy).first(separator);
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    const QList<QStringView> fields = tokens(date, u"-/");
    // A missing field reads as 0 and gets its default below, so "2008-01T10:00:00Z" is taken as 1
    // January 2008.
    auto field = [&fields](int i) { return i < fields.size() ? leadingInteger(fields[i]) : 0; };
    // The test starts at index 1, so a separator at the very front does not count. "15/01/2008" is
    // read as 15 January.
    if (date.indexOf(u'/', 1) >= 1) {
        day = field(0);
        month = field(1);
        year = field(2);
    } else if (date.indexOf(u'-', 1) >= 1) {
        year = field(0);
        month = field(1);
        day = field(2);
    } else {
        return std::nullopt; // no date to read
    }
    // A year outside 1970 to 9999 becomes 1970, and a bad month or day becomes 1.
    // "0001-01-01T00:00:00Z" therefore gives 0.
    if (year < 1970 || year > 9999)
        year = 1970;
    if (month < 1 || month > 12)
        month = 1;
    if (day < 1 || day > 31)
        day = 1;
    // Must follow the corrections, because daysInMonth needs a month of 1 to 12. A day up to 31
    // that its month lacks is refused, not corrected.
    if (day > daysInMonth(year, int(month)))
        return std::nullopt; // such as 31 February

    // The time: hour, minute, second, each read from its start.
    const QList<QStringView> times =
        tokens(QStringView(copy).sliced(separator + 1, end - separator - 1), u":");
    // The limit is exclusive. A missing or out-of-range value becomes 0, and a fraction is cut
    // off, so "30.25" gives 30.
    auto timeField = [&times](int i, int limit) {
        const std::int64_t v = i < times.size() ? leadingInteger(times[i]) : 0;
        return v < 0 || v >= limit ? 0 : int(v);
    };
    const int hour = timeField(0, 24);
    const int minute = timeField(1, 60);
    const int second = timeField(2, 60);

    // Clock time first, zone second: for "2008-01-15T10:00:00.5-05:00" this is 10:00, and the
    // offset of -18000 then makes it 15:00 UTC.
    ParsedDateTime parsed{CivilToSeconds(year, int(month), int(day), hour, minute, second), true};
    // The zone follows the time, whatever the time's length (fractions included).
    IsoZoneToOffset(copy.mid(end), parsed);
    // Not raised to 0, so the first hours of 1970 in a zone east of UTC give a negative number.
    return parsed.seconds;
}

} // namespace

} // namespace core
