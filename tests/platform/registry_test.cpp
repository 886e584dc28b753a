/*
 * Checks a store of keys and typed values that is kept as a text file in the user's config folder.
 * Writes go through a Key from Key::create(), while Key::open() gives a read-only one; both follow
 * changes made on disk, and a write merges with what the file holds at that moment. A Batch
 * gathers one thread's writes and commits them when it ends. Further tests cover damaged,
 * unreadable and unwritable files, whose reports are collected once through the take functions.
 * The machine-wide root takes no writes and answers with facts about the system.
 */
#include "platform/registry.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_home.h"

#include "zemtu_build_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::registry;

namespace {

const QString kKey = QStringLiteral("Software\\Zemtu\\Zemtu2\\RSS");

// Opens the key for writing and creates it if needed. Calling it again for the same path keeps the
// values already there, which the tests rely on to get a second Key.
Key createKey(const QString& path = kKey)
{
    std::optional<Key> k = Key::create(Root::CurrentUser, path);
    EXPECT_TRUE(k.has_value());
    return *k;
}

mode_t modeOf(const QString& path)
{
    // Zeroed first, so a file that does not exist yields mode 0, which matches none of the modes
    // expected in the tests.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

QStringList brokenFilesBeside(const QString& file)
{
    const QFileInfo fi(file);
    // Gives bare file names, not paths; callers put the folder in front again.
    return QDir(fi.absolutePath()).entryList({fi.fileName() + ".broken-*"}, QDir::Files);
}

} // namespace

using Registry = TempHomeTest;

TEST_F(Registry, FileLivesInConfigHomeUserOnly)
{
    EXPECT_EQ(currentUserFile(), home().configHome() + "/Zemtu/Zemtu2.conf");
    // Opening creates nothing: before the first create there is no such key.
    EXPECT_FALSE(Key::open(Root::CurrentUser, kKey).has_value());
    Key k = createKey();
    ASSERT_TRUE(k.writeDword("MAXAMT", 200));
    EXPECT_EQ(modeOf(currentUserFile()), 0600u);
    EXPECT_EQ(modeOf(home().configHome() + "/Zemtu"), 0700u);
    // a file made readable by others is put back to user-only by the next write
    ::chmod(QFile::encodeName(currentUserFile()).constData(), 0644);
    ASSERT_TRUE(k.writeDword("MAXAMT", 300));
    EXPECT_EQ(modeOf(currentUserFile()), 0600u);
}

TEST_F(Registry, TypedValuesRoundTrip)
{
    // Each text strains the file format in its own way: characters that are syntax in the file,
    // line breaks, pairs of surrogates, single surrogates and control characters that plain UTF-8
    // text cannot carry or would garble, great length, and a null string.
    const QString texts[] = {
        QStringLiteral("plain"),
        QStringLiteral("a=b [section] ; not a comment # either"),
        QStringLiteral("line one\nline two\r\n\ttabbed \\ back \"quoted\""),
        QString::fromUtf8("中文 Čeština \xF0\x9F\x98\x80 \xF0\x90\x8D\x88"), // outside the BMP too
        QString(QChar(0xD800)) + "lone surrogate" + QChar(0xDC00) + QChar(0x01) + QChar(0x7f),
        QString(100000, QChar('x')),
        QString(),
    };
    QByteArray binary;
    // All byte values from 0 to 255, so a zero byte must not cut the data short.
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    {
        Key k = createKey();
        for (int i = 0; i < int(std::size(texts)); ++i)
            ASSERT_TRUE(k.writeString(QStringLiteral("text%1").arg(i), texts[i]));
        ASSERT_TRUE(k.writeDword("zero", 0));
        ASSERT_TRUE(k.writeDword("max", 0xffffffffu));
        ASSERT_TRUE(k.writeBinary("blob", binary));
        ASSERT_TRUE(k.writeBinary("empty blob", QByteArray()));
        // The empty name stands for the key's default value.
        ASSERT_TRUE(k.writeString("", "the default value"));
        ASSERT_TRUE(k.writeString("name with = and \" and [x]", "v"));
    }
    // a fresh read of the file (another Key, after the file changed on disk)
    std::optional<Key> k = Key::open(Root::CurrentUser, kKey);
    ASSERT_TRUE(k);
    for (int i = 0; i < int(std::size(texts)); ++i) {
        // Prefilled so that a read that reports success without filling it is noticed, above all
        // for the empty text.
        QString out = "unset";
        ASSERT_TRUE(k->readString(QStringLiteral("text%1").arg(i), out)) << i;
        EXPECT_EQ(out, texts[i].isNull() ? QString("") : texts[i]) << i;
    }
    std::uint32_t d = 1;
    EXPECT_TRUE(k->readDword("zero", d));
    EXPECT_EQ(d, 0u);
    EXPECT_TRUE(k->readDword("max", d));
    // The largest 32-bit value must not come back negative or clipped.
    EXPECT_EQ(d, 0xffffffffu);
    QByteArray b;
    EXPECT_TRUE(k->readBinary("blob", b));
    EXPECT_EQ(b, binary);
    EXPECT_TRUE(k->readBinary("empty blob", b));
    EXPECT_TRUE(b.isEmpty());
    QString s;
    EXPECT_TRUE(k->readString("", s));
    EXPECT_EQ(s, "the default value");
    EXPECT_TRUE(k->readString("name with = and \" and [x]", s));
    // typed reads refuse another type; value() shows any
    EXPECT_FALSE(k->readDword("text0", d));
    EXPECT_FALSE(k->readString("zero", s));
    // value() finds the entry that readString() refused, and tells its type.
    ASSERT_TRUE(k->value("zero"));
    EXPECT_EQ(k->value("zero")->type, ValueType::Dword);
    EXPECT_FALSE(k->value("missing"));
}

TEST_F(Registry, NamesCompareCaseInsensitivelyAndKeepFirstSpelling)
{
    Key k = createKey("Software\\Zemtu\\Zemtu2\\Settings");
    ASSERT_TRUE(k.writeDword("Current Language", 1028));
    ASSERT_TRUE(k.writeDword("CURRENT LANGUAGE", 2052)); // same value, replaced
    // Slashes and backslashes both separate the parts of a path, and may be mixed.
    std::optional<Key> other = Key::open(Root::CurrentUser, "software/ZEMTU/zemtu2\\settings");
    ASSERT_TRUE(other);
    std::uint32_t d = 0;
    ASSERT_TRUE(other->readDword("current language", d));
    EXPECT_EQ(d, 2052u);
    // One entry only: the second write replaced the number (1028 by 2052) but left the name as
    // first spelled.
    EXPECT_EQ(other->valueNames(), QStringList{"Current Language"});
    // sub-keys: enumeration from the parent keeps their spelling; a key written in another
    // case is the same key
    createKey("Software\\Zemtu\\Zemtu2\\RSS");
    createKey("SOFTWARE\\zemtu\\ZEMTU2\\rss\\Deep");
    std::optional<Key> parent = Key::open(Root::CurrentUser, "Software\\Zemtu\\Zemtu2");
    ASSERT_TRUE(parent); // exists because keys below it do
    // Direct children only, in the order they were created; Deep, one level further down, is not
    // listed.
    EXPECT_EQ(parent->subKeyNames(), (QStringList{"Settings", "RSS"}));
    const QByteArray file = testsupport::readFile(currentUserFile());
    // The closing bracket is part of the search, so the header of RSS\Deep is not counted too.
    EXPECT_EQ(file.count("[Software\\Zemtu\\Zemtu2\\RSS]"), 1);
    // The new key was asked for in another case, yet its header takes over the spelling its
    // parents already had.
    EXPECT_TRUE(file.contains("[Software\\Zemtu\\Zemtu2\\RSS\\Deep]"));
}

TEST_F(Registry, DeleteValueAndKeyTree)
{
    Key k = createKey();
    ASSERT_TRUE(k.writeDword("a", 1));
    ASSERT_TRUE(k.writeDword("b", 2));
    createKey(kKey + "\\Child");
    EXPECT_TRUE(k.deleteValue("A"));
    EXPECT_FALSE(k.deleteValue("a")); // already gone
    EXPECT_EQ(k.valueNames(), QStringList{"b"});
    // Deletes the keys below it as well, and finds the key in any case; a second delete answers
    // false.
    EXPECT_TRUE(deleteKey(Root::CurrentUser, "software\\zemtu\\zemtu2\\rss"));
    EXPECT_FALSE(Key::open(Root::CurrentUser, kKey));
    EXPECT_FALSE(Key::open(Root::CurrentUser, kKey + "\\Child"));
    EXPECT_FALSE(deleteKey(Root::CurrentUser, kKey));
    // a Key opened for reading takes no writes
    createKey();
    std::optional<Key> ro = Key::open(Root::CurrentUser, kKey);
    ASSERT_TRUE(ro);
    EXPECT_FALSE(ro->writeDword("x", 1));
}

TEST_F(Registry, WritersInOtherProcessesKeepEachOthersValues)
{
    // A value written before the fork, to show that no writer starts over from an empty file.
    createKey().writeDword("before", 7);
    constexpr int kWriters = 3;
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::optional<Key> k = Key::create(Root::CurrentUser, kKey);
            // The child gathers its result in a flag and reports it as exit code: a failed
            // assertion there would stay in the child's own memory. It leaves through _exit(),
            // which skips the test program's normal cleanup in the child.
            bool ok = bool(k);
            for (int i = 0; ok && i < kValues; ++i)
                ok = k->writeDword(QStringLiteral("w%1_%2").arg(w).arg(i), std::uint32_t(i));
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // this process writes at the same time
    Key mine = createKey();
    for (int i = 0; i < kValues; ++i)
        ASSERT_TRUE(mine.writeString(QStringLiteral("parent_%1").arg(i), "x"));
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child must have ended by itself with code 0; death by a signal counts as failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::optional<Key> k = Key::open(Root::CurrentUser, kKey);
    ASSERT_TRUE(k);
    // One value from before, 40 from each of the three children and 40 from this process: 1 + 40 *
    // 4 = 161. A smaller number means that one writer overwrote another's values.
    EXPECT_EQ(k->valueNames().size(), 1 + kValues * (kWriters + 1));
    std::uint32_t d = 0;
    EXPECT_TRUE(k->readDword("w2_39", d));
    EXPECT_EQ(d, 39u);
    // The lock that orders the writers must not remain once they are done.
    EXPECT_FALSE(QFileInfo::exists(currentUserFile() + ".lock"));
}

TEST_F(Registry, KeysOfOneProcessSeeChangesMadeOnDisk)
{
    Key k = createKey();
    ASSERT_TRUE(k.writeDword("MAXAMT", 200));
    std::uint32_t d = 0;
    ASSERT_TRUE(k.readDword("MAXAMT", d));
    // another program rewrites the file; our next read and our next write both see it
    QByteArray edited = testsupport::readFile(currentUserFile());
    // Numbers are stored as eight hex digits: 000000c8 is 200, 00000064 is 100.
    edited.replace("000000c8", "00000064");
    // A line at the end belongs to the last header in the file, here the only key.
    edited.append("\"Added\"=dword:00000005\n");
    ASSERT_TRUE(testsupport::writeFile(currentUserFile() + ".new", edited));
    // A rename puts the new file in place in one step, so a reader meets the old or the new
    // content, never a half-written one.
    ASSERT_TRUE(::rename(QFile::encodeName(currentUserFile() + ".new").constData(),
                         QFile::encodeName(currentUserFile()).constData()) == 0);
    ASSERT_TRUE(k.readDword("MAXAMT", d));
    EXPECT_EQ(d, 100u);
    ASSERT_TRUE(k.writeDword("Mine", 1));
    // Read after our own write: had that write used values remembered from earlier, "Added" would
    // be gone from the file.
    EXPECT_TRUE(k.readDword("added", d));
    EXPECT_EQ(d, 5u);
}

TEST_F(Registry, BatchWritesOnceAndReadsItsOwnWrites)
{
    createKey().writeDword("kept", 1);
    {
        // The writes wait in the batch until this block ends; its destructor commits them.
        Batch batch;
        Key k = createKey(kKey + "\\Reports");
        ASSERT_TRUE(k.writeDword("colA", 3));
        ASSERT_TRUE(k.writeString("text", "t"));
        std::uint32_t d = 0;
        EXPECT_TRUE(k.readDword("cola", d)); // this thread sees its pending writes
        EXPECT_EQ(d, 3u);
        EXPECT_FALSE(testsupport::readFile(currentUserFile()).contains("colA")); // not yet written
        // someone else writes meanwhile; the commit must not lose it
        QByteArray file = testsupport::readFile(currentUserFile());
        // The Reports key is not in the file yet, so this line falls under RSS and shows up there
        // beside "kept".
        file.append("\"other\"=dword:00000009\n");
        ASSERT_TRUE(testsupport::writeFile(currentUserFile(), file));
    }
    std::optional<Key> k = Key::open(Root::CurrentUser, kKey + "\\Reports");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->valueNames(), (QStringList{"colA", "text"}));
    EXPECT_EQ(Key::open(Root::CurrentUser, kKey)->valueNames(), (QStringList{"kept", "other"}));
}

