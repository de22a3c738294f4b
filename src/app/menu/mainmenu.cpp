#include "app/menu/mainmenu.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusTipEvent>

#include "platform/edtshort.h"
#include "app/menu/hotkeys.h"
#include "app/menu/shellactions.h"
#include "platform/help.h"
#include "platform/registry.h"

namespace lumivel {

namespace {

using K = MenuEntryDef::Kind;

MenuEntryDef sep() { return {K::Separator, {}, {}, {}, {}}; }
MenuEntryDef screen(const char* text, const char* name, QKeySequence key = {}) {
  return {K::Screen, QString::fromUtf8(text), key, QString::fromUtf8(name), {}};
}
MenuEntryDef proc(const char* text, const char* name) {
  return {K::Procedure, QString::fromUtf8(text), {}, QString::fromUtf8(name), {}};
}
MenuEntryDef builtin(const char* text, const char* name, QKeySequence key = {}) {
  return {K::Builtin, QString::fromUtf8(text), key, QString::fromUtf8(name), {}};
}

std::vector<MenuPadDef> build() {
  std::vector<MenuPadDef> pads;
  pads.push_back({QStringLiteral("File"), QKeySequence(Qt::CTRL | Qt::Key_F),
                  QStringLiteral("Opens the File Menu"),
                  {screen("Object Information", "object", QKeySequence(Qt::CTRL | Qt::Key_O)),
                   screen("Object Image Manager", "imagemanager"),
                   screen("Browse Objects by Category", "gridform3"),
                   screen("Expense Entry", "expense1"), sep(),
                   screen("Import Objects from CSV…", "importobjects"),
                   proc("Export Objects to CSV…", "exportobjects"), sep(),
                   screen("Backup Current Collection", "backupcollection"),
                   proc("Restore Collection from Backup…", "restorecollection"), sep(),
                   builtin("Exit Vantora", "shutdown")}});
  pads.push_back({QStringLiteral("&Edit"), {}, QStringLiteral("Opens the Edit Menu"),
                  {builtin("&Undo", "undo", QKeySequence(Qt::CTRL | Qt::Key_Z)),
                   builtin("&Redo", "redo", QKeySequence(Qt::CTRL | Qt::Key_R)), sep(),
                   builtin("Cu&t", "cut", QKeySequence(Qt::CTRL | Qt::Key_X)),
                   builtin("&Copy", "copy", QKeySequence(Qt::CTRL | Qt::Key_C)),
                   builtin("&Paste", "paste", QKeySequence(Qt::CTRL | Qt::Key_V)),
                   builtin("&Select All", "selectall", QKeySequence(Qt::CTRL | Qt::Key_A))}});
  pads.push_back({QStringLiteral("&Reports"), {}, QStringLiteral("Opens the Reports Menu"),
                  {proc("Detail Report", "detail3"),
                   proc("Detail Report with Images", "detailimage3"),
                   screen("Detail Report for a Single Category", "selectsinglecategory"),
                   screen("Detail Report for a Single Category with Images",
                          "selectsinglecategoryimage"),
                   screen("Detail Report for a Single Location", "selectsinglelocation"),
                   screen("Detail Report for a Single Location with Images",
                          "selectsinglelocationimage"),
                   proc("Object Summary Report", "summary"), sep(),
                   screen("Expense Report", "selectexpensereport"),
                   proc("Category List", "categorylist"),
                   proc("Subcategory List", "scategorylist"),
                   proc("Location list", "locationlist"), sep(),
                   proc("Valuation History", "valuationhistory"),
                   proc("Insurance Inventory", "insuranceinventory")}});
  pads.push_back({QStringLiteral("&Collections"), {}, QStringLiteral("Opens the Collections Menu"),
                  {proc("Create New Collection", "dbadd"),
                   proc("Open Existing Collection", "dbselect"), sep(),
                   proc("Delete Existing Collection", "dbdel")}});
  pads.push_back({QStringLiteral("&Setup"), {}, QStringLiteral("Opens the Setup Menu"),
                  {screen("Setup Your Information", "company"),
                   screen("Setup Preferences", "preferences"), sep(),
                   screen("Setup Object Categories", "category"),
                   screen("Setup Object Subcategories", "scategory"),
                   screen("Setup Locations", "location"),
                   screen("Change Field Labels", "labels"), sep(),
                   screen("Setup Expense Categories", "expcat"),
                   screen("Setup Expense Types", "exptype"), sep(),
                   builtin("Printer Setup", "printersetup")}});
  pads.push_back({QStringLiteral("&Utilities"), {}, {},
                  {proc("Renumber Objects", "checkrenumber"),
                   screen("Change Collection Description", "collectionmaint"),
                   screen("Verify Collection", "verify"),
                   proc("Clone Open Collection to New Collection", "copytonewcollection"), sep(),
                   screen("Change Images Location", "changeimagespath"),
                   screen("Remove Word from Spell Check Dictionary", "undoadd"),
                   proc("Reindex Data Files", "reindx1"),
                   screen("Open Command Window", "command")}});
  pads.push_back({QStringLiteral("&View"), {}, QStringLiteral("Opens the View Menu"),
                  {screen("Picture Gallery", "gallery"),
                   screen("Collection Charts", "charts")}});
  pads.push_back({QStringLiteral("&Help"), {}, QStringLiteral("Opens the Help Menu"),
                  {builtin("Help", "help", QKeySequence(Qt::Key_F1)),
                   builtin("Visit Vantora Web Site", "colweb"),
                   screen("View Error Log", "errorlog"),
                   proc("Repair Collection List", "fixdatabase"),
                   screen("About Vantora", "about")}});
  return pads;
}

// The Edit pad's actions work on the control that had the focus when the
// menu was opened; the menu itself takes the focus while it is open, but
// QApplication::focusWidget() still answers the control behind it.
void runEditOp(EditOp op) { editAction(QApplication::focusWidget(), op); }

void runBuiltin(const QString& name) {
  if (name == QLatin1String("shutdown")) runShutdownEntry();
  else if (name == QLatin1String("undo")) runEditOp(EditOp::Undo);
  else if (name == QLatin1String("redo")) runEditOp(EditOp::Redo);
  else if (name == QLatin1String("cut")) runEditOp(EditOp::Cut);
  else if (name == QLatin1String("copy")) runEditOp(EditOp::Copy);
  else if (name == QLatin1String("paste")) runEditOp(EditOp::Paste);
  else if (name == QLatin1String("selectall")) runEditOp(EditOp::SelectAll);
  else if (name == QLatin1String("printersetup")) printerSetup();
  else if (name == QLatin1String("help")) openHelp(activeHelpContext());
  else if (name == QLatin1String("colweb")) colweb();
}

const char* kEntryProperty = "lumivelMenuEntry";

// Swallows the empty status tips that would clear a pad's message while the
// pad is open.
class PadMessageKeeper : public QObject {
 public:
  explicit PadMessageKeeper(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject*, QEvent* event) override {
    return event->type() == QEvent::StatusTip &&
           static_cast<QStatusTipEvent*>(event)->tip().isEmpty();
  }
};

}  // namespace

const std::vector<MenuPadDef>& menuDefinition() {
  static const std::vector<MenuPadDef> pads = build();
  return pads;
}

bool entryAvailable(const MenuEntryDef& entry) {
  switch (entry.kind) {
    case K::Screen: return hasScreen(entry.target);
    case K::Procedure: return hasProcedure(entry.target);
    case K::Builtin: return true;
    case K::Separator: return false;
  }
  return false;
}

void runMenuEntry(const MenuEntryDef& entry) {
  switch (entry.kind) {
    case K::Screen: openScreen(entry.target); break;
    case K::Procedure: runProcedure(entry.target); break;
    case K::Builtin: runBuiltin(entry.target); break;
    case K::Separator: break;
  }
}

void updateMenuStates(QMenuBar* bar) {
  if (!bar) return;
  const auto& pads = menuDefinition();
  for (QAction* padAction : bar->actions()) {
    QMenu* menu = padAction->menu();
    if (!menu) continue;
    for (QAction* a : menu->actions()) {
      const QVariant v = a->property(kEntryProperty);
      if (!v.isValid()) continue;
      const auto [p, e] = v.value<QPair<int, int>>();
      a->setEnabled(entryAvailable(pads[size_t(p)].entries[size_t(e)]));
    }
  }
}

QMenuBar* mainmenu(QMainWindow* window) {
  QMenuBar* bar = window->menuBar();
  // Built again (the "mainmenu" procedure): the old pads and their extra keys
  // go, or Ctrl+F would be held twice and do nothing.
  bar->clear();
  for (QMenu* old : bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
    if (old->objectName().startsWith(QLatin1String("pad_"))) delete old;
  for (QShortcut* old : window->findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly))
    if (old->objectName().startsWith(QLatin1String("padkey_"))) delete old;
  bar->setObjectName(QStringLiteral("mainmenu"));
  const auto& pads = menuDefinition();
  for (int p = 0; p < int(pads.size()); ++p) {
    const MenuPadDef& pad = pads[size_t(p)];
    QMenu* menu = bar->addMenu(pad.text);
    menu->setObjectName(QStringLiteral("pad_") + QString(pad.text).remove('&'));
    menu->menuAction()->setStatusTip(pad.status);
    for (int e = 0; e < int(pad.entries.size()); ++e) {
      const MenuEntryDef& entry = pad.entries[size_t(e)];
      if (entry.kind == K::Separator) {
        menu->addSeparator();
        continue;
      }
      QAction* a = menu->addAction(entry.text);
      a->setStatusTip(entry.status);
      if (!entry.key.isEmpty()) {
        a->setShortcut(entry.key);
        // F1 must reach the help from dialogs too, not only from the main window.
        if (entry.target == QLatin1String("help")) a->setShortcutContext(Qt::ApplicationShortcut);
      }
      a->setProperty(kEntryProperty, QVariant::fromValue(QPair<int, int>(p, e)));
      a->setEnabled(entryAvailable(entry));
      QObject::connect(a, &QAction::triggered, bar, [p, e] {
        runMenuEntry(menuDefinition()[size_t(p)].entries[size_t(e)]);
      });
    }
    QObject::connect(menu, &QMenu::aboutToShow, bar, [bar] { updateMenuStates(bar); });
    if (!pad.key.isEmpty()) {
      auto* sc = new QShortcut(pad.key, window);
      sc->setObjectName(QStringLiteral("padkey_") + QString(pad.text).remove('&'));
      QObject::connect(sc, &QShortcut::activated, bar, [bar, menu, window] {
        updateMenuStates(bar);
        bar->setActiveAction(menu->menuAction());
        // Opened by its key the pad is highlighted without a hover, which is
        // what shows its message otherwise; and the control under the mouse
        // clears the status bar when the pop-up takes the mouse. The message
        // is shown here and kept while the pad is open.
        QStatusTipEvent tip(menu->menuAction()->statusTip());
        QCoreApplication::sendEvent(window, &tip);
        auto* keeper = new PadMessageKeeper(menu);
        window->installEventFilter(keeper);
        QObject::connect(menu, &QMenu::aboutToHide, keeper, &QObject::deleteLater);
      });
    }
  }
  installHotKeys(window);
  return bar;
}

}  // namespace lumivel
