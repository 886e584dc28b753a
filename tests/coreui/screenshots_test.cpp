// Renders every dialog of coreui offscreen into <build>/screenshots/<name>.png, so that a person
// can look at them. Run: ctest -R Screenshots (or test_coreui --gtest_filter=Screenshots.*).
#include "core/ui/basic_dialog.h"
#include "core/language_manager.h"
#include "tests/coreui/dialog_driver.h"

#include <QDir>
#include <QPixmap>

using coreui::CBasicDialog;
using namespace coreuitest;

namespace {

// mkpath also succeeds when the folder is already there, so each shot can ask for it without a
// setup step.
QString screenshotFolder()
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Saves the dialog's picture and ends it.
void shoot(QDialog* d, const QString& name)
{
    // The variable only has to exist, an empty value counts too. The list helps when a picture
    // shows a widget misplaced or missing.
    if (qEnvironmentVariableIsSet("SHOT_DEBUG"))
        for (QWidget* w : d->findChildren<QWidget*>())
            qInfo() << w->objectName() << w->metaObject()->className() << w->geometry() << w->isVisible();
    const QString path = screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // The suffix selects the PNG format. A failed save is only an EXPECT, so done() below still
    // runs; otherwise DoModal would keep waiting on an open dialog.
    EXPECT_TRUE(d->grab().save(path)) << path.toStdString();
    d->done(-1);
}

// The name is captured by copy, because callers pass a temporary that is gone once DoModal runs.
template <class D>
void shootWhenUp(const QString& name)
{
    whenModal<D>([name](D* d) { shoot(d, name); });
}

} // namespace

TEST(Screenshots, BasicDialogStyles)
{
    struct Shot {
        int style;
        QString title, content, instruction, footer;
        QList<QPair<int, QString>> radios;
    };
    // The style number becomes part of the file name, so two entries of one style would overwrite
    // each other's picture.
    const QList<Shot> shots = {
        {0, QString(), LoadText(6555) + QLatin1Char('\n') + LoadText(6556), {}, {}, {}},
        {2, LoadText(6003), LoadText(6133).arg(QStringLiteral("Web account")), {}, {}, {}},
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
        // This must come before DoModal, which returns only after the callback has ended the
        // dialog.
        shootWhenUp<CBasicDialog>(QStringLiteral("basic_dialog_style%1").arg(s.style));
        box.DoModal();
    }

    // Style 2 again, now with instruction, button and footer. Its own file name keeps it from
    // replacing basic_dialog_style2.png.
    CBasicDialog links;
    links.SetStyle(2);
    links.SetTitle(QStringLiteral("Export News Channel"));
    links.SetMainInstruction(QStringLiteral("Export Options"));
    links.AddCustomButton(3005, QStringLiteral("All"));
    links.SetFooter(LoadText(4270));
    shootWhenUp<CBasicDialog>(QStringLiteral("basic_dialog_instruction_footer"));
    links.DoModal();
}
