/*
 * Turns a podcast episode or channel into HTML fragments keyed by marker id. PodcastMarkersOfKind
 * chooses the ids for a fill kind, and PodcastMarkerHtml builds the text of each from the episode,
 * its channel and the given captions. Plain texts are escaped, descriptions go through the HTML
 * cleaner, and addresses written into attributes here must first pass the link check. The marker
 * list is the one thing kept between calls, and it is constant.
 */
#include "newsviews/podcast_page.h"

#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "newsviews/web_string.h"
#include "podcast/podcasts/pod_nodes.h"
#include "ui/safe_html.h"

#include <QDateTime>
#include <QUrl>

namespace newsviews {

namespace {

// Built once, on the first call. ZT_FontSize is not in the list, so the kinds that need it add it
// themselves. An id added here joins the "all" kind at once, and the episode kind too if its
// prefix matches.
const QStringList& allPodcastMarkers()
{
    static const QStringList ids{
        QStringLiteral("ZT_Channel_Title"),       QStringLiteral("ZT_Channel_Des"),
        QStringLiteral("ZT_Channel_Image"),       QStringLiteral("ZT_Item_Title"),
        QStringLiteral("ZT_Item_Link"),           QStringLiteral("ZT_Item_Des"),
        QStringLiteral("ZT_Category1"),           QStringLiteral("ZT_Enclosure_Type"),
        QStringLiteral("ZT_Enclosure_Len"),       QStringLiteral("ZT_Enclosure_FileName"),
        QStringLiteral("ZT_Enclosure_Duration"),  QStringLiteral("ZT_Category2"),
        QStringLiteral("ZT_Item_DownloadStatus"), QStringLiteral("ZT_Item_DownloadTime"),
        QStringLiteral("ZT_Item_PlayStatus"),     QStringLiteral("ZT_Item_PlayTime"),
        QStringLiteral("ZT_Item_Favorite"),
    };
    return ids;
}

QString text(const QString& s)
{
    return shell::EscapeHtml(s);
}

// A description of nothing but white space counts as missing and gets a string-table text instead.
QString descriptionHtml(const QString& description)
{
    return description.trimmed().isEmpty() ? text(LoadText(1319)) : shell::CleanDescriptionHtml(description);
}

// Takes seconds since 1970 and shows them in local time.
QString timeText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

} // namespace

// Negative input counts as 0, and the hours wrap after 23: 90061 seconds are 25 hours, 1 minute
// and 1 second and give "01:01:01".
QString FormatPodcastDuration(qint64 seconds)
{
    const qint64 s = seconds < 0 ? 0 : seconds;
    return QStringLiteral("%1:%2:%3")
        .arg(QString::number((s / 3600) % 24).rightJustified(2, QLatin1Char('0')),
             QString::number((s / 60) % 60).rightJustified(2, QLatin1Char('0')),
             QString::number(s % 60).rightJustified(2, QLatin1Char('0')));
}

// An unknown kind gives an empty set, so PodcastMarkerHtml then returns an empty map.
QSet<QString> PodcastMarkersOfKind(int kind)
{
    const QString font = QStringLiteral("ZT_FontSize");
    QSet<QString> out;
    switch (kind) {
    case POD_FILL_ALL:
        out = QSet<QString>(allPodcastMarkers().cbegin(), allPodcastMarkers().cend());
        out.insert(font);
        break;
    case POD_FILL_NO_ENCLOSURE:
        out = {font,
               QStringLiteral("ZT_Item_Title"),
               QStringLiteral("ZT_Item_Link"),
               QStringLiteral("ZT_Item_Des"),
               QStringLiteral("ZT_Category1"),
               QStringLiteral("ZT_Enclosure_Type"),
               QStringLiteral("ZT_Category2"),
               QStringLiteral("ZT_Item_DownloadStatus")};
        break;
    case POD_FILL_CHANNEL:
        out = {font, QStringLiteral("ZT_Channel_Title"), QStringLiteral("ZT_Channel_Des"), QStringLiteral("ZT_Channel_Image")};
        break;
    // Picks by prefix, which leaves out the three channel markers: 14 of the 17 listed ids, plus
    // the font size, make 15.
    case POD_FILL_EPISODE:
        out.insert(font);
        for (const QString& id : allPodcastMarkers())
            if (id.startsWith(QLatin1String("ZT_Item_")) || id.startsWith(QLatin1String("ZT_Enclosure_"))
                || id.startsWith(QLatin1String("ZT_Category")))
                out.insert(id);
        break;
    case POD_FILL_PLAY_STATE:
        out = {QStringLiteral("ZT_Item_PlayStatus"), QStringLiteral("ZT_Enclosure_Duration"), QStringLiteral("ZT_Item_PlayTime")};
        break;
    case POD_FILL_RATING:
        out = {QStringLiteral("ZT_Item_Favorite")};
        break;
    case POD_FILL_DOWNLOAD_STATE:
        out = {QStringLiteral("ZT_Item_DownloadStatus"), QStringLiteral("ZT_Enclosure_Duration"), QStringLiteral("ZT_Item_DownloadTime")};
        break;
    default:
        break;
    }
    return out;
}

// An id missing from the result and an id with an empty text differ: the first had no episode or
// channel to draw on, the second had one but nothing to show.
QMap<QString, QString> PodcastMarkerHtml(int kind, podcast::CPodItem* item, podcast::CPodChannel* channel,
                                         const CWebString& captions)
{
    QMap<QString, QString> out;
    if (!item && !channel)
        return out;
    const int state = item ? item->GetDownloadState() : 0;
    // This overrides whichever kind was asked for. A rating fill of an episode without enclosure
    // therefore yields the markers of kind 1, and ZT_Item_Favorite is not among them.
    if (item && state == podcast::POD_STATE_NO_ENCLOSURE)
        kind = POD_FILL_NO_ENCLOSURE;
    // Holds the channel for the rest of the function, since the raw pointer taken from it below
    // does not keep it alive. If the cast gives null, the channel markers are skipped.
    std::shared_ptr<podcast::ChannelNode> owner;
    if (!channel && item) {
        owner = item->GetChannel();
        channel = dynamic_cast<podcast::CPodChannel*>(owner.get());
    }
    const QString sep = LoadText(33146);
    for (const QString& id : PodcastMarkersOfKind(kind)) {
        QString html;
        if (id == QLatin1String("ZT_FontSize")) {
            html = text(LoadText(5066));
        } else if (id.startsWith(QLatin1String("ZT_Channel_"))) {
            if (!channel)
                continue;
            // The image address has to be non-empty, pass the link check and not be a mailto link,
            // which cannot name a picture. Otherwise the marker gets an empty text, which leaves
            // no image in it.
            if (id == QLatin1String("ZT_Channel_Title"))
                html = text(channel->GetTitle());
            else if (id == QLatin1String("ZT_Channel_Des"))
                html = descriptionHtml(channel->description);
            else if (const QString image = channel->iTunesImage.trimmed(); !image.isEmpty() && shell::IsSafeLinkUrl(image)
                     && !image.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                html = QStringLiteral("<img src=\"%1\" height=\"150\" width=\"150\">").arg(text(image));
        } else {
            if (!item)
                continue;
            if (id == QLatin1String("ZT_Item_Title")) {
                html = text(item->title);
            } else if (id == QLatin1String("ZT_Item_Link")) {
                // The placeholder link becomes an empty anchor, so its text never reaches the
                // page.
                html = item->link == QLatin1String(kPodcastNullLink) ? QStringLiteral("<a href=\"\"></a>")
                                                                     : shell::SafeLinkHtml(item->link);
            } else if (id == QLatin1String("ZT_Item_Des")) {
                html = descriptionHtml(item->description);
            } else if (id == QLatin1String("ZT_Category1")) {
                html = text(LoadText(33141));
            } else if (id == QLatin1String("ZT_Enclosure_Type")) {
                // Without a type the caption stands alone.
                html = text(LoadText(33134) + item->enclosureType);
            } else if (id == QLatin1String("ZT_Enclosure_Len")) {
                // The length is raised to at least 0 before the cast, because -1 as an unsigned
                // 64-bit number would show as an enormous size.
                html = text(QStringLiteral("%1%2%3 MB").arg(LoadText(33135), sep,
                                                             core::FormatBytesAsMegabytes(std::uint64_t(qMax<qint64>(0, item->enclosureLength.load())), 3)));
            } else if (id == QLatin1String("ZT_Enclosure_FileName")) {
                html = text(LoadText(4177) + sep);
                QString name;
                if (item->GetEnclosureFileName(name) && !name.isEmpty()) {
                    // Decoding is for display: "my%20show.mp3" reads "my show.mp3", while the link
                    // keeps the stored address. Escaping must come after decoding, since "%3C"
                    // turns into "<". An address that fails the link check leaves the bare name.
                    const QString shown = QUrl::fromPercentEncoding(name.toUtf8());
                    if (shell::IsSafeLinkUrl(item->enclosureLink))
                        html += QStringLiteral("<a href=\"%1\">%2</a>").arg(text(item->enclosureLink), text(shown));
                    else
                        html += text(shown);
                }
            } else if (id == QLatin1String("ZT_Enclosure_Duration")) {
                // A duration that formats to zero is treated as unknown, and the caption stands
                // without a time.
                const QString d = FormatPodcastDuration(item->duration.load());
                html = text(LoadText(33138) + sep + (d == QLatin1String("00:00:00") ? QString() : d));
            } else if (id == QLatin1String("ZT_Category2")) {
                html = text(LoadText(33142));
            } else if (id == QLatin1String("ZT_Item_DownloadStatus")) {
                html = text(captions.GetDownloadStatusCaption(state));
            } else if (id == QLatin1String("ZT_Item_DownloadTime")) {
                // A time of 0 or less means there is no date to show, so the caption ends after
                // the separator.
                const qint64 t = item->downloadTime.load();
                html = text(LoadText(4175) + sep + (t > 0 ? timeText(t) : QString()));
            } else if (id == QLatin1String("ZT_Item_PlayStatus")) {
                html = text(captions.GetPlayStatusCaption(state));
            } else if (id == QLatin1String("ZT_Item_PlayTime")) {
                const qint64 t = item->playTime.load();
                html = text(captions.playtime + (t > 0 ? timeText(t) : QString()));
            } else if (id == QLatin1String("ZT_Item_Favorite")) {
                // Works on a copy because replace changes the string in place and the captions are
                // shared and constant.
                QString f = captions.ratingFormat;
                html = text(f.replace(QLatin1String("%d"), QString::number(item->favourite)));
            }
        }
        out.insert(id, html);
    }
    return out;
}

} // namespace newsviews
