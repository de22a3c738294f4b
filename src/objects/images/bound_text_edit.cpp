/*
 * Keeps a text box in step with one field of the object table. load() remembers both the text and
 * the record it came from; commit() compares with that text and writes to that record, wherever
 * the table stands by then. Leaving the box commits. Underlining, the hand pointer and Ctrl+click
 * all find links through findWebAddresses(), so they agree on where a link is.
 */
#include "objects/images/bound_text_edit.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QUrl>

#include "errors/errhand.h"
#include "objects/images/object_record.h"
#include "platform/interaction.h"
#include "platform/shell.h"
#include "xbase/table.h"

#include "platform/edtshort.h"

namespace lumivel {

namespace {

// The last character class leaves out closing punctuation, so a full stop or bracket after an
// address is not part of the link.
const QRegularExpression& webAddressPattern() {
  static const QRegularExpression re(
      QStringLiteral(R"((?:https?://|ftp://|www\.)[^\s<>"']+[^\s<>"'.,;:!?)\]])"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

}  // namespace

QList<QPair<int, int>> findWebAddresses(const QString& text) {
  QList<QPair<int, int>> found;
  auto it = webAddressPattern().globalMatch(text);
  while (it.hasNext()) {
    auto m = it.next();
    found.append({int(m.capturedStart()), int(m.capturedLength())});
  }
  return found;
}

// Formats only the display; the plain text that commit() compares stays the same.
class LinkHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& text) override {
    QTextCharFormat link;
    link.setForeground(QColor(0, 0, 238));
    link.setFontUnderline(true);
    for (const auto& [start, length] : findWebAddresses(text)) setFormat(start, length, link);
  }
};

BoundTextEdit::BoundTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(false);  // the Tab key types a tab
  // Without tracking, moves arrive only while a button is held, and the hand pointer would not
  // show on hovering.
  viewport()->setMouseTracking(true);
}

void BoundTextEdit::bind(const std::string& field) {
  field_ = field;
  load();
}

void BoundTextEdit::load() {
  xbase::Table* t = objectTable();
  // 0 means no record was loaded; commit() then refuses to write changed text.
  loadedRecno_ = data::onRecord(t) ? t->recno() : 0;
  loaded_ = field_.empty() ? QString() : objectText(field_);
  setPlainText(loaded_);
  document()->setModified(false);
}

bool BoundTextEdit::commit() {
  if (field_.empty()) return true;
  const QString text = toPlainText();
  if (text == loaded_) return true;
  // The text belongs to the record it was loaded from, even when the current
  // object moved on before the box was left.
  xbase::Table* t = objectTable();
  if (!t || loadedRecno_ == 0) return false;
  // Taken before any move. Example: text loaded at record 12 with the table now at 15 goes to 12,
  // writes there and returns to 15.
  const data::Position back(t);
  const bool moved = back.atEof() || back.recno() != loadedRecno_;
  if (moved && !reportIfFailed(t->go(loadedRecno_), QStringLiteral("GO %1").arg(loadedRecno_),
                               QStringLiteral("object"), 0))
    return false;
  const bool ok = writeObjectField(field_, text);
  // The position is restored before the write result is checked, so a failed write also leaves the
  // table where it was.
  if (moved) reportIfFailed(back.restore(t), QStringLiteral("GO"), QStringLiteral("object"), 0);
  if (!ok) return false;
  // The written text is the new baseline; a second commit() without edits returns early.
  loaded_ = text;
  emit committed();
  return true;
}

void BoundTextEdit::setShowsLinks(bool on) {
  showsLinks_ = on;
  if (on && !highlighter_) highlighter_ = new LinkHighlighter(document());
  if (!on && highlighter_) {
    highlighter_->setDocument(nullptr);
    delete highlighter_;
    highlighter_ = nullptr;
  }
}

QString BoundTextEdit::linkAt(const QPoint& pos) const {
  if (!showsLinks_) return {};
  const QTextCursor c = cursorForPosition(pos);
  const QTextBlock block = c.block();
  const int at = c.positionInBlock();
  for (const auto& [start, length] : findWebAddresses(block.text())) {
    // Cursor positions lie between characters, so the end counts too: a link at 4 with length 10
    // covers 4 to 14.
    if (at >= start && at <= start + length) return block.text().mid(start, length);
  }
  return {};
}

void BoundTextEdit::focusOutEvent(QFocusEvent* event) {
  // If the write fails, loaded_ keeps the old text, so the next commit() tries again.
  commit();
  QPlainTextEdit::focusOutEvent(event);
}

void BoundTextEdit::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  edtshort(this);
}

void BoundTextEdit::mouseMoveEvent(QMouseEvent* event) {
  const bool overLink = (event->modifiers() & Qt::ControlModifier) &&
                        !linkAt(event->position().toPoint()).isEmpty();
  viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
  QPlainTextEdit::mouseMoveEvent(event);
}

void BoundTextEdit::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !(event->modifiers() & Qt::ControlModifier)) return;
  QString link = linkAt(event->position().toPoint());
  if (link.isEmpty()) return;
  if (link.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) link.prepend("http://");
  openWebAddress(link);
}

}  // namespace lumivel
