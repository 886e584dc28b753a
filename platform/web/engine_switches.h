// The two browser switches of the Options sheet, as the web engine takes them: drawing
// acceleration decides the engine's GPU switches, which it reads only when the application
// object is made; compatibility mode decides the user agent the profiles present.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWebEngineProfile;

namespace platform::web {

// The engine's own switches that turn its GPU use off.
inline constexpr const char* kNoGpuSwitches[] = {"--disable-gpu", "--disable-gpu-compositing"};

// The engine's switches (the value of QTWEBENGINE_CHROMIUM_FLAGS) for a start: without drawing
// acceleration `flags` gains the GPU switches that neither it nor `arguments` (the program's
// command line) carries yet; with it `flags` stays as it is (the engine's default).
QByteArray engineFlags(bool drawingAcceleration, const QByteArray& flags, const QStringList& arguments);

// The user agent a profile presents: in compatibility mode the engine's own without its
// "QtWebEngine/<version>" token, so that sites take it for the desktop's plain browser;
// otherwise the engine's own unchanged.
QString userAgentFor(bool compatibilityMode, const QString& engineUserAgent);

// Before the application object exists: sets QTWEBENGINE_CHROMIUM_FLAGS from engineFlags and
// keeps the compatibility mode for the profiles made from then on.
void applyEngineSwitches(bool compatibilityMode, bool drawingAcceleration, int argc, char** argv);

// The kept compatibility mode (off until applyEngineSwitches or a test sets it).
bool compatibilityMode();
void setCompatibilityMode(bool on);

// Gives a new profile the user agent of the kept mode.
void applyUserAgent(QWebEngineProfile* profile);

} // namespace platform::web
