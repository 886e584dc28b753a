#include "platform/xml.h"

#include "platform/codepage.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace platform::xml {

namespace detail {

// One libxml2 document and the nodes that are not (or no longer) in its tree. Nothing is
// freed before the whole state goes, so node handles never dangle.
struct DocState {
    xmlDocPtr doc = nullptr;
    std::vector<xmlNodePtr> loose;

    explicit DocState(xmlDocPtr d) : doc(d) {}
    ~DocState()
    {
        // Find the roots of detached subtrees first, while every node is still alive.
        std::vector<xmlNodePtr> roots;
        for (xmlNodePtr n : loose) {
            if (n->parent == nullptr)
                roots.push_back(n);
        }
        std::sort(roots.begin(), roots.end());
        roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
        for (xmlNodePtr n : roots) {
            if (n->type == XML_ATTRIBUTE_NODE)
                xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
            else
                xmlFreeNode(n);
        }
        if (doc)
            xmlFreeDoc(doc);
    }
    DocState(const DocState&) = delete;
    DocState& operator=(const DocState&) = delete;
};

struct DocHandle {
    std::shared_ptr<DocState> state;
    ParseError error;
};

} // namespace detail

using detail::DocHandle;
using detail::DocState;

namespace {

void ensureInit()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

std::shared_ptr<DocState> newState()
{
    ensureInit();
    xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
    return d ? std::make_shared<DocState>(d) : nullptr;
}

struct XmlCharDeleter {
    void operator()(xmlChar* p) const { xmlFree(p); }
};
using XmlString = std::unique_ptr<xmlChar, XmlCharDeleter>;

struct ParserCtxtDeleter {
    void operator()(xmlParserCtxtPtr p) const { xmlFreeParserCtxt(p); }
};
struct DocDeleter {
    void operator()(xmlDocPtr p) const { xmlFreeDoc(p); }
};
struct BufferDeleter {
    void operator()(xmlBufferPtr p) const { xmlBufferFree(p); }
};
struct XPathContextDeleter {
    void operator()(xmlXPathContextPtr p) const { xmlXPathFreeContext(p); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};

QString fromXml(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

QString takeXml(xmlChar* s)
{
    XmlString owned(s);
    return fromXml(owned.get());
}

// xmlNodeGetContent as a text. The common leaf, an element or attribute whose children are
// one text or CDATA node beside comments or processing instructions, is read without
// libxml2's copy; anything else (entity references, child elements) goes through it.
QString contentOf(xmlNodePtr n)
{
    if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) {
        const xmlNode* only = nullptr;
        int texts = 0;
        bool plain = true;
        for (const xmlNode* c = n->children; c && plain; c = c->next) {
            switch (c->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                only = c;
                ++texts;
                break;
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                plain = n->type == XML_ELEMENT_NODE;
                break;
            default:
                plain = false;
                break;
            }
        }
        if (plain && !only)
            return fromXml(BAD_CAST "");
        if (plain && texts == 1 && only->content)
            return fromXml(only->content);
    }
    return takeXml(xmlNodeGetContent(n));
}

const xmlChar* toXml(const QByteArray& utf8) { return reinterpret_cast<const xmlChar*>(utf8.constData()); }

xmlNodePtr nodeOf(void* p) { return static_cast<xmlNodePtr>(p); }

bool isDocumentNode(const xmlNode* n)
{
    return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

bool canHaveChildren(const xmlNode* n)
{
    return n->type == XML_ELEMENT_NODE || isDocumentNode(n) || n->type == XML_ATTRIBUTE_NODE
        || n->type == XML_DOCUMENT_FRAG_NODE;
}

QString qualifiedName(const xmlNode* n)
{
    const QString local = fromXml(n->name);
    if (n->ns && n->ns->prefix)
        return fromXml(n->ns->prefix) + u':' + local;
    return local;
}

void track(DocState& state, xmlNodePtr n)
{
    state.loose.push_back(n);
}

// Links without libxml2's xmlAddChild, which merges adjacent text nodes and frees the one
// added: a handle to it would dangle.
void linkLast(xmlNodePtr parent, xmlNodePtr cur)
{
    cur->parent = parent;
    cur->next = nullptr;
    cur->prev = parent->last;
    if (parent->last)
        parent->last->next = cur;
    else
        parent->children = cur;
    parent->last = cur;
}

void linkBefore(xmlNodePtr parent, xmlNodePtr cur, xmlNodePtr ref)
{
    cur->parent = parent;
    cur->next = ref;
    cur->prev = ref->prev;
    if (ref->prev)
        ref->prev->next = cur;
    else
        parent->children = cur;
    ref->prev = cur;
}

void unlinkChildren(DocState& state, xmlNodePtr parent)
{
    xmlNodePtr c = parent->children;
    while (c) {
        xmlNodePtr next = c->next;
        xmlUnlinkNode(c);
        track(state, c);
        c = next;
    }
    parent->children = parent->last = nullptr;
}

bool isXmlWhitespace(const xmlChar* s)
{
    if (!s)
        return true;
    for (; *s; ++s) {
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return false;
    }
    return true;
}

bool isXmlWhitespaceRun(const xmlChar* s, int len)
{
    for (int i = 0; i < len; ++i) {
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n')
            return false;
    }
    return true;
}

bool isDeclarationPi(const xmlNode* n)
{
    return n->type == XML_PI_NODE && n->name && xmlStrcasecmp(n->name, BAD_CAST "xml") == 0;
}

// Whitespace-only text between elements is not kept (unless xml:space="preserve" says so).
void dropWhitespaceText(xmlDocPtr doc)
{
    std::vector<xmlNodePtr> drop;
    std::vector<xmlNodePtr> stack;
    for (xmlNodePtr c = doc->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            stack.push_back(c);
    }
    while (!stack.empty()) {
        xmlNodePtr e = stack.back();
        stack.pop_back();
        int preserve = -2; // asked only when needed: it walks the ancestors
        for (xmlNodePtr c = e->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) {
                stack.push_back(c);
            } else if (c->type == XML_TEXT_NODE && isXmlWhitespace(c->content)) {
                if (preserve == -2)
                    preserve = xmlNodeGetSpacePreserve(e);
                if (preserve != 1)
                    drop.push_back(c);
            }
        }
    }
    for (xmlNodePtr n : drop) {
        xmlUnlinkNode(n);
        xmlFreeNode(n);
    }
}

// The same drop while the tree is built, for most of those texts (the runs between the
// elements of every feed): a run of the input that is all whitespace, starts a text node of
// its own (the element's last child is no text) and ends at markup that is not a CDATA section
// (which could merge with one before it) is that whole node, and never made. Anything else
// goes to libxml2's handler and is left to dropWhitespaceText.
struct SpaceSkip {
    xmlNodePtr element = nullptr; // the element of the last answer, and that answer
    int preserve = -1;
};
thread_local SpaceSkip t_spaceSkip;

void charactersWithoutMarkupSpace(void* ctx, const xmlChar* ch, int len)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    const xmlNodePtr e = ctxt->node;
    const xmlParserInputPtr in = ctxt->input;
    // A run from a character reference lies in a buffer of the parser's, not in the input.
    const auto at = reinterpret_cast<std::uintptr_t>(ch);
    if (len > 0 && e && e->type == XML_ELEMENT_NODE && (!e->last || e->last->type != XML_TEXT_NODE) && in &&
        at >= reinterpret_cast<std::uintptr_t>(in->base) && at + std::uintptr_t(len) < reinterpret_cast<std::uintptr_t>(in->end) &&
        ch[len] == '<' &&
        !(in->end - (ch + len) >= 9 && std::memcmp(ch + len, "<![CDATA[", 9) == 0) && isXmlWhitespaceRun(ch, len) &&
        !(ctxt->myDoc && ctxt->myDoc->intSubset)) {
        if (t_spaceSkip.element != e) {
            t_spaceSkip.element = e;
            t_spaceSkip.preserve = xmlNodeGetSpacePreserve(e);
        }
        if (t_spaceSkip.preserve != 1)
            return;
    }
    xmlSAX2Characters(ctx, ch, len);
}

// The amount of text a reader would see with every entity reference expanded, saturated at
// limit + 1. libxml2 keeps references unexpanded (we never substitute), so its own limits
// do not see one large entity used many times; this does.
class ExpansionMeter {
public:
    explicit ExpansionMeter(qint64 limit) : m_limit(limit) {}

