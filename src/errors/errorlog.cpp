/*
 * Keeps the program's errors in one table on disk and shows them in a viewer dialog. The single
 * ErrorLog owns the open table: append() writes a row and hands back its number, which storeNote()
 * later uses to add the user's text. ErrorLogModel holds record numbers and reads its cells from
 * that same table, so refresh() must follow when the log is opened, cleared, reordered or closed.
 * ErrorLogDialog opens the log before it builds the model, and closes it for the time its files
 * are mailed.
 */
#include "errors/errorlog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "data/schema.h"
#include "platform/dates.h"
#include "platform/dbftext.h"
#include "platform/globals.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/screenhost.h"
#include "platform/shell.h"
#include "xbase/table.h"

namespace lumivel {

using xbase::Err;
using xbase::FieldDef;
using xbase::FieldType;
using xbase::Status;
using xbase::Table;

namespace {

// Local time as a Julian day number plus the milliseconds since midnight, so 13:30 is stored as
// 48,600,000; toQt() turns the pair back.
xbase::DateTime now() {
  const QDateTime t = QDateTime::currentDateTime();
  const QDate d = t.date();
  return {xbase::Date::fromYmd(d.year(), d.month(), d.day()).julian, t.time().msecsSinceStartOfDay()};
}

QDateTime toQt(const xbase::DateTime& t) {
  if (t.empty()) return {};
  int y = 0, m = 0, d = 0;
  xbase::Date{t.julian}.toYmd(&y, &m, &d);
  return QDateTime(QDate(y, m, d), QTime::fromMSecsSinceStartOfDay(t.millis));
}

QString text(const Table& t, const char* field) { return fromDbf(t.trimmed(field)); }

}  // namespace

const Table* openCompanyTable() { return globals().workspace ? globals().workspace->area("company") : nullptr; }

// ---- ErrorLog -----------------------------------------------------------------

ErrorLog::ErrorLog() = default;
// Defaulted here, where xbase::Table is complete: the header just declares it, and unique_ptr
// needs the full type to delete the table.
ErrorLog::~ErrorLog() = default;

ErrorLog& ErrorLog::instance() {
  static ErrorLog log;
  return log;
}

QString ErrorLog::path() { return dataPath(QStringLiteral("sharedfiles/errorlog.dbf")); }

// The layout is the data layer's, like every other table's.
std::vector<FieldDef> ErrorLog::layout() { return data::schema("errorlog")->fields; }

// The schema must list the datetime tag first, since the code below selects it by the name
// "datetime".
xbase::TagDef ErrorLog::datetimeTag() { return data::schema("errorlog")->tags.at(0); }

bool ErrorLog::isOpen() const { return table_ != nullptr; }
Table* ErrorLog::table() const { return table_.get(); }
void ErrorLog::close() { table_.reset(); }

// table_ is set as the last step of both paths, so a failure on the way leaves the log closed and
// the next call starts afresh.
Status ErrorLog::open() {
  if (table_) return Status::OK();
  if (globals()._datafolder.isEmpty())
    return Status(Err::FileNotFound, "The data folder is not known yet.", "errorlog.dbf");
  const QString file = path();
  const std::string p = QDir::toNativeSeparators(file).toStdString();
  if (!QFileInfo(file).isFile()) {
    if (!QFileInfo(QFileInfo(file).path()).isDir())
      return Status(Err::FileNotFound, "The folder sharedfiles does not exist.", p);
    if (Status s = Table::create(p, layout(), {datetimeTag()}); !s.ok()) return s;
    std::unique_ptr<Table> t;
    if (Status s = Table::open(p, xbase::OpenMode::Exclusive, &t); !s.ok()) return s;
    if (Status s = t->setOrder("datetime"); !s.ok()) return s;
    table_ = std::move(t);
    return Status::OK();
  }
  std::unique_ptr<Table> t;
  if (Status s = Table::open(p, xbase::OpenMode::Exclusive, &t); !s.ok()) return s;
  // A log from another source must have the columns written below.
  for (const FieldDef& f : layout())
    if (!t->hasField(f.name))
      return Status(Err::FieldNotFound, "The error log has no field " + f.name + ".", p);
  table_ = std::move(t);
  return Status::OK();
}

Status ErrorLog::append(const ErrorInfo& e, std::uint32_t* recno) {
  // Cleared first, so that after a failure the caller holds 0, which storeNote() takes as no row.
  if (recno) *recno = 0;
  if (Status s = open(); !s.ok()) return s;
  Table& t = *table_;
  if (Status s = t.appendBlank(); !s.ok()) return s;
  const std::uint32_t row = t.recno();
  Status s;
  // After the first failure the remaining calls do nothing, so s keeps the error that started it.
  // `what` is not written here; storeNote() fills it later.
  auto put = [&](const char* field, const xbase::Value& v) {
    if (s.ok()) s = t.replace(field, v);
  };
  put("datetime", now());
  put("error", toDbf(QString::number(e.number)));
  put("message", toDbf(e.message));
  put("message1", toDbf(e.codeLine));
  put("program", toDbf(e.program));
  put("lineno", toDbf(QString::number(e.lineNo)));
  if (s.ok()) s = t.flush();
  if (!s.ok()) {
    // Never leave half a row: the blank record goes away with the next pack.
    // Best effort on a table that just failed a write: the first failure is
    // the one reported.
    if (t.go(row).ok() && t.markDeleted().ok()) (void)t.flush();
    return s;
  }
  if (recno) *recno = row;
  return Status::OK();
}

Status ErrorLog::storeNote(std::uint32_t recno, const QString& note) {
  if (recno == 0) return Status::OK();
  // Remembered so that a log opened just for this note is closed again, on failure too, while one
  // already in use stays open.
  const bool wasOpen = isOpen();
  if (Status s = open(); !s.ok()) return s;
  Table& t = *table_;
  Status s = t.go(recno);
  // A row deleted in the meantime is left alone, and that does not count as a failure.
  if (s.ok() && !t.deleted()) s = t.replace("what", toDbf(note.trimmed()));
  if (s.ok()) s = t.flush();
  if (!wasOpen) close();
  return s;
}

Status ErrorLog::clear() {
  if (!table_) return Status::OK();
  return table_->zap();
}

Status ErrorLog::rebuildOrder() {
  if (Status s = open(); !s.ok()) return s;
  Table& t = *table_;
  for (const xbase::TagDef& tag : t.tags())
    if (Status s = t.deleteTag(tag.name); !s.ok()) return s;
  // The tag has to exist before it can be selected, and goTop() comes last so that it lands on the
  // first row in datetime order.
  if (Status s = t.addTag(datetimeTag()); !s.ok()) return s;
  if (Status s = t.setOrder("datetime"); !s.ok()) return s;
  return t.goTop();
}

// ---- ErrorLogModel ------------------------------------------------------------

namespace {
// The order is that of the cases in data() and of the column widths in ErrorLogDialog. The count 7
// is repeated in columnCount(), headerData() and the width loop, so a new column touches them all.
const char* const kHeaders[] = {"Datetime", "Error", "Message", "Message1", "Program", "Lineno", "What"};
}

ErrorLogModel::ErrorLogModel(QObject* parent) : QAbstractTableModel(parent) { refresh(); }

int ErrorLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(recnos_.size());
}

int ErrorLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 7; }

QVariant ErrorLogModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 7)
    return QString::fromLatin1(kHeaders[section]);
  return QAbstractTableModel::headerData(section, o, role);
}

QVariant ErrorLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(recnos_.size())) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  Table* t = ErrorLog::instance().table();
  // Fetching a cell moves the shared table to that record, so no code may count on the current row
  // surviving a repaint. A closed table or a record that cannot be reached gives an empty cell.
  if (!t || !t->go(recnos_[index.row()]).ok()) return {};
  auto memo = [&](const char* field) { return fromDbf(t->getMemo(field)); };
  switch (index.column()) {
    case 0: {
      const xbase::Value v = t->get("datetime");
      const auto* dt = std::get_if<xbase::DateTime>(&v);
      return dt ? dateTimeText(toQt(*dt)) : QString();
    }
    case 1: return text(*t, "error");
    // The tooltip carries the whole memo, the cell its first 50 characters: a message of 120 loses
    // 70 in the grid.
    case 2: return role == Qt::ToolTipRole ? memo("message") : memo("message").left(50);
    case 3: return memo("message1");
    case 4: return text(*t, "program");
    case 5: return text(*t, "lineno");
    case 6: return role == Qt::ToolTipRole ? memo("what") : memo("what").left(50);
  }
  return {};
}

void ErrorLogModel::refresh() {
  beginResetModel();
  recnos_.clear();
  if (Table* t = ErrorLog::instance().table()) {
    // A closed log gives no rows. A failed move ends the walk without a report and keeps the rows
    // found so far.
    for (Status s = t->goTop(); s.ok() && !t->eof(); s = t->skip(1)) recnos_.push_back(t->recno());
  }
  endResetModel();
}

// ---- ErrorLogDialog -------------------------------------------------------------

namespace {
std::function<void(Table*)>& printHandler() {
  static std::function<void(Table*)> f;
  return f;
}
}  // namespace

void ErrorLogDialog::setPrintHandler(std::function<void(Table* log)> print) { printHandler() = std::move(print); }

