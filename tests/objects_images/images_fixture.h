// A small open collection for the picture tests: `object` and `preferences`
// in a temporary folder, opened in the program's work areas.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "data/schema.h"
#include "objects/images/object_record.h"
#include "platform/globals.h"
#include "xbase/table.h"
#include "../status_check.h"

namespace lumivel::testing {

// A failed step ends the whole test program through qFatal. QVERIFY would merely return from the
// helper it stands in, and the test would go on with a half-built collection.
inline void require(const xbase::Status& s, const char* what) {
  if (!s.ok()) qFatal("%s: %s", what, s.toString().c_str());
}

class ImagesCollection {
 public:
  // `mode` applies to both tables. In shared mode the locks are released once the first
  // preferences record is flushed, so later writes have to take their own.
  explicit ImagesCollection(xbase::OpenMode mode = xbase::OpenMode::Exclusive) {
    folder_ = dir_.path();
    // The program's own layouts, as a new collection gets them.
    require(data::createTable("object", folder_.toStdString()), "create object");
    require(data::createTable("preferences", folder_.toStdString()), "create preferences");
    ws_ = std::make_unique<xbase::Workspace>();
    require(ws_->use(path("preferences.dbf"), mode, "preferences"), "use preferences");
    xbase::Table* p = ws_->area("preferences");
    require(p->appendBlank(), "append preferences");
    // Both counters start at 1, so the first addObject() makes object 1 with serial 1. Expected
    // texts such as "Caption 2 of 1" depend on this.
    require(p->replace("nextobjno", xbase::Value(1.0)), "nextobjno");
    require(p->replace("nextserial", xbase::Value(1.0)), "nextserial");
    require(p->replace("use_number", xbase::Value(false)), "use_number");
    require(p->flush(), "flush");
    if (mode == xbase::OpenMode::Shared) MUST(p->unlockAll());
    require(ws_->use(path("object.dbf"), mode, "object"), "use object");
    // With this order goTop() and skip() follow the ids, so goTop() lands on the object that was
    // added first.
    require(ws_->area("object")->setOrder("id"), "order id");
    // The reset comes before the assignments below so that it cannot undo them.
    globals().reset();
    globals().workspace = ws_.get();
    globals()._picturesfolder = file("Pictures");
    QDir().mkpath(globals()._picturesfolder);
  }
  // The body runs before the members are destroyed, so the global pointer is cleared while the
  // workspace still exists.
  ~ImagesCollection() { globals().workspace = nullptr; }

  std::string path(const QString& name) const { return QDir(folder_).filePath(name).toStdString(); }
  QString file(const QString& name) const { return QDir(folder_).filePath(name); }
  xbase::Table* object() const { return ws_->area("object"); }
  xbase::Table* preferences() const { return ws_->area("preferences"); }
  xbase::Workspace* workspace() const { return ws_.get(); }

  // Appends an object with the next counters (as Add New does) and makes it current.
  void addObject(const QString& idOwn = {}, const QString& image1 = {}, const QString& image2 = {},
                 const QString& image3 = {}) {
    xbase::Table* o = object();
    xbase::Table* p = preferences();
    require(p->goTop(), "top");
    // The new object gets the values as they stand and the counters move on by one: with nextobjno
    // at 2 the object becomes id 2 and the counter is left at 3.
    const double serial = p->getNumber("nextserial");
    const double id = p->getNumber("nextobjno");
    writePrefs("nextserial", serial + 1);
    writePrefs("nextobjno", id + 1);
    require(o->appendBlank(), "append object");
    require(o->replace("serialno", xbase::Value(serial)), "serialno");
    require(o->replace("id", xbase::Value(id)), "id");
    require(o->replace("id_own", xbase::Value(lumivel::data::toTableText(idOwn))), "id_own");
    require(o->replace("category", xbase::Value(std::string("Coins"))), "category");
    require(o->replace("descriptio", xbase::Value(std::string("An object"))), "descriptio");
    const QString images[3] = {image1, image2, image3};
    // s = 0 fills image1 and image1c. A slot without a path still gets a caption, so a test can
    // see that captions stay put when links change.
    for (int s = 0; s < 3; ++s) {
      require(o->replace("image" + std::to_string(s + 1), xbase::Value(lumivel::data::toTableText(images[s]))), "image");
      require(o->replace("image" + std::to_string(s + 1) + "c",
                         xbase::Value("Caption " + std::to_string(s + 1) + " of " + std::to_string(int(id)))),
              "caption");
    }
    require(o->flush(), "flush object");
    if (o->mode() == xbase::OpenMode::Shared) MUST(o->unlockAll());
  }

  // Moves to the top record, the one the constructor appended. In shared mode that record is
  // locked before the write and released after the flush.
  void writePrefs(const char* field, const xbase::Value& v) {
    xbase::Table* p = preferences();
    require(p->goTop(), "top");
    const bool shared = p->mode() == xbase::OpenMode::Shared;
    if (shared) require(p->lockCurrent(1), "lock preferences");
    require(p->replace(field, v), field);
    require(p->flush(), "flush preferences");
    if (shared) MUST(p->unlockAll());
  }
  void setImageFolder(const QString& folder) { writePrefs("img_loc", xbase::Value(lumivel::data::toTableText(folder))); }
  void setOwnNumbering(bool own) { writePrefs("use_number", xbase::Value(own)); }

  // Reads whichever object is current, so a test has to move to the right record before it
  // compares.
  QString field(const char* name) const { return lumivel::data::fromTableText(object()->trimmed(name)); }

  // A picture file in the collection's folder.
  QString picture(const QString& name, int w = 320, int h = 240, QColor colour = QColor(40, 120, 200)) const {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    const QString p = file(name);
    // QImage::save() creates no folders, and a name such as "lib/new.jpg" needs one.
    QDir().mkpath(QFileInfo(p).path());
    // Without the TIFF plugin a .tif holds PNG bytes: the slot logic only
    // looks at names and existence.
    const bool tif = QFileInfo(p).suffix().toLower() == "tif";
    // With nullptr QImage picks the format from the file name's suffix, so .jpg and .png need no
    // case of their own.
    const char* format = tif ? (QImageWriter::supportedImageFormats().contains("tiff") ? "TIFF" : "PNG") : nullptr;
    if (!img.save(p, format))
      qFatal("cannot write %s", qPrintable(p));
    return p;
  }
  QString textFile(const QString& name, const QByteArray& content) const {
    QFile f(file(name));
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return f.fileName();
  }

 private:
  // Declared before ws_ and therefore destroyed after it: the tables are let go before the
  // temporary folder is removed.
  QTemporaryDir dir_;
  QString folder_;
  std::unique_ptr<xbase::Workspace> ws_;
};

}  // namespace lumivel::testing
