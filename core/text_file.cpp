/*
 * Turns text files into UTF-16 lines and UTF-16 text into UTF-8 files, both through the 1024-byte
 * buffer of the common base class. Reading is layered: bytes come from the buffer, are joined into
 * UTF-16 units by the encoding the constructor found, and are cut into lines at line ends. Without
 * a byte-order mark the units are raw bytes, converted a whole line at a time through the code
 * page. What is read too far waits in member slots that later reads take first. Writing fills the
 * buffer, and closing must put out its last part.
 */
#include "core/text_file.h"

#include "platform/codepage.h"

#include <QFile>
#include <QStringDecoder>

#include <mutex>

namespace core {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kCr = 0x0D;
constexpr char16_t kLf = 0x0A;

std::mutex g_providerMutex;
AnsiCodePageProvider g_provider;

// Tries strict UTF-8 first when the code page is UTF-8, 0 or not supported. Latin-1 is the
// fallback because it maps every byte to a character and so cannot fail: 63 61 66 E9 is not valid
// UTF-8 and becomes "café". ReadLine calls this for each line, so one file may mix both results.
QString ansiToUtf16(const QByteArray& bytes)
{
    const int codePage = ansiCodePage();
    if (codePage == 65001 || codePage == 0 || !platform::codepage::isSupported(codePage)) {
        // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
        // being kept for a next call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
        return QString::fromLatin1(bytes);
    }
    return platform::codepage::toUtf16(bytes, codePage);
}

} // namespace

void setAnsiCodePageProvider(AnsiCodePageProvider provider)
{
    std::lock_guard lock(g_providerMutex);
    g_provider = std::move(provider);
}

int ansiCodePage()
{
    // The provider is copied under the lock but called outside it, so a slow provider blocks
    // nobody and one that sets a new provider does not deadlock.
    AnsiCodePageProvider provider;
    {
        std::lock_guard lock(g_providerMutex);
        provider = g_provider;
    }
    const int codePage = provider ? provider() : 65001;
    return codePage == 0 ? 65001 : codePage;
}

// ---------------------------------------------------------------------------------------------

CTextFileBase::CTextFileBase() = default;

CTextFileBase::~CTextFileBase()
{
    // The derived part is already destroyed here, so this closes the file only; CTextFileWrite has
    // to flush in its own destructor.
    CTextFileBase::Close();
}

void CTextFileBase::Close()
{
    if (m_ownsFile && m_file) {
        m_file->close();
        // Without the file object IsOpen is false, and a second Close finds nothing to do.
        m_file.reset();
    }
}

bool CTextFileBase::IsOpen() const
{
    return m_file && m_file->isOpen();
}

// ---------------------------------------------------------------------------------------------

CTextFileRead::CTextFileRead(const QString& path)
{
    m_file = std::make_unique<QFile>(path);
    m_ownsFile = true;
    m_firstLine = true;
    if (!m_file->open(QIODevice::ReadOnly)) {
        // With the end flag set and nothing pending, the first ReadLine answers false.
        m_endOfFile = true;
        return;
    }
    // The byte-order mark.
    std::uint8_t b0 = 0;
    std::uint8_t b1 = 0;
    // False also for a file of fewer than two bytes, which is then read as Ansi from its start.
    const bool two = readByte(b0) && readByte(b1);
    if (two && b0 == 0xFF && b1 == 0xFE) {
        m_encoding = Utf16LittleEndian;
    } else if (two && b0 == 0xFE && b1 == 0xFF) {
        m_encoding = Utf16BigEndian;
    } else if (two && b0 == 0xEF && b1 == 0xBB) {
        std::uint8_t b2 = 0;
        if (readByte(b2) && b2 == 0xBF) {
            m_encoding = Utf8;
        } else {
            m_encoding = Ansi;
            rewind();
        }
    } else {
        m_encoding = Ansi;
        // The bytes taken for the test are text and must be read again. After a recognised mark
        // there is no rewind, so the mark does not get into the first line.
        rewind();
    }
}

void CTextFileRead::rewind()
{
    if (m_file && m_file->isOpen())
        m_file->seek(0);
    m_hasPending = false;
    m_hasPendingLow = false;
    m_hasPushedByte = false;
    // Testing a very short file for a mark may already have set the end flag, so it is cleared
    // again for an open file.
    m_endOfFile = !IsOpen();
    // Marks the buffer as empty, which makes the next readByte load from the new file position.
    m_bufferPos = -1;
    m_bufferCount = 0;
    m_firstLine = true;
}

