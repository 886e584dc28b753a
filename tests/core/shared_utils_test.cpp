/*
 * Pins down the edge cases of the shared core helpers: reference decoding, escaping, file names,
 * document types, URL trimming, day and disk figures, the share query and the thread lists. The
 * text helpers are mostly checked through tables of input and expected output. The later tests
 * work on state that outlives them, such as the settings, the network check and the thread lists,
 * so they put values back or empty the lists. The share query test also runs a loopback HTTP
 * server, because building the query sends a request.
 */
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/strip_url_query.h"
#include "platform/sysinfo.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace {

QString decoded(const QString& in)
{
    // Starting from a non-empty string shows that the result replaces old content: the cases
    // expecting an empty string would fail if "stale" survived.
    QString out = QStringLiteral("stale");
    core::DecodeHtmlCharRefs(out, in);
    return out;
}

QString escaped(QString text)
{
    // The helper escapes in place, so the by-value parameter serves as the working copy.
    core::EscapeURLText(text);
    return text;
}

} // namespace

TEST(SharedUtils, DecodesCharacterReferences)
{
    // An unknown name that ends in ";" is dropped whole, so "a &amp; b" keeps both blanks. An "&"
    // that meets another "&" or the end before a ";" stays as text: in "x&y&z;" the "&y" survives
    // and "&z;" goes. Numeric references are decoded even without the ";".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("caf&eacute;s"), QString::fromUtf8("cafés")},
        {QStringLiteral("&#65;&#66;"), QStringLiteral("AB")},
        {QStringLiteral("a &amp; b"), QStringLiteral("a  b")},
        {QStringLiteral("R&D"), QStringLiteral("R&D")},
        {QStringLiteral("x&y&z;"), QStringLiteral("x&y")},
        {QStringLiteral("&#x41;"), QString()},                   // hexadecimal: nothing
        {QStringLiteral("&#0;a"), QStringLiteral("a")},           // 0 appends nothing
        {QStringLiteral("&#  66x;"), QStringLiteral("B")},        // blanks, then stops at x
        {QStringLiteral("&#67"), QStringLiteral("C")},            // to the end without ";"
        {QStringLiteral("&Auml;&auml;&yuml;"), QString::fromUtf8("Ää\u00ff")},
        {QStringLiteral("&times;&divide;&nbsp;"), QString()},     // not in the table
        {QStringLiteral("&#128512;"), QString::fromUtf8("\U0001F600")}, // beyond the basic plane
        {QStringLiteral("end&"), QStringLiteral("end&")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decoded(in), out) << in.toStdString();
}

TEST(SharedUtils, FileNamesEscapingAndConversions)
{
    EXPECT_EQ(core::MakeSafeFileName(QStringLiteral("a/b:c?")), QStringLiteral("a_b_c_"));
    // Six forbidden characters give six underscores: each is replaced singly, so the length stays
    // the same.
    EXPECT_EQ(core::MakeSafeFileName(QStringLiteral("\\*\"<>|")), QStringLiteral("______"));

    // Escaping works on UTF-8 bytes with lower-case hex digits: U+00FC is the two bytes C3 BC and
    // becomes "%c3%bc".
    EXPECT_EQ(escaped(QString::fromUtf8("a b/\u00fc")), QStringLiteral("a%20b/%c3%bc"));
    EXPECT_EQ(escaped(QStringLiteral("!'()*-./:_~&=")), QStringLiteral("!'()*-./:_~%26%3d"));
    // Long texts are escaped too; nothing comes back unescaped.
    const QString longText = QString(3000, QLatin1Char(' '));
    EXPECT_EQ(escaped(longText), QString("%20").repeated(3000));

    QByteArray utf8;
    // U+4E2D takes three bytes in UTF-8, so 1000 characters must give 3000 bytes. Success is
    // reported as 0.
    EXPECT_EQ(core::CStringToUTF8(QString(1000, QChar(0x4E2D)), utf8), 0);
    EXPECT_EQ(utf8.size(), 3000);
    QString back = QStringLiteral("x");
    // Empty input counts as success and must still clear the "x" left in the output.
    EXPECT_EQ(core::UTF8ToCString(QByteArray(), back), 0);
    EXPECT_TRUE(back.isEmpty());
    EXPECT_EQ(core::UTF8ToCString(QByteArray("\xF0\x9F\x98\x80"), back), 0);
    EXPECT_EQ(back, QString::fromUtf8("\U0001F600")); // a 4-byte sequence is one surrogate pair
}

