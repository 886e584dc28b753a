/*
 * Keeps a registry-like tree of keys and typed values in one text file per user. Reads go through
 * withHive to a cached hive, which is parsed again when the file's signature changes. Changes
 * travel as Op records through runOp, which either collects them in the thread's open Batch or has
 * writeOps apply them to a fresh read under a lock file and replace the file. fileMutex() guards
 * the cache and the writing; the salvage and write-failure notes have their own mutexes, taken
 * inside it and not the other way round. The local-machine root is computed, not stored, and
 * cannot be written.
 */
#include "platform/registry.h"

#include "platform/paths.h"
#include "zemtu_build_info.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// File layout (UTF-8, one line a value):
//   ; comment
//   [Software\Zemtu\Zemtu2\RSS]          one section a key; '%', '[', ']' and controls %-encoded
//   "MAXAMT"=dword:000000c8
//   "SDSPSEQ"="GMY"                       \\ \" \n \r \t and \uXXXX escapes inside quotes
//   "Blob"=hex:01,02,ff
//   @="text"                              the default (unnamed) value

namespace platform::registry {

namespace {

QString fold(const QString& s)
{
    // The folded form serves comparison and lookup; the spelling that is shown and saved is kept
    // separately.
    return s.toCaseFolded();
}

QString normalizePath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Doubled, leading and trailing separators vanish: "/Software//Zemtu/" becomes
    // "Software\Zemtu". An empty result stands for the root.
    return p.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

// ---- the hive in memory ----

struct KeyData {
    QString path;
    // A vector keeps the order of the file, so rewriting does not shuffle it. Going through set()
    // keeps names unique regardless of case.
    std::vector<std::pair<QString, Value>> values;

    qsizetype indexOf(const QString& name) const
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i].first.compare(name, Qt::CaseInsensitive) == 0)
                return qsizetype(i);
        return -1;
    }
    // The pointer leads into values and holds until values is next changed.
    const Value* find(const QString& name) const
    {
        const qsizetype i = indexOf(name);
        return i < 0 ? nullptr : &values[std::size_t(i)].second;
    }
    void set(const QString& name, const Value& v)
    {
        const qsizetype i = indexOf(name);
        if (i < 0)
            values.emplace_back(name, v);
        else
            values[std::size_t(i)].second = v; // keeps the first spelling
    }
    bool remove(const QString& name)
    {
        const qsizetype i = indexOf(name);
        if (i < 0)
            return false;
        values.erase(values.begin() + i);
        return true;
    }
};

struct Hive {
    // Holds the keys that have a section; a parent known just from a longer path has no entry
    // here. Each position in index must match keys, so code that removes or reorders keys has to
    // rebuild it.
    std::vector<KeyData> keys;
    QHash<QString, std::size_t> index; // folded path -> position in keys

    const KeyData* find(const QString& path) const
    {
        const auto it = index.constFind(fold(path));
        return it == index.constEnd() ? nullptr : &keys[*it];
    }
    KeyData* find(const QString& path)
    {
        const auto it = index.constFind(fold(path));
        return it == index.constEnd() ? nullptr : &keys[*it];
    }
    KeyData& ensure(const QString& path)
    {
        if (KeyData* k = find(path))
            return *k;
        const QString spelled = withExistingSpelling(path);
        // The size before push_back is the position the new key gets. The returned reference may
        // dangle after the next ensure(), because keys can move as it grows.
        index.insert(fold(spelled), keys.size());
        keys.push_back(KeyData{spelled, {}});
        return keys.back();
    }
    // A new key below existing ones takes their spelling for the part they share.
    QString withExistingSpelling(const QString& path) const
    {
        const QStringList parts = path.split(QLatin1Char('\\'));
        // The longest shared part is tried first. With "Software\Zemtu" stored,
        // "SOFTWARE\ZEMTU\RSS" starts at n = 2, matches, and becomes "Software\Zemtu\RSS".
        for (qsizetype n = parts.size() - 1; n > 0; --n) {
            const QString prefix = fold(parts.mid(0, n).join(QLatin1Char('\\')));
            for (const KeyData& k : keys) {
                const QString kf = fold(k.path);
                if (kf == prefix || isBelow(kf, prefix))
                    return (k.path.split(QLatin1Char('\\')).mid(0, n) + parts.mid(n)).join(QLatin1Char('\\'));
            }
        }
        return path;
    }
    static bool isBelow(const QString& foldedPath, const QString& foldedAncestor)
    {
        // An empty ancestor is the root, which takes in everything. deleteKey has to refuse an
        // empty path for this reason.
        if (foldedAncestor.isEmpty())
            return true;
        // The separator test keeps "software\zemtu2" from counting as below "software\zemtu". A
        // non-empty path is not below itself.
        return foldedPath.size() > foldedAncestor.size() && foldedPath.startsWith(foldedAncestor)
            && foldedPath.at(foldedAncestor.size()) == QLatin1Char('\\');
    }
    // A key exists when it has a section of its own or one below it does.
    bool exists(const QString& path) const
    {
        if (path.isEmpty() || find(path))
            return true;
        const QString f = fold(path);
        for (const KeyData& k : keys)
            if (isBelow(fold(k.path), f))
                return true;
        return false;
    }
    QStringList subKeys(const QString& path) const
    {
        const QString f = fold(path);
        // depth is the position of the child's name in the split path. "Software\Zemtu" has one
        // separator, so depth is 2, and "Software\Zemtu\Zemtu2\RSS" yields "Zemtu2".
        const qsizetype depth = path.isEmpty() ? 0 : path.count(QLatin1Char('\\')) + 1;
        QStringList names;
        QStringList folded;
        for (const KeyData& k : keys) {
            if (!isBelow(fold(k.path), f))
                continue;
            const QString child = k.path.split(QLatin1Char('\\')).value(depth);
            // Several sections can lie below the same child; its name is listed once, in the
            // spelling met first.
            if (!folded.contains(fold(child))) {
                folded << fold(child);
                names << child;
            }
        }
        return names;
    }
    bool removeTree(const QString& path)
    {
        const QString f = fold(path);
        const std::size_t before = keys.size();
        std::erase_if(keys, [&](const KeyData& k) {
            const QString kf = fold(k.path);
            return kf == f || isBelow(kf, f);
        });
        if (keys.size() == before)
            return false;
        // Erasing moved the later keys forward, so the old positions are wrong and the index is
        // built anew.
        index.clear();
        for (std::size_t i = 0; i < keys.size(); ++i)
            index.insert(fold(keys[i].path), i);
        return true;
    }
};

