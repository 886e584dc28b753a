/*
 * Builds a combo box whose list is a tree in a pop-up and whose text sits in a read-only edit.
 * ToggleDropDown shows the pop-up and gives the tree the focus; choosing an item there calls
 * UpdateText, which composes the new text, hands it to SetText and hides the pop-up. SetText
 * refreshes the edit and emits textChanged. The edit, tree and pop-up share one record of the open
 * combo, currentCombo(), which has to be null again once the drop-down is hidden.
 */
#include "ui/tree_combo_box.h"

#include "ui/control_id.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QToolTip>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <algorithm>

namespace shell {

namespace {
QPointer<CTreeComboBox>& currentCombo()
{
    static QPointer<CTreeComboBox> current; // UI thread only
    return current;
}

QString forDisplay(const QString& text)
{
    QString t = text;
    // Pairs go first: replacing the single \r first would turn "a\r\nb" into two line breaks
    // instead of one.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}
} // namespace

// --- the edit ------------------------------------------------------------------------

CComboEdit::CComboEdit(CTreeComboBox* owner, bool multiLine) : QPlainTextEdit(owner), m_owner(owner)
{
    setControlId(this, kControlId);
    setReadOnly(true);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    document()->setDocumentMargin(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(multiLine ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    connect(this, &QPlainTextEdit::textChanged, owner, [owner] { owner->editTextChanged(); });
}

bool CComboEdit::event(QEvent* e)
{
    // The whole text as the tooltip, only in the multi-line form.
    if (e->type() == QEvent::ToolTip && !m_owner->IsMultiLine()) {
        QToolTip::hideText();
        return true;
    }
    return QPlainTextEdit::event(e);
}

void CComboEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier)) {
        m_owner->ToggleDropDown();
        return;
    }
    CTreeComboBox::CloseDropDown();
    QPlainTextEdit::keyPressEvent(e);
}

void CComboEdit::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        CTreeComboBox::CloseDropDown();
    QPlainTextEdit::mousePressEvent(e);
}

// --- the tree ------------------------------------------------------------------------

namespace {
// The pop-up around the tree: closes on a press outside, and a press on the combo that opened
// it must not open it again at once.
class ComboTreePopup : public QFrame {
public:
    ComboTreePopup(CTreeComboBox* owner) : QFrame(owner, Qt::Popup), m_owner(owner)
    {
        setFrameShape(QFrame::Box);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        const QPoint global = e->globalPosition().toPoint();
        // A replayed press would reach the combo after hideEvent has cleared the record, and
        // ToggleDropDown would then open the drop-down anew.
        if (!rect().contains(e->position().toPoint())
            && QRect(m_owner->mapToGlobal(QPoint(0, 0)), m_owner->size()).contains(global))
            setAttribute(Qt::WA_NoMouseReplay);
        QFrame::mousePressEvent(e); // closes on a press outside
    }
    void hideEvent(QHideEvent* e) override
    {
        QFrame::hideEvent(e);
        // Qt closes a pop-up on an outside press without going through CloseDropDown, so the
        // record is cleared here, unless it names another combo.
        if (currentCombo() == m_owner)
            currentCombo() = nullptr;
        m_owner->update();
    }

private:
    CTreeComboBox* m_owner;
};
} // namespace

CComboTree::CComboTree(CTreeComboBox* owner) : QTreeWidget(nullptr), m_owner(owner)
{
    auto* popup = new ComboTreePopup(owner);
    m_popup = popup;
    // The layout makes the tree a child of the pop-up, itself a child of the combo, so deleting
    // the combo deletes both.
    popup->layout()->addWidget(this);
    setHeaderHidden(true);
    setColumnCount(1);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setFrameShape(QFrame::NoFrame);
}

void CComboTree::mouseMoveEvent(QMouseEvent* e)
{
    // Hovering moves the current item, which is the one UpdateText reads when Enter is pressed.
    if (QTreeWidgetItem* item = itemAt(e->position().toPoint()))
        setCurrentItem(item);
    QTreeWidget::mouseMoveEvent(e);
}

