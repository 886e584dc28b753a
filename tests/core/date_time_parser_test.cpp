/*
 * Checks that date texts become the right number of seconds since 1970 in UTC. Tables pair an
 * input with an expected moment, and expectParse runs each row through two functions: the Read one
 * must return no value where it finds no date, and the Parse one must then give the current time.
 * Further tests feed zone texts straight to the offset functions, pin the calendar arithmetic at
 * its edges and compare zone names with the system's date program.
 */
#include "core/date_time_parser.h"
#include "platform/process.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

using namespace core;

namespace {

// The expected UTC moment "YYYY-MM-DD HH:MM:SS" as seconds since 1970.
std::int64_t utc(const char* text)
{
    // The text carries no zone, so Qt first takes it as local time. Setting UTC afterwards keeps
    // the clock reading and changes the moment, which makes the result independent of the
    // machine's own zone.
    QDateTime dt = QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
    dt.setTimeZone(QTimeZone::utc());
    // The ASSERT macros return without a value, so they cannot be used in a function that returns
    // one. A mistyped expectation is reported with its text and the run goes on.
    EXPECT_TRUE(dt.isValid()) << text;
    return dt.toSecsSinceEpoch();
}

// nullopt: the current time.
using Expected = std::optional<std::int64_t>;
const Expected kNow = std::nullopt;

// The reading without the stand-in agrees: the date where there is one, none for the current time.
void expectRead(std::optional<std::int64_t> (*read)(const QString&), const QString& input,
                const Expected& expected)
{
    EXPECT_EQ(read(input), expected) << input.toStdString();
}

// Any parse function other than ParseDateTime is paired with ReadISO8601, so a third parser passed
// in here would need a branch of its own.
void expectParse(std::int64_t (*parse)(const QString&), const QString& input,
                 const Expected& expected)
{
    expectRead(parse == &ParseDateTime ? &ReadDateTime : &ReadISO8601, input, expected);
    // The clock is read on both sides of the call because the fallback is the time of the call
    // itself. A second may tick over in between, hence a range with both ends included.
    const std::int64_t before = QDateTime::currentSecsSinceEpoch();
    const std::int64_t result = parse(input);
    const std::int64_t after = QDateTime::currentSecsSinceEpoch();
    if (expected) {
        EXPECT_EQ(result, *expected) << input.toStdString() << " gave "
                                     << QDateTime::fromSecsSinceEpoch(result, QTimeZone::utc())
                                            .toString(Qt::ISODate)
                                            .toStdString();
    } else {
        EXPECT_TRUE(result >= before && result <= after)
            << input.toStdString() << " should give the current time, gave " << result;
    }
}

} // namespace

