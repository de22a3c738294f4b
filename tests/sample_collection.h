// The seeded Sample collection in a temporary folder, opened as the program
// opens it (copydata, then use). Tests that need real data and every table
// of a collection start here.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "data/collection.h"
#include "data/seeding.h"
#include "errors/errhand.h"
#include "platform/globals.h"

inline void openSampleCollection(const QTemporaryDir& dir) {
  using namespace lumivel;
  globals().reset();
  globals()._datatop = dir.path();
  globals()._datafolder = dir.filePath("Vantora Software Inc/lumivel");
  QStringList failures;
  ScopedErrorHandler h([&](const ErrorInfo& e) { failures << e.message; });
  data::copydata();
  globals().global = "Sample";
  data::use();
  QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
}
