// The picture gallery: the shared thumbnail cache (names, reuse, remaking a
// changed picture's thumbnail), the model reading only rows in view, the
// filters and sizes, and opening an object.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "data/schema.h"
#include "data/tables.h"
#include "media/gallery.h"
#include "media/thumbnails.h"
#include "platform/globals.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "../scratch_tables.h"
#include "xbase/table.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::media;

namespace {

void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.show = true, .waitMs = 600}); }

// Colours survive JPEG only nearly.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
}

QString writePicture(const QString& path, QColor colour, QSize size = {640, 480}) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(colour);
  QDir().mkpath(QFileInfo(path).path());
  img.save(path, "JPG");
  return path;
}

}  // namespace

class GalleryTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QTemporaryDir> cache_;
  std::unique_ptr<xbase::Workspace> ws_;
  ScriptedInteraction* script_ = nullptr;

  xbase::Table* object() { return ws_->area("object"); }
  void addObject(int id, const char* type, const char* category, const char* location, const QString& image = {},
                 const char* description = "") {
    QVERIFY(object()->appendBlank().ok());
    QVERIFY(object()->replace("id", xbase::Value(double(id))).ok());
    QVERIFY(object()->replace("serialno", xbase::Value(double(1000 + id))).ok());
    QVERIFY(object()->replace("type", xbase::Value(std::string(type))).ok());
    QVERIFY(object()->replace("descriptio", xbase::Value(std::string(description))).ok());
    QVERIFY(object()->replace("category", xbase::Value(std::string(category))).ok());
    QVERIFY(object()->replace("location", xbase::Value(std::string(location))).ok());
    QVERIFY(object()->replace("image1", xbase::Value(data::toTableText(image))).ok());
    QVERIFY(object()->flush().ok());
  }
  QStringList shown(GalleryModel* m) {
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) out << m->data(m->index(r)).toString().section('\n', 0, 0);
    return out;
  }

 private slots:
  void init() {
    script_ = testing::installScript();
    dir_ = std::make_unique<QTemporaryDir>();
    cache_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CACHE_HOME", cache_->path().toUtf8());
    ws_ = std::make_unique<xbase::Workspace>();
    const xbase::Status made = testing::openScratchTables(*dir_, *ws_, {"preferences", "category", "location", "object"});
    QVERIFY2(made.ok(), made.toString().c_str());
    QVERIFY(ws_->area("preferences")->appendBlank().ok());
    for (const char* c : {"Silver", "Coins"}) {
      QVERIFY(ws_->area("category")->appendBlank().ok());
      QVERIFY(ws_->area("category")->replace("category", xbase::Value(std::string(c))).ok());
    }
    QVERIFY(ws_->area("location")->appendBlank().ok());
    QVERIFY(ws_->area("location")->replace("location", xbase::Value(std::string("Vault"))).ok());
    QVERIFY(object()->setOrder("id").ok());
    testing::pointGlobalsAt(ws_.get(), "HOME");
  }

  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    globals().workspace = nullptr;
    ws_.reset();
  }

  // Named by the MD5 of the file URI, in normal/ or large/ of the cache.
  void cacheNames() {
    const QString pic = dir_->filePath("a b/teapot é.jpg");
    const QByteArray uri = QUrl::fromLocalFile(pic).toEncoded();
    QVERIFY(uri.startsWith("file:///"));
    QVERIFY(uri.contains("a%20b/teapot%20%C3%A9.jpg"));
    QCOMPARE(thumbnailUri(pic), uri);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
    QCOMPARE(thumbnailPath(pic, ThumbSize::Normal), cache_->path() + "/thumbnails/normal/" + md5 + ".png");
    QCOMPARE(thumbnailPath(pic, ThumbSize::Large), cache_->path() + "/thumbnails/large/" + md5 + ".png");
  }

  void makeReuseRemake() {
    const QString pic = writePicture(dir_->filePath("teapot.jpg"), Qt::darkCyan, {3000, 2000});
    const QImage made = makeThumbnail(pic, ThumbSize::Normal);
    QCOMPARE(made.size(), QSize(128, 85));
    const QString file = thumbnailPath(pic, ThumbSize::Normal);
    QVERIFY(QFileInfo::exists(file));
    QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    const QImage stored(file);
    QCOMPARE(stored.text("Thumb::URI").toUtf8(), thumbnailUri(pic));
    QCOMPARE(stored.text("Thumb::MTime"), QString::number(QFileInfo(pic).lastModified().toSecsSinceEpoch()));
    QVERIFY(!cachedThumbnail(pic, ThumbSize::Normal).isNull());

    // A thumbnail another program made at the same place is used as it is.
    QImage foreign(128, 64, QImage::Format_RGB32);
    foreign.fill(Qt::magenta);
    foreign.setText("Thumb::URI", QString::fromUtf8(thumbnailUri(pic)));
    foreign.setText("Thumb::MTime", QString::number(QFileInfo(pic).lastModified().toSecsSinceEpoch()));
    QVERIFY(foreign.save(file, "PNG"));
    QCOMPARE(thumbnail(pic, ThumbSize::Normal).pixelColor(5, 5), QColor(Qt::magenta));

    // The picture changes: its thumbnail is made again.
    QFile f(pic);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
    f.close();
    QVERIFY(cachedThumbnail(pic, ThumbSize::Normal).isNull());
    QVERIFY(near(thumbnail(pic, ThumbSize::Normal).pixelColor(5, 5), Qt::darkCyan));
    // Missing and undecodable pictures give no thumbnail (the gallery shows its placeholder).
    QVERIFY(thumbnail(dir_->filePath("gone.jpg"), ThumbSize::Normal).isNull());
    QFile junk(dir_->filePath("junk.jpg"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    QVERIFY(thumbnail(junk.fileName(), ThumbSize::Large).isNull());
  }

  void modelReadsOnlyRowsInView() {
    for (int i = 1; i <= 5000; ++i) {
      QVERIFY(object()->appendBlank().ok());
      QVERIFY(object()->replace("id", xbase::Value(double(i))).ok());
    }
    QVERIFY(object()->flush().ok());
    GalleryScreen g;
    g.show();
    QTest::qWait(100);
    QCOMPARE(g.model()->rowCount(), 5000);
    QVERIFY2(g.model()->rowsRead() < 200, qPrintable(QString::number(g.model()->rowsRead())));
    GalleryModel fresh;
    QAbstractItemModelTester tester(&fresh, QAbstractItemModelTester::FailureReportingMode::QtTest);
  }

  void filtersAndOrder() {
    addObject(3, "Teapot", "Silver", "Vault", writePicture(dir_->filePath("t.jpg"), Qt::gray), "Georgian, with lid");
    addObject(1, "Half dollar", "Coins", "Vault");
    addObject(2, "Candlestick", "Silver", "Shelf", dir_->filePath("missing.jpg"));
    GalleryScreen g;
    QCOMPARE(shown(g.model()), (QStringList{"1", "2", "3"}));
    QCOMPARE(g.categoryBox()->itemText(0), QString("All categories"));
    g.categoryBox()->setCurrentText("Silver");
    QCOMPARE(shown(g.model()), (QStringList{"2", "3"}));
    g.locationBox()->setCurrentText("Vault");
    QCOMPARE(shown(g.model()), (QStringList{"3"}));
    g.categoryBox()->setCurrentIndex(0);
    g.locationBox()->setCurrentIndex(0);
    g.textBox()->setText("GEORGIAN");
    QTRY_COMPARE(shown(g.model()), (QStringList{"3"}));
    g.textBox()->setText("stick");
    QTRY_COMPARE(shown(g.model()), (QStringList{"2"}));
    g.textBox()->clear();
    QTRY_COMPARE(g.model()->rowCount(), 3);
  }

  // The gallery reads, and filters, through a cursor of its own: the
  // current object and its change not yet written stay as they are, and
  // the gallery shows that change.
  void readsBesideAnUnsavedChange() {
    addObject(1, "Half dollar", "Coins", "Vault");
    addObject(2, "Candlestick", "Silver", "Shelf");
    addObject(3, "Teapot", "Silver", "Vault");
    QVERIFY(object()->go(2).ok());
    QVERIFY(object()->replace("type", xbase::Value(std::string("Brass candlestick"))).ok());
    GalleryModel m;
    QCOMPARE(m.data(m.index(1)).toString(), QString("2\nBrass candlestick"));
    m.setFilter({{}, {}, "brass"});
    QCOMPARE(shown(&m), (QStringList{"2"}));
    QCOMPARE(object()->recno(), 2u);
    object()->discard();  // still only in memory
    QCOMPARE(object()->trimmed("type"), std::string("Candlestick"));
    m.setFilter({});
    QCOMPARE(m.data(m.index(1)).toString(), QString("2\nCandlestick"));
  }

  // Thumbnails arrive off the UI thread; a missing picture keeps the
  // placeholder; a file that is no picture (text named .jpg, an empty file)
  // says "cannot be read", in its frame and its tool tip.
  void thumbnailsAndSizes() {
    addObject(1, "Teapot", "Silver", "Vault", writePicture(dir_->filePath("t.jpg"), Qt::darkCyan));
    addObject(2, "Candlestick", "Silver", "Vault", dir_->filePath("missing.jpg"));
    addObject(3, "Spoon", "Silver", "Vault");
    {
      QFile text(dir_->filePath("notes.jpg"));
      QVERIFY(text.open(QIODevice::WriteOnly));
      text.write("not a picture\n");
      QFile empty(dir_->filePath("empty.png"));
      QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    addObject(4, "Jug", "Silver", "Vault", dir_->filePath("notes.jpg"));
    addObject(5, "Bowl", "Silver", "Vault", dir_->filePath("empty.png"));
    GalleryScreen g;
    g.show();
    GalleryModel* m = g.model();
    (void)m->data(m->index(0), Qt::DecorationRole);
    (void)m->data(m->index(1), Qt::DecorationRole);
    m->loader()->waitForDone();
    QTRY_COMPARE(m->loader()->pending(), 0);
    const QImage shownPicture = m->data(m->index(0), Qt::DecorationRole).value<QPixmap>().toImage();
    QCOMPARE(shownPicture.width(), 128);
    QVERIFY(near(shownPicture.pixelColor(64, 48), Qt::darkCyan));
    const QImage missing = m->data(m->index(1), Qt::DecorationRole).value<QPixmap>().toImage();
    QCOMPARE(missing, GalleryModel::placeholder(128).toImage());
    QCOMPARE(m->data(m->index(1), GalleryModel::PictureStateRole).toString(), QString("file not found"));
    QCOMPARE(m->data(m->index(2), GalleryModel::PictureStateRole).toString(), QString("no picture"));
    for (int row : {3, 4}) {
      (void)m->data(m->index(row), Qt::DecorationRole);
      m->loader()->waitForDone();
      QTRY_COMPARE(m->loader()->pending(), 0);
      QCOMPARE(m->data(m->index(row), GalleryModel::PictureStateRole).toString(), QString("cannot be read"));
      const QImage shown = m->data(m->index(row), Qt::DecorationRole).value<QPixmap>().toImage();
      QVERIFY(shown != GalleryModel::placeholder(128).toImage());
      QCOMPARE(shown, GalleryModel::unreadable(128, "cannot be read").toImage());
      QVERIFY(m->data(m->index(row), Qt::ToolTipRole).toString().endsWith("(cannot be read)"));
    }
    QVERIFY(script_->asked().isEmpty());
    QVERIFY(QFileInfo::exists(thumbnailPath(dir_->filePath("t.jpg"), ThumbSize::Normal)));
    g.setThumbSize(GalleryModel::Size::Large);
    QCOMPARE(g.view()->iconSize(), QSize(256, 256));
    (void)m->data(m->index(0), Qt::DecorationRole);
    m->loader()->waitForDone();
    QTRY_COMPARE(m->loader()->pending(), 0);
    QVERIFY(QFileInfo::exists(thumbnailPath(dir_->filePath("t.jpg"), ThumbSize::Large)));
    g.setThumbSize(GalleryModel::Size::Medium);
    keepShot(&g, "gallery");
  }

  void doubleClickOpensTheObject() {
    addObject(1, "Teapot", "Silver", "Vault");
    addObject(2, "Coin", "Coins", "Vault");
    int openedWith = -1;
    registerScreen("object", [&openedWith] {
      openedWith = globals()._sn;
      return nullptr;
    });
    GalleryScreen g;
    g.openObject(1);
    QCOMPARE(openedWith, 1002);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  GalleryTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "media_gallery_test.moc"
