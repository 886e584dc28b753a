// The requests a later program start sends to the first instance over its local socket, and
// the answers it gets back. Big-endian numbers; every request starts with the version byte.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace shell {

inline constexpr std::uint8_t kHandoffProtocolVersion = 1;
// The longest document path that is handed over, in UTF-16 code units.
inline constexpr int kMaxHandedOffPathUnits = 511;
// No well-formed request or answer comes near this.
inline constexpr qsizetype kMaxHandoffFrame = 2048;

enum class HandoffRequestKind : std::uint8_t {
    Hello = 1,          // is a first instance there, and does it speak this version
    Activate = 2,       // restore and raise its main window
    SingleInstance = 3, // broadcast WM_SINGLE_INSTANCE among its receivers
    Message = 4,        // send a hand-off message to its main window
};

struct HandoffRequest {
    HandoffRequestKind kind = HandoffRequestKind::Hello;
    // Message only:
    std::uint32_t id = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    QString path; // WM_HANDOFF_OPEN_DOCUMENT only
};

enum class HandoffStatus : std::uint8_t {
    Ok = 0,       // done; `result` is the main window's answer to a message
    NoWindow = 1, // the first instance has no main window (yet, or any more)
};

struct HandoffAnswer {
    HandoffStatus status = HandoffStatus::Ok;
    std::int64_t result = 0;
};

// Wire layout: version u8, kind u8; a message adds id u32, wParam u64, lParam i64, path length
// u16 and the path's UTF-16 units. An answer is version u8, status u8, result i64.
QByteArray EncodeHandoffRequest(const HandoffRequest& request);
// Only a well-formed request of this version, of exactly its size: a message is one of the three
// hand-off messages (mode, language, document); only the document message carries a path, of
// 1 to 511 units without a NUL, and its lParam is the path's byte length.
std::optional<HandoffRequest> DecodeHandoffRequest(const QByteArray& bytes);

QByteArray EncodeHandoffAnswer(const HandoffAnswer& answer);
std::optional<HandoffAnswer> DecodeHandoffAnswer(const QByteArray& bytes);

} // namespace shell
