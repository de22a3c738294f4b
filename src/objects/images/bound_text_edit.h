// A multi-line text box bound to a field of the current object.
//
// load() takes the field's text from the record; the text is written back
// when the box is left (and by commit()), only when it changed, so merely
// passing through a box writes nothing. With links shown, web addresses in
// the text are underlined and Ctrl+click opens them. A right click shows the
// program's edit shortcut menu.
#pragma once

#include <QPlainTextEdit>
#include <cstdint>
#include <string>

namespace lumivel {

class BoundTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit BoundTextEdit(QWidget* parent = nullptr);

  // Binds the box to `field` of the current object and loads it.
  void bind(const std::string& field);
  const std::string& field() const { return field_; }

  // Reloads the text from the current object (drops an unwritten edit).
  void load();
  // Writes the text when it differs from what was loaded. True when nothing
  // needed writing or the write succeeded.
  bool commit();

  void setShowsLinks(bool on);
  // The web address at `pos` (viewport coordinates), or "".
  QString linkAt(const QPoint& pos) const;

 signals:
  void committed();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string field_;
  QString loaded_;
  std::uint32_t loadedRecno_ = 0;
  bool showsLinks_ = false;
  class LinkHighlighter* highlighter_ = nullptr;
};

// Web addresses in `text`: (start, length) pairs.
QList<QPair<int, int>> findWebAddresses(const QString& text);

}  // namespace lumivel
