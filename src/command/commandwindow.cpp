/*
 * Runs the command typed at the cursor, or those that a dropped file stands for, and keeps the
 * commands run as editable text in the same box. Enter reaches enterPressed, which joins the lines
 * of one command; drops reach dropPath. Both hand over to runTyped, which runs the command through
 * the interpreter and then rewrites the box from commandbuffer_. running_ holds back a second
 * Enter, and interrupted_ carries Escape to the interpreter through its output sink. A command may
 * destroy this window, so code that goes on after a run first checks a QPointer to it.
 */
#include "command/commandwindow.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QTextBlock>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "data/tables.h"
#include "errors/errhand.h"
#include "command/commandexec.h"
#include "command/tablebrowse.h"
#include "platform/help.h"
#include "platform/interaction.h"
#include "platform/screenhost.h"

namespace lumivel::command {

namespace {

bool blank(QChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The path a drop carries: the last file of a file list, else the text.
QString droppedPath(const QMimeData* m) {
  if (!m) return {};
  if (m->hasUrls()) {
    const QList<QUrl> urls = m->urls();
    // A drop of several files yields one path. If the list holds no local file the result is
    // empty, which dropPath turns down.
    for (auto it = urls.rbegin(); it != urls.rend(); ++it)
      if (it->isLocalFile()) return it->toLocalFile();
    return {};
  }
  if (m->hasText()) {
    const QString t = m->text().trimmed();
    return t.startsWith(QLatin1String("file://")) ? QUrl(t).toLocalFile() : t;
  }
  return {};
}

}  // namespace

// The sink the interpreter writes to. It reaches into the window for the pane and for the stop
// flag, so it must not outlive the window.
class CommandWindow::Output : public CommandOutput {
 public:
  explicit Output(CommandWindow* w) : w_(w) {}
  void line(const QString& text) override { w_->output_->appendPlainText(text); }
  void sameLine(const QString& text) override {
    // appendPlainText would begin a new line, so the text goes in through a separate cursor at the
    // end of the document. The pane's own cursor and selection are not used for this.
    QTextCursor c(w_->output_->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
  }
  // Escape sets this flag through interrupt(), and runcommand clears it before the next command.
  bool interrupted() override { return w_->interrupted_; }

 private:
  CommandWindow* w_;
};

// ---- The edit box ---------------------------------------------------------------

CommandEdit::CommandEdit(CommandWindow* window) : window_(window) {
  setObjectName(QStringLiteral("edit"));
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void CommandEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && window_->running()) {
    window_->interrupt();
    return;
  }
  // Enter with Shift or Ctrl is left to the base class and does not run anything.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
      !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
    if (window_->running()) return;  // one command at a time
    // On false the key goes on to the base class, which inserts the line break where enterPressed
    // has put the cursor.
    if (window_->enterPressed()) return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

bool CommandEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source && (source->hasUrls() || source->hasText());
}

void CommandEdit::insertFromMimeData(const QMimeData* source) {
  // Pasted text is typed text; a drop comes through dropEvent.
  if (source && source->hasText()) insertPlainText(source->text());
}

void CommandEdit::dragEnterEvent(QDragEnterEvent* e) {
  const QMimeData* m = e->mimeData();
  if (m && m->hasUrls()) {
    // A link leaves the file with its source. With a move action the source could take the drop as
    // leave to remove the original.
    e->setDropAction(Qt::LinkAction);
    e->accept();
  } else if (m && m->hasText()) {
    e->acceptProposedAction();  // copy or move, as offered
  } else {
    e->ignore();
  }
}

void CommandEdit::dragMoveEvent(QDragMoveEvent* e) {
  const QMimeData* m = e->mimeData();
  if (m && m->hasUrls()) {
    e->setDropAction(Qt::LinkAction);
    e->accept();
  } else if (m && m->hasText()) {
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

// The base class is not called, so the path does not land in the text as well. A file that
// dropPath turns down is accepted here and has no effect.
void CommandEdit::dropEvent(QDropEvent* e) {
  const QString path = droppedPath(e->mimeData());
  e->setDropAction(e->mimeData() && e->mimeData()->hasUrls() ? Qt::LinkAction : Qt::CopyAction);
  e->accept();
  window_->dropPath(path);
}

// ---- The window -------------------------------------------------------------------

CommandWindow::CommandWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), edit_(new CommandEdit(this)), output_(new QPlainTextEdit),
      sink_(std::make_unique<Output>(this)), interpreter_(std::make_unique<Interpreter>(sink_.get())) {
  setObjectName(QStringLiteral("CommandWindow"));
  setWindowTitle(QStringLiteral("Command"));
  // Closing deletes the window, which clears the QPointer in theWindow(); the next open() then
  // builds a new one.
  setAttribute(Qt::WA_DeleteOnClose);
  setHelpContext(this, kCommandHelpContext);
  output_->setObjectName(QStringLiteral("output"));
  output_->setReadOnly(true);
  output_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Beyond this many lines the oldest ones drop off the top, which bounds the memory a long LIST
  // can take.
  output_->setMaximumBlockCount(20000);
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  output_->setPlaceholderText(QStringLiteral("Output of LIST, DISPLAY, ? and the other commands"));
  edit_->setPlaceholderText(QStringLiteral("Type a command (USE object, LIST, BROWSE, DO upto204, HELP) "
                                           "and press Enter"));
  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(edit_);
  split->addWidget(output_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setChildrenCollapsible(false);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(split);  // the layout fits the box to the window on every resize
  // The frame is fitted after showScreen has returned it, since fitFrame measures the frame and
  // the grid together.
  interpreter_->setBrowseOpener([](const QString& alias) {
    auto* browse = new TableBrowse(alias);
    browse->fitFrame(showScreen(browse));
  });
  resize(640, 420);
  clearcommandwindow();
  // The program's own table is at hand at once: LIST works on the objects.
  interpreter_->startIn(QStringLiteral("object"));
}

// Defined here because the unique_ptr members need the complete types to delete them. interpreter_
// is declared after sink_ and so is destroyed first, while the sink it points to still exists.
CommandWindow::~CommandWindow() = default;

namespace {
QPointer<CommandWindow>& theWindow() {
  static QPointer<CommandWindow> w;
  return w;
}
}  // namespace

CommandWindow* CommandWindow::instance() { return theWindow().data(); }

CommandWindow* CommandWindow::open() {
  QPointer<CommandWindow>& w = theWindow();
  // w refers to the static pointer, so this assignment also sets what instance() returns.
  if (!w) w = new CommandWindow(mainWindow());
  w->show();
  w->raise();
  w->activateWindow();
  w->edit_->setFocus();
  return w.data();
}

void CommandWindow::clearcommandwindow() {
  lastcommand_.clear();
  commandbuffer_.clear();
  command_.clear();
  edit_->clear();
}

void CommandWindow::runcommand(const QString& text) {
  command_ = text.trimmed();
  if (command_.compare(QLatin1String("QUIT"), Qt::CaseInsensitive) == 0) {
    // close() deletes the window later, from the event loop, so a QPointer would still find it.
    // closing_ is what keeps runTyped from writing history into a closing window.
    closing_ = true;
    close();
    return;
  }
  running_ = true;
  // Cleared for each run, or an Escape meant for an earlier command would stop this one at once.
  interrupted_ = false;
  bool boxShown = false;
  QPointer<CommandWindow> self(this);
  {
    // Message boxes sit over this window, and closing one gives it the
    // focus back, not the main window behind it (whose object form would
    // take the typing that follows).
    DialogOwner over(this);
    ScopedErrorHandler shown([&boxShown](const ErrorInfo& e) {
      boxShown = true;
      interaction().messageBox(e.message, MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Command"));
    });
    // Qt does not support exceptions passing through its event handlers, so they end here as a
    // message box.
    try {
      interpreter_->run(command_);
    } catch (const std::exception& e) {
      running_ = false;
      boxShown = true;
      interaction().messageBox(QString::fromLocal8Bit(e.what()), MsgIcon::Stop, MsgButtons::Ok,
                               QStringLiteral("Error"));
    }
  }
  if (!self) return;
  running_ = false;
  // The command may have moved or changed the current object.
  data::objectChanged();
  // Done after a box has been shown and not otherwise, so that a window opened by BROWSE stays in
  // front.
  if (boxShown && isVisible()) {
    raise();
    activateWindow();
    edit_->setFocus(Qt::OtherFocusReason);
  }
}

void CommandWindow::addToHistory(const QString& command, const QString& typed) {
  // Running LIST twice in a row stores "LIST\r" once, while LIST, SKIP, LIST stores three entries.
  // The box is rewritten in either case, which undoes edits made to earlier lines.
  if (command != lastcommand_) {
    commandbuffer_ += typed + QLatin1Char('\r');
    lastcommand_ = command;
  }
  QString shown = commandbuffer_;
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  edit_->setPlainText(shown);
  QTextCursor c = edit_->textCursor();
  c.movePosition(QTextCursor::End);
  edit_->setTextCursor(c);
  edit_->ensureCursorVisible();
}

void CommandWindow::runTyped(const QString& command, const QString& typed) {
  QPointer<CommandWindow> self(this);
  // History is written after the run, and a command that failed is kept too, ready to be
  // corrected.
  runcommand(command);
  if (!self || closing_) return;
  addToHistory(command.trimmed(), typed);
}

bool CommandWindow::enterPressed() {
  const QString text = edit_->toPlainText();
  const int pos = edit_->textCursor().position();
  // (lastIndexOf counts a negative start from the end.)
  int start = pos > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), pos - 1)) + 1 : 0;
  // In "USE a\nLIST" with the cursor at 8, the line break before it is at 5, so start is 6. None
  // follows, so end is the text size, 10, and the line is "LIST".
  int end = int(text.indexOf(QLatin1Char('\n'), pos));
  if (end < 0) end = int(text.size());
  QString gathered = text.mid(start, end - start);
  // Upwards: a previous line ending in ";" belongs to this command.
  while (start > 0) {
    // blank() counts line breaks, so empty lines between the two parts are stepped over. For "LIST
    // ;\nFOR x", start is 7, i stops on the semicolon at 5, and the line found begins at 0.
    int i = start - 1;
    while (i >= 0 && blank(text[i])) --i;
    if (i < 0 || text[i] != QLatin1Char(';')) break;
    const int lineStart = int(text.lastIndexOf(QLatin1Char('\n'), i)) + 1;
    gathered = text.mid(lineStart, i - lineStart) + QLatin1Char(' ') + gathered;
    start = lineStart;
  }
  // Downwards: while this command's last line ends in ";", the next line follows.
  while (true) {
    QString trimmedEnd = gathered;
    while (!trimmedEnd.isEmpty() && blank(trimmedEnd.back())) trimmedEnd.chop(1);
    // A semicolon on the very last line is left in place, which is how the check below knows that
    // the command is unfinished.
    if (!trimmedEnd.endsWith(QLatin1Char(';')) || end >= text.size()) break;
    const int next = end + 1;
    int nextEnd = int(text.indexOf(QLatin1Char('\n'), next));
    if (nextEnd < 0) nextEnd = int(text.size());
    trimmedEnd.chop(1);
    gathered = trimmedEnd + QLatin1Char(' ') + text.mid(next, nextEnd - next);
    end = nextEnd;
  }
  QString check = gathered;
  while (!check.isEmpty() && blank(check.back())) check.chop(1);
  if (check.endsWith(QLatin1Char(';'))) {
    // Not complete yet: Enter opens a new line after it.
    QTextCursor c = edit_->textCursor();
    // The cursor goes to the end of the command first, so that Enter pressed in mid-line does not
    // split it.
    c.setPosition(end);
    edit_->setTextCursor(c);
    return false;
  }
  // Enter on an empty line counts as handled, so it adds no further empty line.
  if (gathered.trimmed().isEmpty()) return true;
  // The lines as typed, from the command's first non-blank character.
  QString typed = text.mid(start, end - start);
  int first = 0;
  while (first < typed.size() && blank(typed[first])) ++first;
  typed = typed.mid(first);
  while (!typed.isEmpty() && blank(typed.back())) typed.chop(1);
  // Lines within a command get the same "\r" that ends an entry in commandbuffer_; addToHistory
  // turns them all back into line breaks for display.
  typed.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  runTyped(gathered, typed);
  return true;
}

bool CommandWindow::dropPath(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  const QString ext = info.suffix().toLower();
  // completeBaseName drops the last suffix alone, so "my.table.dbf" gives "my.table".
  const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
  QPointer<CommandWindow> self(this);
  // Any of the three container files leads to the .dbc of the same base name.
  if (ext == QLatin1String("dbc") || ext == QLatin1String("dcx") || ext == QLatin1String("dct")) {
    const QString c = QStringLiteral("OPEN DATABASE \"%1.dbc\"").arg(base);
    runTyped(c, c);
    return true;
  }
  if (ext == QLatin1String("dbf") || ext == QLatin1String("cdx") || ext == QLatin1String("fpt")) {
    // The .dbf of the same name, whatever case its extension has.
    QString dbf = base + QStringLiteral(".dbf");
    // This matters where file names are case-sensitive. If none of the spellings exists, the
    // lower-case name is used.
    for (const char* e : {"dbf", "DBF", "Dbf"}) {
      const QString candidate = base + QLatin1Char('.') + QLatin1String(e);
      if (QFileInfo::exists(candidate)) {
        dbf = candidate;
        break;
      }
    }
    // Run one by one through runTyped, so each becomes a history line that can be run again.
    for (const QString& c : {QStringLiteral("SELECT 0"), QStringLiteral("USE \"%1\" AGAIN").arg(dbf),
                             QStringLiteral("BROWSE")}) {
      runTyped(c, c);
      if (!self) return true;
    }
    return true;
  }
  return false;
}

}  // namespace lumivel::command
