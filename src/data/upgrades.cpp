#include "data/upgrades.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "data/collection.h"
#include "data/schema.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::data {

namespace {

std::string std8(const QString& s) { return s.toStdString(); }

// The layout of `field` of `table` as the current version defines it.
xbase::FieldDef fieldOf(const char* table, const char* field) {
  const TableSchema* s = schema(table);
  const xbase::FieldDef* f = s ? s->field(field) : nullptr;
  return f ? *f : xbase::FieldDef{field, xbase::FieldType::Character, 15, 0, 0};
}

// The table `name`.dbf in `folder`, matched without case; "" when missing.
QString tableIn(const QString& folder, const char* name) {
  const QString path = resolvePath(folder, QString::fromLatin1(name) + ".dbf");
  return QFileInfo(path).isFile() ? path : QString();
}

// Opens `path` for exclusive use as one step; nullptr when that failed (reported).
std::unique_ptr<xbase::Table> openExclusive(Procedure& p, const QString& path) {
  std::unique_ptr<xbase::Table> t;
  STEP(p, "USE " + QDir::toNativeSeparators(path) + " EXCLUSIVE") {
    return xbase::Table::open(std8(path), xbase::OpenMode::Exclusive, &t);
  };
  return t;
}

// Adds `field` (laid out as in `table`'s definition) when `t` lacks it; true
// when it was added.
bool addMissing(Procedure& p, xbase::Table* t, const char* table, const char* field) {
  if (!t || t->hasField(field)) return false;
  return STEP(p, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, field)) {
    return t->addField(fieldOf(table, field));
  };
}

// Sets a logical field in every record, deleted ones too.
void setEveryRow(Procedure& p, xbase::Table* t, const char* field, bool value) {
  STEP(p, QStringLiteral("REPLACE ALL %1 WITH %2").arg(field, value ? ".T." : ".F.")) {
    for (std::uint32_t r = 1; r <= t->recordCount(); ++r) {
      xbase::Status s = t->go(r);
      if (s.ok()) s = t->replace(field, value);
      if (!s.ok()) return s;
    }
    return t->flush();
  };
}

// The folders of every listed collection, in the stored order of `database`.
QStringList listedCollections(Procedure& p) {
  QStringList folders;
  const QString list = tableIn(sharedFolder(), "database");
  if (list.isEmpty()) return folders;
  std::unique_ptr<xbase::Table> t;
  STEP(p, "USE " + QDir::toNativeSeparators(list) + " SHARED") {
    return xbase::Table::open(std8(list), xbase::OpenMode::ReadOnly, &t);
  };
  if (!t) return folders;
  STEP(p, QStringLiteral("SCAN database")) {
    return forEachRecord(t.get(), [&](xbase::Table& row) {
      const QString name = fieldText(&row, "database").trimmed();
      // Another program's object.dbf in a listed folder is left alone.
      const QString folder = resolvePath(globals()._datafolder, name);
      if (isCollectionName(name) && foreignObjectTable(folder).isEmpty()) folders << folder;
      return true;
    });
  };
  return folders;
}

// The program's own work areas hold the tables an upgrade changes while a
// collection is open: they are closed for the upgrade and the collection is
// opened again afterwards.
class ProgramTablesAside {
 public:
  ProgramTablesAside() : collection_(area("object") ? globals().global : QString()) { closeAll(); }
  ~ProgramTablesAside() {
    if (!collection_.isEmpty()) reopen(collection_);
  }

 private:
  QString collection_;
};

void upgradePreferences200(Procedure& p, const QString& folder) {
  const QString prefs = tableIn(folder, "preferences");
  if (!prefs.isEmpty()) {
    auto t = openExclusive(p, prefs);
    addMissing(p, t.get(), "preferences", "img_loc");
  }
  const QString labels = tableIn(folder, "labels");
  if (!labels.isEmpty()) {
    auto t = openExclusive(p, labels);
    if (t && !t->hasField("type")) {
      // A column that is there already fails alone; the others are still added.
      for (const char* f : {"type", "material", "date", "origin", "maker", "inscript", "title",
                            "subject", "desc", "features", "provenance", "condition", "measure"}) {
        STEP(p, QStringLiteral("ALTER TABLE labels ADD COLUMN %1").arg(f)) {
          return t->addField(fieldOf("labels", f));
        };
      }
    }
  }
}

