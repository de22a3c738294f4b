#include "collections/fixdatabase.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "collections/collectionlist.h"
#include "data/collection.h"
#include "data/schema.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "xbase/files.h"
#include "xbase/table.h"

namespace lumivel::collections {

namespace {


constexpr int kNameWidth = 50;

bool cannotWrite(const QFileInfo& fi) {
  // The mode bits, not what this user may do: root may write everywhere.
  const QFile::Permissions any = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  return (fi.permissions() & any) == 0 || !xbase::isWritable(data::storePath(fi.filePath()));
}

// Entries the list never takes, whatever they hold.
bool leftOut(const QString& name) {
  for (const char* n : {"DEFAULT", "ARCHIVE", "VIEWER", "TRANSFER", ".", ".."})
    if (name.trimmed().compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

QString attributeText(const QFileInfo& entry) {
  QString a = QStringLiteral(".....");
  if (cannotWrite(entry)) a[0] = 'R';
  if (entry.fileName().startsWith('.')) a[1] = 'H';
  if (entry.isDir()) a[4] = 'D';
  else a[3] = 'A';
  return a;
}

void fixdatabase() {
  const MsgAnswer answer = interaction().messageBox(
      QStringLiteral("This program may be used to rebuild the list of collections \n"
                     "if the list of collections is blank when trying to open an existing collection \n"
                     "\n"
                     "Click Yes to continue or No to cancel."),
      MsgIcon::Information, MsgButtons::YesNo, QStringLiteral("Fix Open Existing collection File"));
  if (answer != MsgAnswer::Yes) return;

  Procedure p(QStringLiteral("fixdatabase"));
  const QString open = globals().global;
  const QString shared = data::sharedFolder();
  const QString dirtemp = QDir(shared).filePath(QStringLiteral("dirtemp.dbf"));
  const QString staging = QStringLiteral("dbrepair");
  data::closeAll();
  auto finish = [&](bool done) {
    data::closeAll();
    QFile::remove(dirtemp);
    for (const char* ext : {"dbf", "cdx"}) QFile::remove(QDir(shared).filePath(staging + "." + ext));
    data::reopen(open);
    if (done)
      interaction().messageBox(QStringLiteral("All done, click OK to continue!"), MsgIcon::Exclamation,
                               MsgButtons::Ok, QStringLiteral("Collection List Updated"));
  };

  // The list for this program alone, held until its files are replaced.
  std::unique_ptr<xbase::Table> list;
  const QString path = listPath();
  // A list whose index cannot be read gets it back from its records first.
  const bool listOpen = STEP(p, "USE " + QDir::toNativeSeparators(path) + " EXCLUSIVE") {
        return openRepairingIndex(path, "database", &list);
      };
  if (!listOpen) return finish(false);
  // Folders a Create or Clone cut short by a crash left behind.
  removeLeftStagingFolders();

  // The directory table: every entry of the data folder.
  std::unique_ptr<xbase::Table> dir;
  bool ok = STEP(p, QStringLiteral("CREATE TABLE dirtemp")) {
    return data::createOwnTable("dirtemp", data::storePath(shared), &dir);
  };
  if (ok) {
    ok = STEP(p, QStringLiteral("ADIR data folder")) {
      const QFileInfoList entries = QDir(globals()._datafolder)
                                        .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                       QDir::Name);
      for (const QFileInfo& fi : entries) {
        // A name the table cannot hold names no collection either.
        if (fi.fileName().size() > kNameWidth || !data::storable(fi.fileName())) continue;
        const QDateTime when = fi.lastModified();
        const xbase::Status s = data::appendRecord(
            dir.get(),
            {{"filename", xbase::Value(data::toTableText(fi.fileName()))},
             {"size", double(fi.isDir() ? 0 : qMin<qint64>(fi.size(), 999999999))},
             {"date", xbase::Value(xbase::Date::fromYmd(when.date().year(), when.date().month(), when.date().day()))},
             {"time", xbase::Value(when.time().toString(QStringLiteral("HH:mm:ss")).toStdString())},
             {"attrib", xbase::Value(attributeText(fi).toStdString())}});
        if (!s.ok()) return s;
      }
      return dir->flush();
    };
  }
  // Plain folders only, and none of the program's own.
  if (ok) {
    ok = STEP(p, QStringLiteral("DELETE FROM dirtemp")) {
      xbase::Status written;
      const xbase::Status walked = data::forEachRecord(dir.get(), [&](xbase::Table& t) {
        if (data::fieldText(&t, "attrib") == QLatin1String("....D") && !leftOut(data::fieldText(&t, "filename")))
          return true;
        written = t.markDeleted();
        return written.ok();
      });
      return written.ok() ? walked : written;
    };
  }
  QStringList names;
  if (ok) {
    ok = STEP(p, QStringLiteral("SCAN dirtemp")) {
      return data::forEachRecord(dir.get(), [&](xbase::Table& t) {
        const QString entry = data::fieldText(&t, "filename");
        const QString name = entry.trimmed().toUpper();
        // A link may lead out of the data folder; names longer than a
        // short name could not be stored whole.
        const QFileInfo fi(QDir(globals()._datafolder).filePath(entry));
        if (!fi.isSymLink() && name.size() <= kShortNameMax && data::isCollectionName(name) &&
            existsNoCase(fi.filePath(), QStringLiteral("object.dbf")) &&
            data::foreignObjectTable(fi.filePath()).isEmpty())
          names << name;
        return true;
      });
    };
  }
  dir.reset();
  // The new list is built beside the old one and takes its place whole.
  if (ok) {
    ok = STEP(p, QStringLiteral("build the collection list")) {
      const data::TableSchema* s = data::schema("database");
      const QString target = QDir(shared).filePath(staging + ".dbf");
      xbase::Status st = xbase::Table::create(data::storePath(target), s->fields, s->tags);
      std::unique_ptr<xbase::Table> fresh;
      if (st.ok()) st = data::openTable(target, xbase::OpenMode::Exclusive, &fresh);
      for (const QString& n : names) {
        if (!st.ok()) break;
        st = data::appendRecord(fresh.get(), {{"database", xbase::Value(data::toTableText(n))}});
      }
      if (st.ok()) st = fresh->flush();
      return st;
    };
  }
  if (ok) {
    list.reset();
    ok = STEP(p, QStringLiteral("replace the collection list")) {
      return replaceTableFiles(shared, staging, QStringLiteral("database"), {QStringLiteral("dbf"), QStringLiteral("cdx")});
    };
  }
  finish(ok);
}

}  // namespace lumivel::collections