// A damaged file is read line by line: each line that does not parse costs that value only, the
// file is kept beside as it was before anything replaces it, and what was lost is told once.
TEST_F(Registry, ADamagedFileKeepsEveryLineThatParsesAndACopyBeside)
{
    // The sound part of each case. Lines put after it belong to the RSS key; lines put before it
    // stand under no key and cannot be assigned.
    const QByteArray good = "[Software\\Zemtu\\Zemtu2\\RSS]\n\"MAXAGE\"=dword:00000007\n";
    // Lines and names are counted apart because they can differ. After a broken header the next
    // line has no key, so two lines are lost but only one has a name. Bad bytes in a value still
    // leave the name to report, while bad bytes in the name leave nothing to report. A missing end
    // quote costs its own line and does not swallow the next.
    struct Case {
        QByteArray bytes;
        QStringList kept;  // the RSS key's values read
        int lostLines;
        QStringList lostNames;
    } cases[] = {
        {good + "\"MAXAMT\"=dword:zz\n", {"MAXAGE"}, 1, {"MAXAMT"}},
        {"\"outside\"=dword:1\n" + good, {"MAXAGE"}, 1, {"outside"}},
        {"[unterminated\n\"lost\"=dword:1\n" + good, {"MAXAGE"}, 2, {"lost"}},
        {good + "\"x\"=\"no end\n\"y\"=dword:2\n", {"MAXAGE", "y"}, 1, {"x"}},
        {good + QByteArray("\"x\"=\"\xff\xfe\"\n\"y\"=dword:2\n"), {"MAXAGE", "y"}, 1, {"x"}},
        {good + QByteArray("\"MA\x80" "AMT\"=dword:1\n"), {"MAXAGE"}, 1, {}}, // the name itself is garbled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.constData());
        // Removes the copies of the previous case too, as the checks below expect exactly one.
        QDir(home().configHome() + "/Zemtu").removeRecursively();
        // Collects and drops a report that may be left over, so that the one taken later belongs
        // to this case.
        takeSettingsSalvage();
        ASSERT_TRUE(testsupport::writeFile(currentUserFile(), c.bytes));
        std::optional<Key> k = Key::open(Root::CurrentUser, kKey);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->valueNames(), c.kept);
        std::uint32_t age = 0;
        EXPECT_TRUE(k->readDword("MAXAGE", age));
        EXPECT_EQ(age, 7u);
        // The damaged file is kept as it was, once, and the file itself is left alone.
        const QStringList aside = brokenFilesBeside(currentUserFile());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression("^Zemtu2\\.conf\\.broken-\\d{8}-\\d{6}$").match(aside.first()).hasMatch());
        const QString copy = QFileInfo(currentUserFile()).absolutePath() + "/" + aside.first();
        // Compared byte for byte: the copy has to hold the damaged lines too, since they survive
        // nowhere else after the next write.
        EXPECT_EQ(testsupport::readFile(copy), c.bytes);
        EXPECT_EQ(modeOf(copy), 0600u);
        // Reading alone repairs nothing on disk; only a write replaces the file.
        EXPECT_EQ(testsupport::readFile(currentUserFile()), c.bytes);
        const std::optional<SettingsSalvage> told = takeSettingsSalvage();
        ASSERT_TRUE(told);
        EXPECT_EQ(told->lostLines, c.lostLines);
        EXPECT_EQ(told->lostNames, c.lostNames);
        EXPECT_EQ(told->keptCopy, copy);
        EXPECT_FALSE(takeSettingsSalvage()) << "told once";

        // The next write keeps what was read and drops only the lost lines.
        ASSERT_TRUE(createKey().writeDword("MAXAMT", 1));
        // Still one: the write does not set the same damage aside a second time.
        EXPECT_EQ(brokenFilesBeside(currentUserFile()).size(), 1);
        k = Key::open(Root::CurrentUser, kKey);
        ASSERT_TRUE(k);
        EXPECT_TRUE(k->readDword("MAXAGE", age));
        EXPECT_EQ(age, 7u);
        EXPECT_TRUE(k->valueNames().contains("MAXAMT"));
        EXPECT_FALSE(takeSettingsSalvage()) << "the file is sound again";
    }
}

