// The UI language: the translation packs found on disk, the one in use, and LoadText, through
// which all code gets a UI text by its string-table id.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <memory>

namespace core {

// The text of string-table id `id` in the loaded translation pack, else in the English pack
// (lang_1033.txt of the program-data folder), else an empty text. Any thread.
QString LoadText(int id);

// A parsed translation pack: its LANGID (the "LangID=" line) and its texts by id.
struct TranslationTexts {
    int langId = 0;
    QHash<int, QString> texts;
};

// Parses a pack: "LangID=<n>" first, then "<id>\t<text>" lines (escapes \n \t \\), "#" comment
// lines and blank lines. Answers null, with the reason in `error`, when the bytes are not valid
// UTF-8 or not in the pack format.
std::shared_ptr<const TranslationTexts> ParseTranslationPack(const QByteArray& bytes,
                                                             QString* error = nullptr);
// The largest pack read (the English pack is a few kilobytes).
inline constexpr qsizetype kMaxTranslationPackBytes = 4 * 1024 * 1024;
// Reads and parses a pack file; null when it cannot be read, is larger than
// kMaxTranslationPackBytes or is broken.
std::shared_ptr<const TranslationTexts> ReadTranslationPack(const QString& path,
                                                            QString* error = nullptr);

// A translation pack that was found: its Language-menu command id and its path.
struct LANGUAGE_DLL {
    int commandId = 0;
    QString path;
};

class CLanguageManger {
public:
    // Current language from "Current Language" (else GetDefaultUILanguage), written back to the
    // setting; then ScanTranslations.
    CLanguageManger();
    virtual ~CLanguageManger();
    CLanguageManger(const CLanguageManger&) = delete;
    CLanguageManger& operator=(const CLanguageManger&) = delete;

    // Rebuilds the map and the list from "translations" of the program-data folder and, when
    // set, from the downloaded-translations folder. Answers 1.
    int ScanTranslations();
    // Scans the packs matching `pattern` ("<folder>/lang_*.txt"); with `append` clear the map
    // and list are emptied first, with it set a LANGID already listed is not listed again (the
    // later pack's path wins in the map). Answers 1.
    int ScanFolder(const QString& pattern, bool append);
    // Loads the pack at `path` and makes it current: its LANGID becomes the current language and
    // "Current Language"; a pack that cannot be read leaves none loaded and both at 0. Answers
    // whether a pack is loaded.
    bool LoadTranslation(const QString& path);

    int GetCurrentLanguage() const { return m_currentLanguage.load(); }
    void SetCurrentLanguage(int langId);
    // The languages found, in the order of discovery.
    const QList<int>& GetLanguageList() const { return m_languageList; }
    // LANGID -> (command id, path) of the packs found.
    const QMap<int, LANGUAGE_DLL>& GetLanguageMap() const { return m_libraryMap; }
    // The path of the pack found for `langId`, empty when none.
    QString GetTranslationPath(int langId) const;
    bool IsTranslationLoaded() const { return m_translation != nullptr; }

    // Where the program's own packs are ("translations" is looked for below it); the
    // program-data folder unless set (the start-up stores the program's own here).
    void SetProgramFolder(const QString& folder) { m_programFolder = folder; }
    QString GetProgramFolder() const;

private:
    friend int ApplyTranslationResources();
    friend int RestoreProgramResources();
    friend bool TranslationResourcesActive();

    std::atomic<int> m_currentLanguage{0}; // read by search threads
    std::shared_ptr<const TranslationTexts> m_translation; // the loaded pack, null when none
    QString m_programFolder;
    QMap<int, LANGUAGE_DLL> m_libraryMap;
    QList<int> m_languageList;
    bool m_translationResourcesActive = false;
};

// The process-wide manager, created on first use (on the UI thread during start-up).
CLanguageManger& GetLanguageManager();
// Whether the manager exists yet (it is not created by asking).
bool HasLanguageManager();
// The current UI language: the manager's when it exists, else the setting "Current Language".
// Any thread; never creates the manager.
int CurrentUILanguage();

// The Language-menu command id of a LANGID (the string id of its display name), 0 when the
// language table has no row for it.
int GetLanguageCommandId(int langId);
// The LANGID of a Language-menu command id, 0 when no row holds it.
int GetLanguageFromCommandId(int commandId);
// The text of the row's command id; empty when the LANGID is not in the table.
QString GetLanguageDisplayName(int langId);

// Make the loaded translation the framework's resource module / the program's own again.
// 0 when there is no manager (or, for Apply, no translation loaded), else 1.
int ApplyTranslationResources();
int RestoreProgramResources();
// Whether the translation is the framework's resource module right now.
bool TranslationResourcesActive();

// The user's default UI language (the locale environment: LANGUAGE, LC_ALL, LC_MESSAGES, LANG)
// when it is one of 1028, 1031, 1036, 1040, 1041, 1043, 1046, 1053, 2052, 2070 and 3082, else
// 1033.
int GetDefaultUILanguage();
// The LANGID of a locale name such as "de_DE.UTF-8", "pt_BR" or "zh-TW"; 0 when unknown.
int LangIdFromLocaleName(const QString& name);
// The locale name ("de_DE") of a LANGID; empty when unknown.
QString LocaleNameFromLangId(int langId);

// Start-up choice of the UI language: creates the manager; a command-line LANGID (non-zero)
// with a Language-menu entry becomes the current language and "Current Language"; when a pack
// of the current language was found it is loaded. Answers the current language.
int ApplyStartupLanguage(int commandLineLangId = 0);

} // namespace core

// LoadText is used everywhere; callers outside namespace core need not qualify it.
using core::LoadText;
