/*
 * Drives a web engine page from C++: scripts that fill, highlight, count and read the document,
 * text search, history moves that pass over listed addresses, and the context menu. The
 * script-based methods hand their script to runInAppWorld, with any arguments encoded as JSON
 * literals, and get the result later through a callback. Those callbacks and the one of findText
 * share one flag, m_answersWanted, which dropPendingAnswers turns off for good. From then on no
 * new script is started and late results are discarded without calling the caller back.
 */
#include "platform/web/web_view.h"

#include <QContextMenuEvent>
#include <QJsonArray>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEngineScript>

namespace platform::web {

namespace {

QString jsString(const QString& text)
{
    // A JSON array of one string is valid script; its brackets are cut.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For a"b the JSON is ["a\"b"], 8 bytes; taking 6 from offset 1 leaves "a\"b" with its quotes,
    // ready to stand as a script argument.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Walks the body's text nodes and wraps every case-insensitive match in a marked span.
const char* const kHighlightScript = R"JS(
(function (word, colour) {
  if (!document.body || !word) return 0;
  var needle = word.toLowerCase(), n = 0;
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null);
  var nodes = [];
  for (var t = walker.nextNode(); t; t = walker.nextNode()) {
    var p = t.parentNode;
    if (p && (p.nodeName === 'SCRIPT' || p.nodeName === 'STYLE')) continue;
    if (p && p.getAttribute && p.getAttribute('data-zemtu-hl') === word) continue;
    nodes.push(t);
  }
  nodes.forEach(function (node) {
    var text = node.nodeValue, lower = text.toLowerCase(), at = lower.indexOf(needle);
    if (at < 0) return;
    var frag = document.createDocumentFragment(), from = 0;
    while (at >= 0) {
      if (at > from) frag.appendChild(document.createTextNode(text.substring(from, at)));
      var span = document.createElement('span');
      span.setAttribute('data-zemtu-hl', word);
      span.style.backgroundColor = colour;
      span.appendChild(document.createTextNode(text.substr(at, needle.length)));
      frag.appendChild(span);
      n++;
      from = at + needle.length;
      at = lower.indexOf(needle, from);
    }
    if (from < text.length) frag.appendChild(document.createTextNode(text.substring(from)));
    node.parentNode.replaceChild(frag, node);
  });
  return n;
})
)JS";

// Each span's children move out in front of it before the span goes, so nested content survives.
// The final normalize() joins the text pieces again: marking "a" in "cat" leaves "c", "a" and "t"
// as separate nodes, and as the highlighter searches node by node, a later "cat" would not be
// found without the join.
const char* const kRemoveScript = R"JS(
(function (word) {
  var spans = document.querySelectorAll('span[data-zemtu-hl]'), parents = [];
  for (var i = 0; i < spans.length; i++) {
    var s = spans[i];
    if (s.getAttribute('data-zemtu-hl') !== word) continue;
    var p = s.parentNode;
    while (s.firstChild) p.insertBefore(s.firstChild, s);
    p.removeChild(s);
    parents.push(p);
  }
  parents.forEach(function (p) { p.normalize(); });
  return parents.length;
})
)JS";

} // namespace

WebView::WebView(QWidget* parent) : QWebEngineView(parent)
{
    m_page = new WebPage(this);
    setPage(m_page);
}

WebView::~WebView()
{
    dropPendingAnswers();
}

// The flag lives on the heap and every pending callback holds its own reference, so it can still
// be read after the view is gone. The owner's hooks are emptied too, since they may refer to an
// owner that is being destroyed.
void WebView::dropPendingAnswers()
{
    *m_answersWanted = false;
    extendContextMenu = {};
    if (m_page)
        m_page->beforeNavigate = {};
}

bool WebView::navigate(const QUrl& url)
{
    return m_page->navigate(url);
}

void WebView::goBackSkipping()
{
    QWebEngineHistory* h = history();
    const QList<QWebEngineHistoryItem> items = h->backItems(h->count());
    // The list runs from oldest to newest, so the nearest entry is at its end. With entries A, E
    // and the current page, and E kept out of the history, index 1 is passed over and index 0 (A)
    // is opened. If every entry is kept out, nothing happens.
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (!m_noHistory.contains(items[i].url())) {
            h->goToItem(items[i]);
            return;
        }
}

void WebView::goForwardSkipping()
{
    QWebEngineHistory* h = history();
    const QList<QWebEngineHistoryItem> items = h->forwardItems(h->count());
    // Forward entries start with the nearest one, so this walk goes up where the one for Back goes
    // down.
    for (const QWebEngineHistoryItem& item : items)
        if (!m_noHistory.contains(item.url())) {
            h->goToItem(item);
            return;
        }
}

// Applies the same test as goBackSkipping, so true means that a call there has an entry to go to.
// The two must change together.
bool WebView::canGoBackSkipping() const
{
    QWebEngineHistory* h = history();
    for (const QWebEngineHistoryItem& item : h->backItems(h->count()))
        if (!m_noHistory.contains(item.url()))
            return true;
    return false;
}