TEST(DateTimeParser, ParseDateTime)
{
    // The zone is undone to reach UTC: EST is five hours behind, so 10:20:30 becomes 15:20:30, and
    // ACDT is ten and a half ahead, which gives 23:50:30 on the day before. The weekday is not
    // compared with the date: 15 Jan 2040 is a Sunday, yet "Sat" is accepted. 00:30 on 1 Jan 1970
    // at +0100 would be -1800 and is raised to 0.
    const std::pair<const char*, Expected> cases[] = {
        {"", kNow},
        {"15 Jan 2008 10:20:30", kNow}, // four tokens
        {"a b c d e f g", kNow},
        {"Tue, 15 Jan 2008 10:20:30 GMT", utc("2008-01-15 10:20:30")},
        {"Tue,15 Jan 2008 10:20:30 GMT", utc("2008-01-15 10:20:30")},
        {"Tue, 15\tJan  2008 10:20:30 GMT", utc("2008-01-15 10:20:30")},
        {"15 Jan 08 10:20:30 EST", utc("2008-01-15 15:20:30")},
        {"Tue, 15 Jan 08 10:20:30 EST", utc("2008-01-15 15:20:30")},
        {"Tue, 15 Jan 2008 10:20:30 +0800", utc("2008-01-15 02:20:30")},
        {"Tue, 15 Jan 2008 10:20:30 -0330", utc("2008-01-15 13:50:30")},
        {"Tue, 15 Jan 2008 10:20:30 +08:00", utc("2008-01-15 02:20:30")},
        {"Tue, 15 Jan 2008 10:20:30 pst", utc("2008-01-15 18:20:30")},
        {"Tue, 15 Jan 2008 10:20:30 ACDT", utc("2008-01-14 23:50:30")},
        {"Tue, 15 Jan 2008 10:20:30 hat", utc("2008-01-15 12:50:30")},
        {"Tue, 15 Jan 2008 10:20:30", utc("2008-01-15 10:20:30")}, // five tokens, comma
        {"15 Jan 2008 10:20:30 XYZ", utc("2008-01-15 10:20:30")},
        {"15 January 2008 10:20 UT", utc("2008-01-15 10:20:00")},
        {"Sat, 15 Jan 2040 10:00:00 GMT", utc("2040-01-15 10:00:00")},
        {"Tue, 31 Dec 1969 23:59:59 GMT", 0},
        {"Thu, 01 Jan 1970 00:30:00 +0100", 0}, // before 1970 once in UTC
        {"Tue, 30 Feb 2008 10:20:30 GMT", kNow},
        {"Tue, 15 Foo 2008 10:20:30 GMT", kNow},
        {"Tue, 15 Jan 2008 25:20:30 GMT", kNow},
        {"Mon, 011 Jun 2026 10:20:30 GMT", kNow}, // a day of three digits
        {"2008-01-15T10:20:30Z", utc("2008-01-15 10:20:30")},
        {"2008-01-15t10:20:30+08:00", utc("2008-01-15 02:20:30")},
        {"2008-01-15", utc("2008-01-15 00:00:00")},
        {"1/15/2008", utc("2008-01-15 00:00:00")},
        {"2008/1/15 9:05", utc("2008-01-15 09:05:00")},
        {"2008-01-15 10:20:30", utc("2008-01-15 10:20:30")},
        {"1/15/2008 10:20PM", utc("2008-01-15 22:20:00")},
        {"1/15/2008 10:20:30 PM", utc("2008-01-15 10:20:30")}, // three tokens: the third is dropped
        {"12/15/2008 12:00AM", utc("2008-12-15 00:00:00")},
        {"15/1/2008", kNow}, // not en-US
        {"1/15/08", kNow},
        {"yesterday", kNow},
        {"Tue, 15 Jan 2008 10:20:30 GMT extra", kNow}, // seven tokens
    };
    for (const auto& [input, expected] : cases)
        expectParse(&ParseDateTime, QString::fromLatin1(input), expected);
    // A null QString is not the same as the table's first row, which is empty but not null.
    expectParse(&ParseDateTime, QString(), kNow);
}

