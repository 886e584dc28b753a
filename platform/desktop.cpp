#include "platform/desktop.h"

#include "platform/address_gate.h"
#include "platform/process.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace platform::desktop {

const QStringList& webLinkSchemes()
{
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https")};
    return schemes;
}

bool isWebLink(const QString& url)
{
    return isDesktopAddress(url);
}

QString openerProgram()
{
    return QStringLiteral("xdg-open");
}

bool openWebLink(const QString& url)
{
    if (!isWebLink(url))
        return false;
    // The address goes as one argument, as the check read it; "--" is not understood by
    // xdg-open, but an http(s) address never begins with "-".
    return startDetachedProcess(openerProgram(), {engineAddress(url).toString(QUrl::FullyEncoded)});
}

bool openWebLinkReported(const QString& url)
{
    if (!isWebLink(url))
        return false;
    ProcessOptions options;
    options.timeout = std::chrono::seconds(15);
    const ProcessResult result = runProcess(openerProgram(), {engineAddress(url).toString(QUrl::FullyEncoded)}, options);
    // An opener still busy after the wait has found its program.
    return result.succeeded() || result.status == ProcessResult::Status::TimedOut;
}

bool openMailLink(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0)
        return false;
    return startDetachedProcess(QStringLiteral("xdg-email"), {parsed.toString(QUrl::FullyEncoded)});
}

bool openLocalFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    // A file URL, so that a name beginning with "-" is never taken for an option.
    return startDetachedProcess(openerProgram(), {QUrl::fromLocalFile(info.absoluteFilePath()).toString()});
}

bool moveToTrash(const QString& path)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    return file.moveToTrash();
}

QString emailProgram()
{
    return QStringLiteral("xdg-email");
}

ProcessResult sendDocumentByEmail(const QString& path, std::chrono::milliseconds bound)
{
    ProcessOptions options;
    options.timeout = bound;
    // The absolute path, so that a name beginning with "-" is never taken for an option.
    return runProcess(emailProgram(), {QStringLiteral("--attach"), QFileInfo(path).absoluteFilePath()}, options);
}

} // namespace platform::desktop