TEST_F(Registry, FileThatCannotBeReadIsNeverReplaced)
{
    // An injected read fault over a full file, and a socket in its place (open fails even as root).
    for (const bool socketInPlace : {false, true}) {
        QDir(home().configHome() + "/Zemtu").removeRecursively();
        {
            Batch batch;
            Key k = createKey();
            // Five values, so that a file rebuilt from the one written later would be plainly
            // shorter.
            for (const char* name : {"MAXAMT", "MAXAGE", "UPTALL", "AUTOUPT", "GUSECOUNT"})
                ASSERT_TRUE(k.writeDword(name, 5));
        }
        Key key = createKey();
        const QString file = currentUserFile();
        // The exact bytes, to show afterwards that no failed attempt touched the file.
        const QByteArray before = testsupport::readFile(file);
        int fd = -1;
        if (socketInPlace) {
            ASSERT_TRUE(QFile::remove(file));
            // Binding a socket to a path creates an entry there, which is why the settings file is
            // removed first; bind() fails on a path that exists.
            fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray native = QFile::encodeName(file);
            // The address holds the path in a small fixed array. The size must be strictly less,
            // to leave room for the ending zero that strcpy() adds.
            ASSERT_LT(size_t(native.size()), sizeof addr.sun_path);
            ::strcpy(addr.sun_path, native.constData());
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        } else {
            setReadFaultForTesting(true);
        }
        // A write has to read the file first to keep the other values. If a failed read passed for
        // an empty file, the write would leave MAXAMT alone in it and lose the other four.
        EXPECT_FALSE(key.writeDword("MAXAMT", 1)) << socketInPlace;
        EXPECT_FALSE(Key::create(Root::CurrentUser, kKey + "\\New")) << socketInPlace;
        {
            Batch batch;
            // The result is not checked here, since a batch meets the file only at its commit.
            key.writeDword("MAXAMT", 2);
            EXPECT_FALSE(batch.commit()) << socketInPlace;
        }
        // The fault is a global switch: it has to be off before the file is read back, and for the
        // next round.
        setReadFaultForTesting(false);
        if (socketInPlace) {
            // What stands at the path is still no regular file, so the socket was not replaced by
            // a new settings file.
            EXPECT_FALSE(QFileInfo(file).isFile());
            ::close(fd);
            continue;
        }
        EXPECT_EQ(testsupport::readFile(file), before);
        std::uint32_t d = 0;
        ASSERT_TRUE(Key::open(Root::CurrentUser, kKey));
        EXPECT_TRUE(Key::open(Root::CurrentUser, kKey)->readDword("AUTOUPT", d));
        EXPECT_EQ(d, 5u);
    }
}

