// Paging through objects whose pictures come straight from a camera.
//
// Builds a collection of 1,000 objects in a temporary folder; each object
// links one of four 6000 x 4000 JPEG files in slot 1 (generated once per run),
// the page "Object Images" shows each object in turn. Prints "name seconds":
//   images_generate_24mp_jpeg   writing the four files
//   images_page_1000_cold_shown   1,000 moves, cache emptied before each, each
//                                 picture decoded and painted before the next move
//   images_page_1000_cold_moves   the same moves without waiting for the pictures
//                                 (what holds up the form: decoding runs behind)
//   images_page_1000_cached       1,000 moves once the four pictures are cached
//   images_viewer_open_24mp       opening the large viewer on one file until its
//                                 picture is painted, cold
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "objects/images/object_images_page.h"
#include "objects/images/object_record.h"
#include "objects/images/picture_box.h"
#include "objects/images/picture_cache.h"
#include "objects/images/picture_viewer.h"
#include "platform/globals.h"
#include "xbase/table.h"

using namespace lumivel;

namespace {

void check(const xbase::Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.toString().c_str());
    std::exit(1);
  }
}

void report(const char* name, double seconds) { std::printf("%s %.3f\n", name, seconds); }

QString writePhoto(const QString& path, int variant) {
  QImage img(6000, 4000, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 6000, 4000);
  g.setColorAt(0, QColor::fromHsv(variant * 80, 180, 200));
  g.setColorAt(1, QColor::fromHsv(variant * 80 + 40, 120, 90));
  p.fillRect(img.rect(), g);
  // Detail so the JPEG is not trivially small.
  for (int i = 0; i < 4000; i += 7) p.drawLine(0, i, 6000, (i * 13 + variant * 500) % 4000);
  p.end();
  if (!img.save(path, "JPG", 90)) std::exit(2);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir dir;
  const int objects = argc > 1 ? std::atoi(argv[1]) : 1000;

  QElapsedTimer t;
  t.start();
  QStringList photos;
  for (int i = 0; i < 4; ++i) photos << writePhoto(dir.filePath(QString("camera%1.jpg").arg(i)), i);
  report("images_generate_24mp_jpeg", t.elapsed() / 1000.0);

  using xbase::FieldType;
  const std::string objectPath = dir.filePath("object.dbf").toStdString();
  check(xbase::Table::create(objectPath,
                             {{"serialno", FieldType::Numeric, 10, 0},
                              {"id", FieldType::Numeric, 9, 0},
                              {"image1", FieldType::Memo},
                              {"image2", FieldType::Memo},
                              {"image3", FieldType::Memo},
                              {"image1c", FieldType::Memo},
                              {"image2c", FieldType::Memo},
                              {"image3c", FieldType::Memo}},
                             {{"id", "id"}}),
        "create object");
  xbase::Workspace ws;
  check(ws.use(objectPath, xbase::OpenMode::Exclusive, "object"), "use object");
  xbase::Table* o = ws.area("object");
  for (int i = 1; i <= objects; ++i) {
    check(o->appendBlank(), "append");
    check(o->replace("serialno", xbase::Value(double(i))), "serialno");
    check(o->replace("id", xbase::Value(double(i))), "id");
    check(o->replace("image1", xbase::Value(lumivel::data::toTableText(photos[i % photos.size()]))), "image1");
    check(o->replace("image1c", xbase::Value(std::string("A picture"))), "caption");
  }
  check(o->flush(), "flush");
  check(o->setOrder("id"), "order");
  globals().workspace = &ws;

  ObjectImagesPage page;
  page.resize(1000, 600);
  page.show();
  app.processEvents();

  auto& cache = PictureCache::instance();
  auto pageThrough = [&](bool cold, bool waitForPictures) {
    QElapsedTimer timer;
    timer.start();
    int shown = 0;
    for (xbase::Status s = o->goTop(); s.ok() && !o->eof(); s = o->skip(1)) {
      if (cold) cache.clear();
      page.refresh();
      page.repaint();  // the form paints before the next move is taken
      if (waitForPictures) {
        cache.waitForIdle();
        page.repaint();
      }
      app.processEvents();
      ++shown;
    }
    if (shown != objects) std::exit(3);
    const double seconds = timer.elapsed() / 1000.0;
    cache.waitForIdle();
    return seconds;
  };
  report("images_page_1000_cold_shown", pageThrough(true, true));
  report("images_page_1000_cold_moves", pageThrough(true, false));
  pageThrough(false, true);  // the four files once into the cache
  report("images_page_1000_cached", pageThrough(false, true));

  cache.clear();
  t.restart();
  {
    PictureViewer viewer(1, photos[0]);
    viewer.show();
    app.processEvents();
    viewer.repaint();
    cache.waitForIdle();
    if (!viewer.pictureBox()->showsImage()) std::exit(4);
    viewer.repaint();
  }
  report("images_viewer_open_24mp", t.elapsed() / 1000.0);

  globals().workspace = nullptr;
  return 0;
}
