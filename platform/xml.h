// An XML DOM over libxml2 with the behaviour the document code relies on: qualified names
// ("prefix:local"), a node's text is all its descendant text, whitespace-only text nodes are
// dropped on load, comments and processing instructions are kept as nodes, a file is read in
// the encoding it declares (Windows charset names, see platform/codepage.h), a text is
// parsed as UTF-8, and well-formedness is strict (an undefined entity such as &nbsp; fails).
// Loading never reads a DTD, an external entity or anything from the network, and refuses
// documents above kMaxDocumentBytes. Saving writes UTF-8 with at most one declaration.
//
// Document and Node are handles: copies refer to the same document, and a node keeps its
// document alive. Nodes are never freed while the document lives (a removed node stays
// valid and may be appended again), so no handle ever dangles.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>

namespace platform::xml {

inline constexpr qint64 kMaxDocumentBytes = 64LL * 1024 * 1024;

enum class NodeType {
    Other = 0,
    Element = 1,
    Attribute = 2,
    Text = 3,
    CData = 4,
    EntityReference = 5,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
    DocumentType = 10,
};

struct ParseError {
    QString reason; // empty when the last load succeeded
    int line = 0;   // 1-based; 0 when not known
    int column = 0;
    bool isNull() const { return reason.isEmpty(); }
    QString toString() const; // "line 3, column 7: reason"
};

namespace detail {
struct DocState;
struct DocHandle;
}

class Document;

class Node {
public:
    Node() = default;

    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return !isNull(); }
    bool operator==(const Node& other) const { return m_node == other.m_node; }
    bool operator!=(const Node& other) const { return m_node != other.m_node; }

    NodeType type() const;
    // "prefix:local" for elements and attributes, the target of a processing instruction,
    // "#text", "#cdata-section", "#comment", "#document".
    QString nodeName() const;
    QString baseName() const; // the local part
    QString prefix() const;
    // The UTF-8 bytes of an element's or attribute's local part and prefix as the document
    // holds them (empty for other nodes and without a prefix), for readers that compare
    // many names; valid while the node lives.
    QByteArrayView localNameUtf8() const;
    QByteArrayView prefixUtf8() const;
    QString namespaceURI() const;

    // The concatenated text of the node and all its descendants (an attribute's value).
    QString text() const;
    // Replaces the children by one text node (or sets the value of a leaf node).
    bool setText(const QString& text);
    // The value of a text, CDATA, comment, processing instruction or attribute node; empty
    // for elements and documents.
    QString nodeValue() const;
    // The node as XML text (UTF-8 form, no declaration unless it is the document).
    QString xml() const;

    Node parentNode() const;
    Node firstChild() const;
    Node lastChild() const;
    Node nextSibling() const;
    Node previousSibling() const;
    QList<Node> childNodes() const;
    bool hasChildNodes() const;
    // The first child that is an element, and a step in place to the next sibling that is
    // one (null at the end): a walk over the elements of a large document.
    Node firstChildElement() const;
    void toNextSiblingElement();
    Document ownerDocument() const;

    // Tree changes; the child must belong to the same document. Each answers the child, or a
    // null node when the change is not allowed (a node into itself, an attribute, ...).
    Node appendChild(const Node& child);
    Node insertBefore(const Node& child, const Node& reference);
    Node removeChild(const Node& child);

    // Attributes of an element, by qualified name. "xmlns" and "xmlns:p" of a parsed
    // element are answered from its namespace declarations.
    QList<Node> attributes() const;
    bool hasAttribute(const QString& name) const;
    QString attribute(const QString& name) const;
    Node attributeNode(const QString& name) const;
    bool setAttribute(const QString& name, const QString& value);
    bool removeAttribute(const QString& name);

    // XPath 1.0 from this node. Names in the path match qualified names as written in the
    // document ("dc:date", "entry" also under a default namespace). A bad path selects
    // nothing.
    QList<Node> selectNodes(const QString& path) const;
    Node selectSingleNode(const QString& path) const;

    // The underlying libxml2 node, for code of this layer and tests.
    void* handle() const { return m_node; }

private:
    friend class Document;
    Node(std::shared_ptr<detail::DocState> doc, void* node) : m_doc(std::move(doc)), m_node(node) {}

    std::shared_ptr<detail::DocState> m_doc;
    void* m_node = nullptr;
};

class Document {
public:
    // A new, empty document. isNull() when it could not be made.
    Document();

    bool isNull() const;

    // Loads a local file (a path or a file: URL), in the encoding that its byte-order mark or
    // declaration names. On failure the document is empty and parseError() says why.
    bool loadFile(const QString& path);
    // Loads bytes as a file's content (encoding from mark or declaration). `url` is only
    // the base address recorded for the document.
    bool loadBytes(const QByteArray& bytes, const QString& url = QString());
    // Parses a text as XML (its own declaration's encoding is ignored).
    bool loadXml(const QString& text);
    // The same for text in UTF-8, which must be valid UTF-8: loadXml(QString::fromUtf8(utf8)),
    // without the conversions.
    bool loadUtf8(const QByteArray& utf8);
    const ParseError& parseError() const;

    // The document as UTF-8: the "xml" declaration when the document has one (its encoding
    // rewritten to UTF-8), then the rest. save() replaces the file atomically; a new file is
    // user-only.
    QByteArray toBytes() const;
    bool save(const QString& path) const;

    Node asNode() const;
    Node documentElement() const;
    QList<Node> childNodes() const;
    Node appendChild(const Node& child) { return asNode().appendChild(child); }
    QList<Node> selectNodes(const QString& path) const { return asNode().selectNodes(path); }
    Node selectSingleNode(const QString& path) const { return asNode().selectSingleNode(path); }

    Node createElement(const QString& qualifiedName);
    Node createTextNode(const QString& text);
    Node createCDataSection(const QString& text);
    Node createComment(const QString& text);
    Node createProcessingInstruction(const QString& target, const QString& data);

private:
    friend class Node;
    explicit Document(std::shared_ptr<detail::DocHandle> handle) : m_handle(std::move(handle)) {}
    std::shared_ptr<detail::DocState> state() const;
    bool parseUtf8(const QByteArray& utf8, const QString& url);
    bool fail(const QString& reason);
    Node adopt(void* node); // a new node, owned by the document until it is freed

    std::shared_ptr<detail::DocHandle> m_handle;
};

// A read of UTF-8 bytes without a tree, for readers of large documents: the parser, options
// and well-formedness of Document::loadUtf8, and the text it would keep. Each text node that
// the document would keep (whitespace-only ones between elements are dropped) and each CDATA
// section reaches text() between the element events, with an attribute's value decoded as
// attribute() answers it.
class StreamReader {
public:
    struct Attribute {
        QByteArrayView prefix; // empty without one
        QByteArrayView local;
        QByteArrayView value;
    };
    virtual ~StreamReader() = default;
    // False stops the read, which then answers false.
    virtual bool startElement(QByteArrayView prefix, QByteArrayView local, const Attribute* attributes, int count) = 0;
    virtual void endElement() = 0;
    virtual void text(QByteArrayView utf8) = 0;
};

// True when the whole document was read and loadUtf8 would have loaded it. False when it
// would not, when the reader stopped, and for what this read leaves to the document: a
// document type declaration, an attribute in the xml namespace other than xml:lang, or bytes
// that start with a byte-order mark.
bool readUtf8Stream(const QByteArray& utf8, StreamReader& reader);

} // namespace platform::xml