TEST(DateTimeParser, ParseISO8601)
{
    // With a time part, fields out of range are replaced: month 13 and day 40 both become 1, and
    // 24:61:61 becomes 00:00:00. An offset may cross midnight: 1:2:3 at +08:00 on the 5th is
    // 17:02:03 on the 4th. Unlike with ParseDateTime, the result may be negative: midnight of 1
    // Jan 1970 at +01:00 gives -3600.
    const std::pair<const char*, Expected> cases[] = {
        {"", kNow},
        {"2008-01-15T10:20:30Z", utc("2008-01-15 10:20:30")},
        {"2008-01-15T10:20:30+08:00", utc("2008-01-15 02:20:30")},
        {"2008-01-15T10:20:30-05:00", utc("2008-01-15 15:20:30")},
        {"2008-01-15T10:20:30.123+08:00", utc("2008-01-15 02:20:30")},
        {"2008-01-15T10:20:30.5-05:00", utc("2008-01-15 15:20:30")},
        {"2008-01-15T10:20:30.123Z", utc("2008-01-15 10:20:30")},
        {"2008-01-15T10:20:30+0800", utc("2008-01-15 02:20:30")},
        {"2008-01-15T10:20:30-0500", utc("2008-01-15 15:20:30")},
        {"2008-01-15T10:20:30+08", utc("2008-01-15 02:20:30")},
        {"2008-01-15T10:20:30 +08:00", utc("2008-01-15 02:20:30")},
        {"2008-1-5T1:2:3+08:00", utc("2008-01-04 17:02:03")},
        {"2008-01-15 10:20:30", utc("2008-01-15 10:20:30")},
        {"2008-01-15T10:20:30", utc("2008-01-15 10:20:30")},
        {"2008-01-15T10:20Z", utc("2008-01-15 10:20:00")},
        {"2008-01-15", utc("2008-01-15 00:00:00")}, // a date alone: its start
        {"2003-12-31", utc("2003-12-31 00:00:00")},
        {"2003-12", kNow},
        // A date alone that is not a date gets no corrected one.
        {"2013-xx-27", kNow},
        {"03-12-31", kNow},
        {"2013-02-30", kNow},
        {"2013-1-7", utc("2013-01-07 00:00:00")},
        // Old Atom feeds give RFC 822 texts here.
        {"Tue, 15 Jan 2008 10:20:30 GMT", utc("2008-01-15 10:20:30")},
        {" Wed, 31 Dec 2003 10:00:00 EST ", utc("2003-12-31 15:00:00")},
        {"15 Jan 08 10:20:30 PT", utc("2008-01-15 18:20:30")},
        {"2008-01-15  10:20", kNow}, // two blanks
        {"20080115T102030Z", kNow},  // no date separators
        {"2008-02-31T10:00:00Z", kNow},
        {"2040-01-15T10:00:00Z", utc("2040-01-15 10:00:00")},
        {"15/01/2040T10:00:00Z", utc("2040-01-15 10:00:00")},
        {"15/01/2038T10:00:00Z", utc("2038-01-15 10:00:00")},
        {"2038-01-15T10:00:00Z", utc("2038-01-15 10:00:00")},
        {"1969-07-20T20:17:00Z", utc("1970-07-20 20:17:00")}, // years before 1970 become 1970
        {"12345-01-15T10:00:00Z", utc("1970-01-15 10:00:00")},
        {"2008-13-40T10:00:00Z", utc("2008-01-01 10:00:00")},
        {"2008-01-15T24:61:61Z", utc("2008-01-15 00:00:00")},
        {"2008-01-15T10:20:30EST", utc("2008-01-15 10:20:30")}, // names follow a sign only
        {"1970-01-01T00:00:00+01:00", -3600},
        {"2008+01-15T10:20:30-05:00", utc("2008-01-01 10:20:30")}, // "+" before the T: no zone
        {"no date here at all, really", kNow},
    };
    for (const auto& [input, expected] : cases)
        expectParse(&ParseISO8601, QString::fromLatin1(input), expected);
    expectParse(&ParseISO8601, QString(), kNow);
}

TEST(DateTimeParser, ZoneFunctions)
{
    struct Case {
        const char* zone;
        // The sign is opposite to the written offset, because the shift leads from local time to
        // UTC: +0800 takes off 8 * 3600 = 28800, and GMT-01:01 adds 3600 + 60 = 3660.
        std::int64_t shift; // seconds added to the time
    };
    // A shift of 0 stands both for UTC and for text that is not understood, such as xyz, J, +8
    // with its single digit or +080000 with six. After GMT one digit is enough: GMT+2 takes off
    // 7200.
    const Case cases[] = {
        {"", 0},          {"  ", 0},         {"GMT", 0},        {"UTC", 0},
        {"Z", 0},         {"xyz", 0},        {" EST ", 5 * 3600}, {"MESZ", -2 * 3600},
        {"nft", -41400},  {"+0800", -28800}, {"-0330", 12600},  {"+08:00", -28800},
        {"-03:30", 12600}, {"+08", -28800},  {"+8", 0},         {"+080000", 0},
        // RFC 822's names and the short forms feeds use.
        {"UT", 0},        {"gmt", 0},        {"A", -3600},      {"m", -12 * 3600},
        {"N", 3600},      {"Y", 12 * 3600},  {"J", 0},          {"AT", 4 * 3600},
        {"ET", 5 * 3600}, {"CT", 6 * 3600},  {"MT", 7 * 3600},  {"PT", 8 * 3600},
        {"CET", -3600},   {"MET", -3600},    {"CEST", -7200},   {"MEST", -7200},
        {"PDT", 7 * 3600}, {"CDT", 5 * 3600}, {"IST", -3600},   // the table's IST (Irish)
        // An offset after GMT, UT or UTC.
        {"GMT-01:01", 3660}, {"GMT+2", -7200}, {"UTC+0530", -19800}, {"UT-05", 18000},
        {"GMT+x", 0},     {"GMTfoo", 0},
    };
    // Both functions change their argument in place, so each gets a fresh value. 1000000 stays
    // above zero even after the largest subtraction in the table, 12 * 3600 = 43200.
    for (const Case& c : cases) {
        ParsedDateTime a{1000000, true};
        ZoneAbbrevToOffset(c.zone, a);
        EXPECT_EQ(a.seconds, 1000000 + c.shift) << c.zone;
        ParsedDateTime b{1000000, true};
        IsoZoneToOffset(c.zone, b);
        EXPECT_EQ(b.seconds, 1000000 + c.shift) << c.zone;
    }
}

