/*
 * Restores a collection from a backup folder, with a dialog to choose the backup and the new name.
 * checkBackup examines the tables without changing them, and restoreCollection repeats that check
 * before it acts. Work then goes through hidden names in the data folder: pictures are staged, a
 * collection being replaced is renamed aside, and the new folder is built and edited in a staging
 * place. A failure up to that point puts the old folders back. The collection list and the shared
 * lists come last, once the folder stands. The dialog reopens a collection afterwards, because
 * restoreCollection closes every table.
 */
#include "collections/restorecollection.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QVBoxLayout>
#include <memory>

#include "check.h"
#include "collections/backupcollection.h"
#include "collections/collectionlist.h"
#include "collections/collectionparts.h"
#include "data/collection.h"
#include "data/schema.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::collections {

namespace {
const char* kProgram = "restorecollection";

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Name of the small file written into a restored pictures folder; its content is the collection
// name. restoredPicturesFolder accepts a folder as replaceable only with this file in it, so
// changing the name would make folders restored earlier unrecognised.
constexpr const char* kPicturesMark = ".restored";

QString dataFolder() { return globals()._datafolder; }

// The first of <NAME>_pictures, <NAME>_pictures_2, ... that nothing in the
// data folder holds: a folder left there by anything else is never taken.
QString freePicturesFolder(const QString& name) {
  // For ABC the names tried are ABC_pictures, ABC_pictures_2, ABC_pictures_3 and so on. The link
  // test is needed beside exists(), which follows links and reports false for one whose target is
  // gone.
  const QString base = QDir(dataFolder()).filePath(name + QStringLiteral("_pictures"));
  QString candidate = base;
  for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
    candidate = base + QStringLiteral("_%1").arg(n);
  return candidate;
}

// The files of `table` a backup folder holds (dbf, fpt, cdx, matched
// without case), links included.
QStringList tableFiles(const QString& folder, const std::string& table) {
  // A link with a missing target is listed too, so that checkBackup can refuse it by name instead
  // of passing over it.
  QStringList out;
  for (const char* ext : {"dbf", "fpt", "cdx"}) {
    const QString f = resolvePath(folder, QString::fromStdString(table) + "." + ext);
    const QFileInfo fi(f);
    if (fi.exists() || fi.isSymLink()) out << f;
  }
  return out;
}

// Takes the structural index flag out of a table header, so that the table
// opens without its index file.
bool clearIndexFlag(const QString& dbf) {
  // The flag is bit 0x01 of the header byte at offset 28; the other bits are kept, so 0x03 becomes
  // 0x02. Reading the byte moves the file position on to 29, which is why the code seeks back to
  // 28 before writing.
  QFile f(dbf);
  if (!f.open(QIODevice::ReadWrite) || !f.seek(28)) return false;
  char flags = 0;
  if (!f.getChar(&flags)) return false;
  flags = char(flags & ~0x01);
  return f.seek(28) && f.putChar(flags) && f.flush();
}

// The problem the table check and the store find in `dbf`, or "".
QString tableProblem(const QString& dbf) {
  // Runs from the file check to a real open, and returns the first trouble met: a failed check, a
  // finding, a failed open, then a warning given on opening. Warnings count as problems here
  // although the table did open.
  dbfcheck::Report report;
  xbase::Status s = dbfcheck::check(data::storePath(dbf), &report);
  if (!s.ok()) return QString::fromStdString(s.toString());
  if (!report.findings.empty()) return QString::fromStdString(report.findings.front());
  std::unique_ptr<xbase::Table> t;
  s = data::openTable(dbf, xbase::OpenMode::ReadOnly, &t);
  if (!s.ok()) return QString::fromStdString(s.toString());
  if (!t->warnings().empty()) return QString::fromStdString(t->warnings().front());
  return {};
}

// True when the records and memos of `dbf` are whole without its index:
// checked on a copy of the table without the index file.
bool onlyTheIndexIsDamaged(const QString& dbf, const std::string& table) {
  // The backup itself stays untouched, as the flag is cleared in a temporary copy that goes away
  // with `scratch`. Without clearing it, the copy would still announce an index file that is not
  // beside it. The memo file is copied when there is one, so memos are checked too. A failed copy
  // counts as "no", which makes checkBackup refuse the table.
  QTemporaryDir scratch;
  if (!scratch.isValid()) return false;
  const QString copy = scratch.filePath(QString::fromStdString(table) + ".dbf");
  if (!copyFileQuickly(dbf, copy).ok() || !clearIndexFlag(copy)) return false;
  const QString fpt = resolvePath(QFileInfo(dbf).path(), QString::fromStdString(table) + ".fpt");
  if (QFileInfo(fpt).isFile() && !copyFileQuickly(fpt, scratch.filePath(QString::fromStdString(table) + ".fpt")).ok())
    return false;
  return tableProblem(copy).isEmpty();
}

// Builds the index of a staged table anew from its records: the tags its
// layout defines (a table whose layout has none loses the index file).
xbase::Status rebuildIndex(const QString& staged, const std::string& table) {
  // Works on the staged copy, not on the backup. With tags in the layout the index is written
  // anew; without them both the index file and the header flag must go, since a flag left behind
  // would point to a file that no longer exists.
  const QString dbf = resolvePath(staged, QString::fromStdString(table) + ".dbf");
  const data::TableSchema* layout = data::schema(table);
  if (layout && !layout->tags.empty()) {
    const xbase::Status s = xbase::Table::rebuildIndex(data::storePath(dbf), layout->tags);
    return s.ok() ? s : spelledOut(s);
  }
  const QString cdx = resolvePath(staged, QString::fromStdString(table) + ".cdx");
  if ((QFileInfo::exists(cdx) && !QFile::remove(cdx)) || !clearIndexFlag(dbf))
    return failure(xbase::Err::IOError, QStringLiteral("Cannot rebuild the index of %1").arg(native(dbf)));
  return {};
}

// The table of the backup a file belongs to, when it is one the collection
// owns ("" for the shared lists beside them and anything else).
std::string ownedTableOf(const QFileInfo& fi) {
  // The name is compared without case and up to its last dot: OBJECT.DBF gives "object", while
  // object.old.dbf gives "object.old" and belongs to no table.
  const std::string base = fi.completeBaseName().toLower().toStdString();
  for (const std::string& t : data::ownedCollectionTables())
    if (base == t) return t;
  return {};
}

// A free hidden name in the data folder to set `path` aside under.
QString asideName(const QString& path) {
  // The new name stays in the same parent folder, so setting aside is a rename and not a copy.
  // With process id 4120, folder ABC becomes .ABC.replaced-4120, or .ABC.replaced-4121 when that
  // name is taken.
  const QFileInfo fi(path);
  for (int n = 0;; ++n) {
    const QString candidate = QDir(fi.path()).filePath(
        QStringLiteral(".%1.replaced-%2").arg(fi.fileName()).arg(QCoreApplication::applicationPid() + n));
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) return candidate;
  }
}

