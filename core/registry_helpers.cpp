/*
 * Reads and writes single registry values and builds the browser feature switches and the mail
 * client lookup on them. Each call opens its key afresh, and the readers assign their output only
 * after every check has passed, so on failure the caller's variable keeps its content. The feature
 * switches are looked up for the current user first and then for the machine, but written for the
 * current user alone.
 */
#include "core/registry_helpers.h"

#include <optional>

namespace core {

namespace {

namespace reg = platform::registry;

constexpr qsizetype kTextBufferBytes = 2048;

bool fitsTextBuffer(const QString& text)
{
    // Two bytes per UTF-16 unit plus the terminator: 1023 units make exactly 2048 bytes and fit,
    // 1024 do not.
    return (text.size() + 1) * 2 <= kTextBufferBytes;
}

QString untilTerminator(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// The user's value wins; the machine's is read only when the user has none that is readable.
bool readFeature(const char* key, std::uint32_t& value)
{
    const QString path = QString::fromLatin1(key);
    const QString name = QString::fromLatin1(kFeatureValueName);
    return ReadRegistryDword(RegistryRoot::CurrentUser, path, name, value)
        || ReadRegistryDword(RegistryRoot::LocalMachine, path, name, value);
}

} // namespace

bool ReadRegistryString(RegistryRoot root, const QString& subKey, const QString& name, QString& out)
{
    const std::optional<reg::Key> key = reg::Key::open(root, subKey);
    if (!key)
        return false;
    const std::optional<reg::Value> v = key->value(name);
    if (!v || v->type != reg::ValueType::String || !fitsTextBuffer(v->text))
        return false;
    out = untilTerminator(v->text);
    return true;
}

bool ReadRegistryDword(RegistryRoot root, const QString& subKey, const QString& name, std::uint32_t& out)
{
    const std::optional<reg::Key> key = reg::Key::open(root, subKey);
    if (!key)
        return false;
    const std::optional<reg::Value> v = key->value(name);
    if (!v)
        return false;
    const QByteArray raw = reg::rawData(*v);
    if (raw.isEmpty() || raw.size() > 4)
        return false;
    // The first byte is the lowest: 58 1B gives 0x1B58, which is 7000. Missing high bytes stay
    // zero.
    std::uint32_t d = 0;
    for (qsizetype i = 0; i < raw.size(); ++i)
        d |= std::uint32_t(quint8(raw.at(i))) << (8 * i);
    out = d;
    return true;
}

bool WriteRegistryDword(RegistryRoot root, const QString& subKey, const QString& name, std::uint32_t value)
{
    std::optional<reg::Key> key = reg::Key::create(root, subKey);
    return key && key->writeDword(name, value);
}

bool GetDefaultMailClient(QString& holder)
{
    QString name;
    // An empty value name stands for the key's default value.
    if (!ReadRegistryString(RegistryRoot::LocalMachine, QStringLiteral("SOFTWARE\\Clients\\Mail"), QString(), name)
        || name.isEmpty())
        return false;
    holder = name;
    return true;
}

void GetIEVersion(QString& out)
{
    ReadRegistryString(RegistryRoot::LocalMachine, QStringLiteral("Software\\Microsoft\\Internet Explorer"),
                       QStringLiteral("Version"), out);
}

int MajorVersion(const QString& version)
{
    // Only ASCII digits count, as isDigit also accepts those of other scripts. "102.0.5005.177"
    // gives 102; no digits, or a number too large for int, gives 0.
    const QString t = version.trimmed();
    qsizetype n = 0;
    while (n < t.size() && t.at(n).isDigit() && t.at(n).unicode() < 128)
        ++n;
    bool ok = false;
    const int major = t.left(n).toInt(&ok);
    return ok ? major : 0;
}

void GetBrowserEmulation(int& flag)
{
    std::uint32_t value = 0;
    flag = (!readFeature(kBrowserEmulationKey, value) || value == 7000) ? 1 : 0;
}

void SetBrowserEmulation(int flag)
{
    std::uint32_t value = 7000;
    if (flag != 1) {
        QString version;
        GetIEVersion(version);
        // Major version 102 is written as 102000; an unreadable version gives 0.
        value = std::uint32_t(MajorVersion(version)) * 1000u;
    }
    WriteRegistryDword(RegistryRoot::CurrentUser, QString::fromLatin1(kBrowserEmulationKey),
                       QString::fromLatin1(kFeatureValueName), value);
}

void GetGpuRendering(int& value)
{
    std::uint32_t v = 0;
    value = readFeature(kGpuRenderingKey, v) ? int(v) : 0;
}

void SetGpuRendering(int flag)
{
    WriteRegistryDword(RegistryRoot::CurrentUser, QString::fromLatin1(kGpuRenderingKey),
                       QString::fromLatin1(kFeatureValueName), flag ? 1u : 0u);
}

} // namespace core
