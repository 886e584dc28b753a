/*
 * Asks a configured web address for a newer version and, if the user agrees, hands over to a
 * separate updater process. CheckForUpdate drives the steps in order: address, installation codes,
 * query, request, answer, question, launch. The other functions each do one step and pass plain
 * values on, so they can be tried without a network. A step that yields nothing usable returns
 * Continue, and UpdaterStarted comes back only after the updater was reported as started. The
 * query built early is used twice: as a request header and in the updater's arguments.
 */
#include "shell/update_check.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/module_version.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/system_info.h"
#include "core/web_request.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QUrl>

#include <unistd.h>

namespace shell {

namespace {

// Line breaks matter most: one would end the header that carries the query, or begin another line
// in the account text that BuildUpdaterLaunch writes. Tabs go as well, and so do the control
// characters from 0x80 to 0x9f, by their category.
QString withoutControls(QString text)
{
    text.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control; });
    return text;
}

// Keeps two numbers: "6.8.0-45-generic" gives "6.8". The cut at the dash serves a release such as
// "6.8-rc1", whose second part is "8-rc1". A part that is absent or not a number becomes 0.
QString kernelMajorMinor()
{
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).section(QLatin1Char('-'), 0, 0).toInt();
    return QStringLiteral("%1.%2").arg(QString::number(major), QString::number(minor));
}

bool askUser(const QString& version)
{
    QString text = LoadText(6635);
    // Replaced as plain text, not through a formatter, so a percent sign in the server's version
    // text has no effect.
    text.replace(text.indexOf(QLatin1String("%s")), 2, version);
    return core::dialogHost().showBox(2, core::ProductTitle(), text) == core::IDC_BASICDIALOG_OK;
}

// The account goes through a pipe that the updater reads as its standard input.
bool startUpdater(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    // The whole input is written before a reader exists, so it must fit the pipe's buffer or write
    // would block; hence the limit below 4096 bytes. The write end is closed before the start, as
    // the updater would otherwise never see the end of its input. Empty input passes: write
    // returns 0, which equals the size.
    const bool written = input.size() < 4096 && ::write(fds[1], input.constData(), size_t(input.size())) == input.size();
    ::close(fds[1]);
    bool started = false;
    if (written) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setWorkingDirectory(QFileInfo(program).absolutePath());
        // The path names the pipe's read end by its descriptor number, so that end has to stay
        // open until startDetached has returned.
        process.setStandardInputFile(QStringLiteral("/proc/self/fd/%1").arg(fds[0]));
        started = process.startDetached();
    }
    ::close(fds[0]);
    return started;
}

} // namespace

QString UpdateSettingsPath()
{
    return platform::joinPath(platform::programDataFolder(), QStringLiteral("update/settings.ini"));
}

QString UpdaterPath()
{
    return platform::joinPath(platform::programDataFolder(), QStringLiteral("update/updater"));
}