// "object.cdx, labels.cdx" for the tables whose index is rebuilt.
QString indexFiles(const QStringList& tables) {
  QStringList files;
  for (const QString& t : tables) files << t + QStringLiteral(".cdx");
  return files.join(QStringLiteral(", "));
}

// Turns the bare true or false of QDir::rename into a status whose text names both paths, for the
// step that reports it.
xbase::Status renamePath(const QString& from, const QString& to) {
  if (QDir().rename(from, to)) return {};
  return failure(xbase::Err::IOError, QStringLiteral("Cannot rename %1 to %2").arg(native(from), native(to)));
}

// Builds the text by which two rows count as the same entry: fields trimmed, in upper case and
// joined by a null character. The separator keeps fields apart, so "AB" + "C" and "A" + "BC" give
// different keys.
QString keyOf(const xbase::Table& t, const std::vector<const char*>& fields) {
  QStringList parts;
  for (const char* f : fields) parts << QString::fromStdString(t.trimmed(f)).trimmed().toUpper();
  return parts.join(QChar(0));
}

// One shared list to merge: the table's name, and the fields that together identify an entry in
// it.
struct MergeSpec {
  const char* table;
  std::vector<const char*> key;
};

// Adds the rows of the backup's `spec.table` whose key the live table lacks.
void mergeTable(Procedure& p, const QString& backup, const MergeSpec& spec, const QString& oldName,
                const QString& newName) {
  // A backup without this list is no error; there is just nothing to add. Existing rows of the
  // live table are not changed, even where the backup's row of the same key differs in other
  // fields.
  const QString from = resolvePath(backup, QString::fromLatin1(spec.table) + ".dbf");
  if (!QFileInfo::exists(from)) return;
  const QString to = data::sharedTablePath(QString::fromLatin1(spec.table));
  STEP(p, QStringLiteral("APPEND FROM %1 (missing entries)").arg(native(from))) {
    std::unique_ptr<xbase::Table> src;
    std::unique_ptr<xbase::Table> dst;
    xbase::Status s = data::openTable(from, xbase::OpenMode::ReadOnly, &src);
    if (s.ok()) s = data::openTable(to, xbase::OpenMode::Shared, &dst);
    if (!s.ok()) return s;
    // Keys of the live table are gathered in a full pass before the first row is added, so each
    // backup row needs one lookup and not a search through the table.
    QSet<QString> present;
    s = data::forEachRecord(dst.get(), [&](xbase::Table& t) {
      present.insert(keyOf(t, spec.key));
      return true;
    });
    if (!s.ok()) return s;
    xbase::Status added;
    s = data::forEachRecord(src.get(), [&](xbase::Table& t) {
      const QString k = keyOf(t, spec.key);
      if (present.contains(k)) return true;
      data::RecordEdit edit = data::RecordEdit::append(dst.get());
      added = edit.status();
      // The live table's layout decides which fields are filled; a field the backup's older or
      // different layout lacks is skipped. After a first failure the remaining fields are passed
      // over, and the commit below does not happen.
      for (const xbase::FieldDef& f : dst->fields()) {
        if (!added.ok() || !t.hasField(f.name)) continue;
        xbase::Value v = t.get(f.name);
        // Memo text lives in the .fpt file beside its own table, so it is read out as text here
        // and handed over as such.
        if (f.type == xbase::FieldType::Memo) {
          std::string memo;
          added = t.readMemo(f.name, &memo);
          v = memo;
        }
        if (added.ok()) added = edit.set(f.name, v);
      }
      // The restored collection's own expenses follow it to its new name.
      // An entry without a collection name stays without one.
      const QString owner = QString::fromStdString(t.trimmed("app_id")).trimmed();
      // Restoring a backup of ABC under the name XYZ turns the owner ABC into XYZ, while an entry
      // owned by DEF keeps DEF. With no usable name in the backup, oldName is empty and owners
      // stay as they were.
      if (added.ok() && dst->hasField("app_id") && !owner.isEmpty() && !oldName.isEmpty() && sameName(owner, oldName))
        added = edit.setText("app_id", newName);
      if (added.ok()) added = edit.commit();
      // Remembering the key here makes a key that occurs twice in the backup go in once, with the
      // first row's values.
      present.insert(k);
      return added.ok();
    });
    // A failed write ends the walk by returning false from the callback, which the walk's own
    // status need not show; `added` therefore takes precedence.
    return added.ok() ? s : added;
  };
}