TEST_F(Registry, HandWrittenFileIsAccepted)
{
    // Differs from what the program writes itself in many small ways: a byte order mark, CRLF line
    // ends, comments, indents, spaces around "=" and between bytes, and capitals in the type word.
    // The "@" line sets the default value.
    ASSERT_TRUE(testsupport::writeFile(currentUserFile(),
        "\xEF\xBB\xBF; comment\r\n"
        "# another\r\n"
        "  [Software\\Zemtu\\Zemtu2]  \r\n"
        "  \"GUSECOUNT\" = DWORD:0000000A\r\n"
        "@=\"default\"\r\n"
        "\"Blob\"=hex: 01 , ff\r\n"));
    std::optional<Key> k = Key::open(Root::CurrentUser, "Software\\Zemtu\\Zemtu2");
    ASSERT_TRUE(k);
    std::uint32_t d = 0;
    EXPECT_TRUE(k->readDword("GUSECOUNT", d));
    // Hex 0000000A is 10.
    EXPECT_EQ(d, 10u);
    QByteArray b;
    EXPECT_TRUE(k->readBinary("blob", b));
    EXPECT_EQ(b, QByteArray("\x01\xff", 2));
}

TEST_F(Registry, UnwritableFolderFailsTheWrite)
{
    // a file where the settings folder must go
    ASSERT_TRUE(testsupport::writeFile(home().configHome() + "/Zemtu", "not a folder"));
    // A plain file cannot hold other files, so the settings file has no place to go; create
    // reports this instead of handing out a key whose values would be lost.
    EXPECT_FALSE(Key::create(Root::CurrentUser, kKey));
    EXPECT_FALSE(Key::open(Root::CurrentUser, kKey));
}