// ---- text form ----

QString escapeKeyPath(const QString& path)
{
    QString out;
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        // The brackets delimit a section and a control character could break the line, so they are
        // encoded: "[" becomes "%5B". "%" must be encoded too, or a path holding "%5B" as plain
        // text would come back as "[".
        if (u == '%' || u == '[' || u == ']' || u < 0x20 || u == 0x7f)
            out += QStringLiteral("%%1").arg(int(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QString unescapeKeyPath(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// The inverse of unquoteText. Line breaks must be escaped, since parseHive cuts the file into
// lines before it looks at quotes.
QString quoteText(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        const char16_t u = c.unicode();
        // A proper pair is tested first, because each half alone would match the surrogate test
        // further down and be escaped.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out += c;
            out += s.at(++i);
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u == '\\') {
            out += QLatin1String("\\\\");
        } else if (u == '"') {
            out += QLatin1String("\\\"");
        } else if (u < 0x20 || u == 0x7f || c.isSurrogate()) {
            // controls and lone surrogates would not survive UTF-8 as they are
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool unquoteText(const QString& line, qsizetype& pos, QString& out)
{
    out.clear();
    // On failure pos and out may be left part of the way, so callers use them just after a true
    // answer.
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == QLatin1Char('"')) {
            ++pos;
            return true;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++pos >= line.size())
            return false;
        switch (line.at(pos).unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case '"': out += QLatin1Char('"'); break;
        case 'u': {
            // pos is on the "u" and four digits must follow within the line. Adding 4 afterwards
            // puts pos on the last digit, and the loop steps past it.
            if (pos + 4 >= line.size())
                return false;
            int code = 0;
            for (int i = 1; i <= 4; ++i) {
                const int d = hexDigit(line.at(pos + i));
                if (d < 0)
                    return false;
                code = code * 16 + d;
            }
            out += QChar(char16_t(code));
            pos += 4;
            break;
        }
        default:
            // An unknown escape refuses the text as a whole instead of keeping a guess at it.
            return false;
        }
    }
    // The line ended without a closing quote.
    return false;
}

QString formatValue(const Value& v)
{
    switch (v.type) {
    case ValueType::Dword:
        // Padded to eight digits: 255 is written as dword:000000ff.
        return QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0'));
    case ValueType::Binary: {
        QString out = QStringLiteral("hex:");
        for (qsizetype i = 0; i < v.binary.size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            // The cast to quint8 comes first because char may be signed; the byte ff would
            // otherwise widen to a negative number and print as ffffffff.
            out += QStringLiteral("%1").arg(uint(quint8(v.binary.at(i))), 2, 16, QLatin1Char('0'));
        }
        return out;
    }
    case ValueType::String:
        break;
    }
    return quoteText(v.text);
}

bool onlySpaceFrom(const QString& line, qsizetype pos)
{
    for (; pos < line.size(); ++pos)
        if (!line.at(pos).isSpace())
            return false;
    return true;
}

bool parseValueData(const QString& line, qsizetype pos, Value& v)
{
    while (pos < line.size() && line.at(pos).isSpace())
        ++pos;
    if (pos < line.size() && line.at(pos) == QLatin1Char('"')) {
        v.type = ValueType::String;
        // Text after the closing quote makes the line unreadable, so it is counted as lost and not
        // silently cut.
        return unquoteText(line, pos, v.text) && onlySpaceFrom(line, pos);
    }
    const QString rest = line.mid(pos).trimmed();
    if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString digits = rest.mid(6);
        // Eight hex digits fill 32 bits; a longer number is refused, not truncated.
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        bool ok = false;
        v.type = ValueType::Dword;
        v.dword = digits.toUInt(&ok, 16);
        return ok;
    }
    if (rest.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        v.type = ValueType::Binary;
        const QString list = rest.mid(4).trimmed();
        // A bare "hex:" is how formatValue writes empty data, so it must read back as a success.
        if (list.isEmpty())
            return true;
        for (const QString& part : list.split(QLatin1Char(','))) {
            const QString b = part.trimmed();
            // Each byte needs exactly two digits: "01, 02" passes after trimming, "1,2" does not.
            if (b.size() != 2 || hexDigit(b.at(0)) < 0 || hexDigit(b.at(1)) < 0)
                return false;
            v.binary.append(char(hexDigit(b.at(0)) * 16 + hexDigit(b.at(1))));
        }
        return true;
    }
    return false;
}

// Lines of a settings file that could not be read: how many, and the value names that were
// still legible on them.
struct ParseLoss {
    int lines = 0;
    QStringList names;
};

// Reads the file line by line: a line that does not decode or parse is skipped and counted,
// so one bad byte costs one setting, not the whole file. The values below a section header
// that cannot be read have no key to go to: they are skipped too.
Hive parseHive(const QByteArray& bytes, ParseLoss& loss)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    Hive hive;
    constexpr std::size_t kNoKey = std::size_t(-1); // a line before any [key] has nowhere to go
    std::size_t current = kNoKey;
    const auto lose = [&loss](const QString& line) {
        ++loss.lines;
        qsizetype pos = 0;
        while (pos < line.size() && line.at(pos).isSpace())
            ++pos;
        QString name;
        // A name with a byte that did not decode is not the setting's name.
        if (pos < line.size() && line.at(pos) == QLatin1Char('"') && unquoteText(line, pos, name) && !name.isEmpty() &&
            !name.contains(QChar::ReplacementCharacter) && !loss.names.contains(name, Qt::CaseInsensitive))
            loss.names << name;
    };
    // In UTF-8 the newline byte does not occur inside a longer character, so the bytes can be cut
    // before decoding. A new decoder for each line keeps an error from reaching into the next one.
    for (const QByteArray& raw : data.split('\n')) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString line = decoder(raw);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (decoder.hasError()) {
            lose(line);
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            // The old key is let go before the header is checked. Values after a header without
            // its closing bracket are thus counted as lost instead of landing in the key before
            // it.
            current = kNoKey;
            if (!trimmed.endsWith(QLatin1Char(']'))) {
                ++loss.lines;
                continue;
            }
            const QString path = normalizePath(unescapeKeyPath(trimmed.mid(1, trimmed.size() - 2)));
            // ensure() returns the existing key when a section occurs twice, so both parts merge.
            // The position is remembered, not a reference, because later sections may move the
            // keys.
            hive.ensure(path);
            current = hive.index.value(fold(path));
            continue;
        }
        if (current == kNoKey) {
            lose(line);
            continue;
        }
        qsizetype pos = 0;
        while (pos < line.size() && line.at(pos).isSpace())
            ++pos;
        QString name;
        // "@" leaves name empty, and the empty name is the key under which the default value is
        // stored and looked up.
        if (pos < line.size() && line.at(pos) == QLatin1Char('@')) {
            ++pos;
        } else if (!unquoteText(line, pos, name)) {
            lose(line);
            continue;
        }
        while (pos < line.size() && line.at(pos).isSpace())
            ++pos;
        Value v;
        if (pos >= line.size() || line.at(pos) != QLatin1Char('=') || !parseValueData(line, pos + 1, v)) {
            lose(line);
            continue;
        }
        // When a name occurs twice in a key, the later value wins and the first spelling stays.
        hive.keys[current].set(name, v);
    }
    return hive;
}

