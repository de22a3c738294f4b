#include "collections/reindx1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <memory>
#include <vector>

#include "collections/collectionlist.h"
#include "data/collection.h"
#include "data/schema.h"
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

struct ReindexEntry {
  const char* table;
  bool dropTags;                    // every tag deleted before the build
  std::vector<const char*> tags;    // built, with their definitions from the schema
};

const std::vector<ReindexEntry>& entries() {
  static const std::vector<ReindexEntry> e{
      {"object", true, {"app_id", "category", "id", "id_own", "value", "serialno", "catsub"}},
      {"company", true, {"orgname"}},
      {"category", true, {"category"}},
      {"scategory", false, {"category"}},
      {"database", true, {"database"}},
      {"expense", false, {"expenseid"}},
      {"exptype", false, {"expenstype"}},
      {"expcat", false, {"categoryid"}},
  };
  return e;
}

// The schema's definition wins, matched without regard to case. A tag the schema does not list
// falls back to an index on the field of the same name with no FOR condition, so "expenseid" would
// be indexed on expenseid.
xbase::TagDef tagDef(const char* table, const char* tag) {
  if (const data::TableSchema* s = data::schema(table))
    for (const xbase::TagDef& t : s->tags)
      if (QString::fromStdString(t.name).compare(QLatin1String(tag), Qt::CaseInsensitive) == 0) return t;
  return {tag, tag, {}, false};
}

// The result points into `tags`, so it holds only while that vector is neither changed nor
// destroyed; null means no tag has the name.
const xbase::TagDef* findTag(const std::vector<xbase::TagDef>& tags, const std::string& name) {
  for (const xbase::TagDef& t : tags)
    if (QString::fromStdString(t.name).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return &t;
  return nullptr;
}

// The object table belongs to the open collection, so its path follows globals().global; the other
// tables in the list are shared by the collections.
QString tablePath(const ReindexEntry& e) {
  if (QByteArray(e.table) == "object")
    return resolvePath(data::collectionFolder(globals().global), QStringLiteral("object.dbf"));
  return data::sharedTablePath(QString::fromLatin1(e.table));
}

}  // namespace

