#include "spell/undoadd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/tables.h"
#include "platform/interaction.h"
#include "platform/statusmessages.h"
#include "spell/dictionary.h"
#include "xbase/table.h"

namespace lumivel::spell {

namespace {
const QString kNothingDeleted = QStringLiteral("Nothing was deleted from the dictionary");
constexpr double kNoticeSeconds = 2;
}  // namespace

UndoAddDialog::UndoAddDialog(const QString& word, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Undo Add"));
  setObjectName(QStringLiteral("frmUndoAdd"));
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto* prompt = new QLabel(QStringLiteral("Type in a word to delete from the dictionary"), this);
  word_ = new QLineEdit(word, this);
  word_->setObjectName(QStringLiteral("word"));
  word_->setMaxLength(maxWordLength());
  word_->setStatusTip(QStringLiteral("Type in a word to be permanently deleted from the dictionary"));
  auto* del = new QPushButton(QStringLiteral("Delete"), this);
  del->setStatusTip(QStringLiteral("Press to permanently delete this word from the spell check dictionary"));
  del->setAutoDefault(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setStatusTip(QStringLiteral("Return to the main spell checking form without deleting anything"));
  cancel->setAutoDefault(false);
  connect(del, &QPushButton::clicked, this, &UndoAddDialog::deleteWord);
  connect(cancel, &QPushButton::clicked, this, &UndoAddDialog::cancel);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(del);
  buttons->addWidget(cancel);
  auto* v = new QVBoxLayout(this);
  v->addWidget(prompt);
  v->addWidget(word_);
  v->addLayout(buttons);
  setMinimumWidth(380);
}

void UndoAddDialog::cancel() {
  showStatus(kNothingDeleted, kNoticeSeconds);
  reject();
}

void UndoAddDialog::deleteWord() {
  QString typed = word_->text();
  if (typed.trimmed().isEmpty()) {
    showStatus(kNothingDeleted, kNoticeSeconds);
    reject();
    return;
  }
  while (!typed.isEmpty() && typed.front().isSpace()) typed.remove(0, 1);
  typed = storedForm(typed);
  Dictionary& dictionary = Dictionary::instance();
  // As typed, then in lower case, then in upper case; a capitalised form is
  // tried last so "paris" finds "Paris" for the capitalisation message.
  QString found;
  xbase::Table* t = nullptr;
  for (const QString& form : {typed, typed.toLower(), typed.toUpper(),
                              typed.left(1).toUpper() + typed.mid(1).toLower()}) {
    if ((t = dictionary.findExact(form))) {
      found = data::fieldText(t, "word");
      break;
    }
  }
  if (!t) {
    interaction().messageBox(QStringLiteral("The word ") + typed + QStringLiteral(" is not in the dictionary."),
                             MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Not in Dictionary"));
    return;
  }
  if (found != typed) {
    interaction().messageBox(
        QStringLiteral("The word you typed in exists in the dictionary, but with a different capitalization. "
                       "In order to delete a word, your capitalization must match. ") +
            QStringLiteral("\n\n    Word you typed: ") + typed + QStringLiteral("\nWord in dictionary: ") + found,
        MsgIcon::Exclamation, MsgButtons::Ok);
    return;
  }
  data::RecordEdit edit(t);
  if (!edit.status().ok()) {
    interaction().messageBox(QStringLiteral("Word not deleted because dictionary could not be locked!"),
                             MsgIcon::Exclamation, MsgButtons::Ok);
    return;
  }
  xbase::Status s = edit.set("word", xbase::Value(std::string()));
  if (s.ok()) s = edit.commit();
  if (!s.ok()) {
    interaction().messageBox(QStringLiteral("The word ") + typed + QStringLiteral(" could not be deleted: ") +
                                 QString::fromStdString(s.message()),
                             MsgIcon::Exclamation, MsgButtons::Ok);
    return;
  }
  interaction().messageBox(
      QStringLiteral("The following word has been permanently removed from the spell checking dictionary: ") + typed,
      MsgIcon::Information, MsgButtons::Ok, typed + QStringLiteral(" Deleted"));
  word_->clear();
  accept();
}

void runUndoAdd(const QString& word) {
  UndoAddDialog dialog(word);
  interaction().runModal(&dialog);
}

}  // namespace lumivel::spell
