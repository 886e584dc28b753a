// Which addresses may reach the web engine and which the desktop's browser. Links come from
// feeds, pages and search engines: anything else than a web page or a page of ours would run
// script in the shown page's origin (javascript:), show the engine's own pages (view-source:,
// chrome:) or read local files.
#pragma once

#include <QString>
#include <QUrl>

namespace platform {

// The text as the engine's URL parser reads it: C0 controls and spaces cut at both ends, tabs
// and line breaks dropped inside.
QString engineAddressText(const QString& text);
// The address of that text, for a load.
QUrl engineAddress(const QString& text);
// The scheme the engine sees in the text, in lower case; empty when there is none.
QString engineAddressScheme(const QString& text);

// True for what the engine may show: http and https with a host, our own scheme with a host
// and no "." or ".." segment (encoded or not, "\" taken for "/"), no user or port, and
// about:blank. The engine has no FTP, so ftp is not among them.
bool isBrowserAddress(const QUrl& url);
bool isBrowserAddress(const QString& text);

// True for what may go to the desktop's browser: http and https with a host.
bool isDesktopAddress(const QString& text);

} // namespace platform
