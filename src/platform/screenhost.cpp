#include "platform/screenhost.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace lumivel {

namespace {
QPointer<QWidget>& host() {
  static QPointer<QWidget> w;
  return w;
}
QPointer<QMdiArea>& area() {
  static QPointer<QMdiArea> a;
  return a;
}
QList<QPointer<QWidget>>& shown() {
  static QList<QPointer<QWidget>> l;
  return l;
}
}  // namespace

void setScreenHost(QWidget* mainWindow, QMdiArea* mdi) {
  host() = mainWindow;
  area() = mdi;
}

QWidget* mainWindow() { return host().data(); }
QMdiArea* screenArea() { return area().data(); }

QWidget* showScreen(QWidget* screen) {
  screen->setAttribute(Qt::WA_DeleteOnClose);
  shown().removeAll(nullptr);
  shown() << screen;
  if (QMdiArea* mdi = area()) {
    // Screens close through their own buttons: no title-bar buttons at all.
    auto* sub = mdi->addSubWindow(screen, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(screen->windowTitle());
    QObject::connect(screen, &QObject::destroyed, sub, [sub] { sub->close(); });
    sub->show();
    screen->setFocus();
    return sub;
  }
  screen->show();
  screen->raise();
  screen->activateWindow();
  return screen;
}

QList<QWidget*> openScreens() {
  QList<QWidget*> out;
  for (const auto& p : shown())
    if (p) out << p.data();
  return out;
}

void closeAllScreens(const QList<QWidget*>& keep) {
  for (QWidget* w : openScreens()) {
    if (keep.contains(w)) continue;
    w->close();
  }
  shown().removeAll(nullptr);
}

QWidget* dialogParent() {
  if (QWidget* w = host()) return w;
  return QApplication::activeWindow();
}

}  // namespace lumivel