// Gives every object of the staged collection the new name.
xbase::Status renameObjects(const QString& staged, const QString& name) {
  std::unique_ptr<xbase::Table> t;
  xbase::Status s = data::openTable(resolvePath(staged, QStringLiteral("object.dbf")), xbase::OpenMode::Exclusive, &t);
  xbase::Status written;
  // The index order is switched off before app_id is replaced. In a walk ordered by a tag on
  // app_id, each replacement could move the record within the order and make the walk skip or
  // repeat records.
  if (s.ok()) s = t->setOrder("");
  if (s.ok())
    s = data::forEachRecord(t.get(), [&](xbase::Table& r) {
      written = r.replace("app_id", xbase::Value(data::toTableText(name)));
      return written.ok();
    });
  // The walk stops at the first failed replacement, but the reason is in `written`; it is taken
  // over here so that the flush is not reached and the caller sees the failure.
  if (s.ok()) s = written;
  if (s.ok()) s = t->flush();
  return s.ok() ? s : spelledOut(s);
}
}  // namespace

// Goes through the tables a collection owns, collecting those present in `tables` and those with a
// damaged index in `rebuilt`. restoreCollection relies on both lists to choose what to copy and
// what to rebuild. The first refusal ends the check with `problem` filled in and without `ok`
// being set.
BackupCheck checkBackup(const QString& folder) {
  BackupCheck out;
  auto refuse = [&](const QString& file, const QString& why) {
    out.problem = native(file) + ": " + why;
    return out;
  };
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return refuse(folder, QStringLiteral("the folder cannot be read."));
  // Two lists are at work: the owned tables are looked for, but a missing one is a refusal only
  // when it is also among the required ones.
  const std::vector<std::string>& required = data::collectionTables();
  for (const std::string& table : data::ownedCollectionTables()) {
    const QStringList files = tableFiles(folder, table);
    const QString dbf = resolvePath(folder, QString::fromStdString(table) + ".dbf");
    const bool needed = std::find(required.begin(), required.end(), table) != required.end();
    // A link without a target does not count as missing, so that it reaches the link test below
    // and gets the fitting message.
    if (!QFileInfo::exists(dbf) && !QFileInfo(dbf).isSymLink()) {
      if (!needed) continue;  // a backup made before the collection had this table
      return refuse(QDir(folder).filePath(QString::fromStdString(table) + ".dbf"),
                    QStringLiteral("the file is missing, so the folder holds no whole collection."));
    }
    // What is checked is what is copied: plain files only.
    for (const QString& f : files) {
      if (QFileInfo(f).isSymLink())
        return refuse(f, QStringLiteral("the file is a symbolic link, not a copy; a backup must hold the files "
                                        "themselves."));
      if (!QFileInfo(f).isFile()) return refuse(f, QStringLiteral("this is not a file."));
    }
    const QString problem = tableProblem(dbf);
    if (!problem.isEmpty()) {
      // The index can always be built again from the records.
      if (!onlyTheIndexIsDamaged(dbf, table)) return refuse(dbf, problem);
      out.rebuilt << QString::fromStdString(table);
    }
    out.tables << QString::fromStdString(table);
    if (table == "object") {
      std::unique_ptr<xbase::Table> t;
      QTemporaryDir scratch;
      QString readable = dbf;
      // The object table was already found readable without its index, so the same trick is used
      // once more to count its records. The results of the copying are not looked at: if the table
      // cannot be opened, the count and the name are simply not filled in, and the backup is not
      // refused for it.
      if (out.rebuilt.contains(QStringLiteral("object")) && scratch.isValid()) {
        // Read without the damaged index.
        readable = scratch.filePath(QStringLiteral("object.dbf"));
        (void)copyFileQuickly(dbf, readable);
        (void)clearIndexFlag(readable);
      }
      if (data::openTable(readable, xbase::OpenMode::ReadOnly, &t).ok()) {
        out.objects = int(t->recordCount());
        if (data::goFirstRecord(t.get())) {
          // The collection's name is taken from the first object record alone. An empty object
          // table gives no name, and the dialog then says "a collection".
          const QString own = data::fieldText(t.get(), "app_id");
          // A name from the backup is only taken when it can name a folder
          // directly under the data folder.
          if (isShortName(own)) out.ownName = own.toUpper();
        }
      }
    }
  }
  // The presence of category.dbf alone decides whether the shared lists are offered; mergeTable
  // later looks for each list by itself.
  out.sharedFiles = QFileInfo::exists(resolvePath(folder, QStringLiteral("category.dbf")));
  out.pictures = int(QDir(QDir(folder).filePath(QStringLiteral("transfer_pictures"))).entryList(QDir::Files).size());
  out.ok = true;
  return out;
}

