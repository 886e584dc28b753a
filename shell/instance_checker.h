// One instance of the program per user. The first start publishes itself on a local socket in
// the user's runtime folder (claimed with a lock first, so two starts at once cannot both
// publish); a later start finds it there, brings its main window forward and hands over its
// command line (see handoff.h).
#pragma once

#include "shell/handoff.h"

#include <QString>

#include <chrono>
#include <memory>

class QWidget;

namespace core {
class CMIMECmdLineInfo;
}

namespace shell {

// How long a later start waits for the first instance: for its first answer, and for each
// request after that (a main window busy with a dialog answers late).
inline constexpr std::chrono::milliseconds kInstanceHelloTimeout{5000};
inline constexpr std::chrono::milliseconds kInstanceRequestTimeout{30000};

class CInstanceChecker {
public:
    CInstanceChecker() = default;
    ~CInstanceChecker() = default;
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // "CInstanceChecker_MMF_zemtu2": the name of the lock and of the socket.
    static QString GetMappingName();

    // True when a first instance of this user has published itself and answers; it is
    // remembered for ActivatePreviousInstance.
    bool PreviousInstanceRunning();

    // Asks the instance found by PreviousInstanceRunning to restore its main window when it is
    // minimised and raise it (or the dialog open over it). Answers the target through which
    // the hand-off messages reach that main window; null when no instance was found or it has
    // no main window. The instance found is forgotten either way.
    std::unique_ptr<CHandoffTarget> ActivatePreviousInstance();

    // Publishes this instance with its main window (may be null). Runs on the UI thread and
    // stays published until the application object goes. False when another instance (or an
    // earlier call) holds the name, or the socket cannot be made.
    bool TrackFirstInstanceRunning(QWidget* mainWindow);

private:
    bool m_bPreviousFound = false;
};

// A later start's broadcast: the first instance posts WM_SINGLE_INSTANCE to its receivers (the
// tray icon shows a main window hidden in the tray). False when it could not be delivered.
bool BroadcastSingleInstance();

// What a later start does when a first instance answers: activate it, broadcast
// WM_SINGLE_INSTANCE, wait 500 ms and hand the command line over. True when a first instance
// answered (this start then ends); false when there is none. `sent` gets what
// SendFileToRunningInstance answered.
bool HandOffToPreviousInstance(CInstanceChecker& checker, const core::CMIMECmdLineInfo& info, int* sent = nullptr);

// Restores a minimised main window and raises it, or the modal dialog over it; a window hidden
// in the tray stays hidden. False for no window.
bool ActivateMainWindow(QWidget* mainWindow);

} // namespace shell
