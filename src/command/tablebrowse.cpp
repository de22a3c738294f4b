/*
 * Shows the records of an open table in a grid and writes changed cells back to it. The model
 * finds the table by its alias whenever it needs it, reads a record when the view first asks for
 * that row, and keeps the text until a reload or an edit of the row. Reading a row for display
 * puts the table's position back afterwards, whereas choosing a row moves it for good, so that
 * later commands work from there. TableBrowse builds the grid around the model, and fitFrame then
 * sizes the frame to its contents.
 */
#include "command/tablebrowse.h"

#include <QBrush>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "data/tables.h"
#include "errors/errhand.h"
#include "command/commandexec.h"
#include "platform/interaction.h"
#include "platform/screenhost.h"

namespace lumivel::command {

namespace {
// Fields of these types are read through data::memoText, take any text when edited, and get a
// fixed column width.
bool memo(const xbase::FieldDef& f) {
  const char t = static_cast<char>(f.type);
  return t == 'M' || t == 'G' || t == 'W';
}
}  // namespace

TableModel::TableModel(const QString& alias, QObject* parent)
    : QAbstractTableModel(parent), alias_(alias), seen_(data::area(alias.toStdString())) {}

// Null once the table is closed or replaced; the model then reports no rows and no columns. The
// stored pointer is compared and not followed, so a table that is gone is not touched.
xbase::Table* TableModel::table() const {
  xbase::Table* t = data::area(alias_.toStdString());
  return t == seen_ ? t : nullptr;  // reopened under the same alias: a different table
}

void TableModel::reload() {
  // The reset makes the view ask for everything again. Both caches are emptied within it, since
  // row() fills them together.
  beginResetModel();
  cache_.clear();
  deleted_.clear();
  endResetModel();
}

int TableModel::rowCount(const QModelIndex& parent) const {
  xbase::Table* t = table();
  // A valid parent is a cell, and cells have no children in a flat table.
  return parent.isValid() || !t ? 0 : int(t->recordCount());
}

int TableModel::columnCount(const QModelIndex& parent) const {
  xbase::Table* t = table();
  return parent.isValid() || !t ? 0 : int(t->fields().size());
}

// The result refers to an entry in cache_, so use it before the cache changes again. If the record
// cannot be reached, an empty list is cached and data() shows empty cells.
const QStringList& TableModel::row(int r) const {
  auto it = cache_.find(r);
  if (it != cache_.end()) return *it;
  QStringList cells;
  xbase::Table* t = table();
  if (t) {
    // Painting must not move the position that commands work from, so it is saved before go() and
    // restored once the fields are read.
    const data::Position at(t);
    // Rows count from 0 and records from 1: row 0 is record 1.
    if (t->go(std::uint32_t(r + 1)).ok()) {
      deleted_[r] = t->deleted();
      for (const xbase::FieldDef& f : t->fields()) {
        const char type = static_cast<char>(f.type);
        if (memo(f)) {
          QString text;
          // A memo that fails to read costs its own cell, not the rest of the row.
          cells << (data::memoText(t, f.name, &text).ok() ? text : QStringLiteral("(memo cannot be read)"));
        } else if (type == 'C' || type == 'V') {
          cells << data::fieldText(t, f.name);
        } else if (type == 'L') {
          const std::string s = t->getString(f.name);
          cells << (s == "T" ? QStringLiteral(".T.") : s == "F" ? QStringLiteral(".F.") : QString());
        } else if (type == 'D' || type == 'T') {
          const QString shown = Interpreter::show(t->get(f.name), t->codePage());
          // An empty date comes out as bare slashes and is shown as an empty cell. setData takes
          // either form back as an empty date.
          cells << (shown.trimmed() == QLatin1String("/  /") ? QString() : shown);
        } else {
          cells << QString::fromStdString(t->getString(f.name));
        }
      }
    }
    (void)at.restore(t);  // back where the interpreter had it; a gone record leaves eof
  }
  return *cache_.insert(r, cells);
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    const QStringList& cells = row(index.row());
    return index.column() < cells.size() ? cells[index.column()] : QVariant();
  }
  if (role == Qt::ForegroundRole) {
    // Called for its side effect: it fills deleted_ for this row, which may not have been read
    // yet.
    row(index.row());
    if (deleted_.value(index.row())) return QBrush(Qt::gray);
  }
  if (role == Qt::TextAlignmentRole) {
    xbase::Table* t = table();
    if (!t) return {};
    const char type = static_cast<char>(t->fields()[std::size_t(index.column())].type);
    if (type == 'N' || type == 'F' || type == 'I' || type == 'Y' || type == 'B')
      return int(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant TableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  xbase::Table* t = table();
  if (!t) return {};
  if (o == Qt::Horizontal) {
    if (section < 0 || section >= int(t->fields().size())) return {};
    // A field called NAME is headed "Name".
    QString name = QString::fromStdString(t->fields()[std::size_t(section)].name).toLower();
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
  }
  // Reads the record if need be, so that the mark is known: row 4 is headed "5", or "5 *" when the
  // record is deleted.
  row(section);
  return QString::number(section + 1) + (deleted_.value(section) ? QStringLiteral(" *") : QString());
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  xbase::Table* t = table();
  // Without this flag the view opens no editor, so a read-only table cannot be typed into.
  if (t && t->mode() != xbase::OpenMode::ReadOnly) f |= Qt::ItemIsEditable;
  return f;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  xbase::Table* t = table();
  if (!t || role != Qt::EditRole || !index.isValid()) return false;
  const xbase::FieldDef& f = t->fields()[std::size_t(index.column())];
  const QString text = value.toString();
  const char type = static_cast<char>(f.type);
  // The record is reached first, because the check against the object form and the edit below both
  // work on the table's current record.
  xbase::Status s = t->go(std::uint32_t(index.row() + 1));
  if (s.ok() && data::objectInEdit(t) == t->recno()) {
    // Not a fault: the form holds it. Said plainly, and nothing changes.
    interaction().messageBox(QStringLiteral("Record %1 is being edited on the object form; click Save there first, "
                                            "then change it here.")
                                 .arg(t->recno()),
                             MsgIcon::Exclamation, MsgButtons::Ok, QStringLiteral("Browse"));
    return false;
  }
  if (s.ok()) {
    // The edit lives in this block, so it has ended before the row is dropped from the cache and
    // read again.
    data::RecordEdit edit(t);
    s = edit.status();
    if (s.ok()) {
      if (type == 'C' || type == 'V' || memo(f)) {
        s = edit.setText(f.name, text);
      } else if (type == 'L') {
        // Dots and case are ignored: ".t.", "T" and "y" all give true, and an empty cell stores no
        // value.
        const QString u = text.trimmed().toUpper().remove('.');
        if (u.isEmpty()) s = edit.set(f.name, std::monostate{});
        else if (u == "T" || u == "Y") s = edit.set(f.name, true);
        else if (u == "F" || u == "N") s = edit.set(f.name, false);
        else s = {xbase::Err::InvalidArgument, "A logical value is T or F"};
      } else if (type == 'D') {
        // fromString checks the calendar as well as the form, so 02/30/2024 is turned down.
        const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("MM/dd/yyyy"));
        if (text.trimmed().isEmpty() || text.trimmed() == QLatin1String("/  /")) s = edit.set(f.name, xbase::Date{});
        else if (!d.isValid()) s = {xbase::Err::InvalidArgument, "A date is written MM/DD/YYYY"};
        else s = edit.set(f.name, xbase::Date::fromYmd(d.year(), d.month(), d.day()));
      } else if (type == 'T') {
        s = {xbase::Err::ReadOnly, "Date-times are changed with REPLACE"};
      } else {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (text.trimmed().isEmpty()) s = edit.set(f.name, std::monostate{});
        else if (!ok) s = {xbase::Err::InvalidArgument, "Not a number: " + text.toStdString()};
        else if (type == 'I') s = edit.set(f.name, static_cast<std::int32_t>(v));
        else if (type == 'Y') s = edit.set(f.name, xbase::Currency::fromDouble(v));
        else s = edit.set(f.name, v);
      }
      // A value turned down above, or a set that failed, does not get as far as the commit.
      if (s.ok()) s = edit.commit();
    }
  }
  // Dropped after a failure too, so the grid goes back to what the table holds. It must come
  // before dataChanged, on which the view asks for the row again.
  cache_.remove(index.row());
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  if (data::isObjectTable(t)) data::objectChanged();
  // The report words the change as the equivalent REPLACE command and gives the record number, not
  // the grid row.
  return reportIfFailed(s, "REPLACE " + QString::fromStdString(f.name) + " WITH " + text,
                        QStringLiteral("browse"), index.row() + 1);
}

TableBrowse::TableBrowse(const QString& alias, QWidget* parent)
    : QWidget(parent), model_(new TableModel(alias, this)), grid_(new QTableView), status_(new QLabel) {
  setObjectName(QStringLiteral("browse_") + alias.toLower());
  setWindowTitle(alias.toUpper());
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  lay->setSpacing(2);
  grid_->setModel(model_);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  lay->addWidget(grid_);
  lay->addWidget(status_);
  if (xbase::Table* t = model_->table()) {
    // Columns about as wide as their fields, within reason.
    const int ch = grid_->fontMetrics().horizontalAdvance(QLatin1Char('n'));
    for (int c = 0; c < int(t->fields().size()); ++c) {
      const xbase::FieldDef& f = t->fields()[std::size_t(c)];
      // With letters 7 pixels wide, a field of length 1 with a six-letter name counts as 6
      // characters, giving 6 * 7 + 16 = 58 pixels. A length of 200 is cut to 30 characters.
      const int chars = memo(f) ? 20 : std::clamp<int>(std::max<int>(f.length, int(f.name.size())), 4, 30);
      grid_->setColumnWidth(c, chars * ch + 16);
    }
    status_->setText(QStringLiteral("%1 records%2").arg(t->recordCount())
                         .arg(t->mode() == xbase::OpenMode::ReadOnly ? QStringLiteral(", read-only") : QString()));
    // Set before the connection below is made, so opening the window does not itself move the
    // table or announce a change.
    if (data::onRecord(t)) grid_->setCurrentIndex(model_->index(int(t->recno()) - 1, 0));
  }
  // The grid gets its selection model from setModel, so this connection has to come after it.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // The current record follows the grid, as BROWSE does.
            if (xbase::Table* t = model_->table(); t && current.isValid()) {
              (void)t->go(std::uint32_t(current.row() + 1));  // a row of the grid is a record
              if (data::isObjectTable(t)) data::objectChanged();
            }
          });
  resize(720, 420);
}