// Finds the pictures folder an earlier restore made for this collection, or returns "". The answer
// must be strict, because restoreCollection sets that folder aside and finally deletes its files.
// A folder chosen by the user, one elsewhere on the disk, a link, or one made for another
// collection must not be returned.
QString restoredPicturesFolder(const QString& collectionFolder) {
  if (collectionFolder.isEmpty()) return {};
  std::unique_ptr<xbase::Table> prefs;
  if (!data::openTable(resolvePath(collectionFolder, QStringLiteral("preferences.dbf")), xbase::OpenMode::ReadOnly, &prefs)
           .ok() ||
      !data::goFirstRecord(prefs.get()))
    return {};
  QString folder;
  if (!data::memoText(prefs.get(), "img_loc", &folder).ok()) return {};
  folder = folder.trimmed();
  const QFileInfo fi(folder);
  if (folder.isEmpty() || fi.isSymLink() || !fi.isDir()) return {};
  // Only a folder directly inside the data folder qualifies. Canonical paths are compared, so a
  // data folder reached through a link or written differently still matches.
  if (QFileInfo(fi.absolutePath()).canonicalFilePath() != QFileInfo(dataFolder()).canonicalFilePath()) return {};
  QFile mark(QDir(folder).filePath(QLatin1String(kPicturesMark)));
  if (!mark.open(QIODevice::ReadOnly)) return {};
  // The mark names the collection the folder was made for.
  return sameName(QString::fromUtf8(mark.readAll()), QFileInfo(collectionFolder).fileName()) ? folder : QString();
}

