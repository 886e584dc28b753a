/*
 * Drives a text search in a page through the FindBarOwner interface and shows the outcome in its
 * buttons and status line. Typing renews the highlighting and starts a search, whose answer comes
 * back through a callback to showFound; the buttons then step on from there. The owner is reached
 * through owner(), which turns null once the guard object is destroyed, so the bar can outlive the
 * page it works on. Closing the bar switches the highlighting off and clears the find.
 */
#include "newsviews/dialog_web_view_find_next.h"

#include "core/language_manager.h"
#include "newsviews/web_view.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace newsviews {

QPixmap CDialogWebViewFindNext::HighlightPicture(int id)
{
    // A marker over a stroke of its ink: yellow when on, grey and struck through when off.
    constexpr int size = 22;
    const bool on = id == IDI_HIGHLIGHT_ON;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = on ? QColor(255, 221, 0) : QColor(190, 190, 190);
    const QColor body = on ? QColor(70, 110, 180) : QColor(140, 140, 140);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(2, 15, 18, 5), 1.5, 1.5);
    // The origin moves to the marker's middle and the axes turn by 45 degrees, so the body and tip
    // below are given as an upright pen and come out slanted.
    p.translate(11, 9);
    p.rotate(-45);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(-3.5, -8, 7, 11), 1.5, 1.5);
    p.setBrush(ink);
    QPainterPath tip;
    tip.moveTo(-3.5, 3);
    tip.lineTo(3.5, 3);
    tip.lineTo(1.5, 7);
    tip.lineTo(-1.5, 7);
    tip.closeSubpath();
    p.drawPath(tip);
    // Back to plain pixel coordinates, or the strike line would be shifted and turned as well.
    p.resetTransform();
    if (!on) {
        p.setPen(QPen(QColor(200, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 19), QPointF(19, 3));
    }
    return pm;
}

void CDialogWebViewFindNext::showTogglePicture()
{
    m_toggle->setIcon(QIcon(HighlightPicture(IsHighlightOn() ? IDI_HIGHLIGHT_ON : IDI_HIGHLIGHT_OFF)));
}

// The view fills all three roles: search target, guard object and parent widget.
CDialogWebViewFindNext::CDialogWebViewFindNext(CWebView* owner) : CDialogWebViewFindNext(owner, owner, owner) {}

