/*
 * Helpers for a sync run: character set detection and conversion, local folders and sizes, display
 * text, event pumping and the building of XML nodes. They share no state and need no order of
 * calls, but some feed each other: the page detection looks its names up in the charset table, and
 * the code page it returns fits both conversion functions. Failure is reported through the return
 * value, often an empty or zero one that a valid input can give too.
 */
#include "sync/sync_utils.h"

#include "core/language_manager.h"
#include "core/sqlite_variant.h"
#include "platform/codepage.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace devsync {

// The match is exact and case-sensitive, so the name must arrive in lower case; 0 means the name
// is not in the table.
int CharsetToCodePage(const QByteArray& name)
{
    struct Entry {
        const char* name;
        int codePage;
    };
    static const Entry table[] = {
        {"utf8", 65001},     {"utf-8", 65001},     {"utf7", 65000},  {"utf-7", 65000},      {"iso-8859-1", 1252},
        {"big5", 950},       {"big-5", 950},       {"big", 950},     {"gb2312", 936},       {"gbk", 936},
        {"euc-kr", 949},     {"shift-jis", 932},   {"shift_jis", 932}, {"euc-jp", 20932},   {"euc_jp", 20932},
    };
    for (const Entry& e : table)
        if (name == e.name)
            return e.codePage;
    return 0;
}

namespace {

// The name after `key` in `tag`, up to the next double quote; without one it runs to the
// tag's last character, which is not taken.
QByteArray nameAfter(const QByteArray& tag, int keyEnd)
{
    const int quote = tag.indexOf('"', keyEnd);
    if (quote >= 0)
        return tag.mid(keyEnd, quote - keyEnd);
    return tag.mid(keyEnd, qMax(0, int(tag.size()) - 1 - keyEnd));
}

} // namespace

int DetectPageCharset(const QByteArray& page)
{
    // Only the text before the first zero byte is searched, in lower case because the tag searches
    // and the charset table need it.
    const QByteArray text = page.left(page.indexOf('\0') >= 0 ? page.indexOf('\0') : page.size()).toLower();
    int from = 0;
    for (;;) {
        const int meta = text.indexOf("<meta", from);
        if (meta < 0)
            break;
        const int end = text.indexOf('>', meta + 1);
        const QByteArray tag = text.mid(meta + 1, end < 0 ? -1 : end - meta - 1);
        const int key = tag.indexOf("charset=");
        if (key < 0) {
            from = meta + 5;
            continue;
        }
        const int codePage = CharsetToCodePage(nameAfter(tag, key + 8));
        if (codePage)
            return codePage;
        // The first meta tag with a charset decides: if its name is unknown, later meta tags are
        // not tried and the XML declaration is next.
        break;
    }
    const int decl = text.indexOf("<?xml");
    if (decl >= 0) {
        const int end = text.indexOf('>', decl);
        const QByteArray tag = text.mid(decl, end < 0 ? -1 : end - decl);
        const int key = tag.indexOf("encoding=\"");
        if (key >= 0) {
            if (const int codePage = CharsetToCodePage(nameAfter(tag, key + 10)))
                return codePage;
        }
    }
    // 65001 is UTF-8, the result when neither place names a known charset.
    return 65001;
}

// The text ends at its first NUL, and the count includes the closing zero byte: "abc" as UTF-8
// gives 4. Empty text and a failed conversion look the same, an empty array and a count of 0.
QByteArray WideToMultiByte(const QString& text, int codePage, int* byteCount)
{
    if (byteCount)
        *byteCount = 0;
    const int nul = text.indexOf(QChar(0));
    const QString whole = nul >= 0 ? text.left(nul) : text;
    bool ok = false;
    QByteArray bytes = platform::codepage::fromUtf16(whole, codePage, &ok);
    if (!ok || whole.isEmpty())
        return QByteArray();
    bytes.append('\0');
    if (byteCount)
        *byteCount = int(bytes.size());
    return bytes;
}

// Stops at the first zero byte, so the closing zero that WideToMultiByte adds does not reach the
// text. A failed conversion gives a null string.
QString MultiByteToWide(const QByteArray& bytes, int codePage)
{
    const int nul = bytes.indexOf('\0');
    bool ok = false;
    QString text = platform::codepage::toUtf16(nul >= 0 ? bytes.left(nul) : bytes, codePage, &ok);
    return ok ? text : QString();
}

