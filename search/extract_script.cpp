/*
 * Runs small extraction scripts, written as XML elements, over the text of a page.
 * CompileExtractScript turns the elements into a tree of Actions, Step and Loop objects, and
 * RunExtractScript walks that tree: the steps of an Actions each work on the result of the one
 * before, while a Loop cuts its text at a separator and runs its own Actions on the pieces.
 * Results travel as Output, which remembers what is page text and what is markup, so that text is
 * escaped once when a label is put around it. Where case is ignored, searches use a lowered copy
 * whose indices also hold for the original text.
 */
#include "search/extract_script.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace search {

namespace {

using platform::xml::Node;
using platform::xml::NodeType;

// ---- compiled form -----------------------------------------------------------------------

struct Loop;

// The meaning of a and b depends on kind, and Normalize uses neither. loop is set for Kind::Loop
// alone, and runActions dereferences it without a test.
struct Step {
    enum class Kind { Loop, First, Last, Remove, Replace, NoTag, Normalize };
    Kind kind = Kind::Normalize;
    bool caseSensitive = true;
    QString a; // start, old text or tag
    QString b; // end or new text
    bool includeStart = false;
    bool includeEnd = false;
    bool skipIfFirstNotFound = false;
    std::unique_ptr<Loop> loop;
};

struct Actions {
    QString label;
    std::vector<Step> steps;
};

struct Loop {
    QString label;
    int limit = 0; // -1: no limit
    QString separator;
    bool caseSensitive = true;
    bool tooDeep = false; // nested beyond kMaxLoopDepth: yields empty text
    std::vector<Actions> actions;
};

// Exactly one of the two pointers is set. RunExtractScript relies on it: when actions is null it
// dereferences loop.
struct ScriptChild {
    std::unique_ptr<Actions> actions;
    std::unique_ptr<Loop> loop;
};

} // namespace

class ExtractScript {
public:
    QString label;
    std::vector<ScriptChild> children;
};

