/*
 * Shows an HTML document in a web engine view with design mode on and carries its edits between
 * the live page and the disk. A load works out the file's code page, gets an address in the
 * editor's scheme and navigates there; when that load finishes, a script goes into the application
 * world and its reports fill m_states, from which the command queries answer. Commands and saves
 * go to the page through RunScript, which waits for the answer in a nested event loop. A save
 * serializes the live page, encodes it in m_codePage and hands the bytes to m_writer. The free
 * functions at the end serve callers with possibly null views, and rewrite or encode the saved
 * bytes.
 */
#include "newsviews/base_html_edit_view.h"

#include "core/shared_utils.h"
#include "newsviews/html_edit_page.h"
#include "pagekeep/content_saver.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "setupkit/kavano.h"

#include <QColorDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace newsviews {

namespace {

// Turns text into a quoted, escaped script literal by writing a one-element JSON array and cutting
// off its brackets: a"b becomes ["a\"b"] and then "a\"b". Text put into a script without this
// could end its own literal early.
QString jsString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Runs in the application world once the edited page has loaded: design mode on, the loaded
// state remembered, and the page's states sent to the program on every change of selection or
// content. The page's own world never sees any of it.
const char* const kBridgeScript = R"JS(
(function () {
  if (window.__zemtuEdit) return;
  window.__zemtuEdit = true;
  var bridge = null, initial = null, pending = false;
  var names = ['ForeColor', 'BackColor', 'Bold', 'Italic', 'Underline', 'Outdent', 'Indent',
    'JustifyLeft', 'JustifyCenter', 'JustifyRight', 'InsertImage', 'CreateLink',
    'InsertOrderedList', 'InsertUnorderedList', 'FontName', 'FontSize', 'Undo', 'Redo',
    'Cut', 'Copy', 'Paste', 'Delete', 'SelectAll'];
  function snapshot() { return document.documentElement ? document.documentElement.outerHTML : ''; }
  function selectedElement() {
    var sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return null;
    var r = sel.getRangeAt(0), n = r.startContainer;
    if (n.nodeType === 1 && r.endContainer === n && r.endOffset === r.startOffset + 1)
      n = n.childNodes[r.startOffset];
    if (n && n.nodeType !== 1) n = n.parentNode;
    if (!n || n === document.body || n === document.documentElement) return null;
    return n;
  }
  function states() {
    var s = {};
    names.forEach(function (n) {
      var e = false, st = false;
      try { e = document.queryCommandEnabled(n); } catch (x) {}
      try { st = document.queryCommandState(n); } catch (x) {}
      s[n] = [e, st];
    });
    var fn = '', fs = 0;
    try { fn = String(document.queryCommandValue('FontName') || ''); } catch (x) {}
    try { fs = parseInt(document.queryCommandValue('FontSize'), 10) || 0; } catch (x) {}
    s.fontName = fn.replace(/^["']+|["']+$/g, '');
    s.fontSize = fs;
    var el = selectedElement();
    var pos = el ? window.getComputedStyle(el).position : '';
    s.hasElement = !!el;
    s.absolute = pos === 'absolute';
    s['static'] = !!el && pos === 'static';
    s.dirty = initial !== null && snapshot() !== initial;
    return s;
  }
  function push() {
    pending = false;
    if (bridge) bridge.stateChanged(JSON.stringify(states()));
  }
  function later() { if (!pending) { pending = true; setTimeout(push, 0); } }
  window.__zemtuStates = function () { return JSON.stringify(states()); };
  window.__zemtuMarkClean = function () { initial = snapshot(); return true; };
  window.__zemtuSelectedElement = selectedElement;
  window.__zemtuCommand = function (name, value) {
    var ok = false;
    try { ok = document.execCommand(name, false, value); } catch (x) {}
    push();
    return ok;
  };
  document.designMode = 'on';
  initial = snapshot();
  ['selectionchange', 'input', 'keyup', 'mouseup'].forEach(function (ev) {
    document.addEventListener(ev, later, true);
  });
  if (typeof QWebChannel !== 'undefined' && typeof qt !== 'undefined')
    new QWebChannel(qt.webChannelTransport, function (ch) { bridge = ch.objects.bridge; push(); });
  return true;
})()
)JS";

// The document as it is written: its doctype and element; addresses of our scheme become
// relative to the document again, local file and other addresses of our scheme are dropped.
const char* const kSerializeScript = R"JS(
(function (base) {
  var d = document;
  if (!d.documentElement) return null;
  var out = '';
  var t = d.doctype;
  if (t) {
    out += '<!DOCTYPE ' + t.name;
    if (t.publicId) out += ' PUBLIC "' + t.publicId + '"';
    if (t.systemId) out += (t.publicId ? ' ' : ' SYSTEM ') + '"' + t.systemId + '"';
    out += '>\n';
  }
  var root = d.documentElement.cloneNode(true);
  var all = root.getElementsByTagName('*');
  for (var i = 0; i < all.length; i++) {
    var el = all[i];
    for (var j = el.attributes.length - 1; j >= 0; j--) {
      var a = el.attributes[j], v = a.value.replace(/^\s+/, '');
      if (/^(zemtu|file):/i.test(v)) {
        if (base && v.indexOf(base) === 0 && v.length > base.length) el.setAttribute(a.name, v.substring(base.length));
        else el.removeAttribute(a.name);
      }
    }
  }
  out += root.outerHTML;
  return out;
})
)JS";

// The document key of an address of the editor's scheme ("zemtu://edit/<key>/..."); empty for
// any other address.
QString editedDocumentKey(const QUrl& url)
{
    // For a path "/k1/page.htm" the second slash is at 3, so mid(1, 2) gives "k1". With no second
    // slash the length is -1 and everything after the first slash is the key.
    if (!IsEditedDocumentUrl(url))
        return QString();
    const QString path = url.path(QUrl::FullyDecoded);
    const qsizetype slash = path.indexOf(QLatin1Char('/'), 1);
    return path.mid(1, slash < 0 ? -1 : slash - 1);
}

} // namespace

