/*
 * Turns the references found in a page into absolute addresses or local file names. The page
 * address is split once, at construction; a base value handled later fills m_base, and from then
 * on relative references resolve against that instead, so values must be handled in page order.
 * Fetched kinds pass through ResolveReference, get a name from localNameFor and are entered in the
 * shared ResourceMap, while links, frames and plain addresses are only resolved. Resources named
 * by style sheets enter the same map through styleSheetResource.
 */
#include "pagekeep/reference_resolver.h"

#include "pagekeep/saver_helpers.h"

#include "addrlib/url_util.h"

namespace pagekeep {

namespace {

bool startsWithNoCase(const QByteArray& text, const char* prefix)
{
    // The text is cut to the prefix length first, so the search can match at index 0 only and does
    // not run through a long value.
    return FindNoCase(QByteArrayView(text).first(std::min<qsizetype>(text.size(), qsizetype(qstrlen(prefix)))),
                      prefix, 0) == 0;
}

QByteArray schemeOf(const QByteArray& host)
{
    return host.startsWith("https://") ? QByteArrayLiteral("https:") : QByteArrayLiteral("http:");
}

} // namespace

UrlParts splitAddress(const QByteArray& url)
{
    QByteArray base, server, directory, file;
    std::int32_t port = 0;
    URLUtil_ParseA(url, base, server, directory, file, &port);
    UrlParts parts;
    parts.host = hostPartWithPort(base, port);
    parts.directory = directory;
    parts.server = server;
    if (!parts.host.isEmpty() && parts.directory.isEmpty())
        parts.directory = "/";
    return parts;
}

ReferenceResolver::ReferenceResolver(const QByteArray& pageAddress, const QByteArray& resourceFolder,
                                     ResourceMap& map)
    : m_page(splitAddress(pageAddress)), m_resourceFolder(resourceFolder), m_map(map)
{
}

QByteArray ReferenceResolver::ResolveReference(const QByteArray& value, ValueKind kind) const
{
    // A base value is itself resolved against the page, not against an earlier base. An empty
    // m_base.host means that no usable base has been seen.
    const bool useBase = kind != ValueKind::Base && !m_base.host.isEmpty();
    const QByteArray& host = useBase ? m_base.host : m_page.host;
    const QByteArray& directory = useBase ? m_base.directory : m_page.directory;
    if (startsWithNoCase(value, "http://") || startsWithNoCase(value, "https://"))
        return value;
    // Data, blob and about addresses stand for themselves; joined to the page they would
    // become requests to the site.
    if (isInlineReference(value))
        return value;
    // Must be tested before the single slash, which would match too and put the page's host in
    // front of the other one.
    if (value.startsWith("//"))
        return schemeOf(host) + value; // scheme-relative: the page's own scheme
    if (value.startsWith('/'))
        return host + value;
    const QByteArray lower = value.toLower();
    if (kind == ValueKind::Frame && lower == "about:blank")
        return value;
    if (kind == ValueKind::Link && (lower == "#" || lower.startsWith("javascript:")))
        return value;
    // Plain joining: a "../" in the value stays in the result.
    return host + directory + value;
}

QByteArray ReferenceResolver::localNameFor(QByteArray fileName, bool normalize)
{
    fileName = cutToBytes(MakeSafeFileName(std::move(fileName)), kMaxFileName);
    if (normalize)
        URLUtil_NormalizeURLA(fileName);
    // Decoding may have brought back separators or quotes: the name is made safe last.
    fileName = safeResourceFileName(fileName);
    // The scanner's styleReference recognises the trailing slash and then keeps the reference as
    // written.
    if (fileName.isEmpty())
        return m_resourceFolder + '/'; // names a folder: nothing is fetched for it
    return m_resourceFolder + '/' + m_map.names().take(fileName);
}

QByteArray ReferenceResolver::handleValue(const QByteArray& value, ValueKind kind)
{
    if (value.isEmpty())
        return QByteArray();
    if (isInlineReference(value))
        return value; // nothing to fetch, nothing to resolve
    switch (kind) {
    case ValueKind::Resource:
    case ValueKind::Image: {
        // Looked up by the value as written, before resolving, so a repeated reference gets the
        // local name it already has.
        if (const FullSaveUrl* known = m_map.find(value))
            return known->localName;
        const QByteArray resolved = ResolveReference(value, kind);
        QByteArray fileName;
        if (kind == ValueKind::Resource) {
            fileName = resolved.mid(resolved.lastIndexOf('/') + 1);
        } else {
            const qsizetype dot = resolved.lastIndexOf('.');
            fileName = MakeRandomHexName(8) + (dot >= 0 ? resolved.mid(dot) : resolved);
        }
        FullSaveUrl entry;
        entry.reference = value;
        URLUtil_URLPathDecode(resolved, entry.address);
        entry.localName = localNameFor(fileName, kind == ValueKind::Image);
        return m_map.insert(std::move(entry), true).localName;
    }
    case ValueKind::Base: {
        const QByteArray resolved = ResolveReference(value, kind);
        QByteArray base, server, file;
        std::int32_t port = 0;
        // The directory goes straight into m_base, so it changes even when the host part is kept.
        URLUtil_ParseA(resolved, base, server, m_base.directory, file, &port);
        // A base that is not HTTP or HTTPS leaves the host part as it was.
        if (!base.isEmpty())
            m_base.host = hostPartWithPort(base, port);
        m_base.server = server;
        if (!m_base.host.isEmpty() && m_base.directory.isEmpty())
            m_base.directory = "/";
        return resolved;
    }
    case ValueKind::Frame:
    case ValueKind::Link:
    case ValueKind::Address:
        return ResolveReference(value, kind);
    }
    return QByteArray();
}

FullSaveUrl& ReferenceResolver::styleSheetResource(const QByteArray& address, int styleDepth)
{
    // The address is not resolved here, so it must be passed in absolute. Spellings that decode to
    // the same address share one entry, and a known entry keeps its own styleDepth.
    QByteArray cleaned;
    URLUtil_URLPathDecode(address, cleaned);
    if (FullSaveUrl* known = m_map.findByAddress(cleaned))
        return *known;
    FullSaveUrl entry;
    entry.reference = address;
    entry.address = cleaned;
    const qsizetype query = cleaned.indexOf('?');
    const QByteArray path = query >= 0 ? cleaned.left(query) : cleaned;
    entry.localName = localNameFor(cleaned.mid(path.lastIndexOf('/') + 1), false);
    entry.styleDepth = styleDepth;
    return m_map.insert(std::move(entry), false);
}

} // namespace pagekeep
