// The picture box and its cache: decoding at the shown size, files that are
// missing or broken, and the drop rule.
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "objects/images/picture_box.h"
#include "objects/images/picture_cache.h"

using namespace lumivel;

namespace {

// Writes a picture of one flat colour and returns its path, so the call can stand where a path is
// needed. The format is passed by name and does not depend on the suffix. A failed save ends the
// program through qFatal, so no test goes on with a picture that does not exist.
QString writeImage(const QString& path, int w, int h, const char* format, QColor colour = Qt::red) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  if (!img.save(path, format)) qFatal("cannot write %s", qPrintable(path));
  return path;
}

// Sends a drag-enter and then a drop straight to the widget and tells whether both were accepted.
// A refused enter ends the attempt, as in a real drag, where Qt sends no drop after it. The events
// only point to the mime data, which therefore has to live until both sendEvent calls have
// returned.
bool dropOn(QWidget* target, const QStringList& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const auto& f : files) urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace

// Each test works on the one cache of the process, either directly or through a PictureBox. Decode
// counts are compared with a value read just before, so a test does not depend on what earlier
// ones decoded.
class PictureBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before each test function and each data row. Without it a picture cached by
  // one test could answer a request in the next.
  void init() { PictureCache::instance().clear(); }

  void decodesAtShownSizeAndCaches() {
    QTemporaryDir dir;
    const QString jpg = writeImage(dir.filePath("big.jpg"), 1600, 1200, "JPG");
    auto& cache = PictureCache::instance();
    QCOMPARE(cache.pictureSize(jpg), QSize(1600, 1200));

    // Read after the size query above, so the check covers the two picture() calls alone.
    const int before = cache.decodeCount();
    QImage small = cache.picture(jpg, QSize(200, 200));
    // The size asked for is a limit with the proportions kept: 1600 by 1200 is scaled by 200/1600,
    // which gives 200 by 150.
    QCOMPARE(small.size(), QSize(200, 150));
    // The size would be right after a second decode too; only the count below shows that this
    // answer came from the cache.
    QImage again = cache.picture(jpg, QSize(200, 200));
    QCOMPARE(again.size(), QSize(200, 150));
    QCOMPARE(cache.decodeCount(), before + 1);

    // A bigger box is its own entry; a box bigger than the picture gets the
    // picture at its own size (the painter scales it up).
    QCOMPARE(cache.picture(jpg, QSize(800, 800)).size(), QSize(800, 600));
    QCOMPARE(cache.picture(jpg, QSize(4000, 4000)).size(), QSize(1600, 1200));
  }

  void replacedFileIsReadAgain() {
    QTemporaryDir dir;
    const QString png = writeImage(dir.filePath("p.png"), 300, 100, "PNG");
    auto& cache = PictureCache::instance();
    QCOMPARE(cache.picture(png, QSize(90, 90)).size(), QSize(90, 30));
    // Same path, other shape: 300 by 100 fits a 90 box as 90 by 30, and 100 by 300 as 30 by 90.
    // The size alone tells which version was read.
    writeImage(png, 100, 300, "PNG", Qt::blue);
    QFile f(png);
    f.open(QIODevice::ReadWrite);
    // Both versions may be written within the same tick of the file clock. Moving the time a
    // minute ahead makes them differ for sure.
    f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    f.close();
    QCOMPARE(cache.picture(png, QSize(90, 90)).size(), QSize(30, 90));
  }

  void capacityEvictsOldest() {
    QTemporaryDir dir;
    auto& cache = PictureCache::instance();
    // Room for three pictures of 100 by 100 at 4 bytes a pixel, with 100 bytes to spare: 120100.
    // The five requested below need 200000, so some have to go.
    cache.setCapacity(3 * 100 * 100 * 4 + 100);
    for (int i = 0; i < 5; ++i)
      cache.picture(writeImage(dir.filePath(QString("f%1.png").arg(i)), 100, 100, "PNG"), {100, 100});
    QVERIFY(cache.bytesUsed() <= cache.capacity());
    // The newest picture is asked for before the oldest, because reading f0 again takes room and
    // could itself push another one out.
    const int decodes = cache.decodeCount();
    cache.picture(dir.filePath("f4.png"), {100, 100});  // newest: still there
    QCOMPARE(cache.decodeCount(), decodes);
    cache.picture(dir.filePath("f0.png"), {100, 100});  // oldest: read again
    QCOMPARE(cache.decodeCount(), decodes + 1);
    // The cache outlives this test and init() only calls clear(), so the small limit is lifted
    // here for the tests that follow.
    cache.setCapacity(96ll * 1024 * 1024);
  }

  // Missing files, files that are not pictures and cut-off pictures all leave
  // the box blank; none of them raises anything.
  void brokenFilesLeaveBoxBlank_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("text named .png") << "text";
    QTest::newRow("empty .jpg") << "empty";
    QTest::newRow("cut-off jpg header") << "truncated";
  }
  void brokenFilesLeaveBoxBlank() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // The "missing" row has no branch below and keeps this path, where no file is ever created.
    QString path = dir.filePath("broken.png");
    if (kind == "text") {
      // The file object ends with its branch, which flushes and closes it before the cache reads
      // the path.
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      f.write("this is not a picture\n");
    } else if (kind == "empty") {
      path = dir.filePath("empty.jpg");
      QFile f(path);
      // Opening for writing is enough to create a file of zero length.
      f.open(QIODevice::WriteOnly);
    } else if (kind == "truncated") {
      const QString good = writeImage(dir.filePath("good.jpg"), 640, 480, "JPG");
      QFile in(good);
      in.open(QIODevice::ReadOnly);
      // Twenty bytes keep the start of a real JPEG, so the file looks right at first but holds no
      // complete picture.
      QByteArray head = in.read(20);
      path = dir.filePath("cut.jpg");
      QFile out(path);
      out.open(QIODevice::WriteOnly);
      out.write(head);
    }
    QVERIFY(PictureCache::instance().picture(path, {200, 200}).isNull());
    PictureBox box;
    box.resize(200, 160);
    box.show();
    box.setPicture(path);
    QVERIFY(!box.showsImage());
    // The link is kept although nothing can be shown.
    QCOMPARE(box.picture(), path);
    box.grab();  // paints without complaint
  }

  void showsPictureFittedInBox() {
    QTemporaryDir dir;
    const QString jpg = writeImage(dir.filePath("wide.jpg"), 800, 200, "JPG", Qt::green);
    PictureBox box;
    box.resize(204, 204);
    box.show();
    box.setPicture(jpg);
    // There is no wait for the cache here: this picture has to be there when setPicture returns,
    // unlike the 2000 by 1500 ones in the background test.
    QVERIFY(box.showsImage());
    QImage shot = box.grab().toImage();
    // Proportions kept: the wide picture fills the middle band only.
    const QPoint mid(shot.width() / 2, shot.height() / 2);
    // Limits instead of exact values, since JPEG does not keep colours exactly. The picture, 4 to
    // 1, is about 50 pixels high in this box, so the centre is green and row 10 lies well above
    // it.
    QVERIFY(qGreen(shot.pixel(mid)) > 200 && qRed(shot.pixel(mid)) < 60);
    const QRgb top = shot.pixel(shot.width() / 2, 10);
    QVERIFY(!(qGreen(top) > 200 && qRed(top) < 60));
    box.setPicture(QString());
    QVERIFY(!box.showsImage());
  }

  // Pictures not cached yet arrive from the background; a box that moved on
  // or was destroyed meanwhile never receives a stale one.
  void backgroundDecodeArrivesLater() {
    QTemporaryDir dir;
    const QString red = writeImage(dir.filePath("red.jpg"), 2000, 1500, "JPG", Qt::red);
    const QString blue = writeImage(dir.filePath("blue.jpg"), 2000, 1500, "JPG", Qt::blue);
    auto& cache = PictureCache::instance();
    PictureBox box;
    box.resize(204, 204);
    box.show();
    box.setPicture(red);
    // Shows that red is still on its way; otherwise the switch to blue would test nothing.
    QVERIFY(box.isLoading());
    box.setPicture(blue);  // the user moved on before red was decoded
    // The box has to hold its result once this returns, as the next line checks it without running
    // the event loop.
    cache.waitForIdle();
    QVERIFY(!box.isLoading());
    QImage shot = box.grab().toImage();
    const QRgb mid = shot.pixel(shot.width() / 2, shot.height() / 2);
    QVERIFY2(qBlue(mid) > 200 && qRed(mid) < 60, "the picture shown is the last one set");

    {
      // On the heap, so that it can be destroyed at a chosen moment. Both calls below name the
      // same file, with the cache emptied in between, and the delete follows without a wait.
      auto* gone = new PictureBox;
      gone->resize(150, 150);
      gone->show();
      gone->setPicture(dir.filePath("red.jpg"));
      cache.clear();
      gone->setPicture(red);
      delete gone;
    }
    cache.waitForIdle();  // nothing is delivered to the deleted box
    QCOMPARE(cache.pendingDecodes(), 0);

    // Requests for the same picture share one decode.
    cache.clear();
    const int before = cache.decodeCount();
    PictureBox a, b;
    // Both boxes have the same size and ask before the wait. Different sizes would be separate
    // entries and need a decode each.
    for (PictureBox* x : {&a, &b}) {
      x->resize(204, 204);
      x->show();
      x->setPicture(red);
    }
    cache.waitForIdle();
    QCOMPARE(cache.decodeCount(), before + 1);
    QVERIFY(a.showsImage() && b.showsImage());
  }

  // A box that grows gets a sharper decode once the resize has settled.
  void resizeDecodesAgainAtTheNewSize() {
    QTemporaryDir dir;
    const QString jpg = writeImage(dir.filePath("r.jpg"), 3000, 2000, "JPG");
    auto& cache = PictureCache::instance();
    PictureBox box;
    // Without a frame the whole box is picture area, so 3000 by 2000 comes out at exactly the box
    // size, 150 by 100.
    box.setFrameStyle(QFrame::NoFrame);
    box.resize(150, 100);
    box.show();
    box.setPicture(jpg);
    cache.waitForIdle();
    QCOMPARE(box.image().size(), QSize(150, 100));
    box.resize(600, 400);
    QCOMPARE(box.image().size(), QSize(150, 100));  // stretched meanwhile
    // The comma expression runs anew at each poll: grab() paints the box, waitForIdle() lets a
    // decode finish, and then the width is compared. The 30 seconds are a limit, not a delay.
    QTRY_VERIFY_WITH_TIMEOUT((box.grab(), cache.waitForIdle(), box.image().width() == 600), 30000);
    QCOMPARE(box.image().size(), QSize(600, 400));
  }

  void dropRule_data() {
    // The rule looks at names only, so these paths need not exist. An empty "linked" means that
    // nothing is taken.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("linked");
    QTest::newRow("png") << QStringList{"/p/a.png"} << "/p/a.png";
    QTest::newRow("upper-case JPG") << QStringList{"/p/A.JPG"} << "/p/A.JPG";
    QTest::newRow("mixed-case Tif") << QStringList{"/p/photo.Tif"} << "/p/photo.Tif";
    QTest::newRow("gif and bmp") << QStringList{"/p/x.gif", "/p/y.bmp"} << "/p/x.gif";
    QTest::newRow("first of several") << QStringList{"/p/1.bmp", "/p/2.png"} << "/p/1.bmp";
    // Only the first file counts: the PNG behind the PDF is not picked instead.
    QTest::newRow("pdf first, picture second") << QStringList{"/p/scan.PDF", "/p/ok.png"} << "";
    QTest::newRow("jpeg not listed") << QStringList{"/p/x.jpeg"} << "";
    QTest::newRow("no extension") << QStringList{"/p/png"} << "";
    QTest::newRow("nothing") << QStringList{} << "";
  }
  void dropRule() {
    QFETCH(QStringList, files);
    QFETCH(QString, linked);
    QCOMPARE(PictureBox::droppedPicture(files), linked);
  }

  void dropEventsLinkOnlyTheFirstAcceptedFile() {
    QTemporaryDir dir;
    const QString a = writeImage(dir.filePath("A.PNG"), 50, 50, "PNG");
    const QString b = writeImage(dir.filePath("b.png"), 50, 50, "PNG");
    PictureBox box;
    box.resize(100, 100);
    QSignalSpy dropped(&box, &PictureBox::pictureDropped);
    QVERIFY(dropOn(&box, {a, b}));
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toString(), a);
    QCOMPARE(box.picture(), a);

    QFile pdf(dir.filePath("doc.PDF"));
    pdf.open(QIODevice::WriteOnly);
    pdf.write("%PDF-1.4");
    pdf.close();
    // A refused drop has to leave the earlier link alone and emit no second signal.
    QVERIFY(!dropOn(&box, {pdf.fileName()}));
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(box.picture(), a);

    box.setAcceptsPictureDrops(false);
    // The ending of b.png is an accepted one, so it is the switch alone that refuses it.
    QVERIFY(!dropOn(&box, {b}));
    QCOMPARE(box.picture(), a);
  }

  void clickEmitsClicked() {
    PictureBox box;
    box.resize(100, 100);
    box.show();
    QSignalSpy clicked(&box, &PictureBox::clicked);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(clicked.count(), 1);
    QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(50, 50));
    QCOMPARE(clicked.count(), 1);
  }
};

QTEST_MAIN(PictureBoxTest)
#include "images_picturebox_test.moc"
