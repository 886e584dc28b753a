// Qt's own networking (the web views, anything on QNetworkAccessManager) goes through the same
// proxies as the program's HTTP requests: a proxy factory answers from the program's proxy
// settings. The program installs it at start-up; the proxy dialog refreshes it after a change.
#pragma once

#include <QNetworkProxy>
#include <QString>

namespace coreui {

// Installs the factory (once) and reads the settings.
void InstallApplicationProxy();
// Reads the settings again; does nothing before InstallApplicationProxy.
void RefreshApplicationProxy();

// The Qt form of a proxy address as the HTTP layer gives it ("http://host:3128",
// "socks5://host:1080"); no proxy for an empty or unreadable one.
QNetworkProxy ProxyFromAddress(const QString& address);

} // namespace coreui
