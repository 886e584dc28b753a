// Keywords and item texts from outside feeds: the one-pass matcher must answer, keyword by
// keyword, exactly what the plain rules answer. Input: lines; the first line is the title, the
// second the description, every further line a keyword (UTF-8, invalid bytes replaced).
#include "watch/watch_keyword_matcher.h"
#include "watch/watch_keyword_rule.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines = input.split(QLatin1Char('\n'));
    const QString title = lines.value(0);
    const QString description = lines.value(1);
    const QStringList keywords = lines.mid(2, 64);
    const watch::WatchKeywordMatcher matcher(keywords);
    std::vector<char> rule;
    std::vector<char> words;
    matcher.Match(title, description, rule);
    matcher.MatchWords(title, description, words);
    if (rule.size() != std::size_t(keywords.size()) || words.size() != rule.size())
        std::abort();
    for (int i = 0; i < keywords.size(); ++i) {
        if (bool(words[i]) != watch::MatchesWatchKeyword(keywords[i], title, description))
            std::abort();
        if (bool(rule[i]) != watch::WatchRuleMatches(keywords[i], title, description))
            std::abort();
        if (rule[i] && !watch::ContainsWatchText(keywords[i], title, description))
            std::abort(); // a match must be visible outside markup
    }
    return 0;
}
