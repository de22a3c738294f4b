#include "platform/screenhost.h"

#include <algorithm>

#include <QApplication>
#include <QMdiArea>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QScreen>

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

namespace {

// Where a new screen may go without covering the tool bar at the top or the
// object form's command bar at the bottom: the MDI area between them.
QRect freeArea(QMdiArea* mdi, const QMdiSubWindow* self) {
  QRect free = mdi->viewport()->rect();
  for (QMdiSubWindow* s : mdi->subWindowList()) {
    QWidget* w = s->widget();
    if (s == self || !w || !s->isVisible()) continue;
    if (w->objectName() == QLatin1String("toolbar")) free.setTop(std::max(free.top(), s->geometry().bottom() + 1));
    if (QWidget* bar = w->findChild<QWidget*>(QStringLiteral("cmdBar")); bar && bar->isVisible()) {
      const int top = bar->mapTo(mdi->viewport(), QPoint(0, 0)).y();
      if (top > free.top() + 120) free.setBottom(std::min(free.bottom(), top - 1));
    }
  }
  return free;
}

// The tool bar and the object form place themselves; every other screen is
// centred on the free area, each further one a step lower and to the right.
void placeScreen(QMdiArea* mdi, QMdiSubWindow* sub) {
  const QString name = sub->widget() ? sub->widget()->objectName() : QString();
  if (name == QLatin1String("toolbar") || name == QLatin1String("frmObject")) return;
  const QRect free = freeArea(mdi, sub);
  QPoint at(free.center().x() - sub->width() / 2, free.center().y() - sub->height() / 2);
  if (sub->height() > free.height()) at.setY(free.top());
  const int step = 26;
  for (int i = 0; i < 12; ++i) {
    bool taken = false;
    for (QMdiSubWindow* other : mdi->subWindowList())
      if (other != sub && other->isVisible() && other->pos() == at) taken = true;
    if (!taken) break;
    at += QPoint(step, step);
  }
  at.setX(std::clamp(at.x(), 0, std::max(0, mdi->viewport()->width() - sub->width())));
  at.setY(std::clamp(at.y(), 0, std::max(0, mdi->viewport()->height() - sub->height())));
  sub->move(at);
}

}  // namespace

namespace {

const char* kPlaceSize = "lumivelPlaceSize";

QHash<QString, QRect>& places() {
  static QHash<QString, QRect> p;
  return p;
}

// Remembers the frame's geometry under the screen's name as it moves, is
// resized and closes.
class PlaceKeeper : public QObject {
 public:
  PlaceKeeper(QWidget* frame, const QString& key) : QObject(frame), frame_(frame), key_(key) {
    frame->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == frame_ && frame_->isVisible() &&
        (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Close ||
         e->type() == QEvent::Hide))
      places()[key_] = frame_->geometry();
    return false;
  }

 private:
  QWidget* frame_;
  QString key_;
};

// Puts `frame` at its remembered place, or gives it the screen's size,
// within `room`; true when it had a place.
bool placeKept(QWidget* screen, QWidget* frame, const QRect& room) {
  const QVariant wanted = screen->property(kPlaceSize);
  if (!wanted.isValid()) return false;
  const QString key = screen->objectName();
  new PlaceKeeper(frame, key);
  const QSize around = frame == screen ? QSize() : frame->size() - screen->size();
  const QRect kept = places().value(key);
  QRect g = kept.isValid() ? kept : QRect(frame->pos(), wanted.toSize() + around);
  if (!room.isEmpty()) {
    g.setSize(g.size().boundedTo(room.size()));
    g.moveLeft(std::clamp(g.left(), room.left(), std::max(room.left(), room.right() - g.width() + 1)));
    g.moveTop(std::clamp(g.top(), room.top(), std::max(room.top(), room.bottom() - g.height() + 1)));
  }
  frame->setGeometry(g);
  return kept.isValid();
}

}  // namespace

void keepPlace(QWidget* screen, const QSize& size) {
  screen->setProperty(kPlaceSize, size);
  screen->resize(size);
}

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
    // A screen that closes takes the status-bar text it put there along.
    QObject::connect(screen, &QObject::destroyed, mdi, [] {
      if (auto* main = qobject_cast<QMainWindow*>(host().data()); main && main->statusBar()) main->statusBar()->clearMessage();
    });
    sub->show();
    if (!placeKept(screen, sub, mdi->viewport()->rect())) placeScreen(mdi, sub);
    screen->setFocus();
    return sub;
  }
  if (const QScreen* s = screen->screen()) placeKept(screen, screen, s->availableGeometry());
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
    // Closing the frame closes its screen first (which may refuse) and
    // hides the frame at once; the screen alone would leave an empty frame
    // on view until its deferred deletion, which a modal screen opened
    // next holds up.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
      sub->close();
    else
      w->close();
  }
  shown().removeAll(nullptr);
}

namespace {
QPointer<QWidget>& owner() {
  static QPointer<QWidget> w;
  return w;
}
}  // namespace

DialogOwner::DialogOwner(QWidget* w) : previous_(owner().data()) { owner() = w; }
DialogOwner::~DialogOwner() { owner() = previous_; }

QWidget* dialogParent() {
  if (QWidget* w = owner(); w && w->isVisible()) return w;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* w = host()) return w;
  return QApplication::activeWindow();
}

void centreOnScreen(QWidget* window, const QScreen* screen) {
  if (!screen) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

}  // namespace lumivel
