// The one browser profile of the process, shared by every web view: kept in memory, no file
// access for local content, the user's cookie jar mirrored into it, our scheme's handler.
#pragma once

class QWebEngineProfile;
class QWebEngineUrlSchemeHandler;

namespace platform::web {

// The most the profile's in-memory cache of answers holds.
inline constexpr int kMemoryCacheBytes = 10 * 1024 * 1024;

QWebEngineProfile* webProfile();
// Installs the handler of our scheme on the profile (the profile does not own it).
void setSchemeHandler(QWebEngineUrlSchemeHandler* handler);

} // namespace platform::web
