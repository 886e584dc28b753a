// The about box (name, version, picture, copyright, the maker's web site and support page) and
// the intellectual-property notice it opens, with the program's hyperlink control.
#pragma once

#include <QDialog>
#include <QLabel>

class QPushButton;

namespace shell {

// A link that opens its address with the desktop's browser; without an address a click only
// reaches its owner. A failure to open shows the alert of ReportError.
class COpenWebpage : public QLabel {
    Q_OBJECT

public:
    explicit COpenWebpage(const QString& text, QWidget* parent = nullptr);
    void SetURL(const QString& url) { m_url = url; }
    const QString& URL() const { return m_url; }
    // The click: opens the address (or only tells the owner when there is none).
    void Open();
    // Error 6001 with text 6576: no program opens web addresses.
    static void ReportError();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_url;
};

// The addresses the boxes link to, under the service domain; empty without one.
QString MakerWebSite();
QString MakerSupportPage();
QString MakerIprPage();

class CIPRDlg : public QDialog {
    Q_OBJECT

public:
    explicit CIPRDlg(QWidget* parent = nullptr);
    COpenWebpage* Link() const { return m_link; }
    QPushButton* CloseButton() const { return m_close; }

private:
    COpenWebpage* m_link = nullptr; // 1198
    QPushButton* m_close = nullptr;  // 1
};

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QLabel* NameLine() const { return m_name; }
    COpenWebpage* WebSiteLink() const { return m_webSite; }
    COpenWebpage* SupportLink() const { return m_support; }
    COpenWebpage* IprLink() const { return m_ipr; }
    // The click on "IPR Notice": the notice, modally.
    void OnIprNotice();

private:
    QLabel* m_picture = nullptr;   // 1059
    QLabel* m_copyright = nullptr; // 1044
    QLabel* m_name = nullptr;      // 1045
    COpenWebpage* m_webSite = nullptr; // 1042
    COpenWebpage* m_support = nullptr; // 1043
    COpenWebpage* m_ipr = nullptr;     // 1197
};

} // namespace shell
