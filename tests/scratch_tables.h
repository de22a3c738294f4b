// Test helper: tables with the data layer's layouts, made in a temporary
// folder and opened exclusively in a workspace of the test's own, which
// globals() then points at.
//
//   const xbase::Status s = openScratchTables(*dir_, *ws_, {"preferences", "object"});
//   QVERIFY2(s.ok(), s.toString().c_str());
//   pointGlobalsAt(ws_.get(), "COINS");
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <initializer_list>
#include <string>

#include "data/schema.h"
#include "platform/globals.h"
#include "xbase/table.h"

namespace lumivel::testing {

// Makes each of `tables` in `dir` and opens it in `ws` under its own name, in
// that order (the last one is selected). The first failure, if any.
inline xbase::Status openScratchTables(const QTemporaryDir& dir, xbase::Workspace& ws,
                                       std::initializer_list<const char*> tables) {
  const std::string folder = dir.path().toStdString();
  for (const char* t : tables) {
    xbase::Status s = data::createTable(t, folder);
    if (s.ok()) s = ws.use(dir.filePath(QString::fromLatin1(t) + ".dbf").toStdString(), xbase::OpenMode::Exclusive, t);
    if (!s.ok()) return s;
  }
  return {};
}

// Fresh globals, with `ws` as the work areas and `collection` as the open
// collection.
inline void pointGlobalsAt(xbase::Workspace* ws, const QString& collection) {
  globals().reset();
  globals().workspace = ws;
  globals().global = collection;
}

}  // namespace lumivel::testing