// The search starts at index 1 so that a leading slash makes no empty name: "/a/b" creates "/a",
// then "/a/b". The mkdir results are not tested, so 0 does not prove that the folder exists; 1
// means an empty path.
int CreateLocalFolderPath(const QString& path)
{
    if (path.isEmpty())
        return 1;
    // Each folder of the path in turn, as a walk that cuts after every separator does.
    for (int at = path.indexOf(QLatin1Char('/'), 1); at >= 0; at = path.indexOf(QLatin1Char('/'), at + 1))
        QDir().mkdir(path.left(at));
    QDir().mkdir(path);
    return 0;
}

// A file that cannot be opened gives 0, just as an empty one does.
std::uint64_t GetLocalFileSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<std::uint64_t>(file.size());
}

std::uint64_t GetLocalFolderSize(const QString& path)
{
    std::uint64_t total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += static_cast<std::uint64_t>(it.fileInfo().size());
    }
    return total;
}

QString FormatSizeMB(std::int32_t bytes)
{
    // The byte count is read as the unsigned number the format prints.
    const std::uint64_t value = static_cast<std::uint32_t>(bytes);
    const std::uint64_t whole = value / 1048576;
    // The decimals are cut, not rounded. For 1100000 bytes the remainder 51424 gives 49041
    // millionths; the zero padding turns that into 049041, and the result is "1.049 MB".
    const std::uint64_t millionths = ((value % 1048576) * 1000000) / 1048576;
    const QString padded = QStringLiteral("0000000") + QString::number(millionths);
    const QString decimals = padded.right(6).left(3);
    return QStringLiteral("%1.%2 MB").arg(QString::number(whole), decimals);
}

QString VariantToText(const core::SQLiteVariant& value, bool* ok)
{
    if (ok)
        *ok = true;
    return value.toText();
}

// Runs at most count rounds and stops early once a round handles no event. User input is held
// back, but other handlers run inside this call and may change the caller's state.
void PumpMessages(int count)
{
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher)
        return;
    for (int i = 0; i < count; ++i)
        if (!dispatcher->processEvents(QEventLoop::ExcludeUserInputEvents))
            break;
}

QString LoadResString(int id)
{
    return core::LoadText(id);
}

QString FormatSyncTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A null parent gives a null node, so a failure passes down a chain of calls and can be tested at
// the end.
platform::xml::Node XmlProcesser::AppendElement(platform::xml::Document& document, platform::xml::Node parent,
                                                const QString& name)
{
    if (parent.isNull())
        return {};
    platform::xml::Node element = document.createElement(name);
    if (element.isNull())
        return {};
    return parent.appendChild(element);
}

bool XmlProcesser::AppendText(platform::xml::Document& document, platform::xml::Node element, const QString& text)
{
    if (element.isNull())
        return false;
    platform::xml::Node node = document.createTextNode(text);
    if (node.isNull())
        return false;
    return !element.appendChild(node).isNull();
}

bool XmlProcesser::AppendCData(platform::xml::Document& document, platform::xml::Node element, const QString& text)
{
    if (element.isNull())
        return false;
    // "a]]>b" goes as "a]]" and ">b": the end marker never appears inside one section.
    QString rest = text;
    // The body runs once even for empty text, which therefore still gets one empty section. If a
    // later section fails, those already appended stay in the element.
    do {
        const int at = rest.indexOf(QLatin1String("]]>"));
        const QString part = at < 0 ? rest : rest.left(at + 2);
        rest = at < 0 ? QString() : rest.mid(at + 2);
        platform::xml::Node node = document.createCDataSection(part);
        if (node.isNull() || element.appendChild(node).isNull())
            return false;
    } while (!rest.isEmpty());
    return true;
}

// Cuts the text at the first character XML 1.0 does not allow and drops all that follows: "ab", a
// 0x01 and "cd" leave "ab". A valid surrogate pair is kept; a lone half ends the text.
void XmlProcesser::MakeXmlSafeText(QString& text)
{
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD))
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        text.truncate(i);
        return;
    }
}

} // namespace devsync
