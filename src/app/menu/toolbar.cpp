/*
 * Builds a row of picture buttons from one static table and routes each click by the row's kind:
 * open a screen, run a procedure, show help or leave the program. Screens and procedures are
 * reached by name through the registry, and a button whose target is not registered is disabled.
 * That state is worked out at construction and again on show, on window activation and when the
 * pointer enters, so targets registered later become usable without rebuilding the bar.
 */
#include "app/menu/toolbar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMdiSubWindow>
#include <QToolButton>

#include "app/menu/shellactions.h"
#include "platform/help.h"
#include "platform/registry.h"

namespace lumivel {

namespace {

struct ButtonDef {
  const char* caption;
  const char* tip;
  enum { Screen, Procedure, Help, Shutdown } kind;
  const char* target;
  const char* icon;  // picture in the menu library's resources
};

// Row order is the display order and also the index by which updateStates() pairs a button with
// its definition, so the constructor must append exactly one button per row.
const ButtonDef kButtons[] = {
    {"Add/Edit Objects", "Click here to add or edit objects", ButtonDef::Screen, "object",
     "objects"},
    {"Object Image Manager", "Click here to maintain the object images", ButtonDef::Screen,
     "imagemanager", "images"},
    {"Open Collection", "Click here to select the collection to open", ButtonDef::Procedure,
     "dbselect", "opencollection"},
    {"Setup Preferences", "Click here to set report preferences", ButtonDef::Screen,
     "preferences", "preferences"},
    {"Send to Appraiser", "", ButtonDef::Screen, "createtransferset", "appraiser"},
    {"Open Online Help", "Click here to open online help", ButtonDef::Help, "",
     "help"},
    {"Close Vantora", "Click here to close Vantora", ButtonDef::Shutdown, "",
     "close"},
};

bool available(const ButtonDef& b) {
  switch (b.kind) {
    case ButtonDef::Screen: return hasScreen(QString::fromUtf8(b.target));
    case ButtonDef::Procedure: return hasProcedure(QString::fromUtf8(b.target));
    // Help and Shutdown do not depend on the registry, so their buttons stay enabled.
    default: return true;
  }
}

}  // namespace

ToolbarScreen::ToolbarScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("toolbar"));
  setWindowTitle(QStringLiteral("Toolbar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(4);
  for (const ButtonDef& def : kButtons) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(def.caption));
    b->setToolTip(QString::fromUtf8(def.tip));
    b->setIcon(QIcon(QStringLiteral(":/menu/icons/%1.svg").arg(QString::fromUtf8(def.icon))));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The width is the caption's plus 20 pixels, but at least 112: a caption 80 wide gives 112,
    // one 130 wide gives 150.
    b->setMinimumWidth(qMax(112, b->fontMetrics().horizontalAdvance(b->text()) + 20));
    b->setAutoRaise(false);
    // The buttons never take the focus, so "Open Online Help" opens the help
    // of the screen the user was working in.
    b->setFocusPolicy(Qt::NoFocus);
    // The click handler outlives this loop; the pointer stays valid because kButtons has static
    // storage.
    const ButtonDef* d = &def;
    connect(b, &QToolButton::clicked, this, [d] {
      switch (d->kind) {
        case ButtonDef::Screen: openScreen(QString::fromUtf8(d->target)); break;
        case ButtonDef::Procedure: runProcedure(QString::fromUtf8(d->target)); break;
        case ButtonDef::Help: openHelp(activeHelpContext()); break;
        case ButtonDef::Shutdown: runShutdownEntry(); break;
      }
    });
    row->addWidget(b);
    buttons_.append(b);
  }
  row->addStretch(1);
  updateStates();
}

QToolButton* ToolbarScreen::button(const QString& caption) const {
  for (QToolButton* b : buttons_)
    if (b->text() == caption) return b;
  return nullptr;
}

void ToolbarScreen::updateStates() {
  for (int i = 0; i < buttons_.size(); ++i) buttons_[i]->setEnabled(available(kButtons[i]));
}

void ToolbarScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateStates();
  // Inside the main window's MDI area the tool bar is a frameless strip at
  // the top, without title bar, system menu or close box.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    // The frameless flag also marks the work as done: later show events, including one set off by
    // show() below, skip this block and leave the strip where it is.
    if (!(sub->windowFlags() & Qt::FramelessWindowHint)) {
      sub->setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
      sub->setSystemMenu(nullptr);
      sub->move(0, 0);
      sub->resize(sizeHint());
      sub->show();
    }
  }
}

bool ToolbarScreen::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Enter) updateStates();
  return QWidget::event(event);
}

}  // namespace lumivel
