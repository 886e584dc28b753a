/*
 * Builds and runs modal message boxes whose icon, buttons and texts follow from a style number. A
 * caller picks the style, then sets texts and buttons, which are only collected until DoModal
 * turns them into widgets and runs the box. Each way of ending it goes through EndDialog, which
 * stores the answer that DoModal returns. Messages arriving through the receiver can move the
 * progress bar, permit closing or close the box. The static helpers at the end wrap the whole
 * sequence into one call on the UI thread.
 */
#include "ui/basic_dialog.h"

#include "core/language_manager.h"
#include "ui/ui_thread.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCommandLinkButton>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace coreui {

namespace {

enum Icon : int { NoIcon = 0, WarningIcon = 1, InformationIcon = 2 };

// The dialog definitions the styles load.
struct Definition {
    const char* name;
    int icon;
    // Starting value of m_allowCancel, which decides whether Escape, the close box and WM_CLOSE
    // may end the box. The progress styles start with false and are released later by a message.
    bool allowCancel;
    int defaultButton;
    bool hiddenOkButton; // the progress definition's own button with the OK id
};

constexpr Definition kAlert{"DialogAlert", WarningIcon, true, 1, false};
constexpr Definition kConfirm{"DialogConfirm", WarningIcon, true, 1, false};
constexpr Definition kInformation{"DialogInformation", InformationIcon, true, 1, false};
constexpr Definition kProgressMarquee{"DialogProgressMarquee", InformationIcon, false,
                                      CBasicDialog::IDOK_BUTTON, true};

// Styles share definitions: 6 looks like the confirm styles 2 and 3, and 5 and 7 are both progress
// boxes. Any other number gives null, which SetStyle handles as a box without icon or default
// button.
const Definition* definitionFor(int style)
{
    switch (style) {
    case 0:
    case 1:
        return &kAlert;
    case 2:
    case 3:
    case 6:
        return &kConfirm;
    case 4:
        return &kInformation;
    case 5:
    case 7:
        return &kProgressMarquee;
    default:
        return nullptr;
    }
}

// The object name is also the key by which button() finds a widget, so naming and lookup must both
// use this function.
QString buttonName(int id)
{
    return QStringLiteral("button_%1").arg(id);
}

} // namespace

