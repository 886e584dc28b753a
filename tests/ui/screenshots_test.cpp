// Renders every dialog of coreui offscreen into <build>/screenshots/<name>.png, so that a person
// can look at them, and checks each render: not blank, sized, captioned, its texts the language
// pack's and none cut off. Run: ctest -R Screenshots (or test_ui --gtest_filter=*Screenshots.*).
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
#include "tests/support/render_checks.h"

#include <QDir>
#include <QPixmap>

using coreui::CBasicDialog;
using namespace coreuitest;

namespace {

// Creates the folder with any missing parents, and does no harm when it already exists, so callers
// need no setup step. ZEMTU_TEST_BINARY_DIR has to be a string literal, because it is joined to
// the path at compile time.
QString screenshotFolder()
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Saves the dialog's picture, checks it and ends it.
void shoot(QDialog* d, const QString& name, const testsupport::RenderExpect& expect)
{
    // The picture is taken while the dialog is still up, since done() hides it. Ending with -1
    // lets the waiting DoModal return with a code that is neither Accepted (1) nor Rejected (0).
    testsupport::checkRender(d, screenshotFolder(), name, expect);
    d->done(-1);
}

// D selects the dialog class to wait for. The name and the expectation are captured by copy,
// because the callback runs during the later DoModal call, after this function has returned and
// its reference parameters may be gone.
template <class D>
void shootWhenUp(const QString& name, const testsupport::RenderExpect& expect)
{
    whenModal<D>([name, expect](D* d) { shoot(d, name, expect); });
}

// Looks the ids up in the language pack at run time, so expectations follow the loaded pack and
// not wording fixed in the test.
QStringList texts(std::initializer_list<int> ids)
{
    QStringList list;
    for (int id : ids)
        list << LoadText(id);
    return list;
}

// Bundles the caption and the texts that checkRender should look for in the picture.
testsupport::RenderExpect shows(const QString& title, const QStringList& texts)
{
    testsupport::RenderExpect expect;
    expect.title = title;
    expect.texts = texts;
    return expect;
}

} // namespace

TEST(Screenshots, BasicDialog)
{
    // The first four fields go into the box; the last two are what its picture must show, which
    // differs from the input where the box fills in its own texts.
    struct Shot {
        int style;
        QString title, content;
        QList<QPair<int, QString>> radios;
        // The caption and texts the box shows: the ones given, else the pack's for its style.
        QString shownTitle;
        QStringList shownTexts;
    };
    // The placeholder is filled in once here, so the content given to the box and the text
    // expected in it are the same string.
    const QString removal = LoadText(6133).replace(QStringLiteral("%s"), QStringLiteral("https://example.org/"));
    // Styles 0, 3 and 5 get no title and must fall back to the pack's: 6001, 6012 and 4269. Style
    // 5 gets no content either and must still show 4270. The expected buttons vary as well: styles
    // 2 and 3 list both 3001 and 3005, styles 0 and 4 only 3001, and style 7 only 3005. For style
    // 0 only the button text is checked, not its two-line content.
    const QList<Shot> shots = {
        {0, QString(), LoadText(6555) + QLatin1Char('\n') + LoadText(6556), {}, LoadText(6001), texts({3001})},
        {2, LoadText(6003), removal, {}, LoadText(6003), QStringList{removal} + texts({3001, 3005})},
        {3, QString(), QStringLiteral("Choose where to search."), {{4001, QStringLiteral("Web")}, {4002, QStringLiteral("News")}},
         LoadText(6012), QStringList{QStringLiteral("Choose where to search."), QStringLiteral("Web"), QStringLiteral("News")} + texts({3001, 3005})},
        {4, LoadText(6020), QStringLiteral("The account was saved."), {}, LoadText(6020), QStringList{QStringLiteral("The account was saved.")} + texts({3001})},
        {5, QString(), QString(), {}, LoadText(4269), texts({4270})},
        {7, LoadText(6018), LoadText(6131), {}, LoadText(6018), texts({6131, 3005})},
    };
    for (const Shot& s : shots) {
        // A new box for each shot, so no title, content or radio button carries over from the
        // style before.
        CBasicDialog box;
        box.SetStyle(s.style);
        box.SetTitle(s.title);
        box.SetContent(s.content);
        for (const auto& r : s.radios)
            box.AddCustomRadioButton(r.first, r.second);
        testsupport::RenderExpect expect;
        expect.title = s.shownTitle;
        expect.texts = s.shownTexts;
        // The style number goes into the name, so style 2 is saved as basic_dialog_style2 and the
        // shots don't overwrite each other. Registration has to come before DoModal, which blocks
        // until the shot has closed the box.
        shootWhenUp<CBasicDialog>(QStringLiteral("basic_dialog_style%1").arg(s.style), expect);
        box.DoModal();
    }

    CBasicDialog links;
    links.SetStyle(2);
    links.SetTitle(QStringLiteral("Export News Channel"));
    links.SetMainInstruction(QStringLiteral("Export Options"));
    // Adds a button with its own caption under id 3005; the picture must show "All", the caption
    // given here.
    links.AddCustomButton(3005, QStringLiteral("All"));
    links.SetFooter(LoadText(4270));
    testsupport::RenderExpect expect;
    expect.title = QStringLiteral("Export News Channel");
    expect.texts = {QStringLiteral("Export Options"), QStringLiteral("All"), LoadText(4270)};
    shootWhenUp<CBasicDialog>(QStringLiteral("basic_dialog_instruction_footer"), expect);
    links.DoModal();
}

using StoreScreenshots = coreuitest::CredentialStoreTest;