TEST(DateTimeParser, CivilToSecondsIsSixtyFourBit)
{
    EXPECT_EQ(CivilToSeconds(1970, 1, 1, 0, 0, 0), 0);
    // 2^31 is one more than a signed 32-bit integer can hold, so a narrower result type would show
    // here.
    EXPECT_EQ(CivilToSeconds(2038, 1, 19, 3, 14, 8), std::int64_t(1) << 31);
    EXPECT_EQ(CivilToSeconds(9999, 12, 31, 23, 59, 59), 253402300799);
    // There is no floor at zero here: ParseDateTime turns this same second into 0.
    EXPECT_EQ(CivilToSeconds(1969, 12, 31, 23, 59, 59), -1);
    EXPECT_EQ(CivilToSeconds(2000, 2, 29, 0, 0, 0), 951782400);
}

// Every zone name that GNU date knows must give its offset: "date -d" is the peer. The table's
// IST keeps the Irish hour the program has always read, where GNU date reads India's.
TEST(DateTimeParser, ZoneNamesAgreeWithGnuDate)
{
    const char* names[] = {
        "acdt", "acst", "adt",  "aedt", "aest", "akdt", "akst", "ast",  "aswt", "bst",  "cdt",
        "cedt", "cst",  "cxt",  "edt",  "eedt", "eest", "eet",  "est",  "haa",  "hac",  "hadt",
        "hae",  "har",  "hast", "hat",  "hay",  "hna",  "hnc",  "hne",  "hnp",  "hnr",  "hnt",
        "hny",  "mdt",  "mesz", "mez",  "mst",  "ndt",  "nft",  "nst",  "pdt",  "pst",  "wedt",
        "west", "wst",  "ut",   "gmt",  "utc",  "z",    "a",    "b",    "c",    "d",    "e",
        "f",    "g",    "h",    "i",    "k",    "l",    "m",    "n",    "o",    "p",    "q",
        "r",    "s",    "t",    "u",    "v",    "w",    "x",    "y",    "at",   "et",   "ct",
        "mt",   "pt",   "cet",  "met",  "cest", "mest", "GMT-01:01", "GMT+2", "UTC+0530"};
    const QString base = QStringLiteral("15 Jan 2008 10:20:30 ");
    int compared = 0;
    for (const char* name : names) {
        platform::ProcessOptions options;
        options.timeout = std::chrono::seconds(10);
        const platform::ProcessResult r = platform::runProcess(
            QStringLiteral("date"), {QStringLiteral("-u"), QStringLiteral("-d"), base + QLatin1String(name), QStringLiteral("+%s")},
            options);
        if (!r.succeeded())
            continue; // a name GNU date does not know
        ++compared;
        // The output ends in a line break, which is cut off first. Text that is no number would
        // become 0 and fail the comparison.
        const std::int64_t gnu = r.standardOutput.trimmed().toLongLong();
        EXPECT_EQ(ParseDateTime(base + QLatin1String(name)), gnu) << name;
    }
    // Names that date refuses are skipped, so without this limit a system lacking a fitting date
    // program would pass with nothing compared. Of the 86 names listed, at least 51 must count.
    EXPECT_GT(compared, 50);
}