// The log lines of the settings layer while it lives.
class SettingsLog {
public:
    // Starts with an empty list, since the lines are shared by all objects of the class. The
    // earlier handler is remembered so that the destructor can put it back.
    SettingsLog() { s_lines.clear(); m_previous = qInstallMessageHandler(&SettingsLog::handler); }
    ~SettingsLog() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        // Lines that start otherwise are dropped, not passed on to the earlier handler: they
        // appear nowhere while the object lives.
        if (text.startsWith(QLatin1String("settings file")))
            s_lines.append(text);
    }
    // Static because Qt takes a plain function as handler, which has no object to store into. Only
    // one SettingsLog should live at a time.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(Registry, AFullDiskIsLoggedOnceWithItsCauseAndKeptForTheUser)
{
    Key key = createKey();
    ASSERT_TRUE(key.writeDword("before", 1));
    // Clears a failure left from earlier, so that the one taken below comes from the full disk.
    takeWriteFailure();
    SettingsLog log;
    {
        // The disk counts as full until the end of this block.
        testsupport::FullDisk disk(home().configHome());
        // The exit's many writes (every window's size, every group): each one fails.
        for (int i = 0; i < 25; ++i)
            EXPECT_FALSE(key.writeDword(QStringLiteral("v%1").arg(i), std::uint32_t(i)));
        // Confirms that the writes failed at the simulated disk and not for some other reason.
        EXPECT_GT(disk.refusedWrites(), 0);
    }
    // 25 failed writes, but one line: a lasting fault is logged when it begins, not at each
    // attempt.
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join('|').toStdString();
    // The line must carry the system's text for "no space left", and not blame a lock held by
    // someone else.
    EXPECT_TRUE(log.lines()[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << log.lines()[0].toStdString();
    EXPECT_FALSE(log.lines()[0].contains(QLatin1String("locked"))) << log.lines()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(currentUserFile() + ".lock")) << "no lock file is left behind";

    const std::optional<WriteFailure> failure = takeWriteFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, ENOSPC);
    // Names the settings file itself, not a temporary or lock file used on the way.
    EXPECT_EQ(failure->path, currentUserFile());
    EXPECT_FALSE(takeWriteFailure()) << "told once";

    // Room again: the values go in, and the next fault is logged anew.
    EXPECT_TRUE(key.writeDword("after", 2));
    std::uint32_t d = 0;
    // The value from before the full disk is still there, so the failed writes did not cut the
    // file short.
    EXPECT_TRUE(createKey().readDword("before", d));
    {
        testsupport::FullDisk disk(home().configHome());
        EXPECT_FALSE(key.writeDword("again", 3));
    }
    // One line from each full spell. The successful write between them ended the first, which is
    // why the second is logged again.
    EXPECT_EQ(log.lines().size(), 2);
    // A fault that passed before anyone was told is not told.
    EXPECT_TRUE(key.writeDword("later", 4));
    // The failure of "again" was never collected, and the successful write of "later" cleared it.
    EXPECT_FALSE(takeWriteFailure());
}

