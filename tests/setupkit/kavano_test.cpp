// The locale table, in setupkit (linked) and in localetab (loaded on its own), with the
// same checks where both agree and the localetab differences where they do not.
#include "setupkit/kavano.h"

#include "platform/registry.h"
#include "tests/support/temp_home.h"

#include <QSet>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

// Runs one set of checks against two libraries that export the same names, by calling both through
// a table of function pointers. One table is filled from the linked functions, the other from a
// library loaded at run time, and the fixture picks one by the test parameter. The locale table
// behind the calls is state of the library and not of the test, so the fixture releases it before
// and after each test, and tests that need rows build it first. Where the two libraries answer
// differently, a test branches on the parameter.
struct LocaleApi {
    int (*create)();
    void (*release)();
    int (*getLCID)(int);
    int (*getDefaultChannelID)(int);
    int (*checkDefaultChannel)(int);
    int (*getUILCID)(int);
    int (*getDefaultChannel)(int);
    int (*getCodePage)(int);
    int (*saveUILanguage)(int);
    int (*saveSearchCountry)(int);
    int (*saveSearchLanguage)(int);
    QString (*getLanguageCode)(std::uint32_t);
    QString (*getLicenseCode)(std::uint32_t);
    QList<int>* (*getLanguageList)(int);
};

// Filled by position, so the order must follow the fields of the struct. Many of them have the
// same type, and two swapped entries would still compile.
LocaleApi linkedApi()
{
    return {Kavano_CreateLCIDTable, Kavano_ReleaseLCIDTable, Kavano_getLCID,
            Kavano_getDefaultChannelID, Kavano_CheckDefaultChannel, Kavano_getUILCID,
            Kavano_getDefaultChannel, Kavano_getCodePage, Kavano_saveUILanguage,
            Kavano_saveSearchCountry, Kavano_saveSearchLanguage, Kavano_getLanguageCode,
            Kavano_getLicenseCode, Kavano_getLanguageList};
}

// localetab exports the same names, so it is loaded privately and asked by name.
const LocaleApi& localetabApi()
{
    // Loaded on first use and then shared by all tests. The library is never closed, so the
    // pointers stay valid until the process ends.
    static const LocaleApi api = [] {
        // RTLD_LOCAL keeps the loaded names out of the general symbol search, so the linked
        // functions are not mixed up with them. RTLD_NOW makes an unresolved function fail here
        // instead of at its first call.
        void* lib = ::dlopen(LOCALETAB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            throw std::runtime_error(::dlerror());
        // A missing export throws with its name, so no null pointer can get into the table.
        auto sym = [lib](const char* name) {
            void* p = ::dlsym(lib, name);
            if (!p)
                throw std::runtime_error(name);
            return p;
        };
        LocaleApi a{};
        // Nothing checks these casts against the library. Each type must match the real function,
        // or the call is undefined.
        a.create = reinterpret_cast<int (*)()>(sym("Kavano_CreateLCIDTable"));
        a.release = reinterpret_cast<void (*)()>(sym("Kavano_ReleaseLCIDTable"));
        a.getLCID = reinterpret_cast<int (*)(int)>(sym("Kavano_getLCID"));
        a.getDefaultChannelID = reinterpret_cast<int (*)(int)>(sym("Kavano_getDefaultChannelID"));
        a.checkDefaultChannel = reinterpret_cast<int (*)(int)>(sym("Kavano_CheckDefaultChannel"));
        a.getUILCID = reinterpret_cast<int (*)(int)>(sym("Kavano_getUILCID"));
        a.getDefaultChannel = reinterpret_cast<int (*)(int)>(sym("Kavano_getDefaultChannel"));
        a.getCodePage = reinterpret_cast<int (*)(int)>(sym("Kavano_getCodePage"));
        a.saveUILanguage = reinterpret_cast<int (*)(int)>(sym("Kavano_saveUILanguage"));
        a.saveSearchCountry = reinterpret_cast<int (*)(int)>(sym("Kavano_saveSearchCountry"));
        a.saveSearchLanguage = reinterpret_cast<int (*)(int)>(sym("Kavano_saveSearchLanguage"));
        // These three have C++ names, which encode the parameter types but not the return type. A
        // changed return type would therefore still be found under the same name.
        a.getLanguageCode = reinterpret_cast<QString (*)(std::uint32_t)>(sym("_Z22Kavano_getLanguageCodej"));
        a.getLicenseCode = reinterpret_cast<QString (*)(std::uint32_t)>(sym("_Z21Kavano_getLicenseCodej"));
        a.getLanguageList = reinterpret_cast<QList<int>* (*)(int)>(sym("_Z22Kavano_getLanguageListi"));
        return a;
    }();
    return api;
}

// One library under test: the name becomes part of the test names, and the flag chooses the
// function table and the expected differences.
struct Variant {
    const char* name;
    bool localetab;
};
// googletest finds this overload through the argument's type and prints the name instead of raw
// bytes.
void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.name;
}