bool reindexTables(const ReindexProgress& progress) {
  Procedure p(QStringLiteral("reindx1"));
  data::closeAll();
  // Every table for this program alone before anything changes: while
  // another workstation uses one of them, none is touched.
  std::vector<std::unique_ptr<xbase::Table>> tables(entries().size());
  QStringList busy;
  std::vector<size_t> lost;  // tables whose index cannot be opened or is missing
  for (size_t i = 0; i < entries().size(); ++i) {
    const QString path = tablePath(entries()[i]);
    xbase::Status s = data::openTable(path, xbase::OpenMode::Exclusive, &tables[i]);
    if (s.is(xbase::Err::FileInUse) || s.is(xbase::Err::TableLocked)) busy << QString::fromLatin1(entries()[i].table);
    else if (indexLost(path, s, tables[i].get())) lost.push_back(i);
    else if (!s.ok()) STEP(p, "USE " + QDir::toNativeSeparators(path) + " EXCLUSIVE") { return s; };
  }
  if (!busy.isEmpty()) {
    tables.clear();
    interaction().messageBox(
        QStringLiteral("The data files are in use by another workstation (%1), so they cannot be reindexed now. "
                       "Nothing was changed.").arg(busy.join(", ")),
        MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Reindex Data Files"));
    return false;
  }

  int total = 0;
  for (const ReindexEntry& e : entries()) total += 1 + int(e.tags.size());
  int done = 0;
  auto tell = [&](const QString& step) {
    if (progress) progress(step, done, total);
  };
  // An index that cannot be read is built anew from the records alone,
  // with the tags the table's layout defines; the rest goes on as for any
  // table.
  for (size_t i : lost) {
    const QString path = tablePath(entries()[i]);
    const QString name = QString::fromLatin1(entries()[i].table);
    tables[i].reset();
    tell(QStringLiteral("Rebuilding the index of %1 from its records...").arg(name));
    STEP(p, QStringLiteral("rebuild the index of %1 from its records").arg(QDir::toNativeSeparators(path))) {
      return openRepairingIndex(path, entries()[i].table, &tables[i]);
    };
  }
  for (size_t i = 0; i < entries().size(); ++i) {
    const ReindexEntry& e = entries()[i];
    xbase::Table* t = tables[i].get();
    const QString name = QString::fromLatin1(e.table);
    if (!t) {  // reported when it was opened
      done += 1 + int(e.tags.size());
      continue;
    }
    tell(QStringLiteral("Packing %1 (%2 records)...").arg(name).arg(t->recordCount()));
    // Deleting every tag and building the listed ones comes to the same as
    // keeping the listed tags that are defined as wanted, dropping the rest
    // and letting the pack rebuild what is left from the records in one pass;
    // only tags that are missing are then built one by one.
    std::vector<xbase::TagDef> wanted;
    for (const char* tagName : e.tags) wanted.push_back(tagDef(e.table, tagName));
    STEP(p, QStringLiteral("DELETE TAG IN %1").arg(name)) {
      for (const xbase::TagDef& tag : t->tags()) {
        const xbase::TagDef* want = findTag(wanted, tag.name);
        const bool keep = want ? want->expression == tag.expression && want->forExpr == tag.forExpr : !e.dropTags;
        if (keep) continue;
        xbase::Status s = data::deleteTag(t, tag.name);
        if (!s.ok()) return s;
      }
      return xbase::Status::OK();
    };
    STEP(p, QStringLiteral("PACK %1").arg(name)) {
      return data::pack(t, [&](int walk, std::uint32_t n, std::uint32_t of) {
        tell(walk == 0 ? QStringLiteral("Packing %1: record %2 of %3...").arg(name).arg(n).arg(of)
                       : QStringLiteral("Indexing %1 (tag %2): record %3 of %4...").arg(name).arg(walk).arg(n).arg(of));
      });
    };
    ++done;
    for (const xbase::TagDef& want : wanted) {
      tell(QStringLiteral("Building tag %1 of %2...").arg(QString::fromStdString(want.name), name));
      STEP(p, QStringLiteral("INDEX ON %1 TAG %2 OF %3").arg(QString::fromStdString(want.expression), QString::fromStdString(want.name), name)) {
        // Kept through the pack, which built it again.
        if (findTag(t->tags(), want.name)) return xbase::Status::OK();
        return data::addTag(t, want);
      };
      ++done;
    }
    STEP(p, QStringLiteral("USE IN %1").arg(name)) { return t->flush(); };
    tables[i].reset();
  }
  tell(QStringLiteral("Reindex finished"));
  return true;
}

void reindx1() {
  double serial = 0;
  // Read now because reindexTables closes the tables; it stays 0 when there is no current record.
  if (xbase::Table* object = data::area("object"); data::onRecord(object)) serial = object->getNumber("serialno");
  closeScreens();
  const QString open = globals().global;

  // The null button text leaves the window without a Cancel button, so a pack is not broken off
  // halfway. The maximum of 1 holds until the first progress call sets the real total.
  QProgressDialog dialog(QStringLiteral("Reindexing..."), QString(), 0, 1, dialogParent());
  dialog.setWindowTitle(QStringLiteral("Reindex Data Files"));
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setMinimumDuration(0);
  dialog.setMinimumWidth(420);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.show();
  const bool done = reindexTables([&](const QString& step, int n, int total) {
    dialog.setMaximum(total);
    dialog.setValue(n);
    dialog.setLabelText(step);
    // Lets the window repaint during a long pack, while this call leaves clicks and keys waiting.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  dialog.close();

  data::reopen(open);
  if (done) showStatus(QStringLiteral("Reindex Finished................"), 2);
  // The form comes back on the object it showed, when that one is still there.
  globals()._sn = int(serial);
  restartScreens();
  // The number serves this one restart; cleared, it cannot steer a later one.
  globals()._sn = 0;
}

}  // namespace lumivel::collections