QByteArray serializeHive(const Hive& hive)
{
    // Comments are not part of a Hive, so those found while reading are gone after a rewrite; this
    // line is put in afresh.
    QString out = QStringLiteral(
        "; Settings of Zemtu for this user. The program rewrites this file: keep its layout.\n");
    for (const KeyData& k : hive.keys) {
        out += QLatin1Char('\n');
        out += QLatin1Char('[') + escapeKeyPath(k.path) + QLatin1String("]\n");
        for (const auto& [name, value] : k.values) {
            out += name.isEmpty() ? QStringLiteral("@") : quoteText(name);
            out += QLatin1Char('=') + formatValue(value) + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

// ---- the file ----

struct FileSig {
    // Tells one state of the file from another. Replacing the file by rename brings a new inode,
    // an edit in place changes size or times, and ctime moves even when mtime is set back. An
    // absent file keeps the defaults, so two absent states compare equal.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const FileSig& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size
            && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec
            && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileSig statFile(const QString& path)
{
    struct stat st {};
    FileSig sig;
    // A stat that fails for another reason also gives the signature of an absent file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return sig;
    sig.exists = true;
    sig.dev = st.st_dev;
    sig.ino = st.st_ino;
    sig.size = st.st_size;
    sig.mtime = st.st_mtim;
    sig.ctime = st.st_ctim;
    return sig;
}

struct LoadResult {
    Hive hive;
    ParseLoss loss;          // lines that could not be read (the rest is in hive)
    bool unreadable = false; // exists but could not be read: its contents are unknown
    QString error;
};

std::atomic<bool> gReadFault{false};

LoadResult readHiveFile(const QString& path)
{
    LoadResult r;
    QFile f(path);
    // A missing file is an ordinary empty hive, as on a first run, and so is not marked
    // unreadable. writeOps may then create it.
    if (!f.exists())
        return r;
    if (gReadFault.load() || !f.open(QIODevice::ReadOnly)) {
        r.unreadable = true;
        r.error = gReadFault.load() ? QStringLiteral("injected fault") : f.errorString();
        qWarning("settings file %s cannot be read: %s", qPrintable(path), qPrintable(r.error));
        return r;
    }
    const QByteArray bytes = f.readAll();
    // readAll() returns what it got before an error, so the error state must be asked. Parsing a
    // shortened file would make the rest look deleted.
    if (f.error() != QFileDevice::NoError) {
        r.unreadable = true;
        r.error = f.errorString();
        qWarning("settings file %s cannot be read: %s", qPrintable(path), qPrintable(r.error));
        return r;
    }
    r.hive = parseHive(bytes, r.loss);
    return r;
}

// What the salvage of a damaged file kept and lost, until the program takes it.
struct SalvageState {
    // Guards the fields below. It is taken while fileMutex() is held, so code holding it must not
    // ask for fileMutex().
    std::mutex mutex;
    std::optional<SettingsSalvage> report;
    QString keptFor; // the file whose damaged copy is kept already
    FileSig keptSig;
};

SalvageState& salvageState()
{
    static SalvageState s;
    return s;
}

// Keeps a copy of a damaged file beside it (with a time stamp), once for each state of the
// file, before anything replaces it, and notes what was lost. False when no copy could be
// made: the file must not be replaced then.
bool keepDamagedCopy(const QString& path, const FileSig& sig, const ParseLoss& loss)
{
    SalvageState& s = salvageState();
    std::lock_guard lock(s.mutex);
    // A read and a following write both come here for the same damaged file; the matching
    // signature keeps that at one copy and one report.
    if (s.keptFor == path && s.keptSig == sig)
        return true;
    const QString base = path + QStringLiteral(".broken-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    // A second copy within the same second gets "-1", then "-2", because QFile::copy does not
    // overwrite.
    for (int i = 1; QFileInfo::exists(target); ++i)
        target = base + QStringLiteral("-%1").arg(i);
    if (!QFile::copy(path, target)) {
        qWarning("settings file %s cannot be copied aside", qPrintable(path));
        return false;
    }
    makeFilePrivate(target);
    qWarning("settings file %s: %d lines could not be read; the file was kept as %s", qPrintable(path), loss.lines,
             qPrintable(target));
    // Noted after the copy has succeeded, so a failed attempt is repeated next time.
    // settingsWereSalvaged() reads keptFor as well.
    s.keptFor = path;
    s.keptSig = sig;
    // A report that has not been taken yet is extended: the line counts add up, new names are
    // appended, and keptCopy names the latest copy.
    SettingsSalvage& report = s.report ? *s.report : s.report.emplace();
    report.keptCopy = target;
    report.lostLines += loss.lines;
    for (const QString& name : loss.names) {
        if (!report.lostNames.contains(name, Qt::CaseInsensitive))
            report.lostNames << name;
    }
    return true;
}

struct Op {
    // The kind decides which other fields count: name for the two value operations, value for
    // SetValue alone.
    enum Kind { CreateKey, SetValue, DeleteValue, DeleteKey } kind;
    QString path;
    QString name;
    Value value;
};

// Answers whether the operation found what it changes (a deleted value or key).
bool applyOp(Hive& hive, const Op& op)
{
    switch (op.kind) {
    case Op::CreateKey:
        // A key implied by a section below it already exists and gets no section of its own.
        if (!hive.exists(op.path))
            hive.ensure(op.path);
        return true;
    case Op::SetValue:
        hive.ensure(op.path).set(op.name, op.value);
        return true;
    case Op::DeleteValue:
        if (KeyData* k = hive.find(op.path))
            return k->remove(op.name);
        return false;
    case Op::DeleteKey:
        return hive.removeTree(op.path);
    }
    return false;
}

// Process-wide view of the file, re-read when the file changed on disk.
struct Cache {
    // Read and written under fileMutex(). The path is part of the match because currentUserFile()
    // follows the environment and may change during a run.
    QString path;
    FileSig sig;
    bool valid = false;
    Hive hive;
};

std::mutex& fileMutex()
{
    static std::mutex m;
    return m;
}

Cache& cache()
{
    static Cache c;
    return c;
}

// Caller holds fileMutex().
const Hive& cachedHive()
{
    Cache& c = cache();
    const QString path = currentUserFile();
    // The signature is taken before the read. Should the file change in between, the stored
    // signature is the older one and the next call reads again; the other order could keep old
    // contents as current.
    const FileSig sig = statFile(path);
    if (c.valid && c.path == path && c.sig == sig)
        return c.hive;
    LoadResult r = readHiveFile(path);
    // The answer can be ignored here, since reading replaces nothing; writeOps asks again before
    // it does.
    if (r.loss.lines > 0)
        keepDamagedCopy(path, sig, r.loss);
    c.path = path;
    c.sig = sig;
    c.valid = !r.unreadable; // read again next time: the fault may pass
    // After a failed read this hive is empty, so callers see no settings. The reference returned
    // is good while the mutex is held.
    c.hive = std::move(r.hive);
    return c.hive;
}

// ---- write failures: logged once a cause, kept for the user until told ----

struct WriteFailureState {
    std::mutex mutex;
    std::optional<WriteFailure> untold;
    QString lastLogged; // the cause logged last; a successful write forgets it
};

WriteFailureState& writeFailureState()
{
    static WriteFailureState s;
    return s;
}

// The errno that making the lock file meets: QLockFile keeps only that it failed. The file is
// made and written as QLockFile does, then removed again.
int lockFileErrno(const QString& lockPath)
{
    const QByteArray name = QFile::encodeName(lockPath);
    // O_EXCL leaves an existing lock file alone. EEXIST gives 0, because a file that is there
    // explains nothing about why one cannot be made.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;
    const char probe[] = "0\n";
    int err = 0;
    // Creating an empty file can succeed on a full disk, so the bytes are written as well. A short
    // write may leave errno at 0, and EIO then stands in.
    if (::write(fd, probe, sizeof probe - 1) != ssize_t(sizeof probe - 1))
        err = errno ? errno : EIO;
    ::close(fd);
    ::unlink(name.constData());
    return err;
}

// Many writes fail alike in a row (every window and dialog saving its size at exit): each
// cause goes into the log once, and the user hears of it through takeWriteFailure().
void noteWriteFailure(const QString& path, int error, const QString& text = QString())
{
    WriteFailure failure;
    failure.path = path;
    failure.error = error;
    failure.reason = !text.isEmpty() ? text
                     : error ? QString::fromLocal8Bit(std::strerror(error))
                             : QStringLiteral("unknown error");
    WriteFailureState& s = writeFailureState();
    std::lock_guard lock(s.mutex);
    const QString cause = path + QLatin1Char('\n') + failure.reason;
    // Just the last cause is compared: A, A, B, A logs three lines.
    if (cause != s.lastLogged) {
        s.lastLogged = cause;
        qWarning("settings file %s cannot be written: %s", qPrintable(path), qPrintable(failure.reason));
    }
    // The first failure not yet taken is kept; later ones do not replace it.
    if (!s.untold)
        s.untold = failure;
}

void noteWriteSuccess()
{
    WriteFailureState& s = writeFailureState();
    std::lock_guard lock(s.mutex);
    // The file holds what is written now: a fault that passed is no longer worth a word.
    s.lastLogged.clear();
    s.untold.reset();
}

// Locked read-modify-replace of the file. Caller holds fileMutex(). results (optional) gets
// applyOp's answer for each operation.
bool writeOps(const std::vector<Op>& ops, std::vector<bool>* results = nullptr)
{
    const QString path = currentUserFile();
    // The lock file and the temporary file of QSaveFile both lie in this folder, so it must exist
    // before either is made.
    if (!makePrivatePath(QFileInfo(path).absolutePath())) {
        qWarning("settings folder for %s cannot be created", qPrintable(path));
        return false;
    }
    QLockFile lock(path + QStringLiteral(".lock"));
    // A lock older than 30 seconds may be taken over as left behind, while tryLock waits up to 10
    // seconds for one in use.
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000)) {
        // Only a lock held elsewhere is another writer; a lock file that cannot be made at all
        // (a full disk, a read-only folder) says why, with the system's own words.
        if (lock.error() == QLockFile::LockFailedError)
            noteWriteFailure(path, 0, QStringLiteral("it is locked by another writer"));
        else
            noteWriteFailure(path, lockFileErrno(path + QStringLiteral(".lock")));
        return false;
    }
    makeFilePrivate(path + QStringLiteral(".lock"));
    // The file is read again under the lock instead of using the cache. Another process may have
    // written since, and applying the operations to its result keeps its other changes.
    LoadResult current = readHiveFile(path);
    if (current.unreadable)
        return false; // replacing it would lose every value we could not read
    // What could not be read is dropped by the replacement: the damaged file is kept first.
    if (current.loss.lines > 0 && !keepDamagedCopy(path, statFile(path), current.loss))
        return false;
    for (const Op& op : ops) {
        // The answer tells whether the operation found its target, not whether the file was
        // written; that is the return value of writeOps.
        const bool r = applyOp(current.hive, op);
        if (results)
            results->push_back(r);
    }
    QSaveFile out(path);
    // Cleared first, so that an errno left over from an earlier call is not reported as the cause
    // of this failure.
    errno = 0;
    // QSaveFile writes to a temporary file and commit() renames it over the target. Readers see
    // the old contents or the new ones, and a failure up to then leaves the old file in place.
    if (!openPrivateFile(out, QIODevice::WriteOnly)) {
        noteWriteFailure(path, errno, out.errorString());
        return false;
    }
    ::fchmod(out.handle(), 0600);
    const QByteArray bytes = serializeHive(current.hive);
    errno = 0;
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        noteWriteFailure(path, errno, out.errorString());
        return false;
    }
    noteWriteSuccess();
    // The hive just written becomes the cache, which saves parsing it again. The signature is
    // taken while the lock file is still held, so another writer that uses the lock cannot slip in
    // between.
    Cache& c = cache();
    c.path = path;
    c.sig = statFile(path);
    c.valid = true;
    c.hive = std::move(current.hive);
    return true;
}

// Writes collected by a Batch on this thread, with the hive as this thread will see it.
struct BatchState {
    // depth counts nested Batch objects. ops is replayed on a fresh read at commit, while view,
    // made at the first operation, is the preview this thread reads meanwhile; it does not follow
    // changes made by others.
    int depth = 0;
    std::vector<Op> ops;
    std::optional<Hive> view;
};

// One per thread, so it needs no mutex, and a batch does not catch the writes of other threads. A
// Batch must therefore be destroyed on the thread that made it.
thread_local BatchState tBatch;

template <typename F>
auto withHive(F&& f)
{
    // After the first operation in a batch, reads come from the view, so the thread sees its own
    // uncommitted changes.
    if (tBatch.view)
        return f(std::as_const(*tBatch.view));
    // f runs with the mutex held, and the mutex is not recursive: f must not call withHive or
    // runOp. Its result is returned by value, because the hive may change once the mutex is
    // released.
    std::lock_guard guard(fileMutex());
    return f(cachedHive());
}

// Runs one operation: collected when a Batch is open on this thread, else written now.
bool runOp(Op op)
{
    if (tBatch.depth > 0) {
        if (!tBatch.view) {
            std::lock_guard guard(fileMutex());
            tBatch.view = cachedHive();
        }
        // Within a batch the answer comes from the view; whether the change reaches the file is
        // known at commit.
        const bool found = applyOp(*tBatch.view, op);
        tBatch.ops.push_back(std::move(op));
        return found;
    }
    std::lock_guard guard(fileMutex());
    std::vector<bool> results;
    // front() is reached after writeOps succeeded, and by then it has stored one answer for the
    // one operation.
    return writeOps({std::move(op)}, &results) && results.front();
}

bool commitBatch()
{
    std::vector<Op> ops;
    // The operations are taken out before writing, so a failed write drops them and a later commit
    // does not try them again. Resetting the view makes the thread's next read come from the
    // shared cache.
    ops.swap(tBatch.ops);
    tBatch.view.reset();
    if (ops.empty())
        return true;
    std::lock_guard guard(fileMutex());
    return writeOps(ops);
}

// ---- HKEY_LOCAL_MACHINE: Linux facts ----

const QString kMailKey = QStringLiteral("SOFTWARE\\Clients\\Mail");
const QString kBrowserKey = QStringLiteral("Software\\Microsoft\\Internet Explorer");

QString desktopEntryName(const QString& id)
{
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return QString();
    // The Name of the main group is wanted, as other groups in the file may have their own.
    // Translated entries such as "Name[de]=" do not match "Name=".
    bool inEntry = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Name=")))
            return line.mid(5).trimmed();
    }
    return QString();
}

// The desktop's mail handler by its display name (its desktop id when it has none).
QString defaultMailClient()
{
    QProcess p;
    p.start(QStringLiteral("xdg-settings"),
            {QStringLiteral("get"), QStringLiteral("default-url-scheme-handler"), QStringLiteral("mailto")});
    if (!p.waitForStarted(3000))
        return QString();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    const QString id = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // The answer is used as a file name to locate, so one with a slash or a second line is turned
    // down.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\n')))
        return QString();
    const QString name = desktopEntryName(id);
    if (!name.isEmpty())
        return name;
    // The suffix ".desktop" has 8 characters: "mailer.desktop" gives "mailer".
    return id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id;
}

bool localMachineKeyExists(const QString& path)
{
    const QString f = fold(path);
    // Parents count as existing too: "SOFTWARE\Clients" is found because the mail key lies below
    // it.
    for (const QString& k : {kMailKey, kBrowserKey})
        if (f == fold(k) || Hive::isBelow(fold(k), f))
            return true;
    return false;
}

std::vector<std::pair<QString, Value>> localMachineValues(const QString& path)
{
    std::vector<std::pair<QString, Value>> values;
    if (fold(path) == fold(kMailKey)) {
        // This starts a child process and waits for it each time the mail key's values are asked
        // for, since the answer is not cached. A caller that needs it repeatedly should keep it.
        const QString mail = defaultMailClient();
        if (!mail.isEmpty())
            values.emplace_back(QString(), Value{ValueType::String, 0, mail, {}});
    } else if (fold(path) == fold(kBrowserKey)) {
        values.emplace_back(QStringLiteral("Version"),
                            Value{ValueType::String, 0, QStringLiteral(ZEMTU_CHROMIUM_VERSION), {}});
    }
    return values;
}

QStringList localMachineSubKeys(const QString& path)
{
    // A throwaway hive lends its subKeys(). ensure() gives the browser key the spelling "SOFTWARE"
    // of the mail key, so the root lists a single child.
    Hive h;
    h.ensure(kMailKey);
    h.ensure(kBrowserKey);
    return h.subKeys(path);
}

} // namespace

