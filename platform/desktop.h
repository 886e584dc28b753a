// The desktop's own programs: opening a web address or a file with the user's preferred
// program through xdg-open, started as a child of its own (never through a shell), so that the
// program does not wait for the browser it started. QDesktopServices is not used: it opens
// nothing on the offscreen platform.
#pragma once

#include "platform/process.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace platform::desktop {

// The schemes an address from outside input may be opened with.
const QStringList& webLinkSchemes(); // http, https

// True for an absolute http or https address with a host, read as a browser reads it (see
// platform/address_gate.h): " JavaScript:..." is no web link.
bool isWebLink(const QString& url);

// Opens an address with the desktop's handler; false when it is not a web link (see above) or
// xdg-open could not be started.
bool openWebLink(const QString& url);

// The same, waiting (at most 15 s) for the opener's answer: false also when it reports that no
// program could open the address. For links the user clicks, whose failure is shown.
bool openWebLinkReported(const QString& url);

// Opens a "mailto:" address with the desktop's mail client; false for anything else or when
// the client could not be started.
bool openMailLink(const QString& url);

// Opens a local file with the program the desktop associates with its type; false when the
// file does not exist or xdg-open could not be started.
bool openLocalFile(const QString& path);

// Moves a file or folder to the trash; false when it could not.
bool moveToTrash(const QString& path);

// The program run for openWebLink and openLocalFile ("xdg-open", found on PATH).
QString openerProgram();

// Hands a file to the desktop's mail program as the attachment of a new message (xdg-email
// --attach) and waits for xdg-email's answer, at most the bound; the mail program shows the
// file's own name. Status FailedToStart: there is no xdg-email.
ProcessResult sendDocumentByEmail(const QString& path,
                                  std::chrono::milliseconds bound = std::chrono::minutes(10));
QString emailProgram(); // "xdg-email", found on PATH

} // namespace platform::desktop