// Works through the dialogs one after another: fill, register the shot, run DoModal, which returns
// once the shot has ended the dialog. The fixture supplies the account store that the accounts
// dialog lists from.
TEST_F(StoreScreenshots, AccountAndProxyDialogs)
{
    coreui::CDialogHttpAuth httpAuth;
    httpAuth.SetUrl(QStringLiteral("https://feeds.example.org/members/private/rss.xml?key=1234567890"));
    shootWhenUp<coreui::CDialogHttpAuth>(QStringLiteral("dialog_http_auth"), shows(LoadText(4244), texts({4245, 4121, 4246, 4247, 4248})));
    httpAuth.DoModal();

    coreui::CAuthenicateDialog member;
    shootWhenUp<coreui::CAuthenicateDialog>(QStringLiteral("authenicate_dialog"), shows(LoadText(4244), texts({4245, 4246, 4247, 4248})));
    member.DoModal();

    // Given a stored login, it hides the box that would save it.
    coreui::CAuthenicateDialog stored(QStringLiteral("ann"), QStringLiteral("secret"));
    // With a login passed in, the expected texts lose 4245 and 4248 compared with the dialog
    // above, and gain this prompt.
    stored.SetPrompt(QStringLiteral("https://example.org/"));
    shootWhenUp<coreui::CAuthenicateDialog>(QStringLiteral("authenicate_dialog_stored"), shows(LoadText(4244), texts({4246, 4247}) + QStringList{QStringLiteral("https://example.org/")}));
    stored.DoModal();

    coreui::CProxyPasswordDialog proxyPassword;
    proxyPassword.SetProxyServerName(QStringLiteral("squid/5.7"));
    proxyPassword.SetUserName(QStringLiteral("ann"));
    shootWhenUp<coreui::CProxyPasswordDialog>(QStringLiteral("proxy_password_dialog"), shows(LoadText(4123), texts({4092, 4246, 4247})));
    proxyPassword.DoModal();

    // One account of each of three types is added before the dialog is built, so its list has rows
    // to draw.
    addAccount(core::AUTH_TYPE_MEMBER, QStringLiteral("member.zemtu.example"), QStringLiteral("ann"), QStringLiteral("x"));
    addAccount(core::AUTH_TYPE_WEB, QStringLiteral("https://example.org/members/"), QStringLiteral("ann@example.org"), QStringLiteral("x"));
    addAccount(core::AUTH_TYPE_PROXY, QStringLiteral("Proxy"), QStringLiteral("proxyuser"), QStringLiteral("x"));
    coreui::CPasswordMaintDialog accounts;
    shootWhenUp<coreui::CPasswordMaintDialog>(QStringLiteral("password_maint_dialog"), shows(LoadText(6020), texts({6021, 3038, 3040, 3008})));
    accounts.DoModal();

    platform::http::ProxySettings settings;
    // 2 | 8 is 10, which ticks both the fixed proxy and automatic detection, so the picture shows
    // the server fields filled in next to a ticked automatic choice.
    settings.flags = 2 | 8;
    settings.server = QStringLiteral("proxy.lan:3128");
    settings.bypass = QStringLiteral("10.*;<local>");
    // Has to come before the dialog below is built, because it is given no values directly and
    // shows the stored settings.
    platform::http::writeProxySettings(settings);
    coreui::CDialogProxySrv01 lan;
    shootWhenUp<coreui::CDialogProxySrv01>(QStringLiteral("dialog_proxy_srv01"), shows(LoadText(4098), texts({4117, 4118, 4119, 4120, 4121, 4134, 4092, 4122, 4101, 4102, 4168, 4103, 4123})));
    lan.DoModal();

    // Opened on its own here and not from the main proxy dialog, so servers, mode and exceptions
    // are passed in through its setters.
    coreui::CDialogProxySrv02 advanced;
    coreui::ProxyServers servers;
    // Only the http and socks servers are given, so the picture shows filled and unfilled rows
    // together.
    servers[coreui::PROXY_HTTP] = {QStringLiteral("proxy.lan"), QStringLiteral("3128")};
    servers[coreui::PROXY_SOCKS] = {QStringLiteral("socks.lan"), QStringLiteral("1080")};
    advanced.SetServers(servers);
    advanced.SetPerProtocol(true);
    advanced.SetExceptions(QStringLiteral("10.*;*.intranet"));
    shootWhenUp<coreui::CDialogProxySrv02>(QStringLiteral("dialog_proxy_srv02"), shows(LoadText(4099), texts({4124, 4126, 4127, 4102, 4128, 4129, 4130, 4125, 4131, 4132})));
    advanced.DoModal();
}

TEST(Screenshots, Splash)
{
    // The splash is not a modal dialog, so there is no callback: it is shown, drawn into an image
    // through Render() and hidden in a straight line.
    ASSERT_TRUE(coreui::CSplashWnd::ShowSplashScreen(nullptr, false));
    // save() returns false when the file can't be written, so this also checks that the picture
    // reached the folder.
    EXPECT_TRUE(coreui::CSplashWnd::Instance()->Render().save(screenshotFolder() + QStringLiteral("/splash.png")));
    coreui::CSplashWnd::HideSplashScreen();
    // Objects released with deleteLater go away only when their DeferredDelete event is delivered.
    // No event loop runs between the two shows, so such events are delivered by hand, before the
    // second splash is created.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(coreui::CSplashWnd::ShowSplashScreen(nullptr, true));
    // Set before rendering, so that the upgrade picture includes the progress.
    coreui::CSplashWnd::SetProgress(423);
    EXPECT_TRUE(coreui::CSplashWnd::Instance()->Render().save(screenshotFolder() + QStringLiteral("/splash_upgrade.png")));
    coreui::CSplashWnd::HideSplashScreen();
    // Delivered once more, so that no pending deletion is left behind when the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