TEST_F(Registry, RawDataAsTheRegistryAnswers)
{
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    EXPECT_EQ(rawData(Value{ValueType::Dword, 0x01020304u, {}, {}}), QByteArray("\x04\x03\x02\x01", 4));
    // Text is two bytes per UTF-16 unit, low byte first, with a two-byte zero at the end: "a"
    // gives 61 00 00 00, and the empty text the end mark alone. Lengths are given because the data
    // contains zeros.
    EXPECT_EQ(rawData(Value{ValueType::String, 0, "a", {}}), QByteArray("a\0\0\0", 4));
    EXPECT_EQ(rawData(Value{ValueType::String, 0, "", {}}), QByteArray("\0\0", 2));
    EXPECT_EQ(rawData(Value{ValueType::Binary, 0, {}, "xyz"}), QByteArray("xyz"));
}

TEST_F(Registry, LocalMachineAnswersLinuxFactsAndTakesNoWrites)
{
    std::optional<Key> ie = Key::open(Root::LocalMachine, "software\\microsoft\\internet explorer");
    ASSERT_TRUE(ie);
    QString version;
    EXPECT_TRUE(ie->readString("version", version));
    // Comes from a constant of the build, not from the settings file.
    EXPECT_EQ(version, ZEMTU_CHROMIUM_VERSION);
    EXPECT_FALSE(Key::open(Root::LocalMachine,
        "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION"));
    // Create fails outside the current user's root, and so does deleting.
    EXPECT_FALSE(Key::create(Root::LocalMachine, "Software\\Zemtu"));
    EXPECT_FALSE(Key::create(Root::ClassesRoot, ".zemtu"));
    EXPECT_FALSE(Key::open(Root::ClassesRoot, ""));
    EXPECT_FALSE(deleteKey(Root::LocalMachine, "Software\\Microsoft"));
    EXPECT_TRUE(Key::open(Root::LocalMachine, "Software")->subKeyNames().contains("Microsoft", Qt::CaseInsensitive));
}

