#include "data/seeding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/paths.h"
#include "xbase/files.h"
#include "xbase/table.h"

namespace lumivel::data {
namespace {


constexpr const char* kMakerFolder = "Vantora Software Inc";

// The folder `name` under `parent` (matched without case), made when missing.
QString ensureFolder(Procedure& p, const QString& parent, const QString& name) {
  const QString path = resolvePath(parent, name);
  if (!QFileInfo(path).isDir()) {
    STEP(p, "MD " + QDir::toNativeSeparators(path)) {
      if (!QDir().mkpath(path)) Procedure::raise(xbase::Err::FileNotFound, "The folder " + QDir::toNativeSeparators(path) + " cannot be made.");
    };
  }
  return path;
}

// The files of table `name` found in `from` (its .dbf first).
QStringList tableFiles(const QString& from, const QString& name) {
  QStringList files;
  const TableSchema* s = schema(name.toStdString());
  const std::vector<std::string> exts =
      s ? s->extensions() : std::vector<std::string>{"dbf", "cdx", "fpt"};
  for (const auto& e : exts) {
    const QString f = resolvePath(from, name + "." + QString::fromStdString(e));
    if (QFileInfo(f).isFile()) files << f;
  }
  return files;
}

// Copies table `name` whole from `from` into `to`. With `onlyWhenMissing`, a
// table whose .dbf is already there is left alone: it is the owner's.
void copyTable(Procedure& p, const QString& from, const QString& to, const QString& name,
               bool onlyWhenMissing) {
  if (onlyWhenMissing && QFileInfo::exists(resolvePath(to, name + ".dbf"))) return;
  const QStringList files = tableFiles(from, name);
  STEP(p, "COPY FILE " + QDir::toNativeSeparators(resolvePath(from, name + ".dbf")) + " TO " +
              QDir::toNativeSeparators(to)) {
    if (files.isEmpty())
      Procedure::raise(xbase::Err::FileNotFound, "File " + QDir::toNativeSeparators(resolvePath(from, name + ".dbf")) +
                              " does not exist.");
    // Every file of the table is written beside its target first and only
    // then put in place, so that a failure (a full disk) leaves no table
    // without its memo or index and the files already there untouched.
    QStringList targets, staged;
    auto discardStaged = [&staged] {
      for (const QString& s : staged) QFile::remove(s);
    };
    for (const QString& f : files) {
      // Same name, lower case, as the program names its own files.
      const QString target = resolvePath(to, QFileInfo(f).fileName().toLower());
      const QString temporary = target + ".seed";
      if (xbase::Status s = copyFileReplacing(f, temporary); !s.ok()) {
        discardStaged();
        Procedure::raise(std::move(s));
      }
      targets << target;
      staged << temporary;
    }
    for (qsizetype i = 0; i < staged.size(); ++i) {
      const xbase::Status renamed = xbase::renameFile(data::storePath(staged[i]), data::storePath(targets[i]));
      if (!renamed.ok()) {
        const QString reason = QString::fromStdString(renamed.message());
        discardStaged();
        Procedure::raise(xbase::Err::IOError, "File " + QDir::toNativeSeparators(targets[i]) + " cannot be written: " + reason);
      }
    }
  };
}

void copyFileStep(Procedure& p, const QString& from, const QString& to) {
  STEP(p, "COPY FILE " + QDir::toNativeSeparators(from) + " TO " + QDir::toNativeSeparators(to)) {
    return copyFileReplacing(from, to);
  };
}

// Where the installation keeps the Sample collection: its own folder
// `sample`, or, in an installation laid out with everything in `default`,
// that folder.
QString installedSampleFolder() {
  const QString own = installationFile(kSampleFolder);
  if (QFileInfo::exists(resolvePath(own, "object.dbf"))) return own;
  return installationFile(kDefaultFolder);
}

// The file part of a picture path written on any platform.
QString fileNamePart(const QString& path) {
  const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.mid(cut + 1);
}

}  // namespace

xbase::Status copyFileReplacing(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly))
    return failure(xbase::Err::IOError, "File " + QDir::toNativeSeparators(from) + " cannot be read: " + in.errorString());
  QSaveFile out(to);
  if (!out.open(QIODevice::WriteOnly))
    return failure(xbase::Err::IOError, "File " + QDir::toNativeSeparators(to) + " cannot be written: " + out.errorString());
  char buf[1 << 16];
  for (;;) {
    const qint64 n = in.read(buf, sizeof buf);
    errno = 0;
    if (n < 0 || (n > 0 && out.write(buf, n) != n)) {
      const int systemError = errno;
      // A write cut short (a disk that fills up) leaves the device without an
      // error of its own, and cancelling replaces its text, so the system's
      // reason is taken first.
      QString reason = n < 0 ? in.errorString() : out.errorString();
      if (n > 0 && out.error() == QFileDevice::NoError)
        reason = systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError))
                                  : QStringLiteral("the file could not be written in full");
      out.cancelWriting();
      return failure(xbase::Err::IOError, "Copying " + QDir::toNativeSeparators(from) + " failed: " + reason);
    }
    if (n == 0) break;
  }
  // commit() flushes the last buffered block without telling when the system
  // took only part of it (a file-size limit, a disk that fills up): flush
  // here, where a short write is an error, and check the length written.
  errno = 0;
  if (!out.flush() || out.size() != in.size()) {
    const int systemError = errno;
    const QString reason = systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError))
                                            : QStringLiteral("the file could not be written in full");
    out.cancelWriting();
    return failure(xbase::Err::IOError, "Copying " + QDir::toNativeSeparators(from) + " failed: " + reason);
  }
  if (!out.commit())
    return failure(xbase::Err::IOError, "File " + QDir::toNativeSeparators(to) + " cannot be written: " + out.errorString());
  QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
  return {};
}

