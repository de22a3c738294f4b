#include "expenses/recordscreen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "errors/errhand.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/screentitle.h"
#include "platform/statusmessages.h"

namespace lumivel::expenses {

namespace {

const char* const kButtons[] = {"First", "Previous", "Next",   "Last", "Add",
                                "Edit",  "Save",     "Cancel", "Delete", "Close"};

// Told when another workstation holds the entry past the retry time.
void tellHeld(const QString& caption) {
  interaction().messageBox(
      QStringLiteral("Record is in use by another user.\n\n"
                     "This entry is being changed at another workstation. Try again when it is done there."),
      MsgIcon::Exclamation, MsgButtons::Ok, caption);
}

// The wait cursor while a lock another workstation holds is retried.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

RecordScreen::RecordScreen(QString alias, QString caption, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      alias_(std::move(alias)), caption_(std::move(caption)) {
  setObjectName(QStringLiteral("frm%1").arg(alias_));
  setWindowTitle(caption_);
  setAttribute(Qt::WA_DeleteOnClose);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(16, 12, 16, 12);
  v->setSpacing(10);
  addScreenTitle(this, v, caption_)->setStyleSheet(QStringLiteral("color: #1f3a5f;"));
  body_ = new QVBoxLayout;
  body_->setSpacing(8);
  v->addLayout(body_, 1);

  // Escape presses "Cancel" in the edit state and "Close" outside it.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WidgetWithChildrenShortcut);
  connect(esc, &QShortcut::activated, this, [this] {
    for (const char* name : {"Cancel", "Close"})
      if (QPushButton* c = button(QString::fromLatin1(name)); c && c->isEnabled()) {
        c->click();
        return;
      }
  });

  // The screen's table becomes the current one again whenever the screen
  // gets the focus. Selecting cannot fail for a table that is open.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && isAncestorOf(now) && table()) (void)data::select(alias_.toStdString());
  });

  // The screen works on its table, current, from the first entry.
  if (xbase::Table* t = table()) {
    (void)data::select(alias_.toStdString());  // open, so it can be selected
    report(t->goTop(), QStringLiteral("go top"));
  }
}

RecordScreen::~RecordScreen() = default;

void RecordScreen::finishLayout(QWidget* extra) {
  auto* bar = new QHBoxLayout;
  bar->setSpacing(6);
  using Slot = void (RecordScreen::*)();
  const Slot actions[] = {&RecordScreen::first,    &RecordScreen::previous,    &RecordScreen::next,
                          &RecordScreen::last,     &RecordScreen::addEntry,    &RecordScreen::editEntry,
                          nullptr,                 &RecordScreen::cancelEntry, &RecordScreen::deleteEntry,
                          &RecordScreen::closeScreen};
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    auto* b = new QPushButton(QString::fromLatin1(kButtons[i]), this);
    b->setObjectName(QString::fromLatin1(kButtons[i]).toLower());
    b->setAutoDefault(false);
    if (actions[i]) connect(b, &QPushButton::clicked, this, actions[i]);
    else connect(b, &QPushButton::clicked, this, [this] { saveEntry(); });
    bar->addWidget(b);
    buttons_ << b;
    if (i == 3 || i == 8) bar->addSpacing(12);
  }
  // Cancel takes no focus: pressing it does not leave (and so store) the
  // field being typed in.
  if (QPushButton* c = button(QStringLiteral("Cancel"))) {
    c->setFocusPolicy(Qt::NoFocus);
    c->setToolTip(QStringLiteral("End the edit without saving the field being typed; a new entry is not kept"));
  }
  // Why a typed value was refused, beside the fields until it is mended.
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("notice"));
  notice_->setWordWrap(true);
  notice_->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
  notice_->hide();
  layout()->addWidget(notice_);
  auto* frame = new QWidget(this);
  frame->setObjectName(QStringLiteral("recordBar"));
  frame->setLayout(bar);
  bar->setContentsMargins(0, 6, 0, 0);
  layout()->addWidget(frame);
  if (extra) layout()->addWidget(extra);
  setEditState(false);
  refresh();
}

xbase::Table* RecordScreen::table() const { return data::area(alias_.toStdString()); }

