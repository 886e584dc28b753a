#include "core/web_request.h"

#include "core/settings.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>

namespace core {

CWebRequest::CWebRequest(bool useDbThread) : m_bUseDbThread(useDbThread)
{
    m_nDeadline = std::max(0, int(settings().general.RequestDeadline));
    m_nMaxBodyBytes = std::max(0, int(settings().general.RequestMaxBody));
    m_proxySettings = platform::http::readProxySettings();
    m_bProxyInUse = m_proxySettings.proxyInUse();
    if (auto folder = ReadDataFolderPath(QStringLiteral("Software\\Zemtu\\Zemtu2")))
        m_strDataFolder = *folder;
}

CWebRequest::~CWebRequest() = default;

void CWebRequest::SetHeader(const QString& name, const QString& value)
{
    for (auto& entry : m_headers) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

void CWebRequest::AddParam(const QString& name, const QString& value)
{
    m_params.append(name + QLatin1Char('=') + value);
}

void CWebRequest::RemoveParam(const QString& name)
{
    const QString prefix = name + QLatin1Char('=');
    for (qsizetype i = m_params.size() - 1; i >= 0; --i) {
        if (m_params.at(i).startsWith(prefix))
            m_params.removeAt(i);
    }
}

int CWebRequest::Send(int mode, const QString& url)
{
    return Execute(mode, url, QString(), false);
}

int CWebRequest::CheckURL(const QString& url)
{
    return Execute(MODE_GET, url, QString(), true);
}

int CWebRequest::UploadFile(const QString& filePath, const QString& url)
{
    return Execute(MODE_UPLOAD, url, filePath, false);
}

int CWebRequest::DownloadToFile(const QString& filePath, const QString& url)
{
    return Execute(MODE_DOWNLOAD, url, filePath, false);
}

void CWebRequest::DetectBOM(CWebRequest& request, QByteArray& body)
{
    core::DetectBOM(body, request.m_bom);
}

bool CWebRequest::CopyResponseTo(QIODevice& file)
{
    DetectBOM(*this, m_response);
    if (!m_response.isEmpty() && file.write(m_response) != m_response.size())
        return false;
    return true;
}

bool CWebRequest::GetResponseText(QByteArray& text)
{
    DetectBOM(*this, m_response);
    const qsizetype zero = m_response.indexOf('\0');
    text = zero < 0 ? m_response : m_response.left(zero);
    return true;
}

bool CWebRequest::QueryProxySettings(int& mode, QString& server, QString& bypass)
{
    using PS = platform::http::ProxySettings;
    const PS s = platform::http::readProxySettings();
    int m = 0;
    if (s.flags & PS::PROXY_TYPE_AUTO_DETECT)
        m = 8;
    if (s.flags & PS::PROXY_TYPE_AUTO_PROXY_URL) {
        m += 4;
        server = s.autoConfigUrl;
    }
    if (s.flags & PS::PROXY_TYPE_PROXY) {
        m += 2;
        server = s.server;
        bypass = s.bypass;
    }
    mode = m == 0 ? 1 : m;
    return true;
}

void CWebRequest::resetAnswer()
{
    m_nStatus = -1;
    m_strContentType.clear();
    m_strRawHeaders.clear();
    m_strSetCookie.clear();
    m_strCookie.clear();
    m_response.clear();
    m_bom.beginAttempt();
}

void CWebRequest::post(WebRequestStatus id, platform::LParam lParam) const
{
    if (m_bNotifyWndSet)
        m_hNotifyWnd.post(static_cast<std::uint32_t>(id), 0, lParam);
}

int CWebRequest::readLocalFile(const QString& url, bool headersOnly)
{
    QString path = url.mid(7).trimmed();
    path.replace(QLatin1String("%20"), QLatin1String(" "));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_nStatus = -4;
        return -4;
    }
    if (!headersOnly) {
        constexpr qint64 kChunk = 524288;
        for (;;) {
            const QByteArray chunk = file.read(kChunk);
            if (chunk.isEmpty())
                break;
            m_response.append(chunk);
        }
    }
    m_nStatus = 200;
    return 200;
}

} // namespace core
