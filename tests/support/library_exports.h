// What a shared library shows the dynamic linker, read with nm: its exports must be exactly
// the named functions; anything else it defines may only be linker symbols or vague linkage
// from the C++ and Qt headers (weak), never one of its own.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace testsupport {

// ownWords: parts of names that only our code has (a namespace, the library's name).
::testing::AssertionResult HasExactlyTheseExports(const QString& library, const QSet<QByteArray>& expected,
                                                  const QByteArrayList& ownWords);

} // namespace testsupport