// Returns what buildCollectionFolder gives for the new folder, or "" when nothing was restored.
// Until that folder is built, each failure undoes the steps before it. All tables are closed from
// early on, so the caller has to reopen a collection afterwards whether the restore succeeded or
// not.
QString restoreCollection(const QString& folder, const QString& typed, const QString& description, bool mergeShared,
                          bool replace) {
  Procedure p(QString::fromLatin1(kProgram));
  const QString name = typed.trimmed().toUpper();  // as Create stores a name
  const BackupCheck check = checkBackup(folder);
  // A name can be taken in three ways: a folder is found for it, a folder of that name holds a
  // collection, or the list has a row for it. Without `replace`, one of these is enough to refuse.
  const QString old = existingFolder(name);
  bool listed = false;
  for (const QString& row : listNames(listPath())) listed = listed || sameName(row, name);
  bool fine = STEP(p, "CHECK BACKUP " + native(folder)) {
    if (!check.ok) Procedure::raise(xbase::Err::Refused, check.problem);
    if (!isShortName(name) || isSample(name) || isReservedFolder(name))
      Procedure::raise(xbase::Err::Refused, "\"" + name + "\" cannot name a restored collection.");
    if (!replace && (folderHoldsCollection(name) || !old.isEmpty() || listed))
      Procedure::raise(xbase::Err::Refused, "Collection " + name + " already exists; it is replaced only when you agree to it.");
    // Here a collection exists under the name, but existingFolder gave no path for it. There would
    // be nothing definite to set aside, so even an agreed replacement is refused.
    if (replace && old.isEmpty() && folderHoldsCollection(name))
      Procedure::raise(xbase::Err::Refused, "Collection " + name + " cannot be told apart from another folder of that name.");
  };
  if (!fine) return {};
  // This program's own tables are closed before the folder is tested for use by others and before
  // it is renamed.
  data::closeAll();
  if (!old.isEmpty()) {
    fine = STEP(p, "USE " + native(old) + "/*.dbf EXCLUSIVE") {
      const QStringList busy = tablesInUse(old);
      if (!busy.isEmpty())
        Procedure::raise(xbase::Err::Refused, "Collection " + name + " is open on another workstation (" + busy.join(", ") +
                                "), so it cannot be replaced now.");
    };
    if (!fine) return {};
  }

  // The pictures first, into a hidden folder that gets its name last.
  const QString oldPictures = restoredPicturesFolder(old);
  const QString stagedPictures = QDir(dataFolder()).filePath("." + name + "_pictures.partial");
  const QFileInfoList files = QDir(QDir(folder).filePath(QStringLiteral("transfer_pictures")))
                                  .entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
  QList<QFileInfo> pictureFiles;
  // A mark file inside the backup is left out: the staged folder gets its own, with the new name,
  // and the backup's could name a different collection. Links are skipped as well.
  for (const QFileInfo& fi : files)
    if (!fi.isSymLink() && fi.fileName() != QLatin1String(kPicturesMark)) pictureFiles << fi;
  // A partial folder left by an interrupted restore of the same name is cleared first, so that its
  // pictures do not mix with these.
  if (!pictureFiles.isEmpty()) {
    (void)removeTree(stagedPictures);
    fine = STEP(p, "MD " + native(stagedPictures)) {
      if (!QDir().mkpath(stagedPictures)) return false;
      QFile mark(QDir(stagedPictures).filePath(QLatin1String(kPicturesMark)));
      return mark.open(QIODevice::WriteOnly) && mark.write(name.toUtf8()) == name.size();
    };
    ProgressWindow window(QStringLiteral("Restore Collection from Backup"), false);
    for (qsizetype i = 0; fine && i < pictureFiles.size(); ++i) {
      window.update(QStringLiteral("Copying pictures....."), int(i), int(pictureFiles.size()));
      const QString to = QDir(stagedPictures).filePath(pictureFiles[i].fileName());
      fine = STEP(p, "COPY FILE " + native(pictureFiles[i].filePath()) + " TO " + native(to)) {
        return copyFileQuickly(pictureFiles[i].filePath(), to);
      };
    }
    if (!fine) {
      (void)removeTree(stagedPictures);
      return {};
    }
  }

  // A collection replaced is set aside (hidden) until the restore is whole.
  struct Aside {
    QString path, aside;
  };
  QList<Aside> setAside;
  auto putBack = [&] {
    for (const Aside& a : setAside) (void)renamePath(a.aside, a.path);
  };
  // The collection's folder goes first, then its pictures folder. A folder enters `setAside` only
  // after its rename worked, so if the second rename fails, putBack moves back exactly the first
  // one.
  for (const QString& path : {old, oldPictures}) {
    if (path.isEmpty() || !fine) continue;
    const QString aside = asideName(path);
    fine = STEP(p, "RENAME " + native(path) + " TO " + native(aside)) {
      return renamePath(path, aside);
    };
    if (fine) setAside << Aside{path, aside};
  }
  if (!fine) {
    putBack();
    (void)removeTree(stagedPictures);
    return {};
  }

  // The name is chosen after the old pictures folder was moved away, so a replaced ABC gets
  // ABC_pictures again and not ABC_pictures_2. The links written below already use this final
  // name, although the pictures still lie in the hidden folder.
  const QString pictures = freePicturesFolder(name);
  QStringList tables;
  for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
    const std::string table = ownedTableOf(fi);
    if (fi.isSymLink() || table.empty() || !check.tables.contains(QString::fromStdString(table))) continue;
    // A damaged index is not copied: it is built again from the records.
    if (check.rebuilt.contains(QString::fromStdString(table)) && fi.suffix().compare("cdx", Qt::CaseInsensitive) == 0)
      continue;
    tables << fi.filePath();
  }
  // The callback edits the staged copy before it counts as a collection, and an error from it
  // fails the build. Indexes come first, because the steps after them open tables whose index file
  // was deliberately not copied.
  const QString made = buildCollectionFolder(p, name, tables, [&](const QString& staged) {
    for (const QString& table : check.rebuilt)
      if (xbase::Status s = rebuildIndex(staged, table.toStdString()); !s.ok()) return s;
    if (xbase::Status s = renameObjects(staged, name); !s.ok()) return s;
    // Without pictures in the backup, the picture links and the img_loc setting stay as the backup
    // has them.
    if (pictureFiles.isEmpty()) return xbase::Status();
    if (!data::rewritePicturePaths(resolvePath(staged, QStringLiteral("object.dbf")), pictures))
      return failure(xbase::Err::IOError, QStringLiteral("The picture links cannot be pointed at %1").arg(native(pictures)));
    // The collection's picture folder is now the restored one.
    std::unique_ptr<xbase::Table> prefs;
    xbase::Status s =
        data::openTable(resolvePath(staged, QStringLiteral("preferences.dbf")), xbase::OpenMode::Exclusive, &prefs);
    // A preferences table without records has nowhere to store the folder; that is not treated as
    // an error.
    if (s.ok() && data::goFirstRecord(prefs.get()))
      s = data::setField(prefs.get(), "img_loc", xbase::Value(data::toTableText(native(pictures))));
    if (s.ok()) s = prefs->flush();
    return s.ok() ? s : spelledOut(s);
  });
  if (made.isEmpty()) {
    putBack();
    (void)removeTree(stagedPictures);
    return {};
  }
  // The pictures become visible only now, so a failed build leaves no pictures folder for a
  // collection that does not exist.
  if (!pictureFiles.isEmpty()) {
    STEP(p, "RENAME " + native(stagedPictures) + " TO " + native(pictures)) {
      return QDir().rename(stagedPictures, pictures);
    };
  }
  // The restore is whole: what it replaced goes (its files; folders someone
  // put inside stay, hidden).
  for (const Aside& a : setAside) {
    STEP(p, "DELETE FILE " + native(a.aside) + "/*.* and RD " + native(a.aside)) {
      return removeFolderFiles(a.aside);
    };
  }

  if (xbase::Table* list = openListExclusive(p)) {
    if (listed) {
      // The row of the collection replaced stays, with the new description
      // when one was typed.
      if (!description.trimmed().isEmpty()) {
        STEP(p, QStringLiteral("REPLACE database.descript")) {
          xbase::Status edited;
          // Returning true moves on past rows of other collections; false ends the walk at the
          // first row of this name. The outcome of the write is kept in `edited`, since the walk's
          // status covers only the walk.
          xbase::Status s = data::forEachRecord(list, [&](xbase::Table& t) {
            if (!sameName(data::fieldText(&t, "database"), name)) return true;
            edited = data::writeText(&t, "descript", description.trimmed().left(40));
            return false;
          });
          return s.ok() ? edited : s;
        };
      }
    } else {
      STEP(p, QStringLiteral("INSERT INTO database")) {
        data::RecordEdit edit = data::RecordEdit::append(list);
        xbase::Status s = edit.status();
        if (s.ok()) s = edit.setText("database", name);
        if (s.ok()) s = edit.setText("descript", description.trimmed().left(40));
        return s.ok() ? edit.commit() : s;
      };
    }
  }
  // The list opened above is closed before merging, as mergeTable opens its own source and target
  // tables.
  data::closeAll();
  if (mergeShared) {
    static const std::vector<MergeSpec> lists{{"category", {"category"}},   {"scategory", {"category"}},
                                              {"expcat", {"categoryid"}},   {"exptype", {"expenstype"}},
                                              {"expense", {"expenseid"}}};
    // mergeTable returns nothing, so the restored collection stands whatever comes of the shared
    // lists. ownName is the name the backup's expenses carry, `name` the one they get.
    for (const MergeSpec& spec : lists) mergeTable(p, folder, spec, check.ownName, name);
  }
  return made;
}

