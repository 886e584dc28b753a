// The channels' old news files: an XML document per channel that lists items with their
// stored-file names, read into the channel's news map at start-up.
#include "news/rss_channels.h"

#include "core/date_time_parser.h"
#include "core/xml_component.h"
#include "news/rss_db.h"
#include "news/store_support.h"
#include "news/store_paths.h"

namespace news {

namespace {

bool sameName(const QString& name, const char* wanted)
{
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

} // namespace

QString RSSChannels::NewsXmlFilePath() const
{
    if (newsFileFolder.isEmpty() || newsFileName.isEmpty())
        return QString();
    return JoinStorePath(RssFolder(), newsFileFolder, newsFileName, QStringLiteral("xml"));
}

platform::xml::Document RSSChannels::CreateXmlDocument()
{
    return core::CreateXmlDocument();
}

platform::xml::Node RSSChannels::GetChannelNode(const platform::xml::Document& document)
{
    const platform::xml::Node root = document.documentElement();
    if (root.isNull())
        return {}; // "Failed to get channel XML document!"
    for (const platform::xml::Node& child : root.childNodes()) {
        if (child.type() == platform::xml::NodeType::Element && child.nodeName() == QLatin1String("channel"))
            return child;
    }
    return {}; // "Failed to get rss.channel node!"
}

bool RSSChannels::LoadNewsXmlFile()
{
    const QString path = NewsXmlFilePath();
    if (path.isEmpty())
        return false;
    platform::xml::Document document = CreateXmlDocument();
    if (document.isNull() || !document.loadFile(path))
        return false; // "Failed to load DOM from RSSChannels news!"
    const platform::xml::Node channelNode = GetChannelNode(document);
    if (channelNode.isNull())
        return false; // "Failed to get XML (Channel) node"
    if (!ParseNewsXml(channelNode))
        return false; // "Failed to get RSS news"
    // The counts are those of the store, not of the file.
    const int total = RSSDB::GetNewsCount(this);
    const int read = RSSDB::GetReadCount(this);
    if (total >= 0)
        totalCount = total;
    if (read >= 0)
        readCount = read;
    return true;
}

bool RSSChannels::ParseNewsXml(const platform::xml::Node& channelNode)
{
    for (const platform::xml::Node& child : channelNode.childNodes()) {
        if (child.type() != platform::xml::NodeType::Element)
            continue;
        const QString name = child.nodeName();
        if (sameName(name, "version"))
            continue; // accepted, not used
        if (!sameName(name, "item"))
            continue;
        RSSNews* record = LookupNews(CreateNews());
        if (!record || !ParseNewsItem(child, *record))
            return false; // "Failed to get Channel news item!"
    }
    return true;
}

bool RSSChannels::ParseNewsItem(const platform::xml::Node& itemNode, RSSNews& record)
{
    for (const platform::xml::Node& child : itemNode.childNodes()) {
        if (child.type() != platform::xml::NodeType::Element)
            continue;
        const QString name = child.nodeName();
        const QString text = child.text();
        if (text.isEmpty())
            continue;
        if (sameName(name, "title"))
            record.SetTitle(text);
        else if (sameName(name, "link"))
            record.SetLink(text);
        else if (sameName(name, "pubDate"))
            record.updateTime = core::ParseDateTime(text);
        else if (sameName(name, "crtDate"))
            record.createTime = core::ParseDateTime(text);
        else if (sameName(name, "description"))
            record.SetDescription(text);
        else if (sameName(name, "source"))
            record.SetSource(text);
        else if (sameName(name, "fPath"))
            record.SetFilePath(text);
        else if (sameName(name, "fTitle"))
            record.SetFileName(text);
        else if (sameName(name, "fType"))
            record.SetFileType(text);
        else if (sameName(name, "read"))
            record.isRead = text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    }
    if (!record.FileFolder().isEmpty() && !record.FileName().isEmpty() && !record.FileType().isEmpty())
        record.extras().filePath = JoinStorePath(RssFolder(), record.FileFolder(), record.FileName(), record.FileType());
    return true;
}

} // namespace news
