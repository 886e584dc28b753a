/*
 * Produces a plain text page for a news item on a single background worker and hands it to a web
 * view. Post copies what the job needs, and the job then gets the page bytes from the stored file
 * or the network, decodes them, extracts the main text with its lead image and waits for the
 * view's document. The finished page goes back through the application's event queue, because the
 * view itself may be used only on its own thread. Flags shared with the view tell the worker when
 * to stop waiting.
 */
#include "newsviews/text_generator.h"

#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/web_request.h"
#include "setupkit/kavano.h"
#include "news/preload_task.h"
#include "news/news_operations.h"
#include "news/preload_watch_records.h"
#include "newsviews/web_view.h"
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "pagekeep/content_saver.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "watch/main_text_extract.h"
#include "watch/watch_operations.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <thread>

namespace newsviews {

namespace {

QThreadPool& generatorPool()
{
    // One worker: text pages are generated one after the other.
    static QThreadPool* pool = [] {
        // Held by a plain pointer and not deleted, so no pool destructor blocks the exit on a
        // running job. WaitForIdle is the way to wait for it.
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Asks the database for the file's path in the store the item belongs to, then reads the whole
// file. Another store kind, a failed request and a file that won't open all give empty bytes,
// which later decode to an empty string.
QByteArray storedCopy(const news::RSSNews& item)
{
    QString path;
    int status = 0;
    if (item.storeKind == news::RSS_STORE_NEWS) {
        news::RssNewsFileRecord r;
        r.newsId = item.id;
        if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_GET_NEWS_FILE, &r, reinterpret_cast<std::intptr_t>(&status)) == 1 && r.result)
            path = r.path;
    } else if (item.storeKind == news::RSS_STORE_WATCH) {
        watch::WatchNewsFileRecord r;
        r.newsId = item.id;
        if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_WATCH_GET_NEWS_FILE, &r, reinterpret_cast<std::intptr_t>(&status)) == 1 && r.result == 1)
            path = r.path;
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The page at the link when its type may be shown as text; no bytes otherwise. `baseUrl` is the
// address a check answered 200 for (after redirects), else empty.
QByteArray download(const QString& link, int& codePage, QString& baseUrl)
{
    // -1 means that the code page is unknown, and it stays so on each early return;
    // DecodeTextPageBytes then works it out from the bytes.
    codePage = -1;
    baseUrl.clear();
    // The address goes out as it stands, non-ASCII characters percent-encoded as UTF-8.
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp")))
        return {};
    const QByteArray encoded = url.toEncoded();
    const QString address = QString::fromLatin1(encoded);
    int status = -1;
    bool checked = false;
    // A GET without the body: its status, and on 200 the answer's type and address.
    const auto check = [&](bool browserAgent) {
        core::CWebRequest request(browserAgent);
        if (browserAgent)
            request.SetUserAgent(core::BrowserUserAgent());
        status = request.CheckURL(address);
        checked = true;
        if (status != 200)
            return QString();
        baseUrl = !request.GetEffectiveURL().isEmpty() ? request.GetEffectiveURL() : request.GetURL();
        // Cuts the parameters off: "text/html; charset=utf-8" becomes "text/html".
        return request.GetContentType().section(QLatin1Char(';'), 0, 0).trimmed();
    };
    // 2-3. The type the address names, else the one the server answers.
    QString type = news::ContentTypeFromAddress(link);
    if (type.isEmpty())
        type = check(true);
    // 4.
    if (type.isEmpty() || !news::IsPreloadContentType(type))
        return {};
    // At most one check is made per download. An address that names its own type skipped the one
    // above, so it is checked here for the status and the final address; the returned type is
    // ignored.
    if (!checked)
        check(false);
    // Status 0 goes on to the download like 200, but leaves baseUrl empty, so the caller falls
    // back to the item's link. A 404, for example, ends here.
    if (status != 0 && status != 200)
        return {};
    char* out = nullptr;
    std::int32_t length = 0;
    codePage = ContentSaver_URLDownload(encoded.constData(), &out, &length);
    QByteArray bytes;
    // The buffer belongs to the library: its bytes are copied first, then it is given back through
    // the library's own free function.
    if (out) {
        bytes = QByteArray(out, length);
        ContentSaver_MemFree(out);
    }
    return bytes;
}

} // namespace

QString MakeItemKey(int storeKind, int itemId)
{
    // The same kind and id give the same key on every run: kind 1 and id 25 hash the text "1_25",
    // and the first eight hex digits are kept.
    const QByteArray text = QStringLiteral("%1_%2").arg(QString::number(storeKind), QString::number(itemId)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().left(8));
}

QString DecodeTextPageBytes(const QByteArray& bytes, int codePage)
{
    if (bytes.isEmpty())
        return QString();
    // A supported code page from the caller wins. Stored copies arrive with -1, so for them the
    // choice starts with what the page itself declares.
    if (codePage == -1 || codePage == 0 || !platform::codepage::isSupported(codePage)) {
        // The call takes no length, so the bytes need a closing zero.
        const QByteArray zeroed = bytes + '\0';
        codePage = ContentSaver_HtmlEncoding(zeroed.constData());
    }
    // Undeclared: the code page of the user's locale, then the bytes themselves.
    if (codePage == -1 || !platform::codepage::isSupported(codePage)) {
        const int localeCodePage = Kavano_getCodePage(core::StartupLocaleId());
        codePage = localeCodePage > 0 && platform::codepage::isSupported(localeCodePage)
                       ? localeCodePage
                       : platform::codepage::ProbeCodePage(bytes, platform::codepage::WebViewProbeList());
    }
    // Last resort when probing finds nothing either, so the conversion below gets a definite code
    // page.
    if (codePage == -1)
        codePage = 1252;
    return platform::codepage::toUtf16(bytes, codePage);
}

QString ServeLeadImageOnScheme(const QString& textPage, const QString& leadImageFolder)
{
    static const QString head = QStringLiteral("<img src=\"");
    if (!textPage.startsWith(head) || leadImageFolder.isEmpty())
        return textPage;
    const qsizetype end = textPage.indexOf(QLatin1Char('"'), head.size());
    if (end < 0)
        return textPage;
    // The path stands in an HTML attribute, so its ampersands are unescaped before it is treated
    // as a file name.
    const QString path = textPage.mid(head.size(), end - head.size()).replace(QLatin1String("&amp;"), QLatin1String("&"));
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Both folders are cleaned before the comparison, so "a/../b" and "b" count as the same one.
    // The image must lie directly in the lead image folder, not below it.
    if (!shell::IsLeadImageName(name) || QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(leadImageFolder))
        return textPage.mid(textPage.indexOf(QLatin1Char('\n')) + 1); // no image rather than a file address
    // The rest is taken from the closing quote on, so the attribute stays closed and the other
    // attributes are kept.
    return head + shell::TempPageUrl(name) + textPage.mid(end);
}

void CTextGenerator::Post(CWebView* view, const news::RSSNews& item)
{
    if (!view)
        return;
    const QPointer<CWebView> target(view);
    // The worker reads these shared flags instead of the view, which may be destroyed while the
    // job runs.
    const auto alive = view->AliveFlag();
    const auto complete = view->DocumentCompleteFlag();
    const QString dataRoot = platform::fromStoredPath(core::settings().root.GGLOBALPATH.get());
    news::RSSNews copy;
    copy.CopyFrom(item);
    // The job relies on these three: id and store kind find the stored file and form the key and
    // page address, and isPreload chooses between file and download.
    copy.id = item.id;
    copy.storeKind = item.storeKind;
    copy.isPreload = item.isPreload;
    target->SetWindowText(item.link);
    generatorPool().start([target, alive, complete, dataRoot, item = std::move(copy)]() mutable {
        // 3-4. The page: the stored copy, or the download.
        QByteArray bytes;
        int codePage = -1;
        QString baseUrl;
        if (item.isPreload)
            bytes = storedCopy(item);
        else
            bytes = download(item.link, codePage, baseUrl);
        // Steps of the page generation.
        const QString html = DecodeTextPageBytes(bytes, codePage);
        const QString key = MakeItemKey(item.storeKind, item.id);
        // Relative addresses of the page resolve against where it really came from.
        QString text = watch::ExtractMainTextWithImage(html, item.title, baseUrl.isEmpty() ? item.link.toString() : baseUrl, key);
        text = ServeLeadImageOnScheme(text, watch::LeadImageFolder(dataRoot));
        // 9. The template must show before the text goes in; the wait ends with the view and
        // has a bound.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDocumentWaitMs);
        // The wait holds the only worker, so later pages queue behind it. The flags are looked at
        // every 50 ms.
        while (alive->load() && !complete->load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Reached on a timeout too: if the document never completed, the text is dropped and the
        // view stays as it is.
        if (!alive->load() || !complete->load())
            return;
        // 10.
        const QString url = BuildTextPageUrl(item.id, item.storeKind);
        const QString title = item.title;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [target, url, title, text] {
                // Tested again on the receiving thread, since the view can go between the queueing
                // and this call.
                if (target)
                    target->OpenLocalPage(url, title, text);
            },
            Qt::QueuedConnection);
    });
}

bool CTextGenerator::WaitForIdle(int milliseconds)
{
    // False when the time runs out first. True means that the worker is done, but a queued
    // OpenLocalPage may still be waiting for the event loop.
    return generatorPool().waitForDone(milliseconds);
}

} // namespace newsviews