    qint64 measure(xmlNodePtr first, int depth = 0)
    {
        qint64 total = 0;
        std::vector<xmlNodePtr> stack;
        for (xmlNodePtr c = first; c; c = c->next)
            stack.push_back(c);
        while (!stack.empty() && total <= m_limit) {
            xmlNodePtr n = stack.back();
            stack.pop_back();
            switch (n->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                total += xmlStrlen(n->content);
                break;
            case XML_ENTITY_REF_NODE:
                total += entitySize(xmlGetDocEntity(n->doc, n->name), depth);
                break;
            case XML_ELEMENT_NODE:
                for (xmlAttrPtr a = n->properties; a; a = a->next) {
                    for (xmlNodePtr v = a->children; v; v = v->next)
                        stack.push_back(v);
                }
                for (xmlNodePtr c = n->children; c; c = c->next)
                    stack.push_back(c);
                break;
            default:
                break;
            }
        }
        return std::min(total, m_limit + 1);
    }

private:
    qint64 entitySize(xmlEntityPtr ent, int depth)
    {
        if (!ent || !ent->children)
            return 0;
        if (depth > 64)
            return m_limit + 1;
        const auto found = m_sizes.find(ent);
        if (found != m_sizes.end())
            return found->second;
        m_sizes[ent] = m_limit + 1; // a loop counts as too much
        const qint64 size = measure(ent->children, depth + 1);
        m_sizes[ent] = size;
        return size;
    }

