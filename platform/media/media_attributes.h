// Duration and stream kinds of a media file over libavformat, synchronously and bounded: only
// regular files are opened (a FIFO would block the open), the deadline ends every read through
// the interrupt callback, and the probe reads at most kProbeSizeCap bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

namespace platform::media {

constexpr qint64 kProbeSizeCap = 5 * 1024 * 1024;

struct MediaAttributes {
    bool ok = false;
    QString error;          // libavformat's reason when not ok
    double duration = -1;   // seconds, as the container gives it; -1 when unknown
    bool hasAudio = false;
    bool hasVideo = false;  // a video stream that is not an attached picture
    bool isImage = false;   // a still picture (an image demuxer)
    QString format;         // the demuxer's name

    // "audio", "video", "photo", or empty when it is none of them.
    QString mediaType() const;
};

MediaAttributes ReadMediaAttributes(const QString& path, std::chrono::milliseconds deadline);
MediaAttributes ReadMediaAttributesFromMemory(const QByteArray& bytes, std::chrono::milliseconds deadline);

// The stored duration: above 1.0 s the value + 0.5 truncated to whole seconds, else `old`.
qint64 StoredDuration(double seconds, qint64 old);

} // namespace platform::media
