// Re-index and clone on a collection of 100,000 objects, against the plain
// tools that do the same to the files.
//
// Prints "name seconds" lines and the two ratios:
//   collections_build_100000        writing the collection (setting, not measured work)
//   dbftool_pack_reindex            `dbftool pack` then `dbftool reindex` on every table re-index touches
//   reindx1_100000                  the program's re-index of the same files
//   reindex_ratio                   reindx1 / dbftool
//   cp_r_collection                 `cp -r` of the collection folder (the clone lines: best of 3 rounds, side by side)
//   clone_100000                    the clone screen's "Copy to New Collection", nothing synced (as cp -r)
//   clone_ratio                     clone / cp -r
//   clone_synced_100000             the same as the program runs it: files and folder synced before the rename
//   clone_synced_ratio              clone_synced / cp -r
//   cp_r_synced_collection          `cp -r`, then `sync -d` of its files and `sync` of the folders
//   clone_synced_ratio_to_cp_r_synced
//   clone_part_object_table         of that: the object table copied with app_id set, its tag built
//   tag_build_equal_keys            the table store's bulk build of a tag whose keys are all equal
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "bench_app.h"
#include "bench_util.h"
#include "collections/collectionlist.h"
#include "collections/copytonewcollection.h"
#include "collections/reindx1.h"
#include "data/collection.h"
#include "data/seeding.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "errors/procedure.h"
#include "platform/globals.h"
#include "platform/scripted_interaction.h"
#include "xbase/table.h"
#include "xbase/tablecopy.h"

using namespace lumivel;

namespace {

using bench::line;
using bench::timed;

bool fill(const QString& dbf, int count) {
  std::unique_ptr<xbase::Table> t;
  if (!xbase::Table::open(dbf.toStdString(), xbase::OpenMode::Exclusive, &t).ok()) return false;
  const char* cats[] = {"Coins", "Stamps", "Glass", "Silver", "Pottery"};
  for (int i = 1; i <= count; ++i) {
    xbase::Status s = t->appendBlank();
    if (s.ok()) s = t->replace("serialno", double(i));
    if (s.ok()) s = t->replace("id", double(i));
    if (s.ok()) s = t->replace("id_own", xbase::Value("OWN-" + std::to_string(count - i)));
    if (s.ok()) s = t->replace("app_id", xbase::Value(std::string("COINS")));
    if (s.ok()) s = t->replace("category", xbase::Value(std::string(cats[i % 5])));
    if (s.ok()) s = t->replace("subcat", xbase::Value(std::string(cats[(i / 5) % 5])));
    if (s.ok()) s = t->replace("value", xbase::Currency::fromDouble(i * 1.25));
    if (s.ok()) s = t->replace("descriptio", xbase::Value("Object number " + std::to_string(i) + ", a fine piece"));
    if (s.ok() && i % 100 == 0) s = t->markDeleted();
    if (!s.ok()) return false;
  }
  return t->flush().ok();
}

int run(const QString& dbftool, const QStringList& args) { return QProcess::execute(dbftool, args); }

}  // namespace

