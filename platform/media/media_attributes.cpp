/*
 * Finds the duration, stream kinds and format of a media file, or of bytes in memory, with a
 * libavformat loaded at run time. Both public readers first make sure the library is there, then
 * fill a Source with the data and a deadline and hand it to readFrom(). That function puts an
 * AVIOContext over the Source, so libavformat pulls its bytes through readPacket() and
 * seekPacket(), and turns the result into a MediaAttributes. The function table is filled once and
 * shared by the whole process, while a Source serves a single call.
 */
#include "platform/media/media_attributes.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace platform::media {

namespace {

// libavformat is opened on the first read, not linked: with libavcodec it brings some seventy
// codec libraries, about 12 MB resident in every process that links it, which a program that
// never reads a media file should not pay.
struct AvFormat {
    decltype(&::av_log_set_level) log_set_level = nullptr;
    decltype(&::av_malloc) malloc = nullptr;
    decltype(&::av_free) free = nullptr;
    decltype(&::av_freep) freep = nullptr;
    decltype(&::av_strerror) strerror = nullptr;
    decltype(&::avio_alloc_context) io_alloc_context = nullptr;
    decltype(&::avio_context_free) io_context_free = nullptr;
    decltype(&::avformat_alloc_context) alloc_context = nullptr;
    decltype(&::avformat_open_input) open_input = nullptr;
    decltype(&::avformat_find_stream_info) find_stream_info = nullptr;
    decltype(&::avformat_close_input) close_input = nullptr;
    QString error; // why it could not be opened; empty when it was
};

#define ZEMTU_AV_STR2(x) #x
#define ZEMTU_AV_STR(x) ZEMTU_AV_STR2(x)

const AvFormat& avformat()
{
    // Runs once, even when several threads ask at the same time. The outcome is kept either way: a
    // failed load is not tried again in this process.
    static const AvFormat av = [] {
        AvFormat a;
        // The major versions of the headers we were built with: the same ABI.
        const char* name = "libavformat.so." ZEMTU_AV_STR(LIBAVFORMAT_VERSION_MAJOR);
        // The handle is never closed, since the pointers taken from it stay in use until the
        // process ends.
        void* lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = ::dlerror();
            a.error = QString::fromLocal8Bit(why ? why : name);
            return a;
        }
        // Looked up through libavformat's handle, its libavutil answers too.
        bool all = true;
        const auto take = [&](auto& fn, const char* symbol) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, symbol));
            all = all && fn;
        };
        take(a.log_set_level, "av_log_set_level");
        take(a.malloc, "av_malloc");
        take(a.free, "av_free");
        take(a.freep, "av_freep");
        take(a.strerror, "av_strerror");
        take(a.io_alloc_context, "avio_alloc_context");
        take(a.io_context_free, "avio_context_free");
        take(a.alloc_context, "avformat_alloc_context");
        take(a.open_input, "avformat_open_input");
        take(a.find_stream_info, "avformat_find_stream_info");
        take(a.close_input, "avformat_close_input");
        if (!all)
            a.error = QStringLiteral("%1 lacks a function this program uses").arg(QLatin1String(name));
        else
            a.log_set_level(AV_LOG_QUIET);
        return a;
    }();
    return av;
}

#undef ZEMTU_AV_STR
#undef ZEMTU_AV_STR2

using Clock = std::chrono::steady_clock;

// What the callbacks read from: memory when `bytes` is set, else the descriptor. It owns neither.
// `pos` counts for memory alone; a file's position is the descriptor's own offset.
struct Source {
    // Regular file
    int fd = -1;
    // Memory
    const QByteArray* bytes = nullptr;
    qint64 pos = 0;
    qint64 size = 0;
    Clock::time_point deadline;
};

