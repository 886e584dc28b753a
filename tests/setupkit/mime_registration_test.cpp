// The file-type registration, checked with the desktop's own tools, and zemtuconfig run as
// the program starts it.
#include "setupkit/install.h"

#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace {

// The -1 stands until a program has ended by itself, so a check for exit code 0 also fails for one
// that could not be started, ran too long or crashed.
struct Run {
    int exitCode = -1;
    QByteArray output;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    Run r;
    // False after 60 seconds, and also when the program never started. The second wait lets a
    // killed process end before p is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = p.readAllStandardOutput().trimmed();
    return r;
}

// The pointer leads into the string's own buffer, so it is good only while s lives unchanged.
const char16_t* u16(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

class MimeRegistrationTest : public TempHomeTest {
protected:
    QString desktopFile() { return home().dataHome() + "/applications/zemtu.desktop"; }
    QString packageFile() { return home().dataHome() + "/mime/packages/zemtu.xml"; }
    QByteArray desktopText() { return testsupport::readFile(desktopFile()); }

    // Writes a small document under the given name and asks the desktop for its type. The answer
    // is empty if the tool cannot be run.
    QString fileType(const QString& name)
    {
        const QString path = home().path(name);
        testsupport::writeFile(path, "<?xml version=\"1.0\"?>\n<zemtuml/>\n");
        return QString::fromUtf8(run("xdg-mime", {"query", "filetype", path}).output);
    }
    QString defaultHandler()
    {
        return QString::fromUtf8(run("xdg-mime", {"query", "default", "application/x-zemtu"}).output);
    }
    // The first Exec line without its five-character key, with the file's escapes left as they
    // are; empty if there is no such line.
    QByteArray execLine()
    {
        for (const QByteArray& line : desktopText().split('\n')) {
            if (line.startsWith("Exec="))
                return line.mid(5);
        }
        return {};
    }
    // Takes a line with the word anywhere in it, so a leftover of an earlier registration shows as
    // a second entry and the comparison with a one-entry list fails.
    QList<QByteArray> subscriberLines()
    {
        QList<QByteArray> lines;
        for (const QByteArray& line : desktopText().split('\n')) {
            if (line.contains("Subscriber"))
                lines << line;
        }
        return lines;
    }
    bool nothingRegistered()
    {
        return !QFileInfo::exists(desktopFile()) && !QFileInfo::exists(packageFile());
    }
};

TEST_F(MimeRegistrationTest, RegistrationMakesTheDesktopHandTheDocumentsToTheProgram)
{
    ASSERT_EQ(Install_writeMimeReg(u"/opt/zemtu/bin/", u"2.6"), 0);

    EXPECT_EQ(run("desktop-file-validate", {desktopFile()}).exitCode, 0);
    // One trailing separator dropped; the document's path in place of the field code.
    EXPECT_EQ(execLine(), "\"/opt/zemtu/bin/zemtu\" /e %f");
    // The line breaks on both sides pin the whole line: a longer key or a second type in the list
    // would not match.
    EXPECT_TRUE(desktopText().contains("\nMimeType=application/x-zemtu;\n"));
    EXPECT_EQ(fileType("feeds.zemtu"), "application/x-zemtu");
    EXPECT_EQ(defaultHandler(), "zemtu.desktop");
    EXPECT_EQ(subscriberLines(), QList<QByteArray>{"X-ZemtuSubscriber=2.6"});
}

TEST_F(MimeRegistrationTest, FolderWithCharactersTheDesktopTreatsSpeciallyIsQuoted)
{
    // Take the backslash before dir: the Exec quoting makes it two, the file's escaping four. A
    // quote gets one backslash, which then becomes two. The percent sign is doubled once and gets
    // no backslash.
    ASSERT_EQ(Install_writeMimeReg(u"/opt/my \"apps\" $HOME `x` 100% \\dir", u"2.5"), 0);
    EXPECT_EQ(run("desktop-file-validate", {desktopFile()}).exitCode, 0);
    // Exec quoting (\" \$ \` \\ and %%), then the desktop file's own escaping of backslashes.
    EXPECT_EQ(execLine(), "\"/opt/my \\\\\"apps\\\\\" \\\\$HOME \\\\`x\\\\` 100%% \\\\\\\\dir/zemtu\" /e %f");
}

TEST_F(MimeRegistrationTest, BadArgumentsFailAndWriteNothing)
{
    EXPECT_EQ(Install_writeMimeReg(nullptr, u"2.6"), -1);
    EXPECT_EQ(Install_writeMimeReg(u"", u"2.6"), -1);
    EXPECT_EQ(Install_writeMimeReg(u"/opt/a\nb", u"2.6"), -1);
    EXPECT_EQ(Install_writeMimeReg(u"/opt/zemtu", u"2.6\n[Desktop Entry]"), -1);
    // Kept in a variable because u16 points into it. With the slash it has 1101 characters, too
    // many to be accepted.
    const QString longFolder = "/" + QString(1100, 'a');
    EXPECT_EQ(Install_writeMimeReg(u16(longFolder), u"2.6"), -1);
    EXPECT_TRUE(nothingRegistered());
}

TEST_F(MimeRegistrationTest, ARegistrationThatCannotWriteItsFilesFails)
{
    // A file where the MIME folder must be.
    ASSERT_TRUE(testsupport::writeFile(home().dataHome() + "/mime", "x"));
    // packages/zemtu.xml cannot be made below a plain file, and the call has to report that.
    EXPECT_EQ(Install_writeMimeReg(u"/opt/zemtu", u"2.6"), -1);
}

TEST_F(MimeRegistrationTest, RepeatedRegistrationsLeaveOnlyTheLastVersion)
{
    for (const char16_t* version : {u"2.0", u"2.1", u"2.5", u"2.6"})
        ASSERT_EQ(Install_writeMimeReg(u"/opt/zemtu", version), 0);
    EXPECT_EQ(subscriberLines(), QList<QByteArray>{"X-ZemtuSubscriber=2.6"});
}

TEST_F(MimeRegistrationTest, RemovalTakesBackTypeHandlerAndChoiceButKeepsOtherChoices)
{
    ASSERT_EQ(Install_writeMimeReg(u"/opt/zemtu", u"2.6"), 0);
    // Puts a choice that has nothing to do with the program into mimeapps.list, which the removal
    // must leave there.
    ASSERT_EQ(run("xdg-mime", {"default", "other.desktop", "text/plain"}).exitCode, 0);

    EXPECT_EQ(Install_deleteMimeReg(), 0);
    EXPECT_TRUE(nothingRegistered());
    EXPECT_NE(fileType("feeds.zemtu"), "application/x-zemtu");
    const QByteArray choices = testsupport::readFile(home().configHome() + "/mimeapps.list");
    EXPECT_FALSE(choices.contains("zemtu")) << choices.toStdString();
    EXPECT_TRUE(choices.contains("text/plain=other.desktop")) << choices.toStdString();
    // Nothing left to remove: still runs to its end.
    EXPECT_EQ(Install_deleteMimeReg(), 0);
}

// zemtuconfig lies beside the program: here beside the test executables.
class ZemtuConfigTest : public MimeRegistrationTest {
protected:
    int runTool(const QStringList& arguments)
    {
        // The tool is a process of its own with this process's environment, so its registration
        // lands in the home the checks read.
        return run(QCoreApplication::applicationDirPath() + "/zemtuconfig", arguments).exitCode;
    }
};

TEST_F(ZemtuConfigTest, SwitchSWithAVersionRegistersTheToolsOwnFolder)
{
    for (const QString& sw : {QStringLiteral("/s"), QStringLiteral("-S")}) {
        ASSERT_EQ(runTool({sw, "2.5"}), 0);
        EXPECT_EQ(execLine(), ("\"" + QCoreApplication::applicationDirPath() + "/zemtu\" /e %f").toUtf8());
        EXPECT_EQ(subscriberLines(), QList<QByteArray>{"X-ZemtuSubscriber=2.5"});
        EXPECT_EQ(fileType("feeds.zemtu"), "application/x-zemtu");
        // Clears the first round's registration, so that the second spelling of the switch has to
        // register by itself.
        ASSERT_EQ(Install_deleteMimeReg(), 0);
    }
}

TEST_F(ZemtuConfigTest, ArgumentsWithoutAValueAfterSRegisterNothing)
{
    // In order: no value, another switch, the value before the switch, a value that starts with a
    // dash, a switch in between, no arguments, a bare slash.
    const QList<QStringList> cases = {
        {"/s"}, {"/x", "2.5"}, {"2.5", "/s"}, {"/s", "-2.5"}, {"/s", "/x", "2.5"}, {}, {"/"}};
    for (const QStringList& arguments : cases) {
        EXPECT_EQ(runTool(arguments), 0) << arguments.join(' ').toStdString();
        EXPECT_TRUE(nothingRegistered()) << arguments.join(' ').toStdString();
    }
}

TEST_F(ZemtuConfigTest, EverySWithItsValueRunsTheRegistration)
{
    ASSERT_EQ(runTool({"/s", "2.5", "/s", "2.6"}), 0);
    EXPECT_EQ(subscriberLines(), QList<QByteArray>{"X-ZemtuSubscriber=2.6"});
    // A value without a switch before it is dropped; the next /s takes the next value.
    ASSERT_EQ(runTool({"/s", "2.7", "2.8", "/s", "2.9"}), 0);
    EXPECT_EQ(subscriberLines(), QList<QByteArray>{"X-ZemtuSubscriber=2.9"});
}

} // namespace
