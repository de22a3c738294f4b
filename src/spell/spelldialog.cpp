#include "spell/spelldialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "spell/undoadd.h"

namespace lumivel::spell {

namespace {
// The context shown around the suspect word, in characters each side.
constexpr int kContext = 120;
}  // namespace

SpellDialog::SpellDialog(const Suspect& suspect, const QString& text, const QStringList& suggestions,
                         QWidget* parent)
    : QDialog(parent), suspect_(suspect) {
  setWindowTitle(QStringLiteral("Vantora Spell Checker"));
  setObjectName(QStringLiteral("frmSpellChecker"));
  setModal(true);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  kind_ = new QLabel(kindText(suspect.kind) + QLatin1Char(':'), this);
  kind_->setObjectName(QStringLiteral("kind"));
  QFont bold = kind_->font();
  bold.setBold(true);
  kind_->setFont(bold);

  context_ = new QTextEdit(this);
  context_->setObjectName(QStringLiteral("context"));
  context_->setReadOnly(true);
  context_->setFixedHeight(context_->fontMetrics().lineSpacing() * 4 + 12);
  const int from = std::max(0, suspect.word.start - kContext);
  const int to = std::min(int(text.size()), suspect.word.start + suspect.word.length + kContext);
  const QString before = (from > 0 ? QStringLiteral("…") : QString()) + text.mid(from, suspect.word.start - from);
  const QString after = text.mid(suspect.word.start + suspect.word.length,
                                 to - suspect.word.start - suspect.word.length) +
                        (to < text.size() ? QStringLiteral("…") : QString());
  context_->setHtml(before.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                    QStringLiteral("<b><font color=\"#c00000\">") + suspect.word.word.toHtmlEscaped() +
                    QStringLiteral("</font></b>") + after.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));

  auto* changeLabel = new QLabel(QStringLiteral("Change &to:"), this);
  changeTo_ = new QLineEdit(this);
  changeTo_->setObjectName(QStringLiteral("changeTo"));
  changeLabel->setBuddy(changeTo_);
  auto* suggestLabel = new QLabel(QStringLiteral("Su&ggestions:"), this);
  suggestions_ = new QListWidget(this);
  suggestions_->setObjectName(QStringLiteral("suggestions"));
  suggestLabel->setBuddy(suggestions_);
  suggestions_->addItems(suggestions);
  if (suspect.kind == SuspectKind::RepeatedWord) {
    changeTo_->clear();  // changing a repeated word removes it
    suggestions_->setEnabled(false);
  } else if (!suggestions.isEmpty()) {
    suggestions_->setCurrentRow(0);
    changeTo_->setText(suggestions.first());
  } else {
    changeTo_->setText(suspect.word.word);
  }
  connect(suggestions_, &QListWidget::currentTextChanged, changeTo_, &QLineEdit::setText);
  connect(suggestions_, &QListWidget::itemDoubleClicked, this, [this] { choose(Choice::Change); });

  auto* left = new QVBoxLayout;
  left->addWidget(kind_);
  left->addWidget(context_);
  left->addWidget(changeLabel);
  left->addWidget(changeTo_);
  left->addWidget(suggestLabel);
  left->addWidget(suggestions_, 1);

  auto* right = new QVBoxLayout;
  auto add = [&](const QString& caption, const char* name, auto slot) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    right->addWidget(b);
    return b;
  };
  add(QStringLiteral("&Ignore"), "ignore", [this] { choose(Choice::Ignore); });
  add(QStringLiteral("Ig&nore All"), "ignoreAll", [this] { choose(Choice::IgnoreAll); });
  auto* change = add(suspect.kind == SuspectKind::RepeatedWord ? QStringLiteral("&Delete") : QStringLiteral("&Change"),
                     "change", [this] { choose(Choice::Change); });
  change->setDefault(true);
  add(QStringLiteral("Change A&ll"), "changeAll", [this] { choose(Choice::ChangeAll); })
      ->setEnabled(suspect.kind != SuspectKind::RepeatedWord);
  add(QStringLiteral("&Add"), "add", [this] { choose(Choice::Add); })
      ->setEnabled(suspect.kind != SuspectKind::RepeatedWord);
  add(QStringLiteral("&Undo add"), "undoAdd", [this] { undoAdd(); });
  right->addSpacing(12);
  add(QStringLiteral("E&xit and save"), "exitSave", [this] { choose(Choice::ExitAndSave); });
  add(QStringLiteral("Cancel"), "cancel", [this] { reject(); });
  right->addStretch(1);

  auto* h = new QHBoxLayout(this);
  h->addLayout(left, 1);
  h->addLayout(right);
  resize(520, 340);
  changeTo_->setFocus();
}

QString SpellDialog::replacement() const { return changeTo_->text(); }

QPushButton* SpellDialog::button(const QString& text) const {
  for (auto* b : findChildren<QPushButton*>())
    if (QString(b->text()).remove(u'&') == text) return b;
  return nullptr;
}

void SpellDialog::choose(Choice c) {
  choice_ = c;
  accept();
}

void SpellDialog::undoAdd() { runUndoAdd(lastAddedWord()); }

}  // namespace lumivel::spell
