#include "shell/forward_by_email.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/registry_helpers.h"
#include "core/web_request.h"
#include "newsviews/base_web_view.h"
#include "pagekeep/content_saver.h"
#include "platform/desktop.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {

namespace {

std::mutex& sendersMutex()
{
    static std::mutex m;
    return m;
}
std::condition_variable& sendersDone()
{
    static std::condition_variable c;
    return c;
}
int& runningSenders()
{
    static int n = 0;
    return n;
}

void failureBox(const QString& text)
{
    core::dialogHost().showBox(1, LoadText(6013), text);
}

// The client check: the desktop must name a mail handler.
bool mailClientReady()
{
    QString client;
    if (core::GetDefaultMailClient(client) && !client.isEmpty())
        return true;
    failureBox(LoadText(6531));
    return false;
}

// A folder of its own for one attachment, below the run's private temporary folder (which goes
// at exit: the mail program may read the file after xdg-email returned).
QString newAttachmentFolder()
{
    const QString base = platform::joinPath(platform::privateTempFolder(), QStringLiteral("mail"));
    if (!platform::makePrivatePath(base))
        return {};
    QTemporaryDir dir(platform::joinPath(base, QStringLiteral("XXXXXX")));
    if (!dir.isValid())
        return {};
    dir.setAutoRemove(false);
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir.path();
}

struct Buffer {
    char* data = nullptr;
    std::int32_t length = 0;
    ~Buffer()
    {
        if (data)
            ContentSaver_MemFree(data);
    }
};

} // namespace

QString SafeAttachmentName(const QString& title, const QString& extension)
{
    QString ext;
    for (QChar c : extension) {
        if (c.isLetterOrNumber())
            ext += c;
    }
    QString name;
    for (QChar c : title) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            name += QLatin1Char('_');
        else
            name += c;
    }
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("forward");
    // A leading "-" or "." would be read as an option or hide the file.
    if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    const QString suffix = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
    while (!name.isEmpty() && (name + suffix).toUtf8().size() > 255)
        name.chop(name.at(name.size() - 1).isLowSurrogate() && name.size() > 1 ? 2 : 1);
    return name + suffix;
}

int ForwardPageByEmail(const QString& urlOrPath, const QString& title, const QString& extension, bool isLocalFile)
{
    if (urlOrPath.isEmpty() || title.isNull() || extension.isEmpty())
        return 0;
    if (!mailClientReady())
        return 1;

    SendDocumentRequest request;
    request.displayName = SafeAttachmentName(title, extension);
    if (isLocalFile) {
        // The user's own file, attached from its place and never deleted.
        const QString path = urlOrPath.startsWith(QLatin1String("file:")) ? QUrl(urlOrPath).toLocalFile() : urlOrPath;
        if (!QFileInfo(path).isFile()) {
            failureBox(LoadText(6526));
            return 0;
        }
        request.filePath = path;
        request.keepFile = true;
        CSendDocumentThread::Start(request);
        return 1;
    }

    // Pages from outside input are fetched over http and https only.
    if (!platform::desktop::isWebLink(urlOrPath) || QUrl(urlOrPath).scheme().toLower() == QLatin1String("ftp")) {
        failureBox(LoadText(6530));
        return 0;
    }
    int result = 0;
    {
        core::CWebRequest probe(false);
        result = probe.CheckURL(urlOrPath);
    }
    Buffer buffer;
    if (result == 200) {
        const QByteArray narrow = QUrl(urlOrPath).toEncoded();
        const QString ext = extension.toLower();
        if (ext == QLatin1String("html") || ext == QLatin1String("htm")) {
            result = ContentSaver_URLDownloadWithChangingURL(narrow.constData(), &buffer.data, &buffer.length);
        } else {
            ContentSaver_URLDownload(narrow.constData(), &buffer.data, &buffer.length);
            // Success is the buffer handed out, whatever code page the answer named.
            result = buffer.data ? 0 : -1;
        }
    }
    switch (result) {
    case 0:
        break;
    case 404:
        failureBox(LoadText(6526));
        return 0;
    case 500:
        failureBox(LoadText(6527));
        return 0;
    case 408:
        failureBox(LoadText(6528));
        return 0;
    default:
        failureBox(LoadText(6530));
        return 0;
    }
    const QString folder = newAttachmentFolder();
    const QString path = folder.isEmpty() ? QString() : platform::joinPath(folder, request.displayName);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly)
        || file.write(buffer.data, buffer.length) != buffer.length || !file.flush()) {
        failureBox(LoadText(6530));
        return 0;
    }
    file.close();
    platform::makeFilePrivate(path);
    request.filePath = path;
    request.keepFile = false; // ours: it goes with the private folder at exit
    CSendDocumentThread::Start(request);
    return 1;
}