ErrorLogDialog::ErrorLogDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("errorlog"));
  setWindowTitle(QStringLiteral("View Error Log"));
  setModal(true);

  // The model reads the table in its constructor, so the log is opened first. If that fails, the
  // error is reported and the dialog is still built, without rows while the log stays closed.
  reportIfFailed(ErrorLog::instance().open(), QStringLiteral("use errorlog exclusive"), QStringLiteral("errorlog"),
                 __LINE__);

  model_ = new ErrorLogModel(this);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("grid"));
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 8);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  // These add up to 1075, inside the window width of 1120 set below; the last column stretches
  // over what is left.
  const int widths[] = {150, 50, 260, 220, 140, 55, 200};
  for (int c = 0; c < 7; ++c) grid_->setColumnWidth(c, widths[c]);

  auto* close = new QPushButton(QStringLiteral("Close"), this);
  print_ = new QPushButton(QStringLiteral("Print"), this);
  auto* email = new QPushButton(QStringLiteral("Email Log"), this);
  auto* clear = new QPushButton(QStringLiteral("Clear Log"), this);
  print_->setToolTip(QStringLiteral("Print the log"));
  email->setToolTip(QStringLiteral("Email the log to ") + supportEmail() + QStringLiteral(".  Only works with Outlook."));
  // Read once here: a handler set while the dialog is open does not enable its button.
  print_->setEnabled(bool(printHandler()));
  for (QPushButton* b : {close, print_, email, clear}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(96);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(clear);
  buttons->addWidget(email);
  buttons->addWidget(print_);
  buttons->addStretch();
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_);
  layout->addLayout(buttons);
  resize(1120, 480);

  connect(close, &QPushButton::clicked, this, &ErrorLogDialog::closeLog);
  connect(print_, &QPushButton::clicked, this, &ErrorLogDialog::printLog);
  connect(email, &QPushButton::clicked, this, &ErrorLogDialog::emailLog);
  connect(clear, &QPushButton::clicked, this, &ErrorLogDialog::clearLog);
}

ErrorLogDialog::~ErrorLogDialog() { ErrorLog::instance().close(); }

void ErrorLogDialog::printLog() {
  if (!printHandler()) return;
  if (!reportIfFailed(ErrorLog::instance().rebuildOrder(), QStringLiteral("index on datetime tag datetime"),
                      QStringLiteral("errorlog"), __LINE__))
    return;
  // A copy, so that the running handler stays alive even if setPrintHandler() replaces it
  // meanwhile.
  const auto print = printHandler();
  print(ErrorLog::instance().table());
  model_->refresh();
}

void ErrorLogDialog::clearLog() {
  reportIfFailed(ErrorLog::instance().clear(), QStringLiteral("zap"), QStringLiteral("errorlog"), __LINE__);
  model_->refresh();
}

void ErrorLogDialog::emailLog() {
  // The table is closed so that its files can be attached whole.
  ErrorLog::instance().close();
  model_->refresh();
  {
    // Errors raised inside this block go to errhand_email(). The block ends before the log is
    // reopened, so a failure there is no longer handled that way.
    ScopedErrorHandler during([](const ErrorInfo& e) { errhand_email(e); });
    const QString folder = QDir::currentPath();

    QString first, last, org;
    if (const Table* company = openCompanyTable(); company && !company->eof()) {
      first = text(*company, "firstname");
      last = text(*company, "lastname");
      org = text(*company, "orgname");
    }
    MailMessage m;
    // Without a company row the three names are empty, and the subject is left with just the space
    // and the hyphen after "from ".
    m.subject = QStringLiteral("Error log from ") + first + ' ' + last + '-' + org;
    m.body = QStringLiteral("Error Log Attached");
    const QString shared = dataPath(QStringLiteral("sharedfiles"));
    // The table, its index file and its memo file. The message and note texts are in the .fpt, so
    // the .dbf alone would lack them; a file that does not exist is left out.
    for (const char* name : {"errorlog.dbf", "errorlog.cdx", "errorlog.fpt"}) {
      const QString file = resolvePath(shared, QString::fromLatin1(name));
      if (QFileInfo(file).isFile()) m.attachments << file;
    }
    const MailResult r = interaction().sendMail(m);
    // A failed mail is reported but does not return, so the working directory is restored and the
    // log reopened either way.
    if (!r.ok) reportError({kMailErrorNumber, r.error, QStringLiteral("send mail"), QStringLiteral("errorlog"), __LINE__});
    QDir::setCurrent(folder);
  }
  reportIfFailed(ErrorLog::instance().open(), QStringLiteral("use errorlog exclusive"), QStringLiteral("errorlog"),
                 __LINE__);
  model_->refresh();
}

void ErrorLogDialog::closeLog() {
  ErrorLog::instance().close();
  model_->refresh();
  QDialog::accept();
}

void ErrorLogDialog::reject() { closeLog(); }

void registerErrorsScreens() {
  // Each call of this factory makes a new dialog and looks up its parent at that moment.
  registerScreen(QStringLiteral("errorlog"), [] { return new ErrorLogDialog(dialogParent()); });
}

}  // namespace lumivel