bool WebView::canGoForwardSkipping() const
{
    QWebEngineHistory* h = history();
    for (const QWebEngineHistoryItem& item : h->forwardItems(h->count()))
        if (!m_noHistory.contains(item.url()))
            return true;
    return false;
}

void WebView::runInAppWorld(const QString& script, std::function<void(const QVariant&)> done)
{
    // After dropPendingAnswers the script is not run and done is not called, so callers cannot
    // count on an answer.
    if (!*m_answersWanted)
        return;
    if (done)
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                              [wanted = m_answersWanted, done = std::move(done)](const QVariant& v) {
                                  // Checked again here because the flag may have been turned off
                                  // between the call and the answer.
                                  if (*wanted)
                                      done(v);
                              });
    else
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

void WebView::fillMarkers(const QMap<QString, QString>& markerHtml, const QString& title, std::function<void(bool)> done)
{
    QJsonObject map;
    for (auto it = markerHtml.cbegin(); it != markerHtml.cend(); ++it)
        map.insert(it.key(), it.value());
    // Both arguments go in with one arg() call, so a "%2" inside the marker HTML stays as it is;
    // two chained calls would replace it with the title. The id list is a snapshot, so elements
    // brought in by a value are not filled themselves. hasOwnProperty keeps an id such as
    // "toString" from matching something every object inherits.
    const QString script =
        QStringLiteral("(function (m, t) {"
                       " if (!document.documentElement) return false;"
                       " var all = document.getElementsByTagName('*');"
                       " if (!all.length) return false;"
                       " document.title = t;"
                       " var ids = document.querySelectorAll('[id]');"
                       " for (var i = 0; i < ids.length; i++) {"
                       "  var id = ids[i].id;"
                       "  if (Object.prototype.hasOwnProperty.call(m, id)) ids[i].innerHTML = m[id];"
                       " }"
                       " return true; })(%1, %2)")
            .arg(QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)), jsString(title));
    // A script that fails gives an invalid result, which toBool() reads as false.
    runInAppWorld(script, [done = std::move(done)](const QVariant& result) {
        if (done)
            done(result.toBool());
    });
}

// Repeating a word is harmless, as text directly inside a span for that same word is skipped.
// Another word can still match inside it and nests its own span.
void WebView::highlightWord(const QString& word, const QString& colour, std::function<void()> done)
{
    runInAppWorld(QString::fromUtf8(kHighlightScript) + QStringLiteral("(%1, %2)").arg(jsString(word), jsString(colour)),
                  [done = std::move(done)](const QVariant&) {
                      if (done)
                          done();
                  });
}

// The word must be spelled as it was given to highlightWord: matching in the page ignores case,
// but the spans are compared by the exact word, so "cat" does not remove the spans of "Cat".
void WebView::removeHighlight(const QString& word, std::function<void()> done)
{
    runInAppWorld(QString::fromUtf8(kRemoveScript) + QStringLiteral("(%1)").arg(jsString(word)),
                  [done = std::move(done)](const QVariant&) {
                      if (done)
                          done();
                  });
}

void WebView::countHighlights(const QString& word, std::function<void(int)> done)
{
    // The word is compared in the loop instead of being put in the selector, so quotes in it need
    // no CSS escaping.
    runInAppWorld(QStringLiteral("(function (w) { var n = 0, s = document.querySelectorAll('span[data-zemtu-hl]');"
                                 " for (var i = 0; i < s.length; i++) if (s[i].getAttribute('data-zemtu-hl') === w) n++;"
                                 " return n; })(%1)")
                      .arg(jsString(word)),
                  [done = std::move(done)](const QVariant& v) { done(v.toInt()); });
}

void WebView::findText(const QString& text, bool backward, std::function<void(bool)> done)
{
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    // The engine's own search does not pass through runInAppWorld, so the flag is checked here as
    // well.
    m_page->findText(text, flags, [wanted = m_answersWanted, done = std::move(done)](const QWebEngineFindTextResult& r) {
        if (done && *wanted)
            done(r.numberOfMatches() > 0);
    });
}

void WebView::clearFind()
{
    m_page->findText(QString());
}

QString WebView::selectionText() const
{
    return m_page->selectedText();
}

void WebView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    // A selection wins over a link when the click hits both, and the owner's commands are added
    // before the menu is shown.
    if (QWebEngineContextMenuRequest* request = lastContextMenuRequest(); request && extendContextMenu) {
        if (!request->selectedText().isEmpty())
            extendContextMenu(menu, true);
        else if (!request->linkUrl().isEmpty())
            extendContextMenu(menu, false);
    }
    menu->popup(event->globalPos());
}

void WebView::outerHtml(std::function<void(const QString&)> done)
{
    runInAppWorld(QStringLiteral("document.documentElement ? document.documentElement.outerHTML : ''"),
                  [done = std::move(done)](const QVariant& v) { done(v.toString()); });
}

} // namespace platform::web