class LocaleTableTest : public TempHomeTest, public ::testing::WithParamInterface<Variant> {
protected:
    const LocaleApi& api()
    {
        // Built once, because the function hands out a reference that must outlive the call.
        static const LocaleApi linked = linkedApi();
        return GetParam().localetab ? localetabApi() : linked;
    }
    bool isLocaletab() const { return GetParam().localetab; }
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // A table left over from other tests in this process would break the checks that expect
        // none.
        api().release();
    }
    void TearDown() override
    {
        api().release();
        TempHomeTest::TearDown();
    }
};

TEST_P(LocaleTableTest, LookupsOfTheRowsAnswerNothingBeforeTheTableIsBuilt)
{
    // Without a table both a known and an unknown LCID give 0. Once it is built, 1118 still gives
    // 0, as its row has no code page, while 1234 gives -1.
    EXPECT_EQ(api().getCodePage(1118), 0);
    EXPECT_EQ(api().getCodePage(1234), 0);
    EXPECT_EQ(api().getUILCID(1033), 0);
    EXPECT_EQ(api().getDefaultChannel(1033), 0);
    EXPECT_EQ(api().getLanguageList(0), nullptr);
    EXPECT_EQ(api().getLanguageList(1), nullptr);
    EXPECT_EQ(api().saveUILanguage(1033), 0);
    // The fixed mappings need no table.
    EXPECT_EQ(api().getLCID(2862), 2057);
    EXPECT_EQ(api().getLanguageCode(2880), "JP");
    EXPECT_EQ(api().getLicenseCode(1041), "Ja");
}

TEST_P(LocaleTableTest, TableHoldsAllRowsWithUiAndChannelLanguagesOfTheKnownSets)
{
    api().create();
    // The fifteen languages a row may name as its UI language. Many rows share one, for example
    // 2052 for both 2052 and 4100.
    const QSet<int> uiLcids = {1028, 1029, 1031, 1033, 1035, 1036, 1040, 1041,
                               1042, 1043, 1049, 1053, 2052, 2070, 3082};
    int rows = 0;
    // There is no call that lists the rows, so each 16-bit value is tried.
    for (int lcid = 0; lcid <= 0xFFFF; ++lcid) {
        // Only -1 means that there is no row; 0 is the code page of a real one.
        if (api().getCodePage(lcid) == -1)
            continue;
        ++rows;
        EXPECT_TRUE(uiLcids.contains(api().getUILCID(lcid))) << lcid;
        const int channels = api().getDefaultChannel(lcid);
        // The check returns a known channel language unchanged and 1033 for others, so an equal
        // result proves that the row names a known one.
        EXPECT_EQ(api().checkDefaultChannel(channels), channels) << lcid;
    }
    EXPECT_EQ(rows, 224);
}

