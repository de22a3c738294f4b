// What the benchmarks of the program's screens and procedures share: an
// offscreen application with scripted answers, errors counted, and a data
// folder holding one empty collection.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "data/seeding.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/scripted_interaction.h"

namespace lumivel::bench {

// Runs offscreen unless QT_QPA_PLATFORM names a platform; call before the
// application is made.
inline void preferOffscreen() {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
}

// Every question gets its scripted answer; every error is printed to stderr
// and counted in *errors.
inline void runUnattended(int* errors) {
  setInteraction(std::make_unique<ScriptedInteraction>());
  setErrorHandler([errors](const ErrorInfo& e) {
    ++*errors;
    std::fprintf(stderr, "error %d %s [%s]\n", e.number, qPrintable(e.message), qPrintable(e.codeLine));
  });
}

// Makes <dir>/data the data folder, with the shared files, the Sample
// collection and the empty collection `name`.
inline void makeDataFolder(const QTemporaryDir& dir, const QString& name) {
  globals()._datafolder = dir.filePath("data");
  QDir().mkpath(globals()._datafolder);
  data::copydata();
  QDir().mkpath(globals()._datafolder + "/" + name);
  data::copydata3(name);
}

}  // namespace lumivel::bench
