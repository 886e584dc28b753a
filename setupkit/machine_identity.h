// The computer's vendor and model for the setup, from the DMI tables (never the serial).
#pragma once

#include <QString>

namespace setupkit {

struct MachineIdentity {
    QString vendor;
    QString model;
};

// Fills vendor and model; a value that is empty reads "UNKNOWN", a machine without a product
// record "NoData", a field that cannot be read "Failed_7". An unknown vendor is taken from
// the base board when it has one. Answers 0 (the query itself cannot fail here).
int queryMachineIdentity(MachineIdentity& identity);

// Copies at most `maxChars` UTF-16 units of the text (never half a surrogate pair) and a
// terminating zero into the buffer.
void copyCut(const QString& text, char16_t* buffer, int maxChars);

} // namespace setupkit