// ---- Key ----

std::optional<Key> Key::open(Root root, const QString& path)
{
    const QString p = normalizePath(path);
    switch (root) {
    case Root::CurrentUser:
        // Existence is checked at this moment and the key keeps no hold on the hive. If it is
        // deleted later, reads find nothing.
        if (withHive([&](const Hive& h) { return h.exists(p); }))
            return Key(root, p, false);
        return std::nullopt;
    case Root::LocalMachine:
        if (localMachineKeyExists(p))
            return Key(root, p, false);
        return std::nullopt;
    case Root::ClassesRoot:
        break;
    }
    return std::nullopt;
}

std::optional<Key> Key::create(Root root, const QString& path)
{
    if (root != Root::CurrentUser)
        return std::nullopt;
    const QString p = normalizePath(path);
    // A key that exists is returned without writing the file; otherwise a failed write means no
    // key.
    if (withHive([&](const Hive& h) { return h.exists(p); }))
        return Key(root, p, true);
    if (!runOp(Op{Op::CreateKey, p, {}, {}}))
        return std::nullopt;
    return Key(root, p, true);
}

std::optional<Value> Key::value(const QString& name) const
{
    if (m_root == Root::LocalMachine) {
        for (const auto& [n, v] : localMachineValues(m_path))
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return std::nullopt;
    }
    if (m_root != Root::CurrentUser)
        return std::nullopt;
    return withHive([&](const Hive& h) -> std::optional<Value> {
        // find() needs a section of the key's own. A key that exists just through its children
        // opens but has no values.
        if (const KeyData* k = h.find(m_path))
            if (const Value* v = k->find(name))
                return *v;
        return std::nullopt;
    });
}

