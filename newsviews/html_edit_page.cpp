/*
 * Shows documents for editing in a web page and serves their files over the program's own scheme.
 * RegisterEditedDocument files a document in a process-wide table under a new number and answers
 * its address. navigate then notes that address as expected, and acceptNavigationRequest lets the
 * main frame go only where an expected address leads. EditSchemeHandler finds the number in the
 * table and answers with the main file or one from its resource folder. A window the page asks for
 * becomes a short-lived page that only passes its address on to openNewWindow.
 */
#include "newsviews/html_edit_page.h"

#include "platform/address_gate.h"
#include "platform/desktop.h"
#include "platform/web/engine_switches.h"
#include "platform/web/web_scheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace newsviews {

namespace {

constexpr char kEditHost[] = "edit";

struct EditedDocument {
    QString mainFile;
    QString resourceFolder;
    QString charset;
};

// Shared by RegisterEditedDocument, which fills it, and the scheme handler, which reads it.
// Entries are not removed here, so a registered address keeps working. There is no lock: both
// sides must run on one thread.
QHash<int, EditedDocument>& editedDocuments()
{
    static QHash<int, EditedDocument> documents;
    return documents;
}

// A file below the folder, reached without a link and without leaving it.
QString fileInside(const QString& folder, const QString& relative)
{
    if (folder.isEmpty() || relative.isEmpty())
        return QString();
    // Links in the folder's own path are resolved first, so that the prefix test below compares
    // two real paths. A folder that does not exist gives an empty path.
    const QString base = QFileInfo(folder).canonicalFilePath();
    if (base.isEmpty())
        return QString();
    const QFileInfo info(base + QLatin1Char('/') + relative);
    if (info.isSymLink())
        return QString();
    const QString real = info.canonicalFilePath();
    // Resolving the path undoes ".." and links in the middle: "../b.html" below /docs/page_files
    // becomes /docs/b.html and fails the prefix. The slash after the base keeps a sibling such as
    // /docs/page_files2 out.
    if (real.isEmpty() || !real.startsWith(base + QLatin1Char('/')) || !info.isFile())
        return QString();
    return real;
}

class EditSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QUrl url = job->requestUrl();
        // A web page inside the edited document learns nothing of what exists here.
        if (!platform::web::isOwnSchemeRequest(job->initiator()) || job->requestMethod() != "GET" ||
            url.host() != QLatin1String(kEditHost)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QString path = url.path(QUrl::FullyDecoded);
        // For "/7/page_files/a.png" the second slash is at 2, so the key is "7" and the rest
        // "page_files/a.png". Without a second slash the key runs to the end and the rest is
        // empty.
        const int slash = path.indexOf(QLatin1Char('/'), 1);
        const QString key = path.mid(1, slash < 0 ? -1 : slash - 1);
        const QString rest = slash < 0 ? QString() : path.mid(slash + 1);
        if (key == QLatin1String("new")) {
            reply(job, "text/html;charset=utf-8", "<!DOCTYPE html>\n<html><head></head><body></body></html>");
            return;
        }
        bool ok = false;
        const int id = key.toInt(&ok);
        const auto it = editedDocuments().constFind(id);
        // A key that is no number converts to 0, so `ok` is tested as well as the lookup.
        if (!ok || it == editedDocuments().constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const EditedDocument& doc = *it;
        QString file;
        QByteArray mime;
        // The main file is matched by its name alone and read from its own path, not through
        // fileInside. It is read anew for each request, so a reload shows what was saved
        // meanwhile.
        if (rest == QFileInfo(doc.mainFile).fileName()) {
            file = doc.mainFile;
            mime = doc.charset.isEmpty() ? QByteArray("text/html") : "text/html;charset=" + doc.charset.toLatin1();
        } else {
            // With no resource folder the name is empty and only the main file is served.
            // Otherwise "page_files/img/a.png" is looked up as "img/a.png" inside the folder.
            const QString folderName = QFileInfo(doc.resourceFolder).fileName();
            if (!folderName.isEmpty() && rest.startsWith(folderName + QLatin1Char('/')))
                file = fileInside(doc.resourceFolder, rest.mid(folderName.size() + 1));
            if (!file.isEmpty())
                mime = QMimeDatabase().mimeTypeForFile(file).name().toLatin1();
        }
        QFile in(file);
        if (file.isEmpty() || !in.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        reply(job, mime, in.readAll());
    }

private:
    static void reply(QWebEngineUrlRequestJob* job, const QByteArray& mime, const QByteArray& body)
    {
        // The engine reads the buffer after this call has returned; as a child of the job it lives
        // exactly as long as the job.
        auto* buffer = new QBuffer(job);
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
    }
};

} // namespace

QWebEngineProfile* htmlEditProfile()
{
    // The application object owns the profile, so it must exist before the first call. The guarded
    // pointer turns null when the profile is destroyed.
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    // A profile made without a storage name is off the record and keeps its data in memory.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    platform::web::applyUserAgent(profile);
    profile->installUrlSchemeHandler(platform::web::kScheme, new EditSchemeHandler(profile));
    return profile;
}

QUrl RegisterEditedDocument(const QString& mainFile, const QString& resourceFolder, const QString& charset)
{
    // Numbers start at 1 and are not reused, so registering the same file twice gives two
    // addresses.
    static int next = 0;
    const int id = ++next;
    editedDocuments().insert(id, EditedDocument{mainFile, resourceFolder, charset});
    QUrl url;
    url.setScheme(QString::fromLatin1(platform::web::kScheme));
    url.setHost(QString::fromLatin1(kEditHost));
    // Both values go in with one arg call, so a "%1" in a file name is not replaced. setPath takes
    // the decoded form, which matches the decoded path the handler reads.
    url.setPath(QStringLiteral("/%1/%2").arg(QString::number(id), QFileInfo(mainFile).fileName()));
    return url;
}

QUrl NewDocumentUrl()
{
    // Written out in full, so it must stay in step with kScheme and kEditHost. The handler reads
    // "new" as the key and needs no table entry.
    return QUrl(QStringLiteral("zemtu://edit/new/"));
}

bool IsEditedDocumentUrl(const QUrl& url)
{
    return url.scheme() == QLatin1String(platform::web::kScheme) && url.host() == QLatin1String(kEditHost);
}

HtmlEditPage::HtmlEditPage(QObject* parent) : QWebEnginePage(htmlEditProfile(), parent)
{
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    // Other schemes, such as file or mailto, are dropped silently. The owner may replace this
    // function.
    openNewWindow = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            platform::desktop::openWebLink(url.toString(QUrl::FullyEncoded));
    };
}