namespace {

QList<Node> childElements(const Node& node)
{
    QList<Node> out;
    for (Node c = node.firstChild(); c; c = c.nextSibling())
        if (c.type() == NodeType::Element)
            out.append(c);
    return out;
}

// The text of the first child element of that name; empty when there is none.
QString childText(const Node& node, const QString& name)
{
    for (Node c = node.firstChild(); c; c = c.nextSibling())
        if (c.type() == NodeType::Element && c.nodeName() == name)
            return c.text();
    return QString();
}

// Only the exact value "0" turns case sensitivity off; a missing attribute or any other value,
// such as "false", leaves it on.
bool caseSensitiveOf(const Node& node)
{
    return node.attribute(QStringLiteral("case_sensitive")) != QLatin1String("0");
}

std::unique_ptr<Loop> compileLoop(const Node& element, int depth);

// Steps keep the order of the elements, and an element with an unknown name adds none. depth is
// the number of loops around these actions: 0 directly under the script, so a loop found here is
// compiled at depth 1.
Actions compileActions(const Node& element, int depth)
{
    Actions a;
    a.label = element.attribute(QStringLiteral("label"));
    for (const Node& c : childElements(element)) {
        const QString name = c.nodeName();
        Step s;
        if (name == QLatin1String("loop")) {
            s.kind = Step::Kind::Loop;
            s.loop = compileLoop(c, depth + 1);
        } else if (name == QLatin1String("first") || name == QLatin1String("last")) {
            s.kind = name == QLatin1String("first") ? Step::Kind::First : Step::Kind::Last;
            s.caseSensitive = caseSensitiveOf(c);
            s.a = childText(c, QStringLiteral("start"));
            s.b = childText(c, QStringLiteral("end"));
        } else if (name == QLatin1String("remove")) {
            s.kind = Step::Kind::Remove;
            s.caseSensitive = caseSensitiveOf(c);
            s.a = childText(c, QStringLiteral("start"));
            s.b = childText(c, QStringLiteral("end"));
            s.includeStart = CDecimalValue(c.attribute(QStringLiteral("include_start"))) != 0;
            s.includeEnd = CDecimalValue(c.attribute(QStringLiteral("include_end"))) != 0;
            s.skipIfFirstNotFound = CDecimalValue(c.attribute(QStringLiteral("skip_if_first_notfound"))) != 0;
        } else if (name == QLatin1String("replace")) {
            s.kind = Step::Kind::Replace;
            s.caseSensitive = caseSensitiveOf(c);
            s.a = childText(c, QStringLiteral("old"));
            s.b = childText(c, QStringLiteral("new"));
        } else if (name == QLatin1String("notag")) {
            s.kind = Step::Kind::NoTag;
            s.a = c.attribute(QStringLiteral("tag"));
        } else if (name == QLatin1String("normalize")) {
            s.kind = Step::Kind::Normalize;
        } else {
            continue;
        }
        a.steps.push_back(std::move(s));
    }
    return a;
}

std::unique_ptr<Loop> compileLoop(const Node& element, int depth)
{
    auto loop = std::make_unique<Loop>();
    if (depth > kMaxLoopDepth) {
        // Returning before the children are compiled ends the recursion between compileLoop and
        // compileActions. The loop stays in the tree as a step, so later steps get its empty
        // result and not the text that went into it.
        loop->tooDeep = true;
        return loop;
    }
    loop->label = element.attribute(QStringLiteral("label"));
    const QString counts = element.attribute(QStringLiteral("counts"));
    // "*" gives -1, "12" gives 12, and a missing, negative or non-numeric value gives 0. With a
    // limit of 0 runLoop returns empty text before it cuts its first piece.
    loop->limit = counts == QLatin1String("*") ? -1 : std::max(0, CDecimalValue(counts));
    loop->separator = childText(element, QStringLiteral("separator"));
    loop->caseSensitive = caseSensitiveOf(element);
    for (const Node& c : childElements(element))
        if (c.nodeName() == QLatin1String("actions"))
            loop->actions.push_back(compileActions(c, depth));
    return loop;
}

// ---- output --------------------------------------------------------------------------------

// A character that XML 1.0 can carry; anything else from a page becomes U+FFFD.
bool xmlChar(const QString& s, qsizetype i)
{
    const char16_t c = s.at(i).unicode();
    if (c < 0x20)
        return c == 0x9 || c == 0xA || c == 0xD;
    if (c == 0xFFFE || c == 0xFFFF)
        return false;
    // Each half of a surrogate pair is judged by its neighbour, so a proper pair passes in two
    // calls and a lone half fails.
    if (QChar::isHighSurrogate(c))
        return i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
    if (QChar::isLowSurrogate(c))
        return i > 0 && s.at(i - 1).isHighSurrogate();
    return true;
}

void appendEscaped(QString& out, const QString& raw)
{
    out.reserve(out.size() + raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (!xmlChar(raw, i))
            out += QChar(0xFFFD);
        else
            out += c;
    }
}

// CDATA content: "]]>" is split across two sections so the page cannot end the section.
QString cdataContent(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == QLatin1Char(']') && i + 2 < raw.size() && raw.at(i + 1) == QLatin1Char(']')
            && raw.at(i + 2) == QLatin1Char('>')) {
            out += QLatin1String("]]]]><![CDATA[>");
            // Together with the loop's own ++i this skips the three units just written.
            i += 2;
        } else if (!xmlChar(raw, i)) {
            out += QChar(0xFFFD);
        } else {
            out += raw.at(i);
        }
    }
    return out;
}

