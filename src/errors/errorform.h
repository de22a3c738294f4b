// Screen `errorform`: "Oops, an error has occurred".
#pragma once

#include <QDialog>

#include "errors/errhand.h"

class QLineEdit;

namespace lumivel {

class ErrorForm : public QDialog {
  Q_OBJECT
 public:
  // `logged`: the handler appended a row for this error, so the note is
  // stored into its `what` when a button is pressed.
  explicit ErrorForm(const ErrorInfo& error, bool logged, QWidget* parent = nullptr);

  // The user's note (`errordesc`, up to 254 characters).
  QString note() const;
  QLineEdit* noteBox() const { return note_; }

  // The "Email this to Vantora" link for this error and the current note.
  QString reportLink() const;

 private:
  void storeNote();
  void closeAndContinue();
  void emailReport();
  void closeCompletely();

  ErrorInfo error_;
  bool logged_;
  QLineEdit* note_ = nullptr;
};

// The report link: mailto:<support>?Subject=...&Body=... (see the body lines
// in the implementation); every part percent-encoded.
QString errorReportLink(const ErrorInfo& error, const QString& note);

}  // namespace lumivel
