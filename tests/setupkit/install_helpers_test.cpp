// Instance checks and the small setup helpers, through the exports.
#include "setupkit/install.h"
#include "setupkit/kavano.h"
#include "setupkit/machine_identity.h"

#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "tests/support/temp_home.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>

#include <cstdlib>
#include <map>

namespace {

// Calls the install exports inside a temporary home and checks both their answers and what they
// leave behind: lock files, a registry value and filled buffers. The language cases swap the
// process environment for the length of one scope, because the answer depends on it and on the
// shared locale table. The hardware cases go one level deeper and run the identity query over a
// folder of small text files written by each test.
class InstanceCheckTest : public TempHomeTest {};

TEST_F(InstanceCheckTest, FirstCheckMarksThisProcessAndASecondAnswersTrue)
{
    // The order matters: the first call leaves the mark that the second one finds, even though
    // both come from the same process.
    EXPECT_FALSE(Install_LocalAppInstanceExists());
    EXPECT_TRUE(Install_LocalAppInstanceExists());
    EXPECT_TRUE(QFile::exists(home().runtimeDir() + "/lZemtu2SingleInstance.lock"));
}

TEST_F(InstanceCheckTest, AnotherRunningProcessOfThisUserCounts)
{
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    // The process id is only valid once the process has started, and the mark below is built from
    // it.
    ASSERT_TRUE(other.waitForStarted());
    // Five lines: process id, program name, host name, machine id and boot id. They describe the
    // sleep process on this machine in this boot, so the mark belongs to a process that is really
    // alive.
    const QByteArray lock = QByteArray::number(other.processId()) + "\nsleep\n"
                            + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId()
                            + '\n' + QSysInfo::bootUniqueId() + '\n';
    ASSERT_TRUE(testsupport::writeFile(home().runtimeDir() + "/gZemtu2SingleInstance.lock", lock));
    EXPECT_TRUE(Install_GlobalAppInstanceExists());
    other.kill();
    // A killed child keeps its process id until its parent has waited for it. Without this wait
    // the next check could still find the process.
    other.waitForFinished();
    // The mark of a process that ended is not a running instance.
    EXPECT_FALSE(Install_GlobalAppInstanceExists());
}

TEST_F(InstanceCheckTest, AMarkThatCannotBeMadeCountsAsRunning)
{
    // The owner keeps full access, so plain writing would still work. What sets this folder apart
    // is that other users may enter and write it too.
    ASSERT_TRUE(QFile::setPermissions(home().runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                               | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    EXPECT_TRUE(Install_LocalAppInstanceExists());
}

class InstallHelpersTest : public TempHomeTest {};

TEST_F(InstallHelpersTest, UninstallStringNamesThePackageManagersRemoval)
{
    EXPECT_TRUE(Install_CreateUninstallString());
    // The result above says nothing about where the text went, so it is read back from the current
    // user's key.
    auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                             QStringLiteral("Software\\Zemtu\\Zemtu2\\Uninstall"));
    ASSERT_TRUE(key.has_value());
    QString text;
    EXPECT_TRUE(key->readString(QStringLiteral("UninstallString"), text));
    EXPECT_EQ(text, "apt-get remove zemtu");
}

TEST_F(InstallHelpersTest, DesktopFolderFillsTheWholeBuffer)
{
    char16_t buffer[260];
    // The filler makes each unit the call leaves alone visible to the loop below.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_EQ(Install_GetCommonDesktopDirectory(buffer), 0);
    const QString expected = home().home() + "/Desktop";
    // This conversion has no length and stops at the first zero, so it also depends on the path
    // being terminated.
    EXPECT_EQ(QString::fromUtf16(buffer), expected);
    // Starts at the terminator itself. With a path of 20 units, units 20 to 259 must all be zero.
    for (qsizetype i = expected.size(); i < 260; ++i)
        ASSERT_EQ(buffer[i], u'\0') << i;
    EXPECT_EQ(Install_GetCommonDesktopDirectory(nullptr), -1);
}

using Vars = std::map<const char*, const char*>;

// Sets the locale variables for one case and restores them afterwards.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const Vars& values)
    {
        // All five are cleared before any is set, so a case sees only the variables it names and
        // not those of the machine running the tests. A variable outside this list would be set
        // but not restored.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"}) {
            const char* old = std::getenv(name);
            // The text is copied because the pointer from getenv may not survive a later change to
            // the environment. An empty optional means the variable was not set, which differs
            // from being set to empty text.
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values)
            ::setenv(name, value, 1);
    }
    ~LocaleEnvironment()
    {
        // A variable that did not exist before is removed again instead of being left with empty
        // text.
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    // The names are kept as bare pointers, which works because they point to string literals.
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST(InstallUILanguage, ChoosesBetweenUiLanguageAndLocaleByPrimaryLanguage)
{
    struct Case {
        std::map<const char*, const char*> env;
        int expected;
    };
    // The primary language is the low ten bits of an LCID. 1028 gives 4 and 1033 gives 9, so they
    // differ; 1033 and 2057 both give 9, so they count as one language. The expected value is the
    // UI language of the row looked up, which is why pt_BR ends at 2070 and es_AR at 3082.
    const Case cases[] = {
        // UI 1028 and LCID 1033: different languages, the UI language is looked up.
        {{{"LC_MESSAGES", "zh_TW.UTF-8"}, {"LANG", "en_US.UTF-8"}}, 1028},
        // UI 1033 and LCID 2057: one language, the locale is looked up (its UI is 1033).
        {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}, 1033},
        {{{"LANG", "pt_BR.UTF-8"}}, 2070},
        {{{"LANG", "es_AR.UTF-8"}}, 3082},
        {{{"LANG", "de_AT.UTF-8"}}, 1031},
        {{{"LC_ALL", "zh_SG.UTF-8"}}, 2052},
        {{{"LANGUAGE", "ja:en"}, {"LANG", "en_US.UTF-8"}}, 1041},
        // LANGUAGE does not count in the C locale; nothing known gives 1033.
        {{{"LANGUAGE", "ja"}, {"LC_ALL", "C.UTF-8"}}, 1033},
        {{{"LANG", "xx_YY.UTF-8"}}, 1033},
        {{}, 1033},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so the old values are back before the next case saves
        // them.
        LocaleEnvironment env(c.env);
        // The last case has no variables, and reading the first entry of an empty map is
        // undefined, hence the check.
        EXPECT_EQ(Install_GetUILanguageID(), c.expected) << (c.env.empty() ? "" : c.env.begin()->second);
    }
}

TEST(InstallUILanguage, TableTheProgramBuiltStays)
{
    Kavano_CreateLCIDTable();
    // The pointer is kept to compare identity later, not content: a table that was released and
    // rebuilt could hold equal lists.
    QList<int>* list = Kavano_getLanguageList(0);
    ASSERT_NE(list, nullptr);
    {
        LocaleEnvironment env(Vars{{"LANG", "fr_CA.UTF-8"}});
        EXPECT_EQ(Install_GetUILanguageID(), 1036);
    }
    // The language query used the existing table and neither replaced nor released it.
    EXPECT_EQ(Kavano_getLanguageList(0), list);
    Kavano_ReleaseLCIDTable();
    LocaleEnvironment env(Vars{{"LANG", "ko_KR.UTF-8"}});
    EXPECT_EQ(Install_GetUILanguageID(), 1042);
    // With no table beforehand the query still finds Korean, yet leaves no table behind.
    EXPECT_EQ(Kavano_getLanguageList(0), nullptr);
}

TEST(InstallHardware, NullBufferAnswers65535AndTheRealQueryFillsBoth)
{
    // Only the first unit gets the filler, the other 50 start as zero.
    char16_t vendor[51] = {u'#'};
    char16_t model[51] = {u'#'};
    EXPECT_EQ(Install_GetHardwareVendorAndModel(nullptr, model), 65535u);
    EXPECT_EQ(Install_GetHardwareVendorAndModel(vendor, nullptr), 65535u);
    // The call with a null vendor must fail before it writes anything to the other buffer.
    EXPECT_EQ(model[0], u'#');
    ASSERT_EQ(Install_GetHardwareVendorAndModel(vendor, model), 0u);
    // The same answer as the query over this machine's DMI tables.
    setupkit::MachineIdentity identity;
    setupkit::queryMachineIdentity(identity);
    // The buffers have 51 units, 50 for text and one for the closing zero, so longer texts are
    // compared by their first 50.
    EXPECT_EQ(QString::fromUtf16(vendor), identity.vendor.left(50));
    EXPECT_EQ(QString::fromUtf16(model), identity.model.left(50));
}

// The query itself, compiled into the tests, over a DMI folder of their own.
class MachineIdentityTest : public TempHomeTest {
protected:
    void TearDown() override
    {
        // The folder setting is not part of the test object and would outlive it, so it is
        // replaced before the base class ends the temporary home.
        platform::setDmiFolderForTesting(QString());
        TempHomeTest::TearDown();
    }
    setupkit::MachineIdentity query(const std::map<QString, QByteArray>& files)
    {
        const QString folder = home().path("dmi");
        // An existing folder is kept with its contents, so files from an earlier query in the same
        // test stay unless they are written again.
        QDir().mkpath(folder);
        for (const auto& [name, text] : files)
            testsupport::writeFile(folder + '/' + name, text);
        platform::setDmiFolderForTesting(folder);
        setupkit::MachineIdentity identity;
        // Zero is expected even when no file was given; missing data shows in the texts, not in
        // the result.
        EXPECT_EQ(setupkit::queryMachineIdentity(identity), 0);
        return identity;
    }
};

TEST_F(MachineIdentityTest, FieldsAreTrimmedAndEmptyOnesReadUnknown)
{
    // Blanks and line ends go from both ends while the inner space stays. A product name of one
    // line end trims to nothing and becomes UNKNOWN.
    auto id = query({{"sys_vendor", "  Acme Computers \n"}, {"product_name", "\n"}, {"product_serial", "SECRET"}});
    EXPECT_EQ(id.vendor, "Acme Computers");
    EXPECT_EQ(id.model, "UNKNOWN");
}

TEST_F(MachineIdentityTest, UnknownVendorIsTakenFromTheBaseBoard)
{
    // A vendor of blanks only counts as unknown, which is what lets the board's text take its
    // place.
    auto id = query({{"sys_vendor", " \n"}, {"product_name", "Box 9\n"}, {"board_vendor", "Board Works\n"}});
    EXPECT_EQ(id.vendor, "Board Works");
    EXPECT_EQ(id.model, "Box 9");
    // A board without a manufacturer text leaves the vendor unknown.
    id = query({{"sys_vendor", ""}, {"board_vendor", "\n"}});
    EXPECT_EQ(id.vendor, "UNKNOWN");
}

TEST_F(MachineIdentityTest, MachineWithoutProductRecordReadsNoData)
{
    // NoData means there was no record at all, UNKNOWN that a record had no text.
    auto id = query({});
    EXPECT_EQ(id.vendor, "NoData");
    EXPECT_EQ(id.model, "NoData");
    id = query({{"board_vendor", "Board Works\n"}});
    // The board replaces a missing vendor as well as an empty one, but the model has no such
    // second source.
    EXPECT_EQ(id.vendor, "Board Works");
    EXPECT_EQ(id.model, "NoData");
}

TEST(MachineIdentityCopy, TextsAreCutToFiftyCharactersNeverInsideAPair)
{
    char16_t buffer[51];
    setupkit::copyCut(QString(80, 'v'), buffer, 50);
    EXPECT_EQ(QString::fromUtf16(buffer), QString(50, 'v'));
    // 49 letters and one character of two units make 51. A cut at 50 would keep half of the pair,
    // so the copy stops at 49.
    const QString pairAtTheEdge = QString(49, 'v') + QString::fromUtf8("\xF0\x9F\x98\x80");
    setupkit::copyCut(pairAtTheEdge, buffer, 50);
    EXPECT_EQ(QString::fromUtf16(buffer), QString(49, 'v'));
    // The buffer still holds 49 letters from the copy before, so this also shows that the zero is
    // written right behind the short text.
    setupkit::copyCut(QStringLiteral("short"), buffer, 50);
    EXPECT_EQ(QString::fromUtf16(buffer), "short");
}

} // namespace
