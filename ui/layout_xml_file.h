// The XML exchange file that keeps layouts: root element "zemtu2" with one child element a
// section, so one file holds the layouts of several frames or bars. Writing one section keeps
// the others; the file is written indented.
#pragma once

#include "platform/xml.h"

#include <QString>

namespace shell {

class LayoutXmlFile {
public:
    static constexpr const char* kRoot = "zemtu2";

    // Loads the file when it exists and is not a folder, else starts a new document with the
    // root. False when the file exists but is not a document of ours (not XML, another root):
    // such a file is never written over.
    bool open(const QString& path);
    bool isOpen() const { return m_open; }
    // True when the file was read (it existed and is ours).
    bool wasLoaded() const { return m_loaded; }

    // The section element, null when there is none.
    platform::xml::Node section(const QString& name) const;
    // An empty section element, replacing an earlier one of that name.
    platform::xml::Node replaceSection(const QString& name);

    // Writes the document back, indented; false when it could not be written.
    bool save() const;

    platform::xml::Document& document() { return m_doc; }

    // Puts line breaks and indentation between elements that hold only elements.
    static void indent(platform::xml::Document& doc);

private:
    QString m_path;
    platform::xml::Document m_doc;
    bool m_open = false;
    bool m_loaded = false;
};

// Element names are built from section names ("XTP" + a class name); characters that no XML
// name may hold become "_".
QString xmlSectionName(const QString& text);

} // namespace shell