// A step's output: page text (raw) and markup that the script made, in order. Raw text that
// ends up inside a labelled element is escaped there; at the top it is handed out as it is.
class Output {
public:
    Output() = default;
    static Output raw(QString t)
    {
        Output o;
        o.add(std::move(t), false);
        return o;
    }
    // Neighbours of the same kind are merged and empty text is dropped, so segments alternate
    // between page text and markup. m_size counts the units as stored, before any escaping.
    void add(QString t, bool markup)
    {
        if (t.isEmpty())
            return;
        m_size += t.size();
        if (!m_segs.empty() && m_segs.back().markup == markup)
            m_segs.back().text += t;
        else
            m_segs.push_back({std::move(t), markup});
    }
    void add(Output&& o)
    {
        for (auto& s : o.m_segs)
            add(std::move(s.text), s.markup);
    }
    qsizetype size() const { return m_size; }
    QString flat() const
    {
        if (m_segs.size() == 1)
            return m_segs.front().text;
        QString out;
        out.reserve(m_size);
        for (const auto& s : m_segs)
            out += s.text;
        return out;
    }
    QString asXml() const
    {
        QString out;
        out.reserve(m_size);
        for (const auto& s : m_segs) {
            if (s.markup)
                out += s.text;
            else
                appendEscaped(out, s.text);
        }
        return out;
    }
    // "<label>content</label>" with the raw parts escaped.
    static Output wrapped(const QString& label, const Output& content)
    {
        // The whole element becomes one markup segment, so a label put around it later does not
        // escape its content a second time.
        Output o;
        o.add(QLatin1Char('<') + label + QLatin1Char('>') + content.asXml() + QLatin1String("</") + label
                  + QLatin1Char('>'),
              true);
        return o;
    }

private:
    struct Seg {
        QString text;
        bool markup;
    };
    std::vector<Seg> m_segs;
    qsizetype m_size = 0;
};

Output runActions(const Actions& actions, const QString& text);

// Text before the first separator is dropped. For "x,a,b,c" and the separator ",", p starts at 1
// and the next hit is 3, so the first piece is ",a" with its separator; p moves to 4, the hit at 5
// gives "b", and the rest from 6 is "c". Without any separator the result is empty. The indices
// come from hay, but the pieces are cut from the original text.
Output runLoop(const Loop& loop, const QString& text)
{
    // An empty separator would be found at the same index again and again.
    if (loop.tooDeep || loop.separator.isEmpty())
        return {};
    const QString sep = loop.caseSensitive ? loop.separator : LowerCodeUnits(loop.separator);
    const QString lowered = loop.caseSensitive ? QString() : LowerCodeUnits(text);
    const QString& hay = loop.caseSensitive ? text : lowered;
    const qsizetype sepLen = sep.size();

    qsizetype p = hay.indexOf(sep);
    if (p < 0)
        return {};
    Output out;
    auto piece = [&](qsizetype from, qsizetype length) {
        const QString part = text.mid(from, length);
        Output inner;
        for (const Actions& a : loop.actions)
            inner.add(runActions(a, part));
        if (loop.label.isEmpty())
            out.add(std::move(inner));
        else
            out.add(Output::wrapped(loop.label, inner));
    };
    int n = 0;
    for (;;) {
        // Too many pieces empty the whole result; they do not shorten it. The last piece is cut
        // after the loop but needs a round of its own, so the three pieces of "x,a,b,c" pass with
        // a limit of 3 and give nothing with 2.
        if ((loop.limit >= 0 && n >= loop.limit) || n >= kMaxLoopPieces)
            return {};
        const qsizetype from = p + sepLen;
        // Happens when a separator ends the text: for "a,b," p becomes 4, the size, and from 5.
        // The actions then still run on an empty last piece, and a loop label still gets its
        // element.
        if (from > hay.size())
            break;
        const qsizetype q = hay.indexOf(sep, from);
        if (q < 0)
            break;
        piece(p, q - p);
        if (out.size() > kMaxStepOutput)
            return {};
        p = q + sepLen;
        ++n;
    }
    piece(p, -1);
    if (out.size() > kMaxStepOutput)
        return {};
    return out;
}