// What the edited page may load: its own document and the files of its resource folder, as the
// editor's scheme serves them, and inline data. A saved page's images, styles, fonts, objects and
// frames of the web stay unfetched, so opening it for editing tells no site that it was read.
class EditedPageRequestFilter : public QWebEngineUrlRequestInterceptor {
public:
    // Takes a function, not an address, because one filter serves the view for all the documents
    // it opens in turn, and the current one must be asked for at each request.
    explicit EditedPageRequestFilter(std::function<QUrl()> document, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_document(std::move(document))
    {
    }

    // Lets a request through by returning early; whatever meets none of the three conditions is
    // blocked at the end.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("about"))
            return;
        // The main frame's own loads are the editor's (its page refuses every other).
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && IsEditedDocumentUrl(url))
            return;
        // The key must be non-empty as well as equal: an address of another scheme and a document
        // that was just cleared both give an empty key, and two empty keys would match.
        const QString key = editedDocumentKey(url);
        if (!key.isEmpty() && key == editedDocumentKey(m_document()))
            return;
        info.block(true);
    }

private:
    std::function<QUrl()> m_document;
};

namespace {

// Reads the channel library from Qt's resources once and keeps it. If the resource does not open,
// the text is empty; the bridge script then finds no QWebChannel and makes no connection, and the
// states come only from RefreshStates.
QString webChannelScript()
{
    static const QString script = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return script;
}

} // namespace

// Receives the page's pushed states. Each call is counted, even one whose text is no JSON object;
// such a text is otherwise dropped and the last good states stay.
void HtmlEditBridge::stateChanged(const QString& json)
{
    ++m_calls;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (doc.isObject())
        emit states(doc.object().toVariantMap());
}

