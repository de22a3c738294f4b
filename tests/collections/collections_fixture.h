// A seeded data folder with the Sample collection open, the errors the
// steps reported, a scripted interaction service, and the tools the failure
// tests use: file hashes, a file-size limit, an unwritable folder and a
// second process that keeps a table open.
#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <memory>
#include <sys/resource.h>

#include "data/collection.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/statusmessages.h"
#include "platform/testing.h"
#include "xbase/table.h"
#include "../file_size_limit.h"
#include "../screenshot.h"

namespace colltest {

using namespace lumivel;

struct Installation {
  QTemporaryDir dir;
  QList<ErrorInfo> errors;
  ScriptedInteraction* script = nullptr;

  Installation() {
    globals().reset();
    globals()._datafolder = dir.filePath("data");
    QDir().mkpath(globals()._datafolder);
    setErrorHandler([this](const ErrorInfo& e) { errors << e; });
    script = testing::installScript();
    data::copydata();
    data::reopen("Sample");
    clearStatusLog();
  }
  ~Installation() {
    data::closeAll();
    setErrorHandler({});
    setInteraction(nullptr);
    globals().reset();
  }
  QString data() const { return globals()._datafolder; }
  QString path(const QString& rel) const { return data() + "/" + rel; }
  QString errorText() const {
    QStringList l;
    for (const auto& e : errors) l << QString("%1 %2 [%3]").arg(e.number).arg(e.message, e.codeLine);
    return l.join("\n");
  }

  // A collection made as the program makes one: the template's tables in
  // <data>/<name> and a row in the list. Sample stays open.
  void addCollection(const QString& name, const QString& descript = {}, bool withFolder = true) {
    if (withFolder) {
      QDir().mkpath(path(name));
      data::copydata3(name);
    }
    data::closeAll();
    {
      std::unique_ptr<xbase::Table> t;
      QVERIFY(xbase::Table::open(path("sharedfiles/database.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
      QVERIFY(t->appendBlank().ok());
      QVERIFY(t->replace("database", xbase::Value(name.toStdString())).ok());
      QVERIFY(t->replace("descript", xbase::Value(descript.toStdString())).ok());
    }
    data::reopen("Sample");
  }

  // A folder holding copies of the template's files, whatever its name.
  void plantFolder(const QString& name) {
    QVERIFY(QDir().mkpath(path(name)));
    for (const QString& f : QDir(path("default")).entryList(QDir::Files))
      QVERIFY(QFile::copy(path("default/" + f), path(name + "/" + f)));
  }

  // Appends objects with these ids to the collection's object table (closed).
  void addObjects(const QString& name, int count, const QString& image = {}) {
    std::unique_ptr<xbase::Table> t;
    QVERIFY(xbase::Table::open(path(name + "/object.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok());
    const int base = int(t->recordCount());
    for (int i = 1; i <= count; ++i) {
      QVERIFY(t->appendBlank().ok());
      QVERIFY(t->replace("serialno", double(base + i)).ok());
      QVERIFY(t->replace("id", double(base + i)).ok());
      QVERIFY(t->replace("app_id", xbase::Value(name.toStdString())).ok());
      QVERIFY(t->replace("category", xbase::Value(std::string("Coins"))).ok());
      if (!image.isEmpty()) QVERIFY(t->replace("image1", xbase::Value(image.toStdString())).ok());
    }
  }

  // "NAME|description" for each live row of the list, in record order.
  QStringList listRows() const {
    QStringList out;
    std::unique_ptr<xbase::Table> own;
    xbase::Table* t = data::area("database");  // open for the collection, maybe exclusively
    if (!t) {
      if (!xbase::Table::open(path("sharedfiles/database.dbf").toStdString(), xbase::OpenMode::ReadOnly, &own).ok())
        return {"<unreadable>"};
      t = own.get();
    }
    const std::string order = t->order();
    (void)t->setOrder("");
    (void)data::forEachRecord(t, [&](xbase::Table& r) {
      out << data::fieldText(&r, "database") + "|" + data::fieldText(&r, "descript");
      return true;
    });
    (void)t->setOrder(order);
    (void)t->goTop();
    return out;
  }

  QString lastdb() const {
    QStringList out;
    std::unique_ptr<xbase::Table> t;
    xbase::Table* c = data::area("company");
    if (!c) {
      if (!xbase::Table::open(path("sharedfiles/company.dbf").toStdString(), xbase::OpenMode::ReadOnly, &t).ok())
        return "<unreadable>";
      c = t.get();
    }
    (void)data::forEachRecord(c, [&](xbase::Table& r) {
      out << data::fieldText(&r, "lastdb");
      return true;
    });
    return out.join(",");
  }

  QStringList statusTexts() const {
    QStringList out;
    for (const StatusNotice& n : statusLog()) out << n.text;
    return out;
  }

  // Names of the entries of the data folder (hidden ones too).
  QStringList entries() const {
    return QDir(data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }
};

// With LUMIVEL_SCREENSHOTS set, keeps a picture of `w` there for looking at.
inline void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.show = true}); }

// Hash of the files under `folder` (names and contents), to prove nothing changed.
inline QByteArray treeHash(const QString& folder) {
  QCryptographicHash h(QCryptographicHash::Sha1);
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  for (const QString& f : files) {
    h.addData(f.toUtf8());
    QFile file(f);
    if (file.open(QIODevice::ReadOnly)) h.addData(file.readAll());
  }
  return h.result().toHex();
}

inline QByteArray fileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
}

using lumivel::testing::FileSizeLimit;

// A folder no one may write into: without write permission, and (for root,
// whom permissions do not stop) immutable. ok() is false when neither holds.
struct Unwritable {
  QString folder;
  bool immutable = false;
  explicit Unwritable(const QString& f) : folder(f) {
    QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                 QFile::ReadOther | QFile::ExeOther);
    if (!probeWritable()) return;
    immutable = QProcess::execute("chattr", {"+i", f}) == 0;
  }
  ~Unwritable() {
    if (immutable) QProcess::execute("chattr", {"-i", folder});
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  }
  bool probeWritable() const {
    QFile probe(folder + "/.probe");
    if (!probe.open(QIODevice::WriteOnly)) return false;
    probe.close();
    probe.remove();
    return true;
  }
  bool ok() const { return !probeWritable(); }
};

// Another workstation: a second process that keeps `dbf` open shared until
// it is destroyed. The test program's main() answers "--hold <dbf>".
struct OtherWorkstation {
  QProcess process;
  explicit OtherWorkstation(const QString& dbf) {
    process.start(QCoreApplication::applicationFilePath(), {"--hold", dbf});
    process.waitForStarted();
    process.waitForReadyRead(10000);
  }
  bool holding() { return process.readAll().contains("held"); }
  ~OtherWorkstation() {
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) process.kill();
  }
};

// The second process's side of OtherWorkstation.
inline int holdTable(const char* dbf) {
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(dbf, xbase::OpenMode::Shared, &t).ok()) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}

}  // namespace colltest