    qint64 m_limit;
    std::map<xmlEntityPtr, qint64> m_sizes;
};

// --- encoding -------------------------------------------------------------------------

// The value of the "encoding" pseudo-attribute of a declaration at the start of
// ASCII-compatible bytes; empty when there is none.
QByteArray declaredEncoding(const QByteArray& bytes)
{
    if (!bytes.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0)
        return QByteArray();
    const QByteArray decl = bytes.left(end);
    qsizetype i = decl.indexOf("encoding");
    if (i < 0)
        return QByteArray();
    i += 8;
    auto skip = [&] {
        while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n'))
            ++i;
    };
    skip();
    if (i >= decl.size() || decl[i] != '=')
        return QByteArray();
    ++i;
    skip();
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return QByteArray();
    const char quote = decl[i++];
    const qsizetype close = decl.indexOf(quote, i);
    if (close < 0)
        return QByteArray();
    return decl.mid(i, close - i);
}

// The bytes of a document as UTF-8: byte-order mark first, then the UTF-16/32 patterns of
// "<?", then the declared charset (mapped as Windows maps charset names).
std::optional<QByteArray> documentToUtf8(const QByteArray& bytes, QString* error)
{
    auto starts = [&](const char* p, int n) { return bytes.size() >= n && std::equal(p, p + n, bytes.constData()); };
    int unicodePage = 0;
    qsizetype skip = 0;
    if (starts("\xEF\xBB\xBF", 3))
        return bytes.mid(3);
    if (starts("\xFF\xFE\x00\x00", 4)) {
        unicodePage = 12000;
        skip = 4;
    } else if (starts("\x00\x00\xFE\xFF", 4)) {
        unicodePage = 12001;
        skip = 4;
    } else if (starts("\xFF\xFE", 2)) {
        unicodePage = codepage::kUtf16LE;
        skip = 2;
    } else if (starts("\xFE\xFF", 2)) {
        unicodePage = codepage::kUtf16BE;
        skip = 2;
    } else if (starts("<\0\0\0", 4)) {
        unicodePage = 12000;
    } else if (starts("\0\0\0<", 4)) {
        unicodePage = 12001;
    } else if (starts("<\0?\0", 4)) {
        unicodePage = codepage::kUtf16LE;
    } else if (starts("\0<\0?", 4)) {
        unicodePage = codepage::kUtf16BE;
    }
    if (unicodePage != 0)
        return codepage::toUtf16(bytes.mid(skip), unicodePage).toUtf8();

    const QByteArray name = declaredEncoding(bytes);
    if (name.isEmpty())
        return bytes;
    const auto page = codepage::codePageForCharset(QString::fromLatin1(name));
    if (!page || !codepage::isSupported(*page)) {
        if (error)
            *error = QStringLiteral("System does not support the specified encoding \"%1\".").arg(QString::fromLatin1(name));
        return std::nullopt;
    }
    // UTF-8, and a UTF-16 label on bytes that are plainly not UTF-16, are read as UTF-8.
    // US-ASCII goes through the code page layer, which reads it as Windows-1252.
    if (*page == codepage::kUtf8 || *page == codepage::kUtf16LE || *page == codepage::kUtf16BE
        || *page == 12000 || *page == 12001)
        return bytes;
    return codepage::toUtf16(bytes, *page).toUtf8();
}

// The data of the declaration at the start of UTF-8 text ("version='1.0' ..."), if any.
std::optional<QByteArray> declarationData(const QByteArray& utf8)
{
    if (utf8.size() < 6 || !utf8.startsWith("<?xml"))
        return std::nullopt;
    const char c = utf8[5];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
        return std::nullopt;
    const qsizetype end = utf8.indexOf("?>", 5);
    if (end < 0)
        return std::nullopt;
    return utf8.mid(5, end - 5).trimmed();
}

// --- CDATA contents -------------------------------------------------------------------
//
// libxml2 reads a CDATA section one character at a time, several times slower than any other
// text; feeds often carry every description in one. The parse is given the document with each
// section's content cut down to its line breaks (so every line number stays), and the contents
// are put back into the tree afterwards, as the parser would have read them. Any document this
// cannot be sure of is parsed as it is.

struct CDataCuts {
    QByteArray bytes;                                 // the document with the contents cut
    std::vector<std::pair<qsizetype, qsizetype>> cuts; // offset and length of each content
};

// A content is put back only when the parser would have taken it whole: valid UTF-8 of XML
// characters, and far below libxml2's limit of a section's size.
bool plainCDataContent(const unsigned char* p, const unsigned char* end)
{
    constexpr qsizetype kMaxContent = 1000000;
    if (end - p > kMaxContent)
        return false;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (p < end) {
        // Eight bytes at a time while they are ASCII at or above U+0020.
        if (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if ((((w - 0x20 * kOnes) | w) & kHighBits) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char b = *p;
        if (b >= 0x20 && b < 0x80) {
            ++p;
            continue;
        }
        if (b < 0x20) {
            if (b != '\t' && b != '\n' && b != '\r')
                return false;
            ++p;
            continue;
        }
        qsizetype length = 0;
        std::uint32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (qsizetype i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
            return false;
        p += length;
    }
    return true;
}

// The first `what` (n bytes) in [from, end), by its first byte: the ends searched for are rare
// in what comes before them.
const char* findText(const char* from, const char* end, const char* what, qsizetype n)
{
    while (end - from >= n) {
        const auto* at = static_cast<const char*>(std::memchr(from, what[0], std::size_t(end - from - n + 1)));
        if (!at)
            return nullptr;
        if (std::memcmp(at + 1, what + 1, std::size_t(n - 1)) == 0)
            return at;
        from = at + 1;
    }
    return nullptr;
}

// Walks the document as well-formed XML without a document type declaration is laid out
// (text, tags with quoted values, comments, processing instructions, CDATA sections) and cuts
// each section's content. False, with nothing to gain or on anything else (a DOCTYPE, a
// construct without its end, a content the parser would judge), for a parse of the document
// as it is.
bool cutCDataContents(const QByteArray& utf8, CDataCuts& out)
{
    const char* const begin = utf8.constData();
    const char* const end = begin + utf8.size();
    if (!findText(begin, end, "<![CDATA[", 9))
        return false;
    out.bytes.reserve(utf8.size());
    const char* copied = begin; // the bytes before it are in out.bytes
    const char* p = begin;
    for (;;) {
        p = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)));
        if (!p)
            break;
        const qsizetype left = end - p;
        if (left >= 4 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
            const char* close = findText(p + 4, end, "-->", 3);
            if (!close)
                return false;
            p = close + 3;
        } else if (left >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
            const char* content = p + 9;
            const char* close = findText(content, end, "]]>", 3);
            if (!close || !plainCDataContent(reinterpret_cast<const unsigned char*>(content),
                                             reinterpret_cast<const unsigned char*>(close)))
                return false;
            out.bytes.append(copied, content - copied);
            if (std::memchr(content, '\r', std::size_t(close - content))) {
                for (const char* c = content; c < close; ++c) {
                    if (*c == '\n' || *c == '\r')
                        out.bytes.append(*c);
                }
            } else {
                for (const char* c = content; (c = static_cast<const char*>(std::memchr(c, '\n', std::size_t(close - c)))); ++c)
                    out.bytes.append('\n');
            }
            out.cuts.emplace_back(content - begin, close - content);
            copied = close;
            p = close + 3;
        } else if (left >= 2 && p[1] == '!') {
            return false; // a document type declaration, or what the parser alone judges
        } else if (left >= 2 && p[1] == '?') {
            const char* close = findText(p + 2, end, "?>", 2);
            if (!close)
                return false;
            p = close + 2;
        } else {
            // A tag, to its '>' outside quoted values.
            const char* q = p + 1;
            while (q < end && *q != '>') {
                if (*q == '"' || *q == '\'') {
                    q = static_cast<const char*>(std::memchr(q + 1, *q, std::size_t(end - q - 1)));
                    if (!q)
                        return false;
                }
                ++q;
            }
            if (q >= end)
                return false;
            p = q + 1;
        }
    }
    out.bytes.append(copied, end - copied);
    return true;
}

// The cut contents back into the CDATA nodes of a tree parsed from CDataCuts::bytes, with line
// ends as the parser makes them ("\r\n" and a lone "\r" become "\n"). False when the nodes do
// not answer the sections one to one (adjacent sections make one node).
bool restoreCDataContents(xmlDocPtr doc, const QByteArray& utf8, const CDataCuts& cut)
{
    std::vector<xmlNodePtr> nodes;
    nodes.reserve(cut.cuts.size());
    std::vector<xmlNodePtr> stack;
    for (xmlNodePtr c = doc->last; c; c = c->prev)
        stack.push_back(c);
    // Depth first, in document order.
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        if (n->type == XML_CDATA_SECTION_NODE) {
            if (nodes.size() == cut.cuts.size())
                return false;
            nodes.push_back(n);
        } else if (n->type == XML_ELEMENT_NODE) {
            for (xmlNodePtr c = n->last; c; c = c->prev)
                stack.push_back(c);
        }
    }
    if (nodes.size() != cut.cuts.size())
        return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const char* from = utf8.constData() + cut.cuts[i].first;
        const qsizetype length = cut.cuts[i].second;
        auto* text = static_cast<xmlChar*>(xmlMallocAtomic(std::size_t(length) + 1));
        if (!text)
            return false;
        qsizetype n = 0;
        if (!std::memchr(from, '\r', std::size_t(length))) {
            std::memcpy(text, from, std::size_t(length));
            n = length;
        } else {
            for (qsizetype j = 0; j < length; ++j) {
                if (from[j] == '\r') {
                    text[n++] = '\n';
                    if (j + 1 < length && from[j + 1] == '\n')
                        ++j;
                } else {
                    text[n++] = xmlChar(from[j]);
                }
            }
        }
        text[n] = 0;
        xmlNodePtr node = nodes[i];
        if (node->content && !(doc->dict && xmlDictOwns(doc->dict, node->content)))
            xmlFree(node->content);
        node->content = text;
    }
    return true;
}

// --- errors ---------------------------------------------------------------------------

struct ErrorCollector {
    bool failed = false;
    ParseError first;
};

thread_local ErrorCollector* t_collector = nullptr;

void collectError(void*, xmlErrorPtr err)
{
    if (!t_collector || !err || t_collector->failed)
        return;
    // An undefined entity only warns when the document names an external subset; it is an
    // error here all the same, as the document cannot be read without it.
    if (err->level < XML_ERR_ERROR && err->code != XML_WAR_UNDECLARED_ENTITY)
        return;
    // A prefix without its declaration ("itunes:" in many feeds) is not fatal: the element or
    // attribute keeps the qualified name as written, without a namespace, as feed readers take it.
    if (err->domain == XML_FROM_NAMESPACE && err->code == XML_NS_ERR_UNDEFINED_NAMESPACE)
        return;
    t_collector->failed = true;
    t_collector->first.reason = QString::fromUtf8(err->message ? err->message : "XML parse error").trimmed();
    t_collector->first.line = err->line;
    t_collector->first.column = err->int2;
}

