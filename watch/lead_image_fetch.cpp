/*
 * Downloads an image over http or https, tells its kind and pixel size from the bytes, and writes
 * it to a file for the owner alone. Fetch refuses other schemes, takes the whole body into memory,
 * passes it to MeasureImage and then to StoreImage. Nothing reaches the disk until the data has
 * measured as an image of a kept kind.
 */
#include "watch/lead_image_fetch.h"

#include "core/web_request.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

namespace watch {

QString ImageExtensionForFormat(const QByteArray& format)
{
    const QByteArray f = format.toLower();
    if (f == "png")
        return QStringLiteral("png");
    if (f == "jpeg" || f == "jpg")
        return QStringLiteral("jpg");
    if (f == "gif")
        return QStringLiteral("gif");
    if (f == "bmp")
        return QStringLiteral("bmp");
    if (f == "webp")
        return QStringLiteral("webp");
    // Empty is the refusal that MeasureImage tests for.
    return QString();
}

bool MeasureImage(const QByteArray& data, QString& extension, QSize& size)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    extension = ImageExtensionForFormat(reader.format());
    if (extension.isEmpty())
        return false;
    // Asks for the size without decoding the pixels; a format that cannot tell it gives an invalid
    // size, which counts as failure.
    size = reader.size();
    return size.isValid();
}

bool StoreImage(const QByteArray& data, const QString& basePath, const QString& extension, QString& savedPath)
{
    const QString path = basePath + QLatin1Char('.') + extension;
    // QSaveFile writes to a temporary file and puts it at the path on commit, so a failed write
    // leaves an older image whole.
    QSaveFile file(path);
    if (!platform::openPrivateFile(file, QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit())
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    savedPath = path;
    return true;
}

bool WebLeadImageFetcher::Fetch(const QString& url, const QString& basePath, QString& savedPath, QSize& size)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    core::CWebRequest request(false);
    request.m_bMayAskUser = false;
    request.m_nDeadline = m_timeoutSeconds;
    request.m_nConnectTimeout = m_timeoutSeconds;
    request.m_nReceiveTimeout = m_timeoutSeconds;
    request.m_nMaxBodyBytes = m_maxBytes;
    // Any answer but 200 is a failure.
    if (request.Send(core::CWebRequest::MODE_GET, url) != 200)
        return false;
    // The whole body: image data holds zero bytes.
    QByteArray body;
    QBuffer sink(&body);
    if (!sink.open(QIODevice::WriteOnly) || !request.CopyResponseTo(sink) || body.isEmpty())
        return false;
    sink.close();
    QString extension;
    if (!MeasureImage(body, extension, size))
        return false;
    return StoreImage(body, basePath, extension, savedPath);
}

} // namespace watch
