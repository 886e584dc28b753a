// One file transfer of the download manager over libcurl: http, https and ftp, opened once and
// then pulled in pieces the caller chooses, so the worker decides the pace. It never asks the
// user for anything; redirects (http and https only) are followed by the transfer itself.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace podcast {

// "bytes a-b/total" of a 206: first byte and total (-1 for "*"); false when the text is not one.
bool ParseContentRange(const QByteArray& value, qint64& first, qint64& last, qint64& total);

// The slowest a server may send: a transfer that gets fewer than `bytesPerSecond` over
// `seconds` of waiting for it fails (a trickle that never goes silent never ends otherwise).
// Every new transfer takes these; 512 bytes/s over 60 s unless set.
struct SpeedFloor {
    int bytesPerSecond = 512;
    int seconds = 60;
};
SpeedFloor DownloadSpeedFloor();
void SetDownloadSpeedFloor(SpeedFloor floor);

class DownloadTransfer {
public:
    enum Service : int { SERVICE_NONE = 0, SERVICE_FTP = 1, SERVICE_HTTP = 3, SERVICE_MMS = 4 };

    DownloadTransfer();
    ~DownloadTransfer();
    DownloadTransfer(const DownloadTransfer&) = delete;
    DownloadTransfer& operator=(const DownloadTransfer&) = delete;

    void SetUserAgent(const QString& userAgent);
    void SetURL(const QString& url);
    // A later pair with the same name replaces an earlier one when the request is sent.
    void AddHeader(const QString& name, const QString& value);
    void SetAccount(const QString& user, const QString& password);
    void SetProxyAccount(const QString& user, const QString& password);
    void SetTimeout(int seconds) { m_timeout = seconds; }
    // No byte for this long fails the transfer (an open or a read).
    void SetStallLimit(int seconds) { m_stallLimit = seconds; }
    // Fewer bytes than the floor over its window of waiting fails the transfer; 0 turns it off.
    void SetSpeedFloor(SpeedFloor floor) { m_floor = floor; }
    // Where a resumed ftp transfer starts (http resumes with a Range header).
    void SetResumeFrom(quint64 offset) { m_resumeFrom = offset; }

    // Sends the request and reads the answer's head; the status (ftp: 200, 206 resumed, 404
    // missing, 401 refused login), or the last status held when it failed before an answer.
    quint16 Open();
    // Appends at most `size` bytes of the body to `buffer`; true with count 0 at its end, false
    // on a failed read (error holds the internet error code).
    bool Read(int size, QByteArray& buffer, int& count, int& error);
    void Close();
    // From any thread: the running Open or Read ends at once, failed.
    void Cancel();

    int Service() const { return m_service; }
    bool IsSecure() const { return m_secure; }
    QString URL() const { return m_url; }
    QString ServerName() const { return m_serverName; }
    int Port() const { return m_port; }
    QString ObjectName() const { return m_objectName; }
    quint16 LastStatus() const { return m_lastStatus; }
    QByteArray RawHeaders() const { return m_rawHeaders; }
    // The size the answer gave: Content-Length of a 200, a 206's total, ftp's size; -1 if none.
    qint64 ContentLength() const { return m_contentLength; }
    qint64 TotalSize() const { return m_totalSize; }
    // A 206's first byte; -1 without one.
    qint64 RangeFirst() const { return m_rangeFirst; }
    std::vector<std::pair<QString, QString>> HeaderList() const { return m_headers; }
    bool Cancelled() const { return m_cancel.load(); }

private:
    struct Curl;
    friend struct CurlCallbacks;
    bool pump(bool untilBody);
    int fail(int error);
    bool belowSpeedFloor();

    std::unique_ptr<Curl> m_curl;
    QString m_userAgent, m_url, m_serverName, m_objectName;
    QString m_user, m_password, m_proxyUser, m_proxyPassword;
    std::vector<std::pair<QString, QString>> m_headers;
    int m_timeout = 30;
    int m_stallLimit = 60;
    SpeedFloor m_floor;
    int m_port = 80;
    int m_service = SERVICE_HTTP;
    bool m_secure = false;
    quint16 m_lastStatus = 0;
    quint64 m_resumeFrom = 0;
    QByteArray m_rawHeaders;
    qint64 m_contentLength = -1, m_totalSize = -1, m_rangeFirst = -1;
    std::atomic<bool> m_cancel{false};
    // The body as it came, not yet read.
    QByteArray m_pending;
    // While a Read waits: the caller's buffer, which takes the body first (one copy less).
    QByteArray* m_target = nullptr;
    int m_targetRoom = 0, m_targetGot = 0;
    // libcurl reads many buffers in one perform call; once nobody wants more it is paused
    // (the held buffer comes again on the resume), so nothing piles up in memory.
    bool m_heldByUs = false;
    int m_pendingOffset = 0;
    bool m_bodyStarted = false, m_done = false;
    int m_doneCode = 0;
    friend size_t transferWrite(char*, size_t, size_t, void*);
    friend size_t transferHeader(char*, size_t, size_t, void*);
};

} // namespace podcast
