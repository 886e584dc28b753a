// Base of the program's XML document readers and writers: one document, loaded from a file,
// an address or a text and read by ParseDocument, or filled by BuildDocument and saved.
// Plus the free helpers that create bare documents and read attributes and node values.
#pragma once

#include "platform/xml.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace core {

// Load modes, fixed at construction.
enum XmlMode : int {
    XML_MODE_NEW = 0,      // new document with the "xml" declaration
    XML_MODE_FILE = 1,     // load a file path (or address) with the document's own loader
    XML_MODE_TEXT = 2,     // parse the source text
    XML_MODE_ENCODING = 3, // fetch an address and repair its encoding (LoadXmlFileWithEncoding)
    XML_MODE_WPL = 4,      // new document with a "wpl" instruction
};

class xml_component {
public:
    explicit xml_component(int mode);
    virtual ~xml_component();
    xml_component(const xml_component&) = delete;
    xml_component& operator=(const xml_component&) = delete;

    // 0 on success; -100 no document, -101 the file or address did not load, -102
    // ParseDocument answered false (or threw), or a text without a document element, -103
    // the text did not parse; in mode 3 the result of LoadXmlFileWithEncoding below 1.
    virtual int Load(const QString& source);
    // A new document (modes 1 to 3) filled by BuildDocument, then written to `path`. False,
    // with nothing written, when any step fails.
    virtual bool Save(const QString& path);

    // Whether a mode-3 load may ask the user for a user name and password. Off by default.
    void setAskForCredentials(bool ask) { m_askForCredentials = ask; }
    // Polled while a mode-3 load fetches: when it answers true, the request is stopped.
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }
    bool askForCredentials() const { return m_askForCredentials; }

    int mode() const { return m_mode; }
    const QString& sourceText() const { return m_source; }
    // A mode-3 load that failed to fetch: the HTTP status or client error; 0 otherwise.
    int fetchDetail() const { return m_fetchDetail; }
    // The text of the step that failed last ("fill XML content failed!", ...), for logs.
    const QString& lastErrorText() const { return m_errorText; }

protected:
    // Reads the loaded document; mode 2 has rootElement() set. The base answers true.
    virtual bool ParseDocument();
    // Appends the content after the declaration before saving. The base answers true.
    virtual bool BuildDocument();
    // Mode 3: the fetched bytes when they are valid UTF-8 that the document would parse as
    // they are, before any document is made. True when they were read in place of
    // ParseDocument (Load then answers 0 with no document loaded); false, with nothing
    // changed, for the document's load. The base answers false.
    virtual bool ReadFetchedUtf8(const QByteArray& utf8);

    platform::xml::Document& document() { return m_document; }
    const platform::xml::Node& rootElement() const { return m_rootElement; }
    const platform::xml::Node& instructionNode() const { return m_instruction; }

private:
    bool appendInstruction(const char* target);
    bool loadFileOrAddress(const QString& source);
    bool runHook(bool (xml_component::*hook)());

    QString m_source;
    int m_mode;
    platform::xml::Document m_document;
    platform::xml::Node m_instruction;
    platform::xml::Node m_rootElement;
    bool m_askForCredentials = false;
    std::function<bool()> m_cancelCheck;
    QString m_errorText;
    int m_fetchDetail = 0;
};

// The same class, for readers that are destroyed through their base.
class XmlParser : public xml_component {
public:
    explicit XmlParser(int mode) : xml_component(mode) {}
    ~XmlParser() override;
};

// A bare document as every document of the program is made (no DTD, no external resources,
// no network). isNull() when it could not be made.
platform::xml::Document CreateXmlDocument();

// The value of the node's attribute, or an empty text.
QString GetXmlAttribute(const platform::xml::Node& node, const QString& name);

// Node helpers of the online-service answers; none of them fails to its caller.
QString GetXmlNodeAttribute(const platform::xml::Node& node, const QString& name);
QString GetXmlNodeValue(const platform::xml::Node& node);     // the value of the first child
QString GetXmlNodeInnerXml(const platform::xml::Node& node);  // the XML of the first child
QString GetXmlAttributeValue(const platform::xml::Node& element, const QString& name);

// Loading with encoding repair: fetches `url` through the HTTP client, converts the body by
// its declared charset, repairs HTML entities, and loads it into `document`. 1 loaded, -1 not
// XML, -2 no network or host, -3 status 404, -4 time-out.
// The feed code provides it and installs it at start with SetLoadXmlFileWithEncoding; until
// then a local file gets the plain load (1 or -1) and an address answers -1.
using XmlEncodingLoader = std::function<int(const QString& url, platform::xml::Document& document, bool allowPrompt)>;
void SetLoadXmlFileWithEncoding(XmlEncodingLoader loader);
int LoadXmlFileWithEncoding(const QString& url, platform::xml::Document& document, bool allowPrompt);
// The cancel check of the mode-3 load running on this thread (empty when none): the loader
// stops its request when it answers true.
const std::function<bool()>& CurrentXmlLoadCancelCheck();
// The ReadFetchedUtf8 of the mode-3 load running on this thread (empty when none): the loader
// offers it the body before it loads a document, and loads none when it answers true.
const std::function<bool(const QByteArray& utf8)>& CurrentXmlUtf8Reader();

// The HTTP status or client error of the failed fetch of the mode-3 load running on this thread
// (0 when it did not fail there); the loader sets it, and the document keeps it.
void SetXmlFetchDetail(int detail);

// How mode 1 reads an http or https address: the HTTP client installs a fetcher at start.
// Without one, addresses do not load (-101). Other schemes never load.
using XmlUrlFetcher = std::function<std::optional<QByteArray>(const QString& url)>;
void SetXmlUrlFetcher(XmlUrlFetcher fetcher);

} // namespace core
