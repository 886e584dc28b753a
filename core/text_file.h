// Whole text files read line by line or at once (encoding from the byte-order mark) and UTF-8
// text files written with a byte-order mark. Text inside the program is UTF-16.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QFile;

namespace core {

// The code page of files without a byte-order mark ("ANSI"): by default UTF-8 (65001), where a
// line that is not valid UTF-8 is read as Latin-1. The UI language's code page is set here once
// the locale table is known.
using AnsiCodePageProvider = std::function<int()>;
void setAnsiCodePageProvider(AnsiCodePageProvider provider);
int ansiCodePage();

class CTextFileBase {
public:
    enum TextEncoding { Ansi = 0, Utf16BigEndian = 1, Utf16LittleEndian = 2, Utf8 = 3 };

    CTextFileBase(const CTextFileBase&) = delete;
    CTextFileBase& operator=(const CTextFileBase&) = delete;

    // Closes the file when this object opened it. May be called more than once.
    virtual void Close();
    virtual ~CTextFileBase();

    bool IsOpen() const;
    TextEncoding GetEncoding() const { return m_encoding; }

protected:
    CTextFileBase();

    TextEncoding m_encoding = Ansi;
    std::unique_ptr<QFile> m_file;
    bool m_ownsFile = false;
    bool m_endOfFile = false;
    std::array<std::uint8_t, 1024> m_buffer{};
    int m_bufferPos = -1;  // index of the last byte used; -1 empty
    int m_bufferCount = 0; // bytes delivered by the last read
    int m_codePage = 0;    // 0: the ANSI code page
};

class CTextFileRead : public CTextFileBase {
public:
    explicit CTextFileRead(const QString& path);

    // One line without its line end; false at the end of the file. CR LF, CR and LF each end a
    // line; a file that ends with a line end has a last, empty line.
    bool ReadLine(QString& line);
    // The remaining lines joined with `separator`; false when the file is not open.
    bool ReadAll(QString& text, const QString& separator);

private:
    bool readByte(std::uint8_t& byte);
    bool readChar(char16_t& c);
    bool readUtf8(char16_t& c);
    void rewind();

    bool m_hasPending = false;
    char16_t m_pending = 0;
    bool m_hasPendingLow = false; // the low half of a surrogate pair still to deliver
    char16_t m_pendingLow = 0;
    bool m_hasPushedByte = false; // a byte that ended a malformed sequence, read again
    std::uint8_t m_pushedByte = 0;
    bool m_firstLine = true;
};

class CTextFileWrite : public CTextFileBase {
public:
    // Creates (or truncates) the file, user-only, and starts it with the UTF-8 byte-order mark.
    explicit CTextFileWrite(const QString& path);
    ~CTextFileWrite() override;

    // Appends the text as UTF-8 (a surrogate pair as one four-byte sequence).
    void Write(const QString& text);
    // Writes out what is buffered and closes the file.
    void Close() override;
    // True when a write to the file failed (the file is then incomplete).
    bool WriteFailed() const { return m_writeFailed; }

private:
    void putByte(std::uint8_t byte);
    void putCodePoint(char32_t cp);
    void flush();

    char16_t m_pendingHigh = 0; // a high surrogate whose low half may come with the next Write
    bool m_writeFailed = false;
};

} // namespace core
