// The command-bar combo boxes: filter list additions, the address box and the input combo.
#include "ui/combo_input.h"
#include "ui/command_bar_combo_boxes.h"
#include "tests/ui/ui_fixtures.h"

#include <QAbstractItemView>
#include <QLineEdit>

using namespace shell;
using namespace shelltest;

namespace {

// The browser pane's web view as the address box sees it.
class FakeWebView : public AddressBoxWebView {
public:
    explicit FakeWebView(QList<QString>& events) : m_events(events), m_pane([this](const platform::Message& m) {
        m_events.append(QStringLiteral("pane %1").arg(m.id));
        return 1;
    })
    {
    }
    void MarkNavigatingOnOwnBehalf() override { m_events.append(QStringLiteral("mark")); }
    platform::ReceiverHandle ReportTarget() const override { return m_pane.handle(); }

private:
    QList<QString>& m_events;
    platform::Receiver m_pane;
};

class CViewWebBrowser : public CCommandBarsView {
    Q_OBJECT
public:
    CComboUrlAddress* address = nullptr;
    void CreateCommandBars() override
    {
        CommandBar* bar = GetCommandBars()->Add(QStringLiteral("Browser"), Qt::TopToolBarArea, 144, BAR_DARK_PANE);
        bar->AddButton(CComboUrlAddress::ID_BUTTON_HIDDEN_ON_EDIT, QStringLiteral("Refresh"));
        bar->AddButton(CComboUrlAddress::ID_BUTTON_SHOWN_ON_EDIT, QStringLiteral("Go"))->setVisible(false);
        address = new CComboUrlAddress(32846);
        address->SetPane(this);
        bar->AddWidgetControl(32846, address, TAG_ADDRESS_BOX);
    }
};

// A list pane's filter bar: the filter box and its start button.
class CFilterPane : public CCommandBarsView {
    Q_OBJECT
public:
    CComboFilterRss* filter = nullptr;
    void CreateCommandBars() override
    {
        CommandBar* bar = GetCommandBars()->Add(QStringLiteral("Filter"), Qt::TopToolBarArea, 145, BAR_DARK_PANE);
        filter = new CComboFilterRss(32883);
        bar->AddWidgetControl(32883, filter);
        bar->AddButton(32884, QStringLiteral("Start"));
    }
};

} // namespace

TEST(ComboBoxes, AddItemIfAbsentIgnoresLetterCase)
{
    CComboFilterRss filter(32951);
    EXPECT_TRUE(AddComboBoxItemIfAbsent(QStringLiteral("Climate"), &filter));
    EXPECT_FALSE(AddComboBoxItemIfAbsent(QStringLiteral("climate"), &filter));
    EXPECT_FALSE(AddComboBoxItemIfAbsent(QStringLiteral("CLIMATE"), &filter));
    EXPECT_TRUE(AddComboBoxItemIfAbsent(QStringLiteral("Climate change"), &filter));
    EXPECT_EQ(filter.count(), 2);
    EXPECT_EQ(filter.itemText(1), QStringLiteral("Climate change")); // appended at the end
    EXPECT_FALSE(AddComboBoxItemIfAbsent(QStringLiteral("x"), nullptr));
}

TEST(ComboBoxes, EnterInTheAddressBoxDisablesFeedDetectionBeforeNavigating)
{
    CViewWebBrowser pane;
    pane.CreateCommandBars();
    QList<QString> events;
    FakeWebView web(events);
    pane.address->SetWebView(&web);
    QObject::connect(pane.GetCommandBars(), &CommandBars::commandExecuted,
                     [&](int id) { events.append(QStringLiteral("run %1").arg(id)); });
    pane.show();
    pane.address->lineEdit()->setFocus();
    QTest::keyClick(pane.address, Qt::Key_Return);
    EXPECT_EQ(events, (QList<QString>{QStringLiteral("mark"), QStringLiteral("pane 5139"), QStringLiteral("run 32846")}));

    // Picking from the list: the command first, then the mark.
    events.clear();
    pane.address->addItem(QStringLiteral("https://example.org/"));
    emit pane.address->activated(0);
    EXPECT_EQ(events, (QList<QString>{QStringLiteral("run 32846"), QStringLiteral("mark"), QStringLiteral("pane 5139")}));

    // Without a web view only the command runs.
    events.clear();
    pane.address->SetWebView(nullptr);
    QTest::keyClick(pane.address, Qt::Key_Enter);
    EXPECT_EQ(events, QList<QString>{QStringLiteral("run 32846")});
}

