/*
 * Finds translation packs on disk, parses them and answers UI texts by id. A scan reads each
 * matching pack to learn its LANGID but keeps just its path; loading reads the file again and
 * gives one shared, constant parse to both the manager and the text store. LoadText goes to the
 * store alone, so it works before a manager exists. At start-up the manager is created (current
 * language first, then the scan), a command-line language may replace the current one, and then
 * the pack found for it is loaded. The locale functions at the end map between locale names and
 * LANGIDs to choose the default language.
 */
#include "core/language_manager.h"

#include "core/settings.h"
#include "platform/paths.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <cstdlib>
#include <mutex>

namespace core {

namespace {

// The answer of GetDefaultUILanguage when the user's locale leads to no listed language.
constexpr int kEnglish = 1033;

struct LanguageRow {
    int langId;
    int commandId;
};

// Searched from the first row; the command id is also the string id of the display name.
constexpr std::array<LanguageRow, 32> kLanguageTable{{
    {1025, 35200}, {2052, 35202}, {1028, 35203}, {1050, 35204}, {1029, 35205}, {1030, 35206},
    {1043, 35207}, {1033, 35208}, {1061, 35209}, {1035, 35210}, {1036, 35211}, {1031, 35212},
    {1032, 35213}, {1037, 35214}, {1038, 35215}, {1040, 35216}, {1041, 35217}, {1042, 35218},
    {1062, 35219}, {1063, 35220}, {1044, 35221}, {1045, 35222}, {1046, 35224}, {2070, 35223},
    {1048, 35225}, {1049, 35226}, {1051, 35228}, {1060, 35229}, {3082, 35230}, {1053, 35231},
    {1054, 35232}, {1058, 35234},
}};

// The texts LoadText answers from: the English pack (read once) and the loaded translation.
class TextStore {
public:
    // Never destroyed: the manager (a namespace-scope owner, so destroyed after any function
    // static) and other exit-time code still reach the store while statics are torn down.
    static TextStore& instance()
    {
        // The language runs this initialiser once, with other threads waiting for it, so the first
        // LoadText calls may come from several threads together.
        static TextStore* const store = new TextStore;
        return *store;
    }

    // The translation is asked first and the English pack second, so an id that a partial
    // translation lacks still shows in English. An entry with an empty text counts as found and
    // hides the English one.
    QString text(int id)
    {
        std::shared_ptr<const TranslationTexts> translation;
        std::shared_ptr<const TranslationTexts> english;
        {
            // The lock covers the one read of the English pack and the copying of both pointers.
            // The lookups below run without it: the copies keep the packs alive even if
            // setTranslation replaces the member meanwhile, and a parsed pack no longer changes.
            std::lock_guard lock(m_mutex);
            if (!m_englishRead) {
                m_english = ReadTranslationPack(platform::joinPath(
                    platform::joinPath(platform::programDataFolder(), "translations"),
                    "lang_1033.txt"));
                // Set even when the read gave null, so a missing English pack is not looked for
                // again on each text.
                m_englishRead = true;
            }
            translation = m_translation;
            english = m_english;
        }
        if (translation) {
            auto it = translation->texts.constFind(id);
            if (it != translation->texts.constEnd())
                return *it;
        }
        if (english) {
            auto it = english->texts.constFind(id);
            if (it != english->texts.constEnd())
                return *it;
        }
        return QString();
    }

