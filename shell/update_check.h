// The update check of start-up: asks the address of "url_test" in update/settings.ini of the
// program data whether a newer version exists and, when the user agrees, starts the installed
// updater and ends the program. Every failure means: go on starting.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace shell {

enum class UpdateOutcome { Continue, UpdaterStarted };

// What the check asks of its surroundings; tests replace parts.
struct UpdateCheckEnvironment {
    // The question with the new version's name; true for OK.
    std::function<bool(const QString& version)> ask;
    // Starts the updater (program, arguments, standard input); true when it started.
    std::function<bool(const QString& program, const QStringList& arguments, const QByteArray& input)> start;
    // The configuration file and the updater; empty: the installed ones (see below).
    QString settingsPath;
    QString updaterPath;
    // The installation's internal and bundle codes; empty: the installed ones.
    std::function<std::pair<QString, QString>()> codes;
};

UpdateOutcome CheckForUpdate(const UpdateCheckEnvironment& environment = {});

// "url_test" of section "UPDATEINFO", read as a profile function reads it: the whole value
// (commas included), surrounding quotes removed, at most 1023 characters; empty when absent.
QString ReadUpdateAddress(const QString& iniPath);
// The address is used only when longer than 10 characters and an http or https address.
bool IsUsableUpdateAddress(const QString& address);

// "I=..&B=..&L=..&V=..&A=..&M=..&C=..&OSv=..": the codes, language, vendor, model and use
// count only with the user's consent; control characters never (the text is a header).
QString BuildUpdateQuery(const QString& internalCode, const QString& bundleCode, int languageId,
                         const QString& version, const QString& vendor, const QString& model, unsigned useCount,
                         const QString& osVersion, bool consent);

// The answer: a leading integer above 0 names an update, whose version is the text from the
// third character on; nullopt for anything else.
std::optional<QString> ParseUpdateAnswer(const QByteArray& body);

// The updater's start: its arguments, and the stored proxy account written to its standard
// input ("username=..\npassword=..\n"), never on its command line.
struct UpdaterLaunch {
    QStringList arguments;
    QByteArray standardInput;
};
UpdaterLaunch BuildUpdaterLaunch(int proxyFlags, const QString& proxyServer, bool hasProxyAccount,
                                 const QString& userName, const QString& password, const QString& programPath,
                                 const QString& query);

// Where the check looks: "<program data>/update/settings.ini" and ".../update/updater".
QString UpdateSettingsPath();
QString UpdaterPath();

} // namespace shell