// Gives libavformat up to `size` bytes and returns how many, or a negative AVERROR. The end is
// AVERROR_EOF, not 0. With 100000 bytes in memory and a 65536 byte buffer the calls return 65536,
// then 34464, then AVERROR_EOF.
int readPacket(void* opaque, uint8_t* buf, int size)
{
    auto* s = static_cast<Source*>(opaque);
    if (Clock::now() > s->deadline)
        return AVERROR_EXIT;
    if (s->bytes) {
        const qint64 left = s->size - s->pos;
        // seekPacket() lets the position go past the end, so `left` can be negative.
        if (left <= 0)
            return AVERROR_EOF;
        const int n = static_cast<int>(std::min<qint64>(left, size));
        std::memcpy(buf, s->bytes->constData() + s->pos, static_cast<size_t>(n));
        s->pos += n;
        return n;
    }
    for (;;) {
        const ssize_t n = ::read(s->fd, buf, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t seekPacket(void* opaque, int64_t offset, int whence)
{
    auto* s = static_cast<Source*>(opaque);
    // AVSEEK_FORCE is a flag added to the mode; left in, no case below would match.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return s->size;
    int64_t target = 0;
    const int64_t cur = s->bytes ? s->pos : ::lseek(s->fd, 0, SEEK_CUR);
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = cur + offset; break;
    case SEEK_END: target = s->size + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    if (s->bytes) {
        s->pos = target;
        return target;
    }
    const off_t r = ::lseek(s->fd, target, SEEK_SET);
    return r < 0 ? AVERROR(errno) : r;
}

// Demuxers that name further files (playlists, sequences) get none: only the given bytes are read.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

int interrupted(void* opaque)
{
    return Clock::now() > static_cast<Source*>(opaque)->deadline ? 1 : 0;
}

// Needs the function table filled, so it is called only after unavailable() has returned false.
QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    avformat().strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Goes by the demuxer's name, not the content: "png_pipe" matches by its ending, and an animated
// GIF counts as an image as well. A null name matches nothing.
bool isImageDemuxer(const char* name)
{
    const QByteArray n(name ? name : "");
    return n.endsWith("_pipe") || n == "image2" || n == "gif" || n == "apng" || n == "webp";
}

// Without libavformat nothing is read; every other error text comes from it.
bool unavailable(MediaAttributes& out)
{
    out.error = avformat().error;
    return !out.error.isEmpty();
}

// Expects a loaded libavformat. Each early return frees what was made up to there; the descriptor
// or the bytes stay with the caller.
MediaAttributes readFrom(Source& source, const QString& name)
{
    MediaAttributes out;
    const AvFormat& av = avformat();
    constexpr int kBufferSize = 64 * 1024;
    // Taken from av_malloc because libavformat may free or replace this buffer itself.
    auto* buffer = static_cast<unsigned char*>(av.malloc(kBufferSize));
    if (!buffer) {
        out.error = avError(AVERROR(ENOMEM));
        return out;
    }
    AVIOContext* io = av.io_alloc_context(buffer, kBufferSize, 0, &source, readPacket, nullptr, seekPacket);
    if (!io) {
        av.free(buffer);
        out.error = avError(AVERROR(ENOMEM));
        return out;
    }
    AVFormatContext* ctx = av.alloc_context();
    if (!ctx) {
        // avio_context_free() leaves the buffer alone, so it goes first, and through `io`, as
        // libavformat may have swapped the one allocated above.
        av.freep(&io->buffer);
        av.io_context_free(&io);
        out.error = avError(AVERROR(ENOMEM));
        return out;
    }
    ctx->pb = io;
    // Marks `pb` as ours: close_input() then leaves it for the code below to free.
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->interrupt_callback.callback = interrupted;
    ctx->interrupt_callback.opaque = &source;
    ctx->io_open = refuseOpen;
    ctx->probesize = kProbeSizeCap;
    ctx->format_probesize = 1024 * 1024;

    const QByteArray url = name.toUtf8();
    int rc = av.open_input(&ctx, url.constData(), nullptr, nullptr); // frees ctx on failure
    if (rc >= 0)
        rc = av.find_stream_info(ctx, nullptr);
    if (rc < 0) {
        // The clock is asked first, because an interrupted read can surface as some other error
        // code.
        out.error = Clock::now() > source.deadline ? QStringLiteral("timed out") : avError(rc);
    } else {
        out.ok = true;
        out.format = QString::fromUtf8(ctx->iformat ? ctx->iformat->name : "");
        out.isImage = isImageDemuxer(ctx->iformat ? ctx->iformat->name : nullptr);
        // AV_TIME_BASE is a million units per second: 12500000 becomes 12.5. Without a usable
        // value the -1 stays.
        if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
            out.duration = static_cast<double>(ctx->duration) / AV_TIME_BASE;
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVStream* st = ctx->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                out.hasAudio = true;
            else if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                out.hasVideo = true;
        }
    }
    // Null after a failed open, but still set when only find_stream_info() failed. It is closed
    // before `io` is freed, since closing may still use `pb`.
    if (ctx)
        av.close_input(&ctx);
    av.freep(&io->buffer);
    av.io_context_free(&io);
    return out;
}

} // namespace

QString MediaAttributes::mediaType() const
{
    // The order matters: an image demuxer delivers its picture as a video stream, so `isImage`
    // goes before `hasVideo`, and a film with sound is "video".
    if (!ok)
        return QString();
    if (isImage)
        return QStringLiteral("photo");
    if (hasVideo)
        return QStringLiteral("video");
    if (hasAudio)
        return QStringLiteral("audio");
    return QString();
}

MediaAttributes ReadMediaAttributes(const QString& path, std::chrono::milliseconds deadline)
{
    MediaAttributes out;
    if (unavailable(out))
        return out;
    const QByteArray local = path.toLocal8Bit();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const int fd = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.error = avError(AVERROR(errno));
        return out;
    }
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file examined is the one read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.error = QStringLiteral("not a regular file");
        return out;
    }
    Source source;
    source.fd = fd;
    source.size = st.st_size;
    source.deadline = Clock::now() + deadline;
    out = readFrom(source, path);
    ::close(fd);
    return out;
}

MediaAttributes ReadMediaAttributesFromMemory(const QByteArray& bytes, std::chrono::milliseconds deadline)
{
    MediaAttributes out;
    if (unavailable(out))
        return out;
    Source source;
    source.bytes = &bytes;
    source.size = bytes.size();
    source.deadline = Clock::now() + deadline;
    return readFrom(source, QString());
}

qint64 StoredDuration(double seconds, qint64 old)
{
    // Written as a negation so that NaN keeps `old` too. 1.0 and the unknown -1 also keep it; 1.2
    // gives 1 and 12.5 gives 13.
    if (!(seconds > 1.0))
        return old;
    return static_cast<qint64>(seconds + 0.5);
}

} // namespace platform::media