TEST_P(LocaleTableTest, RowsOfEveryKindAnswerTheirFields)
{
    api().create();
    struct Row {
        int lcid, ui, channels, codePage;
    };
    // Spanish for Latin America and Brazilian Portuguese have channels of their own in setupkit.
    // In localetab their rows point to the channels of Spain and Portugal.
    const int es = isLocaletab() ? 3082 : 2058;
    const int ptBr = isLocaletab() ? 2070 : 1046;
    const Row rows[] = {
        {1078, 1033, 2057, 1252},   // Afrikaans - South Africa
        {1118, 1033, 1033, 0},      // Amharic - Ethiopia
        {1279, 1033, 1033, 0},      // HID (Human Interface Device)
        {14337, 1033, 1025, 1256},  // Arabic - U.A.E.
        {2052, 2052, 2052, 936},    // Chinese - People's Republic of China
        {4100, 2052, 18441, 936},   // Chinese - Singapore
        {5124, 1028, 3076, 950},    // Chinese - Macao SAR
        {1054, 1033, 18441, 874},   // Thai
        {15369, 1033, 2057, 0},     // English - Hong Kong SAR
        {12300, 1036, 1036, 0},     // French - Cote d'Ivoire
        {2064, 1053, 1053, 1252},   // Italian - Switzerland
        {1153, 1033, 3081, 1252},   // Maori - New Zealand
        {1046, 2070, ptBr, 1252},   // Portuguese - Brazil
        {2073, 1033, 2057, 0},      // Russian - Moldava
        {2058, es, es, 1252},       // Spanish - Mexico, UI 3082
        {58378, 3082, es, 0},       // Spanish - Latin America
        {21514, 3082, es, 0},       // Spanish - United States
        {1034, 3082, 3082, 1252},   // Spanish - Spain (Traditional Sort)
        {2077, 1053, 1053, 1252},   // Swedish - Finland
    };
    for (const Row& r : rows) {
        // The row for 2058 carries the channel language in its UI field, and that is 2058 in
        // setupkit. Its UI language is 3082 in both libraries, so it is put in here.
        const int ui = r.lcid == 2058 ? 3082 : r.ui;
        EXPECT_EQ(api().getUILCID(r.lcid), ui) << r.lcid;
        EXPECT_EQ(api().getDefaultChannel(r.lcid), r.channels) << r.lcid;
        EXPECT_EQ(api().getCodePage(r.lcid), r.codePage) << r.lcid;
    }
    // An unknown LCID: no UI language, the channels of 1033, no row for the code page.
    EXPECT_EQ(api().getUILCID(1234), 0);
    // The fallbacks differ by call: the channel falls back to 1033 while the UI language stays 0,
    // so a caller can tell an unknown LCID from the latter.
    EXPECT_EQ(api().getDefaultChannel(1234), 1033);
    EXPECT_EQ(api().getCodePage(1234), -1);
}

TEST_P(LocaleTableTest, ListsEndInMinusOneAndLeaveWithTheTable)
{
    api().create();
    // 22 ids in rising order, without 2867 and 2869. setupkit adds two more for its Mexican and
    // Brazilian channels.
    QList<int> ids = {2861, 2862, 2863, 2864, 2865, 2866, 2868, 2870, 2871, 2872, 2873, 2874,
                      2875, 2876, 2877, 2878, 2879, 2880, 2881, 2882, 2883, 2884};
    if (!isLocaletab())
        ids << 2885 << 2886;
    ids << -1;
    // Stops the test here if there is no list, as the next lines read through the pointer.
    ASSERT_NE(api().getLanguageList(0), nullptr);
    EXPECT_EQ(*api().getLanguageList(0), ids);
    // An argument of 7 gives the same list as 0, while 1 selects the short one.
    EXPECT_EQ(*api().getLanguageList(7), ids);
    EXPECT_EQ(*api().getLanguageList(1), (QList<int>{2861, 2872, -1}));
    api().create(); // a rebuild gives the same lists
    // The list is fetched again after the rebuild, since a pointer from before it need not be
    // valid any more.
    EXPECT_EQ(*api().getLanguageList(0), ids);
    api().release();
    EXPECT_EQ(api().getLanguageList(0), nullptr);
    EXPECT_EQ(api().getLanguageList(1), nullptr);
    EXPECT_EQ(api().getCodePage(1118), 0);
    api().release(); // nothing to release: nothing happens
}

