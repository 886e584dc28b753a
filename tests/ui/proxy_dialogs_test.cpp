/*
 * Drives the two proxy dialogs as a user would, finding their widgets by object name, and compares
 * what they show and store with fixed expectations. A typical test writes settings through
 * platform::http, builds a dialog, registers a callback with whenModal, then calls DoModal, which
 * returns once the callback has ended the dialog. The callback must be registered first, because
 * nothing after DoModal runs while the dialog is up. Locals captured by reference carry what the
 * callback saw out to later checks. The stored settings and accounts are shared state, so a test
 * first writes the settings it depends on.
 */
#include "ui/application_proxy.h"
#include "ui/dialog_proxy_srv01.h"
#include "ui/dialog_proxy_srv02.h"
#include "core/language_manager.h"
#include "core/web_request.h"
#include "platform/http.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/store_fixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace coreui;
using namespace coreuitest;
using platform::http::ProxySettings;

namespace {

// Searches children at every depth, so fields nested in group boxes are found too. The result is
// null when no line edit has that object name, and callers use it at once, so the name must match
// one in the dialog.
QLineEdit* edit(QDialog* d, const char* name)
{
    return d->findChild<QLineEdit*>(QLatin1String(name));
}
QCheckBox* box(QDialog* d, const char* name)
{
    return d->findChild<QCheckBox*>(QLatin1String(name));
}
void click(QDialog* d, const char* name)
{
    d->findChild<QPushButton*>(QLatin1String(name))->click();
}

// Hands over all four fields each time, with an omitted bypass or script as an empty string, so a
// call describes the complete state a test starts from. ASSERT_TRUE needs a function returning
// void and leaves only this helper: after a failed write the calling test is marked failed but
// goes on.
void writeSettings(std::uint32_t flags, const QString& server, const QString& bypass = {}, const QString& script = {})
{
    ProxySettings s;
    s.flags = flags;
    s.server = server;
    s.bypass = bypass;
    s.autoConfigUrl = script;
    ASSERT_TRUE(platform::http::writeProxySettings(s));
}

using ProxyDialogs = CredentialStoreTest;

} // namespace