CBaseHtmlEditView::CBaseHtmlEditView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QWebEngineView(this);
    m_browser->setObjectName(QStringLiteral("WebEdit"));
    m_page = new HtmlEditPage(m_browser);
    m_browser->setPage(m_page);
    // The lambda reads m_documentUrl afresh at each request, so a change of document needs no new
    // filter. It is also why the destructor takes the filter off the page.
    m_requestFilter = new EditedPageRequestFilter([this] { return m_documentUrl; }, this);
    m_page->setUrlRequestInterceptor(m_requestFilter);
    layout->addWidget(m_browser);
    m_bridge = new HtmlEditBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("bridge"), m_bridge);
    // Only the application world gets the transport; the page's own scripts never reach it.
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    connect(m_bridge, &HtmlEditBridge::states, this, &CBaseHtmlEditView::onStates);
    connect(m_page, &QWebEnginePage::loadFinished, this, &CBaseHtmlEditView::onLoadFinished);
    // The page's own reports do not reach us for every selection: the states are also asked
    // for whenever the selection moves or the user types or clicks.
    m_statesTimer = new QTimer(this);
    // Starting a running timer restarts it, so a burst of selection changes or keys ends in one
    // RefreshStates, 20 ms after the last of them.
    m_statesTimer->setSingleShot(true);
    m_statesTimer->setInterval(20);
    connect(m_statesTimer, &QTimer::timeout, this, &CBaseHtmlEditView::RefreshStates);
    connect(m_page, &QWebEnginePage::selectionChanged, m_statesTimer, qOverload<>(&QTimer::start));
    // The default writer; SaveDocument and SaveDocumentAs write through m_writer, so a replacement
    // sees the bytes of both.
    m_writer = &CBaseHtmlEditView::WriteFileWhole;
}

CBaseHtmlEditView::~CBaseHtmlEditView()
{
    *m_alive = false;
    // The page outlives our members: it must not ask the filter, which reads them, any more.
    m_page->setUrlRequestInterceptor(nullptr);
}

// Sets m_codePage from the first source that gives one: the HTML check, the startup locale, then a
// probe of the bytes. True means the value was guessed by one of the last two. False comes both
// from an answer of the HTML check and from a file that does not open, which leaves m_codePage as
// it was.
bool CBaseHtmlEditView::DetectFileCharset(const QString& path)
{
    // 1-2.
    m_charsetGuessed = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // 3-4.
    const QByteArray bytes = file.readAll();
    // Only a pointer is passed on, without a length, so the content has to end in a zero byte.
    const QByteArray zeroed = bytes + '\0';
    int codePage = ContentSaver_HtmlEncoding(zeroed.constData());
    // 5. The user's locale.
    if (codePage == -1) {
        codePage = Kavano_getCodePage(int(core::StartupLocaleId()));
        // A locale without a code page answers 0; it is turned into -1 so that the probe below
        // still runs.
        if (codePage == 0)
            codePage = -1;
        m_charsetGuessed = true;
    }
    // 6. The bytes themselves.
    if (codePage == -1) {
        static const QList<int> probe{65001, 950, 936, 949, 932, 20932};
        codePage = platform::codepage::ProbeCodePage(bytes, probe);
        m_charsetGuessed = true;
    }
    // Kept beyond the load: EncodedDocument writes the page back in this code page.
    m_codePage = codePage;
    return m_charsetGuessed;
}

// Starts a load and returns before it is done; onLoadFinished completes it. Detection comes first
// because the charset given to RegisterEditedDocument is derived from m_codePage. Edits not yet
// saved are dropped, and m_newDocument is left alone, so SaveDocument clears it before calling
// here.
void CBaseHtmlEditView::LoadFile(const QString& path, const QString& resourceFolder)
{
    DetectFileCharset(path);
    m_windowText = path;
    m_resourceFolder = resourceFolder;
    m_modified = false;
    m_savedAs = false;
    m_states.clear();
    // A code page still at -1 has no name, so the document is registered with an empty charset.
    const QString charset = m_codePage == -1 ? QString() : platform::codepage::CodePageToCharsetName(m_codePage);
    m_documentUrl = RegisterEditedDocument(path, resourceFolder, charset);
    // Allows onLoadFinished one repeat of this navigation, should a late blank page cancel it.
    m_documentRetry = true;
    m_page->navigate(m_documentUrl);
}