TEST_P(LocaleTableTest, DefaultChannelIdsMapBothWays)
{
    struct Id {
        int id, lcid;
        const char* code;
    };
    // Each entry is checked in both directions, so an id and its LCID must lead to each other.
    // These 22 pairs hold in both libraries.
    const Id ids[] = {{2861, 1033, "ENUS"}, {2862, 2057, "ENUK"}, {2863, 1025, "ENSA"},
                      {2864, 18441, "ENSASIA"}, {2865, 3081, "ENAU"}, {2866, 4105, "ENCA"},
                      {2868, 16393, "ENIN"}, {2870, 1036, "FRFR"}, {2871, 2052, "SCCN"},
                      {2872, 1028, "TCTW"}, {2873, 3076, "TCHK"}, {2874, 1031, "DE"},
                      {2875, 1040, "IT"}, {2876, 3082, "ES"}, {2877, 2070, "PT"},
                      {2878, 1053, "SV"}, {2879, 1043, "DU"}, {2880, 1041, "JP"},
                      {2881, 1029, "CZ"}, {2882, 1035, "FI"}, {2883, 1049, "RU"},
                      {2884, 1042, "KO"}};
    for (const Id& i : ids) {
        EXPECT_EQ(api().getLCID(i.id), i.lcid) << i.id;
        EXPECT_EQ(api().getDefaultChannelID(i.lcid), i.id) << i.id;
        EXPECT_EQ(api().getLanguageCode(i.id), i.code) << i.id;
        EXPECT_EQ(api().checkDefaultChannel(i.lcid), i.lcid) << i.id;
    }
    // The two ids without text of their own, and the ids no lookup uses.
    for (int unused : {2861 - 1, 2867, 2869, 2887, 0, -1})
        EXPECT_EQ(api().getLanguageCode(unused), "ENUS") << unused;
    for (int unknown : {2867, 2869, 9999})
        EXPECT_EQ(api().getLCID(unknown), 1033) << unknown;
    // 2861 is the id of 1033, so an unknown language ends at the same channel in either direction.
    EXPECT_EQ(api().getDefaultChannelID(1234), 2861);
    EXPECT_EQ(api().checkDefaultChannel(1234), 1033);
    // Holds in both libraries, although only setupkit has an id of its own for 1046.
    EXPECT_EQ(api().checkDefaultChannel(1046), 1046);
    if (isLocaletab()) {
        EXPECT_EQ(api().getLCID(2885), 1033);
        EXPECT_EQ(api().getLCID(2886), 1033);
        EXPECT_EQ(api().getLanguageCode(2885), "ENUS");
        EXPECT_EQ(api().getLanguageCode(2886), "ENUS");
        // This mapping does not lead back: 1046 gives 2877, and 2877 gives 2070.
        EXPECT_EQ(api().getDefaultChannelID(1046), 2877);
        // 2058 is not a known channel language here, so it falls to 2861 and not to the id of
        // Spain. Its row avoids this by naming 3082.
        EXPECT_EQ(api().getDefaultChannelID(2058), 2861);
        EXPECT_EQ(api().checkDefaultChannel(2058), 1033);
    } else {
        EXPECT_EQ(api().getLCID(2885), 2058);
        EXPECT_EQ(api().getLCID(2886), 1046);
        EXPECT_EQ(api().getLanguageCode(2885), "ESMX");
        EXPECT_EQ(api().getLanguageCode(2886), "PTBR");
        // Here both languages have their own ids, and the mapping leads back to the same LCID.
        EXPECT_EQ(api().getDefaultChannelID(1046), 2886);
        EXPECT_EQ(api().getDefaultChannelID(2058), 2885);
        EXPECT_EQ(api().checkDefaultChannel(2058), 2058);
    }
}