bool Key::readString(const QString& name, QString& out) const
{
    const std::optional<Value> v = value(name);
    // Types are not converted: a number stored as text is not returned by readDword. On false, out
    // keeps what the caller had in it; the other two readers behave the same way.
    if (!v || v->type != ValueType::String)
        return false;
    out = v->text;
    return true;
}

bool Key::readDword(const QString& name, std::uint32_t& out) const
{
    const std::optional<Value> v = value(name);
    if (!v || v->type != ValueType::Dword)
        return false;
    out = v->dword;
    return true;
}

bool Key::readBinary(const QString& name, QByteArray& out) const
{
    const std::optional<Value> v = value(name);
    if (!v || v->type != ValueType::Binary)
        return false;
    out = v->binary;
    return true;
}

bool Key::writeString(const QString& name, const QString& text)
{
    if (!m_writable || m_root != Root::CurrentUser)
        return false;
    // SetValue goes through ensure(), so writing to a key that was deleted after it was opened
    // brings it back. In a batch, true means collected, not yet saved.
    return runOp(Op{Op::SetValue, m_path, name, Value{ValueType::String, 0, text, {}}});
}

bool Key::writeDword(const QString& name, std::uint32_t value)
{
    if (!m_writable || m_root != Root::CurrentUser)
        return false;
    return runOp(Op{Op::SetValue, m_path, name, Value{ValueType::Dword, value, {}, {}}});
}