QString runStep(const Step& s, const QString& text)
{
    switch (s.kind) {
    case Step::Kind::First:
        return ExtractFirst(text, s.a, s.b, s.caseSensitive);
    case Step::Kind::Last:
        return ExtractLast(text, s.a, s.b, s.caseSensitive);
    case Step::Kind::Remove:
        return ExtractRemove(text, s.a, s.b, s.caseSensitive, s.includeStart, s.includeEnd, s.skipIfFirstNotFound);
    case Step::Kind::Replace:
        return ExtractReplace(text, s.a, s.b, s.caseSensitive);
    case Step::Kind::NoTag:
        return ExtractNoTag(text, s.a);
    case Step::Kind::Normalize:
        return ExtractNormalize(text);
    case Step::Kind::Loop:
        break;
    }
    return text;
}

Output runActions(const Actions& actions, const QString& text)
{
    Output work = Output::raw(text);
    // The working text is markup while it is a loop's output untouched by a later step; once a
    // string step has cut into it, it is text again (a cut could open a tag or a section).
    bool loopRan = false;
    for (const Step& s : actions.steps) {
        if (s.kind == Step::Kind::Loop) {
            work = runLoop(*s.loop, work.flat());
            loopRan = true;
            continue;
        }
        const QString before = work.flat();
        QString after = runStep(s, before);
        // A step that changed nothing leaves the segments of a loop's output as they are, so its
        // markup is still known as such when the label is added.
        if (after != before) {
            work = Output::raw(std::move(after));
            loopRan = false;
        }
    }
    if (actions.label.isEmpty())
        return work;
    if (loopRan)
        return Output::wrapped(actions.label, work);
    // Here the working text is plain text, even if it contains tags from an earlier loop, so it
    // goes into a CDATA section. A labelled Actions without steps hands out its whole input this
    // way.
    Output o;
    o.add(QLatin1Char('<') + actions.label + QLatin1String("><![CDATA[") + cdataContent(work.flat())
              + QLatin1String("]]></") + actions.label + QLatin1Char('>'),
          true);
    return o;
}

// ---- searches ------------------------------------------------------------------------------

struct Hay {
    // The text searched: the text itself, or its lowered copy when case is ignored.
    Hay(const QString& text, bool caseSensitive) : m_lowered(caseSensitive ? QString() : LowerCodeUnits(text)), m_text(caseSensitive ? text : m_lowered) {}
    const QString& text() const { return m_text; }

private:
    QString m_lowered;
    // Refers either to the caller's string or to m_lowered, so a Hay must not outlive the text it
    // was made from, and a copy would still point into the first object.
    const QString& m_text;
};

QString markerFor(const QString& marker, bool caseSensitive)
{
    return caseSensitive ? marker : LowerCodeUnits(marker);
}

// The last occurrence as a chain of searches, each from the previous hit plus the marker's
// length (so overlapping hits are not counted).
qsizetype lastChained(const QString& hay, const QString& marker)
{
    // For "aaa" and the marker "aa" the hit is 0, as the next search starts at 2; a plain
    // lastIndexOf would give 1. The marker must not be empty, or the search would stay at the same
    // hit for ever.
    qsizetype hit = hay.indexOf(marker);
    if (hit < 0)
        return -1;
    for (;;) {
        const qsizetype next = hay.indexOf(marker, hit + marker.size());
        if (next < 0)
            return hit;
        hit = next;
    }
}

// Works on code units, so surrogate pairs are swapped too; reversing a second time puts them right
// again.
QString reversed(QString s)
{
    std::reverse(s.begin(), s.end());
    return s;
}

} // namespace

// ---- public --------------------------------------------------------------------------------

QString LowerCodeUnits(const QString& text)
{
    // Lowering unit by unit keeps the length, so an index found in the copy fits the original.
    // Lowering a whole string can lengthen it, as with U+0130, and every later cut would then be
    // shifted.
    QString out = text;
    QChar* d = out.data();
    for (qsizetype i = 0; i < out.size(); ++i)
        if (!d[i].isSurrogate())
            d[i] = d[i].toLower();
    return out;
}