// Routes libxml2's error reports of this thread to a collector while it lives, so nothing is
// printed and the first error is kept.
class ErrorScope {
public:
    explicit ErrorScope(ErrorCollector& c)
        : m_previous(t_collector), m_oldFunc(xmlStructuredError), m_oldCtx(xmlStructuredErrorContext)
    {
        t_collector = &c;
        xmlSetStructuredErrorFunc(nullptr, collectError);
    }
    ~ErrorScope()
    {
        xmlSetStructuredErrorFunc(m_oldCtx, m_oldFunc);
        t_collector = m_previous;
    }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

private:
    ErrorCollector* m_previous;
    xmlStructuredErrorFunc m_oldFunc;
    void* m_oldCtx;
};

void silentXPathError(void*, xmlErrorPtr) {}

// --- serialisation --------------------------------------------------------------------

QByteArray dumpNode(xmlNodePtr n)
{
    // libxml2 writes non-ASCII characters of attribute values as character references unless
    // the document names an encoding; we always write UTF-8.
    if (n->doc && (!n->doc->encoding || xmlStrcmp(n->doc->encoding, BAD_CAST "UTF-8") != 0)) {
        if (n->doc->encoding)
            xmlFree(const_cast<xmlChar*>(n->doc->encoding));
        n->doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
    }
    std::unique_ptr<xmlBuffer, BufferDeleter> buf(xmlBufferCreate());
    if (!buf)
        return QByteArray();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf.get(), "UTF-8", XML_SAVE_NO_DECL);
    if (!save)
        return QByteArray();
    xmlSaveTree(save, n);
    xmlSaveClose(save);
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buf.get())), xmlBufferLength(buf.get()));
}

QByteArray escapeAttribute(const QString& value)
{
    QByteArray out;
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

// The declaration to write for the data of a document's "xml" node: kept as given when it
// is a valid declaration, with its encoding set to UTF-8, as that is what is written.
QByteArray declarationFor(const QByteArray& data)
{
    static const QRegularExpression valid(QStringLiteral(
        R"(^version\s*=\s*(['"])1\.[0-9]+\1(\s+encoding\s*=\s*(['"])[A-Za-z][A-Za-z0-9._-]*\3)?)"
        R"((\s+standalone\s*=\s*(['"])(yes|no)\5)?\s*$)"));
    static const QRegularExpression encoding(QStringLiteral(R"((encoding\s*=\s*)(['"])[^'"]*\2)"));
    QString text = QString::fromUtf8(data).trimmed();
    if (!valid.match(text).hasMatch())
        return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    text.replace(encoding, QStringLiteral("\\1\\2UTF-8\\2"));
    return "<?xml " + text.toUtf8() + "?>";
}

QByteArray serializeDocument(xmlDocPtr doc)
{
    QByteArray out;
    for (xmlNodePtr c = doc->children; c; c = c->next) {
        if (isDeclarationPi(c)) {
            out += declarationFor(QByteArray(reinterpret_cast<const char*>(c->content)));
            out += '\n';
            break;
        }
    }
    for (xmlNodePtr c = doc->children; c; c = c->next) {
        if (isDeclarationPi(c))
            continue;
        out += dumpNode(c);
        out += '\n';
    }
    return out;
}

// --- XPath ----------------------------------------------------------------------------

bool nameStart(QChar c) { return c.isLetter() || c == u'_' || c.unicode() >= 0x80; }
bool nameChar(QChar c)
{
    return nameStart(c) || c.isDigit() || c == u'.' || c == u'-' || c.unicode() >= 0x80;
}

// Rewrites the name tests of an XPath expression into tests on the qualified name as it is
// written ("dc:date" becomes *[name()='dc:date']), so that prefixes need no registration and
// unprefixed names also match elements under a default namespace.
QString rewriteXPathNames(const QString& path)
{
    QString out;
    const qsizetype n = path.size();
    bool prevValue = false; // the previous token ends an operand: a name now is an operator
    qsizetype i = 0;
    auto readName = [&](qsizetype from) {
        qsizetype j = from;
        while (j < n && nameChar(path[j]))
            ++j;
        return j;
    };
    while (i < n) {
        const QChar c = path[i];
        if (c.isSpace()) {
            out += c;
            ++i;
        } else if (c == u'\'' || c == u'"') {
            qsizetype close = path.indexOf(c, i + 1);
            if (close < 0)
                close = n - 1;
            out += path.mid(i, close - i + 1);
            i = close + 1;
            prevValue = true;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && path[i + 1].isDigit())) {
            while (i < n && (path[i].isDigit() || path[i] == u'.'))
                out += path[i++];
            prevValue = true;
        } else if (c == u'.') {
            const qsizetype len = (i + 1 < n && path[i + 1] == u'.') ? 2 : 1;
            out += path.mid(i, len);
            i += len;
            prevValue = true;
        } else if (c == u'$') {
            qsizetype j = readName(i + 1);
            if (j + 1 < n && path[j] == u':' && nameStart(path[j + 1]))
                j = readName(j + 1);
            out += path.mid(i, j - i);
            i = j;
            prevValue = true;
        } else if (c == u')' || c == u']') {
            out += c;
            ++i;
            prevValue = true;
        } else if (c == u':' && i + 1 < n && path[i + 1] == u':') {
            out += QStringLiteral("::");
            i += 2;
            prevValue = false;
        } else if (c == u'*') {
            out += c;
            ++i;
            prevValue = !prevValue; // a wildcard ends an operand; a multiplication does not
        } else if (nameStart(c)) {
            qsizetype j = readName(i);
            QString name = path.mid(i, j - i);
            if (prevValue) { // and, or, div, mod
                out += name;
                i = j;
                prevValue = false;
                continue;
            }
            bool prefixWildcard = false;
            if (j + 1 < n && path[j] == u':' && path[j + 1] != u':') {
                if (path[j + 1] == u'*') {
                    prefixWildcard = true;
                    j += 2;
                } else if (nameStart(path[j + 1])) {
                    const qsizetype k = readName(j + 1);
                    name += u':' + path.mid(j + 1, k - j - 1);
                    j = k;
                }
            }
            qsizetype k = j;
            while (k < n && path[k].isSpace())
                ++k;
            const bool call = k < n && path[k] == u'(';
            const bool axis = k + 1 < n && path[k] == u':' && path[k + 1] == u':';
            if (call || axis) {
                out += path.mid(i, j - i);
                prevValue = false;
            } else if (prefixWildcard) {
                out += QStringLiteral("*[starts-with(name(),'%1:')]").arg(name);
                prevValue = true;
            } else {
                out += QStringLiteral("*[name()='%1']").arg(name);
                prevValue = true;
            }
            i = j;
        } else {
            // "/", "//", "@", "(", "[", ",", "|" and the operators: an operand follows.
            out += c;
            ++i;
            prevValue = false;
        }
    }
    return out;
}

} // namespace

QString ParseError::toString() const
{
    if (isNull())
        return QString();
    if (line > 0)
        return QStringLiteral("line %1, column %2: %3").arg(QString::number(line), QString::number(column), reason);
    return reason;
}

// --- Node -----------------------------------------------------------------------------

