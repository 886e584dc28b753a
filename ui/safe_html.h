// Item data made safe for our pages: texts escaped, descriptions kept as markup minus whatever
// could run, load or send anything (script, frames, objects, forms, base, meta, event handlers,
// addresses other than http, https, ftp and mailto).
#pragma once

#include <QString>

namespace shell {

// &, <, >, " and ' as character references.
QString EscapeHtml(const QString& text);
// True for an absolute http, https, ftp or mailto address.
bool IsSafeLinkUrl(const QString& url);
// An A element whose address and text are the link, or the escaped text alone when the
// address is not safe; empty for an empty link.
QString SafeLinkHtml(const QString& link);
// The description's markup without script, style sheets' links, frames, objects, forms, base and
// meta elements, without style elements that hold markup (a browser reads it as markup inside
// SVG), without SVG animations of a link's address, without on* attributes, and with every
// address attribute that is not http, https, ftp or mailto removed.
QString CleanDescriptionHtml(const QString& html);

} // namespace shell
