#include "platform/statusmessages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <algorithm>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <deque>

#include "platform/interaction.h"
#include "platform/screenhost.h"

namespace lumivel {

namespace {

class NoticeWindow : public QWidget {
 public:
  NoticeWindow()
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("statusNotice"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(14, 10, 14, 10);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    label_->setMaximumWidth(520);
    l->addWidget(label_);
    setStyleSheet(QStringLiteral(
        "#statusNotice { background: #ffffe1; border: 1px solid #7a7a7a; }"
        "QLabel { color: #000000; font-size: 10pt; }"));
  }
  void setText(const QString& t) {
    // One line wherever it fits in the window; longer texts wrap at its width.
    const QRect over = area();
    const int room = std::clamp(over.width() - 160, 320, 1100);
    const bool fits = label_->fontMetrics().horizontalAdvance(t) <= room;
    label_->setWordWrap(!fits);
    label_->setMaximumWidth(room);
    label_->setText(t);
    adjustSize();
    place(over);
  }

 private:
  // The main window when it shows, else the screen.
  static QRect area() {
    if (QWidget* m = mainWindow(); m && m->isVisible()) return m->frameGeometry();
    if (QScreen* s = QApplication::primaryScreen()) return s->availableGeometry();
    return {};
  }
  // Always the same place: centred just above the main window's status bar,
  // where it covers no field of the screens.
  void place(const QRect& over) {
    if (over.isEmpty()) return;
    int bottom = over.bottom() - 12;
    if (auto* main = qobject_cast<QMainWindow*>(mainWindow()); main && main->isVisible() && main->statusBar())
      bottom = main->statusBar()->mapToGlobal(QPoint(0, 0)).y() - 8;
    move(over.center().x() - width() / 2, bottom - height());
  }
  QLabel* label_;
};

// Shows queued notices one after another; ends the current one early on a
// key press or click anywhere in the program (the event still goes on).
class StatusQueue : public QObject {
 public:
  StatusQueue() {
    clock_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a notice early
    connect(&timer_, &QTimer::timeout, this, [this] { finishCurrent(); });
  }

  void push(const QString& text, double seconds) {
    log_.push_back({text, seconds, false, -1, -1});
    pending_.push_back(int(log_.size()) - 1);
    if (current_ < 0) startNext();
  }

  void logWaiting(const QString& text) {
    StatusNotice n{text, 0, true, clock_.elapsed(), -1};
    log_.push_back(n);
    waitingIndex_ = int(log_.size()) - 1;
  }
  void endWaiting() {
    if (waitingIndex_ >= 0 && waitingIndex_ < int(log_.size())) log_[waitingIndex_].endedAtMs = clock_.elapsed();
    waitingIndex_ = -1;
  }

  void finishCurrent() {
    if (current_ < 0) return;
    timer_.stop();
    if (current_ < int(log_.size())) log_[current_].endedAtMs = clock_.elapsed();
    current_ = -1;
    startNext();
  }

  // Ends the notice on screen and drops the ones waiting (they stay in the log).
  void finishAll() {
    for (int i : pending_) log_[i].endedAtMs = log_[i].shownAtMs = clock_.elapsed();
    pending_.clear();
    finishCurrent();
  }

  QString currentText() const { return current_ >= 0 && current_ < int(log_.size()) ? log_[current_].text : QString(); }
  int queued() const { return int(pending_.size()); }
  QList<StatusNotice> log() const { return log_; }
  void clearLog() {
    // Indexes point into the log, so the queue and the notice showing go with it.
    log_.clear();
    pending_.clear();
    if (current_ >= 0) {
      timer_.stop();
      current_ = -1;
      hideWindow();
    }
    waitingIndex_ = -1;
  }
  double scale = 1.0;
  QPointer<NoticeWindow> window;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (current_ >= 0 && (e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonPress)) {
      // One press reaches this filter once per widget it propagates through;
      // it ends the notice that was showing, never the ones after it.
      const int which = current_;
      QTimer::singleShot(0, this, [this, which] {
        if (current_ == which) finishCurrent();
      });
    }
    return QObject::eventFilter(o, e);
  }

 private:
  void startNext() {
    if (pending_.empty()) {
      hideWindow();
      return;
    }
    current_ = pending_.front();
    pending_.pop_front();
    StatusNotice& n = log_[current_];
    n.shownAtMs = clock_.elapsed();
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      if (!window) window = new NoticeWindow;
      window->setText(n.text);
      window->show();
      window->raise();
      if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
      }
    }
    timer_.start(qMax(1, int(n.seconds * 1000.0 * scale)));
  }
  void hideWindow() {
    if (window) window->hide();
    if (filtering_) {
      qApp->removeEventFilter(this);
      filtering_ = false;
    }
  }

  QElapsedTimer clock_;
  QTimer timer_;
  QList<StatusNotice> log_;
  std::deque<int> pending_;
  int current_ = -1;
  int waitingIndex_ = -1;
  bool filtering_ = false;
};

StatusQueue& queue() {
  static StatusQueue* q = new StatusQueue;  // lives as long as the program
  return *q;
}

}  // namespace

void showStatus(const QString& text, double seconds) { queue().push(text, seconds); }

void showStatusAndWait(const QString& text) {
  queue().logWaiting(text);
  interaction().waitForKey(text);
  queue().endWaiting();
}

QList<StatusNotice> statusLog() { return queue().log(); }
void clearStatusLog() { queue().clearLog(); }
QString currentStatus() { return queue().currentText(); }
int queuedStatusCount() { return queue().queued(); }
void dismissStatus() { queue().finishCurrent(); }
void dismissAllStatus() { queue().finishAll(); }
void setStatusTimeScale(double factor) { queue().scale = factor > 0 ? factor : 1.0; }
QWidget* statusWindow() {
  NoticeWindow* w = queue().window.data();
  return w && w->isVisible() ? w : nullptr;
}

}  // namespace lumivel
