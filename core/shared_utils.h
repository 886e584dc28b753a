// Small helpers that most workspaces share: text clean-up and conversion, the browser-like
// user-agent text, document types by extension, the network test, day arithmetic, free disk
// space, the share-page query of the online service, and the lists of running preload and
// refresh threads.
#pragma once

#include "core/document_type.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace core {

// Text.
// Decimal references ("&#65;") and the 62 named Latin-1 letters ("&eacute;") replaced; other
// named references dropped; "&" without a ";" kept.
void DecodeHtmlCharRefs(QString& out, const QString& input);
// The nine characters \ / : * ? " < > | replaced by "_".
QString MakeSafeFileName(const QString& text);
// UTF-8 <-> UTF-16; 0 (S_OK) on success, an HRESULT otherwise with the output unchanged.
// Invalid sequences are replaced (U+FFFD), not refused.
std::int32_t UTF8ToCString(const QByteArray& utf8, QString& out);
std::int32_t CStringToUTF8(const QString& text, QByteArray& out);
// Replaces the text by its URL-escaped UTF-8 form: every byte but A-Z a-z 0-9 ! ' ( ) * - . / :
// _ ~ as "%" and two lower-case hex digits, whatever the length.
void EscapeURLText(QString& text);

// The browser user-agent text, built once from the URL library while the program loads (or at
// the first call when nothing built it yet).
void InitUserAgent();
QString BrowserUserAgent();

// Files and system.
// GetDocumentType: core/document_type.h
// Free bytes of the file system that holds the path (or its nearest existing folder); 0 when
// it cannot be asked.
std::uint64_t GetDriveFreeBytes(const QString& path);
// The network-alive test (replaceable in tests through platform::setNetworkAliveTest).
bool IsNetworkUp();

// Dates, in seconds since 1970.
std::int64_t GetDayStart(std::int64_t time); // local midnight of that day
std::int64_t GetTimeAfterDays(int days);     // now + days x 86400

// Parameters of the online service's queries.
// The start-up locale id, set by the application's start-up (1033 until then).
void SetStartupLocaleId(std::uint16_t langId);
std::uint16_t StartupLocaleId();
QString GetOSLanguageParam();
QString GetUILanguageParam();
// The installation's codes, from "installation" in the program-data folder ("internalcode=" and
// "bundlecode=" lines); empty when there is none.
QString GetInstallationCode();
QString GetBundleCode();
// "mediaType=..&url=..&title=..&description=..&language_gui=..&internalcode=..&bundlecode=..",
// the URL replaced by where a header request to it ends (bounded by the request's time-outs).
void BuildRecommendQuery(QString& out, const QString& mediaType, const QString& url, const QString& title,
                         const QString& description);

// Running worker threads as the lists of preload and refresh threads hold them.
class ListedThread {
public:
    virtual ~ListedThread() = default;
    // The system id of the running thread; 0 before it started and after it ended.
    virtual std::uint64_t threadId() const = 0;
};

struct RunningThreadList {
    std::mutex lock;
    std::vector<std::shared_ptr<ListedThread>> threads;
};

RunningThreadList& PreloadThreads();
RunningThreadList& RefreshThreads();
// Remove the entries of the thread's id and every entry whose id is 0, under the list's lock.
void RemovePreloadThread(const ListedThread& thread);
void RemoveRefreshThread(const ListedThread& thread);

} // namespace core