RestoreCollectionDialog::RestoreCollectionDialog(QWidget* parent)
    : QDialog(parent ? parent : dialogParent(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("restorecollection"));
  setWindowTitle(QStringLiteral("Restore Collection from Backup"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(8);
  auto* intro = new QLabel(QStringLiteral("Makes a collection from a backup made with Backup Current Collection. "
                                          "The backup is checked first; an existing collection is replaced only "
                                          "after a question."),
                           this);
  intro->setWordWrap(true);
  v->addWidget(intro);
  folder_ = new QLineEdit(this);
  folder_->setObjectName(QStringLiteral("backupFolder"));
  folder_->setReadOnly(true);
  folder_->setPlaceholderText(QStringLiteral("Click Select Backup Folder to choose the backup"));
  auto* select = new QPushButton(QStringLiteral("Select Backup Folder"), this);
  auto* row = new QHBoxLayout;
  row->addWidget(folder_, 1);
  row->addWidget(select);
  v->addLayout(row);
  findings_ = new QLabel(this);
  findings_->setWordWrap(true);
  v->addWidget(findings_);
  const NameFields fields = addNameFields(this, v, QStringLiteral("New Short Name:"),
                                          QStringLiteral("Up to30 alpha characters-no spaces"),
                                          QStringLiteral("Description:"));
  name_ = fields.name;
  desc_ = fields.description;
  // Short names are stored in upper case, as Create stores them.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
    // setText moves the cursor to the end, so the position is saved and set again; otherwise
    // typing in the middle of a name would jump. textEdited is not emitted for setText, so this
    // does not call itself.
    if (t == t.toUpper()) return;
    const int pos = name_->cursorPosition();
    name_->setText(t.toUpper());
    name_->setCursorPosition(pos);
  });
  shared_ = new QCheckBox(QStringLiteral("Also restore categories, subcategories and expenses"), this);
  v->addWidget(shared_);
  v->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  restore_ = new QPushButton(QStringLiteral("Restore"), this);
  restore_->setEnabled(false);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  // Push buttons in a dialog are auto-default, and Enter in a text field would press one of them;
  // turned off, a restore starts only from its own button.
  for (QPushButton* b : {select, restore_, close}) b->setAutoDefault(false);
  buttons->addWidget(restore_);
  buttons->addWidget(close);
  v->addLayout(buttons);
  connect(select, &QPushButton::clicked, this, &RestoreCollectionDialog::selectBackup);
  connect(restore_, &QPushButton::clicked, this, &RestoreCollectionDialog::restore);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(560);
  // The names are read once for the checks in this dialog. restoreCollection reads the list
  // afresh, so a collection added meanwhile is still noticed.
  listed_ = listNames(listPath());
}

