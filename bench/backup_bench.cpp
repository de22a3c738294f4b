// Backup and transfer set of a collection of 10,000 objects, each linking
// its own picture (about 300 MB), against the plain tools on the same files.
//
// Prints "name seconds" lines (best of three runs) and the ratios:
//   cp_collection_and_pictures   `cp` of the collection's files and the linked pictures
//   backup_10000                 backupCollection with the pictures
//   backup_ratio                 backup / cp
//   zip_r_0 / zip_r_1            `zip -r -0` / `zip -r -1` of the working folder
//   transferset_zip_10000        the archive of the same folder (pictures stored, tables deflated)
//   transferset_ratio_zip0       transfer set / zip -r -0
//   transferset_ratio_zip1       transfer set / zip -r -1
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench_app.h"
#include "bench_util.h"
#include "collections/backupcollection.h"
#include "collections/createtransferset.h"
#include "data/collection.h"
#include "data/seeding.h"
#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/scripted_interaction.h"
#include "platform/statusmessages.h"
#include "xbase/table.h"

using namespace lumivel;

namespace {

using bench::line;
using bench::timed;

int sh(const QString& command) { return QProcess::execute("sh", {"-c", command}); }

}  // namespace

int main(int argc, char** argv) {
  bench::preferOffscreen();
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int pictureBytes = argc > 2 ? std::atoi(argv[2]) : 30000;
  setStatusTimeScale(0.001);
  int errors = 0;
  bench::runUnattended(&errors);
  QTemporaryDir dir;
  bench::makeDataFolder(dir, "COINS");
  const QString pictures = dir.filePath("pictures");
  QDir().mkpath(pictures);
  {
    std::unique_ptr<xbase::Table> t;
    if (!xbase::Table::open(dir.filePath("data/COINS/object.dbf").toStdString(), xbase::OpenMode::Exclusive, &t).ok())
      return 1;
    QByteArray bytes(pictureBytes, 0);
    for (int i = 1; i <= count; ++i) {
      for (int b = 0; b < pictureBytes; b += 4) {
        const quint32 r = QRandomGenerator::global()->generate();
        std::memcpy(bytes.data() + b, &r, std::min(4, pictureBytes - b));
      }
      const QString pic = pictures + QStringLiteral("/p%1.jpg").arg(i);
      QFile f(pic);
      if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return 1;
      xbase::Status s = t->appendBlank();
      if (s.ok()) s = t->replace("id", double(i));
      if (s.ok()) s = t->replace("app_id", xbase::Value(std::string("COINS")));
      if (s.ok()) s = t->replace("image1", xbase::Value(pic.toStdString()));
      if (s.ok()) s = t->replace("descriptio", xbase::Value("Object number " + std::to_string(i)));
      if (!s.ok()) return 1;
    }
    if (!t->flush().ok()) return 1;
  }
  globals().global = "COINS";
  data::reopen("COINS");
  sh("sync");

  // Warm the page cache for both sides alike.
  sh("cat " + dir.filePath("data/COINS") + "/* " + pictures + "/* > /dev/null");
  // Each side runs three times, alternating, into fresh folders; the best
  // run of each counts (the machine is shared, single runs are noisy).
  double cp = 1e9, backup = 1e9;
  for (int round = 0; round < 3; ++round) {
    const QString cpTarget = dir.filePath(QStringLiteral("cp%1").arg(round));
    cp = std::min(cp, timed([&] {
      sh("mkdir -p " + cpTarget + "/transfer_pictures && cp " + dir.filePath("data/COINS") + "/* " + cpTarget +
         " && cp " + pictures + "/* " + cpTarget + "/transfer_pictures/");
    }));
    const QString target = dir.filePath(QStringLiteral("backup%1").arg(round));
    QDir().mkpath(target);
    backup = std::min(backup, timed([&] { collections::backupCollection({target, false, true}); }));
    sh("rm -rf " + cpTarget + " " + target);
  }
  line("cp_collection_and_pictures", cp);
  line("backup_10000", backup);
  std::printf("backup_ratio %.3f\n", backup / cp);

  // The transfer set's archive of a working folder holding the object
  // table and the pictures.
  const QString work = collections::transferFolder();
  QDir().mkpath(work + "/transfer_pictures");
  sh("cp " + dir.filePath("data/COINS") + "/object.dbf " + work + "/tr_object.dbf && cp " +
     dir.filePath("data/COINS") + "/object.fpt " + work + "/tr_object.fpt && cp " + pictures + "/* " + work +
     "/transfer_pictures/");
  sh("cat " + work + "/*.* " + work + "/transfer_pictures/* > /dev/null");
  double zip0 = 1e9, zip1 = 1e9, ours = 1e9;
  for (int round = 0; round < 3; ++round) {
    QFile::remove(dir.filePath("z0.zip"));
    QFile::remove(dir.filePath("z1.zip"));
    zip0 = std::min(zip0, timed([&] { sh("cd " + work + " && zip -q -r -0 " + dir.filePath("z0.zip") + " ."); }));
    zip1 = std::min(zip1, timed([&] { sh("cd " + work + " && zip -q -r -1 " + dir.filePath("z1.zip") + " ."); }));
    ours = std::min(ours, timed([&] {
      if (const xbase::Status s = collections::zipFolder(work, dir.filePath("ours.zip")); !s.ok())
        std::fprintf(stderr, "%s\n", s.message().c_str());
    }));
  }
  line("zip_r_0", zip0);
  line("zip_r_1", zip1);
  line("transferset_zip_10000", ours);
  std::printf("transferset_ratio_zip0 %.3f\n", ours / zip0);
  std::printf("transferset_ratio_zip1 %.3f\n", ours / zip1);
  data::closeAll();
  std::printf("errors %d\n", errors);
  return errors == 0 ? 0 : 1;
}
