// A data folder in a temporary directory, the installation folder of the
// build, and the errors the steps reported.
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/paths.h"
#include "xbase/table.h"

namespace datatest {

struct DataFolder {
  QTemporaryDir dir;
  QList<lumivel::ErrorInfo> errors;

  DataFolder() {
    lumivel::globals().reset();
    lumivel::globals()._datatop = dir.filePath("Documents");
    lumivel::globals()._datafolder = dir.filePath("Documents/Vantora Software Inc/lumivel");
    QDir().mkpath(lumivel::globals()._datatop);
    lumivel::setErrorHandler([this](const lumivel::ErrorInfo& e) { errors << e; });
  }
  ~DataFolder() {
    lumivel::setErrorHandler({});
    lumivel::globals().reset();
  }
  QString data() const { return lumivel::globals()._datafolder; }
  QString path(const QString& rel) const { return data() + "/" + rel; }
  QString errorText() const {
    QStringList l;
    for (const auto& e : errors) l << QString("%1 %2 [%3]").arg(e.number).arg(e.message, e.codeLine);
    return l.join("\n");
  }
};

inline std::unique_ptr<xbase::Table> open(const QString& path,
                                         xbase::OpenMode mode = xbase::OpenMode::ReadOnly) {
  std::unique_ptr<xbase::Table> t;
  const xbase::Status s = xbase::Table::open(path.toStdString(), mode, &t);
  if (!s.ok()) qWarning("%s: %s", qPrintable(path), s.toString().c_str());
  return t;
}

inline QByteArray digest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

inline int liveCount(const QString& path) {
  auto t = open(path);
  return t ? int(t->liveCount()) : -1;
}

}  // namespace datatest