    // Null takes the translation away, leaving the English pack as the only source. A replaced
    // pack is freed when the last reader drops its copy.
    void setTranslation(std::shared_ptr<const TranslationTexts> texts)
    {
        std::lock_guard lock(m_mutex);
        m_translation = std::move(texts);
    }

private:
    // Guards the three members below.
    std::mutex m_mutex;
    bool m_englishRead = false;
    std::shared_ptr<const TranslationTexts> m_english;
    std::shared_ptr<const TranslationTexts> m_translation;
};

// Accepts plain digits only, without sign or blanks, and writes `out` only on success. The limit
// of nine digits, leading zeros included, keeps the value at or below 999999999, so the
// multiplication cannot overflow an int.
bool parseDecimal(QStringView digits, int maxValue, int& out)
{
    if (digits.isEmpty() || digits.size() > 9)
        return false;
    int value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > maxValue)
        return false;
    out = value;
    return true;
}

// Works in one pass from the left, so an escaped backslash is used up before the next character is
// looked at: two backslashes and an "n" give a backslash and an "n", not a line break.
QString unescape(QStringView text)
{
    if (!text.contains(u'\\'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            QChar n = text[i + 1];
            if (n == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (n == u't') {
                out += u'\t';
                ++i;
                continue;
            }
            if (n == u'\\') {
                out += u'\\';
                ++i;
                continue;
            }
        }
        // A backslash before another character, or at the very end of the text, is kept as it
        // stands.
        out += c;
    }
    return out;
}

// Created once on the UI thread; other threads only read the pointer.
std::unique_ptr<CLanguageManger> g_managerOwner;
// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// fully constructed manager.
std::atomic<CLanguageManger*> g_manager{nullptr};

CLanguageManger* managerSlot()
{
    return g_manager.load(std::memory_order_acquire);
}

} // namespace

QString LoadText(int id)
{
    return TextStore::instance().text(id);
}

std::shared_ptr<const TranslationTexts> ParseTranslationPack(const QByteArray& bytes,
                                                             QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::shared_ptr<const TranslationTexts>();
    };
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString all = decoder.decode(bytes);
    // decode() converts only when its result becomes a QString, so the error state has a meaning
    // only after the assignment above.
    if (decoder.hasError())
        return fail(QStringLiteral("not UTF-8 text"));
    // A byte-order mark left in front would keep the first line from starting with "LangID=".
    if (all.startsWith(QChar(0xFEFF)))
        all.remove(0, 1);
    // A zero byte is valid UTF-8, so the decoder does not object to it and it needs its own test.
    if (all.contains(QChar(0)))
        return fail(QStringLiteral("not a text file"));

    auto texts = std::make_shared<TranslationTexts>();
    // The loop cuts views out of `all` without copying, so `all` must stay unchanged until the
    // loop ends.
    QStringView rest(all);
    qsizetype lineNo = 0;
    bool haveLangId = false;
    while (!rest.isEmpty()) {
        qsizetype end = rest.indexOf(u'\n');
        QStringView line = end < 0 ? rest : rest.first(end);
        // After the last line the rest is empty and the loop ends. A line break at the end of the
        // file therefore adds no extra empty line.
        rest = end < 0 ? QStringView() : rest.sliced(end + 1);
        // Counts blank lines and comments too, so the number in the error matches what a text
        // editor shows.
        ++lineNo;
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Tested before blank lines and comments are skipped, so the LANGID line must be the very
        // first one.
        if (!haveLangId) {
            int langId = 0;
            // The 7 is the length of "LangID=", cut off only after the prefix was found.
            // "LangID=1031" leaves "1031"; 0 and values above 65535 are refused.
            if (!line.startsWith(u"LangID=") || !parseDecimal(line.sliced(7), 0xFFFF, langId) ||
                langId == 0)
                return fail(QStringLiteral("first line is not LangID=<number>"));
            texts->langId = langId;
            haveLangId = true;
            continue;
        }
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Only the first tab separates; later ones belong to the text.
        qsizetype tab = line.indexOf(u'\t');
        int id = 0;
        if (tab < 0 || !parseDecimal(line.first(tab), 0x7FFFFFFF, id))
            return fail(QStringLiteral("line %1 is not <id><TAB><text>").arg(lineNo));
        // A tab at the end of the line gives an empty text, which is stored. When an id occurs
        // twice, the later line replaces the earlier.
        texts->texts.insert(id, unescape(line.sliced(tab + 1)));
    }
    // Reached without a header only when the input is empty, since then the loop never runs.
    if (!haveLangId)
        return fail(QStringLiteral("first line is not LangID=<number>"));
    return texts;
}

std::shared_ptr<const TranslationTexts> ReadTranslationPack(const QString& path, QString* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no file name");
        return nullptr;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return nullptr;
    }
    // Packs are downloaded: one far past any real pack is refused before it is read whole.
    const QByteArray bytes = file.read(kMaxTranslationPackBytes + 1);
    // One byte more than the limit was asked for, so a file of exactly the limit passes and a
    // longer one shows itself by that extra byte.
    if (bytes.size() > kMaxTranslationPackBytes) {
        if (error)
            *error = QStringLiteral("larger than %1 bytes").arg(kMaxTranslationPackBytes);
        return nullptr;
    }
    // A failed read can look like an empty or short file; only the error state tells them apart.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return nullptr;
    }
    return ParseTranslationPack(bytes, error);
}

