// Screen shots of the screens under test, to look at them as a user does.
// Nothing happens unless LUMIVEL_SCREENSHOTS names a folder: keepShot()
// then saves the widget there as NAME.png and, when asked and under a
// window manager (the xcb platform), the whole screen as NAME_screen.png.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace shots {

struct How {
  bool show = false;    // show the widget first, and wait until it is on the screen
  int waitMs = 0;       // let it settle (pictures, a video) before the grab
  bool screen = false;  // the whole screen too, title bars and all
};

inline void keepShot(QWidget* w, const QString& name, How how = {}) {
  if (!qEnvironmentVariableIsSet("LUMIVEL_SCREENSHOTS")) return;
  const QDir out(qEnvironmentVariable("LUMIVEL_SCREENSHOTS"));
  if (how.show) {
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) return;
  }
  if (how.waitMs > 0) QTest::qWait(how.waitMs);
  else QCoreApplication::processEvents();
  w->grab().save(out.filePath(name + ".png"));
  if (how.screen && QGuiApplication::platformName() == QLatin1String("xcb"))
    QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(name + "_screen.png"));
}

}  // namespace shots