bool CTextFileRead::readByte(std::uint8_t& byte)
{
    if (m_hasPushedByte) {
        m_hasPushedByte = false;
        byte = m_pushedByte;
        return true;
    }
    if (m_endOfFile || !IsOpen())
        return false;
    // True when the buffer is empty or its last byte is used. For 1500 bytes the reads give 1024
    // and 476, and the short second one ends the file without another read; for exactly 1024 bytes
    // a further read returning 0 does.
    if (m_bufferPos < 0 || m_bufferPos >= m_bufferCount - 1) {
        if (m_bufferPos >= 0 && m_bufferCount < int(m_buffer.size())) {
            // The last read delivered less than a buffer: that was the end.
            m_endOfFile = true;
            return false;
        }
        const qint64 n = m_file->read(reinterpret_cast<char*>(m_buffer.data()),
                                      qint64(m_buffer.size()));
        if (n <= 0) {
            m_endOfFile = true;
            return false;
        }
        m_bufferCount = int(n);
        m_bufferPos = -1;
    }
    byte = m_buffer[++m_bufferPos];
    return true;
}

bool CTextFileRead::readUtf8(char16_t& c)
{
    std::uint8_t lead = 0;
    if (!readByte(lead))
        return false;
    if (lead < 0x80) {
        c = lead;
        return true;
    }
    int more = 0;
    char32_t cp = 0;
    // These bounds narrow only the first byte after the lead; the loop widens them to 80..BF
    // again. F4 90 would start U+110000 and is refused here because 90 is above 8F.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        c = kReplacement; // a lone continuation byte or an invalid lead
        return true;
    }
    for (int i = 0; i < more; ++i) {
        std::uint8_t next = 0;
        if (!readByte(next)) {
            c = kReplacement; // cut off by the end of the file
            return true;
        }
        if (next < low || next > high) {
            // Not a continuation: the sequence is malformed, and this byte starts afresh.
            m_pushedByte = next;
            m_hasPushedByte = true;
            c = kReplacement;
            return true;
        }
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Beyond U+FFFF two units are needed; the low one waits for the next readChar. U+1F600 less
    // 0x10000 is 0xF600, which gives D83D and DE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        c = char16_t(0xD800 + (cp >> 10));
        m_pendingLow = char16_t(0xDC00 + (cp & 0x3FF));
        m_hasPendingLow = true;
    } else {
        c = char16_t(cp);
    }
    return true;
}

bool CTextFileRead::readChar(char16_t& c)
{
    // Holds the line end that ReadLine stopped at. It comes before any new input, or the next line
    // would miss its separator.
    if (m_hasPending) {
        m_hasPending = false;
        c = m_pending;
        return true;
    }
    if (m_hasPendingLow) {
        m_hasPendingLow = false;
        c = m_pendingLow;
        return true;
    }
    switch (m_encoding) {
    case Utf16LittleEndian:
    case Utf16BigEndian: {
        std::uint8_t first = 0;
        std::uint8_t second = 0;
        if (!readByte(first))
            return false;
        if (!readByte(second)) {
            c = kReplacement; // an odd byte at the end
            return true;
        }
        c = m_encoding == Utf16LittleEndian ? char16_t(first | (second << 8))
                                            : char16_t((first << 8) | second);
        return true;
    }
    case Utf8:
        return readUtf8(c);
    case Ansi:
    default: {
        std::uint8_t byte = 0;
        if (!readByte(byte))
            return false;
        c = byte;
        return true;
    }
    }
}

// Leaves the line end pending rather than consuming it, so that the next call knows another line
// follows. "a\n" gives "a", then an empty line, then false; an empty file that opened gives one
// empty line.
bool CTextFileRead::ReadLine(QString& line)
{
    line.clear();
    if (m_endOfFile && !m_hasPending && !m_hasPendingLow && !m_hasPushedByte)
        return false;

    char16_t c = 0;
    bool got = readChar(c);
    // The first line has no line end before it, so a file starting with LF must yield an empty
    // line here. Later calls skip one CR, one LF or CR LF: in "a\r\n\r\nb" the second call skips
    // the first pair, stops at the next CR and returns an empty line.
    if (!m_firstLine) {
        // The line end that stopped the previous line.
        if (got && c == kCr)
            got = readChar(c);
        if (got && c == kLf)
            got = readChar(c);
    }
    m_firstLine = false;

    // Collects the bytes of the whole line before converting, since a character may span several
    // bytes.
    if (m_encoding == Ansi) {
        QByteArray bytes;
        while (got && c != kCr && c != kLf) {
            bytes.append(char(c));
            got = readChar(c);
        }
        line = ansiToUtf16(bytes);
    } else {
        while (got && c != kCr && c != kLf) {
            line.append(QChar(c));
            got = readChar(c);
        }
    }
    if (got) {
        m_pending = c;
        m_hasPending = true;
    }
    return true;
}

