// The browser pane's own parts: the address box's menu and width, Forward via Email handed to
// the frame, printing the page shown, the mode-change states the view advances, and the search
// words and smart search it hands on.
#include "newsviews/smart_search.h"
#include "tests/newsviews/item_view_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QToolBar>
#include <QTest>
#include "core/language_manager.h"
#include "ui/command_bar_combo_boxes.h"
#include "ui/command_bars.h"

namespace {

using itemviewtest::ItemViewTest;
using itemviewtest::settleFor;
using itemviewtest::waitFor;

class BrowserPane : public ItemViewTest {
protected:
    void SetUp() override
    {
        ItemViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(site.write(QStringLiteral("site/pier.html"), "<html><head><title>Pier</title></head><body>pier</body></html>"));
        if (!startServer())
            GTEST_SKIP() << nginx.error().toStdString();
        Item item;
        item.title = QStringLiteral("Pier");
        item.link = url(QStringLiteral("pier.html"));
        item.desc = QStringLiteral("A new pier");
        itemId = insertNews(channelId, item);
        newsviews::CViewWebBrowser::Links links;
        links.viewMode = [this] { return viewMode; };
        links.setViewMode = [this](int m) { viewMode = m; };
        links.modeChangeState = [this] { return modeState; };
        links.setModeChangeState = [this](int s) { modeState = s; };
        browser->SetLinks(links);
    }
    QAction* entry(QMenu& menu, int id)
    {
        for (QAction* a : menu.actions())
            if (a->data().toInt() == id)
                return a;
        return nullptr;
    }
    int itemId = 0;
    int modeState = 0;
};

TEST_F(BrowserPane, AddressMenuForwardingAndModeStates)
{
    // Menu 411: Copy needs a selected part of a text, Paste text on the clipboard.
    QLineEdit* edit = browser->GetAddressBox()->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("http://127.0.0.1/a"));
    edit->deselect();
    QGuiApplication::clipboard()->clear();
    auto menu = browser->BuildAddressMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(entry(*menu, 33086)->isEnabled());
    EXPECT_FALSE(entry(*menu, 33087)->isEnabled());
    edit->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("http://127.0.0.1/b"));
    menu = browser->BuildAddressMenu();
    EXPECT_TRUE(entry(*menu, 33086)->isEnabled());
    EXPECT_TRUE(entry(*menu, 33087)->isEnabled());
    entry(*menu, 33087)->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("http://127.0.0.1/b"));

    // The box takes what the other controls leave; they all still fit.
    browser->FitAddressBox(3000);
    const int wide = browser->GetAddressBox()->maximumWidth();
    EXPECT_GT(wide, 1000);
    browser->FitAddressBox(2500);
    EXPECT_EQ(browser->GetAddressBox()->maximumWidth(), wide - 500);
    browser->FitAddressBox(10); // a narrow pane keeps a usable box
    EXPECT_EQ(browser->GetAddressBox()->maximumWidth(), newsviews::CViewWebBrowser::kMinAddressWidth);

    // Forward via Email is the frame's, and only with a page shown.
    int forwards = 0;
    browser->SetForwardCurrentPage([&] { ++forwards; });
    EXPECT_FALSE(browser->IsCommandEnabled(newsviews::CViewWebBrowser::ID_FORWARD_EMAIL));
    modeState = 5;
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_FULL_PAGE));
    EXPECT_TRUE(browser->IsCommandEnabled(newsviews::CViewWebBrowser::ID_FORWARD_EMAIL));
    browser->OnForwardByEmail();
    EXPECT_EQ(forwards, 1);
    EXPECT_EQ(modeState, 6); // the full page completed

    // The summary moves 3 to 4 once filled.
    modeState = 3;
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_DESCRIPTION));
    ASSERT_TRUE(waitFor([this] { return modeState == 4; }, 5000));
}

