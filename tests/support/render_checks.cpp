/*
 * Checks whether a shown widget can be read on the screen and describes what is wrong in lines of
 * text. renderFaults() grabs a picture, looks at blankness, size and caption, then walks the
 * visible child widgets and hands labels, buttons, group boxes and combo boxes to a check of their
 * own. The checks share a list of faults, and most also add to a list of the texts that show. The
 * expected texts are looked up in that second list once the walk is over. checkRender() saves the
 * picture as well and turns each fault into a test failure.
 */
#include "tests/support/render_checks.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>

namespace testsupport {

namespace {

QString plainText(const QString& text, Qt::TextFormat format)
{
    // For AutoText a QLabel makes the same guess, so what gets measured is the visible text and
    // not the markup.
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument doc;
        doc.setHtml(text);
        return doc.toPlainText();
    }
    return text;
}

// A mnemonic '&' takes no room; "&&" shows one '&'.
QString withoutMnemonic(QString text)
{
    // The doubled sign is parked as a control character first, or the removal of single ones would
    // take it too: "&Save && Quit" ends as "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString nameOf(const QWidget* w)
{
    // Gives "QLabel#status" for a named widget. A nameless one is placed by its parent instead, as
    // in "QLabel in QDialog#about".
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    else if (const QWidget* parent = w->parentWidget())
        name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className()) +
                (parent->objectName().isEmpty() ? QString() : QLatin1Char('#') + parent->objectName());
    return name;
}

// Whether w's area is meant to scroll or slide: a scroll area's contents may be larger than it.
bool insideScrolledArea(const QWidget* w)
{
    // The search starts at the parent, so a scroll area that itself sticks out is still reported
    // unless another one holds it.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

int widestLine(const QFontMetrics& fm, const QString& text)
{
    // Text breaks only at its newlines here, so the longest line decides the width needed.
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

void checkLabel(const QLabel* label, bool allowEmpty, QStringList& faults, QStringList& shown)
{
    // A label with a picture or a movie has no text to measure.
    if (label->pixmap().isNull() == false || label->movie())
        return;
    const QString text = plainText(label->text(), label->textFormat()).trimmed();
    if (text.isEmpty()) {
        if (!allowEmpty)
            faults << QStringLiteral("%1: empty label").arg(nameOf(label));
        return;
    }
    shown << withoutMnemonic(text);
    const QRect room = label->contentsRect();
    // Wrapped text adapts to the width and grows downwards, so the height is what can run short:
    // needing 48 px at the present width and having 32 is a fault.
    if (label->wordWrap()) {
        if (label->heightForWidth(label->width()) > label->height())
            faults << QStringLiteral("%1 \"%2\": wrapped text needs %3 px of height, has %4")
                          .arg(nameOf(label), text)
                          .arg(label->heightForWidth(label->width()))
                          .arg(label->height());
        return;
    }
    // The margin counts on both sides. An unset indent is -1, which max() turns into 0: a text of
    // 80 px with margin 2 and no indent needs 84.
    const int needed = widestLine(label->fontMetrics(), withoutMnemonic(text)) + 2 * label->margin() +
                       std::max(0, label->indent());
    if (needed > room.width())
        faults << QStringLiteral("%1 \"%2\": text needs %3 px, has %4").arg(nameOf(label), text).arg(needed).arg(room.width());
}

void checkButton(const QAbstractButton* button, bool captioned, bool allowEmpty, QStringList& faults, QStringList& shown)
{
    const QString text = withoutMnemonic(button->text()).trimmed();
    if (text.isEmpty()) {
        // A box may take its caption from a label beside it (one that wraps).
        if (button->icon().isNull() && !captioned && !allowEmpty)
            faults << QStringLiteral("%1: button without text or icon").arg(nameOf(button));
        return;
    }
    // The text is noted before it is measured, so one that is cut off gives a size fault and not a
    // missing text as well.
    shown << text;
    int needed = widestLine(button->fontMetrics(), text);
    // The 4 px are an allowance for the gap between icon and text.
    if (!button->icon().isNull())
        needed += button->iconSize().width() + 4;
    // The room for the indicator and its spacing differs between styles, so the button's own style
    // is asked.
    const QStyle* style = button->style();
    if (qobject_cast<const QCheckBox*>(button))
        needed += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                  style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    else if (qobject_cast<const QRadioButton*>(button))
        needed += style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
                  style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
    else if (qobject_cast<const QPushButton*>(button))
        needed += 4;
    if (needed > button->width())
        faults << QStringLiteral("%1 \"%2\": text needs %3 px, has %4").arg(nameOf(button), text).arg(needed).arg(button->width());
    // Each line takes a full font height: three lines at 15 px need 45.
    const int lines = text.count(QLatin1Char('\n')) + 1;
    if (button->fontMetrics().height() * lines > button->height())
        faults << QStringLiteral("%1 \"%2\": text needs %3 px of height, has %4")
                      .arg(nameOf(button), text)
                      .arg(button->fontMetrics().height() * lines)
                      .arg(button->height());
}

void checkGroupBox(const QGroupBox* box, QStringList& faults, QStringList& shown)
{
    const QString title = withoutMnemonic(box->title()).trimmed();
    if (title.isEmpty())
        return; // a plain frame
    shown << title;
    // The 8 px are an allowance around the title; a checkable box also needs room for its
    // indicator.
    int needed = box->fontMetrics().horizontalAdvance(title) + 8;
    if (box->isCheckable())
        needed += box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
    if (needed > box->width())
        faults << QStringLiteral("%1 \"%2\": title needs %3 px, has %4").arg(nameOf(box), title).arg(needed).arg(box->width());
}

// Takes no list of shown texts, so a text that is only visible in a combo box does not satisfy an
// expected text.
void checkComboBox(const QComboBox* combo, QStringList& faults)
{
    const QString text = combo->currentText();
    if (combo->isEditable() || text.isEmpty())
        return; // an edit scrolls its text
    // The option is filled in by hand because QComboBox keeps its own initStyleOption() protected.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    // The style takes off the arrow and the frame. Measuring against the full width of the box
    // would let cut-off texts pass.
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    int needed = combo->fontMetrics().horizontalAdvance(text);
    if (!combo->itemIcon(combo->currentIndex()).isNull())
        needed += combo->iconSize().width() + 4;
    if (needed > field.width())
        faults << QStringLiteral("%1 \"%2\": text needs %3 px, has %4").arg(nameOf(combo), text).arg(needed).arg(field.width());
}

} // namespace

QStringList renderFaults(QWidget* w, const RenderExpect& expect)
{
    QStringList faults;
    // A widget that is not shown gives this one fault and no others, since its layout may not have
    // been settled yet.
    if (!w->isVisible())
        return {QStringLiteral("%1 is not shown").arg(nameOf(w))};

    // Not blank: a picture of one colour shows nothing.
    const QImage picture = w->grab().toImage();
    // Every second pixel in both directions is compared with the first one. A null picture has
    // height 0, so the loop does not run and it is reported as blank.
    bool oneColour = true;
    const QRgb first = picture.isNull() ? 0 : picture.pixel(0, 0);
    for (int y = 0; y < picture.height() && oneColour; y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            if (picture.pixel(x, y) != first) {
                // The break leaves only the inner loop; the cleared flag ends the outer one.
                oneColour = false;
                break;
            }
    if (oneColour)
        faults << QStringLiteral("%1: the picture is blank").arg(nameOf(w));

    // Its size: the one the code sets, else not collapsed and within a small screen.
    if (expect.size.isValid()) {
        // An expected size has to match exactly, and it also switches off the limits and the
        // layout check below.
        if (w->size() != expect.size)
            faults << QStringLiteral("%1: size %2x%3, expected %4x%5")
                          .arg(nameOf(w))
                          .arg(w->width())
                          .arg(w->height())
                          .arg(expect.size.width())
                          .arg(expect.size.height());
    } else if (w->width() < 100 || w->height() < 40 || w->width() > 1024 || w->height() > 768) {
        // The limits themselves pass: a width of 100 or 1024 is accepted, 99 or 1025 is not.
        faults << QStringLiteral("%1: size %2x%3 is collapsed or larger than 1024x768").arg(nameOf(w)).arg(w->width()).arg(w->height());
    }
    // boundedTo() takes the smaller value of each dimension, so the result equals the hint only if
    // both dimensions reach it: 300x80 against a hint of 200x100 gives 200x80, which is a fault.
    if (w->isWindow() && w->size().boundedTo(w->minimumSizeHint()) != w->minimumSizeHint() &&
        w->minimumSizeHint().isValid() && !expect.size.isValid())
        faults << QStringLiteral("%1: size %2x%3 is below what its layout needs (%4x%5)")
                      .arg(nameOf(w))
                      .arg(w->width())
                      .arg(w->height())
                      .arg(w->minimumSizeHint().width())
                      .arg(w->minimumSizeHint().height());

    // An empty expected title accepts any caption that is not blank.
    if (expect.needsTitle) {
        const QString title = w->windowTitle();
        if (title.trimmed().isEmpty())
            faults << QStringLiteral("%1: no caption").arg(nameOf(w));
        else if (!expect.title.isEmpty() && title != expect.title)
            faults << QStringLiteral("%1: caption \"%2\", expected \"%3\"").arg(nameOf(w), title, expect.title);
    }

    QStringList shown;
    // findChildren() goes down through all levels, so nested widgets are checked as well as direct
    // children.
    const QList<QWidget*> children = w->findChildren<QWidget*>();
    // Gathered before the walk, because a box may come up earlier than the label that names it.
    // Hidden or empty labels do not count as captions.
    QSet<const QWidget*> buddies;
    for (const QLabel* label : w->findChildren<QLabel*>())
        if (label->buddy() && label->isVisibleTo(w) && !label->text().trimmed().isEmpty())
            buddies.insert(label->buddy());
    for (QWidget* child : children) {
        // isVisibleTo() leaves out what is hidden inside w, such as the pages of a tab widget that
        // are not in front. A child that is a window of its own does not have to fit its parent.
        if (!child->isVisibleTo(w) || child->isWindow())
            continue;
        if (auto* label = qobject_cast<QLabel*>(child))
            checkLabel(label, expect.allowEmptyTexts, faults, shown);
        else if (auto* button = qobject_cast<QAbstractButton*>(child))
            checkButton(button, buddies.contains(button), expect.allowEmptyTexts, faults, shown);
        else if (auto* box = qobject_cast<QGroupBox*>(child))
            checkGroupBox(box, faults, shown);
        else if (auto* combo = qobject_cast<QComboBox*>(child))
            checkComboBox(combo, faults);
        else if (auto* tabs = qobject_cast<QTabBar*>(child))
            for (int i = 0; i < tabs->count(); ++i)
                shown << withoutMnemonic(tabs->tabText(i));
        // A child lies inside its parent, unless the parent scrolls it.
        // The main window parks the tab bars of its dock areas that it does not use out of sight.
        const QWidget* parent = child->parentWidget();
        const bool parked = qobject_cast<QTabBar*>(child) && qobject_cast<const QMainWindow*>(parent);
        // geometry() is in the parent's coordinates, and so is its rect(), which starts at 0,0. A
        // child at x 90 with a width of 20 sticks out of a parent 100 px wide.
        if (parent && !parked && !insideScrolledArea(child) && !parent->rect().contains(child->geometry()))
            faults << QStringLiteral("%1 (%2,%3 %4x%5) lies outside its parent %6 (%7x%8)")
                          .arg(nameOf(child))
                          .arg(child->x())
                          .arg(child->y())
                          .arg(child->width())
                          .arg(child->height())
                          .arg(nameOf(parent))
                          .arg(parent->width())
                          .arg(parent->height());
    }
    for (const QString& text : expect.texts) {
        // The expected text is stripped in the same way as the shown ones. It then has to equal a
        // whole entry; being part of a longer label is not enough.
        const QString wanted = withoutMnemonic(text).trimmed();
        if (!shown.contains(wanted))
            faults << QStringLiteral("%1: the text \"%2\" does not show (shown: %3)")
                          .arg(nameOf(w), wanted, shown.join(QStringLiteral(" | ")));
    }
    return faults;
}

void checkRender(QWidget* w, const QString& folder, const QString& name, const RenderExpect& expect)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // The picture is saved before the checks and a failed save does not end the test, so faults
    // are still reported.
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
    // ADD_FAILURE() does not stop the test, so one run reports all faults that were found.
    for (const QString& fault : renderFaults(w, expect))
        ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
}

} // namespace testsupport
