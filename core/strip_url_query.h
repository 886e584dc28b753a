// The key under which an address's stored web account is kept: the address without its query,
// and without a last path segment that names a file.
#pragma once

#include <QString>

namespace core {

// Cuts the text at its first "?"; then, when it holds "://" and its last "/" lies behind the
// "//" of the scheme, and the part from that "/" on holds a ".", cuts it right behind that "/".
void StripUrlQuery(QString& url);

} // namespace core