CBasicDialog::CBasicDialog(QWidget* parent)
    : QDialog(parent)
    , m_receiver(std::make_unique<platform::Receiver>(
          [this](const platform::Message& m) { return OnMessage(m); }))
{
    setObjectName(QStringLiteral("CBasicDialog"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

CBasicDialog::~CBasicDialog()
{
    // No message may reach a box that is half destroyed.
    m_receiver.reset();
}

// Gives an empty handle once the destructor has released the receiver.
platform::ReceiverHandle CBasicDialog::handle() const
{
    return m_receiver ? m_receiver->handle() : platform::ReceiverHandle();
}

// ---- set-up ----

void CBasicDialog::SetStyle(int style)
{
    // Must run before SetMainInstruction, SetFooter and AddButton, because it clears what they
    // set. Title, content and custom buttons are left alone.
    m_style = style;
    const Definition* def = definitionFor(style);
    m_hasDefinition = def != nullptr;
    m_mainInstruction.clear();
    m_footer.clear();
    m_kitButtons.clear();
    m_kitRadios.clear();
    m_defaultRadio = 0;
    if (!def) {
        // Without a definition there is no button the user could end the box with but the
        // caller's own: Escape and the close box must still work.
        m_icon = NoIcon;
        m_allowCancel = true;
        m_defaultButton = 0;
        return;
    }
    m_icon = def->icon;
    m_allowCancel = def->allowCancel;
    m_defaultButton = def->defaultButton;
    if (def->hiddenOkButton)
        m_kitButtons.append({IDOK_BUTTON, QString(), QString()});
}

void CBasicDialog::SetTitle(const QString& title)
{
    m_title = title;
}

void CBasicDialog::SetContent(const QString& content)
{
    m_content = content;
}

// The entry waits in m_customButtons until BuildButtons, which drops it if its text is empty.
// Using any custom entry replaces the standard OK and Cancel of styles 0, 1, 2 and 4.
void CBasicDialog::AddCustomButton(int id, const QString& text)
{
    m_customButtons.append({id, CControlItemInfo::PushButton, text});
}

// Radio entries become visible in style 3 alone; for the other styles BuildButtons passes over
// them.
void CBasicDialog::AddCustomRadioButton(int id, const QString& text)
{
    m_customButtons.append({id, CControlItemInfo::RadioButton, text});
}

void CBasicDialog::SetMainInstruction(const QString& text)
{
    m_mainInstruction = text;
}

void CBasicDialog::SetFooter(const QString& text)
{
    m_footer = text;
}

// Unlike AddCustomButton this keeps the standard buttons. The entry is stored before BuildButtons
// appends OK and Cancel, so it stands to their left. A non-empty note turns it into a command
// link.
void CBasicDialog::AddButton(int id, const QString& text, const QString& note)
{
    m_kitButtons.append({id, text, note});
}

// ---- building ----

void CBasicDialog::BuildButtons()
{
    if (!m_customButtons.isEmpty())
        m_standardButtons = false;

    // Besides adding the button this makes OK the default, overriding the id that came from the
    // definition.
    auto addOk = [this] {
        m_kitButtons.append({IDOK_BUTTON, LoadText(3001), QString()});
        m_defaultButton = IDOK_BUTTON;
    };
    auto addCancel = [this] { m_kitButtons.append({IDCANCEL_BUTTON, LoadText(3005), QString()}); };

    switch (m_style) {
    case 0:
    case 1:
        if (m_title.isEmpty())
            m_title = LoadText(6001);
        if (m_standardButtons)
            addOk();
        break;
    case 4:
        if (m_standardButtons)
            addOk();
        break;
    case 2:
        if (m_title.isEmpty())
            m_title = LoadText(6005);
        if (m_standardButtons) {
            addOk();
            addCancel();
        }
        break;
    case 3:
        // Style 3 gets OK and Cancel whatever m_standardButtons says, since its custom entries are
        // choices and not answers.
        addOk();
        addCancel();
        if (m_title.isEmpty())
            m_title = LoadText(6012);
        for (const CControlItemInfo& item : std::as_const(m_customButtons)) {
            if (item.kind == CControlItemInfo::RadioButton && !item.text.isEmpty())
                m_kitRadios.append({item.id, item.text});
        }
        // Emptying the list here also discards push buttons given to style 3, as the loop after
        // the switch then finds nothing.
        m_customButtons.clear();
        // The radio with this id starts checked, and it remains the reported choice unless
        // EndDialog finds another one checked.
        m_selectedRadio = kFirstRadioId;
        m_defaultRadio = kFirstRadioId;
        break;
    case 5:
        if (m_title.isEmpty())
            m_title = LoadText(4269);
        if (m_content.isEmpty())
            m_content = LoadText(4270);
        m_marquee = true;
        m_progress = true;
        break;
    case 6:
        break;
    case 7:
        // This Cancel button ends the box through onButton, which does not look at m_allowCancel,
        // so it works while Escape is still refused.
        addCancel();
        m_positionBar = true;
        m_progress = true;
        break;
    default:
        break;
    }

    if (!m_standardButtons) {
        for (const CControlItemInfo& item : std::as_const(m_customButtons)) {
            if (item.kind != CControlItemInfo::PushButton || item.text.isEmpty())
                continue;
            // Style 6 asks with command links: "caption\nnote" is a link with its note.
            const qsizetype cut = m_style == 6 ? item.text.indexOf(QLatin1Char('\n')) : -1;
            // "Save\nKeep a copy" has its cut at 4 and gives the caption "Save" and the note "Keep
            // a copy". A text that starts with the newline has its cut at 0 and stays whole as a
            // plain button.
            if (cut > 0)
                m_kitButtons.append({item.id, item.text.left(cut), item.text.mid(cut + 1)});
            else
                m_kitButtons.append({item.id, item.text, QString()});
        }
        m_customButtons.clear();
    }
}

void CBasicDialog::buildWindow()
{
    // Set so that a second DoModal reuses these widgets and does not add another layout and
    // another set of buttons.
    m_built = true;
    setMinimumWidth(fontMetrics().averageCharWidth() * 56);
    auto* outer = new QVBoxLayout(this);

    auto* body = new QHBoxLayout;
    body->setSpacing(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) * 2);
    if (m_icon != NoIcon) {
        const QStyle::StandardPixmap which =
            m_icon == WarningIcon ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setPixmap(style()->standardIcon(which, nullptr, this).pixmap(size, size));
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        body->addWidget(icon, 0, Qt::AlignTop);
    }

    auto* texts = new QVBoxLayout;
    texts->setSpacing(style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));
    m_instructionLabel = new QLabel(this);
    m_instructionLabel->setObjectName(QStringLiteral("mainInstruction"));
    m_instructionLabel->setTextFormat(Qt::PlainText);
    m_instructionLabel->setWordWrap(true);
    QFont big = m_instructionLabel->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.25);
    m_instructionLabel->setFont(big);
    texts->addWidget(m_instructionLabel);

    // Outside texts (file names, addresses, feed titles) are shown as they are, never as markup.
    m_contentLabel = new QLabel(this);
    m_contentLabel->setObjectName(QStringLiteral("content"));
    m_contentLabel->setTextFormat(Qt::PlainText);
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_contentLabel);

    if (m_marquee || m_positionBar) {
        m_progressBar = new QProgressBar(this);
        m_progressBar->setObjectName(QStringLiteral("progress"));
        m_progressBar->setTextVisible(false);
        if (m_marquee)
            m_progressBar->setRange(0, 0);
        else
            m_progressBar->setRange(0, 100);
        m_progressBar->setValue(0);
        texts->addWidget(m_progressBar);
    }

    if (!m_kitRadios.isEmpty()) {
        // The group makes the radios exclusive and maps them to their ids, which EndDialog reads
        // back with checkedId().
        m_radioGroup = new QButtonGroup(this);
        for (const KitRadio& r : std::as_const(m_kitRadios)) {
            auto* radio = new QRadioButton(r.text, this);
            radio->setObjectName(QStringLiteral("radio_%1").arg(r.id));
            m_radioGroup->addButton(radio, r.id);
            if (r.id == m_defaultRadio)
                radio->setChecked(true);
            texts->addWidget(radio);
        }
    }

    // Buttons with a note are command links in the body; the others form the button row.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const KitButton& b : std::as_const(m_kitButtons)) {
        QPushButton* button = nullptr;
        if (!b.note.isEmpty()) {
            button = new QCommandLinkButton(b.text, b.note, this);
            texts->addWidget(button);
        } else {
            button = new QPushButton(b.text, this);
            row->addWidget(button);
        }
        button->setObjectName(buttonName(b.id));
        // In a dialog push buttons are auto-default unless told otherwise, so the focused one
        // would take over the default mark. Enter is handled in keyPressEvent instead.
        button->setAutoDefault(false);
        // Copied because the lambda outlives the loop variable it would otherwise refer to.
        const int id = b.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { onButton(id); });
        m_buttons.append(button);
        // The button is hidden but stays in m_buttons, so looking up the default id still finds it
        // and Enter does not fall through to another button.
        if (m_progress && id == IDOK_BUTTON)
            button->hide(); // the progress definition's own button is never shown
    }
    texts->addStretch(1);
    body->addLayout(texts, 1);
    outer->addLayout(body, 1);
    outer->addSpacing(style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));
    outer->addLayout(row);

    if (!m_footer.isEmpty()) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        outer->addWidget(line);
        auto* footer = new QHBoxLayout;
        const int small = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        auto* footerIcon = new QLabel(this);
        footerIcon->setPixmap(
            style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(small, small));
        footer->addWidget(footerIcon, 0, Qt::AlignTop);
        auto* footerText = new QLabel(m_footer, this);
        footerText->setObjectName(QStringLiteral("footer"));
        footerText->setTextFormat(Qt::PlainText);
        footerText->setWordWrap(true);
        footer->addWidget(footerText, 1);
        outer->addLayout(footer);
    }

    // A default id without a button gives null here, and the box then simply has no default.
    if (auto* def = qobject_cast<QPushButton*>(button(m_defaultButton)))
        def->setDefault(true);
}

