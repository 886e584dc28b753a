// The default keyword watches of the first run, read from "Watch_Default.xml" of the config
// folder: a list of default watches, each a list of keywords.
#pragma once

#include "core/xml_component.h"

#include <QList>
#include <QStringList>

namespace watch {

// One default watch.
class watch_item_keyword {
public:
    // Appends the keywords, in document order, to the caller's list (which is not emptied).
    void GetKeywords(QStringList& out) const { out += m_keywords; }
    const QStringList& keywords() const { return m_keywords; }

private:
    friend class WatchDefaultKeyword;
    QStringList m_keywords;
};

class WatchDefaultKeyword : public core::xml_component {
public:
    WatchDefaultKeyword();
    ~WatchDefaultKeyword() override;

    // Load(path) (from the base) answers 0 when the document was read; the watches are then
    // in items(). Any failure reads no watch at all.
    const QList<watch_item_keyword>& items() const { return m_items; }

protected:
    bool ParseDocument() override;

private:
    bool ReadItems(const platform::xml::Node& root);
    bool ReadKeywords(const platform::xml::Node& item);

    QList<watch_item_keyword> m_items;
};

} // namespace watch