void HtmlEditPage::navigate(const QUrl& url)
{
    if (!platform::isBrowserAddress(url))
        return;
    // Noted before the load starts, because acceptNavigationRequest refuses a main frame address
    // it does not find here.
    m_expected.append(url);
    // Loads that never reach acceptNavigationRequest would otherwise pile up; the oldest goes
    // first.
    if (m_expected.size() > 16)
        m_expected.removeFirst();
    QWebEnginePage::load(url);
}

bool HtmlEditPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    const QString scheme = url.scheme().toLower();
    if (isMainFrame) {
        // The edited page never moves itself (meta refresh, form, link): only we load pages.
        const qsizetype at = m_expected.indexOf(url);
        if (at < 0)
            return false;
        // Drops the match and all before it: with A, B and C waiting, a request for B leaves only
        // C, and A is refused if it still comes. The entry is spent even when beforeNavigate says
        // no, so another try needs a new navigate.
        m_expected.remove(0, at + 1);
        if (beforeNavigate && !beforeNavigate(url))
            return false;
        // Set before the document commits, so the page's own script never runs.
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        return true;
    }
    // Frames inside the document may show edited documents, web pages and the blank page; anything
    // else, such as file addresses, is refused.
    return IsEditedDocumentUrl(url) || scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           url.toString() == QLatin1String("about:blank");
}

namespace {

// Takes the address of a window the page asked for and closes at once.
class EditWindowCatcher : public QWebEnginePage {
public:
    EditWindowCatcher(std::function<void(const QUrl&)> open, QObject* parent)
        : QWebEnginePage(htmlEditProfile(), parent), m_open(std::move(open))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Only the first main frame request is passed on. Deletion is deferred because the engine
        // is still calling into this object.
        if (isMainFrame && !m_done) {
            m_done = true;
            if (m_open)
                m_open(url);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void(const QUrl&)> m_open;
    bool m_done = false;
};

} // namespace

QWebEnginePage* HtmlEditPage::createWindow(WebWindowType)
{
    // The catcher copies openNewWindow as it is now, and as a child of this page it goes with it
    // if no address ever comes.
    return new EditWindowCatcher(openNewWindow, this);
}

} // namespace newsviews
