// Renders every dialog of coreui offscreen into <build>/screenshots/<name>.png, so that a person
// can look at them. Run: ctest -R Screenshots (or test_coreui --gtest_filter=Screenshots.*).
#include "ui/authenicate_dialog.h"
#include "ui/basic_dialog.h"
#include "ui/dialog_http_auth.h"
#include "ui/dialog_proxy_srv01.h"
#include "ui/dialog_proxy_srv02.h"
#include "newsviews/password_maint_dialog.h"
#include "ui/proxy_password_dialog.h"
#include "ui/splash_wnd.h"
#include "core/language_manager.h"
#include "core/web_request.h"
#include "platform/http.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/store_fixture.h"

#include <QDir>
#include <QPixmap>

using coreui::CBasicDialog;
using namespace coreuitest;

namespace {

QString screenshotFolder()
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Saves the dialog's picture and ends it.
void shoot(QDialog* d, const QString& name)
{
    const QString path = screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(d->grab().save(path)) << path.toStdString();
    d->done(-1);
}

template <class D>
void shootWhenUp(const QString& name)
{
    whenModal<D>([name](D* d) { shoot(d, name); });
}

} // namespace

TEST(Screenshots, BasicDialog)
{
    struct Shot {
        int style;
        QString title, content, instruction, footer;
        QList<QPair<int, QString>> radios;
    };
    const QList<Shot> shots = {
        {0, QString(), LoadText(6555) + QLatin1Char('\n') + LoadText(6556), {}, {}, {}},
        {2, LoadText(6003), LoadText(6133).replace(QStringLiteral("%s"), QStringLiteral("https://example.org/")), {}, {}, {}},
        {3, QString(), QStringLiteral("Choose where to search."), {}, {}, {{4001, QStringLiteral("Web")}, {4002, QStringLiteral("News")}}},
        {4, LoadText(6020), QStringLiteral("The account was saved."), {}, {}, {}},
        {5, QString(), QString(), {}, {}, {}},
        {7, LoadText(6018), LoadText(6131), {}, {}, {}},
    };
    for (const Shot& s : shots) {
        CBasicDialog box;
        box.SetStyle(s.style);
        box.SetTitle(s.title);
        box.SetContent(s.content);
        for (const auto& r : s.radios)
            box.AddCustomRadioButton(r.first, r.second);
        shootWhenUp<CBasicDialog>(QStringLiteral("basic_dialog_style%1").arg(s.style));
        box.DoModal();
    }

    CBasicDialog links;
    links.SetStyle(2);
    links.SetTitle(QStringLiteral("Export News Channel"));
    links.SetMainInstruction(QStringLiteral("Export Options"));
    links.AddCustomButton(3005, QStringLiteral("All"));
    links.SetFooter(LoadText(4270));
    shootWhenUp<CBasicDialog>(QStringLiteral("basic_dialog_instruction_footer"));
    links.DoModal();
}

using StoreScreenshots = coreuitest::CredentialStoreTest;

TEST_F(StoreScreenshots, AccountAndProxyDialogs)
{
    coreui::CDialogHttpAuth httpAuth;
    httpAuth.SetUrl(QStringLiteral("https://feeds.example.org/members/private/rss.xml?key=1234567890"));
    shootWhenUp<coreui::CDialogHttpAuth>(QStringLiteral("dialog_http_auth"));
    httpAuth.DoModal();

    coreui::CAuthenicateDialog member;
    shootWhenUp<coreui::CAuthenicateDialog>(QStringLiteral("authenicate_dialog"));
    member.DoModal();

    coreui::CAuthenicateDialog stored(QStringLiteral("ann"), QStringLiteral("secret"));
    stored.SetPrompt(QStringLiteral("https://example.org/"));
    shootWhenUp<coreui::CAuthenicateDialog>(QStringLiteral("authenicate_dialog_stored"));
    stored.DoModal();

    coreui::CProxyPasswordDialog proxyPassword;
    proxyPassword.SetProxyServerName(QStringLiteral("squid/5.7"));
    proxyPassword.SetUserName(QStringLiteral("ann"));
    shootWhenUp<coreui::CProxyPasswordDialog>(QStringLiteral("proxy_password_dialog"));
    proxyPassword.DoModal();

    addAccount(core::AUTH_TYPE_MEMBER, QStringLiteral("member.zemtu.example"), QStringLiteral("ann"), QStringLiteral("x"));
    addAccount(core::AUTH_TYPE_WEB, QStringLiteral("https://example.org/members/"), QStringLiteral("ann@example.org"), QStringLiteral("x"));
    addAccount(core::AUTH_TYPE_PROXY, QStringLiteral("Proxy"), QStringLiteral("proxyuser"), QStringLiteral("x"));
    coreui::CPasswordMaintDialog accounts;
    shootWhenUp<coreui::CPasswordMaintDialog>(QStringLiteral("password_maint_dialog"));
    accounts.DoModal();

    platform::http::ProxySettings settings;
    settings.flags = 2 | 8;
    settings.server = QStringLiteral("proxy.lan:3128");
    settings.bypass = QStringLiteral("10.*;<local>");
    platform::http::writeProxySettings(settings);
    coreui::CDialogProxySrv01 lan;
    shootWhenUp<coreui::CDialogProxySrv01>(QStringLiteral("dialog_proxy_srv01"));
    lan.DoModal();

    coreui::CDialogProxySrv02 advanced;
    coreui::ProxyServers servers;
    servers[coreui::PROXY_HTTP] = {QStringLiteral("proxy.lan"), QStringLiteral("3128")};
    servers[coreui::PROXY_SOCKS] = {QStringLiteral("socks.lan"), QStringLiteral("1080")};
    advanced.SetServers(servers);
    advanced.SetPerProtocol(true);
    advanced.SetExceptions(QStringLiteral("10.*;*.intranet"));
    shootWhenUp<coreui::CDialogProxySrv02>(QStringLiteral("dialog_proxy_srv02"));
    advanced.DoModal();
}

TEST(Screenshots, Splash)
{
    ASSERT_TRUE(coreui::CSplashWnd::ShowSplashScreen(nullptr, false));
    EXPECT_TRUE(coreui::CSplashWnd::Instance()->Render().save(screenshotFolder() + QStringLiteral("/splash.png")));
    coreui::CSplashWnd::HideSplashScreen();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(coreui::CSplashWnd::ShowSplashScreen(nullptr, true));
    coreui::CSplashWnd::SetProgress(423);
    EXPECT_TRUE(coreui::CSplashWnd::Instance()->Render().save(screenshotFolder() + QStringLiteral("/splash_upgrade.png")));
    coreui::CSplashWnd::HideSplashScreen();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