// ---------------------------------------------------------------------------------------------

CLanguageManger::CLanguageManger()
{
    // 0 stands for no choice. LoadTranslation also stores 0 when a pack cannot be read, so the
    // next start falls back to the default here.
    int current = settings().general.CurrentLanguage;
    if (current == 0)
        current = GetDefaultUILanguage();
    SetCurrentLanguage(current);
    ScanTranslations();
}

CLanguageManger::~CLanguageManger()
{
    // The store outlives the manager, and without this call LoadText would go on answering from
    // the translation.
    if (m_translation)
        TextStore::instance().setTranslation(nullptr);
    m_translation.reset();
    m_languageList.clear();
    m_libraryMap.clear();
}

// Keeps the low 16 bits, the size of a LANGID, and stores the same number in the settings. The
// texts do not change by this; that takes LoadTranslation.
void CLanguageManger::SetCurrentLanguage(int langId)
{
    m_currentLanguage = langId & 0xFFFF;
    settings().general.CurrentLanguage = m_currentLanguage;
}

QString CLanguageManger::GetProgramFolder() const
{
    return m_programFolder.isEmpty() ? platform::programDataFolder() : m_programFolder;
}

QString CLanguageManger::GetTranslationPath(int langId) const
{
    auto it = m_libraryMap.constFind(langId);
    return it == m_libraryMap.constEnd() ? QString() : it->path;
}

// The program's folder must come first because its scan empties the map and list. The downloaded
// packs are then added, and their paths replace those of the same LANGID.
int CLanguageManger::ScanTranslations()
{
    ScanFolder(platform::joinPath(platform::joinPath(GetProgramFolder(), "translations"),
                                  "lang_*.txt"),
               false);
    const QString downloaded = settings().translationsFolder;
    if (!downloaded.isEmpty())
        ScanFolder(platform::joinPath(platform::fromStoredPath(downloaded), "lang_*.txt"), true);
    return 1;
}

int CLanguageManger::ScanFolder(const QString& pattern, bool append)
{
    if (!append) {
        m_libraryMap.clear();
        m_languageList.clear();
    }
    // "/data/translations/lang_*.txt" is split at the last slash into the folder
    // "/data/translations" and the name filter "lang_*.txt".
    const QString linuxPattern = platform::fromStoredPath(pattern);
    const qsizetype slash = linuxPattern.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QStringLiteral(".") : linuxPattern.left(slash);
    const QString nameFilter = slash < 0 ? linuxPattern : linuxPattern.mid(slash + 1);

    QDir dir(folder);
    // A missing folder is no error. Without `append` the map and list have already been emptied by
    // now.
    if (!dir.exists())
        return 1;
    // Sorted by name so that the list's order does not depend on the file system.
    const QFileInfoList entries =
        dir.entryInfoList({nameFilter}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A pack is data: it is read, never run. What can be checked is that it is UTF-8 text
        // in the pack format; anything else is skipped like a library without GetLangID.
        auto pack = ReadTranslationPack(entry.absoluteFilePath());
        if (!pack || pack->langId == 0)
            continue;
        const int langId = pack->langId;
        // Replaces an earlier entry of the same LANGID, so the last file by name supplies the
        // path. The command id is 0 for a language without a table row; the pack is listed all the
        // same.
        m_libraryMap.insert(langId, {GetLanguageCommandId(langId), entry.absoluteFilePath()});
        if (!append || !m_languageList.contains(langId))
            m_languageList.append(langId);
    }
    return 1;
}

bool CLanguageManger::LoadTranslation(const QString& path)
{
    m_translation.reset();
    auto pack = ReadTranslationPack(platform::fromStoredPath(path));
    const int langId = pack ? pack->langId : 0;
    // Also runs without a pack, and then sets the current language and the setting to 0.
    SetCurrentLanguage(langId);
    m_translation = pack;
    // The manager's pointer answers whether a pack is loaded, the store's serves LoadText; both
    // must be set together or the two would disagree.
    TextStore::instance().setTranslation(pack);
    // The flag may not stay set without a translation. With a new pack it keeps its value.
    if (!pack)
        m_translationResourcesActive = false;
    return m_translation != nullptr;
}