// Typed keys reach the box itself (its edit part hands the focus to it): Enter runs the
// box's command once, through the command bars, with the typed text in the box.
TEST(ComboBoxes, EnterTypedIntoAFilterBoxRunsItsCommandOnce)
{
    QStringList runs;
    CFilterPane pane;
    pane.CreateCommandBars();
    QObject::connect(pane.GetCommandBars(), &CommandBars::commandExecuted,
                     [&](int id) { runs << QString::number(id) + QLatin1Char(' ') + pane.filter->currentText(); });
    AddComboBoxItemIfAbsent(QStringLiteral("weather"), pane.filter); // a remembered filter text
    pane.filter->setCurrentIndex(-1);
    pane.show();
    QApplication::setActiveWindow(&pane);
    pane.filter->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), pane.filter);

    QTest::keyClicks(pane.filter, QStringLiteral("climate"));
    EXPECT_TRUE(runs.isEmpty()); // typing alone filters nothing
    QTest::keyClick(pane.filter, Qt::Key_Return);
    EXPECT_EQ(runs, QStringList{QStringLiteral("32883 climate")});

    // Enter on the keypad; a typed text that is also an entry of the list still runs once.
    runs.clear();
    pane.filter->clearEditText();
    QTest::keyClicks(pane.filter, QStringLiteral("weather"));
    QTest::keyClick(pane.filter, Qt::Key_Enter);
    EXPECT_EQ(runs, QStringList{QStringLiteral("32883 weather")});

    // The focus leaving the box with such a text runs nothing.
    runs.clear();
    auto* other = new QLineEdit(&pane);
    other->show();
    other->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), other);
    EXPECT_TRUE(runs.isEmpty());
}

TEST(ComboBoxes, FirstEditSwapsTheButtonsOnce)
{
    CViewWebBrowser pane;
    pane.CreateCommandBars();
    pane.show();
    QAction* refresh = pane.GetCommandBars()->FindControl(CComboUrlAddress::ID_BUTTON_HIDDEN_ON_EDIT);
    QAction* go = pane.GetCommandBars()->FindControl(CComboUrlAddress::ID_BUTTON_SHOWN_ON_EDIT);
    EXPECT_FALSE(pane.address->completer()); // no typing completion in the address box
    QTest::keyClicks(pane.address->lineEdit(), QStringLiteral("h"));
    EXPECT_FALSE(refresh->isVisible());
    EXPECT_TRUE(go->isVisible());
    EXPECT_TRUE(pane.address->AreButtonsSwapped());
    refresh->setVisible(true);
    go->setVisible(false);
    QTest::keyClicks(pane.address->lineEdit(), QStringLiteral("ttp"));
    EXPECT_TRUE(refresh->isVisible()); // further typing changes nothing

    // A box without its buttons marks itself too, so it never looks again.
    CComboUrlAddress lone;
    QTest::keyClicks(lone.lineEdit(), QStringLiteral("x"));
    EXPECT_TRUE(lone.AreButtonsSwapped());
}

TEST(ComboBoxes, AddressBoxRemembersWhereTheFocusCameFrom)
{
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* box = new CComboUrlAddress(1, &window);
    box->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus();
    settle();
    box->lineEdit()->setFocus();
    settle();
    EXPECT_EQ(box->GetLastFocus(), before);
    EXPECT_EQ(box->GetLastEdit(), box->lineEdit());
    EXPECT_TRUE(box->IsSelected());
}

TEST(ComboBoxes, InputComboGivesItsParts)
{
    CComboInput input;
    ASSERT_NE(input.GetEditPart(), nullptr);
    ASSERT_NE(input.GetListPart(), nullptr);
    EXPECT_EQ(input.GetEditPart(), input.lineEdit());
    input.addItem(QStringLiteral("weather"));
    EXPECT_EQ(input.GetListPart()->model()->rowCount(), 1);
}

#include "combo_boxes_test.moc"