TEST_F(ProxyDialogs, SettingsOpenAsTheyAreStoredAndGoBackOnOk)
{
    // One round trip: the stored input, an optional change before OK, what the dialog shows on
    // opening, and what must be stored afterwards.
    struct Case {
        const char* name;
        std::uint32_t flags;
        QString server, bypass;
        // Null means OK is pressed with nothing touched.
        std::function<void(QDialog*)> act; // before OK
        QString shownAddress, shownPort, shownExceptions;
        bool perProtocol, localChecked;
        std::uint32_t wantFlags;
        QString wantServer, wantBypass;
    };
    // Even an untouched OK can rewrite the strings. Per-protocol entries each come back closed by
    // a semicolon, and a lone "<local>" returns as ";<local>", since the separator stays when
    // there are no patterns before it; "10.*;<local>" is unchanged. A server without a port, or
    // whose port was cleared, is stored as an empty string while flags stay 2. Unticking useProxy
    // stores flags 1 and no server.
    const QList<Case> cases = {
        {"per protocol", 2, QStringLiteral("http=p1:80;https=p2:443"), {}, nullptr, {}, {}, {}, true, false,
         2, QStringLiteral("http=p1:80;https=p2:443;"), {}},
        {"one server", 2, QStringLiteral("p1:8080"), {}, nullptr, QStringLiteral("p1"), QStringLiteral("8080"), {}, false, false,
         2, QStringLiteral("p1:8080"), {}},
        {"empty port", 2, QStringLiteral("p1:8080"), {}, [](QDialog* d) { edit(d, "port")->clear(); },
         QStringLiteral("p1"), QStringLiteral("8080"), {}, false, false, 2, QString(), {}},
        {"local only", 2, QStringLiteral("p1:1"), QStringLiteral("<local>"), nullptr, QStringLiteral("p1"), QStringLiteral("1"),
         {}, false, true, 2, QStringLiteral("p1:1"), QStringLiteral(";<local>")},
        {"pattern and local", 2, QStringLiteral("p1:1"), QStringLiteral("10.*;<local>"), nullptr, QStringLiteral("p1"),
         QStringLiteral("1"), {}, false, true, 2, QStringLiteral("p1:1"), QStringLiteral("10.*;<local>")},
        {"no proxy: direct", 2, QStringLiteral("p1:1"), {}, [](QDialog* d) { box(d, "useProxy")->setChecked(false); },
         QStringLiteral("p1"), QStringLiteral("1"), {}, false, false, 1, QString(), {}},
        {"server without port", 2, QStringLiteral("proxyhost"), {}, nullptr, QStringLiteral("proxyhost"), QString(), {}, false,
         false, 2, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the dialog is built, so that it opens on this case's values and not on
        // what the previous case stored.
        writeSettings(c.flags, c.server, c.bypass);
        CDialogProxySrv01 dialog;
        QString address, port;
        bool local = false;
        whenModal<CDialogProxySrv01>([&](CDialogProxySrv01* d) {
            // Read before act runs. That is why "empty port" still expects 8080 as the shown port
            // although its act clears the field.
            address = edit(d, "address")->text();
            port = edit(d, "port")->text();
            local = box(d, "bypassLocal")->isChecked();
            // The single address field is usable only when one server serves all protocols; with
            // per-protocol entries it is disabled and, as checked below, empty.
            EXPECT_EQ(edit(d, "address")->isEnabled(), !c.perProtocol);
            if (c.act)
                c.act(d);
            click(d, "ok");
        });
        EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetPerProtocol(), c.perProtocol);
        // A null QString compares equal to an empty one, so QString() matches a field without text
        // here and an empty stored string below.
        EXPECT_EQ(address, c.perProtocol ? QString() : c.shownAddress);
        EXPECT_EQ(port, c.perProtocol ? QString() : c.shownPort);
        EXPECT_EQ(local, c.localChecked);
        const ProxySettings out = platform::http::readProxySettings();
        EXPECT_EQ(out.flags, c.wantFlags);
        EXPECT_EQ(out.server, c.wantServer);
        EXPECT_EQ(out.bypass, c.wantBypass);
    }
}

TEST_F(ProxyDialogs, AutomaticConfigurationFlagsAndScript)
{
    // 4 | 8 is 12: both automatic boxes open ticked and useProxy does not. Unticking useScript
    // takes the 4 away, leaving the 8 expected at the end, and the script address is stored empty
    // although its text was never cleared.
    writeSettings(4 | 8, QString(), QString(), QStringLiteral("http://wpad.test/proxy.pac"));
    CDialogProxySrv01 dialog;
    // Starts false, so the check after DoModal also fails if the callback never ran.
    bool scriptEnabled = false;
    whenModal<CDialogProxySrv01>([&](CDialogProxySrv01* d) {
        EXPECT_TRUE(box(d, "autoDetect")->isChecked());
        EXPECT_TRUE(box(d, "useScript")->isChecked());
        EXPECT_FALSE(box(d, "useProxy")->isChecked());
        EXPECT_FALSE(edit(d, "address")->isEnabled());
        scriptEnabled = edit(d, "scriptAddress")->isEnabled();
        EXPECT_EQ(edit(d, "scriptAddress")->text(), QStringLiteral("http://wpad.test/proxy.pac"));
        box(d, "useScript")->setChecked(false);
        // The field follows its check box immediately, without waiting for OK.
        EXPECT_FALSE(edit(d, "scriptAddress")->isEnabled());
        click(d, "ok");
    });
    dialog.DoModal();
    EXPECT_TRUE(scriptEnabled);
    const ProxySettings out = platform::http::readProxySettings();
    EXPECT_EQ(out.flags, 8u);
    EXPECT_EQ(out.autoConfigUrl, QString());
}