// The test and the creation are not one atomic step, so the first call must be made by the UI
// thread before other threads may call this.
CLanguageManger& GetLanguageManager()
{
    if (CLanguageManger* manager = managerSlot())
        return *manager;
    g_managerOwner = std::make_unique<CLanguageManger>();
    // Published after the constructor has returned: while it scans, HasLanguageManager still
    // answers false.
    g_manager.store(g_managerOwner.get(), std::memory_order_release);
    return *g_managerOwner;
}

bool HasLanguageManager()
{
    return managerSlot() != nullptr;
}

int CurrentUILanguage()
{
    if (HasLanguageManager())
        return managerSlot()->GetCurrentLanguage();
    return settings().general.CurrentLanguage;
}

int GetLanguageCommandId(int langId)
{
    for (const LanguageRow& row : kLanguageTable) {
        if (row.langId == langId)
            return row.commandId;
    }
    return 0;
}

int GetLanguageFromCommandId(int commandId)
{
    for (const LanguageRow& row : kLanguageTable) {
        if (row.commandId == commandId)
            return row.langId;
    }
    return 0;
}

// For 1031 the table gives 35212, and LoadText(35212) gives the name from the loaded translation
// or else from the English pack.
QString GetLanguageDisplayName(int langId)
{
    const int commandId = GetLanguageCommandId(langId);
    return commandId == 0 ? QString() : LoadText(commandId);
}

// Changes only a flag, which LoadText does not consult; RestoreProgramResources clears it and
// leaves the pack loaded.
int ApplyTranslationResources()
{
    if (!HasLanguageManager())
        return 0;
    CLanguageManger& manager = *managerSlot();
    if (!manager.m_translation)
        return 0;
    manager.m_translationResourcesActive = true;
    return 1;
}

int RestoreProgramResources()
{
    if (!HasLanguageManager())
        return 0;
    managerSlot()->m_translationResourcesActive = false;
    return 1;
}

bool TranslationResourcesActive()
{
    return HasLanguageManager() && managerSlot()->m_translationResourcesActive;
}

// ---------------------------------------------------------------------------------------------

namespace {

// LANGIDs and their locale names; a language's primary form comes first among its rows.
struct LocaleRow {
    int langId;
    const char* name;
};
// The order matters: LangIdFromLocaleName falls back to the first row of a language, so "pt" alone
// means 1046 and "zh" alone 2052.
constexpr LocaleRow kLocaleRows[] = {
    {1025, "ar_SA"}, {3073, "ar_EG"}, {1026, "bg_BG"}, {1027, "ca_ES"}, {2052, "zh_CN"},
    {1028, "zh_TW"}, {3076, "zh_HK"}, {4100, "zh_SG"}, {5124, "zh_MO"}, {1029, "cs_CZ"},
    {1030, "da_DK"}, {1031, "de_DE"}, {2055, "de_CH"}, {3079, "de_AT"}, {4103, "de_LU"},
    {1032, "el_GR"}, {1033, "en_US"}, {2057, "en_GB"}, {3081, "en_AU"}, {4105, "en_CA"},
    {5129, "en_NZ"}, {6153, "en_IE"}, {3082, "es_ES"}, {2058, "es_MX"}, {11274, "es_AR"},
    {1035, "fi_FI"}, {1036, "fr_FR"}, {2060, "fr_BE"}, {3084, "fr_CA"}, {4108, "fr_CH"},
    {1037, "he_IL"}, {1038, "hu_HU"}, {1039, "is_IS"}, {1040, "it_IT"}, {2064, "it_CH"},
    {1041, "ja_JP"}, {1042, "ko_KR"}, {1043, "nl_NL"}, {2067, "nl_BE"}, {1044, "nb_NO"},
    {2068, "nn_NO"}, {1045, "pl_PL"}, {1046, "pt_BR"}, {2070, "pt_PT"}, {1048, "ro_RO"},
    {1049, "ru_RU"}, {1050, "hr_HR"}, {1051, "sk_SK"}, {1052, "sq_AL"}, {1053, "sv_SE"},
    {2077, "sv_FI"}, {1054, "th_TH"}, {1055, "tr_TR"}, {1056, "ur_PK"}, {1057, "id_ID"},
    {1058, "uk_UA"}, {1059, "be_BY"}, {1060, "sl_SI"}, {1061, "et_EE"}, {1062, "lv_LV"},
    {1063, "lt_LT"}, {1065, "fa_IR"}, {1066, "vi_VN"}, {1067, "hy_AM"}, {1069, "eu_ES"},
    {1071, "mk_MK"}, {1078, "af_ZA"}, {1079, "ka_GE"}, {1081, "hi_IN"}, {1086, "ms_MY"},
    {1087, "kk_KZ"}, {1089, "sw_KE"}, {1093, "bn_IN"}, {1097, "ta_IN"}, {1110, "gl_ES"},
    {2074, "sr_RS"},
};

// Other names of a language.
QString canonicalLanguage(const QString& language)
{
    // The rows know Hebrew as "he" and Norwegian as "nb", so these other codes must be replaced
    // before the search.
    if (language == u"iw")
        return QStringLiteral("he");
    if (language == u"no")
        return QStringLiteral("nb");
    return language;
}

} // namespace

