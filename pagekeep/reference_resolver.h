// What the page scanner writes in place of an attribute value: local names of resources
// (registered in the resource map for fetching) or absolute addresses of links, form images
// and the base element, all resolved against the page address or the page's base element.
#pragma once

#include "pagekeep/resource_map.h"

#include <QByteArray>

#include <cstdint>

namespace pagekeep {

enum class ValueKind { Resource, Image, Frame, Link, Address, Base };

// The parts of an address that references resolve against.
struct UrlParts {
    QByteArray host;      // "http://host" or "https://host", ":port" behind a port of its own
    QByteArray directory; // "/news/"
    QByteArray server;    // "host"
};

// Splits an address with URLUtil_ParseA.
UrlParts splitAddress(const QByteArray& url);

class ReferenceResolver {
public:
    ReferenceResolver(const QByteArray& pageAddress, const QByteArray& resourceFolder, ResourceMap& map);

    // The absolute address of a value: relative to the base element once the page has one
    // (for the base element itself always to the page).
    QByteArray ResolveReference(const QByteArray& value, ValueKind kind) const;

    // The text written in place of a value of any kind but Frame; empty for an empty value.
    // Resources and images are registered in the map; a base element moves the base parts.
    QByteArray handleValue(const QByteArray& value, ValueKind kind);

    // Registers a resource that a saved style sheet refers to by its absolute address (shared
    // with any entry of the same address) and answers its entry.
    FullSaveUrl& styleSheetResource(const QByteArray& address, int styleDepth);

    const UrlParts& pageParts() const { return m_page; }
    const QByteArray& resourceFolder() const { return m_resourceFolder; }
    ResourceMap& map() { return m_map; }

private:
    // A unique local name for a file name from outside input ("" gives the bare folder).
    QByteArray localNameFor(QByteArray fileName, bool normalize);

    UrlParts m_page;
    UrlParts m_base;
    QByteArray m_resourceFolder;
    ResourceMap& m_map;
};

} // namespace pagekeep