TEST(SharedUtils, DocumentTypes)
{
    // Extensions are matched exactly, in lower case and without the dot; whatever is not
    // recognised gives -1.
    const std::pair<const char*, int> cases[] = {{"html", 0}, {"dtd", 0}, {"docx", 1}, {"pdf", 2}, {"pps", 3},
                                                 {"ps", 4},   {"rtf", 5}, {"xlsx", 6}, {"txt", 7},  {"DOCX", -1},
                                                 {".pdf", -1}, {"htm", -1}, {"", -1}};
    for (const auto& [ext, type] : cases)
        EXPECT_EQ(core::GetDocumentType(QString::fromLatin1(ext)), type) << ext;
}

TEST(SharedUtils, StripUrlQueryKeepsTheFolderOfAFile)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/a/feed.xml?x=1", "http://h/a/"},
        {"http://h/a/b?x=1", "http://h/a/b"},
        {"http://h.example.com", "http://h.example.com"},      // no path slash
        {"http://h.example.com/", "http://h.example.com/"},
        {"http://h/dir.d/file", "http://h/dir.d/file"},         // the last segment has no "."
        {"no scheme/file.txt", "no scheme/file.txt"},
        {"http://h/p?q=/x.y", "http://h/p"},
    };
    for (const auto& [in, out] : cases) {
        QString url = QString::fromLatin1(in);
        core::StripUrlQuery(url);
        EXPECT_EQ(url, QString::fromLatin1(out)) << in;
    }
}

TEST(SharedUtils, DaysFreeSpaceAndNetworkTest)
{
    const std::int64_t now = std::time(nullptr);
    // A day is 86400 seconds; the tolerance covers the clock moving on between the two readings.
    EXPECT_NEAR(double(core::GetTimeAfterDays(-1)), double(now - 86400), 2.0);
    const std::int64_t start = core::GetDayStart(now);
    // This conversion yields local time, so the day must start at local midnight, not at midnight
    // UTC.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(start);
    EXPECT_EQ(local.time(), QTime(0, 0));
    EXPECT_EQ(local.date(), QDateTime::fromSecsSinceEpoch(now).date());
    EXPECT_EQ(core::GetDayStart(start), start);

    testsupport::TempHome home;
    EXPECT_GT(core::GetDriveFreeBytes(home.root()), 0u);
    EXPECT_GT(core::GetDriveFreeBytes(home.path("not/there/yet.txt")), 0u); // the drive, not the file
    EXPECT_EQ(core::GetDriveFreeBytes(QString()), 0u);

    platform::setNetworkAliveTest([](std::uint32_t*) { return false; });
    EXPECT_FALSE(core::IsNetworkUp());
    platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    EXPECT_TRUE(core::IsNetworkUp());
    // An empty function takes the stub out again, so that it does not reach later tests.
    platform::setNetworkAliveTest({});
}