// The PDF's text as pdftotext reads it; empty when the tool is missing or the file is no PDF.
QString pdfText(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST_F(BrowserPane, PrintSendsThePageShownToThePrinterTheDialogChose)
{
    if (testsupport::findProgram(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    using Pane = newsviews::CViewWebBrowser;
    QAction* print = browser->GetToolBar()->FindControl(Pane::ID_PRINT);
    ASSERT_NE(print, nullptr);
    EXPECT_FALSE(print->isEnabled()); // nothing shown yet
    const QString pdf = site.path(QStringLiteral("printed.pdf"));
    int dialogs = 0;
    bool accept = false;
    Pane::SetPrintDialogRunner([&](QPrinter& printer, QWidget* parent) {
        ++dialogs;
        EXPECT_EQ(parent, browser);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return accept;
    });
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_DESCRIPTION));
    browser->UpdateCommandStates();
    ASSERT_TRUE(print->isEnabled());

    // Cancelling the dialog prints nothing.
    print->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(browser->IsPrinting());
    settleFor(300);
    EXPECT_FALSE(QFile::exists(pdf));

    accept = true;
    print->trigger();
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(browser->IsPrinting());
    EXPECT_FALSE(print->isEnabled()); // one print at a time
    ASSERT_TRUE(waitFor([&] { return !browser->IsPrinting(); }, 30000));
    EXPECT_TRUE(print->isEnabled());
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Pier"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("A new pier"))) << text.toStdString();
    Pane::SetPrintDialogRunner({});
}

TEST(SearchWords, TheCurrentQueryElseTheFirstWithTheCurrentWords)
{
    using newsviews::ComposeSearchKeywords;
    EXPECT_EQ(ComposeSearchKeywords({QStringLiteral("harbour"), QStringLiteral("first"), {QStringLiteral("x")}}), QStringLiteral("harbour"));
    EXPECT_EQ(ComposeSearchKeywords({QString(), QStringLiteral("first"), {QStringLiteral("pier"), QStringLiteral("tide")}}),
              QStringLiteral("first pier tide"));
    EXPECT_EQ(ComposeSearchKeywords({}), QString());

    QStringList got;
    EXPECT_FALSE(newsviews::RunSmartSearch(QStringLiteral("pier")));
    newsviews::SetSmartSearchSink([&](const QString& text) { got << text; });
    EXPECT_TRUE(newsviews::RunSmartSearch(QStringLiteral("pier")));
    EXPECT_FALSE(newsviews::RunSmartSearch(QStringLiteral("  ")));
    newsviews::SetSmartSearchSink({});
    EXPECT_EQ(got, QStringList{QStringLiteral("pier")});
}

// An address nobody answers shows our own page with the address and a retry; the retry, once the
// server is up, loads the address itself.
using RefusedAddress = ItemViewTest;

TEST_F(RefusedAddress, ShowsOurPageWithTheAddressAndRetryLoadsIt)
{
    ASSERT_TRUE(site.write(QStringLiteral("site/guide.html"), "<html><body>the guide</body></html>"));
    const QString address = url(QStringLiteral("guide.html")); // nothing listens on the port yet
    QComboBox* box = browser->GetAddressBox();
    ASSERT_TRUE(box);
    box->setFocus();
    box->setEditText(address);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return newsviews::IsTemplatePageUrl(view()->LocationUrl(), newsviews::kErrorPage); }));
    ASSERT_TRUE(waitFor([&] { return bodyText().contains(address); }));
    const QString text = bodyText();
    EXPECT_TRUE(text.contains(LoadText(31100)));
    EXPECT_TRUE(text.contains(LoadText(31102)));
    EXPECT_TRUE(text.contains(LoadText(31101)));
    EXPECT_FALSE(text.contains(QStringLiteral("can't be reached")));
    EXPECT_EQ(evalInPage(QStringLiteral("document.title")).toString(), LoadText(31100));
    // The mode stays what it was: the error page is no page of its own.
    EXPECT_EQ(viewMode, 1);
    EXPECT_TRUE(waitFor([&] { return box->currentText() == address; }, 3000)) << box->currentText().toStdString();
    render(QStringLiteral("browser_pane_refused"));

    ASSERT_TRUE(startServer());
    const QVariantList at = evalInPage(QStringLiteral(
        "(function(){var b=document.getElementById('retry').getBoundingClientRect();return [b.left+b.width/2,b.top+b.height/2];})()"))
                                .toList();
    ASSERT_EQ(at.size(), 2);
    QWidget* surface = view()->Browser()->focusProxy();
    ASSERT_TRUE(surface);
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
    ASSERT_TRUE(waitFor([&] { return view()->LocationUrl() == address && bodyText().contains(QStringLiteral("the guide")); }));
    EXPECT_TRUE(accessLog().contains(QStringLiteral("GET /guide.html")));
}

} // namespace