void upgradeFolder204(Procedure& p, const QString& folder) {
  const QString prefs = tableIn(folder, "preferences");
  if (!prefs.isEmpty()) {
    auto t = openExclusive(p, prefs);
    if (addMissing(p, t.get(), "preferences", "draft")) setEveryRow(p, t.get(), "draft", true);
    if (addMissing(p, t.get(), "preferences", "use_number"))
      setEveryRow(p, t.get(), "use_number", false);
  }
  const QString object = tableIn(folder, "object");
  if (!object.isEmpty()) {
    auto t = openExclusive(p, object);
    if (addMissing(p, t.get(), "object", "id_own")) {
      STEP(p, QStringLiteral("INDEX ON UPPER(id_own) TAG id_own")) {
        return t->addTag({"id_own", "UPPER(id_own)", "", false});
      };
    }
  }
}

// Adds `field` to `table` in the template folder and in sharedfiles.
void upgradeTemplateAndShared(const char* procedure, const char* table, const char* field,
                              const QString& finished) {
  Procedure p(QString::fromLatin1(procedure));
  ProgramTablesAside aside;
  for (const QString& folder : {resolvePath(globals()._datafolder, kDefaultFolder), sharedFolder()}) {
    const QString path = tableIn(folder, table);
    if (path.isEmpty()) continue;
    auto t = openExclusive(p, path);
    addMissing(p, t.get(), table, field);
  }
  showStatus(finished, 3);
}

// Copies every file of `from` into `to` (made when missing), each through a
// temporary file so that a failed copy leaves the target as it was.
void copyFolderFiles(Procedure& p, const QString& from, const QString& to) {
  STEP(p, "MD " + QDir::toNativeSeparators(to)) { return QDir().mkpath(to); };
  const QFileInfoList files = QDir(from).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QFileInfo& f : files) {
    STEP(p, "COPY FILE " + QDir::toNativeSeparators(f.filePath()) + " TO " +
                QDir::toNativeSeparators(to)) {
      return copyFileReplacing(f.filePath(), QDir(to).filePath(f.fileName()));
    };
  }
}

QString globalText(const char* name) { return globals().value(QString::fromLatin1(name)).toString(); }

}  // namespace

void upto200() {
  Procedure p(QStringLiteral("upto200"));
  ProgramTablesAside aside;
  for (const QString& folder : listedCollections(p)) upgradePreferences200(p, folder);
  showStatus(QStringLiteral("Upgrade Part 2 Finished...."), 3);
}

void upto204() {
  Procedure p(QStringLiteral("upto204"));
  ProgramTablesAside aside;
  upgradeFolder204(p, resolvePath(globals()._datafolder, kDefaultFolder));
  for (const QString& folder : listedCollections(p)) upgradeFolder204(p, folder);
  showStatus(QStringLiteral("Upgrade to version 2.0.4 finished...."), 3);
}

