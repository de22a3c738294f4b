// The image manager on a large collection: time to open it and to page to
// the end, and how many rows it read. Prints "name value" lines.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QPainter>
#include <cstdio>

#include "data/schema.h"
#include "media/gallery.h"
#include "media/imagemanager.h"
#include "media/thumbnails.h"
#include "media/objectgridmodel.h"
#include "platform/globals.h"
#include "xbase/table.h"

using namespace lumivel;

// Times the image manager and then the gallery over one generated object table, reporting seconds
// and the rows their models have read. Both screens are built after the global workspace has been
// pointed at the open tables. The manager is measured while no object has a picture; large JPEG
// files are then linked to the first objects, and the gallery is opened twice, the second time
// with the cache folder the first one used.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  for (const char* t : {"object", "preferences"})
    if (!data::createTable(t, dir.path().toStdString()).ok()) return 1;
  xbase::Workspace ws;
  if (!ws.use(dir.filePath("preferences.dbf").toStdString(), xbase::OpenMode::Exclusive, "preferences").ok()) return 1;
  if (!ws.use(dir.filePath("object.dbf").toStdString(), xbase::OpenMode::Exclusive, "object").ok()) return 1;
  xbase::Table* o = ws.area("object");
  for (int i = 1; i <= n; ++i) {
    if (!o->appendBlank().ok() || !o->replace("id", xbase::Value(double(i))).ok() ||
        !o->replace("type", xbase::Value(std::string("Object number ") + std::to_string(i))).ok())
      return 1;
  }
  if (!o->flush().ok() || !o->setOrder("id").ok()) return 1;
  globals().workspace = &ws;
  globals().global = "BENCH";

  // The figure covers building the window, showing it and handling the events this queues, but not
  // filling the table.
  QElapsedTimer t;
  t.start();
  media::ImageManager m;
  m.show();
  app.processEvents();
  std::printf("imagemanager_open_%d %.4f\n", n, t.elapsed() / 1000.0);
  std::printf("imagemanager_rows_read_open_%d %d\n", n, m.model()->rowsRead());
  t.restart();
  m.grid()->scrollToBottom();
  app.processEvents();
  std::printf("imagemanager_scroll_to_end_%d %.4f\n", n, t.elapsed() / 1000.0);
  std::printf("imagemanager_rows_read_end_%d %d\n", n, m.model()->rowsRead());

  // The gallery from cold: the first screenful of 6000x4000 pictures.
  QTemporaryDir cache;
  // Set before the first gallery is built, so that its cache folder starts out empty. The folder
  // lasts until main returns, so the second gallery finds it as the first left it.
  qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
  const int pictures = 24;
  QImage big(6000, 4000, QImage::Format_RGB32);
  for (int p = 0; p < pictures; ++p) {
    // Hues step by 15 degrees, so the 24 pictures run from 0 to 345 without a repeat. The inner
    // rectangle takes the opposite hue: picture 23 has 345 outside and 165 inside.
    big.fill(QColor::fromHsv(p * 15 % 360, 120, 200));
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved.
    QPainter(&big).fillRect(1000, 1000, 3000, 2000, QColor::fromHsv((p * 15 + 180) % 360, 160, 120));
    const QString file = dir.filePath(QStringLiteral("p%1.jpg").arg(p));
    big.save(file, "JPG", 90);
  }
  if (!o->setOrder("").ok()) return 1;
  // Walks by record number and links at most 2000 objects. The files repeat every 24 records:
  // record 25 gives 24 % 24 = 0 and shares p0.jpg with record 1.
  for (std::uint32_t r = 1; r <= std::uint32_t(std::min(n, 2000)); ++r) {
    if (!o->go(r).ok()) return 1;
    const QString file = dir.filePath(QStringLiteral("p%1.jpg").arg((r - 1) % pictures));
    if (!o->replace("image1", xbase::Value(file.toStdString())).ok()) return 1;
  }
  if (!o->flush().ok() || !o->setOrder("id").ok()) return 1;
  t.restart();
  {
    media::GalleryScreen g;
    g.resize(1200, 800);
    g.show();
    app.processEvents();
    std::printf("gallery_open_%d %.4f\n", n, t.elapsed() / 1000.0);
    std::printf("gallery_rows_read_open_%d %d\n", n, g.model()->rowsRead());
    // The timer has been running since before the gallery was built, so the cold figure includes
    // the opening time. Once the loader is done, events are processed again to handle what loading
    // left queued.
    g.model()->loader()->waitForDone();
    app.processEvents();
    std::printf("gallery_first_screen_cold_6000x4000 %.4f\n", t.elapsed() / 1000.0);
    t.restart();
    // Each step moves by one viewport height without waiting for the loader, so unfinished
    // pictures do not hold up the figure. The scroll bar stops at its maximum, so with few objects
    // the later steps no longer move.
    for (int i = 0; i < 20; ++i) {
      g.view()->verticalScrollBar()->setValue(g.view()->verticalScrollBar()->value() + g.view()->viewport()->height());
      app.processEvents();
    }
    std::printf("gallery_20_pages_down_%d %.4f\n", n, t.elapsed() / 1000.0);
  }
  // The first gallery was destroyed at the end of its block, so this one builds its window and
  // model anew.
  t.restart();
  {
    media::GalleryScreen g;
    g.resize(1200, 800);
    g.show();
    app.processEvents();
    g.model()->loader()->waitForDone();
    app.processEvents();
    std::printf("gallery_first_screen_warm %.4f\n", t.elapsed() / 1000.0);
  }
  globals().workspace = nullptr;
  return 0;
}