QString ReadUpdateAddress(const QString& iniPath)
{
    QFile file(iniPath);
    // A missing file has size 0 and is caught by the failing open; both cases give an empty
    // address, which IsUsableUpdateAddress refuses.
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inSection = false;
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Worked out anew at each header, so a following section switches reading off again.
            // For "[UpdateInfo]" the bracket is at 11, and the 10 characters from position 1 are
            // compared.
            inSection = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed().compare(QLatin1String("UPDATEINFO"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A position of 0 means an empty key, -1 no equals sign. The first matching key ends the
        // search, even when its value is empty.
        if (eq <= 0 || line.left(eq).trimmed().compare(QLatin1String("url_test"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // The length test keeps a lone quote character from counting as both opening and closing
        // quote. One matching pair is removed, after trimming, so blanks inside the quotes stay.
        if (value.size() >= 2 && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                                  || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
            value = value.mid(1, value.size() - 2);
        return value.left(1023);
    }
    return {};
}

bool IsUsableUpdateAddress(const QString& address)
{
    if (address.size() <= 10)
        return false;
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString BuildUpdateQuery(const QString& internalCode, const QString& bundleCode, int languageId, const QString& version,
                         const QString& vendor, const QString& model, unsigned useCount, const QString& osVersion,
                         bool consent)
{
    // Without consent the field names stay and their values are empty, so the text keeps its
    // shape: "I=&B=&L=&V=1.2&A=&M=&C=&OSv=6.8". Version and system version do not pass through
    // this and are sent either way.
    const auto field = [consent](const QString& value) { return consent ? withoutControls(value) : QString(); };
    return QStringLiteral("I=") + field(internalCode) + QStringLiteral("&B=") + field(bundleCode)
        + QStringLiteral("&L=") + field(QString::number(languageId)) + QStringLiteral("&V=") + withoutControls(version)
        + QStringLiteral("&A=") + field(vendor) + QStringLiteral("&M=") + field(model) + QStringLiteral("&C=")
        + field(QString::number(useCount)) + QStringLiteral("&OSv=") + withoutControls(osVersion);
}

std::optional<QString> ParseUpdateAnswer(const QByteArray& body)
{
    QByteArray text = body;
    // trimmed does not remove a byte order mark, and with it in front no digits would be found.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QString answer = QString::fromUtf8(text.trimmed());
    qsizetype n = 0;
    if (n < answer.size() && (answer[n] == QLatin1Char('-') || answer[n] == QLatin1Char('+')))
        ++n;
    // isDigit also accepts digits of other scripts; the second test limits the number to ASCII.
    while (n < answer.size() && answer[n].isDigit() && answer[n].unicode() < 128)
        ++n;
    bool ok = false;
    // Only the leading number is converted, because toLongLong fails on trailing text. "1 5.2"
    // gives n = 1, flag 1 and version "5.2"; "0" gives nullopt, as do an empty answer and a number
    // too large for long long.
    const long long flag = answer.left(n).toLongLong(&ok);
    if (!ok || flag <= 0)
        return std::nullopt;
    // Exactly two characters go: normally the flag digit and one separator.
    return answer.mid(2);
}

UpdaterLaunch BuildUpdaterLaunch(int proxyFlags, const QString& proxyServer, bool hasProxyAccount,
                                 const QString& userName, const QString& password, const QString& programPath,
                                 const QString& query)
{
    UpdaterLaunch launch;
    // A proxy set by hand, without detection or script.
    if (proxyFlags == 2) {
        // With any other proxyFlags value no proxy argument is added and standardInput stays
        // empty.
        launch.arguments << QStringLiteral("-proxytype") << QStringLiteral("3");
        if (hasProxyAccount)
            launch.standardInput = "username=" + withoutControls(userName).toUtf8() + "\npassword="
                + withoutControls(password).toUtf8() + "\n";
        if (!proxyServer.isEmpty())
            launch.arguments << QStringLiteral("-proxyip") << proxyServer;
    }
    launch.arguments << QStringLiteral("-applocation") << programPath;
    // Prefix and query form a single list entry, so blanks in the query do not split it into
    // several arguments.
    launch.arguments << QStringLiteral("-httpusername") << QStringLiteral("zemtu:") + query;
    return launch;
}

UpdateOutcome CheckForUpdate(const UpdateCheckEnvironment& environment)
{
    // 1. The address, from the program's own configuration only.
    const QString address = ReadUpdateAddress(environment.settingsPath.isEmpty() ? UpdateSettingsPath() : environment.settingsPath);
    if (!IsUsableUpdateAddress(address))
        return UpdateOutcome::Continue;
    // 2. The installation's codes.
    const auto [internalCode, bundleCode] = environment.codes ? environment.codes()
                                                              : std::make_pair(core::GetInstallationCode(), core::GetBundleCode());
    if (internalCode.isEmpty() || bundleCode.isEmpty())
        return UpdateOutcome::Continue;
    // 3. The query.
    QString model, vendor, serial;
    core::QueryMachineIdentity(model, vendor, serial);
    // Both are needed: the user's setting and an https address. Over plain http the consent fields
    // stay empty, since they would travel unencrypted.
    const bool consent = core::settings().general.SendUsageData != 0
        && QUrl(address).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString query = BuildUpdateQuery(internalCode, bundleCode, core::StartupLocaleId(), core::GetProgramVersion(),
                                           vendor, model, unsigned(int(core::settings().root.GUSECOUNT)),
                                           kernelMajorMinor(), consent);
    // 4-6. The request.
    core::CWebRequest request(false);
    request.m_bMayAskUser = false;
    // The start waits for this answer: a silent server must not hold it up for long.
    request.m_nConnectTimeout = 10;
    request.m_nDeadline = 30;
    // The query goes out as a header value; the address is requested just as configured.
    request.SetHeader(QStringLiteral("zemtu"), query);
    request.SetURL(address);
    request.SetUserAgent(QStringLiteral("zemtu"));
    // Any value but 2 means no proxy arguments, so 1 is a neutral start. These settings feed the
    // updater's launch further down.
    int proxyFlags = 1;
    QString proxyServer, bypass;
    core::CWebRequest::QueryProxySettings(proxyFlags, proxyServer, bypass);
    request.Send(core::CWebRequest::MODE_GET, QString());
    if (request.GetStatus() != 200)
        return UpdateOutcome::Continue;
    // 7. The answer is only read: nothing of it is run, opened or saved.
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    if (!request.CopyResponseTo(body))
        return UpdateOutcome::Continue;
    const std::optional<QString> version = ParseUpdateAnswer(body.data());
    if (!version)
        return UpdateOutcome::Continue;
    // 8. The question.
    const bool accepted = environment.ask ? environment.ask(*version) : askUser(*version);
    if (!accepted)
        return UpdateOutcome::Continue;
    // 9. The program file.
    const QString programPath = platform::joinPath(platform::executablesFolder(), QStringLiteral("zemtu"));
    // A replaced start function needs no installed program, so the file test applies only to the
    // real start.
    if (!QFileInfo(programPath).isFile() && !environment.start)
        return UpdateOutcome::Continue;
    // 10. The updater's arguments.
    int accountId = 0;
    QString userName, password;
    // The stored account is asked for only with a proxy set by hand, and only a result of 0 counts
    // as having one.
    const bool hasAccount = proxyFlags == 2 && request.GetProxyCredentials(accountId, userName, password) == 0;
    const UpdaterLaunch launch = BuildUpdaterLaunch(proxyFlags, proxyServer, hasAccount, userName, password,
                                                    programPath, query);
    // 11. Only the installed updater; one that does not start lets the program go on.
    const QString updater = environment.updaterPath.isEmpty() ? UpdaterPath() : environment.updaterPath;
    // The executable test belongs to the real start alone; a missing updater fails it, and the
    // program then goes on although the user agreed.
    const bool started = environment.start ? environment.start(updater, launch.arguments, launch.standardInput)
                                           : (QFileInfo(updater).isExecutable() && startUpdater(updater, launch.arguments, launch.standardInput));
    // On UpdaterStarted, InitInstance ends the start before it creates a main window.
    return started ? UpdateOutcome::UpdaterStarted : UpdateOutcome::Continue;
}

} // namespace shell
