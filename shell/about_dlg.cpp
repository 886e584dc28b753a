/*
 * Builds the about box and the notice box it can open, and the label that acts as a link in both.
 * Link addresses are formed from the service domain in the settings; without one they are empty
 * and the boxes show a text in place of the web address. A left click reaches Open, which asks the
 * desktop to show the address or, with no address, emits clicked. The notice link takes that
 * second path, and the about box answers the signal with the modal notice.
 */
#include "shell/about_dlg.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/module_version.h"
#include "core/settings.h"
#include "platform/desktop.h"
#include "shell/firstrun/wizard_page.h" // LoadPngResource

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

namespace {

// Joins a path to the service domain. Trailing slashes are dropped because the paths begin with
// one: a domain ending in "//" still gives a single slash before "en/ipr.jsp".
QString underService(const QString& path)
{
    QString domain = core::settings().root.GSRVDOMAIN;
    if (domain.isEmpty())
        return {};
    while (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    return domain + path;
}

} // namespace

QString MakerWebSite() { return underService(QStringLiteral("/")); }
QString MakerSupportPage() { return underService(QStringLiteral("/en/contact/support.jsp")); }
QString MakerIprPage() { return underService(QStringLiteral("/en/ipr.jsp")); }

COpenWebpage::COpenWebpage(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Keeps translated text or an address from being read as markup, which a label would otherwise
    // detect by itself.
    setTextFormat(Qt::PlainText);
    setText(text);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setForegroundRole(QPalette::Link);
    setCursor(Qt::PointingHandCursor);
}

void COpenWebpage::Open()
{
    if (m_url.isEmpty()) {
        emit clicked();
        return;
    }
    if (!platform::desktop::openWebLinkReported(m_url))
        ReportError();
}

void COpenWebpage::ReportError()
{
    core::dialogHost().showBox(1, LoadText(6001), LoadText(6576));
}

void COpenWebpage::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // The position is tested because a press on the label followed by a release elsewhere also
    // ends here; such a click is dropped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Open();
}

CIPRDlg::CIPRDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(LoadText(30891));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(LoadText(30892), this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    layout->addWidget(text);
    // The label shows the address itself; without a service domain it falls back to the text of
    // the window caption.
    m_link = new COpenWebpage(MakerIprPage().isEmpty() ? LoadText(30891) : MakerIprPage(), this);
    m_link->SetURL(MakerIprPage());
    layout->addWidget(m_link);
    m_close = new QPushButton(LoadText(3008), this);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    // 1. The version.
    const QString version = core::GetProgramVersion();
    // 2. The caption formed here is replaced at the end (8).
    setWindowTitle(LoadText(31609).arg(core::ProductTitle()));
    auto* layout = new QVBoxLayout(this);

    // 3. The picture.
    m_picture = new QLabel(this);
    QImage image;
    // Without the picture the label stays empty and the rest of the box is built as usual.
    if (LoadPngResource(366, image, true))
        m_picture->setPixmap(QPixmap::fromImage(image));
    m_picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_picture);

    // 4. The name line, bold.
    m_name = new QLabel(LoadText(31615).arg(LoadText(128), version), this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    layout->addWidget(m_name);

    // 5. The copyright line.
    m_copyright = new QLabel(LoadText(30893), this);
    m_copyright->setTextFormat(Qt::PlainText);
    m_copyright->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_copyright);

    // 6. The two links.
    auto* links = new QHBoxLayout;
    m_webSite = new COpenWebpage(MakerWebSite().isEmpty() ? LoadText(30895) : MakerWebSite(), this);
    m_webSite->SetURL(MakerWebSite());
    m_support = new COpenWebpage(LoadText(30896), this);
    m_support->SetURL(MakerSupportPage());
    // 9. The notice link opens no address of its own: its click reaches the dialog.
    m_ipr = new COpenWebpage(LoadText(30891), this);
    connect(m_ipr, &COpenWebpage::clicked, this, &CAboutDlg::OnIprNotice);
    links->addWidget(m_webSite);
    links->addStretch();
    links->addWidget(m_support);
    links->addStretch();
    links->addWidget(m_ipr);
    layout->addLayout(links);

    // 7. OK.
    auto* ok = new QPushButton(LoadText(3001), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // 8. The caption of the translation.
    setWindowTitle(LoadText(6027));
}

void CAboutDlg::OnIprNotice()
{
    // On the stack: exec returns when the notice is closed, so it is destroyed before its parent,
    // the about box, could delete it.
    CIPRDlg notice(this);
    notice.exec();
}

} // namespace shell
