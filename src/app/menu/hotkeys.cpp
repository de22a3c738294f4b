#include "app/menu/hotkeys.h"

#include <QShortcut>
#include <QWidget>

#include "platform/registry.h"

namespace lumivel {

void installHotKeys(QWidget* window) {
  if (!window || window->findChild<QShortcut*>(QStringLiteral("hotkey_F2"))) return;
  auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), window);
  f2->setObjectName(QStringLiteral("hotkey_F2"));
  f2->setContext(Qt::ApplicationShortcut);
  QObject::connect(f2, &QShortcut::activated, window, [] { openScreen(QStringLiteral("wh_coll")); });
}

}  // namespace lumivel
