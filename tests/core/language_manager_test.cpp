/*
 * Checks how translation packs are parsed, found, chosen and used to answer LoadText. Most tests
 * write packs made by pack() into a program folder and a downloads folder, let makeManager scan
 * both, and then load one. The current language, the loaded texts and the locale variables are
 * shared by the whole process, so the fixture and ScopedLocaleEnv put back what they change.
 * Folders, settings and variables must be set before the manager is made, because it reads them
 * while it is built and scanned.
 */
#include "core/language_manager.h"
#include "core/settings.h"
#include "platform/paths.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using namespace core;
using testsupport::writeFile;

namespace {

// The LangID line alone already makes a valid pack. Further lines have the form number, tab, text,
// and must bring their own line ends.
QByteArray pack(int langId, const QByteArray& lines = {})
{
    return "LangID=" + QByteArray::number(langId) + "\n" + lines;
}

// Sets locale variables for one test and puts the old values back afterwards.
class ScopedLocaleEnv {
public:
    explicit ScopedLocaleEnv(const std::map<std::string, std::string>& values)
    {
        // All four variables are cleared first, so the locale of the machine running the test
        // cannot decide the result.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(name);
            // An empty optional marks a variable that was not set, which differs from one set to
            // an empty text. The value is copied because the pointer from getenv may not outlive
            // the unsetenv below.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        // Only the four names above are saved, so a variable with another name would stay set
        // after the test.
        for (const auto& [name, value] : values)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedLocaleEnv()
    {
        for (const auto& [name, value] : m_saved) {
            // A variable that was absent before is removed again and not left behind as an empty
            // one.
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A manager over folders of the test's own: "program/translations" and "downloads".
class LanguageManagerTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Read before anything is changed. Making a manager can write this setting too, so tests
        // that never set it still need the restore.
        m_savedLanguage = settings().general.CurrentLanguage;
        m_savedFolder = settings().translationsFolder;
        programFolder = home().path("program");
        programPacks = programFolder + "/translations";
        downloads = home().path("downloads");
        QDir().mkpath(programPacks);
        QDir().mkpath(downloads);
        // The downloads folder reaches the manager through this setting, while the program folder
        // is handed over directly in makeManager.
        settings().translationsFolder = downloads;
    }
    void TearDown() override
    {
        settings().general.CurrentLanguage = m_savedLanguage;
        settings().translationsFolder = m_savedFolder;
        TempHomeTest::TearDown();
    }
    // Gives a manager separate from the process-wide one. The program folder must be set before
    // the scan, which looks for packs in its "translations" folder. A test may change
    // programFolder or the settings first, and the scan then uses the new values.
    std::unique_ptr<CLanguageManger> makeManager()
    {
        auto manager = std::make_unique<CLanguageManger>();
        manager->SetProgramFolder(programFolder);
        manager->ScanTranslations();
        return manager;
    }

    QString programFolder;
    QString programPacks;
    QString downloads;

private:
    int m_savedLanguage = 0;
    QString m_savedFolder;
};

} // namespace

TEST(LoadText, EnglishPackIsTheFallback)
{
    // No pack is loaded in this test, so the answers come from the built-in English one. It holds
    // each language's name in that language, hence "Deutsch" for 35212.
    EXPECT_EQ(LoadText(35208), "English");
    EXPECT_EQ(LoadText(35212), "Deutsch");
    EXPECT_EQ(LoadText(35217), QString::fromUtf8("日本語"));
    EXPECT_TRUE(LoadText(35232).isEmpty()); // a row without a display name
    EXPECT_TRUE(LoadText(987654321).isEmpty());
}

TEST(TranslationPack, ParsesEscapesCommentsAndLineEnds)
{
    // One input mixes a byte order mark, both kinds of line end, a comment and a blank line. The
    // doubled backslashes put a real backslash into the pack, so the parser, not the compiler, has
    // to turn "\n" and "\t" into control characters.
    auto texts = ParseTranslationPack("\xEF\xBB\xBFLangID=1031\r\n# comment\r\n\r\n"
                                      "10\tzwei\\nZeilen\r\n20\tTab\\there\n"
                                      "30\tBack\\\\slash \\q\n40\t\n");
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->langId, 1031);
    EXPECT_EQ(texts->texts.value(10), "zwei\nZeilen");
    EXPECT_EQ(texts->texts.value(20), "Tab\there");
    // A doubled backslash becomes one, while an unknown escape such as "\q" is kept with its
    // backslash.
    EXPECT_EQ(texts->texts.value(30), "Back\\slash \\q");
    // A number with nothing after the tab is still an entry. That makes four entries, and a lookup
    // can tell an empty text from a missing one.
    EXPECT_TRUE(texts->texts.contains(40));
    EXPECT_EQ(texts->texts.size(), 4);
}

TEST(TranslationPack, BrokenPacksAreRefused)
{
    // Each case breaks one rule. 70000 does not fit the 16 bits of a LANGID, and the byte 0x28
    // cannot follow 0xC3 in UTF-8. The binary case passes its length, 12 bytes for the first line
    // and 7 for the second, because the text would otherwise end at the zero byte.
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", ""},
        {"no LangID line", "10\ttext\n"},
        {"LangID 0", "LangID=0\n"},
        {"LangID not a number", "LangID=abc\n"},
        {"LangID too large", "LangID=70000\n"},
        {"line without tab", "LangID=1031\n10 text\n"},
        {"id not a number", "LangID=1031\nx1\ttext\n"},
        {"not UTF-8", "LangID=1031\n10\t\xC3\x28\n"},
        {"binary", QByteArray("LangID=1031\n10\ta\0b\n", 19)},
    };
    for (const auto& [name, bytes] : cases) {
        QString error;
        // A refusal has two parts: no result, and a reason in the error text. One bad line is
        // enough to refuse the whole pack.
        EXPECT_FALSE(ParseTranslationPack(bytes, &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
}

TEST_F(LanguageManagerTest, PackFilesAreReadUpToTheSizeCap)
{
    // A valid pack padded with comment lines to just under and just over the cap.
    const QByteArray head = pack(1031, "10\tText\n");
    // The first size is the cap itself, which is still accepted. One byte more is refused.
    for (const qsizetype size : {kMaxTranslationPackBytes, kMaxTranslationPackBytes + 1}) {
        QByteArray bytes = head;
        // The "#" and the line end take two bytes, so the filler is the wanted size less the head
        // and those two. As a comment it adds size without adding texts.
        bytes += "#" + QByteArray(size - head.size() - 2, 'x') + "\n";
        ASSERT_EQ(bytes.size(), size);
        const QString path = home().path(QStringLiteral("packs/lang_1031.txt"));
        ASSERT_TRUE(writeFile(path, bytes));
        QString error;
        auto texts = ReadTranslationPack(path, &error);
        if (size <= kMaxTranslationPackBytes) {
            ASSERT_TRUE(texts) << error.toStdString();
            EXPECT_EQ(texts->texts.value(10), "Text");
        } else {
            EXPECT_FALSE(texts);
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST_F(LanguageManagerTest, NoPackAndNoSettingTakesTheDefaultLanguage)
{
    ScopedLocaleEnv env(std::map<std::string, std::string>{{"LANG", "de_DE.UTF-8"}});
    // 0 stands for "no language chosen yet", which lets the locale decide.
    settings().general.CurrentLanguage = 0;
    auto manager = makeManager();
    EXPECT_TRUE(manager->GetLanguageMap().isEmpty());
    EXPECT_TRUE(manager->GetLanguageList().isEmpty());
    EXPECT_FALSE(manager->IsTranslationLoaded());
    EXPECT_EQ(manager->GetCurrentLanguage(), 1031);
    // The default is also written to the setting, so it counts as the chosen language from then
    // on.
    EXPECT_EQ(int(settings().general.CurrentLanguage), 1031);
}

TEST_F(LanguageManagerTest, SettingWinsOverTheDefaultLanguage)
{
    ScopedLocaleEnv env(std::map<std::string, std::string>{{"LANG", "de_DE.UTF-8"}});
    settings().general.CurrentLanguage = 1036;
    auto manager = makeManager();
    // A set language is kept although no pack for 1036 exists: being current and being loaded are
    // separate things.
    EXPECT_EQ(manager->GetCurrentLanguage(), 1036);
}

TEST_F(LanguageManagerTest, DownloadedPackReplacesTheProgramsAndIsListedOnce)
{
    ASSERT_TRUE(writeFile(programPacks + "/lang_1031.txt", pack(1031, "35212\tDeutsch (Programm)\n")));
    ASSERT_TRUE(writeFile(programPacks + "/lang_1036.txt", pack(1036)));
    ASSERT_TRUE(writeFile(downloads + "/lang_1031.txt", pack(1031, "35212\tDeutsch (neu)\n")));
    ASSERT_TRUE(writeFile(downloads + "/lang_1041.txt", pack(1041)));
    // The content is a valid pack, so only the file name keeps 1049 out of the list.
    ASSERT_TRUE(writeFile(downloads + "/readme.txt", pack(1049))); // not a pack's name
    auto manager = makeManager();
    // 1031 exists in both folders but appears once, in the place the program's pack gave it. Only
    // its path changes to the downloaded file.
    EXPECT_EQ(manager->GetLanguageList(), (QList<int>{1031, 1036, 1041}));
    EXPECT_EQ(manager->GetTranslationPath(1031), QFileInfo(downloads + "/lang_1031.txt").absoluteFilePath());
    // The command number comes from the language table, and the same number is the text id of the
    // language's display name.
    EXPECT_EQ(manager->GetLanguageMap().value(1031).commandId, 35212);

    // Rescanning rebuilds rather than appends.
    manager->ScanTranslations();
    // Appending would have doubled the entries; the count stays at three.
    EXPECT_EQ(manager->GetLanguageList().size(), 3);
}

TEST_F(LanguageManagerTest, PackLangIdComesFromItsFirstLineAndBrokenPacksAreSkipped)
{
    ASSERT_TRUE(writeFile(programPacks + "/lang_1054.txt", pack(1054)));
    ASSERT_TRUE(writeFile(programPacks + "/lang_1055.txt", pack(1055)));
    // The number in the name is not compared with the content: this pack is listed as 1040.
    ASSERT_TRUE(writeFile(programPacks + "/lang_9999.txt", pack(1040))); // name does not matter
    ASSERT_TRUE(writeFile(downloads + "/lang_1045.txt", "LangID=1045\n10\t\xFF\xFE\n"));
    ASSERT_TRUE(writeFile(downloads + "/lang_1046.txt", "MZ\x90\x00 not a pack"));
    // Has a pack's name but cannot be read as a file, so the scan has to pass over it.
    QDir().mkpath(downloads + "/lang_1048.txt"); // a folder
    auto manager = makeManager();
    // The order follows the file names, not the LANGIDs: 1040 comes last because its file is
    // lang_9999.txt.
    EXPECT_EQ(manager->GetLanguageList(), (QList<int>{1054, 1055, 1040}));
    EXPECT_EQ(manager->GetLanguageMap().value(1054).commandId, 35232);
    EXPECT_TRUE(GetLanguageDisplayName(1054).isEmpty());
    // 1055 is not in the language table. The pack is listed all the same, with command 0 to show
    // that it has no menu entry.
    EXPECT_EQ(manager->GetLanguageMap().value(1055).commandId, 0);
    EXPECT_TRUE(GetLanguageDisplayName(1055).isEmpty());
}

TEST_F(LanguageManagerTest, MissingFoldersYieldNothing)
{
    settings().translationsFolder = home().path("no/such/folder");
    programFolder = home().path("nowhere");
    // Both folders are missing here. The scan treats that as nothing found and not as an error.
    auto manager = makeManager();
    EXPECT_TRUE(manager->GetLanguageList().isEmpty());
}

TEST_F(LanguageManagerTest, LoadedTranslationAnswersFirstAndEnglishFillsTheGaps)
{
    const QString path = downloads + "/lang_1031.txt";
    // The two escaped bytes are the UTF-8 form of "ö". The pack has texts for 35212 and 35211 but
    // none for 35208, which leaves a gap for English to fill.
    ASSERT_TRUE(writeFile(path, pack(1031, "35212\tDeutsch (Test)\n35211\tFranz\xC3\xB6sisch\n")));
    auto manager = makeManager();
    ASSERT_TRUE(manager->LoadTranslation(path));
    EXPECT_TRUE(manager->IsTranslationLoaded());
    // Loading a pack also makes its language current, in the manager and in the setting.
    EXPECT_EQ(manager->GetCurrentLanguage(), 1031);
    EXPECT_EQ(int(settings().general.CurrentLanguage), 1031);
    EXPECT_EQ(LoadText(35212), "Deutsch (Test)");
    // The display name goes from 1036 to text 35211 and then through LoadText, so the loaded pack
    // can translate it.
    EXPECT_EQ(GetLanguageDisplayName(1036), QString::fromUtf8("Französisch"));
    EXPECT_EQ(LoadText(35208), "English");
    EXPECT_TRUE(LoadText(987654321).isEmpty());

    // A pack that cannot be read leaves none loaded and the language 0.
    EXPECT_FALSE(manager->LoadTranslation(downloads + "/missing.txt"));
    // The failed load also drops the pack that was loaded before. A caller that wants to keep the
    // old language has to load it again.
    EXPECT_FALSE(manager->IsTranslationLoaded());
    EXPECT_EQ(manager->GetCurrentLanguage(), 0);
    EXPECT_EQ(int(settings().general.CurrentLanguage), 0);
    // With the German pack gone, the same number is answered by the English pack again.
    EXPECT_EQ(LoadText(35212), "Deutsch");
}

TEST_F(LanguageManagerTest, DestroyedManagerReturnsToEnglish)
{
    const QString path = downloads + "/lang_1031.txt";
    ASSERT_TRUE(writeFile(path, pack(1031, "35208\tEnglisch\n")));
    {
        auto manager = makeManager();
        ASSERT_TRUE(manager->LoadTranslation(path));
        // LoadText is a free function, so the loaded texts are reached without going through the
        // manager.
        EXPECT_EQ(LoadText(35208), "Englisch");
    }
    // The manager was destroyed at the end of the block. Its destructor has to withdraw its texts,
    // or LoadText would keep giving "Englisch".
    EXPECT_EQ(LoadText(35208), "English");
}

TEST(LanguageTable, CommandIdsAndDisplayNames)
{
    EXPECT_EQ(GetLanguageCommandId(1025), 35200);
    EXPECT_EQ(GetLanguageCommandId(1046), 35224);
    EXPECT_EQ(GetLanguageCommandId(2070), 35223);
    EXPECT_EQ(GetLanguageCommandId(1058), 35234);
    // 0 means "no menu entry", in this direction as well as from command to language.
    EXPECT_EQ(GetLanguageCommandId(1055), 0);
    EXPECT_EQ(GetLanguageCommandId(0), 0);
    EXPECT_EQ(GetLanguageFromCommandId(35212), 1031);
    EXPECT_EQ(GetLanguageFromCommandId(35201), 0);
    EXPECT_EQ(GetLanguageDisplayName(1031), "Deutsch");
    EXPECT_EQ(GetLanguageDisplayName(2052), QString::fromUtf8("中文 (简体)"));
    // 1058 has a command, 35234, but no display name, so a caller cannot take one as proof of the
    // other.
    EXPECT_TRUE(GetLanguageDisplayName(1058).isEmpty());
    EXPECT_TRUE(GetLanguageDisplayName(4242).isEmpty());
    // Every row's display name, where it has one, is in the English pack.
    for (int id = 35200; id <= 35231; ++id) {
        // The numbers in this range have gaps, such as 35201, and those are passed over. The loop
        // ends before 35232 and 35234, whose rows have no name to find.
        if (GetLanguageFromCommandId(id) != 0) {
            EXPECT_FALSE(LoadText(id).isEmpty()) << id;
        }
    }
}

TEST(DefaultUILanguage, FromTheLocaleEnvironment)
{
    struct Case {
        std::map<std::string, std::string> env;
        int expected;
    };
    // A language that is not shipped falls back to 1033. LC_ALL and LC_MESSAGES each win over
    // LANG. LANGUAGE also wins over LANG, and the first entry of its list is taken: "fr:de" gives
    // 1036. With LC_ALL set to "C", LANGUAGE is ignored and the result is 1033. Encoding and
    // modifier, as in "fr_FR@euro", do not matter.
    const Case cases[] = {
        {{{"LANG", "ru_RU.UTF-8"}}, 1033},
        {{{"LANG", "de_DE.UTF-8"}}, 1031},
        {{{"LANG", "de_AT"}}, 1033}, // 3079 is not a shipped language
        {{{"LANG", "fr_FR@euro"}}, 1036},
        {{{"LANG", "pt_BR.UTF-8"}}, 1046},
        {{{"LANG", "pt_PT.UTF-8"}}, 2070},
        {{{"LANG", "zh_TW.UTF-8"}}, 1028},
        {{{"LANG", "zh_CN.UTF-8"}}, 2052},
        {{{"LANG", "es_ES.UTF-8"}}, 3082},
        {{{"LANG", "ja"}}, 1041},
        {{{"LANG", "sv_SE.UTF-8"}}, 1053},
        {{}, 1033},
        {{{"LANG", "C.UTF-8"}}, 1033},
        {{{"LC_ALL", "C"}, {"LANGUAGE", "de"}, {"LANG", "de_DE"}}, 1033},
        {{{"LC_ALL", "it_IT.UTF-8"}, {"LANG", "de_DE"}}, 1040},
        {{{"LC_MESSAGES", "nl_NL.UTF-8"}, {"LANG", "de_DE"}}, 1043},
        {{{"LANGUAGE", "fr:de"}, {"LANG", "en_US.UTF-8"}}, 1036},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so each case starts without the variables of the one
        // before.
        ScopedLocaleEnv env(c.env);
        std::string label;
        // Collects the variables of the case, since a bare number in a failure message would not
        // show which one failed.
        for (const auto& [k, v] : c.env)
            label += k + "=" + v + " ";
        EXPECT_EQ(GetDefaultUILanguage(), c.expected) << label;
    }
}

TEST(DefaultUILanguage, LocaleNamesAndBack)
{
    // Both "-" and "_" are accepted between language and territory.
    EXPECT_EQ(LangIdFromLocaleName("de-CH"), 2055);
    EXPECT_EQ(LangIdFromLocaleName("de_LI"), 1031); // unknown territory: the language's primary
    // "iw" is the older code for Hebrew and still has to be understood.
    EXPECT_EQ(LangIdFromLocaleName("iw_IL"), 1037);
    // 0 reports an unknown language. Choosing a default is left to the caller.
    EXPECT_EQ(LangIdFromLocaleName("xx_YY"), 0);
    EXPECT_EQ(LangIdFromLocaleName(""), 0);
    EXPECT_EQ(LocaleNameFromLangId(3082), "es_ES");
    EXPECT_TRUE(LocaleNameFromLangId(12345).isEmpty());
}

// The process-wide manager: start-up choice and the resource switch. Runs in its own process
// under CTest; leaves the manager without a translation for whatever runs after it.
TEST_F(LanguageManagerTest, StartupLanguageFromTheCommandLine)
{
    // Without a manager both calls have nothing to switch and return 0. The check is skipped if an
    // earlier test in the same process has already made one.
    if (!HasLanguageManager()) {
        EXPECT_EQ(ApplyTranslationResources(), 0);
        EXPECT_EQ(RestoreProgramResources(), 0);
    }
    ASSERT_TRUE(writeFile(downloads + "/lang_1031.txt", pack(1031, "35208\tEnglisch\n")));
    settings().general.CurrentLanguage = 1036;
    CLanguageManger& manager = GetLanguageManager();
    // The manager may have been made before this test wrote its pack, so the folders are scanned
    // again.
    manager.ScanTranslations();

    // A LANGID without a Language-menu entry is ignored; 1036 has no pack, so none is loaded.
    EXPECT_EQ(ApplyStartupLanguage(1055), 1036);
    // The setting stays at 1036, so a language can be current with no texts of its own behind it.
    EXPECT_FALSE(manager.IsTranslationLoaded());
    EXPECT_EQ(ApplyTranslationResources(), 0);

    // This language has both a menu entry and a pack, so it replaces the 1036 from the settings
    // and its pack is loaded.
    EXPECT_EQ(ApplyStartupLanguage(1031), 1031);
    EXPECT_EQ(int(settings().general.CurrentLanguage), 1031);
    EXPECT_EQ(CurrentUILanguage(), 1031);
    EXPECT_EQ(LoadText(35208), "Englisch");
    // Succeeds now that a translation is loaded; the same call gave 0 above.
    EXPECT_EQ(ApplyTranslationResources(), 1);
    EXPECT_TRUE(TranslationResourcesActive());
    // Undoes the switch only. The loaded texts stay until the unload below.
    EXPECT_EQ(RestoreProgramResources(), 1);
    EXPECT_FALSE(TranslationResourcesActive());

    // An empty path unloads the current pack. The fixture restores only settings, so the shared
    // manager has to be reset here.
    manager.LoadTranslation(QString());
    EXPECT_EQ(LoadText(35208), "English");
}

// A translation still loaded when the process ends: the manager, torn down among the last
// statics, must not reach the texts LoadText answers from after they are gone. Only a build
// with the address sanitizer sees the stale access; without it the child exits quietly.
TEST_F(LanguageManagerTest, TranslationStillLoadedAtExit)
{
    // Written before the child starts, so the child only has to scan and load.
    ASSERT_TRUE(writeFile(downloads + "/lang_1031.txt", pack(1031, "35208\tEnglisch\n")));
    // The block runs in a child process, so the translation left loaded there does not reach later
    // tests. std::exit is essential because it runs the destructors of static objects, which are
    // what is being tested. Code 2 marks a pack that did not load, so that this cannot pass as a
    // good exit.
    EXPECT_EXIT(
        {
            CLanguageManger& manager = GetLanguageManager();
            manager.ScanTranslations();
            manager.LoadTranslation(manager.GetTranslationPath(1031));
            std::exit(LoadText(35208) == "Englisch" ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