bool CTextFileRead::ReadAll(QString& text, const QString& separator)
{
    if (!IsOpen())
        return false;
    // Only an estimate to save reallocations: the file size, halved for UTF-16 with its two bytes
    // per unit, and capped at 1 << 30.
    qint64 reserve = m_file->size();
    if (m_encoding == Utf16BigEndian || m_encoding == Utf16LittleEndian)
        reserve /= 2;
    QString result;
    result.reserve(qsizetype(std::min<qint64>(reserve + 2, 1 << 30)));
    QString line;
    bool first = true;
    while (ReadLine(line)) {
        if (!first)
            result += separator;
        first = false;
        result += line;
    }
    text = std::move(result);
    return true;
}

// ---------------------------------------------------------------------------------------------

CTextFileWrite::CTextFileWrite(const QString& path)
{
    m_file = std::make_unique<QFile>(path);
    m_ownsFile = true;
    m_encoding = Utf8;
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // Dropping the file makes Write and Close do nothing. The failure shows in IsOpen, not in
        // WriteFailed.
        m_file.reset();
        return;
    }
    // The mark only enters the buffer here and reaches the file with a flush, so even a file
    // without text gets its three bytes on Close.
    putByte(0xEF);
    putByte(0xBB);
    putByte(0xBF);
}

CTextFileWrite::~CTextFileWrite()
{
    // Must run before the base destructor, which would close the file without the buffered bytes.
    CTextFileWrite::Close();
}

void CTextFileWrite::putByte(std::uint8_t byte)
{
    // m_bufferPos is the last index filled, so at 1023 the buffer is full and is emptied first.
    if (m_bufferPos + 1 >= int(m_buffer.size()))
        flush();
    m_buffer[++m_bufferPos] = byte;
}

void CTextFileWrite::flush()
{
    if (m_bufferPos >= 0 && IsOpen()) {
        const qint64 n = m_bufferPos + 1;
        if (m_file->write(reinterpret_cast<const char*>(m_buffer.data()), n) != n)
            m_writeFailed = true;
    }
    // The buffer is emptied even after a failed write; those bytes are lost, and m_writeFailed
    // stays set to tell so.
    m_bufferPos = -1;
}

// Uses the shortest form for each range: U+20AC becomes E2 82 AC. Surrogates are not checked here,
// so Write replaces lone ones beforehand.
void CTextFileWrite::putCodePoint(char32_t cp)
{
    if (cp < 0x80) {
        putByte(std::uint8_t(cp));
    } else if (cp < 0x800) {
        putByte(std::uint8_t(0xC0 | (cp >> 6)));
        putByte(std::uint8_t(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        putByte(std::uint8_t(0xE0 | (cp >> 12)));
        putByte(std::uint8_t(0x80 | ((cp >> 6) & 0x3F)));
        putByte(std::uint8_t(0x80 | (cp & 0x3F)));
    } else {
        putByte(std::uint8_t(0xF0 | (cp >> 18)));
        putByte(std::uint8_t(0x80 | ((cp >> 12) & 0x3F)));
        putByte(std::uint8_t(0x80 | ((cp >> 6) & 0x3F)));
        putByte(std::uint8_t(0x80 | (cp & 0x3F)));
    }
}

void CTextFileWrite::Write(const QString& text)
{
    if (!IsOpen())
        return; // a file that could not be created takes nothing
    for (QChar qc : text) {
        const char16_t u = qc.unicode();
        // A pair may be split between two calls: D83D ending one text and DE00 starting the next
        // still become one character. If no low half follows, the high one is replaced and the
        // current unit is then handled as usual.
        if (m_pendingHigh) {
            const char16_t high = m_pendingHigh;
            m_pendingHigh = 0;
            if (QChar::isLowSurrogate(u)) {
                putCodePoint(QChar::surrogateToUcs4(high, u));
                continue;
            }
            putCodePoint(kReplacement); // a high surrogate without its low half
        }
        if (QChar::isHighSurrogate(u))
            m_pendingHigh = u;
        else if (QChar::isLowSurrogate(u))
            putCodePoint(kReplacement);
        else
            putCodePoint(u);
    }
}

void CTextFileWrite::Close()
{
    if (IsOpen()) {
        // No later text can complete the pair now, so the waiting half is replaced before the last
        // flush.
        if (m_pendingHigh) {
            m_pendingHigh = 0;
            putCodePoint(kReplacement);
        }
        flush();
        // QFile has a buffer of its own; flushing it here lets a late write error still be
        // recorded before the file is closed.
        if (!m_file->flush())
            m_writeFailed = true;
    }
    CTextFileBase::Close();
}

} // namespace core