TEST(SharedUtils, ServiceParametersAndTheShareQuery)
{
    core::InitUserAgent();
    EXPECT_TRUE(core::BrowserUserAgent().startsWith(QStringLiteral("Mozilla/4.0 (compatible; MSIE ")))
        << core::BrowserUserAgent().toStdString();
    core::SetStartupLocaleId(1041);
    EXPECT_EQ(core::GetOSLanguageParam(), QStringLiteral("1041"));
    EXPECT_FALSE(core::GetUILanguageParam().isEmpty());

    // The address is where the page really is: the check request follows the redirect.
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/moved", testsupport::ScriptedResponse{302, "text/html", {{"Location", "/final page"}}, ""});
    server.on("GET", "/final page", testsupport::ScriptedResponse{200, "text/html", {}, "<p>hi</p>"});
    QString query;
    // The setting is shared by the whole process, so it is saved here and restored below. EXPECT
    // checks carry on after a failure, so the restoring line is still reached.
    const int consent = core::settings().general.SendUsageData;
    core::settings().general.SendUsageData = 1;
    core::BuildRecommendQuery(query, QStringLiteral("Link"), QString::fromStdString(server.url("/moved")),
                              QStringLiteral("T & U"), QStringLiteral("<b>Hello</b> [ad] world"));
    const QString url = QString::fromStdString(server.url("/final page"));
    QString escapedUrl = url;
    core::EscapeURLText(escapedUrl);
    // Tags and the bracketed part are removed from the description but the blanks around them
    // stay: "Hello  world" has two, hence "%20%20".
    EXPECT_EQ(query, QStringLiteral("mediaType=Link&url=") + escapedUrl
                         + QStringLiteral("&title=T%20%26%20U&description=Hello%20%20world&language_gui=")
                         + core::GetUILanguageParam() + QStringLiteral("&internalcode=") + core::GetInstallationCode()
                         + QStringLiteral("&bundlecode=") + core::GetBundleCode());
    // Without the user's consent the installation's codes and language stay out.
    core::settings().general.SendUsageData = 0;
    core::BuildRecommendQuery(query, QStringLiteral("Link"), QString::fromStdString(server.url("/moved")),
                              QStringLiteral("T & U"), QString());
    EXPECT_TRUE(query.endsWith(QStringLiteral("&title=T%20%26%20U&description=&language_gui=&internalcode=&bundlecode=")))
        << query.toStdString();
    core::settings().general.SendUsageData = consent;

    // 60 characters are cut to 50 before escaping; an address that cannot be asked stays empty.
    core::BuildRecommendQuery(query, QStringLiteral("RSS"), QStringLiteral("not a url"), QString(), QString(60, 'd'));
    EXPECT_TRUE(query.contains(QStringLiteral("&url=&title=&description=") + QString(50, 'd') + QStringLiteral("&language_gui=")));
}

namespace {
// A list entry with a fixed id and no real thread behind it, which lets a test set up duplicates
// and the id 0 of an ended thread.
struct FakeThread : core::ListedThread {
    explicit FakeThread(std::uint64_t id) : id(id) {}
    std::uint64_t threadId() const override { return id; }
    std::uint64_t id;
};
} // namespace

TEST(SharedUtils, RemovingAThreadAlsoDropsEndedEntries)
{
    auto& list = core::PreloadThreads();
    {
        // The inner scope releases the lock before the removal below, which leaves that function
        // free to take it itself.
        std::lock_guard lock(list.lock);
        // Of the ids 5, 0, 6, 5, removing 5 drops both duplicates and the ended 0, leaving just 6.
        list.threads = {std::make_shared<FakeThread>(5), std::make_shared<FakeThread>(0), std::make_shared<FakeThread>(6),
                        std::make_shared<FakeThread>(5)};
    }
    // The argument is a new object that is not in the list, so entries must be matched by id, not
    // by address.
    core::RemovePreloadThread(FakeThread(5));
    {
        std::lock_guard lock(list.lock);
        // ASSERT stops the test here on a wrong size, since the next line reads the first element.
        ASSERT_EQ(list.threads.size(), 1u);
        EXPECT_EQ(list.threads[0]->threadId(), 6u);
        list.threads.clear();
    }
    core::RemoveRefreshThread(FakeThread(1)); // an empty list stays empty
    std::lock_guard lock(core::RefreshThreads().lock);
    EXPECT_TRUE(core::RefreshThreads().threads.empty());
}