TEST_F(Registry, LocalMachineMailClientComesFromTheDesktop)
{
    // a stand-in xdg-settings first on PATH, and the desktop entry it names
    const QString bin = home().path("bin");
    // The script prints the variable only for exactly the question about the mailto handler; other
    // arguments give no output, and the test would find no name.
    ASSERT_TRUE(testsupport::writeFile(bin + "/xdg-settings",
        "#!/bin/sh\n[ \"$*\" = \"get default-url-scheme-handler mailto\" ] && echo \"$ZEMTU_TEST_MAILER\"\n"));
    ::chmod(QFile::encodeName(bin + "/xdg-settings").constData(), 0755);
    ASSERT_TRUE(testsupport::writeFile(home().dataHome() + "/applications/mailer.desktop",
        "[Desktop Entry]\nType=Application\nName=Mozilla Thunderbird\nExec=mailer\n"));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);

    qputenv("ZEMTU_TEST_MAILER", "mailer.desktop");
    std::optional<Key> mail = Key::open(Root::LocalMachine, "SOFTWARE\\Clients\\Mail");
    ASSERT_TRUE(mail);
    QString name;
    EXPECT_TRUE(mail->readString("", name));
    // The name is the Name line of the desktop entry, not the file name.
    EXPECT_EQ(name, "Mozilla Thunderbird");
    qputenv("ZEMTU_TEST_MAILER", "unknown.desktop");
    // The same Key answers differently now: the value is worked out at each read, not fixed when
    // the key was opened.
    EXPECT_TRUE(mail->readString("", name));
    // No desktop entry exists by this name, so the file name without its ending serves instead.
    EXPECT_EQ(name, "unknown");
    qputenv("ZEMTU_TEST_MAILER", "");
    // Without a handler the value is missing altogether, not empty.
    EXPECT_FALSE(mail->value(""));

    // The environment belongs to the whole process, so both variables are put back for the tests
    // that follow.
    qputenv("PATH", oldPath);
    qunsetenv("ZEMTU_TEST_MAILER");
}
