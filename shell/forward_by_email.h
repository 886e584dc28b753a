// "Forward via Email": a page or a local file goes to the desktop's mail program as the
// attachment of a new message. The page is downloaded first when it is not local; the hand-over
// runs on a sending thread of its own, so the UI stays responsive meanwhile.
#pragma once

#include <QString>

#include <chrono>

namespace newsviews {
class CBaseWebView;
}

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

// The page a browser view shows: 0 without a view, else 1 (also when a failure was shown). A
// web page goes as its document with a BASE tag of its folder first, so that its relative links
// and images resolve; `sendRenderedCopy` sends a local page as the document shown. The document
// arrives from the engine later; the attachment is made then.
int ForwardViewByEmail(newsviews::CBaseWebView* view, bool sendRenderedCopy);

// The attachment of a web page: the BASE tag of `baseUrl`, then every line of `html`.
QByteArray PageWithBaseTag(const QString& baseUrl, const QString& html);

// A safe base name of a display name: no separators or control characters, at most 255 bytes
// of UTF-8 with its extension, "", "." and ".." replaced by "forward".
QString SafeAttachmentName(const QString& title, const QString& extension);

} // namespace shell