TEST_F(ProxyDialogs, AutomaticConfigurationSaysItMeansTheEnvironmentsProxy)
{
    writeSettings(8, QString());
    CDialogProxySrv01 dialog;
    whenModal<CDialogProxySrv01>([&](CDialogProxySrv01* d) {
        auto* note = d->findChild<QLabel*>(QStringLiteral("environmentNote"));
        ASSERT_NE(note, nullptr);
        // A child widget counts as visible only while its window is shown, so this has to be
        // checked inside the callback.
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), LoadText(4134));
        EXPECT_TRUE(note->text().contains(QLatin1String("http_proxy")));
        // In the automatic configuration box, beside the two choices it explains.
        auto* group = qobject_cast<QGroupBox*>(note->parentWidget());
        // The cast gives null for a parent that is no group box, so this checks the kind of parent
        // as well as its presence.
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), LoadText(4117));
        EXPECT_EQ(box(d, "autoDetect")->parentWidget(), group);
        click(d, "cancel");
    });
    dialog.DoModal();
}

TEST_F(ProxyDialogs, EnterConfirmsOnceWithOneLocalEntry)
{
    writeSettings(2, QStringLiteral("p1:3128"), QStringLiteral("<local>"));
    CDialogProxySrv01 dialog;
    // The second Return is sent only if the first left the dialog open. The stored bypass must
    // then hold a single "<local>": a confirmation that appended the entry twice would show in the
    // string.
    whenModal<CDialogProxySrv01>([&](CDialogProxySrv01* d) {
        edit(d, "address")->setFocus();
        pressKey(d, Qt::Key_Return);
        if (d->isVisible())
            pressKey(d, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_EQ(platform::http::readProxySettings().bypass, QStringLiteral(";<local>"));
}

TEST_F(ProxyDialogs, AdvancedWithoutHttpServerClearsTheOthersFirst)
{
    // There are entries for https and ftp but none for http, which is the condition under which
    // the advanced dialog opens with its four address fields blank.
    writeSettings(2, QStringLiteral("https=p2:443;ftp=p3:21"));
    CDialogProxySrv01 dialog;
    QList<QString> shown;
    whenModal<CDialogProxySrv01>([&](CDialogProxySrv01* d) {
        // Registered from inside the outer callback and before the click, because clicking
        // "advanced" returns only after the inner dialog has closed.
        whenModal<CDialogProxySrv02>([&](CDialogProxySrv02* a) {
            for (const char* n : {"httpAddress", "secureAddress", "ftpAddress", "socksAddress"})
                shown << edit(a, n)->text();
            EXPECT_FALSE(box(a, "sameForAll")->isChecked());
            click(a, "cancel");
        });
        click(d, "advanced");
        click(d, "cancel");
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
    // Four empty strings, not an empty list: had the inner callback never run, the list would have
    // no entries and the comparison would fail.
    EXPECT_EQ(shown, (QList<QString>{QString(), QString(), QString(), QString()}));
    EXPECT_EQ(platform::http::readProxySettings().server, QStringLiteral("https=p2:443;ftp=p3:21")); // Cancel wrote nothing
}

TEST_F(ProxyDialogs, SameServerForAllInAdvancedBecomesOneServer)
{
    writeSettings(2, QStringLiteral("http=p1:80;https=p2:443"), QStringLiteral("<local>"));
    CDialogProxySrv01 dialog;
    QString address, port;
    whenModal<CDialogProxySrv01>([&](CDialogProxySrv01* d) {
        whenModal<CDialogProxySrv02>([&](CDialogProxySrv02* a) {
            EXPECT_EQ(edit(a, "secureAddress")->text(), QStringLiteral("p2"));
            // The stored bypass is "<local>", yet the exceptions box is empty: that entry is kept
            // apart from the patterns. On OK the two are joined again, so "*.lan" typed here ends
            // up as "*.lan;<local>".
            EXPECT_EQ(a->findChild<QPlainTextEdit*>(QStringLiteral("exceptions"))->toPlainText(), QString());
            // Ticking this makes the http server stand for all protocols, so the https field is
            // disabled and p2:443 is dropped from the result.
            box(a, "sameForAll")->setChecked(true);
            EXPECT_FALSE(edit(a, "secureAddress")->isEnabled());
            a->findChild<QPlainTextEdit*>(QStringLiteral("exceptions"))->setPlainText(QStringLiteral("*.lan"));
            click(a, "ok");
        });
        click(d, "advanced");
        // Read after the inner OK but before the outer one: the main dialog has already taken over
        // p1 and 80 and enabled its address field. It then stores "p1:80" without the "http="
        // prefix.
        address = edit(d, "address")->text();
        port = edit(d, "port")->text();
        EXPECT_TRUE(edit(d, "address")->isEnabled());
        click(d, "ok");
    });
    dialog.DoModal();
    EXPECT_EQ(address, QStringLiteral("p1"));
    EXPECT_EQ(port, QStringLiteral("80"));
    const ProxySettings out = platform::http::readProxySettings();
    EXPECT_EQ(out.server, QStringLiteral("p1:80"));
    EXPECT_EQ(out.bypass, QStringLiteral("*.lan;<local>"));
}

TEST_F(ProxyDialogs, ProxyAccountIsShownMaskedAndAnEmptyUserKeepsIt)
{
    writeSettings(2, QStringLiteral("p1:3128"));
    {
        // Stores the login that the dialog should show. The block ends the request object before
        // the dialog is built.
        core::CWebRequest r(true);
        ASSERT_TRUE(r.SetProxyCredentials(-1, QStringLiteral("puser"), QStringLiteral("ppass"), QString()));
    }
    // Edited: the new login is stored under the same account.
    CDialogProxySrv01 dialog;
    whenModal<CDialogProxySrv01>([&](CDialogProxySrv01* d) {
        EXPECT_EQ(edit(d, "proxyUser")->text(), QStringLiteral("puser"));
        // Password mode masks only what is drawn; text() still returns the real characters, so the
        // next check can compare them.
        EXPECT_EQ(edit(d, "proxyPassword")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit(d, "proxyPassword")->text(), QStringLiteral("ppass"));
        edit(d, "proxyPassword")->setText(QStringLiteral("changed"));
        click(d, "ok");
    });
    dialog.DoModal();
    const int id = dialog.GetProxyAccountId();
    EXPECT_GT(id, 0);
    EXPECT_EQ(account(id).password, QStringLiteral("changed"));

    CDialogProxySrv01 second;
    whenModal<CDialogProxySrv01>([&](CDialogProxySrv01* d) {
        // A user name of blanks only counts as empty. OK must then leave the account with its old
        // name and add no second one.
        edit(d, "proxyUser")->setText(QStringLiteral("  "));
        click(d, "ok");
    });
    second.DoModal();
    EXPECT_EQ(account(id).userName, QStringLiteral("puser"));
    EXPECT_EQ(allAccounts().size(), 1);
}

TEST_F(ProxyDialogs, RequestsAndQtNetworkingUseTheNewSettingsAtOnce)
{
    InstallApplicationProxy();
    writeSettings(1, QString());
    RefreshApplicationProxy();
    // The same query is asked again after the dialog closes, so a different answer can come only
    // from the changed settings.
    const QNetworkProxyQuery query(QUrl(QStringLiteral("http://feeds.example/rss")));
    EXPECT_EQ(QNetworkProxyFactory::proxyForQuery(query).first().type(), QNetworkProxy::NoProxy);

    CDialogProxySrv01 dialog;
    whenModal<CDialogProxySrv01>([&](CDialogProxySrv01* d) {
        box(d, "useProxy")->setChecked(true);
        edit(d, "address")->setText(QStringLiteral("127.0.0.9"));
        edit(d, "port")->setText(QStringLiteral("3128"));
        click(d, "ok");
    });
    // No RefreshApplicationProxy call follows: pressing OK alone must make the new proxy reach
    // both Qt and new requests.
    dialog.DoModal();
    const QNetworkProxy viaQt = QNetworkProxyFactory::proxyForQuery(query).first();
    EXPECT_EQ(viaQt.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(viaQt.hostName(), QStringLiteral("127.0.0.9"));
    EXPECT_EQ(viaQt.port(), 3128);
    core::CWebRequest request(true);
    EXPECT_TRUE(request.IsProxyInUse());

    EXPECT_EQ(ProxyFromAddress(QStringLiteral("socks5://h:1080")).type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(ProxyFromAddress(QString()).type(), QNetworkProxy::NoProxy);
    // Qt's application proxy applies to the whole process, so direct access is restored for the
    // tests that run afterwards.
    writeSettings(1, QString());
    RefreshApplicationProxy();
}