NodeType Node::type() const
{
    if (!m_node)
        return NodeType::Other;
    switch (nodeOf(m_node)->type) {
    case XML_ELEMENT_NODE: return NodeType::Element;
    case XML_ATTRIBUTE_NODE: return NodeType::Attribute;
    case XML_TEXT_NODE: return NodeType::Text;
    case XML_CDATA_SECTION_NODE: return NodeType::CData;
    case XML_ENTITY_REF_NODE: return NodeType::EntityReference;
    case XML_PI_NODE: return NodeType::ProcessingInstruction;
    case XML_COMMENT_NODE: return NodeType::Comment;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return NodeType::Document;
    case XML_DTD_NODE: return NodeType::DocumentType;
    default: return NodeType::Other;
    }
}

QString Node::nodeName() const
{
    if (!m_node)
        return QString();
    const xmlNodePtr n = nodeOf(m_node);
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: return qualifiedName(n);
    case XML_TEXT_NODE: return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE: return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE: return QStringLiteral("#comment");
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return QStringLiteral("#document");
    default: return fromXml(n->name);
    }
}

QString Node::baseName() const
{
    const QString name = nodeName();
    const qsizetype colon = name.indexOf(u':');
    return (type() == NodeType::Element || type() == NodeType::Attribute) && colon >= 0 ? name.mid(colon + 1) : name;
}

QString Node::prefix() const
{
    if (type() != NodeType::Element && type() != NodeType::Attribute)
        return QString();
    const QString name = nodeName();
    const qsizetype colon = name.indexOf(u':');
    return colon >= 0 ? name.left(colon) : QString();
}

QByteArrayView Node::localNameUtf8() const
{
    if (type() != NodeType::Element && type() != NodeType::Attribute)
        return {};
    const xmlNodePtr n = nodeOf(m_node);
    return n->name ? QByteArrayView(reinterpret_cast<const char*>(n->name)) : QByteArrayView();
}

QByteArrayView Node::prefixUtf8() const
{
    if (type() != NodeType::Element && type() != NodeType::Attribute)
        return {};
    const xmlNodePtr n = nodeOf(m_node);
    return n->ns && n->ns->prefix ? QByteArrayView(reinterpret_cast<const char*>(n->ns->prefix)) : QByteArrayView();
}

QString Node::namespaceURI() const
{
    if (type() != NodeType::Element && type() != NodeType::Attribute)
        return QString();
    const xmlNodePtr n = nodeOf(m_node);
    if (n->ns)
        return fromXml(n->ns->href);
    const QString p = prefix();
    if (p.isEmpty() && type() == NodeType::Attribute)
        return QString();
    // A node made by name only: look for the declaration among the ancestors.
    const QString attr = p.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + p;
    for (Node e = type() == NodeType::Attribute ? parentNode() : *this; e; e = e.parentNode()) {
        if (e.type() != NodeType::Element)
            break;
        if (e.hasAttribute(attr))
            return e.attribute(attr);
    }
    return QString();
}

QString Node::text() const
{
    if (!m_node)
        return QString();
    const xmlNodePtr n = nodeOf(m_node);
    if (n->type == XML_DTD_NODE)
        return QString();
    return contentOf(n);
}

bool Node::setText(const QString& text)
{
    if (!m_node)
        return false;
    const xmlNodePtr n = nodeOf(m_node);
    const QByteArray utf8 = text.toUtf8();
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
        unlinkChildren(*m_doc, n);
        if (!text.isEmpty()) {
            xmlNodePtr t = xmlNewDocText(n->doc, toXml(utf8));
            if (!t)
                return false;
            linkLast(n, t);
        }
        return true;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        xmlNodeSetContent(n, toXml(utf8));
        return true;
    default:
        return false;
    }
}

QString Node::nodeValue() const
{
    if (!m_node)
        return QString();
    const xmlNodePtr n = nodeOf(m_node);
    switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return fromXml(n->content);
    case XML_ATTRIBUTE_NODE: return text();
    default: return QString();
    }
}

QString Node::xml() const
{
    if (!m_node)
        return QString();
    const xmlNodePtr n = nodeOf(m_node);
    if (isDocumentNode(n))
        return QString::fromUtf8(serializeDocument(reinterpret_cast<xmlDocPtr>(n)));
    if (n->type == XML_ATTRIBUTE_NODE)
        return QString::fromUtf8(qualifiedName(n).toUtf8() + "=\"" + escapeAttribute(text()) + '"');
    return QString::fromUtf8(dumpNode(n));
}

Node Node::parentNode() const
{
    if (!m_node || !nodeOf(m_node)->parent)
        return Node();
    // An attribute has no parent node (as in the W3C DOM), though libxml2 links its element.
    if (nodeOf(m_node)->type == XML_ATTRIBUTE_NODE)
        return Node();
    return Node(m_doc, nodeOf(m_node)->parent);
}

Node Node::firstChild() const
{
    if (!m_node || !canHaveChildren(nodeOf(m_node)) || !nodeOf(m_node)->children)
        return Node();
    return Node(m_doc, nodeOf(m_node)->children);
}

Node Node::lastChild() const
{
    if (!m_node || !canHaveChildren(nodeOf(m_node)) || !nodeOf(m_node)->last)
        return Node();
    return Node(m_doc, nodeOf(m_node)->last);
}

Node Node::nextSibling() const
{
    if (!m_node || nodeOf(m_node)->type == XML_ATTRIBUTE_NODE || !nodeOf(m_node)->next)
        return Node();
    return Node(m_doc, nodeOf(m_node)->next);
}

Node Node::previousSibling() const
{
    if (!m_node || nodeOf(m_node)->type == XML_ATTRIBUTE_NODE || !nodeOf(m_node)->prev)
        return Node();
    return Node(m_doc, nodeOf(m_node)->prev);
}

QList<Node> Node::childNodes() const
{
    QList<Node> list;
    for (Node c = firstChild(); c; c = c.nextSibling())
        list.append(c);
    return list;
}

bool Node::hasChildNodes() const
{
    return !firstChild().isNull();
}

Node Node::firstChildElement() const
{
    if (!m_node || !canHaveChildren(nodeOf(m_node)))
        return Node();
    for (xmlNodePtr c = nodeOf(m_node)->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            return Node(m_doc, c);
    }
    return Node();
}

void Node::toNextSiblingElement()
{
    if (!m_node)
        return;
    xmlNodePtr c = nodeOf(m_node);
    if (c->type == XML_ATTRIBUTE_NODE) {
        m_node = nullptr;
        return;
    }
    for (c = c->next; c && c->type != XML_ELEMENT_NODE; c = c->next) {
    }
    m_node = c;
}

Document Node::ownerDocument() const
{
    if (!m_doc)
        return Document(std::make_shared<DocHandle>());
    auto handle = std::make_shared<DocHandle>();
    handle->state = m_doc;
    return Document(handle);
}

