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

// The policy of zemtu: pages: no script, plugin, frame, form or base; images, styles and fonts
// from the web, our scheme and data: addresses.
QString zemtuCsp();
QString zemtuCspMeta();
// The page as served: UTF-8, with a charset meta and the policy's meta element in front of
// everything but a doctype, so they govern the whole document.
QByteArray servedHtml(const QString& html);

} // namespace platform::web
