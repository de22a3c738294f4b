#include "data/collection.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>
#include <memory>

#include "data/schema.h"
#include "data/seeding.h"
#include "data/objectimport.h"
#include "data/tables.h"
#include "errors/errorlog.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

namespace lumivel::data {
namespace {

std::string std8(const QString& s) { return s.toStdString(); }

// The three tables of the lists, kept in name order with the first row current.
struct ListOrder {
  const char* alias;
  const char* tag;
};
constexpr ListOrder kListOrders[] = {
    {"category", "category"}, {"scategory", "category"}, {"location", "location"}};

// A collection folder that lost preferences or labels gets them back from
// the template collection (or, failing that, empty with one blank record),
// so the collection still opens with every screen's table present.
xbase::Status restoreCollectionTable(const QString& folder, const QString& name) {
  const TableSchema* s = schema(std8(name));
  const QString templ = resolvePath(globals()._datafolder, kDefaultFolder);
  if (QFileInfo::exists(resolvePath(templ, name + ".dbf"))) {
    for (const auto& ext : s->extensions()) {
      const QString from = resolvePath(templ, name + "." + QString::fromStdString(ext));
      if (!QFileInfo::exists(from)) continue;
      if (xbase::Status c = copyFileReplacing(from, QDir(folder).filePath(name + "." + QString::fromStdString(ext)));
          !c.ok())
        return c;
    }
    return {};
  }
  xbase::Status st = createTable(std8(name), std8(folder));
  if (!st.ok()) return st;
  std::unique_ptr<xbase::Table> t;
  st = xbase::Table::open(std8(QDir(folder).filePath(name + ".dbf")), xbase::OpenMode::Exclusive, &t);
  if (!st.ok()) return st;
  st = t->appendBlank();
  return st.ok() ? t->flush() : st;
}

// After preferences were restored from the template, its counters would hand
// out numbers the collection's objects already have: they are set past the
// highest serial and object numbers of every record (deleted ones too, which
// a recall would bring back).
xbase::Status setCountersPastObjects(xbase::Table* object, xbase::Table* prefs, double* serial, double* objno) {
  double maxSerial = 0, maxId = 0;
  for (std::uint32_t r = 1; r <= object->recordCount(); ++r) {
    xbase::Status s = object->go(r);
    if (!s.ok()) return s;
    maxSerial = std::max(maxSerial, object->getNumber("serialno"));
    maxId = std::max(maxId, object->getNumber("id"));
  }
  if (!goFirstRecord(prefs)) return {xbase::Err::EndOfFile, "The preferences table has no record", prefs->path()};
  *serial = std::max(prefs->getNumber("nextserial"), maxSerial + 1);
  *objno = std::max(prefs->getNumber("nextobjno"), maxId + 1);
  RecordEdit edit(prefs);
  xbase::Status s = edit.status();
  if (s.ok()) s = edit.set("nextserial", *serial);
  if (s.ok()) s = edit.set("nextobjno", *objno);
  return s.ok() ? edit.commit() : s;
}

// A table the store put right on opening, after a change another run of the
// program did not finish: one line in the error log and a notice; the work
// goes on with the repaired table.
void noteRepair(const xbase::Table& t, const QString& program) {
  const std::string note = t.repairNote();
  if (note.empty()) return;
  const QString name = QFileInfo(QString::fromStdString(t.path())).fileName();
  const QString text = QStringLiteral("%1 was repaired after an interrupted change").arg(name);
  const ErrorInfo e = ErrorInfo::fromStatus(
      failure(xbase::Err::Corrupted, QStringLiteral("%1 (%2)").arg(text, QString::fromStdString(note))), {}, program, 0);
  // The notice still shows when the log cannot take the line.
  (void)ErrorLog::instance().append(e);
  showStatus(text, 2);
}

void openCollection(xbase::OpenMode mode, const QString& procedure) {
  Procedure p(procedure);
  Globals& g = globals();
  const QString wanted = g.global;
  // Another program's table named object.dbf: told once, and nothing of
  // that folder is opened or written.
  const QString foreign = collectionExists(wanted) ? foreignObjectTable(collectionFolder(wanted)) : QString();
  if (!foreign.isEmpty())
    interaction().messageBox(
        QStringLiteral("The folder %1 holds a table object.dbf that is not a collection's object table (%2). "
                       "Nothing in that folder was opened or changed.\nLoading sample collection.")
            .arg(QDir::toNativeSeparators(collectionFolder(wanted)), foreign),
        MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("%1 is not a collection").arg(wanted));
  if (!foreign.isEmpty() || !collectionExists(wanted)) {
    if (foreign.isEmpty())
      interaction().messageBox(
          QStringLiteral("Oops, cannot find the last collection you opened\nLoading sample collection."),
          MsgIcon::Information, MsgButtons::Ok,
          QStringLiteral("Cannot find %1 collection").arg(wanted));
    g.global = QStringLiteral("sample");
    // The Sample collection is the program's own: when it is gone too, it
    // is seeded again rather than leaving every screen without tables.
    if (!collectionExists(g.global)) {
      STEP(p, QStringLiteral("seed the Sample collection")) { seedSample(); };
    }
  }
  const QString modeWord = mode == xbase::OpenMode::Shared ? QStringLiteral("SHARED")
                                                           : QStringLiteral("EXCLUSIVE");
  closeAll();
  xbase::Workspace& ws = workspace();
  auto open = [&](const QString& alias, const QString& path) {
    return STEP(p, QStringLiteral("USE %1 %2").arg(QDir::toNativeSeparators(path), modeWord)) {
      xbase::Status s = ws.use(std8(path), mode, std8(alias));
      if (s.ok()) noteRepair(*ws.current(), procedure);
      if (s.ok()) s = ws.current()->goTop();
      return s;
    };
  };

  for (const char* alias : {"company", "database", "expense", "expcat", "exptype", "category",
                            "scategory", "location"}) {
    open(alias, sharedTablePath(alias));
  }
  for (const ListOrder& lo : kListOrders) {
    xbase::Table* t = ws.area(lo.alias);
    if (!t) continue;
    STEP(p, QStringLiteral("SET ORDER TO TAG %1 IN %2").arg(lo.tag, lo.alias)) {
      xbase::Status s = t->setOrder(lo.tag);
      return s.ok() ? t->goTop() : s;
    };
  }

  const QString folder = collectionFolder(g.global);
  bool preferencesRestored = false;
  for (const char* name : {"preferences", "labels"}) {
    if (!QFileInfo::exists(resolvePath(folder, QString(name) + ".dbf"))) {
      const bool restored = STEP(p, QStringLiteral("restore %1 of %2").arg(name, g.global)) {
        return restoreCollectionTable(folder, name);
      };
      if (restored && QByteArray(name) == "preferences") preferencesRestored = true;
    }
  }
  for (const char* name : {"preferences", "labels", "object"})
    open(name, resolvePath(folder, QString(name) + ".dbf"));

  xbase::Table* object = ws.area("object");
  if (!object) return;
  xbase::Table* prefs = ws.area("preferences");
  if (preferencesRestored && prefs) {
    double serial = 0, objno = 0;
    const bool counted = STEP(p, QStringLiteral("REPLACE nextserial, nextobjno IN preferences")) {
      return setCountersPastObjects(object, prefs, &serial, &objno);
    };
    interaction().messageBox(
        QStringLiteral("The preferences of the %1 collection were missing and have been reset to the "
                       "standard ones. ")
                .arg(g.global) +
            (counted ? QStringLiteral("New objects are numbered from serial number %1 and object number %2, "
                                      "after the highest numbers in the collection. ")
                           .arg(qint64(serial))
                           .arg(qint64(objno))
                     : QString()) +
            QStringLiteral("Please check the collection's preferences."),
        MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Preferences reset"));
  }
  // Objects of an import the program did not finish are taken away again.
  STEP(p, QStringLiteral("undo an interrupted import of objects")) { return undoInterruptedImport(); };
  const bool ownNumbers = prefs && !prefs->eof() && prefs->hasField("use_number") &&
                          prefs->getBool("use_number");
  STEP(p, QStringLiteral("SET ORDER TO TAG %1 IN object").arg(objectOrderTag(ownNumbers))) {
    xbase::Status s = ws.select("object");
    if (s.ok()) s = object->setOrder(objectOrderTag(ownNumbers));
    return s.ok() ? object->goTop() : s;
  };
  // object is open (checked above), so selecting it cannot fail.
  (void)ws.select("object");
}

}  // namespace

const char* objectOrderTag(bool ownNumbers) { return ownNumbers ? "id_own" : "id"; }

xbase::Status orderObjects(bool ownNumbers) {
  xbase::Table* object = area("object");
  if (!object) return {xbase::Err::AliasNotFound, "The object table is not open"};
  const char* tag = objectOrderTag(ownNumbers);
  if (QString::fromStdString(object->order()).compare(QLatin1String(tag), Qt::CaseInsensitive) == 0)
    return xbase::Status::OK();
  const bool onObject = onRecord(object);
  const std::uint32_t rec = object->recno();
  xbase::Status s = object->setOrder(tag);
  if (!s.ok()) return s;
  return onObject ? object->go(rec) : object->goTop();
}

xbase::Workspace& workspace() {
  static xbase::Workspace* ws = [] {
    auto* w = new xbase::Workspace;  // lives as long as the program
    globals().workspace = w;
    // Each procedure ends with what it wrote on the disk.
    lumivel::setProcedureEnd([]() -> xbase::Status { return workspace().sync(); });
    return w;
  }();
  return *ws;
}

void closeAll() { workspace().closeAll(); }

QString sharedFolder() { return resolvePath(globals()._datafolder, kSharedFolder); }

QString collectionFolder(const QString& name) { return resolvePath(globals()._datafolder, name); }

QString sharedTablePath(const QString& t) { return resolvePath(sharedFolder(), t + ".dbf"); }

bool isCollectionName(const QString& name) {
  // A collection is one folder directly under the data folder: a name read
  // from a shared table must not lead anywhere else.
  // The template, the shared files and the transfer folder live there too
  // and are no collections.
  const QString n = name.trimmed();
  for (const char* reserved : {"default", "sharedfiles", "transfer"})
    if (n.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0) return false;
  return !n.isEmpty() && n != QLatin1String(".") && n != QLatin1String("..") && !n.contains('/') &&
         !n.contains('\\') && !n.contains(':');
}

bool collectionExists(const QString& name) {
  if (!isCollectionName(name) || globals()._datafolder.isEmpty()) return false;
  return QFileInfo(resolvePath(collectionFolder(name.trimmed()), "object.dbf")).isFile();
}

QString foreignObjectTable(const QString& folder) {
  const QString path = resolvePath(folder, QStringLiteral("object.dbf"));
  std::unique_ptr<xbase::Table> t;
  if (!QFileInfo(path).isFile() || !xbase::Table::open(std8(path), xbase::OpenMode::ReadOnly, &t).ok())
    return {};
  // The fields every version of the object table has (id_own came later
  // and is added when missing), each of its kind: text, number or memo.
  auto kind = [](xbase::FieldType f) {
    switch (f) {
      case xbase::FieldType::Character: return 'C';
      case xbase::FieldType::Memo: return 'M';
      case xbase::FieldType::Numeric: case xbase::FieldType::Float: case xbase::FieldType::Currency:
      case xbase::FieldType::Integer: return 'N';
      default: return '?';
    }
  };
  QStringList missing, mistyped;
  for (const xbase::FieldDef& want : schema("object")->fields) {
    if (want.name == "id_own") continue;
    const int i = t->fieldIndex(want.name);
    const QString name = QString::fromStdString(want.name);
    if (i < 0) {
      missing << name;
      continue;
    }
    const char have = kind(t->fields()[static_cast<std::size_t>(i)].type);
    if (have != kind(want.type) && !(want.name == "video" && have == 'C')) mistyped << name;
  }
  QStringList why;
  if (missing.size() > 6)
    why << QStringLiteral("it lacks %1 of the fields a collection's object table has, among them %2")
               .arg(missing.size())
               .arg(missing.mid(0, 4).join(", "));
  else if (!missing.isEmpty())
    why << QStringLiteral("it has no field%1 %2").arg(missing.size() > 1 ? "s" : "", missing.join(", "));
  if (!mistyped.isEmpty())
    why << QStringLiteral("the field%1 %2 %3 of another kind")
               .arg(mistyped.size() > 1 ? "s" : "", mistyped.join(", "), mistyped.size() > 1 ? "are" : "is");
  return why.join("; ");
}

void use() { openCollection(xbase::OpenMode::Exclusive, QStringLiteral("use")); }

void usemulti() { openCollection(xbase::OpenMode::Shared, QStringLiteral("usemulti")); }

bool readMulti() {
  auto fromTable = [](xbase::Table* t) {
    if (!t->hasField("multi")) return false;
    const std::uint32_t here = t->recno();
    const bool multi = goFirstRecord(t) && t->getBool("multi");
    // The pointer of the shared company table is put back for its other
    // readers; where it stands does not change the answer.
    if (here <= t->recordCount()) (void)t->go(here);
    return multi;
  };
  if (xbase::Table* open = area("company")) return fromTable(open);
  Procedure p(QStringLiteral("readmulti"));
  std::unique_ptr<xbase::Table> t;
  const QString path = sharedTablePath("company");
  const bool opened = STEP(p, "USE " + QDir::toNativeSeparators(path) + " SHARED") {
    return xbase::Table::open(std8(path), xbase::OpenMode::Shared, &t);
  };
  return opened && fromTable(t.get());
}

void reopen(const QString& collection) {
  closeAll();
  globals().global = collection.trimmed();
  if (readMulti())
    usemulti();
  else
    use();
}

}  // namespace lumivel::data
