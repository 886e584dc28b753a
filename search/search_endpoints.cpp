/*
 * Reduces engine addresses to bare http or https bases and looks them up by dotted id. Read fills
 * two maps, the configured bases first and then the overrides of the setting. Both go through
 * UsableBase, so an address it refuses is dropped without notice and an earlier entry for that id
 * stays. Base asks the overrides before the configured bases, and Url adds a path to what Base
 * finds.
 */
#include "search/search_endpoints.h"

#include <QUrl>

namespace search {

QString SearchEndpoints::UsableBase(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QString();
    // A lone "/" counts as no path and is left out of the result, so a caller's path can be
    // appended directly.
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return QString();
    QString base = scheme + QLatin1String("://") + url.host(QUrl::FullyEncoded);
    if (url.port() != -1)
        base += QLatin1Char(':') + QString::number(url.port());
    return base;
}

bool SearchEndpoints::IsWebAddress(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void SearchEndpoints::SetBase(const QString& id, const QString& base)
{
    const QString usable = UsableBase(base);
    if (!id.isEmpty() && !usable.isEmpty())
        m_bases.insert(id, usable);
}

void SearchEndpoints::AddOverride(const QString& idOrPrefix, const QString& base)
{
    const QString usable = UsableBase(base);
    if (!idOrPrefix.isEmpty() && !usable.isEmpty())
        m_overrides.insert(idOrPrefix, usable);
}

std::shared_ptr<const SearchEndpoints> SearchEndpoints::Read(const platform::xml::Node& root, const QString& overrides)
{
    auto out = std::make_shared<SearchEndpoints>();
    for (platform::xml::Node c = root.firstChild(); c; c = c.nextSibling()) {
        if (c.type() != platform::xml::NodeType::Element || c.nodeName() != QLatin1String("endpoints"))
            continue;
        for (platform::xml::Node e = c.firstChild(); e; e = e.nextSibling())
            if (e.type() == platform::xml::NodeType::Element && e.nodeName() == QLatin1String("endpoint"))
                out->SetBase(e.attribute(QStringLiteral("id")), e.attribute(QStringLiteral("base")));
    }
    for (const QString& entry : overrides.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Splits at the first "="; an entry without one, or with nothing before it, is skipped and
        // the rest still count.
        if (eq > 0)
            out->AddOverride(entry.left(eq).trimmed(), entry.mid(eq + 1));
    }
    return out;
}

QString SearchEndpoints::Base(const QString& id) const
{
    if (!m_overrides.isEmpty()) {
        QString key = id;
        // Cuts one dotted part per round, so "google.web.us" is tried whole, then as "google.web",
        // then as "google". The first hit is thus the longest, and "*" is asked only after all of
        // them missed.
        for (;;) {
            const auto it = m_overrides.constFind(key);
            if (it != m_overrides.constEnd())
                return it.value();
            const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
            if (dot < 0)
                break;
            key.truncate(dot);
        }
        const auto all = m_overrides.constFind(QStringLiteral("*"));
        if (all != m_overrides.constEnd())
            return all.value();
    }
    return m_bases.value(id);
}

QString SearchEndpoints::Url(const QString& id, const QString& path) const
{
    const QString base = Base(id);
    return base.isEmpty() ? QString() : base + path;
}

} // namespace search
