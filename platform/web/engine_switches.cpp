/*
 * Turns two user options into what the web engine reads: an environment variable and a user agent
 * text. engineFlags and userAgentFor compute from their arguments alone; applyEngineSwitches and
 * applyUserAgent carry the results to the environment and the profile. An atomic flag links the
 * two moments, stored at start and read when a profile is set up.
 */
#include "platform/web/engine_switches.h"

#include <QRegularExpression>
#include <QWebEngineProfile>

#include <atomic>

namespace platform::web {

namespace {

std::atomic<bool> g_compatibilityMode{false};

QList<QByteArray> words(const QByteArray& text)
{
    QList<QByteArray> out = text.simplified().split(' ');
    // Splitting an empty text yields one empty word, which would otherwise count as a switch.
    out.removeAll(QByteArray());
    return out;
}

// A switch is given when it stands alone or with a value ("--disable-gpu=1" is not one we
// write, but the engine takes it as given).
bool carries(const QList<QByteArray>& given, const QByteArray& name)
{
    for (const QByteArray& word : given) {
        // The '=' keeps "--disable-gpu-compositing" from counting as "--disable-gpu".
        if (word == name || word.startsWith(name + '='))
            return true;
    }
    return false;
}

} // namespace

QByteArray engineFlags(bool drawingAcceleration, const QByteArray& flags, const QStringList& arguments)
{
    if (drawingAcceleration)
        return flags;
    QList<QByteArray> given = words(flags);
    for (const QString& argument : arguments)
        given.append(argument.toUtf8());
    // The result grows from `flags` alone; arguments only suppress additions. "--disable-gpu"
    // becomes "--disable-gpu --disable-gpu-compositing".
    QByteArray out = flags.trimmed();
    for (const char* name : kNoGpuSwitches) {
        if (carries(given, QByteArray(name)))
            continue;
        if (!out.isEmpty())
            out += ' ';
        out += name;
    }
    return out;
}

QString userAgentFor(bool compatibilityMode, const QString& engineUserAgent)
{
    if (!compatibilityMode)
        return engineUserAgent;
    static const QRegularExpression engineToken(QStringLiteral("\\s*\\bQtWebEngine/\\S*"));
    QString plain = engineUserAgent;
    // The leading blanks go too: "A/1 QtWebEngine/2 B/3" becomes "A/1 B/3".
    plain.remove(engineToken);
    return plain.simplified();
}

void applyEngineSwitches(bool compatibilityMode, bool drawingAcceleration, int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray wanted = engineFlags(drawingAcceleration, flags, arguments);
    // An unset variable stays unset when nothing is added.
    if (wanted != flags)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", wanted);
    setCompatibilityMode(compatibilityMode);
}

bool compatibilityMode() { return g_compatibilityMode.load(); }

void setCompatibilityMode(bool on) { g_compatibilityMode.store(on); }

void applyUserAgent(QWebEngineProfile* profile)
{
    if (!profile)
        return;
    // Starts from the profile's present agent, so a removed token does not return when the mode
    // goes off.
    const QString agent = userAgentFor(compatibilityMode(), profile->httpUserAgent());
    if (agent != profile->httpUserAgent())
        profile->setHttpUserAgent(agent);
}

} // namespace platform::web
