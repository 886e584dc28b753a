/*
 * Shows one text field in a modal box and turns its content into a title. A click on OK runs OnOK
 * first, and the dialog closes just when that accepts the text; Cancel closes it with 2. OnOK
 * leaves its outcome in m_title and m_confirmed, and DoModal builds its answer from that flag.
 */
#include "newsviews/dialog_rss_rename.h"

#include "core/language_manager.h"
#include "ui/tree_fill.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace coreui {

CDialogRssRename::CDialogRssRename(const QString& title, QWidget* parent) : QDialog(parent), m_title(title)
{
    setObjectName(QStringLiteral("CDialogRssRename"));
    setWindowTitle(LoadText(4222));
    m_label = new QLabel(LoadText(4223), this);
    m_label->setProperty("controlId", 143);
    m_edit = new QLineEdit(m_title, this);
    m_edit->setObjectName(QStringLiteral("edit236"));
    m_edit->setProperty("controlId", 236);
    m_ok = new QPushButton(LoadText(3001), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(LoadText(3005), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_label, 0, 0);
    layout->addWidget(m_edit, 1, 0);
    layout->addLayout(buttons, 2, 0);
    resize(360, sizeHint().height());
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (OnOK())
            done(kConfirmed);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(2); });
    m_edit->setFocus();
}

CDialogRssRename::~CDialogRssRename() = default;

int CDialogRssRename::DoModal()
{
    // Cleared for each run, or a cancelled second run would still count as confirmed.
    m_confirmed = false;
    const int result = exec();
    // Escape ends a QDialog with Rejected, which is 0 like kConfirmed, so a 0 without the flag
    // becomes 2.
    return m_confirmed ? kConfirmed : (result == kConfirmed ? 2 : result);
}

bool CDialogRssRename::OnOK()
{
    // Cut first, then trimmed: leading blanks count against the 80 characters.
    const QString title = TruncateWithEllipsis(m_edit->text(), 80).trimmed();
    if (title.isEmpty()) {
        m_edit->setFocus();
        return false;
    }
    m_title = title;
    m_confirmed = true;
    return true;
}

} // namespace coreui
