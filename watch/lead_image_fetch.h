// How the main-text extractor gets a lead image: download it, measure it from its header and
// store it under a name of ours. The network implementation goes through the program's HTTP
// client; tests and fuzzing put in their own.
#pragma once

#include <QSize>
#include <QString>

namespace watch {

class LeadImageFetcher {
public:
    virtual ~LeadImageFetcher() = default;
    // Downloads `url` and, when it is an image of a known kind, stores it as `basePath` plus
    // the extension of its kind; answers the stored path and the image's pixel size.
    virtual bool Fetch(const QString& url, const QString& basePath, QString& savedPath, QSize& size) = 0;
};

// Over core's CWebRequest: http and https only, at most `maxBytes`, `timeoutSeconds` for the
// whole request, no questions to the user; the kind read from the data (never from the address),
// the file written user-only.
class WebLeadImageFetcher final : public LeadImageFetcher {
public:
    static constexpr qint64 kDefaultMaxBytes = qint64(8) << 20;
    static constexpr int kDefaultTimeoutSeconds = 20;

    explicit WebLeadImageFetcher(qint64 maxBytes = kDefaultMaxBytes, int timeoutSeconds = kDefaultTimeoutSeconds)
        : m_maxBytes(maxBytes), m_timeoutSeconds(timeoutSeconds)
    {
    }
    bool Fetch(const QString& url, const QString& basePath, QString& savedPath, QSize& size) override;

private:
    qint64 m_maxBytes;
    int m_timeoutSeconds;
};

// The extension stored for an image kind that QImageReader names; empty for a kind we do not keep.
QString ImageExtensionForFormat(const QByteArray& format);
// Reads the kind and size of image data from its header; false when it is no image we keep.
bool MeasureImage(const QByteArray& data, QString& extension, QSize& size);
// Writes the image data to basePath.<extension> (mode 0600, replacing an older file).
bool StoreImage(const QByteArray& data, const QString& basePath, const QString& extension, QString& savedPath);

} // namespace watch