bool rewritePicturePaths(const QString& objectDbf, const QString& folder) {
  Procedure p(QStringLiteral("copydata"));
  std::unique_ptr<xbase::Table> t;
  const bool opened = STEP(p, "USE " + QDir::toNativeSeparators(objectDbf) + " EXCLUSIVE") {
    return xbase::Table::open(data::storePath(objectDbf), xbase::OpenMode::Exclusive, &t);
  };
  if (!opened) return false;
  // The paths are table text: a folder the tables' code page cannot hold
  // would be stored with "?" in it and every picture link broken.
  if (!storable(folder)) {
    STEP(p, QStringLiteral("check the picture folder")) {
      Procedure::raise(xbase::Err::InvalidArgument,
                       QStringLiteral("The pictures cannot be linked: the folder %1 has characters the "
                                      "collection's tables cannot hold (%2).")
                           .arg(QDir::toNativeSeparators(folder), unstorableCharacters(folder)));
    };
    return false;
  }
  for (const char* field : {"image1", "image2", "image3"}) {
    if (!t->hasField(field)) continue;
    STEP(p, QStringLiteral("REPLACE ALL %1 WITH _datafolder+\"\\sample\\\"+JUSTFNAME(%1) FOR !EMPTY(%1)").arg(field)) {
      xbase::Status r;
      xbase::Status walked = forEachRecord(t.get(), [&](xbase::Table& row) {
        QString old;
        r = memoText(&row, field, &old);
        if (!r.ok()) return false;
        old = old.trimmed();
        if (old.isEmpty()) return true;
        const QString now = QDir(folder).filePath(fileNamePart(old));
        if (now != old) r = row.replace(field, toTableText(now));
        return r.ok();
      });
      if (!r.ok()) return r;
      if (!walked.ok()) return walked;
      return t->flush();
    };
  }
  return p.allOk();
}

// Seeding writes only into a known data folder, never into whatever folder
// happens to be current.
static bool haveDataFolder(Procedure& p) {
  if (!globals()._datafolder.isEmpty()) return true;
  STEP(p, QStringLiteral("check _datafolder")) { Procedure::raise(xbase::Err::FileNotFound, "The data folder is not known."); };
  return false;
}