void CComboTree::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    // The item's rectangle starts after its indentation, so a press on the expander to its left
    // does not choose the item.
    const bool onItem = item && pos.x() >= visualItemRect(item).left();
    if (e->button() == Qt::LeftButton && onItem) {
        setCurrentItem(item);
        if (item->childCount() == 0 || m_foldersSelectable)
            m_owner->UpdateText();
    }
    QTreeWidget::mousePressEvent(e);
}

void CComboTree::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        CTreeComboBox::CloseDropDown();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_owner->UpdateText();
        return;
    default:
        QTreeWidget::keyPressEvent(e);
    }
}

// --- the combo -----------------------------------------------------------------------

CTreeComboBox::CTreeComboBox(QWidget* parent, int height, const QString& text)
    : QWidget(parent), m_multiLine(height > 32)
{
    currentCombo() = nullptr;
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(height);
    if (!m_multiLine)
        setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, m_multiLine ? QSizePolicy::Expanding : QSizePolicy::Fixed);

    m_edit = new CComboEdit(this, m_multiLine);
    QFont f = QApplication::font();
    m_edit->setFont(f);
    m_edit->raise();

    m_tree = new CComboTree(this);
    m_tree->SetFoldersSelectable(!m_multiLine);

    QString start = text;
    // A starting text such as "A, B" becomes two lines, the form that HasLine and SortLines split.
    start.replace(QStringLiteral(", "), QStringLiteral("\r\n"));
    SetText(start);
}

CTreeComboBox::~CTreeComboBox()
{
    if (currentCombo() == this)
        currentCombo() = nullptr;
}

CTreeComboBox* CTreeComboBox::Current()
{
    return currentCombo();
}

void CTreeComboBox::CloseDropDown()
{
    if (CTreeComboBox* c = currentCombo()) {
        c->m_tree->popupWindow()->hide();
        currentCombo() = nullptr;
    }
}

bool CTreeComboBox::IsDroppedDown() const
{
    return m_tree->popupWindow()->isVisible();
}

QSize CTreeComboBox::sizeHint() const
{
    return QSize(200, minimumHeight());
}

QRect CTreeComboBox::editRect() const
{
    // The left 22 pixels leave room for the icon and the right 18 for button and frame: in a
    // single-line combo 200 wide the edit spans x 22 to 181 and the button 182 to 197.
    return rect().adjusted(m_multiLine ? 2 : 22, 2, -18, -2);
}

void CTreeComboBox::resizeEvent(QResizeEvent*)
{
    m_edit->setGeometry(editRect());
}

void CTreeComboBox::SetText(const QString& text)
{
    // setPlainText fires the edit's own textChanged at once; the flag mutes it, so that one
    // SetText emits one signal, after the edit shows the new text.
    m_settingText = true;
    m_text = text;
    m_edit->setPlainText(forDisplay(text));
    m_settingText = false;
    editTextChanged();
}

void CTreeComboBox::editTextChanged()
{
    if (m_settingText)
        return;
    // The icon belongs to the item chosen before, so new text drops it; UpdateText sets the new
    // one afterwards.
    if (!m_icon.isNull()) {
        m_icon = QIcon();
        update();
    }
    m_edit->setToolTip(m_multiLine ? forDisplay(m_text) : QString());
    emit textChanged(m_text);
}

bool CTreeComboBox::HasLine(const QString& text, const QString& line)
{
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    return lines.contains(line);
}

QString CTreeComboBox::SortLines(const QString& text)
{
    QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    // The cut comes before the sort: the first 256 lines in their existing order stay, whatever
    // their place in the alphabet.
    if (lines.size() > 256)
        lines = lines.mid(0, 256);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return lines.join(QStringLiteral("\r\n"));
}

