// The command window ("Command"): one edit box in which the user types
// commands of the command language and runs the one under the cursor with
// Enter, above an output pane the commands write to. The commands already
// run stay above the empty line as an editable history; any of them runs
// again with Enter. A command ending in ";" continues on the next line.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>
#include <memory>

class QMimeData;

namespace lumivel::command {

class Interpreter;
class CommandWindow;

// The edit box: Enter runs, drops of tables open and browse them.
class CommandEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CommandEdit(CommandWindow* window);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  CommandWindow* window_;
};

class CommandWindow : public QWidget {
  Q_OBJECT
 public:
  explicit CommandWindow(QWidget* parent = nullptr);
  ~CommandWindow() override;
  // Shows the command window (one per program: a second call raises it),
  // modeless over the main window.
  static CommandWindow* open();
  static CommandWindow* instance();

  // The form's properties.
  const QString& commandbuffer() const { return commandbuffer_; }  // each command + "\r"
  const QString& command() const { return command_; }
  const QString& lastcommand() const { return lastcommand_; }

  void clearcommandwindow();
  // Runs one command: QUIT closes this window; anything else goes to the
  // interpreter with a handler that shows failures as message boxes.
  void runcommand(const QString& text);
  // What Enter does in the edit box (true: it ran a command; false: the
  // command is continued on a new line).
  bool enterPressed();
  // The command a drop of `path` runs (a table, a database container);
  // false for any other file.
  bool dropPath(const QString& path);

  QPlainTextEdit* editBox() const { return edit_; }
  QPlainTextEdit* outputPane() const { return output_; }
  Interpreter* interpreter() const { return interpreter_.get(); }
  bool running() const { return running_; }
  // Escape while a command runs: LIST and the other walks stop.
  void interrupt() { interrupted_ = true; }

 private:
  class Output;
  // Appends `typed` (as typed) to the history unless it repeats the last
  // command, then shows the history above an empty line.
  void addToHistory(const QString& command, const QString& typed);
  void runTyped(const QString& command, const QString& typed);

  CommandEdit* edit_;
  QPlainTextEdit* output_;
  std::unique_ptr<Output> sink_;
  std::unique_ptr<Interpreter> interpreter_;
  QString commandbuffer_;
  QString command_;
  QString lastcommand_;
  bool running_ = false;
  bool interrupted_ = false;
  bool closing_ = false;
};

}  // namespace lumivel::command
