// The user's language settings as Windows locale ids: the UI language (from the message
// locale, LANGUAGE first) and the locale of the regional formats (LC_ALL, LC_TIME, LANG).
#pragma once

#include <QString>

namespace setupkit {

// The LCID of a POSIX locale name ("de_AT.UTF-8", "sr_RS@latin", "pt"); 0 when unknown or
// for the C locale.
int lcidFromLocaleName(const QString& name);

int userDefaultUILanguage(); // 0 when none is known
int userDefaultLCID();       // 0 when none is known

} // namespace setupkit