bool Key::writeBinary(const QString& name, const QByteArray& bytes)
{
    if (!m_writable || m_root != Root::CurrentUser)
        return false;
    return runOp(Op{Op::SetValue, m_path, name, Value{ValueType::Binary, 0, {}, bytes}});
}

bool Key::deleteValue(const QString& name)
{
    if (!m_writable || m_root != Root::CurrentUser)
        return false;
    // False may mean that the value was not there or, outside a batch, that the file could not be
    // written.
    return runOp(Op{Op::DeleteValue, m_path, name, {}});
}

QStringList Key::valueNames() const
{
    QStringList names;
    if (m_root == Root::LocalMachine) {
        for (const auto& entry : localMachineValues(m_path))
            names << entry.first;
        return names;
    }
    if (m_root != Root::CurrentUser)
        return names;
    return withHive([&](const Hive& h) {
        if (const KeyData* k = h.find(m_path))
            for (const auto& entry : k->values)
                names << entry.first;
        return names;
    });
}

QStringList Key::subKeyNames() const
{
    if (m_root == Root::LocalMachine)
        return localMachineSubKeys(m_path);
    if (m_root != Root::CurrentUser)
        return {};
    return withHive([&](const Hive& h) { return h.subKeys(m_path); });
}

// ---- free functions ----