int LangIdFromLocaleName(const QString& name)
{
    // "de_DE.UTF-8@euro" -> "de", "DE"
    QString base = name.trimmed();
    if (qsizetype dot = base.indexOf(u'.'); dot >= 0)
        base.truncate(dot);
    if (qsizetype at = base.indexOf(u'@'); at >= 0)
        base.truncate(at);
    base.replace(u'-', u'_');
    const QString language = canonicalLanguage(base.section(u'_', 0, 0).toLower());
    const QString territory = base.section(u'_', 1, 1).toUpper();
    if (language.isEmpty())
        return 0;
    // Without a territory this is "de_", which equals no row, so a bare "de" is answered by the
    // fallback, 1031.
    const QString full = language + u'_' + territory;
    int primary = 0;
    for (const LocaleRow& row : kLocaleRows) {
        const QLatin1String rowName(row.name);
        if (rowName == full)
            return row.langId;
        // Remembers the first row of the language while the search for an exact match goes on:
        // "es_CL" has no row and gives 3082. The underscore keeps a code from matching a longer
        // one that begins alike.
        if (primary == 0 && rowName.startsWith(language + u'_'))
            primary = row.langId;
    }
    return primary;
}

QString LocaleNameFromLangId(int langId)
{
    for (const LocaleRow& row : kLocaleRows) {
        if (row.langId == langId)
            return QString::fromLatin1(row.name);
    }
    return QString();
}

int GetDefaultUILanguage()
{
    // getenv answers null for an unset variable, which becomes an empty string here, so unset and
    // empty are treated alike.
    auto env = [](const char* name) { return QString::fromLocal8Bit(std::getenv(name)); };
    // The effective message locale, as the C library picks it.
    QString locale = env("LC_ALL");
    if (locale.isEmpty())
        locale = env("LC_MESSAGES");
    if (locale.isEmpty())
        locale = env("LANG");
    // These locales name no language, so langId stays 0 and the answer is English.
    const bool plainC = locale.isEmpty() || locale == u"C" || locale == u"POSIX" ||
                        locale.startsWith(u"C.");
    int langId = 0;
    // LANGUAGE, a list of preferences, counts only when a real locale is set.
    if (!plainC) {
        const QStringList preferences = env("LANGUAGE").split(u':', Qt::SkipEmptyParts);
        // Only the first preference is tried; when it is unknown, the locale itself decides.
        if (!preferences.isEmpty())
            langId = LangIdFromLocaleName(preferences.first());
        if (langId == 0)
            langId = LangIdFromLocaleName(locale);
    }
    // Compared by full LANGID, not by language: "de_AT" is found as 3079, which is not in this
    // list, and so ends in English, while "de_DE" gives 1031.
    static constexpr int kShipped[] = {1028, 1031, 1036, 1040, 1041, 1043,
                                       1046, 1053, 2052, 2070, 3082};
    for (int shipped : kShipped) {
        if (langId == shipped)
            return langId;
    }
    return kEnglish;
}

int ApplyStartupLanguage(int commandLineLangId)
{
    CLanguageManger& manager = GetLanguageManager();
    // A LANGID without a table row is ignored, and the language from the settings stays.
    if (commandLineLangId != 0 && GetLanguageCommandId(commandLineLangId) >= 1)
        manager.SetCurrentLanguage(commandLineLangId);
    // When no pack was found, nothing is loaded: LoadText answers in English while the current
    // language keeps its number.
    const QString path = manager.GetTranslationPath(manager.GetCurrentLanguage());
    if (!path.isEmpty())
        manager.LoadTranslation(path);
    // Asked again because LoadTranslation takes the LANGID from the file it reads, or 0 if that
    // fails.
    return manager.GetCurrentLanguage();
}

} // namespace core
