/*
 * Moves the state of a command-bar set between the live bars and either the registry or an XML
 * file. The XML entry points fall back to the registry functions when the file name is empty.
 * Otherwise they open a LayoutXmlFile and pass it to ExchangeCommandBars, which handles both
 * directions. The bars come from GetCommandBars on each call, and without them nothing is stored
 * or restored.
 */
#include "ui/cmd_bar_layout_manager.h"

#include "platform/registry.h"
#include "ui/command_bars.h"
#include "ui/layout_xml_file.h"

namespace shell {

namespace xml = platform::xml;
namespace reg = platform::registry;

namespace {
const QString kBarState = QStringLiteral("BarState");
const QString kShortcuts = QStringLiteral("Shortcuts");
const QString kOptions = QStringLiteral("Options");
} // namespace

CmdBarLayoutManager::~CmdBarLayoutManager() = default;

QString CmdBarLayoutManager::RegistryKey(const QString& profile)
{
    return QStringLiteral("Software\\Zemtu\\Zemtu2\\") + profile;
}

// The empty default sends a caller that passes it on as the file name down the registry path.
QString CmdBarLayoutManager::GetProfileName() const
{
    return QString();
}

bool CmdBarLayoutManager::SaveState(const QString& profile)
{
    CommandBars* bars = GetCommandBars();
    if (!bars || profile.isEmpty())
        return false;
    reg::Batch batch; // one write of the settings file
    auto key = reg::Key::create(reg::Root::CurrentUser, RegistryKey(profile));
    if (!key)
        return false;
    key->writeString(kOptions, bars->OptionsText());
    key->writeBinary(kBarState, bars->SaveBarState());
    key->writeString(kShortcuts, bars->ShortcutsText());
    // Success is decided by the commit; the results of the single writes are not looked at.
    return batch.commit();
}

bool CmdBarLayoutManager::LoadState(const QString& profile)
{
    CommandBars* bars = GetCommandBars();
    if (!bars || profile.isEmpty())
        return false;
    auto key = reg::Key::open(reg::Root::CurrentUser, RegistryKey(profile));
    if (!key)
        return false;
    QString text;
    // A missing value leaves the current options as they are.
    if (key->readString(kOptions, text))
        bars->LoadOptionsText(text);
    QByteArray state;
    // The bar state alone decides the result. Options and shortcuts are applied even when it is
    // missing or refused, so a false answer does not mean that nothing changed.
    const bool loaded = key->readBinary(kBarState, state) && bars->LoadBarState(state);
    if (key->readString(kShortcuts, text))
        bars->LoadShortcutsText(text);
    return loaded;
}

bool CmdBarLayoutManager::SaveStateToXml(const QString& profile, const QString& file)
{
    if (file.isEmpty())
        return SaveState(profile);
    LayoutXmlFile exchange;
    if (!exchange.open(file) || !ExchangeCommandBars(exchange, false, profile))
        return false;
    return exchange.save();
}

bool CmdBarLayoutManager::LoadStateFromXml(const QString& profile, const QString& file)
{
    if (file.isEmpty())
        return LoadState(profile);
    LayoutXmlFile exchange;
    // Loading demands wasLoaded on top of a successful open, which saving does not. The order
    // matters, since the exchange starts only after both have passed.
    return exchange.open(file) && exchange.wasLoaded() && ExchangeCommandBars(exchange, true, profile);
}

bool CmdBarLayoutManager::ExchangeCommandBars(LayoutXmlFile& exchange, bool loading, const QString& profile)
{
    CommandBars* bars = GetCommandBars();
    if (!bars)
        return false;
    xml::Document& doc = exchange.document();
    // Profile "Main" gives "XTPMainCommandBars", "XTPMainShortcuts" and "XTPMainOptions", each
    // then passed through xmlSectionName. Saving and loading share these names, so a change here
    // cuts off layouts already saved.
    const QString base = QStringLiteral("XTP") + profile;
    const QString barsName = xmlSectionName(base + QStringLiteral("CommandBars"));
    const QString keysName = xmlSectionName(base + QStringLiteral("Shortcuts"));
    const QString optionsName = xmlSectionName(base + QStringLiteral("Options"));
    if (!loading) {
        // The bar state is binary, and Base64 lets it stand as element text.
        exchange.replaceSection(barsName).setText(QString::fromLatin1(bars->SaveBarState().toBase64()));
        xml::Node keys = exchange.replaceSection(keysName);
        const QMap<int, QKeySequence> map = bars->shortcuts();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            xml::Node e = doc.createElement(QStringLiteral("Shortcut"));
            e.setAttribute(QStringLiteral("command"), QString::number(it.key()));
            // Portable text does not vary with the user's language, so the keys read back on
            // another system.
            e.setAttribute(QStringLiteral("keys"), it.value().toString(QKeySequence::PortableText));
            keys.appendChild(e);
        }
        xml::Node options = exchange.replaceSection(optionsName);
        const CommandBars::Options o = bars->options();
        for (const auto& [name, on] : {std::pair{QStringLiteral("ToolTips"), o.showToolTips},
                                       std::pair{QStringLiteral("LargeIcons"), o.largeIcons}}) {
            xml::Node e = doc.createElement(QStringLiteral("Option"));
            e.setAttribute(QStringLiteral("name"), name);
            e.setAttribute(QStringLiteral("value"), on ? QStringLiteral("1") : QStringLiteral("0"));
            options.appendChild(e);
        }
        return true;
    }
    bool any = false;
    // LoadBarState stands left of the ||, so it runs whatever any holds. This section counts only
    // if the bars accept it, whereas the other two count by being present.
    if (xml::Node e = exchange.section(barsName))
        any = bars->LoadBarState(QByteArray::fromBase64(e.text().trimmed().toLatin1())) || any;
    if (xml::Node e = exchange.section(keysName)) {
        QMap<int, QKeySequence> map;
        for (const xml::Node& k : e.childNodes()) {
            if (k.type() != xml::NodeType::Element)
                continue;
            const int id = k.attribute(QStringLiteral("command")).toInt();
            const QKeySequence keys(k.attribute(QStringLiteral("keys")), QKeySequence::PortableText);
            // toInt gives 0 for a missing or malformed number, so such entries drop out here
            // together with empty key sequences. If a command occurs twice, the later entry wins.
            if (id && !keys.isEmpty())
                map.insert(id, keys);
        }
        // The map is handed over even when no entry was usable.
        bars->SetShortcuts(map);
        any = true;
    }
    if (xml::Node e = exchange.section(optionsName)) {
        // Starting from the current options keeps the value of an option the file does not name. A
        // named one is on for exactly "1" and off for any other text.
        CommandBars::Options o = bars->options();
        for (const xml::Node& k : e.childNodes()) {
            const QString name = k.attribute(QStringLiteral("name"));
            const bool on = k.attribute(QStringLiteral("value")) == QLatin1String("1");
            if (name == QLatin1String("ToolTips"))
                o.showToolTips = on;
            else if (name == QLatin1String("LargeIcons"))
                o.largeIcons = on;
        }
        bars->SetOptions(o);
        any = true;
    }
    return any;
}

} // namespace shell