QPushButton* RecordScreen::button(const QString& text) const {
  for (QPushButton* b : buttons_)
    if (b->text() == text) return b;
  return nullptr;
}

bool RecordScreen::report(const xbase::Status& s, const QString& step) const {
  return reportIfFailed(s, step, alias_, 0);
}

void RecordScreen::bind(QWidget* control) {
  bound_ << control;
  control->installEventFilter(this);
}

void RecordScreen::markStored(QWidget* control) {
  if (auto* e = qobject_cast<QLineEdit*>(control)) e->setModified(false);
  if (auto* e = qobject_cast<QPlainTextEdit*>(control)) e->document()->setModified(false);
}

bool RecordScreen::changed(QWidget* control) const {
  if (auto* e = qobject_cast<QLineEdit*>(control)) return e->isModified();
  if (auto* e = qobject_cast<QPlainTextEdit*>(control)) return e->document()->isModified();
  return false;
}

void RecordScreen::setNotice(const QString& text) {
  if (!notice_) return;
  notice_->setText(text);
  notice_->setVisible(!text.isEmpty());
}

void RecordScreen::refuse(QWidget* control, const QString& why) {
  showStatus(why, 3);
  setNotice(why);
  refusing_ = true;
  QTimer::singleShot(0, control, [this, control] {
    control->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(control)) e->selectAll();
    refusing_ = false;
  });
}

bool RecordScreen::commitPending() {
  if (!editing()) return true;
  for (QWidget* c : bound_) {
    if (!changed(c)) continue;
    if (!store(c)) return false;
    setNotice({});
    markStored(c);
  }
  return true;
}