void TableBrowse::fitFrame(QWidget* frame) {
  if (!frame) return;
  QRect room;
  // The room is in the coordinates that the frame's position uses: the area's viewport for a frame
  // inside it, the screen for a browse that is its own window.
  if (QMdiArea* mdi = screenArea(); mdi && frame != this) room = mdi->viewport()->rect();
  else if (const QScreen* s = frame->screen()) room = s->availableGeometry();
  if (room.isEmpty()) return;
  int columns = 0;
  for (int c = 0; c < model_->columnCount(); ++c) columns += grid_->columnWidth(c);
  // At most 30 rows count towards the height. An empty table adds none, and the minimum size below
  // takes over.
  const int rows = std::min(model_->rowCount(), 30) * grid_->verticalHeader()->defaultSectionSize();
  const int scroll = grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QSize grid(columns + grid_->verticalHeader()->sizeHint().width() + scroll + 2 * grid_->frameWidth(),
                   rows + grid_->horizontalHeader()->sizeHint().height() + scroll + 2 * grid_->frameWidth());
  // What lies around the grid: this screen's margins and status line, and
  // the frame's title bar and borders.
  const QSize around = (size() - grid_->size()).expandedTo(QSize(8, status_->sizeHint().height() + 10)) +
                       (frame->size() - size());
  // The least that `around` allows comes from the layout: 8 across is the two margins of 4, and 10
  // down is those margins plus the spacing of 2. It counts when the grid has not been laid out
  // yet.
  QSize want = grid + around;
  // The limit is applied after the minimum, so the room wins: in an area 400 wide the frame gets
  // 392, not 420.
  want = want.expandedTo(QSize(420, 220)).boundedTo(room.size() - QSize(8, 8));
  frame->resize(want);
  QPoint at = frame->pos();
  // In a room from 0 to 999, a frame 800 wide at x = 500 moves to 199. The inner max keeps the
  // upper bound from falling below the lower one, which std::clamp does not allow.
  at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - want.width())));
  at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - want.height())));
  frame->move(at);
}

}  // namespace lumivel::command
