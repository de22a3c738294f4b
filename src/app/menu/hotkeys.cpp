#include "app/menu/hotkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/registry.h"

namespace lumivel {

namespace {

// F2 works everywhere, modal screens included. A window shortcut would be
// blocked while a modal screen is open, so the key is taken from the
// application's event stream instead.
class F2Filter : public QObject {
 public:
  explicit F2Filter(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("hotkey_F2")); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() != Qt::Key_F2 || k->modifiers() != Qt::NoModifier) return false;
    // F2 inside the current-collection window is that window's own key: it
    // does not open a second one over it.
    if (!k->isAutoRepeat() && !showing_) {
      showing_ = true;
      openScreen(QStringLiteral("wh_coll"));
      showing_ = false;
    }
    return true;
  }

 private:
  bool showing_ = false;
};

}  // namespace

void installHotKeys(QWidget* window) {
  if (!window || window->findChild<QObject*>(QStringLiteral("hotkey_F2"), Qt::FindDirectChildrenOnly)) return;
  qApp->installEventFilter(new F2Filter(window));
}

}  // namespace lumivel