void CBaseHtmlEditView::LoadNewPage()
{
    m_windowText.clear();
    m_resourceFolder.clear();
    m_codePage = 65001;
    m_modified = false;
    m_states.clear();
    m_documentUrl = NewDocumentUrl();
    m_documentRetry = true;
    m_page->navigate(m_documentUrl);
}

void CBaseHtmlEditView::LoadBlank()
{
    // Read before the address is cleared on the next line, since it decides below whether there is
    // a document to navigate away from.
    const bool shown = m_documentUrl.isValid();
    // From here HasDocument is false, even while the engine still shows the old page, and
    // onLoadFinished will not take the blank page for a cancelled document.
    m_documentUrl = QUrl();
    m_documentRetry = false;
    m_states.clear();
    // An empty page is not loaded again: a late blank load would cancel the next document's.
    const QString current = m_page->url().toString();
    if (shown || (!current.isEmpty() && current != QLatin1String("about:blank")))
        m_page->navigate(QUrl(QStringLiteral("about:blank")));
}

// Goes through the whole of LoadFile, so the page is read from disk again and unsaved edits go
// with it. Does nothing for a page without a file or after LoadBlank.
void CBaseHtmlEditView::ApplyDocumentCharset()
{
    // The document's address is served with the code page's charset; a new detection needs a
    // new load.
    if (!m_windowText.isEmpty() && !m_documentUrl.isEmpty())
        LoadFile(m_windowText, m_resourceFolder);
}

void CBaseHtmlEditView::Reload()
{
    // A new page has no file whose charset could be detected again, so its existing address is
    // simply loaded once more.
    if (m_newDocument || m_windowText.isEmpty()) {
        m_modified = false;
        if (m_documentUrl.isValid())
            m_page->navigate(m_documentUrl);
        return;
    }
    LoadFile(m_windowText, m_resourceFolder);
}

// Both halves are needed: m_documentUrl is set as soon as a document is asked for, while the
// page's address tells what the engine really has. Just after LoadFile the engine may still be at
// about:blank, and just after LoadBlank it may still show the old document.
bool CBaseHtmlEditView::HasDocument() const
{
    return m_documentUrl.isValid() && IsEditedDocumentUrl(m_page->url());
}

QUrl CBaseHtmlEditView::PageUrl() const
{
    return m_page->url();
}

void CBaseHtmlEditView::onLoadFinished(bool ok)
{
    // The engine commits about:blank at once, so the blank page of a document just closed can
    // land after the next document was asked for and cancel it: that document is asked for
    // again, once.
    if (m_documentUrl.isValid() && m_documentRetry && m_page->url() == QUrl(QStringLiteral("about:blank"))) {
        // Cleared before navigating, so that a second blank result falls through to the failure
        // report instead of starting an endless round.
        m_documentRetry = false;
        m_page->navigate(m_documentUrl);
        return;
    }
    // Also the way a deliberate blank page ends: listeners get documentLoaded(false) and no script
    // is injected.
    if (!ok || !IsEditedDocumentUrl(m_page->url())) {
        emit documentLoaded(false);
        OnDocumentComplete(m_page->url());
        return;
    }
    m_documentRetry = false;
    // The engine makes its drawing surface with the first page.
    if (QWidget* surface = m_browser->focusProxy(); surface && surface != m_watchedSurface) {
        // Key and mouse events go to this inner widget and not to the view, so the filter has to
        // sit there. m_watchedSurface keeps a later load from installing it again on the same
        // widget.
        surface->installEventFilter(this);
        m_watchedSurface = surface;
    }
    // The script's answer and the timer both come later, when the view may already be gone; the
    // guarded pointer lets them notice.
    const QPointer<CBaseHtmlEditView> self(this);
    // The channel library has to precede the bridge script, which tests for QWebChannel as it
    // runs. The separator ends the library's last statement.
    m_page->runJavaScript(webChannelScript() + QStringLiteral(";\n") + QString::fromUtf8(kBridgeScript),
                          QWebEngineScript::ApplicationWorld, [self](const QVariant&) {
                              // Out of the engine's callback: a script waited for inside it
                              // would never get its answer.
                              QTimer::singleShot(0, self, [self] {
                                  if (!self)
                                      return;
                                  // Before the signal, so that listeners already find the new
                                  // document's command states.
                                  self->RefreshStates();
                                  emit self->documentLoaded(true);
                                  self->OnDocumentComplete(self->m_page->url());
                              });
                          });
}

