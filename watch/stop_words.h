// Built-in stop-word sets, one class a language, and the small tests that reject Chinese terms
// with function characters at their edges and English past-tense forms.
#pragma once

#include <QSet>
#include <QString>

#include <memory>

namespace watch {

class PAT_TREE;

class STOP_WORD {
public:
    virtual ~STOP_WORD();
    STOP_WORD(const STOP_WORD&) = delete;
    STOP_WORD& operator=(const STOP_WORD&) = delete;

    bool IsStopWord(const QString& text) const;
    bool IsStopPhrase(const QString& text) const;

    // The shared, read-only tables of the set.
    struct Tables {
        QSet<QString> words, innerWords, phraseStarts, phraseEnds;
    };
    const Tables& tables() const { return *m_tables; }

protected:
    STOP_WORD() = default;
    // Fills the set from its built-in tables (once per process; every object shares them).
    virtual void LoadStopWords() = 0;
    void use(std::shared_ptr<const Tables> tables) { m_tables = std::move(tables); }

private:
    std::shared_ptr<const Tables> m_tables;
};

#define ZEMTU_STOP_WORD_CLASS(Name)                          \
    class Name final : public STOP_WORD {                    \
    public:                                                  \
        Name() { Name::LoadStopWords(); }                    \
                                                             \
    protected:                                               \
        void LoadStopWords() override;                       \
    };

ZEMTU_STOP_WORD_CLASS(STOP_WORD_CHS)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_CHT)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_CZ)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_DE)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_EN)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_ES)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_FIN)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_FR)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_IT)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_JP)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_KR)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_NL)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_PT)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_RUS)
ZEMTU_STOP_WORD_CLASS(STOP_WORD_SV)

#undef ZEMTU_STOP_WORD_CLASS

// The fifteen sets, as the page-term filter and the search frame create them.
struct StopWordSets {
    STOP_WORD_CHS chs;
    STOP_WORD_CHT cht;
    STOP_WORD_CZ cz;
    STOP_WORD_DE de;
    STOP_WORD_EN en;
    STOP_WORD_ES es;
    STOP_WORD_FIN fin;
    STOP_WORD_FR fr;
    STOP_WORD_IT it;
    STOP_WORD_JP jp;
    STOP_WORD_KR kr;
    STOP_WORD_NL nl;
    STOP_WORD_PT pt;
    STOP_WORD_RUS rus;
    STOP_WORD_SV sv;
};

// The first character is a leading, or the last a trailing, Chinese function character.
bool HasChineseStopCharAtEdge(const QString& term);
// A known, still valid term of the tree plus a function character or reporting word at an edge.
bool IsChineseStopTerm(const QString& term, const PAT_TREE& tree);
// A word of any of the Latin-script sets (en, fr, de, es, it, sv, nl, pt, fin, cz): their
// IsStopWord answers in one look-up, as the term filters ask all of them of nearly every term.
bool IsLatinStopWord(const StopWordSets& sets, const QString& text);
// At least 3 characters ending in "ed" after a letter other than a, e, o, u.
bool IsEnglishEdForm(const QString& word);

} // namespace watch
