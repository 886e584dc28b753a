// The library's application object: built when the library loads, it holds the one datum
// that lives between calls, the user-agent text that every request of the library sends.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pagekeep {

class CContentSaverApp {
public:
    CContentSaverApp();
    bool InitInstance();
    const QByteArray& userAgent() const { return m_userAgent; }

private:
    QByteArray m_userAgent;
};

// The user-agent text of the library, built once when it loaded.
const QByteArray& libraryUserAgent();

class CWebRequest;
// A request as every part of the library makes it: no stored accounts, nobody asked, the
// library's user agent, the address, and all three time-outs at `timeoutSeconds`.
void prepareRequest(CWebRequest& request, const QString& url, std::int32_t timeoutSeconds);

} // namespace pagekeep