QByteArray rawData(const Value& value)
{
    switch (value.type) {
    case ValueType::Dword: {
        QByteArray b(4, '\0');
        // Lowest byte first: 200 becomes c8 00 00 00.
        for (int i = 0; i < 4; ++i)
            b[i] = char((value.dword >> (8 * i)) & 0xff);
        return b;
    }
    case ValueType::Binary:
        return value.binary;
    case ValueType::String:
        break;
    }
    QByteArray b;
    // Text becomes UTF-16 with the low byte first and a closing zero unit, hence the + 1: "A"
    // gives 41 00 00 00.
    b.reserve((value.text.size() + 1) * 2);
    for (const QChar c : value.text) {
        b.append(char(c.unicode() & 0xff));
        b.append(char(c.unicode() >> 8));
    }
    b.append(2, '\0');
    return b;
}

bool deleteKey(Root root, const QString& path)
{
    const QString p = normalizePath(path);
    // removeTree() treats everything as below an empty path, so without this check the whole hive
    // would be deleted.
    if (root != Root::CurrentUser || p.isEmpty())
        return false;
    return runOp(Op{Op::DeleteKey, p, {}, {}});
}

std::optional<SettingsSalvage> takeSettingsSalvage()
{
    SalvageState& s = salvageState();
    std::lock_guard lock(s.mutex);
    // The exchange empties the report, so the same one is not handed out twice.
    return std::exchange(s.report, std::nullopt);
}

bool settingsWereSalvaged()
{
    SalvageState& s = salvageState();
    std::lock_guard lock(s.mutex);
    // Stays true after the report has been taken, because keptFor is not cleared.
    return !s.keptFor.isEmpty();
}

std::optional<WriteFailure> takeWriteFailure()
{
    WriteFailureState& s = writeFailureState();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.untold, std::nullopt);
}

void setReadFaultForTesting(bool fail)
{
    // Acts on the next actual read of the file. While the signature is unchanged, cached reads go
    // on working, but a write reads the file first and fails.
    gReadFault.store(fail);
}

QString currentUserFile()
{
    return joinPath(configHome(), QStringLiteral("Zemtu/Zemtu2.conf"));
}

Batch::Batch()
{
    ++tBatch.depth;
}

Batch::~Batch()
{
    // Just the outermost Batch writes when it ends. A destructor cannot report the result, so code
    // that needs it calls commit() beforehand.
    if (--tBatch.depth == 0)
        commitBatch();
}

bool Batch::commit()
{
    // Writes what the thread has collected so far, including the operations of outer batches. The
    // batch stays open and later operations are collected anew; with nothing collected the answer
    // is true.
    return commitBatch();
}

} // namespace platform::registry
