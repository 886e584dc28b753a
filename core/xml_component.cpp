/*
 * Loads an XML document by the mode fixed at construction and hands it to an overridable parse
 * step, or lets an overridable build step fill a document and then saves it. Network access comes
 * from two process-wide hooks that other code installs, kept behind a mutex. What the encoding
 * loader needs beyond its arguments travels through thread-local variables, which Load sets up
 * just before the call. Both overridable steps run behind a guard that turns an exception into a
 * failed result.
 */
#include "core/xml_component.h"

#include "platform/paths.h"

#include <QRegularExpression>

#include <mutex>

namespace core {

namespace {
// These carry one mode-3 load's cancel check, reader and failure detail to and from the encoding
// loader, whose signature has no place for them. Loads on different threads do not mix, but a
// loader that moves work to another thread does not see them there.
thread_local std::function<bool()> g_cancelCheck;
thread_local std::function<bool(const QByteArray&)> g_utf8Reader;
thread_local int g_fetchDetail = 0;
}


namespace {

const QString kDeclarationData = QStringLiteral("version='1.0' encoding='UTF-8'");

struct Hooks {
    std::mutex mutex;
    XmlEncodingLoader encodingLoader;
    XmlUrlFetcher urlFetcher;
};

Hooks& hooks()
{
    // Built on first use, so a hook may be installed from another file's static initialiser
    // whatever the order.
    static Hooks h;
    return h;
}

bool isWebAddress(const QString& s)
{
    return s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// "scheme://..." other than file: nothing this layer may read by itself.
bool isOtherAddress(const QString& s)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(s).hasMatch() && !s.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

QString localPath(const QString& source)
{
    return source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? source
                                                                           : platform::fromStoredPath(source);
}

} // namespace

xml_component::xml_component(int mode) : m_mode(mode)
{
    if (m_document.isNull()) {
        m_errorText = QStringLiteral("Cannot create DOMDocument!");
        return;
    }
    // The parser settings (no asynchronous load, no validation, no external resolution) are
    // those of every document of platform/xml; there is nothing to set.
    if (m_mode == XML_MODE_NEW)
        appendInstruction("xml");
    else if (m_mode == XML_MODE_WPL)
        appendInstruction("wpl");
}

xml_component::~xml_component() = default;

XmlParser::~XmlParser() = default;

bool xml_component::appendInstruction(const char* target)
{
    const QString name = QString::fromLatin1(target);
    platform::xml::Node pi = m_document.createProcessingInstruction(name, kDeclarationData);
    if (pi.isNull()) {
        m_errorText = QStringLiteral("Unable to create '%1' XML node!").arg(name);
        return false;
    }
    m_instruction = m_document.appendChild(pi);
    if (m_instruction.isNull()) {
        m_errorText = QStringLiteral("Unable to move '%1' XML node!").arg(name);
        return false;
    }
    return true;
}

bool xml_component::runHook(bool (xml_component::*hook)())
{
    // A hook is to catch what it throws; one that does not still only fails its own step.
    try {
        return (this->*hook)();
    } catch (...) {
        return false;
    }
}

bool xml_component::loadFileOrAddress(const QString& source)
{
    if (isWebAddress(source)) {
        XmlUrlFetcher fetch;
        {
            // Copied under the lock and called after it is released, so a slow fetch holds up
            // neither other loads nor an installer.
            std::lock_guard lock(hooks().mutex);
            fetch = hooks().urlFetcher;
        }
        if (!fetch)
            return false;
        const std::optional<QByteArray> bytes = fetch(source);
        return bytes && m_document.loadBytes(*bytes, source);
    }
    if (isOtherAddress(source))
        return false;
    return m_document.loadFile(localPath(source));
}

int xml_component::Load(const QString& source)
{
    if (m_document.isNull())
        return -100;
    m_source = source;
    switch (m_mode) {
    case XML_MODE_FILE:
        if (!loadFileOrAddress(source)) {
            m_errorText = m_document.parseError().toString();
            return -101;
        }
        return runHook(&xml_component::ParseDocument) ? 0 : -102;
    case XML_MODE_TEXT:
        if (!m_document.loadXml(source)) {
            m_errorText = m_document.parseError().toString();
            return -103;
        }
        m_rootElement = m_document.documentElement();
        if (m_rootElement.isNull())
            return -102;
        return runHook(&xml_component::ParseDocument) ? 0 : -102;
    case XML_MODE_ENCODING: {
        // Declared before the scope object because the reader lambda writes to it by reference; it
        // is destroyed last.
        bool readInPlace = false;
        struct CancelScope {
            CancelScope(const std::function<bool()>& check, std::function<bool(const QByteArray&)> reader)
            {
                g_cancelCheck = check;
                g_utf8Reader = std::move(reader);
            }
            // Clears on every way out, a throwing loader included; otherwise the reader would stay
            // behind with a dangling object pointer and flag.
            ~CancelScope()
            {
                g_cancelCheck = nullptr;
                g_utf8Reader = nullptr;
            }
        } scope(m_cancelCheck, [this, &readInPlace](const QByteArray& utf8) {
            // As a hook that throws only fails its own step, a read that throws leaves the bytes
            // to the document.
            try {
                readInPlace = ReadFetchedUtf8(utf8);
            } catch (...) {
                readInPlace = false;
            }
            return readInPlace;
        });
        // Reset first, so that a failure whose loader reports no detail is not given the number of
        // an earlier load on this thread.
        g_fetchDetail = 0;
        const int result = LoadXmlFileWithEncoding(source, m_document, m_askForCredentials);
        // With result -3 and a reported 404, fetchDetail() gives 404; with result 1 it gives 0
        // whatever was reported.
        m_fetchDetail = result < 1 ? g_fetchDetail : 0;
        if (result < 1)
            return result;
        // Checked only after the result, so a loader whose reader took the bytes must still return
        // 1 or more for Load to answer 0.
        if (readInPlace)
            return 0;
        return runHook(&xml_component::ParseDocument) ? 0 : -102;
    }
    default:
        return 0; // a new document: nothing to load
    }
}

bool xml_component::Save(const QString& path)
{
    if (m_document.isNull())
        return false;
    m_source = path;
    // Modes NEW and WPL keep the document the constructor prepared, so BuildDocument in a second
    // Save meets the content left by the first.
    if (m_mode != XML_MODE_NEW && m_mode != XML_MODE_WPL) {
        // What was loaded is not saved back: only what BuildDocument writes.
        m_instruction = platform::xml::Node();
        m_rootElement = platform::xml::Node();
        m_document = platform::xml::Document();
        if (m_document.isNull()) {
            m_errorText = QStringLiteral("Cannot create DOMDocument!");
            return false;
        }
        if (!appendInstruction("xml"))
            return false;
    }
    if (!runHook(&xml_component::BuildDocument)) {
        m_errorText = QStringLiteral("fill XML content failed!");
        return false;
    }
    if (!m_document.save(path)) {
        m_errorText = QStringLiteral("save xml document failed");
        return false;
    }
    return true;
}

bool xml_component::ParseDocument()
{
    return true;
}

bool xml_component::BuildDocument()
{
    return true;
}

bool xml_component::ReadFetchedUtf8(const QByteArray&)
{
    return false;
}

platform::xml::Document CreateXmlDocument()
{
    return platform::xml::Document();
}

QString GetXmlAttribute(const platform::xml::Node& node, const QString& name)
{
    return node.attribute(name);
}

QString GetXmlNodeAttribute(const platform::xml::Node& node, const QString& name)
{
    return node.attribute(name);
}

QString GetXmlNodeValue(const platform::xml::Node& node)
{
    if (node.isNull())
        return QString();
    // In the DOM an element has no value of its own; its text is a child node, so this finds the
    // text only when it comes first.
    return node.firstChild().nodeValue();
}

QString GetXmlNodeInnerXml(const platform::xml::Node& node)
{
    if (node.isNull())
        return QString();
    return node.firstChild().xml();
}

QString GetXmlAttributeValue(const platform::xml::Node& element, const QString& name)
{
    if (element.isNull() || name.isEmpty())
        return QString();
    return GetXmlNodeValue(element.attributeNode(name));
}

void SetLoadXmlFileWithEncoding(XmlEncodingLoader loader)
{
    std::lock_guard lock(hooks().mutex);
    hooks().encodingLoader = std::move(loader);
}

// To be called on the thread that runs the load; from any other it changes only that thread's own
// copy.
void SetXmlFetchDetail(int detail)
{
    g_fetchDetail = detail;
}

// The reference is to this thread's variable, which is emptied when the load ends: use it during
// the load, or copy it.
const std::function<bool()>& CurrentXmlLoadCancelCheck()
{
    return g_cancelCheck;
}

const std::function<bool(const QByteArray& utf8)>& CurrentXmlUtf8Reader()
{
    return g_utf8Reader;
}

int LoadXmlFileWithEncoding(const QString& url, platform::xml::Document& document, bool allowPrompt)
{
    XmlEncodingLoader loader;
    {
        std::lock_guard lock(hooks().mutex);
        // The copy keeps a running load on its loader even if another one is installed meanwhile.
        loader = hooks().encodingLoader;
    }
    if (loader)
        return loader(url, document, allowPrompt);
    // No repairing loader installed (the feed code provides it): plain load of local files.
    if (isWebAddress(url) || isOtherAddress(url))
        return -1;
    return document.loadFile(localPath(url)) ? 1 : -1;
}

void SetXmlUrlFetcher(XmlUrlFetcher fetcher)
{
    std::lock_guard lock(hooks().mutex);
    hooks().urlFetcher = std::move(fetcher);
}

} // namespace core
