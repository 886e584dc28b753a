// Where the engines are: the base address (scheme, host and port) of every endpoint, read from
// the "endpoints" element of the engine configuration and replaced by the setting
// SearchEngineHosts where it names one. The paths stay with the engines. Only http and https
// bases are taken.
//
// Endpoint ids: "google.web.<country>", "google.news.<country>", "yahoo.web.<country>",
// "yahoo.news.<country>", "yahoo.global" (Japanese feed search), "bing.web", "bing.web.2914"
// (Italy), "bing.news", "bing.kr.partner", "bing.kr.news", "baidu.web", "sogou.web",
// "sogou.news", "yandex.web", "icerocket.blog", "blogpulse.blog", "bloglines.feed",
// "rssmicro.feed". The setting is a ";"-separated list of id=base; an id there may also be a
// leading part of ids ("google", "google.news") or "*", the longest one winning.
#pragma once

#include "platform/xml.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace search {

class SearchEndpoints {
public:
    SearchEndpoints() = default;
    // The bases of the configuration root's "endpoints" element, then the overrides.
    static std::shared_ptr<const SearchEndpoints> Read(const platform::xml::Node& root, const QString& overrides);

    // The base for an id ("https://host[:port]"), or empty text.
    QString Base(const QString& id) const;
    // Base followed by the path, or empty text when there is no base.
    QString Url(const QString& id, const QString& path) const;

    // "scheme://host[:port]" of an http or https address without path, query or credentials;
    // empty text for anything else.
    static QString UsableBase(const QString& address);
    // True for an http or https address with a host.
    static bool IsWebAddress(const QString& address);

    void SetBase(const QString& id, const QString& base);
    void AddOverride(const QString& idOrPrefix, const QString& base);

private:
    QHash<QString, QString> m_bases;
    QHash<QString, QString> m_overrides;
};

using SearchEndpointsPtr = std::shared_ptr<const SearchEndpoints>;

} // namespace search
