// The engines' code tables: what each engine calls a language, a country and a file type, and
// the paths of the per-country endpoints, by the program's string ids.
#pragma once

#include <QString>

namespace search::codes {

enum class LanguageTable { Google, Bing, Yahoo, Common, Bloglines };
enum class FileTypeTable { GoogleBing, Common, Sogou };

QString Language(LanguageTable table, int id);
QString FileType(FileTypeTable table, int id);

struct CountryRow {
    int id;
    const char* googleCode;
    const char* commonCode;
    const char* bingCode;
    const char* bingMarket;
    const char* googleWebPath;
    const char* googleNewsPath;
    const char* yahooWebPath;
    const char* yahooNewsPath;
};

// The row of a country id, or none.
const CountryRow* Country(int id);
// Every row, in id order, and their count.
const CountryRow* Countries(int* count);

} // namespace search::codes
