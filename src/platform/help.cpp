/*
 * Shows help pages in a single browser window and decides which page belongs to the place the user
 * is in. F1 reaches the HelpKey filter, which asks activeHelpContext for a number and passes it to
 * openHelp; that reads the context map, picks a page and brings the window up. The window is built
 * on demand and destroyed on closing, and a guarded pointer to its browser is the shared state
 * that tells whether it exists.
 */
#include "platform/help.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextStream>

#include "platform/paths.h"
#include "platform/screenhost.h"

namespace lumivel {

namespace {

const char* const kContextProperty = "helpContext";

// The frame deletes itself when closed and takes the browser with it. The QPointer then turns
// null, and the next openHelp builds a new window.
QPointer<QTextBrowser>& window() {
  static QPointer<QTextBrowser> w;
  return w;
}

QString helpFolder() { return installationFile(QStringLiteral("help")); }

// A widget without the property yields an invalid QVariant, whose toInt() is 0, so the walk goes
// on to its parent. The nearest non-zero context wins.
int contextOf(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    const int c = w->property(kContextProperty).toInt();
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace

// A file that cannot be opened gives an empty map. The line "12 list.html Sorting the list"
// becomes context 12 with page "list.html" and title "Sorting the list"; runs of blanks in a title
// shrink to one. Lines without a leading number or without a page are skipped, and a repeated
// number replaces the earlier entry.
QMap<int, HelpTopic> loadHelpContexts(const QString& folder) {
  QMap<int, HelpTopic> map;
  const QString dir = folder.isEmpty() ? helpFolder() : folder;
  QFile f(resolvePath(dir, QStringLiteral("contexts.txt")));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return map;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
    bool ok = false;
    const int number = parts.value(0).toInt(&ok);
    if (!ok || parts.size() < 2) continue;
    map.insert(number, {parts.at(1), parts.mid(2).join(' ')});
  }
  return map;
}

QTextBrowser* openHelp(int context) {
  auto& w = window();
  if (!w) {
    auto* frame = new QWidget(nullptr, Qt::Window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setObjectName(QStringLiteral("helpWindow"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* bar = new QHBoxLayout;
    auto* contents = new QPushButton(QStringLiteral("Contents"), frame);
    auto* back = new QPushButton(QStringLiteral("Back"), frame);
    auto* forward = new QPushButton(QStringLiteral("Forward"), frame);
    auto* close = new QPushButton(QStringLiteral("Close"), frame);
    bar->addWidget(contents);
    bar->addWidget(back);
    bar->addWidget(forward);
    bar->addStretch();
    bar->addWidget(close);
    layout->addLayout(bar);
    w = new QTextBrowser(frame);
    w->setOpenExternalLinks(true);
    layout->addWidget(w);
    back->setEnabled(false);
    forward->setEnabled(false);
    QObject::connect(w.data(), &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    QObject::connect(w.data(), &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    QObject::connect(back, &QPushButton::clicked, w.data(), &QTextBrowser::backward);
    QObject::connect(forward, &QPushButton::clicked, w.data(), &QTextBrowser::forward);
    // openHelp(0) finds this same window still open, so "Contents" loads the first page into it.
    QObject::connect(contents, &QPushButton::clicked, frame, [] { openHelp(0); });
    QObject::connect(close, &QPushButton::clicked, frame, &QWidget::close);
    frame->resize(760, 560);
  }
  const QString dir = helpFolder();
  w->setSearchPaths({dir});
  // The map is read again at each opening, so changes to contexts.txt show without a restart.
  const auto map = loadHelpContexts(dir);
  QString page, title;
  // The page is chosen in this order: the one mapped to the context, index.html, then the entry
  // with the lowest number, as a QMap is sorted by key. If none of these applies, `page` stays
  // empty and the notice further down is shown.
  if (map.contains(context)) {
    page = map.value(context).page;
    title = map.value(context).title;
  } else if (QFileInfo::exists(resolvePath(dir, QStringLiteral("index.html")))) {
    page = QStringLiteral("index.html");
  } else if (!map.isEmpty()) {
    page = map.first().page;
    title = map.first().title;
  }
  const QString file = page.isEmpty() ? QString() : resolvePath(dir, page);
  if (!file.isEmpty() && QFileInfo(file).isFile()) {
    w->setSource(QUrl::fromLocalFile(file));
  } else {
    // The folder name goes into HTML, so it is escaped; a "&" or "<" in the path would otherwise
    // be read as markup.
    w->setHtml(QStringLiteral("<h2>Help</h2><p>The help pages were not found in %1.</p>").arg(dir.toHtmlEscaped()));
  }
  QWidget* frame = w->window();
  // Over a modal screen the help window must be that screen's child, or the
  // screen's modality would block it.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != frame && frame->parentWidget() != modal) {
    // setParent() also hides the window, so the block below places it afresh over the modal screen
    // and show() has to follow. As a child it is also destroyed with that screen, after which
    // window() is null again.
    frame->setParent(modal, Qt::Window);
  }
  frame->setWindowTitle(title.isEmpty() ? QStringLiteral("Vantora Help") : QStringLiteral("Vantora Help - ") + title);
  if (!frame->isVisible()) {
    // It comes up over the window the user works in, not in a corner of the screen.
    QWidget* over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : dialogParent();
    if (over && over != frame && over->isVisible())
      frame->move(over->frameGeometry().center() - QPoint(frame->width() / 2, frame->height() / 2));
  }
  frame->show();
  frame->raise();
  frame->activateWindow();
  return w;
}

QTextBrowser* helpWindow() { return window().data(); }

QLabel* makeHelpLink(const QString& text, QWidget* parent, QObject* clickFilter) {
  auto* link = new QLabel(text, parent);
  link->setObjectName(QStringLiteral("helpLink"));
  link->setCursor(Qt::PointingHandCursor);
  QFont f = link->font();
  f.setUnderline(true);
  link->setFont(f);
  link->setStyleSheet(QStringLiteral("color: #1a4f9c;"));
  // The label does nothing on a click by itself; `clickFilter` has to recognise the mouse event in
  // its eventFilter().
  link->installEventFilter(clickFilter);
  return link;
}

void setHelpContext(QWidget* screen, int context) {
  // Setting an invalid QVariant removes the dynamic property, so a cleared screen falls back to
  // the context of its parents.
  if (screen) screen->setProperty(kContextProperty, context == 0 ? QVariant() : QVariant(context));
}

void clearHelpContext(QWidget* screen) { setHelpContext(screen, 0); }

// The focus widget's chain comes first. If it gives nothing, the active MDI child is asked, and
// last the active window.
int activeHelpContext() {
  if (int c = contextOf(QApplication::focusWidget())) return c;
  if (QMdiArea* mdi = screenArea()) {
    if (QMdiSubWindow* sub = mdi->activeSubWindow())
      if (int c = contextOf(sub->widget())) return c;
  }
  return contextOf(QApplication::activeWindow());
}

namespace {

// F1 anywhere in the program, modal screens included (a QShortcut on the main
// window does not fire while a modal screen blocks it).
class HelpKey : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Qt delivers a key press to the window object as well as to the widget; the widget test keeps
    // one press from being handled at both stages.
    if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_F1 || k->modifiers() != Qt::NoModifier) return false;
    // With the help window itself active, F1 is swallowed without reloading, so the page being
    // read stays.
    if (!(helpWindow() && QApplication::activeWindow() == helpWindow()->window())) openHelp(activeHelpContext());
    return true;
  }
};

}  // namespace

void installHelpShortcut(QWidget* window) {
  // The filter belongs to `window` and dies with it. The QPointer then turns null, so a later call
  // can install a new one.
  static QPointer<HelpKey> filter;
  if (filter || !qApp) return;
  filter = new HelpKey;
  filter->setParent(window ? static_cast<QObject*>(window) : qApp);
  qApp->installEventFilter(filter);
}

}  // namespace lumivel