void CTreeComboBox::UpdateText()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return;
    const QString itemText = item->text(0);
    QString text;
    if (!m_multiLine) {
        text = itemText;
    } else if (HasLine(m_text, itemText)) {
        // Chosen already: a folder counts as chosen only when a whole line names it.
        text = m_text;
    } else {
        text = m_text;
        // Trailing breaks and spaces go so that the separator leaves no blank line: "Jazz\r\n"
        // plus "Rock" gives "Jazz\r\nRock". With empty text the separator comes first and the loop
        // below strips it, leaving "Rock".
        while (!text.isEmpty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
            text.chop(1);
        text += QStringLiteral("\r\n") + itemText;
        int lead = 0;
        while (lead < text.size() && text[lead].isSpace())
            ++lead;
        text = text.mid(lead);
        if (m_sortLines)
            text = SortLines(text);
    }
    // Must precede the icon, since SetText clears it; directly connected listeners of textChanged
    // therefore run before the new icon is set and the drop-down closes.
    SetText(text);
    const QIcon icon = item->icon(0);
    if (!m_multiLine && !icon.isNull() && icon.cacheKey() != m_icon.cacheKey()) {
        m_icon = icon;
        update();
    }
    CloseDropDown();
    // CloseDropDown acts on the recorded combo; this hides the combo's own pop-up even if the
    // record is null or names another.
    m_tree->popupWindow()->hide();
}

void CTreeComboBox::ToggleDropDown()
{
    if (CTreeComboBox* c = currentCombo()) {
        c->m_tree->popupWindow()->hide();
        currentCombo() = nullptr;
        m_edit->setFocus(Qt::OtherFocusReason);
        update();
        return;
    }
    QWidget* popup = m_tree->popupWindow();
    popup->setGeometry(QRect(mapToGlobal(QPoint(0, height())), QSize(width(), kDropDownHeight)));
    currentCombo() = this;
    popup->show();
    popup->raise();
    m_tree->setFocus(Qt::PopupFocusReason);
    update();
}

void CTreeComboBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    QRect r = rect();
    qDrawShadePanel(&p, r, pal, true, 2, &pal.brush(QPalette::Base));
    r.adjust(2, 2, -2, -2);
    QRect button = r;
    button.setLeft(std::max(r.left(), r.right() - 15));
    if (!m_multiLine && !m_icon.isNull())
        m_icon.paint(&p, QRect(r.left() + 1, r.top(), 16, 16));
    int shift = 0;
    if (m_pressed && IsDroppedDown()) {
        p.setPen(pal.color(QPalette::Shadow));
        p.drawRect(button.adjusted(0, 0, -1, -1));
        p.fillRect(button.adjusted(1, 1, -1, -1), pal.color(QPalette::Button));
        shift = 1;
    } else {
        QRect b = button;
        p.setPen(pal.color(QPalette::Button));
        p.drawRect(b.adjusted(0, 0, -1, -1));
        qDrawShadeRect(&p, b, pal, false, 1);
        b.adjust(1, 1, -1, -1);
        qDrawShadeRect(&p, b, pal, false, 1);
        b.adjust(1, 1, -1, -1);
        p.fillRect(b, pal.color(QPalette::Button));
    }
    p.setPen(Qt::black);
    const int cy = button.top() + (button.bottom() - button.top()) / 2;
    // Draws the arrow as four rows, each a pixel shorter at both ends: 7, 5, 3 and 1 pixels wide,
    // from x 4 to 10 in the button down to x 7. A sunk button moves it one pixel right and down.
    for (int i = 0; i < 4; ++i)
        p.drawLine(button.left() + 4 + i + shift, cy + i - 2 + shift, button.left() + 11 - i - 1 + shift,
                   cy + i - 2 + shift);
    m_edit->update();
}

void CTreeComboBox::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    ToggleDropDown();
}

void CTreeComboBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends a double click in place of the second press, so it has to toggle as a press does.
    mousePressEvent(e);
}

void CTreeComboBox::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
    m_pressed = false;
    // With the drop-down closed the button is already drawn raised, so a repaint is needed just
    // while it is open.
    if (IsDroppedDown())
        update();
}

void CTreeComboBox::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        ToggleDropDown();
        return;
    case Qt::Key_Space:
        // Returning without the base class leaves the key accepted, so it does not travel on to
        // the parent.
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void CTreeComboBox::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // Passes the focus on to the edit, whose keyPressEvent then takes the keys, except during a
    // press, while ToggleDropDown places the focus itself.
    if (!m_pressed)
        m_edit->setFocus(Qt::OtherFocusReason);
}

} // namespace shell