void RestoreCollectionDialog::selectBackup() {
  const QString chosen = interaction().chooseFolder(QStringLiteral("Select the backup folder"), QString());
  if (chosen.isEmpty()) return;
  // The previous choice is dropped before the new folder is checked. If that check fails, backup_
  // is empty and the button disabled, so the earlier backup cannot be restored under the new
  // folder's path.
  backup_.clear();
  restore_->setEnabled(false);
  folder_->setText(native(chosen));
  const BackupCheck check = checkBackup(chosen);
  if (!check.ok) {
    findings_->clear();
    interaction().messageBox(QStringLiteral("This folder cannot be restored:\n\n") + check.problem,
                             MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    return;
  }
  backup_ = chosen;
  QString text = QStringLiteral("Backup of %1: %2 objects, %3 pictures%4.")
                     .arg(check.ownName.isEmpty() ? QStringLiteral("a collection") : check.ownName)
                     .arg(check.objects)
                     .arg(check.pictures)
                     .arg(check.sharedFiles ? QStringLiteral(", with the shared lists") : QString());
  if (!check.rebuilt.isEmpty())
    text += QStringLiteral(" The index file %1 is damaged; it will be rebuilt from the records.")
                .arg(indexFiles(check.rebuilt));
  findings_->setText(text);
  rebuilt_ = check.rebuilt;
  shared_->setEnabled(check.sharedFiles);
  if (!check.sharedFiles) shared_->setChecked(false);
  const QString reserved = QStringLiteral("Collection name Sample is reserved for the sample collection");
  // The backup's own name is proposed only into an empty field, and only when it would be accepted
  // as a new name; a name already typed is kept.
  if (name_->text().isEmpty() && !check.ownName.isEmpty() && refusalOfNewName(check.ownName, listed_, reserved).isEmpty())
    name_->setText(check.ownName);
  restore_->setEnabled(true);
  name_->setFocus();
}

void RestoreCollectionDialog::restore() {
  if (backup_.isEmpty()) return;
  const QString name = name_->text().trimmed().toUpper();
  // This text is compared with the answer of refusalOfNewName to recognise a name that is taken.
  // The two must agree word for word, or the question about replacing would not be asked and the
  // name would just be refused.
  const QString exists = QStringLiteral("Collection already exists, try another name...");
  const QString refusal = name.isEmpty()
                              ? QStringLiteral("Collection must have a name, try again...")
                              : refusalOfNewName(name, listed_,
                                                 QStringLiteral("Collection name Sample is reserved for the sample collection"));
  // An existing collection is replaced only when the owner says so; it is
  // kept aside until the restore is complete.
  bool replace = false;
  if (refusal == exists && !isReservedFolder(name)) {
    replace = interaction().messageBox(
                  QStringLiteral("Collection %1 already exists. Do you want to replace it with the collection in "
                                 "this backup?\n\nThe collection as it is now is kept until the restore is "
                                 "complete, and stays as it is if the restore fails.").arg(name),
                  MsgIcon::Question, MsgButtons::YesNo, windowTitle()) == MsgAnswer::Yes;
    if (!replace) {
      name_->setFocus();
      return;
    }
  } else if (!refusal.isEmpty()) {
    showStatus(refusal, 2);
    name_->setFocus();
    return;
  }
  // Remembered before the restore closes everything, so that a failure can bring back the
  // collection that was open.
  const QString previous = globals().global;
  restore_->setEnabled(false);
  const QString made = restoreCollection(backup_, name, desc_->text(), shared_->isChecked(), replace);
  if (made.isEmpty()) {
    // The collection replaced (maybe the one that was open) is back in place.
    data::reopen(previous);
    interaction().messageBox(replace ? QStringLiteral("Collection %1 was not restored; the collection of that name "
                                                      "is as it was.").arg(name)
                                     : QStringLiteral("Collection %1 was not restored; nothing was created.").arg(name),
                             MsgIcon::Exclamation, MsgButtons::Ok, windowTitle());
    restore_->setEnabled(true);
    return;
  }
  restored_ = name;
  data::reopen(name);
  Procedure p(QString::fromLatin1(kProgram));
  setLastDb(p, name, false);
  setCollectionCaption();
  QString done = QStringLiteral("Collection %1 restored from the backup.").arg(name);
  if (!rebuilt_.isEmpty())
    done += QStringLiteral(" The damaged index file %1 was rebuilt from the records.").arg(indexFiles(rebuilt_));
  interaction().messageBox(done, MsgIcon::Information, MsgButtons::Ok, windowTitle(), 4000);
  accept();
}

// The screens are closed beforehand, because a restore closes the tables and may move the open
// collection's folder. They are started again without asking how the dialog ended, so cancelling
// brings them back too.
void restorecollection() {
  closeScreens();
  openScreen(QStringLiteral("restorecollection"));
  restartScreens();
}

}  // namespace lumivel::collections
