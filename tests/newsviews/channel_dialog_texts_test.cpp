// The two "paste an address" dialogs as a user meets them: each its own title, and help that
// tells how to copy an address in this program's browser pane, from the language pack.
#include "core/language_manager.h"
#include "newsviews/dialog_rss01.h"
#include "newsviews/dialog_rss_download_opml.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace newsviews;

namespace {

QString labelsOf(const QWidget& dialog)
{
    QStringList texts;
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        texts << l->text();
    return texts.join(u'\n');
}

} // namespace

TEST(ChannelDialogTexts, EachDialogHasItsOwnTitleAndHelpForThisProgram)
{
    CDialogRss01 channel(QString(), nullptr, nullptr);
    CDialogRssDownloadOPML opml(QString(), nullptr, 0, nullptr);
    CDialogRssProgress progress;
    EXPECT_EQ(channel.windowTitle(), LoadText(4209));
    EXPECT_EQ(opml.windowTitle(), LoadText(31420));
    EXPECT_EQ(progress.windowTitle(), LoadText(31420)); // the OPML download's progress
    EXPECT_NE(channel.windowTitle(), opml.windowTitle());

    const QString channelHelp = labelsOf(channel);
    const QString opmlHelp = labelsOf(opml);
    EXPECT_TRUE(channelHelp.contains(LoadText(31423))) << channelHelp.toStdString();
    EXPECT_TRUE(opmlHelp.contains(LoadText(31421))) << opmlHelp.toStdString();
    EXPECT_TRUE(opmlHelp.contains(LoadText(31422))) << opmlHelp.toStdString();
    for (const QString& help : {channelHelp, opmlHelp}) {
        EXPECT_FALSE(help.contains(QLatin1String("Copy Shortcut"))) << help.toStdString();
        EXPECT_FALSE(help.contains(LoadText(4213)));
    }
    // The OPML dialog speaks of importing a list, not of subscribing one channel.
    EXPECT_FALSE(opmlHelp.contains(LoadText(4214)));
}