TEST_P(LocaleTableTest, ChainFromALocaleToItsChannelFileCode)
{
    api().create();
    // Three lookups, each fed by the one before: locale to channel language, that to a channel id,
    // and the id to its code. For 4100 this gives 18441, then 2864, then ENSASIA. For 2058
    // setupkit goes over 2885 to ESMX, and localetab over 3082 and 2876 to ES.
    auto chain = [this](int lcid) {
        const int channels = api().checkDefaultChannel(api().getDefaultChannel(lcid));
        return api().getLanguageCode(std::uint32_t(api().getDefaultChannelID(channels)));
    };
    EXPECT_EQ(chain(2058), isLocaletab() ? "ES" : "ESMX");
    EXPECT_EQ(chain(1046), isLocaletab() ? "PT" : "PTBR");
    EXPECT_EQ(chain(4100), "ENSASIA");
    // The unknown locale becomes 1033 at the first step and then runs like a known one, to 2861
    // and ENUS.
    EXPECT_EQ(chain(1234), "ENUS");
}

TEST_P(LocaleTableTest, LicenseCodes)
{
    // No table is built here, so the codes come from a fixed mapping. 1046 and 2070 share one
    // code, and 0 shows that a value without a code of its own gives En.
    const std::pair<int, const char*> codes[] = {
        {1028, "ZhTw"}, {1029, "Cz"}, {1031, "De"}, {1035, "Fi"}, {1036, "Fr"},
        {1040, "It"},   {1041, "Ja"}, {1042, "Ko"}, {1043, "Nl"}, {1046, "Pt"},
        {2070, "Pt"},   {1049, "Ru"}, {1053, "Sv"}, {2052, "ZhCn"}, {3082, "Es"},
        {1033, "En"},   {2057, "En"}, {0, "En"}};
    for (const auto& [lcid, code] : codes)
        EXPECT_EQ(api().getLicenseCode(std::uint32_t(lcid)), code) << lcid;
    // localetab has no case for 2058 and gives English, although the UI language in its table for
    // that locale is 3082, whose code is Es.
    EXPECT_EQ(api().getLicenseCode(2058), isLocaletab() ? "En" : "Es");
}

TEST_P(LocaleTableTest, SavesWriteIntoAnExistingSettingsKeyOnly)
{
    using namespace platform::registry;
    const QString settings = QStringLiteral("Software\\Zemtu\\Zemtu2\\Settings");
    api().create();
    // No Settings key: nothing is written, nothing created.
    EXPECT_EQ(api().saveUILanguage(1046), 0);
    EXPECT_EQ(api().saveSearchCountry(1046), 0);
    // Opening does not create a key, so this would notice one that the saves had made.
    EXPECT_FALSE(Key::open(Root::CurrentUser, settings).has_value());

    ASSERT_TRUE(Key::create(Root::CurrentUser, settings).has_value());
    // The UI language of the row is saved and returned, not the LCID passed in, so 1046 gives
    // 2070.
    EXPECT_EQ(api().saveUILanguage(1046), 2070);
    EXPECT_EQ(api().saveSearchCountry(1046), 2926);
    EXPECT_EQ(api().saveSearchLanguage(1046), 2823);
    // Zero is none of the expected values, so a read that leaves its variable alone cannot pass.
    std::uint32_t ui = 0, country = 0, language = 0;
    auto key = Key::open(Root::CurrentUser, settings);
    ASSERT_TRUE(key.has_value());
    // The returned numbers must also be the stored ones, so each is read back under its value
    // name.
    EXPECT_TRUE(key->readDword(QStringLiteral("Current Language"), ui));
    EXPECT_TRUE(key->readDword(QStringLiteral("SearchEngineCountry"), country));
    EXPECT_TRUE(key->readDword(QStringLiteral("SearchEngineLanguage"), language));
    EXPECT_EQ(ui, 2070u);
    EXPECT_EQ(country, 2926u);
    EXPECT_EQ(language, 2823u);
    // An LCID without a row saves the values of the 1033 row.
    EXPECT_EQ(api().saveSearchCountry(1234), 2926);
    EXPECT_EQ(api().saveSearchLanguage(1234), 2807);
    EXPECT_EQ(api().saveUILanguage(1234), 1033);
}

// Each test of the fixture runs once per library. The generated names may hold only letters,
// digits and underscores and must differ, which also binds the names given here.
INSTANTIATE_TEST_SUITE_P(Libraries, LocaleTableTest,
                         ::testing::Values(Variant{"setupkit", false}, Variant{"localetab", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
