#include "collections/collectionlist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "data/collection.h"
#include "data/schema.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "xbase/files.h"
#include "xbase/table.h"
#include "xbase/tablecopy.h"

namespace lumivel::collections {

namespace {


xbase::Status renameFile(const QString& from, const QString& to) {
  const xbase::Status s = xbase::renameFile(data::storePath(from), data::storePath(to));
  if (s.ok()) return s;
  return failure(xbase::Err::IOError, QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, messageOf(s)));
}

QString dataFolder() { return globals()._datafolder; }

}  // namespace

// ---- Short names ------------------------------------------------------------------

bool isShortName(const QString& name) {
  // Only the plain letters A to Z in either case pass: Coins is a short name, while Coins2, "My
  // Coins" and Münzen are not.
  if (name.isEmpty() || name.size() > kShortNameMax) return false;
  for (QChar c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

bool sameName(const QString& a, const QString& b) {
  return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool isSample(const QString& name) { return sameName(name, QStringLiteral("sample")); }

// An empty result means no objection, and an empty name gets one too, so the caller has to deal
// with an empty name itself. Sample is tested first to give it its own notice instead of the
// general one.
QString refusalOfNewName(const QString& typed, const QStringList& listed, const QString& reservedNotice) {
  const QString name = typed.trimmed();
  if (isSample(name)) return reservedNotice;
  if (name.isEmpty()) return {};
  const QString exists = QStringLiteral("Collection already exists, try another name...");
  for (const QString& l : listed)
    if (sameName(l, name)) return exists;
  // A folder that holds a collection but lost its row would be overwritten.
  if (folderHoldsCollection(name) || isReservedFolder(name)) return exists;
  return {};
}

// ---- The collection list -------------------------------------------------------------

QString listPath() { return data::sharedTablePath(QStringLiteral("database")); }
QString savedListPath() { return data::sharedTablePath(QStringLiteral("temp")); }

QStringList listNames(const QString& dbfPath) {
  QStringList out;
  std::unique_ptr<xbase::Table> t;
  if (!data::openTable(dbfPath, xbase::OpenMode::ReadOnly, &t).ok()) return out;
  (void)data::forEachRecord(t.get(), [&](xbase::Table& r) {  // a list cut short is still a list
    out << data::fieldText(&r, "database");
    return true;
  });
  return out;
}

bool saveList(Procedure& p) {
  const QString shared = data::sharedFolder();
  // A copy an earlier run left must not pass for part of this one.
  dropSavedList();
  bool ok = true;
  for (const char* ext : {"dbf", "cdx"}) {
    const QString from = resolvePath(shared, QStringLiteral("database.%1").arg(QLatin1String(ext)));
    const QString to = QDir(shared).filePath(QStringLiteral("temp.%1").arg(QLatin1String(ext)));
    ok = STEP(p, QStringLiteral("COPY FILE %1 TO %2").arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to))) {
      return data::copyFileReplacing(from, to);
    } && ok;
  }
  // Half a saved list could only be put back as half a list: none is kept,
  // and the list, which nothing changed yet, stays as it is.
  if (!ok) dropSavedList();
  return ok;
}

bool restoreList(Procedure& p) {
  const QString shared = data::sharedFolder();
  return STEP(p, QStringLiteral("restore the collection list from temp")) {
    return replaceTableFiles(shared, QStringLiteral("temp"), QStringLiteral("database"),
                             {QStringLiteral("dbf"), QStringLiteral("cdx")});
  };
}

void dropSavedList() {
  const QString shared = data::sharedFolder();
  for (const char* ext : {"dbf", "cdx"}) QFile::remove(resolvePath(shared, QStringLiteral("temp.%1").arg(QLatin1String(ext))));
}

xbase::Table* openListExclusive(Procedure& p) {
  data::closeArea("database");
  const QString path = listPath();
  const bool opened = STEP(p, "USE " + QDir::toNativeSeparators(path) + " EXCLUSIVE") {
    xbase::Status s = data::useTable(path, xbase::OpenMode::Exclusive, "database");
    if (!s.ok()) return s;
    s = data::area("database")->setOrder("database");
    return s.ok() ? data::area("database")->goTop() : s;
  };
  return opened ? data::area("database") : nullptr;
}

xbase::Status deleteListRows(xbase::Table* list, const NameTest& drop) {
  // Rows are only marked as deleted here; they stay in the file until the caller packs the table.
  return data::forEachRecord(list, [&](xbase::Table& t) {
    if (!drop(data::fieldText(&t, "database"))) return true;
    data::RecordEdit edit(&t);
    xbase::Status s = edit.status();
    if (s.ok()) s = edit.markDeleted();
    if (s.ok()) s = edit.commit();
    return s.ok();
  });
}

// The order matters: the copy is made with the list closed and before the blank row exists, so
// restoring it removes the row. When the copy fails, no row is added.
bool beginNewListRow(Procedure& p, QStringList* listed) {
  data::closeAll();
  if (!saveList(p)) return false;
  *listed = listNames(savedListPath());
  xbase::Table* list = openListExclusive(p);
  if (!list) return false;
  return STEP(p, QStringLiteral("APPEND BLANK")) {
    data::RecordEdit edit = data::RecordEdit::append(list);
    return edit.status().ok() ? edit.commit() : edit.status();
  };
}

// Finding the new row by record order is essential. By the name tag a blank name sorts first, so
// with COINS and STAMPS listed the bottom would be STAMPS and its row would be overwritten.
xbase::Status writeNewListRow(xbase::Table* list, const QString& name, const QString& description, bool* written) {
  if (written) *written = false;
  (void)list->setOrder("");  // record order always exists; the new row is the last one
  xbase::Status s = list->goBottom();
  if (s.ok()) {
    data::RecordEdit edit(list);
    s = edit.status();
    if (s.ok()) s = edit.setText("database", name);
    if (s.ok()) s = edit.setText("descript", description);
    if (s.ok()) s = edit.commit();
    if (s.ok() && written) *written = true;
  }
  // The tag is set again even after a failed write, and the write's error is the one returned.
  // written can be true with an error returned, when the row was saved but the tag could not be
  // set.
  const xbase::Status order = list->setOrder("database");
  return s.ok() ? order : s;
}

// Needs the row from beginNewListRow to be the last one; without it the last real collection would
// be marked. The table stays in record order afterwards.
xbase::Status deleteNewListRow(xbase::Table* list) {
  (void)list->setOrder("");  // record order always exists
  xbase::Status s = list->goBottom();
  if (!s.ok()) return s;
  data::RecordEdit edit(list);
  if (!edit.status().ok()) return edit.status();
  s = edit.markDeleted();
  return s.ok() ? edit.commit() : s;
}

// ---- Collection folders -----------------------------------------------------------------

QString existingFolder(const QString& name) {
  const QString n = name.trimmed();
  if (!data::isCollectionName(n) || dataFolder().isEmpty()) return {};
  QDir root(dataFolder());
  QString found;
  // An exact spelling wins at once; otherwise exactly one folder may fit by case. With folders
  // Coins and COINS, the name COINS finds its own, but coins counts two and gives an empty path.
  int matches = 0;
  for (const QFileInfo& fi : root.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (fi.fileName() == n) {
      found = fi.fileName();
      matches = 1;
      break;
    }
    if (fi.fileName().compare(n, Qt::CaseInsensitive) == 0) {
      found = fi.fileName();
      ++matches;
    }
  }
  if (matches != 1) return {};
  const QString path = root.filePath(found);
  // A linked folder counts as none, so callers do not delete or replace what lies behind the link.
  if (QFileInfo(path).isSymLink()) return {};
  return path;
}

// Looks at every spelling by case, unlike existingFolder, and asks for object.dbf inside. An empty
// folder therefore does not block a name, and the build can later put its own folder in its place.
bool folderHoldsCollection(const QString& name) {
  if (!data::isCollectionName(name)) return false;
  QDir root(dataFolder());
  for (const QFileInfo& fi : root.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    if (fi.fileName().compare(name.trimmed(), Qt::CaseInsensitive) == 0 &&
        existsNoCase(fi.filePath(), QStringLiteral("object.dbf")))
      return true;
  return false;
}

bool isReservedFolder(const QString& name) {
  for (const char* r : {data::kDefaultFolder, data::kSharedFolder, data::kTransferFolder, "archive", "viewer"})
    if (sameName(name, QLatin1String(r))) return true;
  return false;
}

QStringList tablesInUse(const QString& folder, std::vector<std::unique_ptr<xbase::Table>>* held) {
  QStringList busy;
  if (folder.isEmpty()) return busy;
  for (const QFileInfo& fi : QDir(folder).entryInfoList({QStringLiteral("*.dbf"), QStringLiteral("*.DBF")}, QDir::Files)) {
    std::unique_ptr<xbase::Table> t;
    const xbase::Status s = data::openTable(fi.filePath(), xbase::OpenMode::Exclusive, &t);
    if (s.is(xbase::Err::FileInUse) || s.is(xbase::Err::TableLocked) || s.is(xbase::Err::RecordLocked))
      busy << fi.fileName();
    else if (held && t)
      held->push_back(std::move(t));
  }
  return busy;
}

xbase::Status makeStagingFolder(const QString& name, QString* staging) {
  // Hidden, so that a repair of the list never takes a folder half made
  // for a collection.
  QTemporaryDir dir(QDir(dataFolder()).filePath(QStringLiteral(".%1-XXXXXX").arg(name.trimmed())));
  if (!dir.isValid())
    return failure(xbase::Err::IOError,
                   QStringLiteral("Cannot make a folder in %1: %2").arg(QDir::toNativeSeparators(dataFolder()), dir.errorString()));
  dir.setAutoRemove(false);
  *staging = dir.path();
  return {};
}

xbase::Status commitStagingFolder(const QString& staging, const QString& finalPath) {
  // rename() puts a folder in place of an empty folder of the same name and
  // refuses one that holds anything.
  return renameFile(staging, finalPath);
}

bool isStagingName(const QString& fileName) {
  // Must fit the names makeStagingFolder produces: .COINS-a1B2c3 matches, while .COINS-a1B2 and
  // .cache do not, so other hidden folders are left alone.
  static const QRegularExpression staging(QStringLiteral("^\\.[A-Za-z]{1,30}-[A-Za-z0-9]{6}$"));
  return staging.match(fileName).hasMatch();
}

void removeLeftStagingFolders() {
  const QString root = dataFolder();
  if (root.isEmpty()) return;
  const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-10 * 60);
  for (const QFileInfo& fi : QDir(root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (fi.isSymLink() || !isStagingName(fi.fileName())) continue;
    const QString mark = QDir(fi.filePath()).filePath(QLatin1String(kStagingMark));
    bool left = false;
    if (QFileInfo::exists(mark)) {
      // The builder holds the mark locked while it works: a lock we can
      // take means it is gone.
      xbase::FileMark m;
      left = m.take(data::storePath(mark), false).ok();
    } else {
      // Made and left before its mark was written.
      left = fi.lastModified().toUTC() < old;
    }
    // Files only, links unlinked: what a failed removal leaves is tried again next time.
    if (left) (void)removeFolderFiles(fi.filePath());
  }
}

QString buildCollectionFolder(Procedure& p, const QString& name, const QStringList& files,
                              const PrepareFolder& prepare, Durability durability) {
  const bool synced = durability == Durability::Synced;
  const xbase::CopyOptions copying{synced};
  removeLeftStagingFolders();
  QString staged;
  xbase::FileMark mark;  // locked while we build: the folder is ours
  bool ok = STEP(p, QStringLiteral("MD %1").arg(name)) {
    if (xbase::Status s = makeStagingFolder(name, &staged); !s.ok()) Procedure::raise(std::move(s));
    const QString markPath = QDir(staged).filePath(QLatin1String(kStagingMark));
    if (const xbase::Status s = mark.take(data::storePath(markPath), true); !s.ok())
      Procedure::raise(xbase::Err::IOError, QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(markPath), QString::fromStdString(s.message())));
  };
  for (const QString& f : files) {
    if (!ok) break;
    ok = STEP(p, QStringLiteral("COPY FILE %1").arg(QDir::toNativeSeparators(f))) {
      return xbase::copyFile(data::storePath(f), data::storePath(QDir(staged).filePath(QFileInfo(f).fileName().toLower())), copying);
    };
  }
  if (ok && prepare) {
    ok = STEP(p, QStringLiteral("prepare the tables of %1").arg(name)) {
      // Whatever stops it, a folder that cannot be prepared fails the build as an I/O error.
      if (const xbase::Status s = prepare(staged); !s.ok()) Procedure::raise(xbase::Err::IOError, messageOf(s));
    };
  }
  if (ok && synced) {
    ok = STEP(p, QStringLiteral("write %1 to the disk").arg(name)) {
      std::vector<std::string> paths;
      for (const QFileInfo& fi : QDir(staged).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (!fi.isSymLink() && fi.fileName() != QLatin1String(kStagingMark)) paths.push_back(data::storePath(fi.filePath()));
      paths.push_back(data::storePath(staged));
      return xbase::syncFiles(paths);
    };
  }
  QString target = existingFolder(name);
  if (target.isEmpty()) target = QDir(dataFolder()).filePath(name.trimmed());
  if (ok) {
    ok = STEP(p, QStringLiteral("RENAME %1 TO %2").arg(QDir::toNativeSeparators(staged), QDir::toNativeSeparators(target))) {
      return commitStagingFolder(staged, target);
    };
  }
  if (ok) {
    // The mark has done its work; one left by a crash here is a hidden
    // file that no copy takes along.
    QFile::remove(QDir(target).filePath(QLatin1String(kStagingMark)));
    mark.release();
    if (synced) {
      STEP(p, QStringLiteral("write the data folder to the disk")) { return xbase::syncFiles({data::storePath(dataFolder())}); };
    }
    return target;
  }
  mark.release();
  if (!staged.isEmpty()) QDir(staged).removeRecursively();  // our own hidden folder, files only
  return {};
}

xbase::Status removeFolderFiles(const QString& folder) {
  QFileInfo info(folder);
  if (info.isSymLink()) {
    // A linked folder is not ours: only the link goes.
    if (QFile::remove(folder)) return {};
    return failure(xbase::Err::IOError, QStringLiteral("Cannot remove %1").arg(QDir::toNativeSeparators(folder)));
  }
  if (!info.isDir()) return {};
  QStringList failed;
  for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (fi.isDir() && !fi.isSymLink()) continue;  // sub-folders are kept
    // QFile::remove unlinks a symbolic link itself, never its target.
    if (!QFile::remove(fi.filePath())) failed << fi.fileName();
  }
  if (QDir().rmdir(folder)) return {};
  return failure(xbase::Err::IOError,
                 failed.isEmpty()
                     ? QStringLiteral("Cannot remove the folder %1: it still holds folders.").arg(QDir::toNativeSeparators(folder))
                     : QStringLiteral("Cannot remove %1 from %2").arg(failed.join(", "), QDir::toNativeSeparators(folder)));
}

bool indexLost(const QString& dbfPath, const xbase::Status& opened, const xbase::Table* t) {
  if (opened.is(xbase::Err::IndexDamaged)) return true;
  if (!opened.ok() || !t || t->mode() != xbase::OpenMode::ReadOnly) return false;
  // Another program's index files beside it would go stale: the rebuild
  // sets them aside.
  if (t->readOnlyForOtherIndexesOnly()) return true;
  const QFileInfo dbf(dbfPath);
  return !QFileInfo::exists(resolvePath(dbf.absolutePath(), dbf.completeBaseName() + ".cdx"));
}

xbase::Status openRepairingIndex(const QString& dbfPath, std::string_view name, std::unique_ptr<xbase::Table>* out,
                                 bool* rebuilt) {
  if (rebuilt) *rebuilt = false;
  xbase::Status s = data::openTable(dbfPath, xbase::OpenMode::Exclusive, out);
  if (!indexLost(dbfPath, s, out->get())) return s;
  out->reset();
  s = data::rebuildIndex(name, data::storePath(dbfPath));
  if (!s.ok()) return s;
  if (rebuilt) *rebuilt = true;
  return data::openTable(dbfPath, xbase::OpenMode::Exclusive, out);
}

xbase::Status replaceTableFiles(const QString& folder, const QString& stagingBase, const QString& base,
                                const QStringList& extensions) {
  QDir dir(folder);
  // Every file there must have its replacement staged before anything
  // moves: a table put back without its index would lose the index.
  QStringList missing;
  for (const QString& ext : extensions)
    if (QFileInfo::exists(resolvePath(folder, base + "." + ext)) && !QFileInfo::exists(resolvePath(folder, stagingBase + "." + ext)))
      missing << stagingBase + "." + ext.toLower();
  if (!missing.isEmpty())
    return failure(xbase::Err::IOError, QStringLiteral("Cannot replace %1 in %2: %3 %4 missing; nothing was changed")
                                            .arg(base + ".*", QDir::toNativeSeparators(folder), missing.join(", "),
                                                 missing.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")));
  struct Move {
    QString ext, original, target, aside;  // original: the file as it was spelled ("" when none)
    bool replaced = false;
  };
  QList<Move> moves;  // one per extension
  auto undo = [&] {
    // Each original goes back over what replaced it (a rename replaces at
    // once); a new file with no original of its spelling is taken away.
    for (const Move& m : moves) {
      if (m.replaced && m.target != m.original) QFile::remove(m.target);
      if (!m.aside.isEmpty()) (void)renameFile(m.aside, m.original);  // best effort: the original comes back
    }
  };
  const QString tag = QStringLiteral(".old%1").arg(QCoreApplication::applicationPid());
  for (const QString& ext : extensions) {
    Move m;
    m.ext = ext;
    m.target = dir.filePath(base + "." + ext.toLower());
    const QString there = resolvePath(folder, base + "." + ext);
    if (QFileInfo::exists(there)) {
      m.original = there;
      m.aside = there + tag;
      if (xbase::Status s = renameFile(there, m.aside); !s.ok()) {
        undo();
        return s;
      }
    }
    moves << m;
  }
  for (Move& m : moves) {
    const QString from = resolvePath(folder, stagingBase + "." + m.ext);
    if (!QFileInfo::exists(from)) continue;
    if (xbase::Status s = renameFile(from, m.target); !s.ok()) {
      undo();
      return s;
    }
    m.replaced = true;
  }
  // Only what has its replacement in place goes.
  for (const Move& m : moves)
    if (!m.aside.isEmpty() && m.replaced) QFile::remove(m.aside);
  return {};
}

// ---- Owner table, caption, screens ----------------------------------------------------------

void setLastDb(Procedure& p, const QString& name, bool everyRow) {
  xbase::Table* company = data::area("company");
  if (!company) return;  // not open: already reported by the opening
  auto write = [&](xbase::Table& t) {
    return STEP(p, QStringLiteral("REPLACE company.lastdb WITH \"%1\"").arg(name)) {
      data::RecordEdit edit(&t);
      if (!edit.status().ok()) return edit.status();
      xbase::Status s = edit.setText("lastdb", name);
      return s.ok() ? edit.commit() : s;
    };
  };
  // Without everyRow the current row is written, or the first when none is current. The second
  // onRecord test leaves an empty table alone.
  if (!everyRow) {
    if (!data::onRecord(company)) (void)data::goFirstRecord(company);  // an empty table has no row to set
    if (data::onRecord(company)) write(*company);
    return;
  }
  // The callback returns true even when a write fails, so the remaining rows are still tried; each
  // write has its own step to report it.
  const xbase::Status s = data::forEachRecord(company, [&](xbase::Table& t) {
    write(t);
    return true;
  });
  STEP(p, QStringLiteral("REPLACE ALL company.lastdb")) { return s; };
  (void)data::goFirstRecord(company);  // the owner's row stays current; an empty table has none
}

QString collectionCaption() {
  return QStringLiteral("Vantora Lumivel Edition-The current active collection is ") + globals().global;
}

void setCollectionCaption() {
  // Reads the current collection's name, so call it after reopen. Without a main window nothing
  // happens.
  if (QWidget* w = mainWindow()) w->setWindowTitle(collectionCaption());
}

void closeScreens() { closeAllScreens(); }

void restartScreens() {
  if (hasScreen(QStringLiteral("toolbar"))) openScreen(QStringLiteral("toolbar"));
  if (hasScreen(QStringLiteral("object"))) openScreen(QStringLiteral("object"));
}

}  // namespace lumivel::collections