CDialogWebViewFindNext::CDialogWebViewFindNext(FindBarOwner* owner, QObject* guard, QWidget* parent)
    : QDialog(parent), m_owner(owner), m_guard(guard)
{
    setModal(false);
    auto* grid = new QGridLayout(this);
    m_label = new QLabel(this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QString::number(IDC_FIND_TEXT));
    m_previous = new QPushButton(this);
    m_previous->setObjectName(QString::number(IDC_PREVIOUS));
    m_next = new QPushButton(this);
    m_next->setObjectName(QString::number(IDC_NEXT));
    m_next->setDefault(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QString::number(IDC_STATUS));
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QString::number(IDC_HIGHLIGHT));
    m_toggle->setCheckable(true);
    m_toggle->setFixedSize(22, 22);
    m_toggle->setIconSize(QSize(22, 22));
    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_edit, 0, 1, 1, 2);
    grid->addWidget(m_toggle, 0, 3);
    grid->addWidget(m_status, 1, 0, 1, 2);
    grid->addWidget(m_previous, 1, 2);
    grid->addWidget(m_next, 1, 3);
    // Initialisation: no match yet, highlighting on.
    m_previous->setEnabled(false);
    m_next->setEnabled(false);
    m_toggle->setChecked(true);
    showTogglePicture();
    ReloadCaptions();
    connect(m_edit, &QLineEdit::textChanged, this, [this] { onTextChanged(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_previous, &QPushButton::clicked, this, [this] { OnPrevious(); });
    // The clicked signal is not sent by setChecked, so code that sets the toggle itself must also
    // renew the picture and tell the owner.
    connect(m_toggle, &QToolButton::clicked, this, [this] { OnToggleHighlight(); });
}

void CDialogWebViewFindNext::ReloadCaptions()
{
    setWindowTitle(LoadText(6029));
    m_label->setText(LoadText(3999));
    m_previous->setText(LoadText(4274));
    m_next->setText(LoadText(4275));
    m_toggle->setToolTip(LoadText(5047));
    // Room for the not-found line from the start, so it shows whole and the bar does not jump.
    m_status->setMinimumWidth(m_status->fontMetrics().horizontalAdvance(LoadText(4273)));
    // The not-found line is the one text this class puts here, so a non-empty label can simply be
    // set again in the new language.
    if (!m_status->text().isEmpty())
        m_status->setText(LoadText(4273));
}

void CDialogWebViewFindNext::SetSearchText(const QString& text)
{
    // QLineEdit sends textChanged just for a real change; the same text again needs the direct
    // call to start a search.
    if (m_edit->text() == text)
        onTextChanged();
    else
        m_edit->setText(text);
}

QString CDialogWebViewFindNext::SearchText() const
{
    return m_edit->text();
}

QString CDialogWebViewFindNext::StatusText() const
{
    return m_status->text();
}

bool CDialogWebViewFindNext::IsHighlightOn() const
{
    return m_toggle->isChecked();
}

void CDialogWebViewFindNext::EnableButtons(bool on)
{
    m_previous->setEnabled(on);
    m_next->setEnabled(on);
}

void CDialogWebViewFindNext::onTextChanged()
{
    // 1.
    FindBarOwner* o = owner();
    // Done before the empty test below, so the owner also hears about an emptied field and can
    // drop the old words' marks.
    if (o && IsHighlightOn())
        o->FindBarHighlight(true);
    // 2-4.
    m_status->clear();
    if (!o)
        return;
    // No search runs for an empty text: the old find is cleared, and both buttons stay off until a
    // later search reports a match.
    if (m_edit->text().isEmpty()) {
        o->FindBarClear();
        EnableButtons(false);
        return;
    }
    // 5-6.
    search(true);
}

// Callers must have tested owner() first, since it is used here without a check.
void CDialogWebViewFindNext::search(bool select)
{
    // The answer may come after the bar was deleted; the QPointer is null by then and the answer
    // is dropped.
    QPointer<CDialogWebViewFindNext> self(this);
    const QString text = m_edit->text();
    owner()->FindBarSearch(text, false, [self, select](bool found) {
        if (self)
            self->showFound(found, true);
        (void)select;
    });
}

void CDialogWebViewFindNext::showFound(bool found, bool reportMissing)
{
    EnableButtons(found);
    // A late miss can arrive when the user has already emptied the field; an empty text is not
    // reported as missing.
    if (!found && reportMissing && !m_edit->text().isEmpty())
        m_status->setText(LoadText(4273));
    else
        m_status->clear();
}

void CDialogWebViewFindNext::ResetSearch()
{
    if (!owner() || m_edit->text().isEmpty())
        return;
    search(false);
}

void CDialogWebViewFindNext::OnNext()
{
    m_status->clear();
    if (!owner() || m_edit->text().isEmpty())
        return;
    // The engine wraps around the document by itself.
    owner()->FindBarSearch(m_edit->text(), false, {});
}

void CDialogWebViewFindNext::OnPrevious()
{
    m_status->clear();
    if (!owner() || m_edit->text().isEmpty())
        return;
    // As in OnNext, the callback is empty, so the buttons keep their state. An owner must test
    // `done` before calling it, as calling an empty std::function throws.
    owner()->FindBarSearch(m_edit->text(), true, {});
}

void CDialogWebViewFindNext::OnToggleHighlight()
{
    // A checkable button has already flipped when clicked arrives, so IsHighlightOn() gives the
    // new state.
    showTogglePicture();
    if (FindBarOwner* o = owner())
        o->FindBarHighlight(IsHighlightOn());
}

// The toggle itself is left as it was: if it was on, the next text typed into a reopened bar is
// highlighted again.
void CDialogWebViewFindNext::closeBar()
{
    if (FindBarOwner* o = owner()) {
        o->FindBarHighlight(false);
        o->FindBarClear();
    }
}

void CDialogWebViewFindNext::reject()
{
    closeBar();
    QDialog::reject();
}

void CDialogWebViewFindNext::closeEvent(QCloseEvent* e)
{
    // QDialog::closeEvent calls reject() on a visible dialog, so closeBar can run twice for one
    // close, and the owner's two calls must bear repeating.
    closeBar();
    QDialog::closeEvent(e);
}

} // namespace newsviews