// Returns null for an unknown id. If two buttons share an id, the one built first is found.
QAbstractButton* CBasicDialog::button(int id) const
{
    for (QAbstractButton* b : m_buttons) {
        if (b->objectName() == buttonName(id))
            return b;
    }
    return nullptr;
}

int CBasicDialog::DoModal()
{
    // Buttons, radios and footer are fixed by the first run. Title, content and main instruction
    // are read again by OnInitDialog each time, so they may change between runs.
    if (!m_built) {
        BuildButtons();
        buildWindow();
    }
    OnInitDialog();
    // 255 marks that no answer has been stored. If exec() ends without EndDialog having run, its
    // own return value becomes the result.
    m_result = 255;
    const int answer = exec();
    if (m_result == 255)
        m_result = answer;
    return m_result;
}

// Needs the labels from buildWindow, so it has to come after the building and before exec(). Empty
// texts hide their label and take no room.
bool CBasicDialog::OnInitDialog()
{
    setWindowTitle(m_title);
    m_contentLabel->setText(m_content);
    m_contentLabel->setVisible(!m_content.isEmpty());
    m_instructionLabel->setText(m_mainInstruction);
    m_instructionLabel->setVisible(!m_mainInstruction.isEmpty());
    // The final size must be known before the centring below, which uses half of it.
    adjustSize();

    // Centre over the parent, or on the screen when there is none.
    QRect area;
    if (QWidget* p = parentWidget(); p && p->isVisible())
        area = p->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // A 400 by 200 box in a 1920 by 1080 area at the origin moves to (959, 539) minus (199, 99),
    // which is (760, 440).
    if (area.isValid())
        move(area.center() - rect().center());

    // Focus on the default button, else on the first visible one.
    QAbstractButton* focus = button(m_defaultButton);
    // isHidden() and not isVisible(), because the box is not shown yet and no child counts as
    // visible. In style 7 the default OK is hidden, so the focus goes on to Cancel.
    if (focus && focus->isHidden())
        focus = nullptr;
    for (QAbstractButton* b : std::as_const(m_buttons)) {
        if (!focus && !b->isHidden())
            focus = b;
    }
    if (focus)
        focus->setFocus();
    return true;
}