Node Node::insertBefore(const Node& child, const Node& reference)
{
    if (!m_node || !child.m_node || child.m_doc != m_doc)
        return Node();
    const xmlNodePtr parent = nodeOf(m_node);
    const xmlNodePtr cur = nodeOf(child.m_node);
    if (parent->type != XML_ELEMENT_NODE && !isDocumentNode(parent))
        return Node();
    switch (cur->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
        break;
    default:
        return Node();
    }
    if (isDocumentNode(parent)) {
        // The document holds one element and no text.
        if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE || cur->type == XML_ENTITY_REF_NODE)
            return Node();
        if (cur->type == XML_ELEMENT_NODE) {
            const xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent));
            if (root && root != cur)
                return Node();
        }
    }
    // Not into itself or one of its descendants.
    for (xmlNodePtr a = parent; a; a = a->parent) {
        if (a == cur)
            return Node();
    }
    xmlNodePtr ref = reference.m_node ? nodeOf(reference.m_node) : nullptr;
    if (ref && ref->parent != parent)
        return Node();
    if (ref == cur)
        return child;

    if (cur->parent)
        xmlUnlinkNode(cur);
    if (ref)
        linkBefore(parent, cur, ref);
    else
        linkLast(parent, cur);
    // A node moved away from its namespace declarations gets them back.
    if (cur->type == XML_ELEMENT_NODE)
        xmlReconciliateNs(cur->doc, cur);
    return child;
}

Node Node::appendChild(const Node& child)
{
    return insertBefore(child, Node());
}

Node Node::removeChild(const Node& child)
{
    if (!m_node || !child.m_node || child.m_doc != m_doc)
        return Node();
    const xmlNodePtr cur = nodeOf(child.m_node);
    if (cur->type == XML_ATTRIBUTE_NODE || cur->parent != nodeOf(m_node))
        return Node();
    xmlUnlinkNode(cur);
    track(*m_doc, cur);
    return child;
}

namespace {
// True when "prefix:local" (or "local" without a prefix) is `name`; compared without making
// texts while the name is ASCII.
bool isQualifiedName(const xmlNode* n, const QString& name)
{
    const char* prefix = n->ns && n->ns->prefix ? reinterpret_cast<const char*>(n->ns->prefix) : nullptr;
    const char* local = n->name ? reinterpret_cast<const char*>(n->name) : "";
    qsizetype i = 0;
    auto match = [&](const char* part) {
        for (; *part; ++part, ++i) {
            const auto b = static_cast<unsigned char>(*part);
            if (b >= 0x80)
                return -1; // not ASCII: compare the texts
            if (i >= name.size() || name.at(i).unicode() != b)
                return 0;
        }
        return 1;
    };
    int m = 1;
    if (prefix) {
        m = match(prefix);
        if (m == 1)
            m = i < name.size() && name.at(i) == u':' ? (++i, 1) : 0;
    }
    if (m == 1)
        m = match(local);
    if (m < 0)
        return qualifiedName(n) == name;
    return m == 1 && i == name.size();
}

xmlAttrPtr findAttribute(xmlNodePtr e, const QString& name)
{
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
        if (isQualifiedName(reinterpret_cast<xmlNodePtr>(a), name))
            return a;
    }
    return nullptr;
}

xmlNsPtr findDeclaration(xmlNodePtr e, const QString& name)
{
    if (name != QLatin1String("xmlns") && !name.startsWith(QLatin1String("xmlns:")))
        return nullptr;
    const QString p = name.size() > 6 ? name.mid(6) : QString();
    for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
        if (fromXml(ns->prefix) == p)
            return ns;
    }
    return nullptr;
}
} // namespace

QList<Node> Node::attributes() const
{
    QList<Node> list;
    if (!m_node || nodeOf(m_node)->type != XML_ELEMENT_NODE)
        return list;
    for (xmlAttrPtr a = nodeOf(m_node)->properties; a; a = a->next)
        list.append(Node(m_doc, a));
    return list;
}

bool Node::hasAttribute(const QString& name) const
{
    if (!m_node || nodeOf(m_node)->type != XML_ELEMENT_NODE)
        return false;
    return findAttribute(nodeOf(m_node), name) || findDeclaration(nodeOf(m_node), name);
}

QString Node::attribute(const QString& name) const
{
    if (!m_node || nodeOf(m_node)->type != XML_ELEMENT_NODE)
        return QString();
    if (const xmlAttrPtr a = findAttribute(nodeOf(m_node), name))
        return contentOf(reinterpret_cast<xmlNodePtr>(a));
    if (const xmlNsPtr ns = findDeclaration(nodeOf(m_node), name))
        return fromXml(ns->href);
    return QString();
}

Node Node::attributeNode(const QString& name) const
{
    if (!m_node || nodeOf(m_node)->type != XML_ELEMENT_NODE)
        return Node();
    const xmlAttrPtr a = findAttribute(nodeOf(m_node), name);
    return a ? Node(m_doc, a) : Node();
}

bool Node::setAttribute(const QString& name, const QString& value)
{
    if (!m_node || nodeOf(m_node)->type != XML_ELEMENT_NODE)
        return false;
    const xmlNodePtr e = nodeOf(m_node);
    const QByteArray utf8 = value.toUtf8();
    if (const xmlAttrPtr a = findAttribute(e, name))
        return Node(m_doc, a).setText(value);
    if (const xmlNsPtr ns = findDeclaration(e, name)) {
        xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = xmlStrdup(toXml(utf8));
        return true;
    }
    const QByteArray qname = name.toUtf8();
    if (xmlValidateQName(toXml(qname), 0) != 0)
        return false;
    // xmlNewProp takes the value literally (no entity parsing) and keeps the name as given.
    return xmlNewProp(e, toXml(qname), toXml(utf8)) != nullptr;
}

bool Node::removeAttribute(const QString& name)
{
    if (!m_node || nodeOf(m_node)->type != XML_ELEMENT_NODE)
        return false;
    const xmlAttrPtr a = findAttribute(nodeOf(m_node), name);
    if (!a)
        return false;
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
    track(*m_doc, reinterpret_cast<xmlNodePtr>(a));
    return true;
}

QList<Node> Node::selectNodes(const QString& path) const
{
    QList<Node> list;
    if (!m_node || path.trimmed().isEmpty())
        return list;
    std::unique_ptr<xmlXPathContext, XPathContextDeleter> ctx(xmlXPathNewContext(m_doc->doc));
    if (!ctx)
        return list;
    ctx->node = nodeOf(m_node);
    ctx->error = silentXPathError;
    const QByteArray expr = rewriteXPathNames(path).toUtf8();
    ErrorCollector ignored;
    ErrorScope scope(ignored);
    std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(xmlXPathEvalExpression(toXml(expr), ctx.get()));
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return list;
    const xmlNodeSetPtr set = result->nodesetval;
    for (int i = 0; i < set->nodeNr; ++i) {
        const xmlNodePtr n = set->nodeTab[i];
        if (n && n->type != XML_NAMESPACE_DECL)
            list.append(Node(m_doc, n));
    }
    return list;
}

Node Node::selectSingleNode(const QString& path) const
{
    const QList<Node> all = selectNodes(path);
    return all.isEmpty() ? Node() : all.first();
}

// --- Document -------------------------------------------------------------------------

Document::Document() : m_handle(std::make_shared<DocHandle>())
{
    m_handle->state = newState();
}

std::shared_ptr<DocState> Document::state() const
{
    return m_handle ? m_handle->state : nullptr;
}

bool Document::isNull() const
{
    return !state() || !state()->doc;
}

const ParseError& Document::parseError() const
{
    static const ParseError none;
    return m_handle ? m_handle->error : none;
}

