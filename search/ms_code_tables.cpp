/*
 * Looks numeric ids up in three constant tables, with one row for an id and one column for an
 * engine or a group of engines. Language and FileType find the row, choose the column by their
 * table argument and return the cell as a new QString. Country hands out the row itself and leaves
 * the column to its caller. An id without a row gives empty text or a null pointer, except for
 * Bloglines languages, which give "any". Nothing writes to the tables, so lookups need no lock and
 * a returned row stays valid until the program ends.
 */
#include "search/ms_code_tables.h"

#include <iterator>

namespace search::codes {

namespace {

// The rows are filled by position and every column but the id has the same type, so two swapped
// fields or cells still compile and give one engine another's codes.
struct LanguageRow {
    int id;
    const char* google;
    const char* bing;
    const char* yahoo;
    // Equal to the yahoo column except in row 2831, where yahoo has "lang_ar" and this one is
    // empty.
    const char* common;
    // Holds "any" where the column names no single language, but is empty for 2802 and 2803.
    const char* bloglines;
};

// One column cannot be derived from another: 2821 is "no", "nb" and "lang_no", and 2802 is
// "zh-CN", "zh_chs" and "lang_zh-CN".
const LanguageRow kLanguages[] = {
    {2800, "", "", "", "", "any"},
    {2801, "bg", "bg", "lang_bg", "lang_bg", "any"},
    {2802, "zh-CN", "zh_chs", "lang_zh-CN", "lang_zh-CN", ""},
    {2803, "zh-TW", "zh_cht", "lang_zh-TW", "lang_zh-TW", ""},
    {2804, "cs", "cs", "lang_cs", "lang_cs", "cs"},
    {2805, "da", "da", "lang_da", "lang_da", "da"},
    {2806, "nl", "nl", "lang_nl", "lang_nl", "nl"},
    {2807, "en", "en", "lang_en", "lang_en", "en"},
    {2808, "et", "et", "lang_et", "lang_et", "et"},
    {2809, "fi", "fi", "lang_fi", "lang_fi", "fi"},
    {2810, "fr", "fr", "lang_fr", "lang_fr", "fr"},
    {2811, "de", "de", "lang_de", "lang_de", "de"},
    {2812, "el", "el", "lang_el", "lang_el", "any"},
    {2813, "hu", "hu", "lang_hu", "lang_hu", "hu"},
    {2814, "is", "is", "lang_is", "lang_is", "is"},
    {2815, "id", "id", "lang_id", "lang_id", "any"},
    {2816, "it", "it", "lang_it", "lang_it", "it"},
    {2817, "ja", "ja", "lang_ja", "lang_ja", "jp"},
    {2818, "ko", "ko", "lang_ko", "lang_ko", "any"},
    {2819, "lv", "lv", "lang_lv", "lang_lv", "lv"},
    {2820, "lt", "lt", "lang_lt", "lang_lt", "lt"},
    {2821, "no", "nb", "lang_no", "lang_no", "no"},
    {2822, "pl", "pl", "lang_pl", "lang_pl", "pl"},
    {2823, "pt-PT", "pt", "lang_pt", "lang_pt", "pt"},
    {2824, "ro", "ro", "lang_ro", "lang_ro", "ro"},
    {2825, "ru", "ru", "lang_ru", "lang_ru", "any"},
    {2826, "sk", "sk", "lang_sk", "lang_sk", "any"},
    {2827, "sl", "sl", "lang_sl", "lang_sl", "any"},
    {2828, "es", "es", "lang_es", "lang_es", "es"},
    {2829, "sv", "sv", "lang_sv", "lang_sv", "sv"},
    {2830, "tr", "tr", "lang_tr", "lang_tr", "any"},
    {2831, "ar", "ar", "lang_ar", "", "any"},
    {2832, "", "", "", "", "any"},
    {2833, "", "", "", "", "any"},
    {2834, "", "", "", "", "any"},
    {2835, "", "", "", "", "any"},
};

struct FileTypeRow {
    int id;
    const char* googleBing;
    const char* common;
    // Differs from googleBing in two rows: 2850 is "all" against empty text, and 2855 is empty
    // against "txt".
    const char* sogou;
};

const FileTypeRow kFileTypes[] = {
    {2850, "", "all", "all"},
    {2851, "pdf", "pdf", "pdf"},
    {2852, "doc", "msword", "doc"},
    {2853, "xls", "xl", "xls"},
    {2854, "ppt", "ppt", "ppt"},
    {2855, "txt", "txt", ""},
};

// The rows stay in ascending id order because Countries promises it; find does not depend on it.
// The ids have gaps after 2926, so an index cannot be computed from an id. Codes and paths are
// empty independently: 2944 has no codes but two Google paths, while 2909 has codes but no Google
// news path.
const CountryRow kCountries[] = {
    {2900, "", "", "", "", "/search", "/search", "/search", "/search/news"},
    {2901, "countryAR", "countryAR", "AR", "", "/search", "/search", "/search", "/search/news"},
    {2902, "countryAU", "countryAU", "AU", "en-AU", "/search", "/search", "/search", "/search/news"},
    {2903, "countryAT", "countryAT", "AT", "de-AT", "/search", "/search", "/search", "/search/news"},
    {2904, "countryBE", "countryBE", "BE", "fr-BE", "/search", "/search", "", ""},
    {2905, "countryBR", "countryBR", "BR", "pt-BR", "/search", "/search", "/search", "/search/news"},
    {2906, "countryCA", "countryCA", "CA", "en-CA", "/search", "/search", "/search", "/search/news"},
    {2907, "countryCN", "countryCN", "CN", "zh-CN", "/search", "/news/search", "/s", "/s"},
    {2908, "countryCZ", "countryCZ", "CZ", "cs-CZ", "/search", "/search", "", ""},
    {2909, "countryDK", "countryDK", "DK", "da-DK", "/search", "", "/search", "/search/news"},
    {2910, "countryFI", "countryFI", "FI", "fi-FI", "/search", "/search", "/search", "/search"},
    {2911, "countryFR", "countryFR", "FR", "fr-FR", "/search", "/search", "/search", "/search/news"},
    {2912, "countryDE", "countryDE", "DE", "de-DE", "/search", "/search", "/search", "/search/news"},
    {2913, "countryIN", "countryIN", "IN", "en-IN", "/search", "/search", "/search", "/search/news"},
    {2914, "countryIT", "countryIT", "IT", "it-IT", "/search", "/search", "/search", "/search/news"},
    {2915, "countryJP", "countryJP", "JP", "ja-JP", "/search", "/search", "/search", "/search"},
    {2916, "countryMX", "countryMX", "MX", "es-MX", "/search", "/search", "/search", "/search/news"},
    {2917, "countryNL", "countryNL", "NL", "nl-NL", "/search", "/search", "/search", "/search/news"},
    {2918, "countryNO", "countryNO", "NO", "nb-NO", "/search", "/search", "/search", "/search/news"},
    {2919, "countryPL", "countryPL", "PL", "", "/search", "/search", "", ""},
    {2920, "countryKR", "countryKR", "KR", "ko-KR", "/search", "/search", "/search/web", "/search"},
    {2921, "countryES", "countryES", "ES", "es-ES", "/search", "/search", "/search", "/search/news"},
    {2922, "countrySE", "countrySE", "SE", "sv-SE", "/search", "/search", "/search", "/search"},
    {2923, "countryCH", "countryCH", "CH", "fr-CH", "/search", "/search", "/search", "/search"},
    {2924, "countryTW", "countryTW", "TW", "zh-TW", "/search", "/search", "/search", "/search"},
    {2925, "countryUK", "countryUK", "GB", "en-GB", "/search", "/search", "/search", "/search"},
    {2926, "countryUS", "countryUS", "US", "en-US", "/search", "/search", "/search", "/search/news"},
    {2944, "", "", "", "", "/search", "/search", "", ""},
    {2945, "", "", "", "", "/search", "/search", "", ""},
    {2948, "", "", "", "", "/search", "/search", "", ""},
    {2950, "", "", "", "", "/search", "/search", "", ""},
    {2958, "", "", "", "", "/search", "/search", "", ""},
    {2965, "", "", "", "", "/search", "/search", "", ""},
    {2968, "countryRU", "countryRU", "RU", "", "/search", "/search", "/search", "/search/news"},
    {2969, "countrySA", "countryUK", "SA", "ar-XA", "/search", "/search", "", ""},
    {2971, "countrySG", "countrySG", "SG", "en-SG", "/search", "/search", "/search", "/search/news"},
    {2974, "", "", "", "", "/search", "/search", "", ""},
    {2977, "", "", "", "", "/search", "/search", "", ""},
    {2983, "", "", "", "", "/search", "/search", "", ""},
};

// Scans from the front, so the first of two rows with the same id would win. Taking the array by
// reference lets N be deduced, and the scan follows the table when rows are added.
template <typename Row, std::size_t N>
const Row* find(const Row (&rows)[N], int id)
{
    for (const Row& r : rows)
        if (r.id == id)
            return &r;
    return nullptr;
}

} // namespace

QString Language(LanguageTable table, int id)
{
    const LanguageRow* row = find(kLanguages, id);
    // An unknown id gets the same text as 2800: "any" for Bloglines, empty for the others.
    if (!row)
        return table == LanguageTable::Bloglines ? QStringLiteral("any") : QString();
    switch (table) {
    case LanguageTable::Google: return QString::fromLatin1(row->google);
    case LanguageTable::Bing: return QString::fromLatin1(row->bing);
    case LanguageTable::Yahoo: return QString::fromLatin1(row->yahoo);
    case LanguageTable::Common: return QString::fromLatin1(row->common);
    case LanguageTable::Bloglines: return QString::fromLatin1(row->bloglines);
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; this
    // return serves only a value outside the named ones.
    return QString();
}

QString FileType(FileTypeTable table, int id)
{
    const FileTypeRow* row = find(kFileTypes, id);
    // Empty for Common and Sogou too, unlike the known id 2850, which gives them "all".
    if (!row)
        return QString();
    switch (table) {
    case FileTypeTable::GoogleBing: return QString::fromLatin1(row->googleBing);
    case FileTypeTable::Common: return QString::fromLatin1(row->common);
    case FileTypeTable::Sogou: return QString::fromLatin1(row->sogou);
    }
    return QString();
}

// Callers must test for null before reading a column: 2930, for example, has no row.
const CountryRow* Country(int id)
{
    return find(kCountries, id);
}

// `count` is written without a null test, so it must point to an int. Valid indexes run from 0 to
// *count - 1.
const CountryRow* Countries(int* count)
{
    *count = int(std::size(kCountries));
    return kCountries;
}

} // namespace search::codes
