// The error log table `errorlog` in <_datafolder>/sharedfiles, and its viewer.
//
// Layout: datetime T, error C(5), message M, message1 M, program C(50),
// lineno C(5), what M; tag `datetime` on datetime. The table is open only
// while the handler runs or the viewer shows; both use the one ErrorLog.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "errors/errhand.h"
#include "xbase/status.h"

class QPushButton;
class QTableView;

namespace xbase {
class Table;
struct FieldDef;
struct TagDef;
}

namespace lumivel {

class ErrorLog {
 public:
  // The one log of the program.
  static ErrorLog& instance();

  // <_datafolder>/sharedfiles/errorlog.dbf (resolved without case).
  static QString path();
  static std::vector<xbase::FieldDef> layout();
  static xbase::TagDef datetimeTag();

  // Opens the log for exclusive use, creating it when missing. Does nothing
  // when it is already open.
  xbase::Status open();
  bool isOpen() const;
  void close();
  xbase::Table* table() const;  // nullptr when closed

  // Appends the row for `error` (opening the log first); the row stays
  // current and its number goes to *recno. A row that cannot be written whole
  // is marked deleted again, so no partial row is ever seen.
  xbase::Status append(const ErrorInfo& error, std::uint32_t* recno = nullptr);
  // Stores `note` (trimmed) into `what` of row `recno`, opening the log for
  // the moment when it is closed.
  xbase::Status storeNote(std::uint32_t recno, const QString& note);
  // Deletes every row and packs (the viewer's "Clear Log").
  xbase::Status clear();
  // Deletes every tag, builds `datetime` again, sets it, goes to the first row.
  xbase::Status rebuildOrder();

 private:
  ErrorLog();
  ~ErrorLog();
  std::unique_ptr<xbase::Table> table_;
};

// The viewer's grid: the log's live rows, read on demand.
class ErrorLogModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ErrorLogModel(QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  // Re-reads the table (after it was opened, cleared or closed).
  void refresh();

 private:
  std::vector<std::uint32_t> recnos_;  // live records in the current order
};

// Screen `errorlog`: "View Error Log".
class ErrorLogDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ErrorLogDialog(QWidget* parent = nullptr);
  ~ErrorLogDialog() override;

  ErrorLogModel* model() const { return model_; }
  QTableView* grid() const { return grid_; }

  // "Print" runs this after rebuilding the order (the report engine sets it);
  // the button stays disabled while none is set.
  static void setPrintHandler(std::function<void(xbase::Table* log)> print);

  void printLog();
  void clearLog();
  void emailLog();
  void closeLog();

 protected:
  void reject() override;  // Escape: the same as "Close"

 private:
  ErrorLogModel* model_ = nullptr;
  QTableView* grid_ = nullptr;
  QPushButton* print_ = nullptr;
};

// Registers the screen "errorlog" with the registry (platform/registry.h).
void registerErrorsScreens();

// The owner's table (company) when the program has it open, else nullptr,
// for the names an error report or a mailed log carries. The error
// subsystem sits below the data layer and its lookups; this is its one look
// at the work areas.
const xbase::Table* openCompanyTable();

}  // namespace lumivel