bool RecordScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && editing() && !refusing_) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && bound_.contains(w) && changed(w) && store(w)) {
      setNotice({});
      markStored(w);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void RecordScreen::closeEvent(QCloseEvent* event) {
  if (editing()) {
    commitPending();  // a refused value is told and dropped: the screen goes anyway
    report(session_->commit(), QStringLiteral("flush"));
    session_.reset();
    before_.reset();
  }
  QWidget::closeEvent(event);
}

void RecordScreen::setEditState(bool editing) {
  for (QWidget* c : bound_) {
    if (auto* e = qobject_cast<QLineEdit*>(c)) e->setReadOnly(!editing);
    else if (auto* e = qobject_cast<QPlainTextEdit*>(c)) e->setReadOnly(!editing);
    else c->setEnabled(editing);
    if (qobject_cast<QLineEdit*>(c) || qobject_cast<QPlainTextEdit*>(c)) {
      // Fields that only show the entry look it; in the edit state the focus
      // colours take over.
      QPalette pal = c->palette();
      pal.setColor(QPalette::Base, editing ? globals()._bclost : QColor(0xf2, 0xf4, 0xf7));
      c->setPalette(pal);
    }
  }
  updateButtons();
}

void RecordScreen::updateButtons() {
  const bool onEntry = data::onRecord(table());
  for (QPushButton* b : buttons_) {
    const QString t = b->text();
    if (editing()) b->setEnabled(t == QLatin1String("Save") || t == QLatin1String("Cancel"));
    else if (t == QLatin1String("Save") || t == QLatin1String("Cancel")) b->setEnabled(false);
    else if (t == QLatin1String("Edit") || t == QLatin1String("Delete")) b->setEnabled(onEntry);
    else if (t == QLatin1String("Add")) b->setEnabled(table() != nullptr);
    else b->setEnabled(true);
  }
  buttonsUpdated();
}

void RecordScreen::refresh() {
  setNotice({});
  load();
  for (QWidget* c : bound_) markStored(c);
  updateButtons();
}

// ---- Moving ---------------------------------------------------------------------

void RecordScreen::first() {
  if (xbase::Table* t = table()) report(t->goTop(), QStringLiteral("go top"));
  refresh();
}

void RecordScreen::last() {
  if (xbase::Table* t = table()) report(t->goBottom(), QStringLiteral("go bottom"));
  refresh();
}

// Next and Previous stop at the last and the first entry.
void RecordScreen::next() {
  if (xbase::Table* t = table(); t && data::onRecord(t)) {
    if (report(t->skip(1), QStringLiteral("skip")) && t->eof())
      report(t->goBottom(), QStringLiteral("go bottom"));
  }
  refresh();
}

void RecordScreen::previous() {
  if (xbase::Table* t = table(); t && data::onRecord(t)) {
    if (report(t->skip(-1), QStringLiteral("skip -1")) && t->bof())
      report(t->goTop(), QStringLiteral("go top"));
  }
  refresh();
}

// ---- Changing ---------------------------------------------------------------------

xbase::Status RecordScreen::appendEntry(std::optional<data::RecordEdit>* session) {
  session->emplace(data::RecordEdit::append(table()));
  xbase::Status s = (*session)->status();
  if (!s.ok()) session->reset();
  return s;
}

void RecordScreen::addEntry() {
  if (editing() || !table()) return;
  before_.emplace(table());
  std::optional<WaitCursor> waiting(std::in_place);
  const xbase::Status s = appendEntry(&session_);
  waiting.reset();
  if (!s.ok()) {
    session_.reset();
    before_.reset();
    if (s.is(xbase::Err::TableLocked) || s.is(xbase::Err::RecordLocked)) tellHeld(caption_);
    else report(s, QStringLiteral("append blank"));
    refresh();
    return;
  }
  setEditState(true);
  refresh();
  if (QWidget* f = firstField()) f->setFocus();
}

void RecordScreen::editEntry() {
  xbase::Table* t = table();
  if (editing() || !data::onRecord(t)) return;
  std::optional<WaitCursor> waiting(std::in_place);
  data::RecordEdit e(t);  // waits for another workstation's lock
  waiting.reset();
  if (!e.status().ok()) {
    if (e.status().is(xbase::Err::RecordLocked)) tellHeld(caption_);
    else report(e.status(), QStringLiteral("rlock()"));
    return;
  }
  session_.emplace(std::move(e));
  before_.reset();
  setEditState(true);
  refresh();  // the lock read the entry afresh
  if (QWidget* f = firstField()) f->setFocus();
}

bool RecordScreen::saveEntry() {
  if (!editing()) return true;
  if (!commitPending()) return false;
  endEdit();
  return true;
}

void RecordScreen::endEdit() {
  if (session_) report(session_->commit(), QStringLiteral("flush"));
  session_.reset();
  before_.reset();
  setEditState(false);
  refresh();
  if (QPushButton* b = button(QStringLiteral("Add"))) b->setFocus();
}

void RecordScreen::cancelEntry() {
  if (!editing()) return;
  xbase::Table* t = table();
  // What is being typed is not stored.
  for (QWidget* c : bound_) markStored(c);
  if (before_) {
    // A new entry is not kept: marked deleted, it is hidden from every
    // screen and report, and the entry shown before Add is current again.
    data::RecordEdit& edit = *session_;
    report(edit.markDeleted(), QStringLiteral("delete"));
    report(session_->commit(), QStringLiteral("flush"));
    session_.reset();
    if (t) report(before_->restore(t), QStringLiteral("go"));
    if (t && t->eof()) report(t->goBottom(), QStringLiteral("go bottom"));
  }
  // After Edit, the fields stored when they were left stay stored.
  endEdit();
}

void RecordScreen::deleteEntry() {
  xbase::Table* t = table();
  if (editing() || !data::onRecord(t)) return;
  const MsgAnswer a = interaction().messageBox(QStringLiteral("Are you sure you want to delete this entry?"),
                                               MsgIcon::Question, MsgButtons::YesNo, caption_, 0, 1);
  if (a != MsgAnswer::Yes) return;
  std::optional<WaitCursor> waiting(std::in_place);
  data::RecordEdit e(t);
  waiting.reset();
  if (!e.status().ok()) {
    if (e.status().is(xbase::Err::RecordLocked)) tellHeld(caption_);
    else report(e.status(), QStringLiteral("rlock()"));
    return;
  }
  if (report(e.markDeleted(), QStringLiteral("delete")) && report(e.commit(), QStringLiteral("flush"))) {
    // The following entry becomes current; after the last, the new last.
    if (report(t->skip(1), QStringLiteral("skip")) && t->eof()) report(t->goBottom(), QStringLiteral("go bottom"));
  }
  refresh();
}

void RecordScreen::closeScreen() {
  if (editing()) return;
  close();
}

}  // namespace lumivel::expenses