bool Document::fail(const QString& reason)
{
    if (!m_handle)
        return false;
    m_handle->state = newState();
    m_handle->error = ParseError{reason, 0, 0};
    return false;
}

bool Document::loadFile(const QString& path)
{
    QString local = path;
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        local = QUrl(path).toLocalFile();
    else if (path.contains(QLatin1String("://")))
        return fail(QStringLiteral("Only local files are loaded here: %1").arg(path));
    if (local.isEmpty())
        return fail(QStringLiteral("No file name given."));
    QFile file(local);
    if (!QFileInfo(local).isFile() || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The system cannot open the file \"%1\".").arg(local));
    if (file.size() > kMaxDocumentBytes)
        return fail(QStringLiteral("The document is larger than %1 bytes.").arg(kMaxDocumentBytes));
    // Read to the size found (a request of the whole limit would allocate it first), and on
    // past it should the file have grown since, to one byte over the limit.
    const qint64 size = file.size();
    QByteArray bytes = file.read(size + 1);
    if (bytes.size() > size && file.error() == QFileDevice::NoError)
        bytes += file.read(kMaxDocumentBytes + 1 - bytes.size());
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("The file \"%1\" cannot be read: %2").arg(local, file.errorString()));
    return loadBytes(bytes, QUrl::fromLocalFile(QFileInfo(local).absoluteFilePath()).toString());
}

bool Document::loadBytes(const QByteArray& bytes, const QString& url)
{
    if (bytes.size() > kMaxDocumentBytes)
        return fail(QStringLiteral("The document is larger than %1 bytes.").arg(kMaxDocumentBytes));
    QString error;
    const auto utf8 = documentToUtf8(bytes, &error);
    if (!utf8)
        return fail(error);
    return parseUtf8(*utf8, url);
}

bool Document::loadXml(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8.remove(0, 3);
    if (utf8.size() > kMaxDocumentBytes)
        return fail(QStringLiteral("The document is larger than %1 bytes.").arg(kMaxDocumentBytes));
    return parseUtf8(utf8, QString());
}

bool Document::loadUtf8(const QByteArray& utf8)
{
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return loadXml(QString::fromUtf8(utf8));
    if (utf8.size() > kMaxDocumentBytes)
        return fail(QStringLiteral("The document is larger than %1 bytes.").arg(kMaxDocumentBytes));
    return parseUtf8(utf8, QString());
}

bool Document::parseUtf8(const QByteArray& utf8, const QString& url)
{
    if (!m_handle)
        return false;
    ensureInit();
    if (utf8.isEmpty())
        return fail(QStringLiteral("XML document must have a top level element."));

    ErrorCollector errors;
    std::unique_ptr<xmlDoc, DocDeleter> parsed;
    bool wellFormed = false;
    bool outOfMemory = false;
    auto parse = [&](const QByteArray& bytes) {
        errors = ErrorCollector();
        ErrorScope scope(errors);
        std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> ctxt(
            xmlCreateMemoryParserCtxt(bytes.constData(), int(bytes.size())));
        if (!ctxt) {
            outOfMemory = true;
            return;
        }
        // Never NOENT, DTDLOAD, DTDATTR, DTDVALID, XINCLUDE or HUGE: no external entity, DTD
        // or network access, and libxml2's entity-expansion limits stay in force.
        xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_BIG_LINES);
        ctxt->sax->serror = collectError;
        if (ctxt->sax->characters == xmlSAX2Characters && ctxt->sax->ignorableWhitespace == xmlSAX2Characters) {
            // Both, so that the parser keeps treating whitespace as text.
            ctxt->sax->characters = charactersWithoutMarkupSpace;
            ctxt->sax->ignorableWhitespace = charactersWithoutMarkupSpace;
        }
        t_spaceSkip = SpaceSkip();
        xmlParseDocument(ctxt.get());
        t_spaceSkip = SpaceSkip();
        parsed.reset(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        // The other namespace errors reach the collector; an undeclared prefix alone is read.
        wellFormed = ctxt->wellFormed;
    };
    CDataCuts cut;
    if (cutCDataContents(utf8, cut)) {
        parse(cut.bytes);
        // What fails here is parsed again as it is, for the document's own error.
        if (!outOfMemory && !(parsed && wellFormed && !errors.failed && restoreCDataContents(parsed.get(), utf8, cut))) {
            parsed.reset();
            parse(utf8);
        }
    } else {
        parse(utf8);
    }
    if (outOfMemory)
        return fail(QStringLiteral("Out of memory."));
    if (!parsed || !wellFormed || errors.failed) {
        if (errors.first.reason.isEmpty())
            errors.first.reason = QStringLiteral("The document is not well-formed XML.");
        m_handle->state = newState();
        m_handle->error = errors.first;
        return false;
    }

    xmlDocPtr doc = parsed.get();
    // Without a DTD there are no entities to expand, and the text is no longer than the
    // parsed bytes: within the limit when they are.
    const bool measure = doc->intSubset || doc->extSubset || utf8.size() > kMaxDocumentBytes;
    if (measure && ExpansionMeter(kMaxDocumentBytes).measure(doc->children) > kMaxDocumentBytes) {
        m_handle->state = newState();
        m_handle->error = ParseError{QStringLiteral("Entity expansion exceeds %1 bytes.").arg(kMaxDocumentBytes), 0, 0};
        return false;
    }
    dropWhitespaceText(doc);
    // The declaration stays a node of the document, as the first child.
    if (const auto data = declarationData(utf8)) {
        if (xmlNodePtr pi = xmlNewDocPI(doc, BAD_CAST "xml", toXml(*data))) {
            if (doc->children)
                linkBefore(reinterpret_cast<xmlNodePtr>(doc), pi, doc->children);
            else
                linkLast(reinterpret_cast<xmlNodePtr>(doc), pi);
        }
    }
    if (!url.isEmpty()) {
        if (doc->URL)
            xmlFree(const_cast<xmlChar*>(doc->URL));
        doc->URL = xmlStrdup(toXml(url.toUtf8()));
    }
    m_handle->state = std::make_shared<DocState>(parsed.release());
    m_handle->error = ParseError();
    return true;
}

QByteArray Document::toBytes() const
{
    return isNull() ? QByteArray() : serializeDocument(state()->doc);
}

