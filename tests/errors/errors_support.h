// Shared set-up of the error-handling tests: a data folder of its own and a
// scripted interaction.
#pragma once

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "errors/errorlog.h"
#include "platform/globals.h"
#include "platform/testing.h"
#include "xbase/table.h"

namespace errtest {

struct DataFolder {
  QTemporaryDir dir;
  DataFolder() {
    QDir(dir.path()).mkpath("SharedFiles");  // found without regard to case
    lumivel::globals().reset();
    lumivel::globals()._datafolder = dir.path();
    lumivel::globals().global = "Sample";
  }
  QString shared() const { return dir.path() + "/SharedFiles"; }
  QString log() const { return shared() + "/errorlog.dbf"; }
};

// Opens the log as another program would, after the handler has let go of it.
inline std::unique_ptr<xbase::Table> openLog(const QString& path) {
  std::unique_ptr<xbase::Table> t;
  const xbase::Status s = xbase::Table::open(path.toStdString(), xbase::OpenMode::Exclusive, &t);
  if (!s.ok()) qWarning("%s", s.toString().c_str());
  return t;
}

inline QString memo(const xbase::Table& t, const char* f) { return QString::fromStdString(t.getMemo(f)); }
inline QString field(const xbase::Table& t, const char* f) { return QString::fromStdString(t.trimmed(f)); }

// A modal script for the error screen: optionally type a note, then press `button`.
inline lumivel::ScriptedInteraction::ModalScript pressOnErrorForm(const QString& button, const QString& note = {},
                                                                   QStringList* seen = nullptr) {
  return [=](QDialog* d) {
    QCOMPARE(d->windowTitle(), QString("Oops, an error has occurred"));
    if (seen) {
      *seen << d->findChild<QLineEdit*>("errorNumber")->text()
            << d->findChild<QPlainTextEdit*>("errorMessage")->toPlainText()
            << d->findChild<QLineEdit*>("codeLine")->text() << d->findChild<QLineEdit*>("lineNumber")->text()
            << d->findChild<QLineEdit*>("programName")->text();
    }
    auto* box = d->findChild<QLineEdit*>("errordesc");
    QVERIFY(box);
    if (!note.isEmpty()) {
      box->selectAll();
      bool ascii = true;
      for (QChar c : note) ascii = ascii && c.unicode() < 0x80;
      if (ascii) QTest::keyClicks(box, note);  // typed, as a user would
      else box->insert(note);                  // QTest types ASCII only
    }
    QVERIFY2(lumivel::testing::clickButton(d, button), qPrintable(button));
  };
}

}  // namespace errtest