void seedSample() {
  Procedure p(QStringLiteral("copydata"));
  if (!haveDataFolder(p)) return;
  const QString data = globals()._datafolder;
  const QString from = installedSampleFolder();
  const QString sample = ensureFolder(p, data, kSampleFolder);
  if (!QFileInfo(sample).isDir()) return;  // reported; nothing can be copied into it
  for (const auto& name : collectionTables())
    copyTable(p, from, sample, QString::fromStdString(name), false);
  for (const QString& jpg : QDir(from).entryList({"*.jpg", "*.JPG", "*.jpeg"}, QDir::Files))
    copyFileStep(p, QDir(from).filePath(jpg), resolvePath(sample, jpg));
  const QString objectDbf = resolvePath(sample, "object.dbf");
  if (QFileInfo::exists(objectDbf)) rewritePicturePaths(objectDbf, sample);
}

void copydata() {
  Procedure p(QStringLiteral("copydata"));
  if (!haveDataFolder(p)) return;
  Globals& g = globals();
  const QString templ = installationFile(kDefaultFolder);

  // 1-2. The maker folder (local data only) and the data folder with its three folders.
  if (!g._datatop.isEmpty()) ensureFolder(p, g._datatop, kMakerFolder);
  if (!QFileInfo(g._datafolder).isDir()) {
    const bool made = STEP(p, "MD " + QDir::toNativeSeparators(g._datafolder)) {
      if (!QDir().mkpath(g._datafolder))
        Procedure::raise(xbase::Err::FileNotFound, "The folder " + QDir::toNativeSeparators(g._datafolder) + " cannot be made.");
    };
    // Every later step writes into the data folder: without it there is nothing to do.
    if (!made) return;
  }
  const QString shared = ensureFolder(p, g._datafolder, kSharedFolder);
  const QString defaults = ensureFolder(p, g._datafolder, kDefaultFolder);

  // 3. The template collection. Tables already there are the owner's (an
  // upgraded template must survive a re-seed); other files are copied only
  // where missing for the same reason.
  if (QFileInfo(defaults).isDir()) {
    QSet<QString> tableNames;
    for (const QString& f : QDir(templ).entryList({"*.dbf"}, QDir::Files))
      tableNames.insert(QFileInfo(f).completeBaseName().toLower());
    for (const QString& name : tableNames) copyTable(p, templ, defaults, name, true);
    for (const QString& f : QDir(templ).entryList(QDir::Files)) {
      const QString base = QFileInfo(f).completeBaseName().toLower();
      if (tableNames.contains(base)) continue;
      const QString target = resolvePath(defaults, f);
      if (!QFileInfo::exists(target)) copyFileStep(p, QDir(templ).filePath(f), target);
    }
  }

  // 4. The report engine is part of the program: there are no support
  // components to copy into sharedfiles.

  // 5. The shared tables, each only where the data folder does not hold it yet.
  if (QFileInfo(shared).isDir())
    for (const auto& name : seededSharedTables())
      copyTable(p, templ, shared, QString::fromStdString(name), true);

  // 6-7. The Sample collection and its pictures.
  seedSample();
}

void copydata3() { copydata3(globals().value(QStringLiteral("na")).toString()); }

void copydata3(const QString& na) {
  Procedure p(QStringLiteral("copydata3"));
  if (!haveDataFolder(p)) return;
  if (na.trimmed().isEmpty()) {
    STEP(p, QStringLiteral("check na")) { Procedure::raise(xbase::Err::Refused, "No collection name was given."); };
    return;
  }
  if (!isCollectionName(na)) {
    STEP(p, QStringLiteral("check na")) { Procedure::raise(xbase::Err::Refused, "\"" + na + "\" cannot name a collection folder."); };
    return;
  }
  const QString from = resolvePath(globals()._datafolder, kDefaultFolder);
  const QString to = collectionFolder(na.trimmed());
  for (const auto& name : collectionTables())
    copyTable(p, from, to, QString::fromStdString(name), false);
}

}  // namespace lumivel::data
