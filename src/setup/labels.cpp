#include "setup/labels.h"

#include "platform/screenhost.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/captions.h"
#include "data/tables.h"
#include "errors/errhand.h"
#include "platform/help.h"
#include "platform/registry.h"
#include "platform/statusmessages.h"
#include "platform/screentitle.h"
#include "setup/setupparts.h"

namespace lumivel::setup {

namespace {

constexpr int kHelpContext = 4400;
constexpr int kLabelWidth = 15;
const QString kProgram = QStringLiteral("labels");

bool report(const xbase::Status& s, const QString& step) { return reportIfFailed(s, step, kProgram, 0); }

// The labels record, current; nullptr when the table is not open or empty.
xbase::Table* record() {
  xbase::Table* t = data::area("labels");
  return data::goFirstRecord(t) ? t : nullptr;
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

const QStringList& labelsScreenOrder() {
  static const QStringList order{
      "flex1", "flex2", "flex3",    "flex4",   "flex5",   "flex6",      "flex7",
      "flex8", "type",  "material", "date",    "origin",  "maker",      "inscript",
      "title", "subject", "desc",   "features", "provenance", "condition", "measure"};
  return order;
}

LabelsScreen::LabelsScreen(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmLabels"));
  setWindowTitle(QStringLiteral("Set Field Labels"));
  setAttribute(Qt::WA_DeleteOnClose);
  setHelpContext(this, kHelpContext);

  // Every collection's labels live in one record; a table without it (an
  // older or damaged collection) gets a blank one, which means "all default".
  if (xbase::Table* t = data::area("labels"); t && !data::goFirstRecord(t)) {
    data::RecordEdit add = data::RecordEdit::append(t);
    report(add.status().ok() ? add.commit() : add.status(), QStringLiteral("APPEND BLANK IN labels"));
  }

  auto* v = new QVBoxLayout(this);
  addScreenTitle(this, v, QStringLiteral("Set Field Labels"));

  xbase::Table* t = record();
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  const QStringList& order = labelsScreenOrder();
  const int perColumn = int(order.size() + 1) / 2;
  for (int pair = 0; pair < 2; ++pair) {
    grid->addWidget(heading(QStringLiteral("Original Label"), this), 0, pair * 3, Qt::AlignRight);
    grid->addWidget(heading(QStringLiteral("New Label"), this), 0, pair * 3 + 1);
  }
  auto* gap = new QFrame(this);
  gap->setFrameShape(QFrame::VLine);
  gap->setFrameShadow(QFrame::Sunken);
  grid->addWidget(gap, 0, 2, perColumn + 1, 1);
  grid->setColumnMinimumWidth(2, 24);
  for (int i = 0; i < order.size(); ++i) {
    const data::LabelledField* f = data::labelledField(order[i].toStdString());
    auto* e = new QLineEdit(this);
    e->setObjectName(order[i]);
    int width = kLabelWidth;
    if (t && t->fieldIndex(f->label) >= 0) width = std::min<int>(width, t->fields()[size_t(t->fieldIndex(f->label))].length);
    e->setMaxLength(width);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('W')) * kLabelWidth * 3 / 4 + 16);
    e->installEventFilter(this);
    auto* original = new QLabel(QString::fromUtf8(f->defaultCaption) + QLatin1Char(':'), this);
    original->setBuddy(e);
    const int row = 1 + i % perColumn, col = (i / perColumn) * 3;
    grid->addWidget(original, row, col, Qt::AlignRight);
    grid->addWidget(e, row, col + 1);
    entries_.insert(order[i], e);
    order_ << e;
  }
  v->addLayout(grid);
  for (int i = 1; i < order_.size(); ++i) setTabOrder(order_[i - 1], order_[i]);

  help_ = makeHelpLink(QStringLiteral("What are field labels?"), this, this);
  v->addSpacing(6);
  close_ = addHelpAndClose(this, v, help_);
  close_->setAutoDefault(false);
  connect(close_, &QPushButton::clicked, this, &LabelsScreen::saveAndClose);

  refresh();
}

void LabelsScreen::refresh() {
  xbase::Table* t = record();
  for (QLineEdit* e : std::as_const(order_)) {
    // Control characters another program left in a label are not shown (and
    // not stored again unless the owner edits the label).
    e->setText(t ? data::cleanLabel(data::fieldText(t, e->objectName().toStdString())) : QString());
    e->setModified(false);
  }
}

bool LabelsScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == help_ && event->type() == QEvent::MouseButtonRelease) {
    openHelp(kHelpContext);
    return true;
  }
  if (event->type() == QEvent::FocusOut)
    if (auto* e = qobject_cast<QLineEdit*>(watched); e && order_.contains(e)) write(e);
  return QWidget::eventFilter(watched, event);
}

void LabelsScreen::write(QLineEdit* e) {
  if (!e->isModified()) return;
  e->setModified(false);
  xbase::Table* t = record();
  if (!t) return;
  const std::string field = e->objectName().toStdString();
  const QString text = e->text();
  if (!data::storable(text)) {
    showStatus(QStringLiteral("These characters cannot be stored: %1").arg(data::unstorableCharacters(text)), 3);
  } else {
    report(data::writeText(t, field, text), QStringLiteral("REPLACE labels.") + e->objectName());
  }
  e->setText(data::cleanLabel(data::fieldText(t, field)));
  e->setModified(false);
}

void LabelsScreen::saveAndClose() {
  for (QLineEdit* e : std::as_const(order_)) write(e);
  if (xbase::Table* t = data::area("labels")) report(t->flush(), QStringLiteral("FLUSH labels"));
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
  else close();
}

void registerLabelsScreen() {
  // One labels screen: opening it again brings the open one forward (a
  // second copy would show the values as they were when it opened).
  registerScreen(QStringLiteral("labels"), []() -> QWidget* {
    for (QWidget* w : openScreens()) {
      if (w->objectName() != QLatin1String("frmLabels")) continue;
      QWidget* frame = w->parentWidget() ? w->parentWidget() : w;
      frame->show();
      frame->raise();
      w->activateWindow();
      w->setFocus();
      return nullptr;
    }
    return new LabelsScreen;
  });
}

}  // namespace lumivel::setup
