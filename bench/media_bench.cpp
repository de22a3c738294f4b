// The image manager on a large collection: time to open it and to page to
// the end, and how many rows it read. Prints "name value" lines.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "data/schema.h"
#include "media/imagemanager.h"
#include "media/objectgridmodel.h"
#include "platform/globals.h"
#include "xbase/table.h"

using namespace lumivel;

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
  globals().workspace = nullptr;
  return 0;
}
