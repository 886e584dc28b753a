// The resources of one page save: the entries that the page scanner registers and the page
// save fetches, and the file names they take inside the page's resource folder.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <deque>

namespace pagekeep {

// One resource of a page being saved.
struct FullSaveUrl {
    QByteArray reference; // as written in the page (or in a style sheet)
    QByteArray address;   // absolute, with its path cleaned
    QByteArray localName; // the resource-folder name, "/", the file name
    int styleDepth = 0;   // style sheets between the page and this reference (0: the page)
};

// Longest file name behind the resource-folder name.
inline constexpr qsizetype kMaxFileName = 50;

// A file name from outside input made usable both on disk and as a relative reference in the
// saved page: every byte outside letters, digits, "-._~!$()*+,;=@" and valid UTF-8 sequences
// becomes "_"; "." and ".." become a generated name. An empty name stays empty.
QByteArray safeResourceFileName(const QByteArray& name);

// The first at most `max` bytes, not cutting a UTF-8 sequence in two.
QByteArray cutToBytes(const QByteArray& text, qsizetype max);

// File names taken in one resource folder, compared without regard to case so that the
// folder also works on case-blind file systems.
class ResourceNames {
public:
    // The name itself when it is free, else the name with "_2", "_3", ... before its
    // extension (still at most kMaxFileName bytes). The answer is taken.
    QByteArray take(const QByteArray& name);
    bool isTaken(const QByteArray& name) const;

private:
    QSet<QByteArray> m_taken;
};

// The resource map: entries in the order they were registered; page references are looked up
// as written, style-sheet references by their address.
class ResourceMap {
public:
    FullSaveUrl* find(const QByteArray& reference);
    FullSaveUrl* findByAddress(const QByteArray& address);
    // Adds the entry; a page reference is keyed by its reference, every entry by its address.
    FullSaveUrl& insert(FullSaveUrl entry, bool pageReference);

    qsizetype size() const { return qsizetype(m_entries.size()); }
    FullSaveUrl& at(qsizetype i) { return m_entries[std::size_t(i)]; }
    ResourceNames& names() { return m_names; }

private:
    std::deque<FullSaveUrl> m_entries; // stable addresses while entries are added
    QHash<QByteArray, qsizetype> m_byReference;
    QHash<QByteArray, qsizetype> m_byAddress;
    ResourceNames m_names;
};

} // namespace pagekeep