void CBasicDialog::OnDialogConstructed()
{
    // From here on the box reacts to close requests; before its first showing they are ignored or,
    // for finished work, remembered.
    m_constructed = true;
    if (m_progress) {
        if (QAbstractButton* ok = button(IDOK_BUTTON))
            ok->hide();
    }
    // The marquee runs by itself while the range is empty; the position bar starts at 0.
    if (m_style == 7 && m_progressBar)
        m_progressBar->setValue(m_progressBar->value());
}

// Decides whether a click ends the box: `close` arrives as true, and setting it to false keeps the
// box open.
void CBasicDialog::OnButtonClicked(int id, bool& close)
{
    if (m_progress && id == IDOK_BUTTON)
        close = false;
}

void CBasicDialog::onButton(int id)
{
    bool close = true;
    OnButtonClicked(id, close);
    if (close)
        EndDialog(id);
}

// The result is stored before done(), which hides the box and lets exec() return. The checked
// radio is recorded for every answer, Cancel included, so callers must look at the result first.
void CBasicDialog::EndDialog(int result)
{
    m_result = result;
    if (m_radioGroup && m_radioGroup->checkedId() != -1)
        m_selectedRadio = m_radioGroup->checkedId();
    done(result);
}

// ---- messages ----

platform::MsgResult CBasicDialog::OnMessage(const platform::Message& message)
{
    switch (message.id) {
    case WM_BASICDIALOG_ASK_CLOSE:
        return OnAskClose(message.wParam, message.lParam);
    case WM_BASICDIALOG_SET_PROGRESS:
        return OnSetProgress(message.wParam, message.lParam);
    // Obeys m_allowCancel, so a progress box stays open on this message until closing has been
    // permitted.
    case WM_CLOSE:
        closeByRequest();
        return 0;
    case WM_BASICDIALOG_WORK_FINISHED:
        // Work may finish before the box is on screen. The flag keeps that fact, and showEvent
        // closes the box as soon as it can.
        m_workFinished = true;
        if (m_constructed && isVisible()) {
            m_allowCancel = true;
            closeByRequest();
        }
        return 0;
    default:
        return 0;
    }
}

platform::MsgResult CBasicDialog::OnAskClose(platform::WParam wParam, platform::LParam lParam)
{
    // A box that has not been shown yet leaves the sender's byte untouched, so the sender can tell
    // that its request was not taken up.
    if (wParam != 0 || !m_constructed || lParam == 0)
        return 0;
    // The flag lives with the sender, which waits for this send to return.
    auto* flag = reinterpret_cast<std::uint8_t*>(lParam);
    // Only a 0 becomes 1; a value the sender has already put there is kept. Permission to close is
    // granted in both cases, but the box itself stays open.
    if (*flag == 0)
        *flag = 1;
    m_allowCancel = true;
    return 0;
}

platform::MsgResult CBasicDialog::OnSetProgress(platform::WParam wParam, platform::LParam)
{
    // Only the position bar of style 7 takes values. They are cut to 100 before the conversion to
    // int, so 250 shows as a full bar.
    if (m_progress && m_progressBar && m_style == 7)
        m_progressBar->setValue(int(std::min<platform::WParam>(wParam, 100)));
    return 0;
}

// The visibility test makes a repeated request harmless: EndDialog has hidden the box by then, and
// the stored result is not overwritten.
void CBasicDialog::closeByRequest()
{
    if (m_constructed && isVisible() && m_allowCancel)
        EndDialog(IDCANCEL_RESULT);
}

// ---- window events ----

void CBasicDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Later show events, such as those of a second DoModal, must not repeat the first-time work.
    if (m_constructed)
        return;
    OnDialogConstructed();
    if (m_workFinished) {
        // exec() shows the box before it starts its event loop, so ending the box right here would
        // come too early. The zero timer closes it from inside the loop.
        QTimer::singleShot(0, this, [this] {
            m_allowCancel = true;
            closeByRequest();
        });
    }
}

void CBasicDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QAbstractButton* target = nullptr;
        auto usable = [](QAbstractButton* b) { return b && b->isVisible() && b->isEnabled(); };
        // A focused button of the box wins over the default one. Radios are not in m_buttons, so
        // Enter on a radio presses the default button.
        if (auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
            usable(focused) && m_buttons.contains(focused))
            target = focused;
        else if (QAbstractButton* def = button(m_defaultButton); usable(def))
            target = def;
        // A hidden default button (the progress box's) does nothing.
        if (target)
            target->click();
        event->accept();
        return;
    }
    // Calls QWidget and not QDialog, whose own treatment of Enter and Escape would compete with
    // the rules above.
    QWidget::keyPressEvent(event);
}

void CBasicDialog::closeEvent(QCloseEvent* event)
{
    // The event is refused in each case, because a permitted close goes through EndDialog, which
    // hides the box itself and records the answer.
    event->ignore();
    if (m_allowCancel && isVisible())
        EndDialog(IDCANCEL_RESULT);
}

// Replaces QDialog's version so that Escape respects m_allowCancel and yields IDCANCEL_RESULT.
void CBasicDialog::reject()
{
    if (m_allowCancel && isVisible())
        EndDialog(IDCANCEL_RESULT);
}

// ---- convenience boxes ----

namespace {

// The box is created, run and destroyed inside the function given to callOnUiThread, as Qt widgets
// belong to the UI thread. `setUp` must call SetStyle first, and its captured references are used
// before the answer is returned.
template <class SetUp>
int runBox(SetUp&& setUp)
{
    return callOnUiThread([&] {
        CBasicDialog box;
        setUp(box);
        return box.DoModal();
    });
}

} // namespace

void CBasicDialog::InfoBox(int titleId, int textId)
{
    InfoBox(LoadText(titleId), LoadText(textId));
}

void CBasicDialog::InfoBox(const QString& title, const QString& text)
{
    runBox([&](CBasicDialog& box) {
        box.SetStyle(4);
        box.SetTitle(title);
        box.SetContent(text);
    });
}

// A textId of 0 means no content: the empty string hides the content label and the title stands
// alone.
void CBasicDialog::ErrorBox(int titleId, int textId)
{
    ErrorBox(LoadText(titleId), textId != 0 ? LoadText(textId) : QString());
}

// An empty title is replaced by text 6001 in BuildButtons. The same holds for AlertBox, whereas
// InfoBox leaves an empty title empty.
void CBasicDialog::ErrorBox(const QString& title, const QString& text)
{
    runBox([&](CBasicDialog& box) {
        box.SetStyle(0);
        box.SetTitle(title);
        box.SetContent(text);
    });
}

void CBasicDialog::AlertBox(int titleId, int textId)
{
    AlertBox(LoadText(titleId), LoadText(textId));
}

void CBasicDialog::AlertBox(const QString& title, const QString& text)
{
    runBox([&](CBasicDialog& box) {
        box.SetStyle(1);
        box.SetTitle(title);
        box.SetContent(text);
    });
}

int CBasicDialog::ConfirmBox()
{
    return ConfirmBox(LoadText(4291), LoadText(4295));
}

// Returns the id of the clicked button, or IDCANCEL_RESULT if the box was closed by Escape or its
// close box. An id of 0 leaves out the optional part, and the extra button needs both its id and
// its text.
int CBasicDialog::ConfirmBox(int titleId, const QString& text, int mainInstructionId, int footerId,
                             int extraButtonId, int extraButtonTextId)
{
    return runBox([&](CBasicDialog& box) {
        box.SetStyle(2);
        box.SetTitle(LoadText(titleId));
        box.SetContent(text);
        if (mainInstructionId != 0)
            box.SetMainInstruction(LoadText(mainInstructionId));
        if (footerId != 0)
            box.SetFooter(LoadText(footerId));
        if (extraButtonId != 0 && extraButtonTextId != 0)
            box.AddButton(extraButtonId, LoadText(extraButtonTextId));
    });
}

int CBasicDialog::ConfirmBox(const QString& title, const QString& text)
{
    return runBox([&](CBasicDialog& box) {
        box.SetStyle(2);
        box.SetTitle(title);
        box.SetContent(text);
    });
}

} // namespace coreui
