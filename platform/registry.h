// A hierarchical typed store in place of the Windows registry. The current user's hive
// (HKEY_CURRENT_USER) lives in $XDG_CONFIG_HOME/Zemtu/Zemtu2.conf (INI-like, one section a
// key path, mode 0600). Key and value names compare case-insensitively, as the registry does,
// and keep the spelling they were first written with.
// Several writers share the file (the program, setupkit, zemtuconfig, a second instance):
// every write locks the file, reads it again, changes only the values it writes and
// replaces the file atomically. A file that exists but cannot be read fails every write and
// is left as it is (reads see an empty hive). A damaged file is read line by line: what
// parses is kept, what does not is skipped and counted, and a copy of the file is kept beside
// it (with a time stamp) before anything replaces it.
// Other roots: LocalMachine answers a few reads with Linux facts (the default mail client from
// xdg-settings, the browser engine's version as "Internet Explorer" "Version") and takes no
// writes; ClassesRoot is not kept here (file types go through XDG files): it opens nothing and
// takes no writes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace platform::registry {

enum class Root { CurrentUser, LocalMachine, ClassesRoot };

enum class ValueType { Dword, String, Binary };

struct Value {
    ValueType type = ValueType::String;
    std::uint32_t dword = 0;
    QString text;
    QByteArray binary;
};

// An open key. Key paths use "\" (as the registry writes them), "/" is accepted too.
class Key {
public:
    // Opens an existing key for reading; std::nullopt when the key does not exist.
    static std::optional<Key> open(Root root, const QString& path);
    // Creates (with its parents) or opens a key for writing; std::nullopt when that fails.
    static std::optional<Key> create(Root root, const QString& path);

    QString path() const { return m_path; }
    Root root() const { return m_root; }

    std::optional<Value> value(const QString& name) const; // "" is the default value
    bool readString(const QString& name, QString& out) const;       // SZ only
    bool readDword(const QString& name, std::uint32_t& out) const;  // DWORD only
    bool readBinary(const QString& name, QByteArray& out) const;    // BINARY only

    bool writeString(const QString& name, const QString& text);
    bool writeDword(const QString& name, std::uint32_t value);
    bool writeBinary(const QString& name, const QByteArray& bytes);
    bool deleteValue(const QString& name);

    QStringList valueNames() const;  // in the order stored
    QStringList subKeyNames() const;

private:
    Key(Root root, QString path, bool writable) : m_root(root), m_path(std::move(path)), m_writable(writable) {}
    Root m_root;
    QString m_path;
    bool m_writable;
};

// The bytes of a value as the registry answers a raw read: a DWORD as 4 bytes little-endian,
// a text as UTF-16LE with its terminator, binary data as it is.
QByteArray rawData(const Value& value);

// Deletes a key with all its values and sub-keys.
bool deleteKey(Root root, const QString& path);

// The file behind the current user's hive.
QString currentUserFile();

// What a damaged settings file lost: the lines skipped, the value names still legible on
// them, and the copy of the file kept beside it.
struct SettingsSalvage {
    int lostLines = 0;
    QStringList lostNames;
    QString keptCopy;
};
// The salvage not yet told (once: it is then forgotten); std::nullopt when none happened.
std::optional<SettingsSalvage> takeSettingsSalvage();
// Whether this run read a damaged settings file (told or not).
bool settingsWereSalvaged();

// The first write of the settings file that failed since the last call (once: it is then
// forgotten), with its cause; std::nullopt when none failed or a later write went through.
struct WriteFailure {
    QString path;
    int error = 0;  // errno, 0 when the cause is none of the system's (another writer's lock)
    QString reason; // the cause in the system's words, as the log has it
};
std::optional<WriteFailure> takeWriteFailure();

// Makes every read of an existing settings file fail, as a failed open would.
void setReadFaultForTesting(bool fail);

// Several writes in one locked read-modify-replace: while a Batch lives on this thread, the
// writes of this thread are collected and written when it ends (Batches nest; the outermost
// writes). Reads on this thread see the collected writes. A write inside a Batch answers
// before the file is written: commit() tells whether the file was.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    bool commit(); // writes now; the destructor commits what is left
};

} // namespace platform::registry
