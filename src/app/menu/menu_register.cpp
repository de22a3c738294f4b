/*
 * Fills the registry with factories and callbacks under fixed names, so that callers can reach
 * these screens and procedures by string alone.
 */
#include "app/menu/menu_register.h"

#include <QMainWindow>

#include "app/menu/mainmenu.h"
#include "app/menu/shellactions.h"
#include "app/menu/toolbar.h"
#include "app/menu/whcoll.h"
#include "platform/registry.h"
#include "platform/screenhost.h"

namespace lumivel {

void registerMenuScreens() {
  registerScreen(QStringLiteral("toolbar"), [] { return new ToolbarScreen; });
  registerScreen(QStringLiteral("wh_coll"), [] { return new CurrentCollectionDialog; });
  registerProcedure(QStringLiteral("colweb"), [] { colweb(); });
  registerProcedure(QStringLiteral("mainmenu"), [] {
    // Does nothing when there is no main window or it is not a QMainWindow.
    if (auto* w = qobject_cast<QMainWindow*>(mainWindow())) mainmenu(w);
  });
}

}  // namespace lumivel