int main(int argc, char** argv) {
  bench::preferOffscreen();
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const QString dbftool = QStringLiteral(LUMIVEL_BINARY_DIR "/tools/dbftool/dbftool");
  int errors = 0;
  bench::runUnattended(&errors);
  QTemporaryDir dir;
  bench::makeDataFolder(dir, "COINS");
  line("collections_build_100000", timed([&] { fill(globals()._datafolder + "/COINS/object.dbf", count); }));

  // Two copies of the same data folder: one for the tool, one for the program.
  const QString toolCopy = dir.filePath("tool");
  QProcess::execute("cp", {"-r", globals()._datafolder, toolCopy});
  QStringList files{toolCopy + "/COINS/object.dbf"};
  for (const char* t : {"company", "category", "scategory", "database", "expense", "exptype", "expcat"})
    files << toolCopy + "/sharedfiles/" + t + ".dbf";
  const double tool = timed([&] {
    for (const QString& f : files) {
      run(dbftool, {"pack", f});
      run(dbftool, {"reindex", f});
    }
  });
  line("dbftool_pack_reindex", tool);
  globals().global = "COINS";
  const double reindex = timed([&] { collections::reindexTables(); });
  line("reindx1_100000", reindex);
  line("reindex_ratio", reindex / tool);

  // Every line below starts with nothing waiting to be written, so that
  // none pays for the writes of the one before.
  // Unsynced: neither the new folder nor the end of each procedure (which
  // syncs the tables it left open, the new collection's among them) waits
  // for the disk; only the list's and the owner's row commits still do.
  auto cloneTo = [&](const char* name, collections::Durability durability) {
    data::reopen("COINS");
    ::sync();
    const bool synced = durability == collections::Durability::Synced;
    if (!synced) setProcedureEnd(nullptr);
    const double t = timed([&] {
      collections::CopyToNewCollectionDialog d;
      d.setDurability(durability);
      d.nameBox()->setText(name);
      d.checkName();
      d.copy();
    });
    if (!synced) setProcedureEnd([]() -> xbase::Status { return data::workspace().sync(); });
    return t;
  };
  // The first clone of a process also pays for loading the picture-format
  // plugins and the first screen: not part of any one clone.
  (void)cloneTo("WARM", collections::Durability::Synced);
  // Three rounds of cp -r, clone and synced clone, side by side; the best
  // of each counts (the machine is shared).
  double cp = 1e9, cpSynced = 1e9, clone = 1e9, synced = 1e9;
  const char* names[3][2] = {{"COPYA", "SYNCEDA"}, {"COPYB", "SYNCEDB"}, {"COPYC", "SYNCEDC"}};
  for (int round = 0; round < 3; ++round) {
    const QString to = dir.filePath(QStringLiteral("cp%1").arg(round));
    ::sync();
    cp = std::min(cp, timed([&] { QProcess::execute("cp", {"-r", globals()._datafolder + "/COINS", to}); }));
    // The same made durable as the synced clone is: every file, then the folder.
    const QString toSynced = to + "s";
    ::sync();
    cpSynced = std::min(cpSynced, timed([&] {
      QProcess::execute("cp", {"-r", globals()._datafolder + "/COINS", toSynced});
      QStringList files{"-d"};
      for (const QString& f : QDir(toSynced).entryList(QDir::Files)) files << QDir(toSynced).filePath(f);
      QProcess::execute("sync", files);
      QProcess::execute("sync", {toSynced, dir.path()});
    }));
    // cp -r syncs nothing; the program's clone waits for the disk.
    synced = std::min(synced, cloneTo(names[round][1], collections::Durability::Synced));
    clone = std::min(clone, cloneTo(names[round][0], collections::Durability::Unsynced));
  }
  line("cp_r_collection", cp);
  line("clone_100000", clone);
  line("clone_ratio", clone / cp);
  line("clone_synced_100000", synced);
  line("clone_synced_ratio", synced / cp);
  line("cp_r_synced_collection", cpSynced);
  line("clone_synced_ratio_to_cp_r_synced", synced / cpSynced);
  QProcess::execute("cp", {"-r", globals()._datafolder + "/COINS", dir.filePath("cpcopy")});
  // Where the clone's time goes: the object table copied with its app_id
  // set and its app_id tag built from the copy (nothing synced).
  QDir().mkpath(dir.filePath("part"));
  line("clone_part_object_table", timed([&] {
    (void)xbase::copyTableSettingField(dir.filePath("cpcopy/object.dbf").toStdString(),
                                       dir.filePath("part/object.dbf").toStdString(), "app_id",
                                       xbase::Value(std::string("OTHER")));
  }));
  // The table store's own bulk build of the same tag, on a table whose
  // objects all hold one app_id.
  {
    std::unique_ptr<xbase::Table> t;
    (void)xbase::Table::open(dir.filePath("part/object.dbf").toStdString(), xbase::OpenMode::Exclusive, &t);
    (void)t->deleteTag("app_id");
    line("tag_build_equal_keys", timed([&] { (void)t->addTag({"app_id", "app_id", {}, false}); }));
  }
  line("clone_part_reopen", timed([&] { data::reopen("COINS"); }));
  data::closeAll();
  return errors == 0 ? 0 : 1;
}
