// "Forward via Email": a page or a local file goes to the desktop's mail program as the
// attachment of a new message. The page is downloaded first when it is not local; the hand-over
// runs on a sending thread of its own, so the UI stays responsive meanwhile.
#pragma once

#include <QString>

#include <chrono>

namespace shell {

// The request the sending thread works on.
struct SendDocumentRequest {
    QString displayName; // the attachment's name as the mail program shows it
    QString filePath;    // the file to attach
    bool keepFile = true;      // the user's own file (never deleted)
    bool renderedCopy = false; // a temporary rendered copy
};

class CSendDocumentThread {
public:
    // Starts a sending thread for the request; it ends when the mail program took the file.
    static void Start(SendDocumentRequest request);
    // The hand-over itself (the thread's work): xdg-email, its failures shown.
    static void SendDocument(const SendDocumentRequest& request);
    // Waits until no sending thread runs; false when one still ran at the bound (tests, exit).
    static bool WaitForAll(std::chrono::milliseconds bound);
};

// A URL or a local file: 0 when the URL, title or extension is missing, else 1 (also when a
// failure was shown).
int ForwardPageByEmail(const QString& urlOrPath, const QString& title, const QString& extension, bool isLocalFile);

// A safe base name of a display name: no separators or control characters, at most 255 bytes
// of UTF-8 with its extension, "", "." and ".." replaced by "forward".
QString SafeAttachmentName(const QString& title, const QString& extension);

} // namespace shell