bool Document::save(const QString& path) const
{
    if (isNull() || path.isEmpty())
        return false;
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!platform::openPrivateFile(file, QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = toBytes();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return false;
    if (!existed)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

Node Document::asNode() const
{
    if (isNull())
        return Node();
    return Node(state(), state()->doc);
}

Node Document::documentElement() const
{
    if (isNull())
        return Node();
    const xmlNodePtr root = xmlDocGetRootElement(state()->doc);
    return root ? Node(state(), root) : Node();
}

QList<Node> Document::childNodes() const
{
    return asNode().childNodes();
}

Node Document::adopt(void* node)
{
    if (!node)
        return Node();
    track(*state(), nodeOf(node));
    return Node(state(), node);
}

Node Document::createElement(const QString& qualifiedName)
{
    if (isNull())
        return Node();
    const QByteArray name = qualifiedName.toUtf8();
    if (xmlValidateQName(toXml(name), 0) != 0)
        return Node();
    xmlNodePtr n = xmlNewDocNode(state()->doc, nullptr, toXml(name), nullptr);
    return adopt(n);
}

Node Document::createTextNode(const QString& text)
{
    if (isNull())
        return Node();
    xmlNodePtr n = xmlNewDocText(state()->doc, toXml(text.toUtf8()));
    return adopt(n);
}

Node Document::createCDataSection(const QString& text)
{
    if (isNull())
        return Node();
    const QByteArray utf8 = text.toUtf8();
    xmlNodePtr n = xmlNewCDataBlock(state()->doc, toXml(utf8), int(utf8.size()));
    return adopt(n);
}

Node Document::createComment(const QString& text)
{
    if (isNull())
        return Node();
    xmlNodePtr n = xmlNewDocComment(state()->doc, toXml(text.toUtf8()));
    return adopt(n);
}

Node Document::createProcessingInstruction(const QString& target, const QString& data)
{
    if (isNull())
        return Node();
    const QByteArray name = target.toUtf8();
    if (xmlValidateName(toXml(name), 0) != 0)
        return Node();
    xmlNodePtr n = xmlNewDocPI(state()->doc, toXml(name), toXml(data.toUtf8()));
    return adopt(n);
}

// --- streaming read -------------------------------------------------------------------

namespace {

struct StreamState {
    xmlParserCtxtPtr ctxt = nullptr;
    StreamReader* reader = nullptr;
    QByteArray run;        // the text node being read, delivered when it ends
    bool unsupported = false;
    bool stopped = false;
    std::vector<StreamReader::Attribute> attributes;
    std::vector<QByteArray> decoded; // attribute values that held a reference
};

StreamState& streamOf(void* ctx)
{
    return *static_cast<StreamState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

void stopStream(StreamState& st)
{
    st.stopped = true;
    xmlStopParser(st.ctxt);
}

// Nothing may be thrown through the parser's frames: what the reader or an allocation throws
// stops the read, which the document then does.
template <typename F>
void guarded(StreamState& st, F&& f)
{
    try {
        f();
    } catch (...) {
        st.unsupported = true;
        stopStream(st);
    }
}

// A text node ends at any other node: kept unless it is all whitespace, as the tree keeps it.
void endRun(StreamState& st)
{
    if (st.run.isEmpty())
        return;
    if (!st.stopped && !isXmlWhitespaceRun(reinterpret_cast<const xmlChar*>(st.run.constData()), int(st.run.size())))
        st.reader->text(QByteArrayView(st.run));
    st.run.resize(0);
}

QByteArrayView viewOf(const xmlChar* s)
{
    return s ? QByteArrayView(reinterpret_cast<const char*>(s)) : QByteArrayView();
}

void startIn(StreamState& st, const xmlChar* localname, const xmlChar* prefix, int nbAttributes, const xmlChar** attributes)
{
    endRun(st);
    if (st.stopped)
        return;
    st.attributes.clear();
    st.decoded.clear();
    st.decoded.reserve(std::size_t(nbAttributes));
    for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar** a = attributes + 5 * i;
        const QByteArrayView aprefix = viewOf(a[1]);
        const QByteArrayView local = viewOf(a[0]);
        if (aprefix == "xml" && local != "lang") {
            // xml:space changes the whitespace the tree keeps, and the tree's load judges
            // xml:id: both are left to the document.
            st.unsupported = true;
            stopStream(st);
            return;
        }
        QByteArrayView value(reinterpret_cast<const char*>(a[3]), a[4] - a[3]);
        // The parser hands an "&" of the value on as "&#38;" when it does not substitute.
        if (value.contains('&')) {
            QByteArray v = value.toByteArray();
            v.replace("&#38;", "&");
            st.decoded.push_back(std::move(v));
            value = QByteArrayView(st.decoded.back());
        }
        st.attributes.push_back({aprefix, local, value});
    }
    if (!st.reader->startElement(viewOf(prefix), viewOf(localname), st.attributes.data(), int(st.attributes.size())))
        stopStream(st);
}

void streamStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                 int nbAttributes, int, const xmlChar** attributes)
{
    StreamState& st = streamOf(ctx);
    guarded(st, [&] { startIn(st, localname, prefix, nbAttributes, attributes); });
}

void streamEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    StreamState& st = streamOf(ctx);
    guarded(st, [&] {
        endRun(st);
        if (!st.stopped)
            st.reader->endElement();
    });
}

void streamCharacters(void* ctx, const xmlChar* ch, int len)
{
    StreamState& st = streamOf(ctx);
    if (!st.stopped && len > 0)
        guarded(st, [&] { st.run.append(reinterpret_cast<const char*>(ch), len); });
}

void streamCData(void* ctx, const xmlChar* value, int len)
{
    StreamState& st = streamOf(ctx);
    guarded(st, [&] {
        endRun(st);
        if (!st.stopped && len > 0)
            st.reader->text(QByteArrayView(reinterpret_cast<const char*>(value), len));
    });
}

void streamOtherNode(void* ctx, const xmlChar*, const xmlChar*)
{
    StreamState& st = streamOf(ctx);
    guarded(st, [&] { endRun(st); });
}

void streamComment(void* ctx, const xmlChar*)
{
    StreamState& st = streamOf(ctx);
    guarded(st, [&] { endRun(st); });
}

void streamSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    StreamState& st = streamOf(ctx);
    st.unsupported = true;
    stopStream(st);
}

void streamReference(void* ctx, const xmlChar*)
{
    StreamState& st = streamOf(ctx);
    st.unsupported = true;
    stopStream(st);
}

} // namespace

bool readUtf8Stream(const QByteArray& utf8, StreamReader& reader)
{
    ensureInit();
    if (utf8.isEmpty() || utf8.size() > kMaxDocumentBytes || utf8.startsWith("\xEF\xBB\xBF"))
        return false;
    ErrorCollector errors;
    ErrorScope scope(errors);
    std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> ctxt(xmlCreateMemoryParserCtxt(utf8.constData(), int(utf8.size())));
    if (!ctxt)
        return false;
    // The options of the tree's load: no external entity, DTD or network access.
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_BIG_LINES);
    StreamState st;
    st.ctxt = ctxt.get();
    st.reader = &reader;
    ctxt->_private = &st;
    xmlSAXHandlerPtr sax = ctxt->sax;
    sax->serror = collectError;
    sax->startElementNs = streamStart;
    sax->endElementNs = streamEnd;
    // Both the same, so that the parser keeps treating whitespace as text.
    sax->characters = streamCharacters;
    sax->ignorableWhitespace = streamCharacters;
    sax->cdataBlock = streamCData;
    sax->comment = streamComment;
    sax->processingInstruction = streamOtherNode;
    sax->internalSubset = streamSubset;
    sax->externalSubset = streamSubset;
    sax->reference = streamReference;
    xmlParseDocument(ctxt.get());
    if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    guarded(st, [&] { endRun(st); });
    return !st.stopped && !st.unsupported && ctxt->wellFormed && !errors.failed;
}

} // namespace platform::xml