// Reads leading white space, one sign and then digits up to the first other character: " 12px"
// gives 12, "" and "-" give 0. Values out of range are clamped. The test after each digit keeps v
// far from overflow, and "-2147483648" leaves through it with INT_MIN, its exact value.
int CDecimalValue(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text.at(i) == QLatin1Char(' ') || (text.at(i).unicode() >= 9 && text.at(i).unicode() <= 13)))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    long long v = 0;
    for (; i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        v = v * 10 + (text.at(i).unicode() - '0');
        if (v > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return int(negative ? -v : v);
}

ExtractScriptPtr CompileExtractScript(const platform::xml::Node& element)
{
    if (element.isNull())
        return nullptr;
    auto script = std::make_shared<ExtractScript>();
    script->label = element.attribute(QStringLiteral("label"));
    for (const Node& c : childElements(element)) {
        ScriptChild child;
        if (c.nodeName() == QLatin1String("actions"))
            child.actions = std::make_unique<Actions>(compileActions(c, 0));
        else if (c.nodeName() == QLatin1String("loop"))
            child.loop = compileLoop(c, 1);
        else
            continue;
        script->children.push_back(std::move(child));
    }
    return script;
}

QString RunExtractScript(const ExtractScript* script, const QString& page)
{
    if (!script)
        return QString();
    Output acc;
    // Each child works on the whole page, not on the result of the child before it; the results
    // are joined in script order.
    for (const ScriptChild& c : script->children)
        acc.add(c.actions ? runActions(*c.actions, page) : runLoop(*c.loop, page));
    if (script->label.isEmpty())
        return acc.flat();
    return Output::wrapped(script->label, acc).flat();
}

QString RunExtractScript(const platform::xml::Node& element, const QString& page)
{
    return RunExtractScript(CompileExtractScript(element), page);
}

// Gives the text between the first start and the next end: "a[b]c" with "[" and "]" has i = 1,
// from = 2 and j = 3, which leaves "b". If end does not follow, the rest of the text is taken. If
// start is missing, the result is the text before the first end, or empty without one; with no end
// marker given it is the whole text.
QString ExtractFirst(const QString& text, const QString& start, const QString& end, bool caseSensitive)
{
    if (start.isEmpty() && end.isEmpty())
        return text;
    const Hay hay(text, caseSensitive);
    const QString s = markerFor(start, caseSensitive);
    const QString e = markerFor(end, caseSensitive);
    if (s.isEmpty()) {
        const qsizetype j = hay.text().indexOf(e);
        return j < 0 ? QString() : text.left(j);
    }
    const qsizetype i = hay.text().indexOf(s);
    if (e.isEmpty())
        return i < 0 ? text : text.mid(i + s.size());
    if (i >= 0) {
        const qsizetype from = i + s.size();
        const qsizetype j = hay.text().indexOf(e, from);
        return j < 0 ? text.mid(from) : text.mid(from, j - from);
    }
    const qsizetype j = hay.text().indexOf(e);
    return j < 0 ? QString() : text.left(j);
}

// Starts from the last start marker and takes the first end after it. The fallbacks differ: for
// "a|b|c" and the end "|", an empty start cuts at the first hit and gives "a", while a start that
// is given but not found cuts at the last hit, 3, and gives "a|b". Where no marker is found the
// whole text comes back.
QString ExtractLast(const QString& text, const QString& start, const QString& end, bool caseSensitive)
{
    if (start.isEmpty() && end.isEmpty())
        return text;
    const Hay hay(text, caseSensitive);
    const QString s = markerFor(start, caseSensitive);
    const QString e = markerFor(end, caseSensitive);
    if (s.isEmpty()) {
        const qsizetype j = hay.text().indexOf(e);
        return j < 0 ? text : text.left(j);
    }
    const qsizetype i = lastChained(hay.text(), s);
    if (e.isEmpty())
        return i < 0 ? text : text.mid(i + s.size());
    if (i >= 0) {
        const qsizetype from = i + s.size();
        const qsizetype j = hay.text().indexOf(e, from);
        return j < 0 ? text.mid(from) : text.mid(from, j - from);
    }
    const qsizetype j = lastChained(hay.text(), e);
    return j < 0 ? text : text.left(j);
}

// For "x[ab]y" with "[" and "]", i is 1 and j is 4: without the include flags [2, 4) is deleted
// and "x[]y" remains, with both flags [1, 5) goes and "xy" remains. If end does not follow start,
// everything from the cut's beginning is deleted.
QString ExtractRemove(const QString& text, const QString& start, const QString& end, bool caseSensitive,
                      bool includeStart, bool includeEnd, bool skipIfFirstNotFound)
{
    if (start.isEmpty() && end.isEmpty())
        return text;
    const Hay hay(text, caseSensitive);
    const QString s = markerFor(start, caseSensitive);
    const QString e = markerFor(end, caseSensitive);
    auto cut = [&](qsizetype a, qsizetype b) { // delete [a, b)
        QString out = text;
        out.remove(a, b - a);
        return out;
    };
    // Deletes from the beginning of the text up to the first end marker.
    auto endOnly = [&]() {
        const qsizetype n = hay.text().indexOf(e);
        if (n < 0)
            return text;
        return cut(0, includeEnd ? n + e.size() : n);
    };
    if (s.isEmpty())
        return endOnly();
    const qsizetype i = hay.text().indexOf(s);
    if (i < 0) {
        if (e.isEmpty() || skipIfFirstNotFound)
            return text;
        return endOnly();
    }
    const qsizetype from = includeStart ? i : i + s.size();
    if (e.isEmpty())
        return cut(from, text.size());
    // Searched behind the start marker even when that is deleted too, so that with equal markers
    // the start is not taken for the end.
    const qsizetype j = hay.text().indexOf(e, i + s.size());
    if (j < 0)
        return cut(from, text.size());
    return cut(from, includeEnd ? j + e.size() : j);
}

// Replaces until no occurrence is left, including those that a replacement creates: "aabb" with
// "ab" replaced by nothing becomes "ab" and then empty.
QString ExtractReplace(const QString& text, const QString& oldText, const QString& newText, bool caseSensitive)
{
    const QString o = markerFor(oldText, caseSensitive);
    const QString n = markerFor(newText, caseSensitive);
    if (o.isEmpty() || n.contains(o))
        return text; // would never end
    const QString lowered = caseSensitive ? QString() : LowerCodeUnits(text);
    const QString& hay = caseSensitive ? text : lowered;
    const qsizetype first = hay.indexOf(o);
    if (first < 0)
        return text;

    // A gap buffer: `a` is the text before the gap, `r` the text after it, reversed, so both
    // ends of the gap grow and shrink at the back of a string. Searching again "from the
    // start" after a replacement only needs to look from |o| - 1 units before it, because no
    // occurrence starts earlier; that keeps the whole step linear. When case is ignored the
    // lowered copies (as, rs) travel along and are the ones searched.
    QString a = text.left(first);
    QString r = reversed(text.mid(first));
    QString as, rs;
    if (!caseSensitive) {
        as = hay.left(first);
        rs = reversed(hay.mid(first));
    }
    const QString revO = reversed(o);
    auto toA = [&](qsizetype k) { // the first k units after the gap move before it
        a += reversed(r.right(k));
        r.chop(k);
        if (!caseSensitive) {
            as += reversed(rs.right(k));
            rs.chop(k);
        }
    };
    auto toR = [&](qsizetype k) { // the last k units before the gap move after it
        r += reversed(a.right(k));
        a.chop(k);
        if (!caseSensitive) {
            rs += reversed(as.right(k));
            as.chop(k);
        }
    };
    int count = 0;
    for (;;) {
        // r is reversed, so the last hit of the reversed marker is the occurrence nearest to the
        // gap. For "aabb" and "ab", r is "bba" and idx 1, so 3 - 1 - 2 = 0 units lie before it and
        // move to a; truncating r at idx then drops the marker.
        const qsizetype idx = (caseSensitive ? r : rs).lastIndexOf(revO);
        if (idx < 0)
            break;
        toA(r.size() - idx - o.size());
        r.truncate(idx);
        const qsizetype at = a.size();
        a += n;
        if (!caseSensitive) {
            rs.truncate(idx);
            as += n;
        }
        // Past either limit the input comes back unchanged, not half replaced.
        if (++count > kMaxReplacements || a.size() + r.size() > kMaxStepOutput)
            return text;
        // Puts the new text and up to |o| - 1 units before it back behind the gap, so the next
        // search sees occurrences that span the seam. With at = 1 and a two-unit marker everything
        // from index 0 goes back.
        toR(a.size() - std::max<qsizetype>(0, at - o.size() + 1));
    }
    a += reversed(r);
    return a;
}

QString ExtractNoTag(const QString& text, const QString& tag)
{
    if (tag.isEmpty()) {
        // One pass: from each "<" through the next ">" (or to the end) is dropped.
        QString out;
        out.reserve(text.size());
        qsizetype i = 0;
        while (i < text.size()) {
            const qsizetype lt = text.indexOf(QLatin1Char('<'), i);
            if (lt < 0) {
                out += QStringView(text).mid(i);
                break;
            }
            out += QStringView(text).mid(i, lt - i);
            const qsizetype gt = text.indexOf(QLatin1Char('>'), lt + 1);
            // A "<" that is never closed drops the rest of the text.
            if (gt < 0)
                break;
            i = gt + 1;
        }
        return out;
    }
    const QString t = LowerCodeUnits(text);
    const QString tg = LowerCodeUnits(tag);
    // Only the bare tag matches; an opening tag with attributes is not found.
    const QString open = QLatin1Char('<') + tg + QLatin1Char('>');
    const QString close = QLatin1String("</") + tg + QLatin1Char('>');
    QString out;
    qsizetype pos = 0;
    for (;;) {
        // After a deletion an opening marker may start in the last units kept: look there
        // first (searching from the start again would find nothing earlier).
        const qsizetype tail = std::min<qsizetype>(open.size() - 1, out.size());
        // Joins the last units kept with the next ones to be read, each side one unit shorter than
        // the marker. A hit that begins within tail therefore has to cross the seam.
        const QString window = out.right(tail) + t.mid(pos, open.size() - 1);
        const qsizetype k = window.indexOf(open);
        if (k >= 0 && k < tail) {
            // The marker's first tail - k units are in out and the others still in t. With a
            // three-unit marker and one unit kept, one is chopped and pos moves on by 2.
            out.chop(tail - k);
            pos += open.size() - (tail - k);
        } else {
            const qsizetype j = t.indexOf(open, pos);
            if (j < 0) {
                out += QStringView(t).mid(pos);
                break;
            }
            out += QStringView(t).mid(pos, j - pos);
            pos = j + open.size();
        }
        const qsizetype c = t.indexOf(close, pos);
        // Without a closing marker everything after the opening one is dropped.
        if (c < 0)
            break;
        pos = c + close.size();
    }
    return out;
}

// Tabs and line breaks are dropped, not turned into spaces. A space goes if the next unit is 32 or
// below, or if both neighbours are above 255. In "a  b " the first space is followed by another
// and the last by nothing, which leaves "a b".
QString ExtractNormalize(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 9 || c == 10 || c == 13)
            continue;
        if (c == 32) {
            // The neighbours are read from the input, not from out, and 0 stands for none. As 0 is
            // below 32, a space at the end goes, while a single one at the start stays.
            const char16_t prev = i > 0 ? text.at(i - 1).unicode() : 0;
            const char16_t next = i + 1 < n ? text.at(i + 1).unicode() : 0;
            if ((prev > 255 && next > 255) || next <= 32)
                continue;
        }
        out += QChar(c);
    }
    return out;
}

} // namespace search