// Only watches: it restarts the states timer and leaves the event to the base class, so the engine
// still gets the key or click.
bool CBaseHtmlEditView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedSurface && HasDocument()) {
        switch (event->type()) {
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::InputMethod:
            m_statesTimer->start();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Both ways of reporting meet here, the page's push and RefreshStates. The map is replaced as a
// whole, and m_modified follows the page's comparison with its clean snapshot, so edits taken back
// to exactly that markup make the document unmodified again.
void CBaseHtmlEditView::onStates(const QVariantMap& states)
{
    m_states = states;
    m_modified = states.value(QStringLiteral("dirty")).toBool();
    OnUpdateUI();
    emit uiStateChanged();
}

// Runs a script in the application world and waits for its answer. After a timeout the result is
// an invalid variant, which the callers' toBool and toString turn into false or an empty text, so
// they treat it as a failure.
QVariant CBaseHtmlEditView::RunScript(const QString& script, int timeoutMs)
{
    // Shared with the callback because the answer may arrive after a timeout, when this function's
    // locals no longer exist. The guard does the same for the loop, which lives on the stack.
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [result, done, guard](const QVariant& v) {
        *result = v;
        *done = true;
        if (guard)
            guard->quit();
    });
    // If the answer has already come, its quit was spent on a loop not yet running, and exec would
    // then sit until the timeout.
    if (!*done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        // User input is held back meanwhile, so that a click or key cannot start another command
        // in the middle of this one.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return *result;
}

// Asks the page for its states and waits. If the bridge script is not in place or does not answer,
// there is no JSON object to read and the former states stay.
void CBaseHtmlEditView::RefreshStates()
{
    if (!HasDocument())
        return;
    const QVariant v = RunScript(QStringLiteral("window.__zemtuStates ? window.__zemtuStates() : null"));
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
    if (doc.isObject())
        onStates(doc.object().toVariantMap());
}

// Each command's entry is a pair [enabled, active]: "Bold" with [true, false] can be used but is
// off at the selection. A name that was not reported gives an empty list and so false, here and in
// CommandState.
bool CBaseHtmlEditView::CommandEnabled(const QString& name) const
{
    const QVariantList pair = m_states.value(name).toList();
    return pair.size() == 2 && pair.at(0).toBool();
}

bool CBaseHtmlEditView::CommandState(const QString& name) const
{
    const QVariantList pair = m_states.value(name).toList();
    return pair.size() == 2 && pair.at(1).toBool();
}

// Runs an editing command, and returns with m_states already showing its effect. No value becomes
// null, a bool becomes a bare literal, and anything else a quoted string: "FontSize" with 3 calls
// the page with "FontSize", "3".
bool CBaseHtmlEditView::ExecCommand(const QString& name, const QVariant& value)
{
    if (!HasDocument())
        return false;
    QString arg = QStringLiteral("null");
    // Tested before the general case, since a quoted "false" would count as true in the script.
    if (value.typeId() == QMetaType::Bool)
        arg = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else if (value.isValid())
        arg = jsString(value.toString());
    // Both arguments are filled in by one arg call, so a "%2" inside the name or value is not
    // taken for a placeholder.
    const bool ok =
        RunScript(QStringLiteral("window.__zemtuCommand ? window.__zemtuCommand(%1, %2) : false").arg(jsString(name), arg))
            .toBool();
    RefreshStates();
    return ok;
}

// Works on the element the bridge script finds at the selection and answers false if there is
// none. The rectangle is relative to the window, so the scroll offset is added: left 40 at scrollX
// 100 gives 140px. Going back clears the three properties, and an emptied style attribute is
// removed so that it is not saved.
bool CBaseHtmlEditView::SetSelectionPosition(bool absolute)
{
    if (!HasDocument())
        return false;
    // No editing command positions an element: its style is set, where it stands now.
    const QString script = QStringLiteral(R"JS(
(function (absolute) {
  var el = window.__zemtuSelectedElement ? window.__zemtuSelectedElement() : null;
  if (!el) return false;
  if (absolute) {
    var r = el.getBoundingClientRect();
    el.style.position = 'absolute';
    el.style.left = Math.round(r.left + window.scrollX) + 'px';
    el.style.top = Math.round(r.top + window.scrollY) + 'px';
  } else {
    el.style.position = '';
    el.style.left = '';
    el.style.top = '';
    if (!el.getAttribute('style')) el.removeAttribute('style');
  }
  return true;
})(%1)
)JS")
                               .arg(absolute ? QStringLiteral("true") : QStringLiteral("false"));
    const bool ok = RunScript(script).toBool();
    // Setting a style from a script raises no input event, so the changed position and dirty state
    // have to be asked for.
    RefreshStates();
    return ok;
}

// Returns the page's markup with its addresses made relative again, or an empty text when there is
// no document or the script gives no answer.
QString CBaseHtmlEditView::SerializeDocument()
{
    if (!HasDocument())
        return QString();
    QString base = m_documentUrl.toString(QUrl::FullyEncoded);
    base = base.left(base.lastIndexOf(QLatin1Char('/')) + 1);
    const QVariant v = RunScript(QString::fromUtf8(kSerializeScript) + QStringLiteral("(%1)").arg(jsString(base)));
    return v.toString();
}

// An empty result stands for failure; both save functions stop on it, so a script that timed out
// does not replace a file with nothing.
QByteArray CBaseHtmlEditView::EncodedDocument()
{
    const QString html = SerializeDocument();
    if (html.isEmpty())
        return QByteArray();
    return EncodeWithCharacterReferences(html, m_codePage);
}

// Takes the present markup as the page's new clean snapshot. Clearing m_modified alone would not
// last, because the next report would compare with the old snapshot and set it again.
void CBaseHtmlEditView::markClean()
{
    RunScript(QStringLiteral("window.__zemtuMarkClean && window.__zemtuMarkClean()"));
    m_modified = false;
    RefreshStates();
}

// QSaveFile collects the bytes in a temporary file and replaces the target only at commit, so a
// failure at any step leaves the old file as it was.
bool CBaseHtmlEditView::WriteFileWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!platform::openPrivateFile(file, QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool CBaseHtmlEditView::SaveDocument()
{
    // Set anew for each call, so that a caller who gets false can tell a saver that stored nothing
    // from other failures.
    m_saveCancelled = false;
    // 1-2.
    if (!HasDocument())
        return false;
    // Encoded before the saver is asked, so that a page that cannot be read does not lead to a new
    // library document.
    const QByteArray bytes = EncodedDocument();
    if (bytes.isEmpty())
        return false;
    // 4. A page that is no library document yet asks for one.
    if (m_newDocument) {
        if (!m_newDocumentSaver)
            return false;
        QString newPath, newFolder;
        const Writer writer = m_writer;
        // The saver picks the place and calls back with a path to have the bytes written there; it
        // reports the final file and folder through the two pointers.
        const bool stored = m_newDocumentSaver(
            [&](const QString& path) { return writer(path, bytes); }, &newPath, &newFolder);
        if (!stored) {
            m_saveCancelled = true; // the edits, the modified and the new-page flags stay
            return false;
        }
        m_newDocument = false;
        markClean();
        // Loading the stored file gives the view its path, resource folder and address, so the
        // next save goes straight to that file.
        LoadFile(newPath, newFolder);
        return true;
    }
    // 5.
    if (m_windowText.isEmpty() || !m_writer(m_windowText, bytes))
        return false;
    // Reached only after the write succeeded; a failed one leaves the document modified.
    markClean();
    return true;
}

// Writes a copy: the view keeps its own path and its modified state. With both names given,
// references to the old resource folder are changed in the copy, and false can then also mean that
// the copy was written but this second step failed.
bool CBaseHtmlEditView::SaveDocumentAs(const QString& path, const QString& oldName, const QString& newName)
{
    if (!HasDocument() || path.isEmpty())
        return false;
    const QByteArray bytes = EncodedDocument();
    if (bytes.isEmpty() || !m_writer(path, bytes))
        return false;
    if (!oldName.isEmpty() && !newName.isEmpty())
        return RewriteFolderReferences(path, oldName, newName);
    return true;
}

int ChooseEditColor(int kind, CBaseHtmlEditView* view)
{
    if (!view)
        return 2;
    const QColor initial = kind == 1 ? view->BackColor() : view->TextColor();
    const QColor chosen = QColorDialog::getColor(initial, view);
    // A cancelled dialog returns an invalid colour, which counts like a missing view: 2, with
    // nothing changed.
    if (!chosen.isValid())
        return 2;
    if (kind == 1)
        view->SetBackColor(chosen);
    else if (kind == 0)
        view->SetTextColor(chosen);
    return 1;
}

// Accepts a null view and answers false for it, as it does while no edited document is showing;
// otherwise the last reported states decide, without asking the page.
bool QueryHtmlCommandEnabled(CBaseHtmlEditView* view, const QString& command)
{
    return view && view->HasDocument() && view->CommandEnabled(command);
}

bool QueryHtmlCommandState(CBaseHtmlEditView* view, const QString& command)
{
    return view && view->HasDocument() && view->CommandState(command);
}

// Refuses a fixed list of extensions, so an unknown one or none at all counts as editable.
// Anything from "#" on is cut first: "a.pdf#page=2" gives "pdf" and is refused, while "page.HTM"
// is accepted.
bool IsHtmlEditableFile(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return true;
    QString ext = path.mid(dot + 1);
    const int hash = ext.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        ext.truncate(hash);
    ext = ext.toLower();
    static const QStringList other{
        QStringLiteral("rdf"), QStringLiteral("dtd"), QStringLiteral("doc"),  QStringLiteral("pdf"),
        QStringLiteral("ppt"), QStringLiteral("pps"), QStringLiteral("ps"),   QStringLiteral("rtf"),
        QStringLiteral("xls"), QStringLiteral("txt"), QStringLiteral("docx"), QStringLiteral("pptx"),
        QStringLiteral("xlsx")};
    return !other.contains(ext);
}

void ClearHtmlDocument(CBaseHtmlEditView* view)
{
    if (view)
        view->LoadBlank();
}

// Undoes one step and tells whether another is possible.
bool ExecUndo(CBaseHtmlEditView* view)
{
    if (!view)
        return false;
    view->ExecCommand(QStringLiteral("Undo"));
    // ExecCommand has refreshed the states, so this is the answer after the undo and not before
    // it.
    const bool still = QueryHtmlCommandEnabled(view, QStringLiteral("Undo"));
    if (!still)
        view->SetModified(false);
    return still;
}

// Replaces each occurrence byte by byte: "a_files/x a_files/y" with "a_files/" and "b/" becomes
// "b/x b/y".
QByteArray ReplaceFolderReferences(const QByteArray& bytes, const QByteArray& oldPrefix, const QByteArray& newPrefix)
{
    // An empty prefix is found at every position without moving on, so the loop below would never
    // end.
    if (oldPrefix.isEmpty())
        return bytes;
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype hit = bytes.indexOf(oldPrefix, at);
        if (hit < 0) {
            out.append(bytes.constData() + at, bytes.size() - at);
            break;
        }
        out.append(bytes.constData() + at, hit - at);
        out.append(newPrefix);
        // The search goes on behind the match in the input, so a new prefix that contains the old
        // one, as "aa/" contains "a/", is not replaced again.
        at = hit + oldPrefix.size();
    }
    return out;
}

bool RewriteFolderReferences(const QString& file, const QString& oldName, const QString& newName)
{
    if (oldName.isEmpty() || newName.isEmpty())
        return false;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // Closed before the file is replaced below; some systems refuse to replace a file that is
    // still open.
    in.close();
    // The slash limits the match to folder references: for the name "page", "page/a.png" changes
    // and "page.htm" does not.
    const QByteArray out =
        ReplaceFolderReferences(bytes, (oldName + QLatin1Char('/')).toUtf8(), (newName + QLatin1Char('/')).toUtf8());
    return CBaseHtmlEditView::WriteFileWhole(file, out);
}

// Encodes text so that no character is lost: what the code page lacks is written as a decimal
// reference. An unknown code page, or a conversion that fails outright, gives UTF-8 instead.
QByteArray EncodeWithCharacterReferences(const QString& text, int codePage)
{
    namespace cp = platform::codepage;
    if (codePage == -1 || codePage == cp::kUtf8 || codePage == 0)
        return text.toUtf8();
    bool ok = false;
    const QByteArray whole = cp::fromUtf16(text, codePage, &ok);
    if (!ok)
        return text.toUtf8();
    // Converting back and comparing shows whether anything was substituted; a text that survives
    // is returned at once, without the slower walk below.
    if (cp::toUtf16(whole, codePage) == text)
        return whole;
    // Some characters are missing from the code page: each of them becomes a reference.
    QByteArray out;
    out.reserve(whole.size() + 64);
    QHash<char32_t, QByteArray> cache;
    // Walks code points, not UTF-16 units, so that a surrogate pair gives one reference: U+1F600
    // becomes &#128512; and not two halves.
    const QList<uint> points = text.toUcs4();
    for (uint point : points) {
        if (point < 0x80) {
            out.append(char(point));
            continue;
        }
        // Each distinct character is converted once and then taken from the cache, which matters
        // in long texts that repeat the same letters.
        auto it = cache.constFind(point);
        if (it == cache.constEnd()) {
            const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1);
            const QByteArray bytes = cp::fromUtf16(one, codePage);
            // The same round trip for a single character. In code page 1252, U+00E9 comes back
            // unchanged and stays one byte, while U+0416 does not and becomes &#1046;.
            const QByteArray value =
                cp::toUtf16(bytes, codePage) == one ? bytes : QByteArray("&#") + QByteArray::number(point) + ';';
            it = cache.insert(point, value);
        }
        out.append(*it);
    }
    return out;
}

// Copies all of the text or nothing, since a cut could split a character of several bytes. The
// buffer is emptied first, so a later failure leaves a valid empty string behind the nullptr
// result. A null text is a failure, an empty one is not.
char* ToNarrowString(char* buffer, const QString& text, int size, int codePage)
{
    if (!buffer || size <= 0)
        return nullptr;
    buffer[0] = '\0';
    if (text.isNull())
        return nullptr;
    bool ok = false;
    const QByteArray bytes = platform::codepage::fromUtf16(text, codePage, &ok);
    // One byte is kept for the terminating zero: with size 4, "abc" fits and "abcd" does not.
    if (!ok || bytes.size() >= size)
        return nullptr;
    memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    buffer[bytes.size()] = '\0';
    return buffer;
}

QStringList EditorFontFamilies()
{
    return QFontDatabase::families();
}

} // namespace newsviews
