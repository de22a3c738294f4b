#include "platform/registry.h"

#include <QDialog>
#include <QMap>
#include <QPointer>

#include "platform/interaction.h"
#include "platform/screenhost.h"

namespace lumivel {

namespace {
QMap<QString, ProcedureFn>& procedures() {
  static QMap<QString, ProcedureFn> m;
  return m;
}
QMap<QString, ScreenFactory>& screens() {
  static QMap<QString, ScreenFactory> m;
  return m;
}
QString key(const QString& name) { return name.trimmed().toLower(); }
}  // namespace

void registerProcedure(const QString& name, ProcedureFn fn) { procedures().insert(key(name), std::move(fn)); }
bool hasProcedure(const QString& name) { return procedures().contains(key(name)); }

bool runProcedure(const QString& name) {
  const auto it = procedures().constFind(key(name));
  if (it == procedures().constEnd() || !*it) return false;
  const ProcedureFn fn = *it;  // a copy: the procedure may re-register itself
  fn();
  return true;
}

QStringList procedureNames() { return procedures().keys(); }

void registerScreen(const QString& name, ScreenFactory factory) { screens().insert(key(name), std::move(factory)); }
bool hasScreen(const QString& name) { return screens().contains(key(name)); }

QWidget* openScreen(const QString& name) {
  const auto it = screens().constFind(key(name));
  if (it == screens().constEnd() || !*it) return nullptr;
  QWidget* w = (*it)();
  if (!w) return nullptr;
  if (auto* d = qobject_cast<QDialog*>(w); d && d->isModal()) {
    QPointer<QDialog> guard(d);
    interaction().runModal(d);
    if (guard) delete guard.data();
    return nullptr;
  }
  return showScreen(w);
}

QStringList screenNames() { return screens().keys(); }

}  // namespace lumivel
