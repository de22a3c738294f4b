// Screen `errorform`: "Oops, an error has occurred".
#pragma once

#include <QDialog>
#include <cstdint>

#include "errors/errhand.h"

class QLabel;
class QLineEdit;

namespace lumivel {

class ErrorForm : public QDialog {
  Q_OBJECT
 public:
  // `logRow`: the log row the handler appended for this error (0 = none);
  // each button first stores the note into its `what`.
  explicit ErrorForm(const ErrorInfo& error, std::uint32_t logRow, QWidget* parent = nullptr);

  // Shows that this error could not be written to the error log, and why.
  void setLogFailure(const QString& reason);
  QString logFailure() const;

  // The user's note (`errordesc`, up to 254 characters).
  QString note() const;
  QLineEdit* noteBox() const { return note_; }

  // The "Email this to Vantora" link for this error and the current note.
  QString reportLink() const;

 protected:
  void reject() override;  // Escape: the same as "Close and continue what I was doing"

 private:
  void storeNote();
  void closeAndContinue();
  void emailReport();
  void closeCompletely();

  ErrorInfo error_;
  std::uint32_t logRow_;
  QLineEdit* note_ = nullptr;
  QLabel* logFailure_ = nullptr;
};

// The report link: mailto:<support>?Subject=...&Body=... (see the body lines
// in the implementation); every part percent-encoded.
QString errorReportLink(const ErrorInfo& error, const QString& note);

}  // namespace lumivel
