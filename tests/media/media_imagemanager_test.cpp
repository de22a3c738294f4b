// The image manager over a real collection folder: the grid, the slot states,
// attach, delete, swap, captions and Image Links.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "data/schema.h"
#include "data/tables.h"
#include "media/imagelinks.h"
#include "media/imagemanager.h"
#include "media/objectgridmodel.h"
#include "objects/images/slot_view.h"
#include "platform/globals.h"
#include "platform/help.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "../scratch_tables.h"
#include "xbase/table.h"
#include "../screenshot.h"

using namespace lumivel;
using namespace lumivel::media;

namespace {

void keepShot(QWidget* w, const QString& name) { shots::keepShot(w, name, {.show = true, .waitMs = 400}); }

}  // namespace

class ImageManagerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<xbase::Workspace> ws_;
  ScriptedInteraction* script_ = nullptr;

  xbase::Table* object() { return ws_->area("object"); }
  QString file(const QString& name) { return dir_->filePath(name); }
  QString picture(const QString& name, QColor colour) {
    QImage img(240, 180, QImage::Format_RGB32);
    img.fill(colour);
    const QString p = file(name);
    img.save(p, "PNG");
    return p;
  }
  QString field(const char* name) {
    QString out;
    if (!data::memoText(object(), name, &out).ok()) return "<unreadable>";
    return out;
  }
  void addObject(int id, const QString& type, const QStringList& images) {
    QVERIFY(object()->appendBlank().ok());
    QVERIFY(object()->replace("id", xbase::Value(double(id))).ok());
    QVERIFY(object()->replace("serialno", xbase::Value(double(100 + id))).ok());
    QVERIFY(object()->replace("value", xbase::Value(1234.5 * id)).ok());
    QVERIFY(object()->replace("category", xbase::Value(std::string("Silver"))).ok());
    QVERIFY(object()->replace("type", xbase::Value(data::toTableText(type))).ok());
    for (int s = 0; s < 3; ++s) {
      const std::string n = std::to_string(s + 1);
      QVERIFY(object()->replace("image" + n, xbase::Value(data::toTableText(images.value(s)))).ok());
      QVERIFY(object()->replace("image" + n + "c", xbase::Value("Caption " + n)).ok());
    }
    QVERIFY(object()->flush().ok());
  }

 private slots:
  void init() {
    script_ = testing::installScript();
    dir_ = std::make_unique<QTemporaryDir>();
    ws_ = std::make_unique<xbase::Workspace>();
    const xbase::Status made = testing::openScratchTables(*dir_, *ws_, {"preferences", "object"});
    QVERIFY2(made.ok(), made.toString().c_str());
    QVERIFY(ws_->area("preferences")->appendBlank().ok());
    QVERIFY(ws_->area("preferences")->replace("img_loc", xbase::Value(data::toTableText(dir_->path()))).ok());
    QVERIFY(ws_->area("preferences")->flush().ok());
    QVERIFY(object()->setOrder("id").ok());
    testing::pointGlobalsAt(ws_.get(), "COINS");
    globals()._picturesfolder = dir_->path();
  }

  void cleanup() {
    QVERIFY2(script_->failures().isEmpty(), qPrintable(script_->failures().join('\n')));
    globals().workspace = nullptr;
    ws_.reset();
  }

  void screen() {
    addObject(2, "Teapot", {picture("teapot.png", Qt::darkCyan), picture("lid.png", Qt::darkYellow)});
    addObject(1, "Coin", {});
    ImageManager m;
    QCOMPARE(m.windowTitle(), QString("Object Image Manager for COINS Collection"));
    QVERIFY(!(m.windowFlags() & Qt::WindowCloseButtonHint));
    m.setFocus();
    QStringList headers;
    for (int c = 0; c < m.model()->columnCount(); ++c) headers << m.model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Id", "Value", "Cost", "Category", "Subcategory", "Location", "Description",
                                   "Type", "Material", "Measure", "Inscript", "Features", "Title", "Subject", "Date",
                                   "Maker", "Condition", "Provenance", "Origin", "Image1", "Image2", "Image3",
                                   "Flex1", "Flex2", "Flex3", "Flex4", "Flex5", "Flex6", "Flex7", "Flex8",
                                   "Serialno", "Image1c", "Image2c", "Image3c"}));
    QTableView* frozen = m.grid()->frozenView();
    for (int c = 0; c < headers.size(); ++c) QCOMPARE(frozen->isColumnHidden(c), c >= 3);
    QVERIFY(m.grid()->editTriggers() == QAbstractItemView::NoEditTriggers);
    // Opening makes the first object in the table's order current.
    QCOMPARE(object()->getNumber("id"), 1.0);
    QCOMPARE(m.model()->headerData(0, Qt::Vertical).toString(), QString("▶"));
    QCOMPARE(m.model()->data(m.model()->index(1, 1)).toString(), QString("2,469.00"));
    for (const char* b : {"Add Picture 1", "Delete Picture 2", "Caption 3", "View Links", "Close"})
      QVERIFY2(m.button(b), b);
    QCOMPARE(m.findChild<QPushButton*>("swap1")->toolTip(), QString("Click here to swap picture 1 and picture 2"));
    QCOMPARE(m.findChild<QPushButton*>("swap2")->toolTip(), QString("Click here to swap picture 2 and picture 3"));
    QCOMPARE(m.findChild<QLabel*>("helpImages")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(m.property("helpContext").toInt(), 6000);
    QCOMPARE(m.slotView(1)->pictureBox()->toolTip(), QString("Double click to view larger image"));
    m.grid()->setCurrentIndex(m.model()->index(1, 0));
    QCOMPARE(object()->getNumber("id"), 2.0);
    QCOMPARE(globals()._p1, file("teapot.png"));
    keepShot(&m, "imagemanager");
  }

  // Empty, shown and broken slots, per object as the grid moves.
  void slotStates() {
    addObject(1, "Empty", {});
    addObject(2, "Broken", {picture("a.png", Qt::red), file("deleted.png")});
    ImageManager m;
    for (int s = 1; s <= 3; ++s) {
      QCOMPARE(m.slotView(s)->state(), SlotState::Empty);
      QVERIFY(!m.slotView(s)->showsNotice());
    }
    m.grid()->setCurrentIndex(m.model()->index(1, 0));
    QCOMPARE(m.slotView(1)->state(), SlotState::Linked);
    QVERIFY(!m.slotView(1)->showsNotice());
    QVERIFY(m.slotView(2)->showsNotice());
    QCOMPARE(m.slotView(2)->notice()->text(),
             QString("There is an image linked but the image file cannot be found on your system.  Click on the Add "
                     "Picture button below to correct"));
    QVERIFY(!m.slotView(3)->showsNotice());
  }

  void deleteSwapAndAttach() {
    const QString a = picture("a.png", Qt::blue);
    addObject(1, "Vase", {a});
    ImageManager m;
    m.swap(1);
    QCOMPARE(field("image1"), QString());
    QCOMPARE(field("image2"), a);
    QCOMPARE(field("image1c"), QString("Caption 1"));
    QCOMPARE(field("image2c"), QString("Caption 2"));
    QCOMPARE(m.slotView(2)->state(), SlotState::Linked);
    QCOMPARE(m.model()->data(m.model()->index(0, 20)).toString(), a);

    m.button("Delete Picture 2")->click();
    QCOMPARE(field("image2"), QString());
    QCOMPARE(field("image2c"), QString("Caption 2"));
    QVERIFY(QFileInfo::exists(a));
    QCOMPARE(globals()._p2, QString());
    QVERIFY(!m.slotView(2)->showsNotice());

    const QString b = picture("b.png", Qt::green);
    script_->answerPicture(b);
    m.button("Add Picture 3")->click();
    QCOMPARE(field("image3"), b);
    QCOMPARE(globals()._p3, b);
    QCOMPARE(script_->asked(QuestionKind::Picture).at(0).text, dir_->path());
  }

  void viewLinksRefreshes() {
    addObject(1, "Plate", {file("gone.png")});
    registerMediaScreens();
    ImageManager m;
    QVERIFY(m.slotView(1)->showsNotice());
    const QString found = picture("found.png", Qt::gray);
    script_->answerModal([&](QDialog* d) {
      auto* links = qobject_cast<ImageLinksDialog*>(d);
      QVERIFY(links);
      script_->answerPicture(found);
      links->statusButton(1)->click();
      d->accept();
    });
    m.button("View Links")->click();
    QCOMPARE(field("image1"), found);
    QVERIFY(!m.slotView(1)->showsNotice());
  }

  // 3,000 objects: the grid reads what it shows, and the model is sound.
  void readsOnlyRowsInView() {
    for (int i = 1; i <= 3000; ++i) {
      QVERIFY(object()->appendBlank().ok());
      QVERIFY(object()->replace("id", xbase::Value(double(i))).ok());
    }
    QVERIFY(object()->flush().ok());
    ImageManager m;
    m.show();
    QTest::qWait(50);
    QCOMPARE(m.model()->rowCount(), 3000);
    QVERIFY2(m.model()->rowsRead() < 100, qPrintable(QString::number(m.model()->rowsRead())));
    m.grid()->scrollToBottom();
    QTest::qWait(50);
    QVERIFY2(m.model()->rowsRead() < 200, qPrintable(QString::number(m.model()->rowsRead())));
    QCOMPARE(object()->getNumber("id"), 1.0);  // reading rows did not move the current object
    ObjectGridModel fresh;
    QAbstractItemModelTester tester(&fresh, QAbstractItemModelTester::FailureReportingMode::QtTest);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ImageManagerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "media_imagemanager_test.moc"
