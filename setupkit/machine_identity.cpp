#include "setupkit/machine_identity.h"

#include "platform/sysinfo.h"

#include <algorithm>

namespace setupkit {

namespace {

const QString kUnknown = QStringLiteral("UNKNOWN");
const QString kNoData = QStringLiteral("NoData");
const QString kUnreadable = QStringLiteral("Failed_7");

// A field of a record that exists: its trimmed value, "UNKNOWN" when empty or missing.
QString fieldText(const platform::DmiField& field)
{
    if (field.state == platform::DmiField::State::Unreadable)
        return kUnreadable;
    const QString value = field.value.trimmed();
    return value.isEmpty() ? kUnknown : value;
}

} // namespace

int queryMachineIdentity(MachineIdentity& identity)
{
    using platform::DmiField;
    // The product record: vendor and name.
    const DmiField vendor = platform::readDmiField(QStringLiteral("sys_vendor"));
    const DmiField model = platform::readDmiField(QStringLiteral("product_name"));
    if (vendor.state == DmiField::State::Missing && model.state == DmiField::State::Missing) {
        identity.vendor = kNoData;
        identity.model = kNoData;
    } else {
        identity.vendor = fieldText(vendor);
        identity.model = fieldText(model);
    }
    // An unknown vendor is asked of the base board; its model stays.
    if (identity.vendor == kUnknown || identity.vendor == kNoData) {
        const DmiField board = platform::readDmiField(QStringLiteral("board_vendor"));
        if (board.state == DmiField::State::Value)
            identity.vendor = fieldText(board);
    }
    return 0;
}

void copyCut(const QString& text, char16_t* buffer, int maxChars)
{
    qsizetype n = std::min<qsizetype>(text.size(), maxChars);
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate())
        --n;
    std::copy_n(reinterpret_cast<const char16_t*>(text.constData()), n, buffer);
    buffer[n] = u'\0';
}

} // namespace setupkit
