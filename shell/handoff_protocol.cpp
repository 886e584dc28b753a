/*
 * Converts hand-off requests and answers to and from big-endian frames. The encoders write what
 * they are given, while the decoders return nullopt unless version, size and field values all fit.
 * Decoding runs through Reader, which yields zero and sets a lasting flag when bytes run out, so
 * several fields can be taken before one check.
 */
#include "shell/handoff_protocol.h"

#include "shell/main_window_messages.h"

#include <QtEndian>

namespace shell {

namespace {

constexpr qsizetype kRequestHead = 2;
// Id, wParam, lParam and path length make 22 bytes; with the head and a 3-unit path a message is 2
// + 22 + 6 = 30 bytes.
constexpr qsizetype kMessageFixed = 4 + 8 + 8 + 2;
constexpr qsizetype kAnswerSize = 1 + 1 + 8;

// T sets the width on the wire, so callers name it explicitly instead of letting it be deduced
// from the value.
template <class T>
void put(QByteArray& out, T value)
{
    char buf[sizeof(T)];
    qToBigEndian<T>(value, buf);
    out.append(buf, sizeof(T));
}

// Reads numbers in order and remembers whether the bytes ran out.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}
    template <class T>
    T take()
    {
        // A short read leaves the position alone, so a narrower read after it could still succeed;
        // only ok() tells that a value was missing.
        if (m_pos + qsizetype(sizeof(T)) > m_bytes.size()) {
            m_short = true;
            return T{};
        }
        const T v = qFromBigEndian<T>(m_bytes.constData() + m_pos);
        m_pos += sizeof(T);
        return v;
    }
    bool ok() const { return !m_short; }
    bool atEnd() const { return m_pos == m_bytes.size(); }

private:
    // Held by reference: the byte array must outlive the reader.
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
    bool m_short = false;
};

bool isHandoffMessage(std::uint32_t id)
{
    return id == WM_HANDOFF_SWITCH_MODE || id == WM_HANDOFF_SWITCH_LANGUAGE || id == WM_HANDOFF_OPEN_DOCUMENT;
}

} // namespace

QByteArray EncodeHandoffRequest(const HandoffRequest& request)
{
    QByteArray out;
    out.reserve(kRequestHead + kMessageFixed + request.path.size() * 2);
    put<quint8>(out, kHandoffProtocolVersion);
    put<quint8>(out, quint8(request.kind));
    if (request.kind != HandoffRequestKind::Message)
        return out;
    put<quint32>(out, request.id);
    put<quint64>(out, request.wParam);
    put<qint64>(out, request.lParam);
    // The length field has 16 bits; SendFileToRunningInstance keeps paths to 511 units, well
    // within it.
    put<quint16>(out, quint16(request.path.size()));
    for (QChar c : request.path)
        put<quint16>(out, c.unicode());
    return out;
}

std::optional<HandoffRequest> DecodeHandoffRequest(const QByteArray& bytes)
{
    Reader r(bytes);
    const quint8 version = r.take<quint8>();
    const quint8 kind = r.take<quint8>();
    if (!r.ok() || version != kHandoffProtocolVersion)
        return std::nullopt;
    HandoffRequest request;
    // The enum has a fixed underlying type, so casting an unknown byte is well defined and ends in
    // the default case.
    switch (HandoffRequestKind(kind)) {
    case HandoffRequestKind::Hello:
    case HandoffRequestKind::Activate:
    case HandoffRequestKind::SingleInstance:
        request.kind = HandoffRequestKind(kind);
        return r.atEnd() ? std::optional(request) : std::nullopt;
    case HandoffRequestKind::Message:
        break;
    default:
        return std::nullopt;
    }
    request.kind = HandoffRequestKind::Message;
    request.id = r.take<quint32>();
    request.wParam = r.take<quint64>();
    request.lParam = r.take<qint64>();
    const quint16 units = r.take<quint16>();
    // The exact size check means the loop below can't run short, so ok() is not asked again. The
    // longest frame is 2 + 22 + 1022 = 1046 bytes.
    if (!r.ok() || !isHandoffMessage(request.id) || units > kMaxHandedOffPathUnits
        || bytes.size() != kRequestHead + kMessageFixed + qsizetype(units) * 2)
        return std::nullopt;
    request.path.reserve(units);
    for (int i = 0; i < units; ++i) {
        const quint16 u = r.take<quint16>();
        // OpenHandedOffDocument cuts a path at its first NUL, which would leave a different name
        // than the one sent.
        if (u == 0)
            return std::nullopt;
        request.path.append(QChar(u));
    }
    if (request.id == WM_HANDOFF_OPEN_DOCUMENT) {
        // A path of 3 units must come with an lParam of 6.
        if (units == 0 || request.lParam != qint64(units) * 2)
            return std::nullopt;
    } else if (units != 0) {
        return std::nullopt;
    }
    return request;
}

QByteArray EncodeHandoffAnswer(const HandoffAnswer& answer)
{
    QByteArray out;
    put<quint8>(out, kHandoffProtocolVersion);
    put<quint8>(out, quint8(answer.status));
    put<qint64>(out, answer.result);
    return out;
}

std::optional<HandoffAnswer> DecodeHandoffAnswer(const QByteArray& bytes)
{
    // With the size settled first, none of the reads below can fail.
    if (bytes.size() != kAnswerSize)
        return std::nullopt;
    Reader r(bytes);
    const quint8 version = r.take<quint8>();
    const quint8 status = r.take<quint8>();
    HandoffAnswer answer;
    answer.result = r.take<qint64>();
    if (version != kHandoffProtocolVersion || status > quint8(HandoffStatus::NoWindow))
        return std::nullopt;
    answer.status = HandoffStatus(status);
    return answer;
}

} // namespace shell
