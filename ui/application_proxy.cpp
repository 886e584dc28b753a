/*
 * Answers Qt's proxy queries from a copy of the program's proxy settings. Installing creates one
 * factory, which reads the settings in its constructor, and hands it to Qt; g_factory keeps a
 * plain pointer so that a later refresh can reach it. Queries and refreshes may run on different
 * threads, so a mutex guards the copy.
 */
#include "ui/application_proxy.h"

#include "platform/http.h"

#include <QNetworkProxyFactory>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace coreui {

namespace {

class SettingsProxyFactory : public QNetworkProxyFactory {
public:
    SettingsProxyFactory() { refresh(); }

    void refresh()
    {
        // Read before the lock is taken, so a waiting query is held up only by the move.
        platform::http::ProxySettings s = platform::http::readProxySettings();
        std::lock_guard lock(m_mutex);
        m_settings = std::move(s);
    }

    // Called from Qt's network threads.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        platform::http::ProxySettings s;
        {
            std::lock_guard lock(m_mutex);
            // The copy lets proxyForUrl run without the lock.
            s = m_settings;
        }
        const QUrl url = query.url();
        const QString scheme = url.scheme().isEmpty() ? query.protocolTag() : url.scheme();
        // The query's own port wins; without one, the URL's port counts, then 443 for https and 80
        // for other schemes.
        const int port = query.peerPort() > 0 ? query.peerPort() : url.port(scheme == QLatin1String("https") ? 443 : 80);
        const QString host = url.host().isEmpty() ? query.peerHostName() : url.host();
        return {ProxyFromAddress(platform::http::proxyForUrl(s, scheme, host, port))};
    }

private:
    std::mutex m_mutex;
    platform::http::ProxySettings m_settings;
};

std::atomic<SettingsProxyFactory*> g_factory{nullptr};

} // namespace

QNetworkProxy ProxyFromAddress(const QString& address)
{
    if (address.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // Without the added scheme, "proxy:3128" would parse with "proxy" as the scheme and no host.
    const QUrl url(address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address);
    if (!url.isValid() || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString scheme = url.scheme().toLower();
    const bool socks = scheme.startsWith(QLatin1String("socks"));
    QNetworkProxy proxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                        quint16(url.port(socks ? 1080 : 80)));
    return proxy;
}

void InstallApplicationProxy()
{
    if (g_factory.load())
        return;
    // Qt owns the factory once it is set.
    auto* factory = new SettingsProxyFactory;
    g_factory.store(factory);
    QNetworkProxyFactory::setApplicationProxyFactory(factory);
}

void RefreshApplicationProxy()
{
    if (SettingsProxyFactory* f = g_factory.load())
        f->refresh();
}

} // namespace coreui