void upto206() {
  Procedure p(QStringLiteral("upto206"));
  // The locations as start-up finds them; found here when it has not.
  QString oldFolder = globalText("_olddatafolder");
  QString oldTop = globalText("_olddatatop");
  if (oldFolder.isEmpty()) {
    oldTop = knownFolder(KnownFolder::CommonAppData);
    oldFolder = QDir::cleanPath(oldTop + "/Vantora Software Group/lumivel");
  }
  QString newTop = globalText("_newdatatop");
  QString newFolder = globalText("_newdatafolder");
  if (newFolder.isEmpty()) {
    newTop = globals()._datatop.isEmpty() ? knownFolder(KnownFolder::Documents) : globals()._datatop;
    newFolder = globals()._datafolder.isEmpty()
                    ? QDir::cleanPath(newTop + "/Vantora Software Inc/lumivel") + "/"
                    : globals()._datafolder + "/";
  }
  const QString company = QDir::cleanPath(newTop + "/Vantora Software Inc");
  STEP(p, "MD " + QDir::toNativeSeparators(company)) { return QDir().mkpath(company); };
  STEP(p, "MD " + QDir::toNativeSeparators(company + "/appraiser")) {
    return QDir().mkpath(company + "/appraiser");
  };

  const QString oldShared = resolvePath(oldFolder, kSharedFolder);
  const QString list = tableIn(oldShared, "database");
  QStringList names;
  {
    std::unique_ptr<xbase::Table> t;
    STEP(p, "USE " + QDir::toNativeSeparators(oldShared + "/database.dbf") + " EXCLUSIVE") {
      if (list.isEmpty()) Procedure::raise(xbase::Err::FileNotFound, "File '" + QDir::toNativeSeparators(oldShared + "/database.dbf") + "' does not exist.");
      return xbase::Table::open(std8(list), xbase::OpenMode::Exclusive, &t);
    };
    if (t) {
      STEP(p, QStringLiteral("SCAN database")) {
        return forEachRecord(t.get(), [&](xbase::Table& row) {
          const QString name = fieldText(&row, "database").trimmed();
          if (isCollectionName(name)) names << name;
          return true;
        });
      };
    }
  }
  for (const QString& name : names) {
    const QString target = QDir(newFolder).filePath(name);
    if (QFileInfo::exists(resolvePath(target))) continue;
    globals().setValue(QStringLiteral("_appraisalname"), name);
    showStatus(expandPlaceholders(QStringLiteral("Updating &_appraisalname Collection........")), 0.5);
    copyFolderFiles(p, resolvePath(oldFolder, name), target);
  }
  for (const char* folder : {kSharedFolder, kDefaultFolder})
    copyFolderFiles(p, resolvePath(oldFolder, folder), resolvePath(newFolder, folder));

  const QString aside = QFileInfo(oldFolder).absolutePath() + "/lumivelold";
  STEP(p, "RENAME " + QDir::toNativeSeparators(oldFolder) + " TO " + QDir::toNativeSeparators(aside)) {
    if (!QFileInfo(oldFolder).isDir()) Procedure::raise(xbase::Err::FileNotFound, "Folder '" + QDir::toNativeSeparators(oldFolder) + "' does not exist.");
    if (QFileInfo::exists(aside)) Procedure::raise(xbase::Err::Refused, "Folder '" + QDir::toNativeSeparators(aside) + "' already exists.");
    return QDir().rename(oldFolder, aside);
  };
  interaction().messageBox(
      QStringLiteral("Your collections are now stored in a folder named Vantora Software Inc "
                     "inside the Documents or My Documents folder.  If you have automatic "
                     "backup, be sure to add this folder to your backup."),
      MsgIcon::None, MsgButtons::Ok, QStringLiteral("Upgrade to 2.0.6 Complete"));
}

void upto207() {
  upgradeTemplateAndShared("upto207", "prof", "update",
                           QStringLiteral("Upgrade to version 2.0.7 finished...."));
}

void upto301() {
  upgradeTemplateAndShared("upto301", "company", "multi",
                           QStringLiteral("Upgrade to version 3.0.1 finished...."));
}

void registerUpgradeProcedures() {
  registerProcedure(QStringLiteral("upto200"), [] { upto200(); });
  registerProcedure(QStringLiteral("upto204"), [] { upto204(); });
  registerProcedure(QStringLiteral("upto206"), [] { upto206(); });
  registerProcedure(QStringLiteral("upto207"), [] { upto207(); });
  registerProcedure(QStringLiteral("upto301"), [] { upto301(); });
}

}  // namespace lumivel::data
