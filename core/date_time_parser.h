// Dates of feeds (RFC 822 in its variants, ISO 8601, plain en-US dates) as 64-bit times: seconds
// since 1970-01-01 00:00 UTC. A text that cannot be read gives the current time, so an undated
// item is stamped with the moment it was read.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace core {

// A calendar date-time as seconds since 1970 (negative before), UTC once a zone is applied.
struct ParsedDateTime {
    std::int64_t seconds = 0;
    bool valid = false;
};

// Any date text. Null or empty: the current time; a moment before 1970: 0.
std::int64_t ParseDateTime(const QString& text);
// An ISO 8601 date-time ("2008-01-15T10:20:30.5+08:00", also D/M/Y dates).
std::int64_t ParseISO8601(const QString& text);
// The same readings without the stand-in: none for a text that gives no date, so that a
// caller can tell an item stamped with the moment it was read from one that carries its date.
std::optional<std::int64_t> ReadDateTime(const QString& text);
std::optional<std::int64_t> ReadISO8601(const QString& text);

// Move a date-time from the named zone to UTC: one of the 47 zone abbreviations, or a numeric
// offset "+hhmm", "+hh:mm" (or "+hh" for ISO); anything else (UTC, GMT, Z, unknown) leaves it.
void ZoneAbbrevToOffset(const QString& zone, ParsedDateTime& dateTime);
void IsoZoneToOffset(const QString& zone, ParsedDateTime& dateTime);

// The en-US date forms: M/D/YYYY, YYYY-M-D, YYYY/M/D and "D Mon YYYY" (English month names),
// each with an optional H:MM[:SS] and AM/PM. The date-time is read as UTC.
bool ParseLocaleDateText(const QString& text, ParsedDateTime& out);

// Seconds since 1970 of a proleptic Gregorian date and time (no range check).
std::int64_t CivilToSeconds(std::int64_t year, int month, int day, int hour, int minute,
                            int second);

} // namespace core