QByteArray PageWithBaseTag(const QString& baseUrl, const QString& html)
{
    // The address goes inside a quoted attribute: its quotes and brackets are escaped.
    QString base = baseUrl;
    base.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    QString out = QStringLiteral("<BASE HREF=\"%1\" />\n").arg(base);
    QString text = html;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString& line : text.split(QLatin1Char('\n')))
        out += line + QLatin1Char('\n');
    return out.toUtf8();
}

int ForwardViewByEmail(newsviews::CBaseWebView* view, bool sendRenderedCopy)
{
    if (!view)
        return 0;
    // 1.
    if (!mailClientReady())
        return 1;
    // 2.
    const QUrl location = view->Browser()->url();
    const bool local = location.isLocalFile();
    const QString scheme = location.scheme().toLower();
    const bool webPage = !local && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                                    || scheme == QLatin1String("ftp"));
    // 6. Web pages keep their folder as the base; our own pages have none a mail program can reach.
    const QString baseUrl =
        webPage ? location.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveFilename).toString(QUrl::FullyEncoded)
                : QString();
    // 3, 7-9. The document's own title (the engine's answers the address for none) and the
    // document as the engine holds it.
    view->Browser()->runInAppWorld(
        QStringLiteral("[document.title || '', document.documentElement ? document.documentElement.outerHTML : '']"),
        [location, local, sendRenderedCopy, baseUrl, webPage](const QVariant& answer) {
            const QStringList parts = answer.toStringList();
            const QString title = parts.value(0).trimmed().isEmpty() ? QStringLiteral("forward") : parts.value(0);
            const QString html = parts.value(1);
            SendDocumentRequest request;
            request.displayName = SafeAttachmentName(title, QStringLiteral("html"));
            request.renderedCopy = sendRenderedCopy;
            // 5. A local page sent unchanged is attached from its place and stays.
            if (local && !sendRenderedCopy) {
                const QString path = location.toLocalFile();
                if (!QFileInfo(path).isFile()) {
                    failureBox(LoadText(6530));
                    return;
                }
                request.filePath = path;
                request.keepFile = true;
                CSendDocumentThread::Start(request);
                return;
            }
            const QString folder = newAttachmentFolder();
            const QString path = folder.isEmpty() ? QString() : platform::joinPath(folder, request.displayName);
            const QByteArray bytes = webPage && !html.isEmpty() ? PageWithBaseTag(baseUrl, html) : html.toUtf8();
            QFile file(path);
            if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
                failureBox(LoadText(6530));
                return;
            }
            file.close();
            platform::makeFilePrivate(path);
            // 10. Ours: it goes with the private folder at exit.
            request.filePath = path;
            request.keepFile = false;
            CSendDocumentThread::Start(request);
        });
    return 1;
}

void CSendDocumentThread::Start(SendDocumentRequest request)
{
    {
        std::lock_guard lock(sendersMutex());
        ++runningSenders();
    }
    std::thread([request = std::move(request)] {
        SendDocument(request);
        std::lock_guard lock(sendersMutex());
        --runningSenders();
        sendersDone().notify_all();
    }).detach();
}

bool CSendDocumentThread::WaitForAll(std::chrono::milliseconds bound)
{
    std::unique_lock lock(sendersMutex());
    return sendersDone().wait_for(lock, bound, [] { return runningSenders() == 0; });
}

void CSendDocumentThread::SendDocument(const SendDocumentRequest& request)
{
    const platform::ProcessResult result = platform::desktop::sendDocumentByEmail(request.filePath);
    using Status = platform::ProcessResult::Status;
    if (result.status == Status::FailedToStart) {
        core::dialogHost().showBox(1, LoadText(6013), LoadText(6536));
        return;
    }
    // Still running at the bound: the mail program has the message open.
    if (result.status != Status::Finished || result.exitCode == 0)
        return;
    const QString path = QStringLiteral("\n") + request.filePath;
    switch (result.exitCode) {
    case 2: // the file does not exist
    case 5: // no permission to read it
        failureBox(LoadText(6532) + path);
        break;
    case 3: // a required tool was not found
        failureBox(LoadText(6535) + path);
        break;
    default:
        failureBox(LoadText(6530) + QStringLiteral(" : ") + path);
        break;
    }
    // Our own files stay until the private folder goes at exit; the user's never go.
}

} // namespace shell
