// Our URL scheme "zemtu:" (zemtu://config/<file>, zemtu://store/<kind>/<id>, zemtu://temp/<name>):
// its registration, which must come before the QApplication, and the Content-Security-Policy
// that every page served on it carries (Qt's scheme handler sends no headers of ours).
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace platform::web {

inline constexpr char kScheme[] = "zemtu";

// Registers the scheme: host syntax, secure, not local (its pages get no file access).
// Call before the QApplication exists; later calls do nothing.
void registerZemtuScheme();

bool isZemtuUrl(const QUrl& url);

// True for a request our scheme answers: one that a page of our scheme starts, or one that no
// content starts (the program's own load, Back, Forward, Reload: the engine gives no
// initiator). A request that a web origin (or an opaque one, "null") starts is not: its
// handler answers it as it answers a missing file, so a web page cannot tell what exists.
bool isOwnSchemeRequest(const QUrl& initiator);

// The policy of the pages we compose (templates, generated pages, preloaded copies): no script,
// plugin, frame, form or base; images, styles, fonts and media from the web, our scheme and data:
// addresses.
QString zemtuCsp();
QString zemtuCspMeta();
// The policy of a stored document whose own files lie below `folder` (an address of our scheme
// ending in "/"): images, styles, fonts, media and frames from there alone (images and fonts also
// from data: addresses), so a saved page opened later reaches no site; no script, plugin, form
// or base.
QString storedPageCsp(const QUrl& folder);
QString cspMeta(const QString& policy);
// The page as served: UTF-8, with a charset meta and the policy's meta element in front of
// everything but a doctype, so they govern the whole document.
QByteArray servedHtml(const QString& html);
QByteArray servedHtml(const QString& html, const QString& policy);

} // namespace platform::web
